#pragma once
#include "runtime/scene/Component.h"

namespace rt {

// Hears the game's sounds from its object's position. Disabling it mutes the game; the
// engine's audio service follows the enabled flag of the listener in the scene.
class AudioListener : public Component {
  public:
    void SetListening(bool on);
    bool listening() const { return enabled(); }
    void LateUpdate() override;
};

}  // namespace rt
