#include "runtime/input/AxisSmoother.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/input/Input.h"
#include "runtime/input/KeyboardMap.h"

namespace rt {
namespace {
// The input layer's names for each axis's smoothed value and keyboard share, made once: the
// axes are read several times every frame.
struct AxisNames {
    std::string stored, keys;
};
const AxisNames* NamesOf(std::string_view axis) {
    static const std::array<AxisNames, AxisSmoother::kAxes.size()> names = [] {
        std::array<AxisNames, AxisSmoother::kAxes.size()> n;
        for (size_t i = 0; i < n.size(); ++i) {
            n[i] = {"smoothed:" + std::string(AxisSmoother::kAxes[i]),
                    "keys:" + std::string(AxisSmoother::kAxes[i])};
        }
        return n;
    }();
    for (size_t i = 0; i < names.size(); ++i) {
        if (AxisSmoother::kAxes[i] == axis) return &names[i];
    }
    return nullptr;
}
}  // namespace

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
        const AxisNames& names = *NamesOf(axis);
        const std::string& stored = names.stored;
        const std::string& keysStored = names.keys;
        // Keys are digital: pressed or let go, they move the axis all the way at once, so a
        // shoulder combination wanting full travel fires on the key's own frame.
        const bool keysMoved = keys != 0.0f || input.GetAxisRaw(keysStored) != 0.0f;
        input.FeedAxis(keysStored, keys);
        input.FeedAxis(stored, keysMoved ? target : Step(input.GetAxisRaw(stored), target, dt));
    }
}

float AxisSmoother::GetAxis(const Input& input, std::string_view name) {
    const AxisNames* names = NamesOf(name);
    return names ? input.GetAxisRaw(names->stored) : 0.0f;
}

}  // namespace rt
