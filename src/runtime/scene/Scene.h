#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/core/Random.h"
#include "runtime/scene/GameObject.h"

namespace rt {

class Engine;

// A piece of the engine that lives with the scene and takes part in the frame: physics
// steps in the fixed phase, animation after the routines.
class SceneSystem {
  public:
    virtual ~SceneSystem() = default;
    virtual void FixedStep(float /*dt*/) {}
    virtual void Animate(float /*dt*/) {}
    // Called once for every object about to be freed, before its components' OnDestroy, so
    // the system can drop what it holds. The object is already marked destroyed.
    virtual void OnObjectDestroyed(GameObject& /*object*/) {}
};

// The loaded scene: every live game object, in creation order. Loading another scene
// destroys all objects but those marked to survive loads, then runs the new scene's builder
// into the same Scene.
//
// Destruction is deferred and complete: whatever lies under a dying object dies with it, even
// a child created or re-parented there after the Destroy; every object that was awake gets its
// systems' OnObjectDestroyed and its components' OnDestroy exactly once, however the hooks
// themselves create or destroy objects; only then is anything freed.
class Scene {
  public:
    explicit Scene(Engine& engine);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    Engine& engine() const { return *engine_; }
    const std::string& name() const { return name_; }
    Random& random() { return random_; }

    // Created under a dying parent, the object is dying from the start (see Destroy).
    GameObject& CreateObject(std::string name, Transform* parent = nullptr);
    // Marks the object and its descendants; they are removed at the end of the frame. From now
    // on Ref<T> to them reads null and they get no more callbacks, messages or routine steps;
    // components added to them afterwards are never woken (no Awake, no OnDestroy).
    void Destroy(GameObject& object);
    void DontDestroyOnLoad(GameObject& object);
    bool SurvivesLoad(const GameObject& object) const;

    // "Root/Child/Grandchild": the first segment names a root object.
    GameObject* Find(std::string_view path) const;
    GameObject* FindWithTag(std::string_view tag) const;
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
    std::vector<GameObject*> Roots() const;

    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const;
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;

    // Builds a registered template (Engine::RegisterTemplate). Unknown names log and give null.
    GameObject* Instantiate(std::string_view templateName, Vector3 position, Quaternion rotation);

    template <class T, class... Args>
    T& AddSystem(Args&&... args);
    template <class T>
    T* GetSystem() const;
    const std::vector<std::unique_ptr<SceneSystem>>& systems() const { return systems_; }

    // Frame phases; only Engine::Step calls these.
    void RunStarts();
    void RunFixedUpdate();
    void RunUpdate();
    void RunRoutines(uint64_t frame, double time);
    void RunLateUpdate();
    void RunGui();
    void FlushDestroyed();
    void BeginLoad(std::string name, uint64_t seed);
    // Destroys every object, survivors too, with the hooks of a flush, then the systems. The
    // engine calls it at shutdown while the scene can still be looked up; ~Scene calls it
    // when nobody did.
    void Teardown();
    // Something may have become ready to start: a component added or enabled, an object
    // activated. RunStarts walks the scene only after one of these.
    void MarkStartsPending() { startsPending_ = true; }
    // Counts the changes of parent anywhere in the scene, so a system can keep what it
    // derived from an object's ancestors while the number stays the same.
    uint64_t hierarchyVersion() const { return hierarchyVersion_; }
    void HierarchyChanged() { ++hierarchyVersion_; }
    // A component joined an object: it may start, and the phases' lists of objects to visit
    // must take the object in again.
    void ComponentAdded() {
        startsPending_ = true;
        ++objectsVersion_;
    }
    // Changes whenever objects come or go or a component joins one (and now and then besides),
    // so that a list drawn from the scene can be kept while the number stays the same.
    uint64_t objectsVersion() const { return objectsVersion_; }

  private:
    enum class Sweep { MarkedOnly, AllButSurvivors, All };
    void MarkDestroyed(GameObject& object);
    void RunDestroyHooks(Sweep sweep);
    void FreeDestroyed();
    template <class Fn>
    void ForEachLiveComponent(uint8_t inertBit, Fn&& fn);

    Engine* engine_;
    std::string name_;
    Random random_;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<GameObject*> survivors_;
    std::vector<std::unique_ptr<SceneSystem>> systems_;
    bool hasPendingDestroy_ = false;
    bool flushing_ = false;
    bool tornDown_ = false;
    bool startsPending_ = false;
    // Per callback phase, the indices of the objects its walk visits, in order: all but those
    // known to leave the phase's callback as the no-op. Rebuilt whenever objects come or go, a
    // component joins one, or a walk learns that an object can be left out.
    struct PhaseList {
        std::vector<uint32_t> indices;
        uint64_t version = 0;
    };
    std::array<PhaseList, 4> phaseLists_;
    uint64_t objectsVersion_ = 1;
    uint64_t hierarchyVersion_ = 1;
};

template <class T>
T* Scene::FindObjectOfType(bool includeInactive) const {
    for (const auto& o : objects_) {
        if (o->destroyed() || (!includeInactive && !o->activeInHierarchy())) continue;
        if (T* t = o->GetComponent<T>()) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> Scene::FindObjectsOfType(bool includeInactive) const {
    std::vector<T*> out;
    for (const auto& o : objects_) {
        if (o->destroyed() || (!includeInactive && !o->activeInHierarchy())) continue;
        for (const auto& c : o->components()) {
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        }
    }
    return out;
}

template <class T, class... Args>
T& Scene::AddSystem(Args&&... args) {
    auto s = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *s;
    systems_.push_back(std::move(s));
    return ref;
}

template <class T>
T* Scene::GetSystem() const {
    for (const auto& s : systems_) {
        if (auto* t = dynamic_cast<T*>(s.get())) return t;
    }
    return nullptr;
}

}  // namespace rt
