#include "game/controls/PlayerBot.h"

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/match/GameRuleCtrl.h"
#include "runtime/input/Input.h"
#include "runtime/net/Network.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Widget.h"

namespace {
constexpr float kStrikeRange = 1.1f;
constexpr float kWindRange = 2.5f;
constexpr float kBackPunchRange = 1.8f;
constexpr float kResultReading = 2.0f;
constexpr float kClientResultReading = 3.5f;
}  // namespace

void PlayerBot::Update() {
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    if (!rule) return;
    const float dt = engine().time().deltaTime;
    if (rule->gameOver) {
        resultShownFor_ += dt;
        if (!rule->BannerVisible()) return;
        // A player reads the start banner for a moment, and a result a little longer. Online the
        // client reads it longer still: two presses within one trip of each other would each
        // see the other's fighter not yet ready, and neither would start the bout.
        const bool first = rule->BannerText() == GameRuleCtrl::kBannerStart;
        const bool onlineClient =
            rule->phase() == OnlinePhase::Running && engine().network().IsClient();
        const float reading = onlineClient ? kClientResultReading : kResultReading;
        if ((first && resultShownFor_ > 0.5f) || (restartBouts && resultShownFor_ > reading)) {
            resultShownFor_ = 0.0f;
            pressBanner_ = true;
        }
        return;
    }
    resultShownFor_ = 0.0f;
    nextDecision_ -= dt;
    if (nextDecision_ > 0.0f) return;
    nextDecision_ = scene().random().Range(0.15f, 0.6f);
    Decide();
}

void PlayerBot::LateUpdate() {
    if (!pressBanner_) return;
    pressBanner_ = false;
    rt::GameObject* banner = scene().Find("TouchControl/GameOver");
    auto* widget = banner ? banner->GetComponent<rt::Widget>() : nullptr;
    if (!widget || !banner->activeInHierarchy()) return;
    const rt::Vector2 at = widget->ScreenRect().Center();
    engine().input().FeedPointer(rt::PointerEvent::Type::Down, at);
    engine().input().FeedPointer(rt::PointerEvent::Type::Up, at);
}

void PlayerBot::Decide() {
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    rt::GameObject* me = rule->CoPlayer.get();
    rt::GameObject* foe = rule->CoEnemy.get();
    if (!me || !foe) return;
    auto* mine = me->GetComponent<CharaAnimation>();
    auto* theirs = foe->GetComponent<CharaAnimation>();
    auto* status = me->GetComponent<CharacterStatus>();
    if (!mine || !theirs || !status || mine->action > CharaAnimation::damage02) return;
    rt::Random& random = scene().random();
    const float d = glm::distance(me->transform().position(), foe->transform().position());
    const bool foeAirborne =
        theirs->action >= CharaAnimation::jump && theirs->action <= CharaAnimation::jump_kick;
    const bool foeAttacking = theirs->action >= CharaAnimation::attack_punch01 &&
                              theirs->action <= CharaAnimation::attack_kick03;
    // Face the opponent first, as a player turns before striking.
    const rt::Vector3 toFoe = foe->transform().position() - me->transform().position();
    const float facing = glm::length(toFoe) > 1e-4f
                             ? glm::dot(me->transform().forward(), glm::normalize(toFoe))
                             : 1.0f;
    if (facing < 0.9f) {
        rule->Issue(FighterCommand::FaceOpponent);
        return;
    }
    // A fighter on the floor or getting up is left alone, as the computer leaves it.
    if (theirs->action > CharaAnimation::jump_kick) return;
    if (foeAirborne && d < 1.4f && status->Move >= 15 && random.Value() < 0.6f) {
        rule->Issue(FighterCommand::JumpPunch);
        return;
    }
    auto walkIn = [&] {
        if (auto* move = me->GetComponent<CharacterMove>(); move && move->Arrived())
            rule->Issue(FighterCommand::WalkAt);
    };
    if (d > kWindRange) {
        if (status->Mantal >= 20 && random.Value() < 0.35f) {
            rule->Issue(FighterCommand::EnergyWind);
        } else {
            walkIn();
        }
        return;
    }
    // Each blow from where it reaches: the back punch travels two units, the jump kick wants
    // its foot to arrive at the head from range, the spinning back kick starts back-first.
    const float roll = random.Value();
    if (d > kBackPunchRange) {
        if (roll < 0.3f && status->Mantal >= 15) {
            rule->Issue(FighterCommand::BackPunch);
        } else if (roll < 0.55f && status->Move >= 20) {
            rule->Issue(FighterCommand::JumpKick);
        } else {
            walkIn();
        }
        return;
    }
    if (d > kStrikeRange) {
        if (roll < 0.35f && status->Mantal >= 10 && facing > 0.99f) {
            BackKick();
        } else {
            walkIn();
        }
        return;
    }
    if (foeAttacking && roll < 0.35f) {
        rule->Issue(FighterCommand::Defence);
        return;
    }
    switch (random.Range(0, 9)) {
        case 0:
            rule->Issue(FighterCommand::LeftPunch);
            break;
        case 1:
            rule->Issue(FighterCommand::RightPunch);
            break;
        case 2:
            rule->Issue(FighterCommand::LeftKick);
            break;
        case 3:
            rule->Issue(FighterCommand::RightKick);
            break;
        case 4:
            if (facing > 0.99f) BackKick();
            break;
        case 5:
            rule->Issue(FighterCommand::JumpKick);
            break;
        case 6:
            rule->Issue(FighterCommand::LeftPunch);
            break;
        case 7:
            rule->Issue(FighterCommand::RightPunch);
            break;
        default:
            rule->Issue(FighterCommand::Jump);
            break;
    }
}

void PlayerBot::BackKick() {
    // Back to the opponent first: eighteen of the ten-degree turns a player has on the pad.
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    for (int i = 0; i < 18; ++i) rule->Issue(FighterCommand::TurnRight);
    rule->Issue(FighterCommand::BackKick);
}
