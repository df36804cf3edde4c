#pragma once
#include "runtime/core/Color.h"
#include "runtime/scene/Component.h"

namespace rt {

// A directional light shining along its object's forward (+z) axis.
class Light : public Component {
  public:
    Color color{1.0f, 0.96f, 0.9f, 1.0f};
    float intensity = 1.0f;
    Color ambient{0.32f, 0.34f, 0.40f, 1.0f};
};

}  // namespace rt
