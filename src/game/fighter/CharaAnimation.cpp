#include "game/fighter/CharaAnimation.h"

#include <array>
#include <cmath>

#include "game/match/GameRuleCtrl.h"
#include "runtime/core/Log.h"
#include "runtime/net/Network.h"
#include "runtime/scene/Engine.h"

namespace {
constexpr std::array<const char*, CharaAnimation::kActionCount> kActionNames{
    "attack_idle",   "attack_punch01", "attack_punch02", "attack_punch03", "attack_punch04", "attack_punch05",
    "attack_kick01", "attack_kick02",  "attack_kick03",  "damage01",       "damage02",       "jump",
    "jump_punch",    "jump_kick",      "stand2down",     "down_idle",      "down2stand",
};
}  // namespace

std::string CharaAnimation::ActionName(int a) {
    return (a >= 0 && a < kActionCount) ? kActionNames[static_cast<size_t>(a)] : "";
}

std::string CharaAnimation::StateName(int a) {
    const std::string n = ActionName(a);
    return n.empty() ? n : "Base Layer." + n;
}

int CharaAnimation::ActionOfState(const std::string& fullStateName) {
    static const std::string prefix = "Base Layer.";
    if (fullStateName.compare(0, prefix.size(), prefix) != 0) return -1;
    const std::string member = fullStateName.substr(prefix.size());
    for (int a = 0; a < kActionCount; ++a) {
        if (member == kActionNames[static_cast<size_t>(a)]) return a;
    }
    return -1;
}

void CharaAnimation::Awake() {
    animator = GetComponent<rt::Animator>();
    status = GetComponent<CharacterStatus>();
}

void CharaAnimation::Start() {
    animator = GetComponent<rt::Animator>();
    status = GetComponent<CharacterStatus>();
    lastPosition = transform().position();
}

void CharaAnimation::Update() {
    if (!animator || !status) return;
    const int playing = ActionOfState(animator->currentStateName());
    if (playing >= 0) action = playing;
    const float dt = engine().time().deltaTime;
    const rt::Vector3 pos = transform().position();
    animator->SetFloat("Speed", dt > 0.0f ? glm::length(pos - lastPosition) / dt : 0.0f);
    animator->SetInteger("Hp", status->HP);

    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    if (rule && rule->gameOver) return;

    if (attacked && !status->attacking) attacked = false;
    const bool canStart = action == attack_idle || action == damage01 || action == damage02;
    if (canStart && !attacked && status->attacking) {
        if (gameObject().tag() == "Player") Punch1Start();
    } else {
        status->attacking = false;
    }
    if (!downTriggered && status->died) {
        downTriggered = true;
        animator->SetTrigger("Down");
    }
    lastPosition = pos;
}

bool CharaAnimation::Networked() const {
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    return engine().network().IsNetworked() && rule && rule->StartGame == 2;
}

void CharaAnimation::StartMove(const MoveRow& row) {
    if (!animator || !status) return;
    if (row.stopsWhenOver) {
        GameRuleCtrl* rule = GameRuleCtrl::GetI();
        if (rule && rule->gameOver) return;
    }
    if (row.logLine) rt::Log::Info(row.logLine);
    if (animator->GetBool(row.parameter)) return;
    int32_t* pool = nullptr;
    switch (row.pool) {
        case Pool::None: break;
        case Pool::HP: pool = &status->HP; break;
        case Pool::Mantal: pool = &status->Mantal; break;
        case Pool::Move: pool = &status->Move; break;
    }
    if (pool) {
        if (*pool < row.cost) return;
        *pool -= row.cost;
    }
    if (row.power != 0) status->Power = row.power;
    if (Networked()) return;  // the remote call's handler raises the parameter on both devices
    animator->SetBool(row.parameter, true);
}

void CharaAnimation::Punch1Start() { StartMove({nullptr, "Punch1", true, Pool::None, 0, 1}); }
void CharaAnimation::Punch5Start() { StartMove({"Punch5Start", "Punch5", true, Pool::HP, 1, 2}); }
void CharaAnimation::Kick3Start() { StartMove({"Kick3Start", "Kick3", true, Pool::HP, 2, 3}); }
void CharaAnimation::Kick1Start() { StartMove({"Kick1Start", "Kick1", true, Pool::HP, 3, 4}); }
void CharaAnimation::Punch3Start() { StartMove({"Punch3Start", "Punch3", true, Pool::Mantal, 15, 5}); }
void CharaAnimation::Kick2Start() { StartMove({"Kick2Start", "Kick2", true, Pool::Mantal, 10, 6}); }
void CharaAnimation::Punch2Start() { StartMove({"Punch2Start", "Punch2", true, Pool::None, 0, 0}); }
void CharaAnimation::Punch4Start() { StartMove({"Punch4Start", "Punch4", true, Pool::Mantal, 20, 0}); }
void CharaAnimation::JumpStart() {
    animator = GetComponent<rt::Animator>();
    StartMove({"JumpStart", "Jump", true, Pool::Move, 10, 0});
}
void CharaAnimation::JumpPunchStart() { StartMove({"JumpPunchStart", "JumpPunch", true, Pool::Move, 15, 7}); }
void CharaAnimation::JumpKickStart() { StartMove({"JumpKickStart", "JumpKick", true, Pool::Move, 20, 8}); }
void CharaAnimation::Damage1Start() { StartMove({"Damage1Start", "Damage1", false, Pool::None, 0, 0}); }
void CharaAnimation::Damage2Start() { StartMove({"Damage2Start", "Damage2", false, Pool::None, 0, 0}); }
void CharaAnimation::StandToDownStart() {
    StartMove({"StandToDown Start", "StandToDown", false, Pool::None, 0, 0});
}
void CharaAnimation::DownStart() { StartMove({"Down Start", "down", false, Pool::None, 0, 0}); }
void CharaAnimation::DownToStandStart() {
    StartMove({"DownToStand Start", "DownToStand", false, Pool::None, 0, 0});
}

void CharaAnimation::Rotate(float degrees, const char* logLine) {
    rt::Log::Info(logLine);
    if (action > damage02) return;
    transform().SetRotation(transform().rotation() * glm::angleAxis(glm::radians(degrees), rt::kUp));
}

void CharaAnimation::LeftRotation() { Rotate(-10.0f, "LeftRotation"); }
void CharaAnimation::RightRotation() { Rotate(10.0f, "RightRotation"); }
