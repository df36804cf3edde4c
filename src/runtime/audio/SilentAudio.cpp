/*
 * Records effects without playing them, as audible while the listener is on and the level above
 * zero.
 */
#include "runtime/audio/SilentAudio.h"

namespace rt {

void SilentAudio::PlayClipAtPoint(const AudioClip& clip, glm::vec3 position) {
    const float level = EffectsLevel();
    Record(clip, position, ListenerEnabled() && level > 0.0f, level);
}

}  // namespace rt
