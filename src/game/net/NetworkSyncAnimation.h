#pragma once
#include <cstdint>
#include <string_view>

#include "game/protocol/MatchProtocol.h"
#include "runtime/animation/Animator.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Component.h"

// Mirrors a named animation state as a small number, and on the receiving device turns each
// new number into the animation flag that leads into that state.
class NetworkSyncAnimation : public rt::Component, public rt::StreamObserved {
  public:
    // The animation states, numbered as the fighter's actions.
    enum AniStates : uint16_t {
        attack_idle = 0,
        attack_punch01,
        attack_punch02,
        attack_punch03,
        attack_punch04,
        attack_punch05,
        attack_kick01,
        attack_kick02,
        attack_kick03,
        damage01,
        damage02,
        jump,
        jump_punch,
        jump_kick,
        stand2down,
        down_idle,
        down2stand,
    };
    // The animation flags the states stand for, with the same numbers.
    enum AniStates2 : uint16_t {
        Idle = 0,
        Punch1,
        Punch2,
        Punch3,
        Punch4,
        Punch5,
        Kick1,
        Kick2,
        Kick3,
        Damage1,
        Damage2,
        Jump,
        JumpPunch,
        JumpKick,
        StandToDown,
        Down,
        DownToStand,
    };
    static constexpr int kStateCount = 17;
    // The names of either table, or empty outside it.
    static std::string_view StateName(int value);
    static std::string_view FlagName(int value);

    rt::Animator* animator = nullptr;

    void Start() override;
    void Update() override;

    // Picks the state to send by its exact name; another name changes nothing.
    void SyncAnimation(std::string_view name);
    uint16_t currentValue() const { return currentAnimation; }
    uint16_t lastValue() const { return lastAnimation; }

    std::string_view StreamName() const override { return matchprotocol::kSyncAnimationStream; }
    void OnSerializeNetworkView(rt::StateStream& stream, double timestamp) override;

  private:
    bool IsOwner() const;

    AniStates currentAnimation = attack_idle;
    AniStates lastAnimation = attack_idle;
};
