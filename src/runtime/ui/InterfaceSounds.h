#pragma once
#include <string>

#include "runtime/audio/AudioClip.h"
#include "runtime/scene/Component.h"

namespace rt {

// The sounds of its scene's interface: a control pressed (by pointer, key or pad) and a modal
// window opening. Silent while the switch preference (when one is named) holds 0; otherwise
// at the player's interface volume.
class InterfaceSounds : public Component {
  public:
    // The player's interface volume, in percent (0 to 100); absent, kDefaultVolume.
    static constexpr const char* kVolumePreference = "InterfaceVolume";
    static constexpr int kDefaultVolume = 70;

    AudioClip press;
    AudioClip open;
    std::string switchPreference;

    float Volume();
    void PlayPress() { Play(press); }
    void PlayOpen() { Play(open); }

    void Awake() override;
    void OnDestroy() override;

  private:
    void Play(const AudioClip& clip);
};

}  // namespace rt
