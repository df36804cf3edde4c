#pragma once
#include "runtime/core/Color.h"
#include "runtime/scene/Component.h"

namespace rt {

// A perspective camera looking along its object's forward (+z) axis. The renderer draws
// through the first enabled camera it finds.
class Camera : public Component {
  public:
    float fieldOfView = 50.0f;  // vertical, degrees
    float nearClip = 0.1f;
    float farClip = 200.0f;
    Color background{0.16f, 0.20f, 0.28f, 1.0f};
};

}  // namespace rt
