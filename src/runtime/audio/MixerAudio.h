#pragma once
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "runtime/audio/Audio.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;  // NOLINT: SDL_mixer names its type so

namespace rt {

// Audio through SDL2_mixer. Only one may be open at a time (the mixer device is global).
// Clips load on first play and stay cached by path; a clip that fails to load is logged
// once and then skipped. Sounds are placed by angle and distance from the listener pose.
class MixerAudio : public Audio {
  public:
    // Distance up to which a sound plays at full volume; beyond it, volume falls off as
    // kFullVolumeDistance / distance, so the far side of an arena is quieter but not mute.
    static constexpr float kFullVolumeDistance = 2.0f;
    static constexpr int kChannels = 24;

    // How SDL_mixer should place one sound: degrees clockwise from straight ahead
    // (90 = right) and distance 0 (at the listener) to 255 (far).
    struct Placement {
        int16_t angle = 0;
        uint8_t distance = 0;
    };
    // Forward is +z, right is +x and up is +y in the listener's frame.
    static Placement ComputePlacement(glm::vec3 listenerPosition, glm::quat listenerRotation,
                                      glm::vec3 soundPosition);

    MixerAudio();
    ~MixerAudio() override;
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    // Opens the audio device. False (with a log line) when there is none; plays are then
    // recorded as not audible.
    bool Init();
    bool IsOpen() const { return open_; }

    void PlayClipAtPoint(const AudioClip& clip, glm::vec3 position) override;
    void PlayInterface(const AudioClip& clip, float volume) override;
    // Music streams from its file; a loop that cannot be loaded is logged and not heard.
    void PlayMusic(const AudioClip& clip, float volume) override;
    void SetMusicVolume(float volume) override;
    void SetLevels(float master, float effects) override;
    void StopMusic() override;
    // Whether the mixer is playing a music loop loud enough to hear now.
    bool MusicHeard() const;
    // Turning the listener off also silences what is playing.
    void SetListenerEnabled(bool enabled) override;
    void SetListenerPose(glm::vec3 position, glm::quat rotation);

  private:
    Mix_Chunk* Load(const std::string& path);
    void Close();
    void ApplyMusicVolume();

    std::unordered_map<std::string, Mix_Chunk*> cache_;  // nullptr: failed to load
    glm::vec3 listenerPosition_{0.0f};
    glm::quat listenerRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    bool open_ = false;
    Mix_Music* music_ = nullptr;
};

}  // namespace rt
