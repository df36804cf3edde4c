#pragma once
#include <memory>
#include <vector>

#include "runtime/core/MathTypes.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/scene/Component.h"

namespace rt {

// A body drawn by many primitives that hang on the bones of a rig: they all wear one material,
// so putting another material on the body recolours every part at once.
class SkinnedBody : public Component {
  public:
    std::vector<MeshRenderer*> parts;

    const std::shared_ptr<Material>& material() const { return material_; }
    void SetMaterial(std::shared_ptr<Material> m) {
        material_ = std::move(m);
        for (MeshRenderer* p : parts) p->material = material_;
    }

    // How far from the upright line through `axis` (world) the drawn parts reach, in their
    // present pose: the radius of the narrowest upright cylinder round that line holding them.
    float HorizontalReach(Vector3 axis) const;

  private:
    std::shared_ptr<Material> material_;
};

}  // namespace rt
