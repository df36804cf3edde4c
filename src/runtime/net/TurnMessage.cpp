#include "runtime/net/TurnMessage.h"

namespace rt::turn {

std::optional<Message> Decode(std::span<const uint8_t>) { return std::nullopt; }
bool IsTurnTraffic(std::span<const uint8_t>) { return false; }

}  // namespace rt::turn
