#pragma once
#include <cstdint>
#include <glm/glm.hpp>
#include <string>

namespace rt {

// One request to play a clip, as the audio back end saw it. Tests and headless runs read
// these to check what a player would have heard, and when.
struct PlayedSound {
    std::string clip;  // the clip's name
    uint64_t frame = 0;
    glm::vec3 position{0.0f};
    bool audible = false;  // false when the listener was off, or the back end could not play it
    float volume = 1.0f;   // the level it was played at (0 to 1), the player's levels included
};

}  // namespace rt
