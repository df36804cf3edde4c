#include "runtime/audio/AudioListener.h"

#include "runtime/audio/Audio.h"
#include "runtime/scene/Engine.h"

namespace rt {

void AudioListener::SetListening(bool on) {
    SetEnabled(on);
    engine().audio().SetListenerEnabled(on);
}

}  // namespace rt
