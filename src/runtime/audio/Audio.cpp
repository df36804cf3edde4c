/*
 * Keeps the state common to the audio back ends: levels, the current music name and the bounded
 * record of plays.
 */
#include "runtime/audio/Audio.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace rt {

Audio::~Audio() = default;

void Audio::SetListenerEnabled(bool enabled) { listenerEnabled_ = enabled; }

std::string Audio::NameOf(const AudioClip& clip) {
    return clip.name.empty() ? std::filesystem::path(clip.path).stem().string() : clip.name;
}

namespace {
// Non-finite input becomes silence; the test comes first because clamp would let NaN through.
float Level(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }
}  // namespace

void Audio::SetLevels(float master, float effects) {
    master_ = Level(master);
    effects_ = Level(effects);
}

void Audio::Record(const AudioClip& clip, glm::vec3 position, bool audible, float volume) {
    // At 4096 entries the oldest 1024 go, leaving 3072 before the new one is added.
    if (played_.size() >= kPlayedCapacity) {
        played_.erase(played_.begin(), played_.begin() + kPlayedCapacity / 4);
    }
    played_.push_back(PlayedSound{NameOf(clip), frame_, position, audible, volume});
}

void Audio::PlayInterface(const AudioClip& clip, float volume) {
    Record(clip, glm::vec3(0.0f), false, Level(volume) * master_);
}

void Audio::PlayMusic(const AudioClip& clip, float volume) {
    const std::string name = NameOf(clip);
    SetMusicVolume(volume);
    // The volume is already set by now, so repeating the current loop changes only that. StopMusic
    // clears the name, so the same clip can start and be recorded again.
    if (name == music_) return;
    music_ = name;
    Record(clip, glm::vec3(0.0f), false);
}

void Audio::SetMusicVolume(float volume) {
    musicVolume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
}

void Audio::StopMusic() { music_.clear(); }

}  // namespace rt
