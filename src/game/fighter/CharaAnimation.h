#pragma once
#include <array>
#include <string>

#include "game/fighter/CharacterStatus.h"
#include "game/fighter/MoveReplay.h"
#include "runtime/animation/Animator.h"
#include "runtime/audio/Audio.h"
#include "runtime/core/MathTypes.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"

// Turns commands into the fighter's moves: each start checks and pays the move's cost, records
// its attack power and raises the move's parameter on the fighter's animation state machine.
class CharaAnimation : public rt::Component,
                       public rt::RemoteCallable,
                       public rt::SceneSingleton<CharaAnimation> {
  public:
    static constexpr const char* kClassName = "CharaAnimation";

    enum Action : int32_t {
        attack_idle = 0,
        attack_punch01 = 1,
        attack_punch02 = 2,
        attack_punch03 = 3,
        attack_punch04 = 4,
        attack_punch05 = 5,
        attack_kick01 = 6,
        attack_kick02 = 7,
        attack_kick03 = 8,
        damage01 = 9,
        damage02 = 10,
        jump = 11,
        jump_punch = 12,
        jump_kick = 13,
        stand2down = 14,
        down_idle = 15,
        down2stand = 16,
    };
    static constexpr int kActionCount = 17;
    // "attack_idle" ... "down2stand"; empty for a value outside the table.
    static std::string ActionName(int action);
    // "Base Layer." + the member name.
    static std::string StateName(int action);
    // The action whose state has this full name, or -1.
    static int ActionOfState(const std::string& fullStateName);

    rt::Animator* animator = nullptr;
    bool attacked = false;
    int32_t action = attack_idle;
    rt::AudioClip Sound_Punch, Sound_Back, Sound_Jump, Sound_Jumppunch, Sound_Jumpkick,
        Sound_Defence, Sound_Stand, Sound_Down, Sound_Wind;
    std::string EnergyWind = "EnergyWind";  // template name
    rt::Transform* WindPos = nullptr;
    rt::Transform* LeftFoot = nullptr;
    rt::Transform* RightFoot = nullptr;
    rt::Transform* Head = nullptr;
    // Set on another player's copy by its mirror: the owner's calls play on the mirror's
    // timeline. None plays every call as it arrives.
    MoveReplay* replay = nullptr;
    // Energy winds this device made for this fighter.
    int windsMade = 0;

    void Awake() override;
    void Start() override;
    void Update() override;

    void Punch1Start();
    void Punch2Start();
    void Punch3Start();
    void Punch4Start();
    void Punch5Start();
    void Kick1Start();
    void Kick2Start();
    void Kick3Start();
    void JumpStart();
    void JumpPunchStart();
    void JumpKickStart();
    void Damage1Start();
    void Damage2Start();
    void StandToDownStart();
    void DownStart();
    void DownToStandStart();

    bool IsAttacked() const { return attacked; }
    void LeftRotation();
    void RightRotation();

    // Animation events, raised by the clips.
    void StartAttackHit();
    void EndAttackHit();
    void EndAttack();
    void IdleStart();
    void AttackMode();
    void JumpMove();
    void JumpPunchMove();
    void JumpKickMove();
    void Punch3Move();
    void Kick2Move();
    void StandToDownSound();
    void DownToStandSound();
    void Punch1End();
    void Punch2End();
    void Punch3End();
    void Punch4End();
    void Punch5End();
    void Kick1End();
    void Kick2End();
    void Kick3End();
    void JumpEnd();
    void JumpPunchEnd();
    void JumpKickEnd();
    void Damage1End();
    void Damage2End();
    void StandToDownEnd();
    void DownEnd();
    void DownToStandEnd();

    // Remote-call handlers: each raises its move's parameter on this device.
    void RPC_Punch1(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Punch2(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Punch3(int hp, int mantal, int move);
    void RPC_Punch4(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Punch5(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Kick1(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Kick2(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Kick3(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Jump(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_JumpPunch(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_JumpKick(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Damage1(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Damage2(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_StandToDown(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_Down(rt::Vector3 position, rt::Quaternion rotation);
    void RPC_DownToStand(rt::Vector3 position, rt::Quaternion rotation);
    // On the other device: the owner's fighter threw a wind from this place.
    void RPC_EnergyWind(rt::Vector3 position, rt::Quaternion rotation);

    // The name of the first clip playing now, as the hit events read it.
    std::string FirstClipName() const;

    const rt::MessageTable& Messages() const override;
    const rt::MessageTable& RemoteCalls() const override;

  private:
    enum class Pool { None, HP, Mantal, Move };
    struct MoveRow {
        const char* logLine;    // diagnostic line; null writes nothing
        const char* parameter;  // the bool raised by the start
        bool stopsWhenOver;
        Pool pool;
        int cost;
        int power;  // 0 leaves Power unchanged
        // The move's call in a networked match: most carry the fighter's place, one its pools.
        const rt::Call<rt::Vector3, rt::Quaternion>* placedCall;
        const rt::Call<int32_t, int32_t, int32_t>* poolsCall = nullptr;
    };
    void StartMove(const MoveRow& row);
    void EndMove(const char* parameter, const char* logLine);
    void Play(const rt::AudioClip& clip);
    void Push(rt::Vector3 offset, float seconds, const rt::AudioClip* sound);
    bool Networked() const;
    void Rotate(float degrees, const char* logLine);
    void ThrowWind();
    void MakeWind(rt::Vector3 position, rt::Quaternion rotation);

    // A call from the owner that waits for the mirror's replay to reach it.
    using PlacedHandler = void (CharaAnimation::*)(rt::Vector3, rt::Quaternion);
    struct HeldCall {
        double due = 0.0;
        PlacedHandler placed = nullptr;  // none: the pools call of the third punch
        rt::Vector3 position{0.0f};
        rt::Quaternion rotation = rt::IdentityRotation();
    };
    template <PlacedHandler Handler>
    void Heard(const rt::RemoteCall& call, rt::Vector3 position, rt::Quaternion rotation);
    void HeardPunch3(const rt::RemoteCall& call, int hp, int mantal, int move);
    bool Hold(const rt::RemoteCall& call, const HeldCall& held);
    void PlayHeld(const HeldCall& held);
    void PlayDueCalls();
    // Enough for every call of a few tenths of a second many times over; a full list plays
    // its earliest call at once. Kept in the order the calls are due.
    static constexpr int kHeldCalls = 16;
    std::array<HeldCall, kHeldCalls> held_{};
    int heldCount_ = 0;

    CharacterStatus* status = nullptr;
    rt::Vector3 lastPosition{0.0f};
    bool downTriggered = false;
};
