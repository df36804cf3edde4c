#pragma once
#include <string>

namespace rt {

// A named handle to a sound file (a WAV under assets/sounds/). Cheap to copy; the back end
// loads and caches the samples behind `path` the first time it is played.
struct AudioClip {
    std::string name;
    std::string path;
};

}  // namespace rt
