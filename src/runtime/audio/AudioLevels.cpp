/*
 * Reads both stored percentages as levels from 0 to 1 and calls SetLevels only when one differs
 * from what the audio already holds.
 */
#include "runtime/audio/AudioLevels.h"

#include "runtime/audio/Audio.h"
#include "runtime/audio/StoredVolume.h"
#include "runtime/scene/Engine.h"

namespace rt {

void AudioLevels::Apply() {
    const PreferenceStore& prefs = engine().prefs();
    const float master = StoredVolume(prefs, "", kMasterPreference, kDefaultVolume);
    const float effects = StoredVolume(prefs, "", kEffectsPreference, kDefaultVolume);
    Audio& audio = engine().audio();
    if (audio.masterVolume() != master || audio.effectsVolume() != effects)
        audio.SetLevels(master, effects);
}

}  // namespace rt
