#pragma once
#include <string>

#include "runtime/audio/AudioClip.h"
#include "runtime/scene/Component.h"

namespace rt {

// Plays its scene's music loop from the scene's start until the scene goes, at the player's
// music volume, and silent while the switch preference (when one is named) holds 0.
class MusicSource : public Component {
  public:
    // The player's music volume, in percent (0 to 100); absent, kDefaultVolume.
    static constexpr const char* kVolumePreference = "MusicVolume";
    static constexpr int kDefaultVolume = 60;

    AudioClip clip;
    // A preference that silences the music while it holds 0 (the game's sound switch).
    std::string switchPreference;

    // What the music plays at now, from the preferences: 0 to 1.
    float Volume();

    void Start() override;
    void Update() override;
    void OnDestroy() override;

  private:
    std::string playing_;
};

}  // namespace rt
