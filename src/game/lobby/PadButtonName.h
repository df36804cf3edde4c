#pragma once
#include "runtime/scene/Component.h"

// Under the key capture line: what the connected pad itself calls the button being captured
// ("On this pad: Cross"), since the capture line numbers the buttons. Empty when no capture
// runs, no pad is connected or the pad has no name for the button. Needs a Label beside it.
class PadButtonName : public rt::Component {
  public:
    static constexpr const char* kPrefix = "On this pad: ";
    void Update() override;
};
