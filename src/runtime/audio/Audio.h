#pragma once
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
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
    void Record(const AudioClip& clip, glm::vec3 position, bool audible);

  private:
    std::vector<PlayedSound> played_;
    uint64_t frame_ = 0;
    bool listenerEnabled_ = true;
};

}  // namespace rt
