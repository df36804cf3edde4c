#pragma once
#include "runtime/audio/Audio.h"

namespace rt {

// Audio for headless runs and tests: records every play, opens no device.
class SilentAudio : public Audio {
  public:
    void PlayClipAtPoint(const AudioClip& clip, glm::vec3 position) override;
};

}  // namespace rt
