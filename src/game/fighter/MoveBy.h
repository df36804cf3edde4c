#pragma once
#include "runtime/scene/Component.h"

// Slides its object sideways once, shortly after the scene starts.
class MoveBy : public rt::Component {
  public:
    void Start() override;
};
