/*
 * Keeps the bounded record of played sounds, stamping each entry with the current frame.
 */
#include "runtime/audio/Audio.h"

#include <filesystem>

namespace rt {

Audio::~Audio() = default;

void Audio::SetListenerEnabled(bool enabled) { listenerEnabled_ = enabled; }

void Audio::Record(const AudioClip& clip, glm::vec3 position, bool audible) {
    // At 4096 entries the oldest 1024 go, leaving 3072 before the new one.
    if (played_.size() >= kPlayedCapacity) {
        played_.erase(played_.begin(), played_.begin() + kPlayedCapacity / 4);
    }
    std::string name = clip.name;
    if (name.empty()) name = std::filesystem::path(clip.path).stem().string();
    played_.push_back(PlayedSound{std::move(name), frame_, position, audible});
}

}  // namespace rt
