#include "runtime/scene/Scene.h"

#include <algorithm>

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

namespace rt {

Scene::Scene(Engine& engine) : engine_(&engine) {}

Scene::~Scene() {
    // Tear down in reverse creation order so children go before the roots that made them.
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
        for (auto& c : (*it)->components_) c->StopAllRoutines();
    }
    for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
        for (auto& c : (*it)->components_) c->OnDestroy();
    }
    systems_.clear();
    while (!objects_.empty()) objects_.pop_back();
}

GameObject& Scene::CreateObject(std::string name, Transform* parent) {
    objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
    GameObject& o = *objects_.back();
    if (parent) o.transform().SetParent(parent, false);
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

GameObject* Scene::Instantiate(std::string_view templateName, Vector3 position, Quaternion rotation) {
    return engine_->BuildTemplate(*this, templateName, position, rotation);
}

template <class Fn>
void Scene::ForEachLiveComponent(Fn&& fn) {
    // Index loops throughout: callbacks may create objects and add components. Objects made
    // during a phase join it only once started, in a later phase.
    for (size_t i = 0; i < objects_.size(); ++i) {
        GameObject* o = objects_[i].get();
        if (!o->activeInHierarchy() || o->destroyed()) continue;
        for (size_t j = 0; j < o->components_.size(); ++j) {
            Component* c = o->components_[j].get();
            if (c->enabled_ && c->started_) {
                fn(*c);
                if (o->destroyed() || !o->activeInHierarchy()) break;
            }
        }
    }
}

void Scene::RunStarts() {
    for (size_t i = 0; i < objects_.size(); ++i) {
        GameObject* o = objects_[i].get();
        if (!o->activeInHierarchy() || o->destroyed()) continue;
        for (size_t j = 0; j < o->components_.size(); ++j) {
            Component* c = o->components_[j].get();
            if (c->enabled_ && !c->started_) {
                c->started_ = true;
                c->Start();
            }
        }
    }
}

void Scene::RunFixedUpdate() {
    ForEachLiveComponent([](Component& c) { c.FixedUpdate(); });
}
void Scene::RunUpdate() {
    ForEachLiveComponent([](Component& c) { c.Update(); });
}
void Scene::RunLateUpdate() {
    ForEachLiveComponent([](Component& c) { c.LateUpdate(); });
}
void Scene::RunGui() {
    ForEachLiveComponent([](Component& c) { c.OnGUI(); });
}

void Scene::RunRoutines(uint64_t frame, double time) {
    for (size_t i = 0; i < objects_.size(); ++i) {
        GameObject* o = objects_[i].get();
        if (!o->activeInHierarchy() || o->destroyed()) continue;
        for (size_t j = 0; j < o->components_.size(); ++j) {
            Component* c = o->components_[j].get();
            if (c->HasRoutines()) c->TickRoutines(frame, time);
        }
    }
}

void Scene::FlushDestroyed() {
    if (!hasPendingDestroy_) return;
    hasPendingDestroy_ = false;
    // OnDestroy first for all, then free: a dying component may still look at its siblings.
    for (auto& o : objects_) {
        if (!o->destroyed()) continue;
        for (auto& s : systems_) s->OnObjectDestroyed(*o);
        for (auto& c : o->components_) c->OnDestroy();
    }
    for (auto& o : objects_) {
        if (o->destroyed() && o->transform().parent() && !o->transform().parent()->gameObject().destroyed()) {
            o->transform().parent()->DetachChild(&o->transform());
        }
    }
    survivors_.erase(std::remove_if(survivors_.begin(), survivors_.end(),
                                    [](GameObject* g) { return g->destroyed(); }),
                     survivors_.end());
    // Children are freed before their parents: walk from the back (children come later).
    for (size_t i = objects_.size(); i-- > 0;) {
        if (objects_[i]->destroyed()) {
            for (auto& c : objects_[i]->components_) c->StopAllRoutines();
            objects_[i]->transform().children_.clear();
            objects_[i]->transform().parent_ = nullptr;
            objects_.erase(objects_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void Scene::BeginLoad(std::string name, uint64_t seed) {
    for (auto& o : objects_) {
        if (!SurvivesLoad(*o)) MarkDestroyed(*o);
    }
    hasPendingDestroy_ = true;
    FlushDestroyed();
    name_ = std::move(name);
    random_.Seed(seed);
}

}  // namespace rt
