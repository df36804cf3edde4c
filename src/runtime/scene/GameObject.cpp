#include "runtime/scene/GameObject.h"

#include "runtime/scene/Component.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"

namespace rt {
namespace {
uint64_t NextObjectId() {
    static uint64_t next = 1;
    return next++;
}
}  // namespace

GameObject::GameObject(Scene& scene, std::string name)
    : scene_(&scene),
      name_(std::move(name)),
      id_(NextObjectId()),
      transform_(*this),
      life_(std::make_shared<GameObject*>(this)) {}

GameObject::~GameObject() {
    *life_ = nullptr;
    components_.clear();
}

void GameObject::AttachComponent(std::unique_ptr<Component> c) {
    c->owner_ = this;
    Component& ref = *c;
    components_.push_back(std::move(c));
    inertAll_ = 0;
    scene_->ComponentAdded();
    // On a dying object it would wake only to be destroyed, and whatever its Awake registered
    // with the systems would outlive it: it stays asleep, with no callback at all.
    if (destroyPending_) return;
    Engine::Busy busy(scene_->engine());
    ref.awake_ = true;
    ref.Awake();
}

void GameObject::SetActive(bool on) {
    if (activeSelf_ == on) return;
    activeSelf_ = on;
    const Transform* p = transform_.parent();
    RefreshActive(p ? p->gameObject().activeInHierarchy() : true);
}

void GameObject::RefreshActive(bool parentActive) {
    const bool now = activeSelf_ && parentActive;
    if (now != activeInHierarchy_) {
        activeInHierarchy_ = now;
        if (now) scene_->MarkStartsPending();
        // A deactivated object's routines end, as its behaviour does.
        if (!now) {
            for (auto& c : components_) c->StopAllRoutines();
        }
    }
    for (Transform* child : transform_.children())
        child->gameObject().RefreshActive(activeInHierarchy_);
}

void GameObject::OnParentChanged() {
    const Transform* p = transform_.parent();
    // Whatever is put under a dying object dies with it, or it would outlive the parent it
    // reads its pose from.
    if (p && p->gameObject().destroyPending_ && !destroyPending_) scene_->Destroy(*this);
    RefreshActive(p ? p->gameObject().activeInHierarchy() : true);
}

void GameObject::SendMessage(MessageId id, const MessageArg& arg) {
    if (!activeInHierarchy_ || destroyPending_) return;
    Engine::Busy busy(scene_->engine());
    // The components there when the message was sent: a handler may add more (the list may
    // move), and those wait for the next message.
    const size_t count = components_.size();
    for (size_t i = 0; i < count; ++i) {
        Component& c = *components_[i];
        for (const MessageHandler& h : c.Messages()) {
            if (h.id != id) continue;
            h.fn(c, arg);
            if (destroyPending_ || !activeInHierarchy_) return;
        }
    }
}

}  // namespace rt
