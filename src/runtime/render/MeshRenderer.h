#pragma once
#include <memory>

#include "runtime/core/Color.h"
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

namespace rt {

enum class MeshShape { Box, Capsule, Sphere, Plane };

// A colour shared by many primitives: recolouring it recolours a whole body at once.
struct Material {
    Color color = Color::White();
};

// A lit primitive drawn at its object's transform (scale applies).
//   Box: `size` is the full extent on each axis.
//   Capsule: along the local y axis; size.x is the diameter, size.y the whole height.
//   Sphere: size.x is the diameter.
//   Plane: in the local x-z plane, size.x by size.z.
class MeshRenderer : public Component {
  public:
    MeshShape shape = MeshShape::Box;
    Vector3 size{1.0f};
    Vector3 center{0.0f};  // local offset of the primitive
    Color color = Color::White();
    // When set, the shared material's colour is drawn instead of `color`.
    std::shared_ptr<Material> material;
    bool visible = true;

    Color DrawColor() const { return material ? material->color : color; }
};

}  // namespace rt
