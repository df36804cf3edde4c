#pragma once
#include <string_view>
#include <vector>

#include "runtime/core/MathTypes.h"

namespace rt {

class GameObject;

// Position, rotation and scale relative to the parent, with the world pose derived.
class Transform {
  public:
    explicit Transform(GameObject& owner) : owner_(&owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    GameObject& gameObject() const { return *owner_; }

    Vector3 localPosition() const { return localPosition_; }
    Quaternion localRotation() const { return localRotation_; }
    Vector3 localScale() const { return localScale_; }
    // Non-finite positions are refused (and logged): one NaN would stick to the object and
    // everything under it for good.
    void SetLocalPosition(Vector3 p);
    void SetLocalRotation(Quaternion q) { localRotation_ = glm::normalize(q); }
    void SetLocalScale(Vector3 s) { localScale_ = s; }

    Vector3 position() const;
    Quaternion rotation() const;
    // The product of the local scales up the hierarchy (exact unless a rotated parent scales
    // unevenly, which no world scale can express).
    Vector3 lossyScale() const;
    void SetPosition(Vector3 world);
    void SetRotation(Quaternion world);
    void Translate(Vector3 worldOffset) { SetPosition(position() + worldOffset); }

    Vector3 forward() const { return rotation() * kForward; }
    Vector3 right() const { return rotation() * kRight; }
    Vector3 up() const { return rotation() * kUp; }
    void LookAt(Vector3 worldTarget);

    glm::mat4 localToWorld() const;
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    Transform* parent() const { return parent_; }
    // Keeps the world pose (position, rotation and lossy scale) when `keepWorldPose` is set,
    // like re-parenting in an editor. Put under a dying object, this one dies with it.
    void SetParent(Transform* newParent, bool keepWorldPose = true);
    Transform& root();
    const Transform& root() const;
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int index) const;
    const std::vector<Transform*>& children() const { return children_; }
    // Finds a descendant by a path of names separated by '/', for example "Arm/Hand".
    Transform* Find(std::string_view path) const;
    // Finds a descendant at any depth by its exact name (depth first).
    Transform* FindDeep(std::string_view name) const;
    bool IsChildOf(const Transform& other) const;

  private:
    friend class GameObject;
    friend class Scene;
    void DetachChild(Transform* child);

    GameObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_{0.0f};
    Quaternion localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    Vector3 localScale_{1.0f};
};

}  // namespace rt
