#pragma once
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <string>
#include <vector>

#include "runtime/audio/AudioClip.h"
#include "runtime/audio/PlayedSound.h"

namespace rt {

// Plays one-shot sounds in the world. Every back end records every play, heard or not, so
// game logic can be checked headless. The record is bounded: once it holds kPlayedCapacity
// entries the oldest quarter is dropped in one go, so a long run neither grows without end
// nor pays to shift the record on every play.
class Audio {
  public:
    static constexpr size_t kPlayedCapacity = 4096;

    virtual ~Audio();

    virtual void PlayClipAtPoint(const AudioClip& clip, glm::vec3 position) = 0;
    // A sound of the interface (a press, a window opening): centred, never placed in the
    // world, at `volume` (0 to 1). Recorded like any other.
    virtual void PlayInterface(const AudioClip& clip, float volume);

    // One music loop at a time, repeated until stopped or replaced, at `volume` (0 to 1; with
    // the listener off it is not heard). Recorded once, when it starts; asking for the loop
    // already playing only sets the volume.
    virtual void PlayMusic(const AudioClip& clip, float volume);
    virtual void SetMusicVolume(float volume);
    virtual void StopMusic();
    // The loop playing (its clip's name), empty when none, and the volume asked for.
    const std::string& music() const { return music_; }
    float musicVolume() const { return musicVolume_; }

    // The player's overall level and the level of the world's sounds (each 0 to 1): every sound
    // plays at the overall level times its own, and one-shot sounds in the world at the
    // effects level too. Both are 1 until set.
    virtual void SetLevels(float master, float effects);
    float masterVolume() const { return master_; }
    float effectsVolume() const { return effects_; }
    // What a one-shot sound in the world plays at now.
    float EffectsLevel() const { return master_ * effects_; }

    // With the listener off, plays are recorded but not heard (a scene without a listening
    // camera, or the player's sound setting).
    virtual void SetListenerEnabled(bool enabled);
    bool ListenerEnabled() const { return listenerEnabled_; }

    // Oldest first.
    const std::vector<PlayedSound>& Played() const { return played_; }
    void ClearPlayed() { played_.clear(); }

    // The engine calls this once per frame, before scripts run, to stamp the record.
    void SetFrame(uint64_t frame) { frame_ = frame; }
    uint64_t Frame() const { return frame_; }

  protected:
    void Record(const AudioClip& clip, glm::vec3 position, bool audible, float volume = 1.0f);
    static std::string NameOf(const AudioClip& clip);

  private:
    std::vector<PlayedSound> played_;
    uint64_t frame_ = 0;
    bool listenerEnabled_ = true;
    std::string music_;
    float musicVolume_ = 0.0f;
    float master_ = 1.0f;
    float effects_ = 1.0f;
};

}  // namespace rt
