#pragma once
#include <string>
#include <vector>

#include "game/fighter/AttackArea.h"
#include "game/fighter/Difficulty.h"
#include "game/fighter/FighterRules.h"
#include "runtime/audio/Audio.h"
#include "runtime/core/MathTypes.h"
#include "runtime/scene/Component.h"

class CharacterStatus;
class CharaAnimation;
class CharacterMove;

// The computer opponent: waits, chases, throws energy winds from a distance, asks for an attack
// when close, and books the damage it receives.
class EnemyCtrl : public rt::Component {
  public:
    enum class State : int32_t { Walking = 0, Chasing = 1, Attacking = 2, Died = 3 };

    static constexpr float kWindDistance = 2.0f;
    static constexpr float kAttackDistance = 0.7f;
    // The distances above are between two fighters whose bodies stand this far out from their
    // centres; wider bodies stop further apart, and the distances grow with them.
    static constexpr float kBodyRadius = 0.3f;

    rt::Transform* attackTarget = nullptr;
    float waitBaseTime = 2.0f;
    float walkRange = 5.0f;
    rt::Vector3 basePosition{0.0f};
    std::vector<std::string> dropItemPrefab;
    rt::AudioClip Sound_Damage, Sound_DamageWind, Sound_End;
    Difficulty difficulty = Difficulty::Normal;
    // When set, the level is read from this preference at start, over `difficulty`.
    const char* difficultyPreference = nullptr;

    void Start() override;
    void Update() override;

    void SetAttackTarget(rt::Transform* target) { attackTarget = target; }
    void ChangeState(State s) { nextState = s; }
    void WalkStart() { StateStartCommon(); }
    void ChaseStart() { StateStartCommon(); }
    void AttackStart();
    void Died();
    void StateStartCommon();
    // Puts both state fields back to Walking.
    void StateRestart();
    int PowerToDamage(int power) const;
    std::string PowerToName(int power) const;
    void Damage(const AttackArea::AttackInfo& info);
    void DamageWind();
    void dropItem();

    // The attack choice, run by the opponent's move-set driver when a request is pending: aims,
    // draws a row 0..6 and runs it.
    void ChooseAttack();
    // One row of the attack choice (the draw already made).
    void RunAttackRow(int row);

    State state() const { return state_; }
    State pendingState() const { return nextState; }
    float waitTimeForTesting() const { return waitTime; }

    const rt::MessageTable& Messages() const override;

  private:
    void Waiting(float dt);
    void Chase();
    void Attack();
    void Hint(const std::string& line);
    void Play(const rt::AudioClip& clip);
    void AimAt(const rt::Vector3& point, bool away);
    // How far the target is, as it would be between bodies kBodyRadius wide.
    float DistanceToTarget() const;
    void BookKnockOut();
    // Draws against `chance`; draws nothing at all when the chance is 0.
    bool Roll(float chance);
    // Rebooks a blow of `damage` already booked from `hpBefore`, scaled by the level.
    fighterrules::Booking ScaleLoss(int hpBefore, int damage, fighterrules::Booking booked);

    CharacterStatus* status = nullptr;
    CharaAnimation* charaAnimation = nullptr;
    CharacterMove* characterMove = nullptr;
    float waitTime = 2.0f;
    State state_ = State::Walking;
    State nextState = State::Walking;
    double lastRegenTime = 0.0;
};
