#include "runtime/scene/Scene.h"

#include <algorithm>
#include <bit>

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

namespace rt {

Scene::Scene(Engine& engine) : engine_(&engine) {}

namespace {
// Rounds of destroy hooks one flush runs before it stops calling OnDestroy: hooks that keep
// making objects that are destroyed again (a death effect that spawns a death effect while the
// scene unloads) would otherwise never end.
constexpr int kMaxDestroyRounds = 64;
}  // namespace

Scene::~Scene() { Teardown(); }

void Scene::Teardown() {
    if (tornDown_) return;
    tornDown_ = true;
    flushing_ = true;
    RunDestroyHooks(Sweep::All);
    survivors_.clear();
    systems_.clear();
    for (auto& o : objects_) {
        o->transform_.children_.clear();
        o->transform_.parent_ = nullptr;
        ++hierarchyVersion_;
    }
    // Newest first, so children go before the roots that made them. Popped before freed: a
    // destructor that still makes an object only lengthens the loop.
    while (!objects_.empty()) {
        std::unique_ptr<GameObject> last = std::move(objects_.back());
        objects_.pop_back();
        last.reset();
    }
    ++objectsVersion_;
}

GameObject& Scene::CreateObject(std::string name, Transform* parent) {
    objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
    ++objectsVersion_;
    GameObject& o = *objects_.back();
    if (tornDown_) MarkDestroyed(o);
    if (parent) o.transform().SetParent(parent, false);  // under a dying parent it dies too
    return o;
}

void Scene::MarkDestroyed(GameObject& object) {
    if (object.destroyPending_) return;
    object.destroyPending_ = true;
    for (auto& c : object.components_) c->StopAllRoutines();
    for (Transform* child : object.transform().children()) MarkDestroyed(child->gameObject());
}

void Scene::Destroy(GameObject& object) {
    MarkDestroyed(object);
    hasPendingDestroy_ = true;
}

void Scene::DontDestroyOnLoad(GameObject& object) {
    GameObject* root = &object.transform().root().gameObject();
    if (!SurvivesLoad(*root)) survivors_.push_back(root);
}

bool Scene::SurvivesLoad(const GameObject& object) const {
    const GameObject* root = &object.transform().root().gameObject();
    return std::find(survivors_.begin(), survivors_.end(), root) != survivors_.end();
}

GameObject* Scene::Find(std::string_view path) const {
    const size_t slash = path.find('/');
    const std::string_view rootName = path.substr(0, slash);
    for (const auto& o : objects_) {
        if (o->destroyed() || o->transform().parent() || o->name() != rootName) continue;
        if (slash == std::string_view::npos) return o.get();
        if (Transform* t = o->transform().Find(path.substr(slash + 1))) return &t->gameObject();
    }
    return nullptr;
}

GameObject* Scene::FindWithTag(std::string_view tag) const {
    for (const auto& o : objects_) {
        if (!o->destroyed() && o->activeInHierarchy() && o->tag() == tag) return o.get();
    }
    return nullptr;
}

std::vector<GameObject*> Scene::Roots() const {
    std::vector<GameObject*> roots;
    for (const auto& o : objects_) {
        if (!o->destroyed() && !o->transform().parent()) roots.push_back(o.get());
    }
    return roots;
}

GameObject* Scene::Instantiate(std::string_view templateName, Vector3 position,
                               Quaternion rotation) {
    return engine_->BuildTemplate(*this, templateName, position, rotation);
}

template <class Fn>
void Scene::ForEachLiveComponent(uint8_t inertBit, Fn&& fn) {
    // Index loops throughout: callbacks may create objects and add components. Objects made
    // during a phase join it only once started, in a later phase, so the phase's list of
    // objects may be the one drawn up before it began.
    PhaseList& list = phaseLists_[static_cast<size_t>(std::countr_zero(inertBit))];
    if (list.version != objectsVersion_) {
        list.indices.clear();
        for (size_t i = 0; i < objects_.size(); ++i) {
            if ((objects_[i]->inertAll_ & inertBit) == 0)
                list.indices.push_back(static_cast<uint32_t>(i));
        }
        list.version = objectsVersion_;
    }
    bool learnt = false;
    for (size_t k = 0; k < list.indices.size(); ++k) {
        const size_t i = list.indices[k];
        GameObject* o = objects_[i].get();
        if (!o->activeInHierarchy() || o->destroyed() || (o->inertAll_ & inertBit) != 0) continue;
        uint8_t inertAll = 0xFF;
        bool walkedAll = true;
        for (size_t j = 0; j < o->components_.size(); ++j) {
            Component* c = o->components_[j].get();
            // A callback the class left as the base's no-op is skipped: it could change nothing.
            if (c->enabled_ && c->started_ && (c->inert_ & inertBit) == 0) {
                fn(*c);
                if (o->destroyed() || !o->activeInHierarchy()) {
                    walkedAll = false;
                    break;
                }
            }
            inertAll &= c->inert_;
        }
        // The walk covered every component, those added meanwhile too (their bits are clear).
        if (walkedAll) {
            learnt = learnt || (inertAll & inertBit) != 0;
            o->inertAll_ = inertAll;
        }
    }
    if (learnt) ++objectsVersion_;
}

void Scene::RunStarts() {
    // Whatever is added, enabled or activated during this walk sets the flag again.
    if (!startsPending_) return;
    startsPending_ = false;
    for (size_t i = 0; i < objects_.size(); ++i) {
        GameObject* o = objects_[i].get();
        if (!o->activeInHierarchy() || o->destroyed()) continue;
        for (size_t j = 0; j < o->components_.size(); ++j) {
            Component* c = o->components_[j].get();
            if (c->enabled_ && !c->started_) {
                c->started_ = true;
                c->Start();
                // A Start that destroyed or deactivated its object ends the others' turn: they
                // start when (if ever) the object is active again.
                if (o->destroyed() || !o->activeInHierarchy()) break;
            }
        }
    }
}

void Scene::RunFixedUpdate() {
    ForEachLiveComponent(Component::kInertFixedUpdate, [](Component& c) { c.FixedUpdate(); });
}
void Scene::RunUpdate() {
    ForEachLiveComponent(Component::kInertUpdate, [](Component& c) { c.Update(); });
}
void Scene::RunLateUpdate() {
    ForEachLiveComponent(Component::kInertLateUpdate, [](Component& c) { c.LateUpdate(); });
}
void Scene::RunGui() {
    ForEachLiveComponent(Component::kInertGui, [](Component& c) { c.OnGUI(); });
}

void Scene::RunRoutines(uint64_t frame, double time) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        GameObject* o = objects_[i].get();
        if (!o->mayHaveRoutines_ || !o->activeInHierarchy() || o->destroyed()) continue;
        for (size_t j = 0; j < o->components_.size(); ++j) {
            Component* c = o->components_[j].get();
            if (c->HasRoutines()) c->TickRoutines(frame, time);
        }
        // Checked after the walk: a routine may have started one on an earlier sibling.
        bool any = false;
        for (const auto& c : o->components_) any = any || c->HasRoutines();
        o->mayHaveRoutines_ = any;
    }
}

void Scene::FlushDestroyed() {
    if (!hasPendingDestroy_ || flushing_) return;
    flushing_ = true;
    RunDestroyHooks(Sweep::MarkedOnly);
    FreeDestroyed();
    flushing_ = false;
}

void Scene::BeginLoad(std::string name, uint64_t seed) {
    flushing_ = true;
    RunDestroyHooks(Sweep::AllButSurvivors);
    FreeDestroyed();
    flushing_ = false;
    name_ = std::move(name);
    random_.Seed(seed);
}

// Rounds of hooks until a round finds no object left to tell: a hook may create objects (they
// join the list, and are swept too when the whole scene goes) or destroy any object, one
// listed earlier included, which then gets its hooks in the next round. Index loops only:
// the list grows under the hooks. Nothing is freed here.
void Scene::RunDestroyHooks(Sweep sweep) {
    const bool newestFirst = sweep == Sweep::All;  // teardown: children before their roots
    for (int round = 0;; ++round) {
        if (sweep != Sweep::MarkedOnly) {
            for (size_t i = 0; i < objects_.size(); ++i) {
                GameObject& o = *objects_[i];
                if (!o.destroyPending_ && (sweep == Sweep::All || !SurvivesLoad(o)))
                    MarkDestroyed(o);
            }
        }
        hasPendingDestroy_ = false;
        const bool callComponents = round < kMaxDestroyRounds;
        if (round == kMaxDestroyRounds) {
            Log::Warning(
                "OnDestroy handlers kept destroying the objects they made; the rest go without "
                "OnDestroy");
        }
        bool told = false;
        const size_t n = objects_.size();
        for (size_t k = 0; k < n; ++k) {
            GameObject* o = objects_[newestFirst ? n - 1 - k : k].get();
            if (!o->destroyPending_ || o->destroyNotified_) continue;
            o->destroyNotified_ = true;
            told = true;
            for (size_t si = 0; si < systems_.size(); ++si) systems_[si]->OnObjectDestroyed(*o);
            if (!callComponents) continue;
            for (size_t j = 0; j < o->components_.size(); ++j) {
                Component* c = o->components_[j].get();
                if (c->awake_) c->OnDestroy();
            }
        }
        if (!told) return;
    }
}

void Scene::FreeDestroyed() {
    survivors_.erase(std::remove_if(survivors_.begin(), survivors_.end(),
                                    [](GameObject* g) { return g->destroyed(); }),
                     survivors_.end());
    // A dying child leaves its live parent. A live child never has a dying parent: it died
    // with it when it was destroyed, created or re-parented there.
    for (auto& o : objects_) {
        Transform* parent = o->transform_.parent_;
        if (o->destroyPending_ && parent && !parent->gameObject().destroyPending_) {
            parent->DetachChild(&o->transform_);
        }
    }
    std::vector<std::unique_ptr<GameObject>> dying;
    size_t kept = 0;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (objects_[i]->destroyPending_) {
            dying.push_back(std::move(objects_[i]));
        } else {
            if (kept != i) objects_[kept] = std::move(objects_[i]);
            ++kept;
        }
    }
    objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(kept), objects_.end());
    ++objectsVersion_;
    for (auto& o : dying) {
        for (auto& c : o->components_) c->StopAllRoutines();
        o->transform_.children_.clear();
        o->transform_.parent_ = nullptr;
        ++hierarchyVersion_;
    }
    // Children were made after their parents: free the newest first.
    while (!dying.empty()) dying.pop_back();
}

}  // namespace rt
