#include "runtime/audio/AudioListener.h"

#include "runtime/audio/Audio.h"
#include "runtime/audio/MixerAudio.h"
#include "runtime/scene/Engine.h"

namespace rt {

void AudioListener::SetListening(bool on) {
    SetEnabled(on);
    engine().audio().SetListenerEnabled(on);
}

void AudioListener::LateUpdate() {
    // Sounds are panned and attenuated from where the camera hears them.
    if (auto* mixer = dynamic_cast<MixerAudio*>(&engine().audio())) {
        mixer->SetListenerPose(transform().position(), transform().rotation());
    }
}

}  // namespace rt
