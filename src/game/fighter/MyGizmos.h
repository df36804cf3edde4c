#pragma once
#include "runtime/core/Color.h"
#include "runtime/scene/Component.h"

// A debug marker: a small solid sphere drawn at the object, only when the developer switch
// ("debug.gizmos" in the configuration) is on.
class MyGizmos : public rt::Component {
  public:
    rt::Color _color{1.0f, 0.92f, 0.016f, 1.0f};
    float _raduis = 0.2f;

    void Start() override;
};
