#include "runtime/animation/Animator.h"

namespace rt {
namespace {
template <class Map>
auto Lookup(const Map& m, std::string_view name, typename Map::mapped_type fallback) {
    auto it = m.find(std::string(name));
    return it == m.end() ? fallback : it->second;
}
}  // namespace

bool Animator::GetBool(std::string_view name) const { return Lookup(bools_, name, false); }
bool Animator::GetTrigger(std::string_view name) const { return Lookup(triggers_, name, false); }
float Animator::GetFloat(std::string_view name) const { return Lookup(floats_, name, 0.0f); }
int Animator::GetInteger(std::string_view name) const { return Lookup(ints_, name, 0); }

bool Animator::ConsumeTrigger(std::string_view name) {
    auto it = triggers_.find(std::string(name));
    if (it == triggers_.end() || !it->second) return false;
    it->second = false;
    return true;
}

}  // namespace rt
