#include "runtime/input/AxisSmoother.h"

#include <algorithm>
#include <cmath>

#include "runtime/input/Input.h"
#include "runtime/input/KeyboardMap.h"

namespace rt {

std::string AxisSmoother::StoredName(std::string_view axis) {
    return "smoothed:" + std::string(axis);
}

std::string AxisSmoother::KeysName(std::string_view axis) { return "keys:" + std::string(axis); }

float AxisSmoother::Step(float current, float target, float dt) {
    if ((current > 0.0f && target < 0.0f) || (current < 0.0f && target > 0.0f)) current = 0.0f;
    const bool pushing = std::fabs(target) > std::fabs(current);
    const float reach = (pushing ? kSensitivity : kGravity) * std::max(dt, 0.0f);
    if (std::fabs(target - current) <= reach) return target;
    return current + (target > current ? reach : -reach);
}

void AxisSmoother::Update(Input& input, float dt, bool keysPlay) {
    KeyboardMap::Apply(input, keysPlay);
    for (std::string_view axis : kAxes) {
        const float keys = keysPlay ? KeyboardMap::AxisFromKeys(input, axis) : 0.0f;
        const float target = std::clamp(input.GetAxisRaw(axis) + keys, -1.0f, 1.0f);
        const std::string stored = StoredName(axis);
        const std::string keysStored = KeysName(axis);
        // Keys are digital: pressed or let go, they move the axis all the way at once, so a
        // shoulder combination wanting full travel fires on the key's own frame.
        const bool keysMoved = keys != 0.0f || input.GetAxisRaw(keysStored) != 0.0f;
        input.FeedAxis(keysStored, keys);
        input.FeedAxis(stored, keysMoved ? target : Step(input.GetAxisRaw(stored), target, dt));
    }
}

float AxisSmoother::GetAxis(const Input& input, std::string_view name) {
    if (std::find(kAxes.begin(), kAxes.end(), name) == kAxes.end()) return 0.0f;
    return input.GetAxisRaw(StoredName(name));
}

}  // namespace rt
