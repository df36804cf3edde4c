#pragma once
#include "runtime/scene/Component.h"

// Keeps an object turned the same way as the main camera.
class BillBoard : public rt::Component {
  public:
    void Update() override;
};
