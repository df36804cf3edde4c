#pragma once
#include <string>

#include "runtime/core/MathTypes.h"

class CharacterStatus;
class CharaAnimation;

// Rules both fighter controllers follow alike.
namespace fighterrules {

// The unit vector from `from` to `to`; zero when they coincide.
rt::Vector3 UnitTowards(const rt::Vector3& from, const rt::Vector3& to);

// A combat hint on the chat panel, only when hints are switched on.
void CombatHint(const std::string& line);

// One point of `Mantal` and `Move` a second, up to 100, while the fighter stands and a bout runs.
void RefillPools(CharacterStatus& status, double now, double& lastRegenTime);

// The struck fighter's reaction to a blow of `power`: a light reel for 1..4, a heavy one for
// 5..6, a fall for 7..8. A value outside 1..8 reels lightly when `unknownReels`. Returns whether
// the hit sound goes with it.
bool StartHitReaction(CharaAnimation& animation, int power, bool unknownReels);

}  // namespace fighterrules
