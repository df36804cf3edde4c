#include "runtime/audio/MusicSource.h"

#include <algorithm>

#include "runtime/audio/Audio.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"

namespace rt {

float MusicSource::Volume() {
    const PreferenceStore& prefs = engine().prefs();
    if (!switchPreference.empty() && prefs.HasKey(switchPreference) &&
        prefs.GetInt(switchPreference) == 0)
        return 0.0f;
    const int percent =
        prefs.HasKey(kVolumePreference) ? prefs.GetInt(kVolumePreference) : kDefaultVolume;
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
}

void MusicSource::Start() {
    Audio& audio = engine().audio();
    audio.PlayMusic(clip, Volume());
    playing_ = audio.music();
}

// The switch and the volume change while the scene runs (the lobby's Sound switch).
void MusicSource::Update() {
    Audio& audio = engine().audio();
    const float volume = Volume();
    if (audio.musicVolume() != volume) audio.SetMusicVolume(volume);
}

void MusicSource::OnDestroy() {
    // The next scene's loop may already have taken over.
    Audio& audio = engine().audio();
    if (!playing_.empty() && audio.music() == playing_) audio.StopMusic();
}

}  // namespace rt
