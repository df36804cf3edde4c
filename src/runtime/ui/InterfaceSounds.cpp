/*
 * Offers itself to the UI system as the source of press and open sounds, and plays a clip that has
 * a path at the volume read from the preferences at that moment.
 */
#include "runtime/ui/InterfaceSounds.h"

#include "runtime/audio/Audio.h"
#include "runtime/audio/StoredVolume.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

float InterfaceSounds::Volume() {
    return StoredVolume(engine().prefs(), switchPreference, kVolumePreference, kDefaultVolume);
}

void InterfaceSounds::Play(const AudioClip& clip) {
    if (clip.path.empty()) return;
    engine().audio().PlayInterface(clip, Volume());
}

void InterfaceSounds::Awake() { engine().ui().SetSounds(this); }

void InterfaceSounds::OnDestroy() {
    // Another instance may have taken the place since Awake, and clearing it regardless would
    // silence that one.
    if (engine().ui().sounds() == this) engine().ui().SetSounds(nullptr);
}

}  // namespace rt
