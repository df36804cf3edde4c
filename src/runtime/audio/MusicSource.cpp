#include "runtime/audio/MusicSource.h"

#include "runtime/audio/Audio.h"
#include "runtime/audio/StoredVolume.h"
#include "runtime/scene/Engine.h"

namespace rt {

float MusicSource::Volume() {
    return StoredVolume(engine().prefs(), switchPreference, kVolumePreference, kDefaultVolume);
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
