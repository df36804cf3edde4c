#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/scene/Message.h"
#include "runtime/scene/Transform.h"

namespace rt {

class Component;
class Scene;

class GameObject {
  public:
    GameObject(Scene& scene, std::string name);
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject();

    const std::string& name() const { return name_; }
    void SetName(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void SetTag(std::string t) { tag_ = std::move(t); }
    int layer() const { return layer_; }
    void SetLayer(int l) { layer_ = l; }
    uint64_t id() const { return id_; }

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool on);
    bool destroyed() const { return destroyPending_; }

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }
    Scene& scene() const { return *scene_; }

    template <class T, class... Args>
    T& AddComponent(Args&&... args);
    // Adds a component whose scene-assigned fields `init` sets before its creation step runs.
    template <class T, class Init>
    T& AddComponentWith(Init&& init);
    template <class T>
    T* GetComponent() const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Calls, at once, the handler of that name on every component of this object that
    // declared one. Inactive objects receive nothing; a handler that destroys or deactivates
    // the object ends the delivery, and components added by a handler wait for the next message.
    void SendMessage(MessageId id, const MessageArg& arg = {});
    void SendMessage(std::string_view name) { SendMessage(MessageId(name)); }
    template <class T>
    void SendMessage(std::string_view name, const T& arg) {
        SendMessage(MessageId(name), MessageArg::Of(arg));
    }

    // Keeps weak references (Ref<T>) informed of this object's life.
    const std::shared_ptr<GameObject*>& lifeToken() const { return life_; }

  private:
    friend class Component;
    friend class Scene;
    friend class Transform;
    void AttachComponent(std::unique_ptr<Component> c);
    void OnParentChanged();
    void RefreshActive(bool parentActive);

    Scene* scene_;
    std::string name_;
    std::string tag_ = "Untagged";
    int layer_ = 0;
    uint64_t id_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    bool destroyNotified_ = false;  // its destroy hooks have run
    // Callbacks every component of it leaves as the base's no-op (Component's inert bits,
    // gathered by the scene's loops); cleared whenever a component joins.
    uint8_t inertAll_ = 0;
    // Set whenever one of its components starts a routine; the scene's routine walk clears it
    // once none of them has any left, and passes the object over while it is clear.
    bool mayHaveRoutines_ = false;
    Transform transform_;
    std::vector<std::unique_ptr<Component>> components_;
    std::shared_ptr<GameObject*> life_;
};

// A reference to a component or object that may die: it reads as null once its object is
// destroyed (or marked for destruction), never as a dangling pointer.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}             // NOLINT(google-explicit-constructor)
    Ref(T* target) { Reset(target); }  // NOLINT(google-explicit-constructor)
    void Reset(T* target);
    T* get() const;
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }

  private:
    std::weak_ptr<GameObject*> life_;
    T* target_ = nullptr;
};

}  // namespace rt

#include "runtime/scene/Component.h"

namespace rt {

template <class T, class... Args>
T& GameObject::AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    AttachComponent(std::move(c));
    return ref;
}

template <class T, class Init>
T& GameObject::AddComponentWith(Init&& init) {
    auto c = std::make_unique<T>();
    T& ref = *c;
    init(ref);
    AttachComponent(std::move(c));
    return ref;
}

template <class T>
T* GameObject::GetComponent() const {
    for (const auto& c : components_) {
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
}

template <class T>
T* GameObject::GetComponentInChildren(bool includeInactive) const {
    if (!includeInactive && !activeInHierarchy_) return nullptr;
    if (T* t = GetComponent<T>()) return t;
    for (const Transform* child : transform_.children()) {
        if (T* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    }
    return nullptr;
}

namespace detail {
inline GameObject* OwnerOf(GameObject* g) { return g; }
inline GameObject* OwnerOf(Component* c) { return &c->gameObject(); }
inline GameObject* OwnerOf(const GameObject* g) { return const_cast<GameObject*>(g); }
inline GameObject* OwnerOf(const Component* c) { return &c->gameObject(); }
}  // namespace detail

template <class T>
void Ref<T>::Reset(T* target) {
    target_ = target;
    if (target) {
        life_ = detail::OwnerOf(target)->lifeToken();
    } else {
        life_.reset();
    }
}

template <class T>
T* Ref<T>::get() const {
    if (!target_) return nullptr;
    auto life = life_.lock();
    if (!life || !*life || (*life)->destroyed()) return nullptr;
    return target_;
}

}  // namespace rt
