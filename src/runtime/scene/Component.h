#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/scene/Message.h"
#include "runtime/scene/Routine.h"

namespace rt {

class GameObject;
class Transform;
class Scene;
class Engine;
class Collider;
struct Collision;

using RoutineId = uint32_t;

// Base of everything attached to a game object. The engine calls the virtual callbacks in the
// frame order written down in Engine::Step; a component never runs a loop of its own.
class Component {
  public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    Scene& scene() const;
    Engine& engine() const;

    bool enabled() const { return enabled_; }
    void SetEnabled(bool on);
    // Enabled, on an active object, and not being destroyed.
    bool isActiveAndEnabled() const;

    template <class T>
    T* GetComponent() const;

    virtual void Awake() {}
    virtual void Start() {}
    // The per-frame callbacks do nothing here; the first call of one that a class leaves as
    // it is marks it, so the scene's loops stop calling it (most components use one or none).
    virtual void FixedUpdate() { inert_ |= kInertFixedUpdate; }
    virtual void Update() { inert_ |= kInertUpdate; }
    virtual void LateUpdate() { inert_ |= kInertLateUpdate; }
    virtual void OnGUI() { inert_ |= kInertGui; }
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerStay(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}

    // The named-message handlers of this class (see Message.h).
    virtual const MessageTable& Messages() const;

    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();
    bool IsRoutineRunning(RoutineId id) const;
    bool HasRoutines() const { return !routines_.empty(); }

  private:
    friend class GameObject;
    friend class Scene;

    void TickRoutines(uint64_t frame, double time);
    void SweepRoutines();

    static constexpr uint8_t kInertFixedUpdate = 1;
    static constexpr uint8_t kInertUpdate = 2;
    static constexpr uint8_t kInertLateUpdate = 4;
    static constexpr uint8_t kInertGui = 8;

    struct RoutineEntry {
        RoutineId id;
        Routine routine;
        bool stopped;
    };

    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awake_ = false;  // Awake ran: it gets OnDestroy
    bool started_ = false;
    uint8_t inert_ = 0;  // kInert* bits: callbacks this class does not override
    int routineDepth_ = 0;
    RoutineId nextRoutineId_ = 1;
    // Each entry stays where it is while its routine runs: a routine may start others, which
    // grows the list. Entries are removed only when no routine of this component is running.
    std::vector<std::unique_ptr<RoutineEntry>> routines_;
};

}  // namespace rt

#include "runtime/scene/GameObject.h"

namespace rt {
template <class T>
T* Component::GetComponent() const {
    return owner_->GetComponent<T>();
}
}  // namespace rt
