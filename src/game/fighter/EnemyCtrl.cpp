/*
 * Runs the computer opponent as a state machine: wait, chase, attack, and back to waiting. Each
 * frame the current state's handler may request another state through `nextState`, and Update then
 * makes the change and runs its entry action. Blows and winds arrive between those steps as
 * messages, are booked against the shared CharacterStatus and can request the Died state. Start
 * must run first, because it fetches the sibling components and scales the pause by the
 * difficulty.
 */
#include "game/fighter/EnemyCtrl.h"

#include <algorithm>
#include <cmath>

#include "game/fighter/AttackAreaActivator.h"
#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/FighterRules.h"
#include "runtime/core/Log.h"
#include "runtime/physics/CharacterController.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"

namespace {
using fighterrules::UnitTowards;
constexpr float kBodyMoveDistance = 0.7f;
constexpr float kJumpKickDistance = 0.8f;

// Goes through the root because the target may be any transform in the fighter's hierarchy, while
// the driver is looked for on the root object.
CharaAnimation* DriverOf(rt::Transform* t) {
    return t ? t->root().gameObject().GetComponent<CharaAnimation>() : nullptr;
}
}  // namespace

void EnemyCtrl::Start() {
    status = GetComponent<CharacterStatus>();
    charaAnimation = GetComponent<CharaAnimation>();
    characterMove = GetComponent<CharacterMove>();
    basePosition = transform().position();
    if (difficultyPreference)
        difficulty = DifficultyFromStored(engine().prefs().GetInt(difficultyPreference));
    // Scaled in place, so a second Start would scale it again. The stored level has to be read
    // before this: a base of 2 seconds becomes 3 on Easy.
    waitBaseTime *= TuningFor(difficulty).waitScale;
    waitTime = waitBaseTime;
}

void EnemyCtrl::Update() {
    const float dt = engine().time().deltaTime;
    switch (state_) {
        case State::Walking:
            Waiting(dt);
            break;
        case State::Chasing:
            Chase();
            break;
        case State::Attacking:
            Attack();
            break;
        case State::Died:
            break;
    }
    // The change is made after the handler, so the entry action runs once and the new state's
    // handler first runs on the next frame. Requesting the current state again does nothing.
    if (nextState != state_) {
        state_ = nextState;
        if (state_ == State::Walking || state_ == State::Chasing) {
            StateStartCommon();
        } else if (state_ == State::Attacking) {
            AttackStart();
        } else if (status) {
            status->died = true;
        }
    }
    if (status) fighterrules::RefillPools(*status, engine().time().time, lastRegenTime);
}

void EnemyCtrl::Waiting(float dt) {
    // The frame that uses up the pause still returns, so a chase is requested on the following
    // frame at the earliest. With no target the fighter stays in Walking.
    if (waitTime > 0.0f) {
        waitTime -= dt;
        return;
    }
    if (characterMove && characterMove->arrived) waitTime = waitBaseTime;
    if (attackTarget) nextState = State::Chasing;
}

void EnemyCtrl::Chase() {
    if (!attackTarget) return;
    // This relies on the order of the action values: while the fighter's own action is past
    // damage02, it neither gets a new destination nor changes state.
    if (charaAnimation && charaAnimation->action > CharaAnimation::damage02) return;
    const rt::Vector3 target = attackTarget->position();
    gameObject().SendMessage("SetDestination", target);
    const float d = DistanceToTarget();
    CharaAnimation* targetDriver = DriverOf(attackTarget);
    const bool targetStanding = targetDriver && targetDriver->action <= CharaAnimation::damage02;
    // Beyond 2.0 a standing target draws a wind and the chase goes on; at 0.7 or nearer the attack
    // begins; at 1.5, say, the fighter just keeps walking. The skip chance is drawn afresh on each
    // frame that qualifies, not once per approach.
    if (d > kWindDistance && targetStanding) {
        if (charaAnimation && !Roll(TuningFor(difficulty).windSkipChance))
            charaAnimation->Punch4Start();
    } else if (d <= kAttackDistance) {
        nextState = State::Attacking;
    }
}

void EnemyCtrl::AttackStart() {
    rt::Log::Info("AttackStart");
    // If an attack is already flagged, the fighter is neither turned nor stopped again.
    if (!status || status->attacking) return;
    StateStartCommon();
    status->attacking = true;
    if (attackTarget)
        gameObject().SendMessage("SetDirection",
                                 UnitTowards(transform().position(), attackTarget->position()));
    gameObject().SendMessage("StopMove");
    status->attacking = true;
}

void EnemyCtrl::Attack() {
    if (charaAnimation && charaAnimation->action == CharaAnimation::attack_idle)
        nextState = State::Walking;
    // Redrawn on every frame of the attack, so the draw made on the last one sets the next pause:
    // 0.2 to 2 seconds for a base of 2.
    waitTime = scene().random().Range(waitBaseTime * 0.1f, waitBaseTime);
}

float EnemyCtrl::DistanceToTarget() const {
    if (!attackTarget) return 0.0f;
    const float d = glm::distance(attackTarget->position(), transform().position());
    const auto* own = GetComponent<rt::CharacterController>();
    const auto* other = attackTarget->root().gameObject().GetComponent<rt::CharacterController>();
    // Only the radius beyond kBodyRadius is taken off. With radii 0.5 and 0.3 and centres 0.9
    // apart, the result is 0.7, which is just within attack range.
    const float wider =
        (own ? own->radius - kBodyRadius : 0.0f) + (other ? other->radius - kBodyRadius : 0.0f);
    return d - wider;
}

void EnemyCtrl::AimAt(const rt::Vector3& point, bool away) {
    // Aims from the left foot when there is one, otherwise from the fighter's own position. `away`
    // reverses the direction for the moves that strike backwards.
    const rt::Vector3 from = charaAnimation && charaAnimation->LeftFoot
                                 ? charaAnimation->LeftFoot->position()
                                 : transform().position();
    const rt::Vector3 dir = UnitTowards(from, point);
    gameObject().SendMessage("SetDirection", away ? -dir : dir);
}

void EnemyCtrl::ChooseAttack() {
    if (!charaAnimation || !attackTarget) return;
    const rt::Vector3 head =
        charaAnimation->Head ? charaAnimation->Head->position() : transform().position();
    AimAt(head, false);
    // The row is drawn before the target's action is checked, so a random number is used up even
    // when no attack follows.
    const int r = scene().random().Range(0, 7);
    CharaAnimation* targetDriver = DriverOf(attackTarget);
    if (targetDriver && targetDriver->action > CharaAnimation::damage02) return;
    RunAttackRow(r);
}

void EnemyCtrl::RunAttackRow(int r) {
    if (!charaAnimation || !attackTarget) return;
    const rt::Vector3 head =
        charaAnimation->Head ? charaAnimation->Head->position() : transform().position();
    rt::Transform& targetRoot = attackTarget->root();
    // The aim points depend on child order in the target's hierarchy: P2 is the root's first child
    // and P1 that child's second child. Either falls back to the root position when it is absent.
    rt::Transform* child0 = targetRoot.GetChild(0);
    rt::Transform* p1 = child0 ? child0->GetChild(1) : nullptr;
    const rt::Vector3 P1 = p1 ? p1->position() : targetRoot.position();
    const rt::Vector3 P2 = child0 ? child0->position() : targetRoot.position();
    switch (r) {
        case 0:
            charaAnimation->Punch1Start();
            break;
        case 1:
            charaAnimation->Punch5Start();
            break;
        case 2:
            AimAt(P1, false);
            charaAnimation->Kick3Start();
            break;
        case 3:
            AimAt(P1, false);
            charaAnimation->Kick1Start();
            break;
        case 4:
            AimAt(head, true);
            charaAnimation->Punch3Start();
            break;
        case 5:
            AimAt(P2, true);
            charaAnimation->Kick2Start();
            break;
        default: {
            AimAt(head, false);
            const rt::Vector3 from = charaAnimation->LeftFoot ? charaAnimation->LeftFoot->position()
                                                              : transform().position();
            const rt::Vector3 aim = UnitTowards(from, head);
            if (DistanceToTarget() <= kBodyMoveDistance) {
                // Too close for the jump kick to reach the head: step back first.
                if (auto* body = GetComponent<rt::CharacterController>()) {
                    body->Move(-2.0f * aim);
                } else {
                    transform().Translate(-2.0f * aim);
                }
            }
            // Measured again after the step, so a step that gained too little room ends the row
            // without a kick. Between 0.7 and 0.8 the fighter neither steps nor kicks.
            if (DistanceToTarget() > kJumpKickDistance) {
                charaAnimation->JumpKickStart();
            }
            break;
        }
    }
}

void EnemyCtrl::Died() {
    if (status) status->died = true;
}

void EnemyCtrl::StateStartCommon() {
    if (!status) return;
    // Clears `died` along with `attacking`, so entering Walking, Chasing or Attacking marks the
    // fighter as alive.
    status->attacking = false;
    status->died = false;
}

void EnemyCtrl::StateRestart() {
    // With both fields equal, Update sees no change and runs no entry action, so the status flags
    // stay as they are.
    state_ = State::Walking;
    nextState = State::Walking;
}

// The leading :: picks the free function; without it the method would call itself without end.
int EnemyCtrl::PowerToDamage(int power) const { return ::PowerToDamage(power); }
std::string EnemyCtrl::PowerToName(int power) const { return ::PowerToName(power); }

void EnemyCtrl::Hint(const std::string& line) { fighterrules::CombatHint(line); }

void EnemyCtrl::Play(const rt::AudioClip& clip) {
    if (!clip.name.empty()) engine().audio().PlayClipAtPoint(clip, transform().position());
}

void EnemyCtrl::BookKnockOut() {
    Play(Sound_End);
    // Only requests the state. Update sets `died` when it makes the change.
    nextState = State::Died;
    if (charaAnimation) charaAnimation->StandToDownStart();
}

bool EnemyCtrl::Roll(float chance) {
    return chance > 0.0f && scene().random().Range(0.0f, 1.0f) < chance;
}

fighterrules::Booking EnemyCtrl::ScaleLoss(int hpBefore, int damage, fighterrules::Booking booked) {
    const float scale = TuningFor(difficulty).damageTakenScale;
    // A drained blow took `Mantal`, not `HP`, so it is never scaled.
    if (!status || scale == 1.0f || booked == fighterrules::Booking::Drained) return booked;
    // From the blow's full damage, not from what the booking could still take: a softened blow
    // must not knock out a fighter the full one would only just have floored.
    const int scaled =
        std::max(1, static_cast<int>(std::lround(static_cast<float>(damage) * scale)));
    // Overwrites the HP the booking left, which can reverse its verdict. On Hard a wind costs 16,
    // so 18 HP ends at 2 and Hurt instead of KnockedOut; on Easy it costs 30, so 25 HP ends at 0
    // instead of 5.
    status->HP = std::max(0, hpBefore - scaled);
    return status->HP <= 0 ? fighterrules::Booking::KnockedOut : fighterrules::Booking::Hurt;
}

void EnemyCtrl::Damage(const AttackArea::AttackInfo& info) {
    const int p = info.attackPower;
    const bool guarding =
        charaAnimation && charaAnimation->action == CharaAnimation::attack_punch02;
    // A blocked blow returns before any reaction, sound or loss. An actual guard is tested first,
    // so it uses up no random number.
    if (PowerBlockable(p) && (guarding || Roll(TuningFor(difficulty).blockChance))) {
        Hint("u.Defence " + PowerToName(p));
        return;
    }
    Hint("u.Damage " + PowerToName(p) + " (" + std::to_string(PowerToDamage(p)) + ")");
    if (auto* activator = GetComponent<AttackAreaActivator>()) activator->EndAttackHit();
    if (charaAnimation && fighterrules::StartHitReaction(*charaAnimation, p, false))
        Play(Sound_Damage);
    // Fetched again so that a blow arriving before Start has run is still booked.
    status = GetComponent<CharacterStatus>();
    if (!status) return;
    // Must be copied before the booking changes HP, since ScaleLoss works from the earlier value.
    const int hpBefore = status->HP;
    if (ScaleLoss(hpBefore, PowerToDamage(p),
                  fighterrules::BookBlow(*status, p, fighterrules::ComputerMantalDrain())) ==
        fighterrules::Booking::KnockedOut)
        BookKnockOut();
}

void EnemyCtrl::DamageWind() {
    // A wind is ignored while the fighter's action is past damage02. Neither the guard nor the
    // block chance applies to it.
    if (charaAnimation && charaAnimation->action > CharaAnimation::damage02) return;
    Hint("u.Damage EnergyWind (" + std::to_string(fighterrules::kWindDamage) + ")");
    Play(Sound_DamageWind);
    if (charaAnimation) charaAnimation->StandToDownStart();
    status = GetComponent<CharacterStatus>();
    if (!status) return;
    const int hpBefore = status->HP;
    if (ScaleLoss(hpBefore, fighterrules::kWindDamage, fighterrules::BookWind(*status)) ==
        fighterrules::Booking::KnockedOut)
        BookKnockOut();
}

void EnemyCtrl::dropItem() {
    if (dropItemPrefab.empty()) return;
    // The upper bound is exclusive: three prefabs give an index from 0 to 2.
    const int i = scene().random().Range(0, static_cast<int>(dropItemPrefab.size()));
    scene().Instantiate(dropItemPrefab[static_cast<size_t>(i)], transform().position(),
                        rt::IdentityRotation());
}

const rt::MessageTable& EnemyCtrl::Messages() const {
    // HitArea sends these names to the fighter's root, so the strings must match on both sides.
    static const rt::MessageTable table{
        rt::On<&EnemyCtrl::Damage>("Damage"),
        rt::On<&EnemyCtrl::DamageWind>("DamageWind"),
    };
    return table;
}
