/*
 * Carries an animation state between devices as a table index and replays it as an animator flag.
 * SyncAnimation turns a name into the current number, which OnSerializeNetworkView writes to or
 * reads from the stream. Where the object is not owned, Update raises the matching flag once the
 * number differs from the last one handled. Start has to find the animator first, or no flag is
 * set.
 */
#include "game/net/NetworkSyncAnimation.h"

#include <array>
#include <string>

#include "game/fighter/CharaAnimation.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetworkView.h"

namespace {

// Indexed by AniStates, so the order must follow that enum and stay in step with kFlagNames: index
// 6 is attack_kick01 here and Kick1 there.
constexpr std::array<std::string_view, NetworkSyncAnimation::kStateCount> kStateNames{
    "attack_idle",    "attack_punch01", "attack_punch02", "attack_punch03", "attack_punch04",
    "attack_punch05", "attack_kick01",  "attack_kick02",  "attack_kick03",  "damage01",
    "damage02",       "jump",           "jump_punch",     "jump_kick",      "stand2down",
    "down_idle",      "down2stand"};

constexpr std::array<std::string_view, NetworkSyncAnimation::kStateCount> kFlagNames{
    "Idle",      "Punch1",   "Punch2",      "Punch3",  "Punch4",     "Punch5",
    "Kick1",     "Kick2",    "Kick3",       "Damage1", "Damage2",    "Jump",
    "JumpPunch", "JumpKick", "StandToDown", "Down",    "DownToStand"};

}  // namespace

std::string_view NetworkSyncAnimation::StateName(int value) {
    return value >= 0 && value < kStateCount ? kStateNames[static_cast<size_t>(value)]
                                             : std::string_view();
}

std::string_view NetworkSyncAnimation::FlagName(int value) {
    return value >= 0 && value < kStateCount ? kFlagNames[static_cast<size_t>(value)]
                                             : std::string_view();
}

void NetworkSyncAnimation::Start() { animator = GetComponent<rt::Animator>(); }

bool NetworkSyncAnimation::IsOwner() const {
    const auto* view = GetComponent<rt::NetworkView>();
    // Without a view the object counts as owned, so Update leaves the animator alone.
    return view == nullptr || view->isMine;
}

void NetworkSyncAnimation::SyncAnimation(std::string_view name) {
    for (int i = 0; i < kStateCount; ++i) {
        if (kStateNames[static_cast<size_t>(i)] == name) {
            currentAnimation = static_cast<AniStates>(i);
            return;
        }
    }
}

void NetworkSyncAnimation::OnSerializeNetworkView(rt::StateStream& stream, double /*timestamp*/) {
    // A write sends this copy; a read fills it first, so a failed read cannot disturb the current
    // state.
    uint16_t value = currentAnimation;
    stream.Serialize(value);
    // A number outside the table names no state: it is not taken.
    if (stream.isReading() && stream.ok() && value < kStateCount)
        currentAnimation = static_cast<AniStates>(value);
}

void NetworkSyncAnimation::Update() {
    if (IsOwner() || currentAnimation == lastAnimation) return;
    // Idle is recorded too, though it raises no flag: 1, 0, 1 raises Punch1 twice, while a
    // repeated 1 raises it once.
    lastAnimation = currentAnimation;
    const auto* chara = GetComponent<CharaAnimation>();
    rt::Log::Info("AniUpdate " + std::to_string(chara ? chara->action : 0) + " : " +
                  std::string(StateName(currentAnimation)));
    // The animation's own end handling clears the flag again.
    if (currentAnimation != attack_idle && animator)
        animator->SetBool(FlagName(currentAnimation), true);
}
