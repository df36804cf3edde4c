/*
 * Turns local position, rotation and scale into world values and back by recursing up the parent
 * links. No world value is cached, so each query costs one step per ancestor and sees a change to
 * an ancestor at once. The world setters convert into the parent's space and store only local
 * values. SetParent changes both sides of the link, parent_ and the parent's children_, and the
 * name searches walk children_ in order.
 */
#include "runtime/scene/Transform.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>
#include <string>

#include "runtime/core/Log.h"
#include "runtime/scene/GameObject.h"
#include "runtime/scene/Scene.h"

namespace rt {

Vector3 Transform::position() const {
    if (!parent_) return localPosition_;
    return parent_->TransformPoint(localPosition_);
}

Quaternion Transform::rotation() const {
    if (!parent_) return localRotation_;
    // The parent goes on the left, so the local rotation is applied first.
    return parent_->rotation() * localRotation_;
}

Vector3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

namespace {
// True means the caller must return without storing, which leaves the previous position in place.
bool RefuseNonFinite(const GameObject& owner, Vector3 p, const char* what) {
    if (IsFinite(p)) return false;
    Log::Warning(std::string("Transform.") + what + " refused a non-finite position on " +
                 owner.name());
    return true;
}
}  // namespace

void Transform::SetLocalPosition(Vector3 p) {
    if (RefuseNonFinite(*owner_, p, "SetLocalPosition")) return;
    localPosition_ = p;
}

void Transform::SetPosition(Vector3 world) {
    // A parent scaled to zero has no inverse: the local position would come out non-finite.
    const Vector3 local = parent_ ? parent_->InverseTransformPoint(world) : world;
    if (RefuseNonFinite(*owner_, local, "SetPosition")) return;
    localPosition_ = local;
}

void Transform::SetRotation(Quaternion world) {
    localRotation_ = glm::normalize(parent_ ? glm::inverse(parent_->rotation()) * world : world);
}

void Transform::LookAt(Vector3 worldTarget) {
    const Vector3 d = worldTarget - position();
    // A target at the object's own position gives no direction, so the rotation stays as it was.
    if (glm::length(d) > 1e-6f) SetRotation(LookRotation(d));
}

glm::mat4 Transform::localToWorld() const {
    glm::mat4 local = glm::translate(glm::mat4(1.0f), localPosition_) *
                      glm::mat4_cast(localRotation_) * glm::scale(glm::mat4(1.0f), localScale_);
    return parent_ ? parent_->localToWorld() * local : local;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    // Scale, then rotate, then translate, in the same order as localToWorld. Unrotated, with scale
    // 2 and position x = 5, local x = 1 becomes 7.
    Vector3 p = localRotation_ * (local * localScale_) + localPosition_;
    return parent_ ? parent_->TransformPoint(p) : p;
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    Vector3 p = parent_ ? parent_->InverseTransformPoint(world) : world;
    // Undoes TransformPoint from the outermost ancestor inwards: with scale 2 and position x = 5,
    // x = 7 gives 2, then 1.
    p = glm::inverse(localRotation_) * (p - localPosition_);
    return p / localScale_;
}

void Transform::SetParent(Transform* newParent, bool keepWorldPose) {
    if (newParent == parent_ || newParent == this) return;
    if (newParent && newParent->IsChildOf(*this)) return;  // would make a cycle
    // The world pose must be read before parent_ changes, since it is derived through the old
    // parent.
    const Vector3 worldPos = position();
    const Quaternion worldRot = rotation();
    const Vector3 worldScale = lossyScale();
    if (parent_) parent_->DetachChild(this);
    parent_ = newParent;
    owner_->scene().HierarchyChanged();
    if (parent_) parent_->children_.push_back(this);
    if (keepWorldPose) {
        // A zero parent scale leaves nothing to divide by: that axis keeps its local scale.
        const Vector3 parentScale = parent_ ? parent_->lossyScale() : Vector3(1.0f);
        for (int i = 0; i < 3; ++i) {
            // World scale 6 under a parent of scale 2 becomes local scale 3.
            if (parentScale[i] != 0.0f) localScale_[i] = worldScale[i] / parentScale[i];
        }
        SetPosition(worldPos);
        SetRotation(worldRot);
    }
    owner_->OnParentChanged();
}

void Transform::DetachChild(Transform* child) {
    // Keeps the order of the remaining children; the child's own parent_ is left for the caller to
    // change.
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

Transform& Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return *t;
}

const Transform& Transform::root() const {
    const Transform* t = this;
    while (t->parent_) t = t->parent_;
    return *t;
}

Transform* Transform::GetChild(int index) const {
    if (index < 0 || index >= childCount()) return nullptr;
    return children_[static_cast<size_t>(index)];
}

Transform* Transform::Find(std::string_view path) const {
    const Transform* t = this;
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        const Transform* next = nullptr;
        for (const Transform* c : t->children_) {
            // The first child with the name is taken for good: a later sibling of the same name is
            // not tried if the rest of the path fails.
            if (c->owner_->name() == name) {
                next = c;
                break;
            }
        }
        if (!next) return nullptr;
        t = next;
        // Without the npos case, slash + 1 would wrap to 0 and the last segment would be searched
        // again.
        path = (slash == std::string_view::npos) ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<Transform*>(t);
}

Transform* Transform::FindDeep(std::string_view name) const {
    for (Transform* c : children_) {
        if (c->owner_->name() == name) return c;
        // A match deep under an earlier child wins over a later direct child.
        if (Transform* found = c->FindDeep(name)) return found;
    }
    return nullptr;
}

bool Transform::IsChildOf(const Transform& other) const {
    // Starts at this transform, so it counts as a child of itself.
    for (const Transform* t = this; t; t = t->parent_) {
        if (t == &other) return true;
    }
    return false;
}

}  // namespace rt
