#pragma once
#include "runtime/scene/Component.h"

namespace rt {

// Keeps the audio's overall and effects levels at the player's stored ones, every frame, so
// that a level changed anywhere (a settings screen) is heard on the next sound.
class AudioLevels : public Component {
  public:
    // In percent (0 to 100); absent, 100: the full level every sound had before either existed.
    static constexpr const char* kMasterPreference = "MasterVolume";
    static constexpr const char* kEffectsPreference = "EffectsVolume";
    static constexpr int kDefaultVolume = 100;

    void Awake() override { Apply(); }
    void Update() override { Apply(); }

  private:
    void Apply();
};

}  // namespace rt
