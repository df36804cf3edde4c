/*
 * Counts a play as audible exactly when the listener is enabled.
 */
#include "runtime/audio/SilentAudio.h"

namespace rt {

void SilentAudio::PlayClipAtPoint(const AudioClip& clip, glm::vec3 position) {
    Record(clip, position, ListenerEnabled());
}

}  // namespace rt
