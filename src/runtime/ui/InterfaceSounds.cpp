#include "runtime/ui/InterfaceSounds.h"

#include <algorithm>

#include "runtime/audio/Audio.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

float InterfaceSounds::Volume() {
    const PreferenceStore& prefs = engine().prefs();
    if (!switchPreference.empty() && prefs.HasKey(switchPreference) &&
        prefs.GetInt(switchPreference) == 0)
        return 0.0f;
    const int percent =
        prefs.HasKey(kVolumePreference) ? prefs.GetInt(kVolumePreference) : kDefaultVolume;
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
}

void InterfaceSounds::Play(const AudioClip& clip) {
    if (clip.path.empty()) return;
    engine().audio().PlayInterface(clip, Volume());
}

void InterfaceSounds::Awake() { engine().ui().SetSounds(this); }

void InterfaceSounds::OnDestroy() {
    if (engine().ui().sounds() == this) engine().ui().SetSounds(nullptr);
}

}  // namespace rt
