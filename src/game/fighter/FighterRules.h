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

// What a blow does to the struck fighter's pools, as both controllers book it.
enum class Booking { Drained, Hurt, KnockedOut };

// The one blow a controller books against `Mantal` instead of `HP`, and what it takes. The two
// controllers differ here, and only here, on purpose: it is the game's rule that a
// player-controlled fighter loses `Mantal` to a right punch (4) and the computer opponent to a
// left punch (its damage, 2). Every other blow costs `HP` by the same table on both.
struct MantalDrain {
    int attackPower;
    int amount;
};
MantalDrain PlayerMantalDrain();
MantalDrain ComputerMantalDrain();

// The energy wind's fixed damage to `HP`.
inline constexpr int kWindDamage = 20;

// Books a blow of `attackPower`: the drain's blow takes its amount from `Mantal`, any other its
// damage from `HP`; each pool stops at 0. KnockedOut when `HP` reached 0.
Booking BookBlow(CharacterStatus& status, int attackPower, MantalDrain drain);
// Books an energy wind: kWindDamage from `HP`, stopping at 0.
Booking BookWind(CharacterStatus& status);

}  // namespace fighterrules
