/*
 * Plays effects, interface sounds and one music loop through SDL_mixer. Init must succeed before
 * anything is heard; until then effect and interface plays are still recorded, as unheard. An
 * effect needs a cached chunk, a free channel and a placement worked out from the last listener
 * pose, and it reaches Record whether or not it started. The mixer's music volume is derived again
 * from the base class's state whenever the volume, the levels or the listener change.
 */
#include "runtime/audio/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "runtime/core/Log.h"

namespace rt {
namespace {

// Set by the mixer whose Init succeeded and cleared by its Close; one that never opened returns
// early from Close, so it cannot shut the device under the owner.
bool g_deviceInUse = false;

}  // namespace

MixerAudio::Placement MixerAudio::ComputePlacement(glm::vec3 listenerPosition,
                                                   glm::quat listenerRotation,
                                                   glm::vec3 soundPosition) {
    // The inverse rotation turns the world offset into the listener's frame, so the angle is
    // relative to where it faces.
    const glm::vec3 local = glm::inverse(listenerRotation) * (soundPosition - listenerPosition);
    const float distance = glm::length(local);
    Placement p;
    if (!(distance > 1e-4f)) return p;  // at the listener (or NaN): centred and loud

    // Height does not pan: only the direction in the listener's horizontal plane does.
    if (std::abs(local.x) > 1e-4f || std::abs(local.z) > 1e-4f) {
        // With x as the first argument, +z is 0 and angles grow clockwise: local (-1, 0, 0) gives
        // -90, which becomes 270.
        float degrees = glm::degrees(std::atan2(local.x, local.z));
        if (degrees < 0.0f) degrees += 360.0f;
        // 359.7 rounds to 360, which the modulo wraps to 0.
        p.angle = static_cast<int16_t>(std::lround(degrees) % 360);
    }
    // At distance 8 the gain is 2 / 8 = 0.25, and 0.75 * 255 = 191.25 is stored as 191.
    const float gain = distance <= kFullVolumeDistance ? 1.0f : kFullVolumeDistance / distance;
    p.distance = static_cast<uint8_t>(std::clamp(std::lround((1.0f - gain) * 255.0f), 0L, 255L));
    return p;
}

MixerAudio::MixerAudio() = default;

MixerAudio::~MixerAudio() { Close(); }

bool MixerAudio::Init() {
    if (open_) return true;
    if (g_deviceInUse) {
        Log::Error("Audio: another mixer already holds the audio device");
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        Log::Warning(std::string("Audio: no audio system, playing silently: ") + SDL_GetError());
        return false;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        Log::Warning(std::string("Audio: could not open the audio device, playing silently: ") +
                     Mix_GetError());
        // Balances the SDL_InitSubSystem above, since SDL counts its users and open_ stays false,
        // so Close will not do it.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    Mix_AllocateChannels(kChannels);
    open_ = true;
    g_deviceInUse = true;
    return true;
}

void MixerAudio::Close() {
    if (!open_) return;
    // Close runs from the destructor too, where a virtual call would not dispatch anyway.
    MixerAudio::StopMusic();
    // Channels stop before their chunks are freed, and the chunks go before the device closes.
    Mix_HaltChannel(-1);
    for (auto& [path, chunk] : cache_) {
        if (chunk != nullptr) Mix_FreeChunk(chunk);
    }
    cache_.clear();
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
    g_deviceInUse = false;
}

Mix_Chunk* MixerAudio::Load(const std::string& path) {
    auto it = cache_.find(path);
    if (it != cache_.end()) return it->second;
    Mix_Chunk* chunk = Mix_LoadWAV(path.c_str());
    if (chunk == nullptr) {
        Log::Error("Audio: could not load " + path + " (" + Mix_GetError() +
                   "); it will be skipped");
    }
    // A failure is stored as nullptr too, so the file is not tried or logged again until Close
    // clears the cache.
    cache_.emplace(path, chunk);
    return chunk;
}

void MixerAudio::PlayClipAtPoint(const AudioClip& clip, glm::vec3 position) {
    bool heard = false;
    const float level = EffectsLevel();
    const int mixLevel = static_cast<int>(std::lround(level * MIX_MAX_VOLUME));
    // A level that rounds to mixer volume 0 (under 0.5 / 128) takes no channel and loads nothing.
    if (open_ && ListenerEnabled() && mixLevel > 0) {
        if (Mix_Chunk* chunk = Load(clip.path)) {
            // Placed before it starts, so the first samples are not heard from the centre.
            int channel = Mix_GroupAvailable(-1);
            // With every channel busy this is -1: the new sound is dropped, not swapped for a
            // playing one.
            if (channel >= 0) {
                Placement p = ComputePlacement(listenerPosition_, listenerRotation_, position);
                Mix_Volume(channel, mixLevel);
                // A (0, 0) placement removes the effect, which also clears one left from the
                // channel's previous sound.
                Mix_SetPosition(channel, p.angle, p.distance);
                heard = Mix_PlayChannel(channel, chunk, 0) >= 0;
            }
        }
    }
    Record(clip, position, heard, level);
}

void MixerAudio::PlayInterface(const AudioClip& clip, float volume) {
    bool heard = false;
    // The effects level plays no part here: volume 0.5 under a master of 0.5 gives 0.25, or 32 of
    // 128.
    const float scaled = std::clamp(volume, 0.0f, 1.0f) * masterVolume();
    const int level = static_cast<int>(std::lround(scaled * MIX_MAX_VOLUME));
    if (open_ && ListenerEnabled() && level > 0) {
        if (Mix_Chunk* chunk = Load(clip.path)) {
            const int channel = Mix_GroupAvailable(-1);
            if (channel >= 0) {
                Mix_Volume(channel, level);
                // Clears a placement left by the channel's previous effect.
                Mix_SetPosition(channel, 0, 0);
                heard = Mix_PlayChannel(channel, chunk, 0) >= 0;
            }
        }
    }
    Record(clip, listenerPosition_, heard, scaled);
}

void MixerAudio::PlayMusic(const AudioClip& clip, float volume) {
    // Asked before the base class takes the new clip, after which the names could no longer tell a
    // change.
    const bool same = NameOf(clip) == music();
    Audio::PlayMusic(clip, volume);
    // A loop already loaded is not restarted and only takes the new volume. After a failed load
    // music_ is null, so the same clip is tried again.
    if (!open_ || (same && music_)) {
        ApplyMusicVolume();
        return;
    }
    if (music_) {
        Mix_HaltMusic();
        Mix_FreeMusic(music_);
        music_ = nullptr;
    }
    music_ = Mix_LoadMUS(clip.path.c_str());
    if (!music_) {
        Log::Error("Audio: could not load the music " + clip.path + " (" + Mix_GetError() + ")");
        return;
    }
    // Set before the start, so the loop does not open at the previous volume.
    ApplyMusicVolume();
    if (Mix_PlayMusic(music_, -1) != 0)
        Log::Warning(std::string("Audio: could not play the music: ") + Mix_GetError());
}

void MixerAudio::SetMusicVolume(float volume) {
    Audio::SetMusicVolume(volume);
    ApplyMusicVolume();
}

void MixerAudio::SetLevels(float master, float effects) {
    Audio::SetLevels(master, effects);
    ApplyMusicVolume();
}

void MixerAudio::StopMusic() {
    Audio::StopMusic();
    if (!music_) return;
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
    music_ = nullptr;
}

// Silent with the listener off: the volume, not a pause, so the loop carries on in time.
void MixerAudio::ApplyMusicVolume() {
    if (!open_) return;
    const float volume = ListenerEnabled() ? musicVolume() * masterVolume() : 0.0f;
    Mix_VolumeMusic(static_cast<int>(std::lround(volume * MIX_MAX_VOLUME)));
}

bool MixerAudio::MusicHeard() const {
    // Passing -1 reads the music volume without changing it.
    return open_ && music_ && Mix_PlayingMusic() && Mix_VolumeMusic(-1) > 0;
}

void MixerAudio::SetListenerEnabled(bool enabled) {
    Audio::SetListenerEnabled(enabled);
    // Halted effects do not come back with the listener, unlike the music, which is only turned
    // down.
    if (!enabled && open_) Mix_HaltChannel(-1);
    ApplyMusicVolume();
}

// Counts for sounds started from now on; those already playing keep their placement.
void MixerAudio::SetListenerPose(glm::vec3 position, glm::quat rotation) {
    listenerPosition_ = position;
    listenerRotation_ = rotation;
}

}  // namespace rt
