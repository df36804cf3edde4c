#pragma once
#include "game/fighter/AttackArea.h"
#include "runtime/audio/Audio.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/scene/Component.h"

class CharacterStatus;
class CharaAnimation;
class TapSource;

// The controller of a human-played fighter: clicks and taps, the look/move/stop commands, the
// refill, and the hits it receives.
class PlayerCtrl : public rt::Component, public rt::RemoteCallable {
  public:
    enum class State : int32_t { Walking = 0, Attacking = 1, Died = 2 };

    static constexpr float rayMaxDistance = 100.0f;
    float attackRange = 1.5f;
    rt::AudioClip Sound_Damage, Sound_DamageWind, Sound_End;
    std::shared_ptr<rt::Material> mat_player, mat_Enemy;

    void Start() override;
    void Update() override;

    // Only records the request: state() still gives the old value right after this call, while
    // pendingState() gives the new one. Requests do not queue, so ChangeState(Died) followed at
    // once by ChangeState(Walking) leaves Walking pending.
    void ChangeState(State s) { nextState = s; }
    void WalkStart() { StateStartCommon(); }
    void AttackStart();
    void Died();
    void StateStartCommon();
    void StateRestart();
    void LookAt();
    void MoveAt();
    void StopAt();
    int PowerToDamage(int power) const;
    std::string PowerToName(int power) const;
    void Damage(const AttackArea::AttackInfo& info);
    void RPC_Damage(int attackPower);
    void DamageWind();
    void RPC_DamageWind();
    // Runs when network instantiation creates this fighter, on both devices.
    void OnNetworkInstantiate();

    State state() const { return state_; }
    State pendingState() const { return nextState; }

    const rt::MessageTable& Messages() const override;
    const rt::MessageTable& RemoteCalls() const override;

  private:
    void HandleClick();
    void Hint(const std::string& line);
    bool Networked() const;
    void Play(const rt::AudioClip& clip);
    // The end sound, the fall and the Died state of a blow that took the last HP.
    void KnockedOut();

    CharacterStatus* status = nullptr;
    CharaAnimation* charaAnimation = nullptr;
    rt::Transform* clickTarget = nullptr;
    TapSource* inputManager = nullptr;
    State state_ = State::Walking;
    State nextState = State::Walking;
    double lastRegenTime = 0.0;
};
