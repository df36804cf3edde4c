/*
 * Turns taps into walking or striking, runs a small state machine, and books the hits the fighter
 * takes. Requests are written to nextState, and Update applies them once per frame, running the
 * entry action of the new state. Movement goes out as messages to the fighter's own object, so
 * this code does not steer directly. A hit arrives as a local message; offline it is booked at
 * once, while in a running online match it is sent through the network view and booked by the
 * matching RPC method. Both routes end in KnockedOut when the booking reports it.
 */
#include "game/fighter/PlayerCtrl.h"

#include "game/fighter/AttackAreaActivator.h"
#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/FighterRules.h"
#include "game/fighter/MatchView.h"
#include "game/fighter/TapSource.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetEvents.h"
#include "runtime/net/NetworkView.h"
#include "runtime/physics/Collider.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/render/Camera.h"
#include "runtime/render/Renderer.h"
#include "runtime/render/SkinnedBody.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace {
using fighterrules::UnitTowards;

}  // namespace

// Looks up the partners once. Each may be missing, so the other methods test these pointers before
// use.
void PlayerCtrl::Start() {
    status = GetComponent<CharacterStatus>();
    charaAnimation = GetComponent<CharaAnimation>();
    inputManager = scene().FindObjectOfType<TapSource>();
}

bool PlayerCtrl::Networked() const {
    MatchView* match = MatchView::Get();
    return match && match->OnlineMatchRunning();
}

// Reads input or waits for the attack to end, then applies a pending state change, then refills
// the pools. On the other player's copy it returns before all three, so neither input nor refill
// runs there.
void PlayerCtrl::Update() {
    MatchView* match = MatchView::Get();
    if (match && match->OnlineMatchMode() && Networked()) {
        auto* view = GetComponent<rt::NetworkView>();
        if (view && !view->isMine) return;  // the other player's copy follows the network only
    }
    switch (state_) {
        case State::Walking:
            HandleClick();
            break;
        case State::Attacking:
            if (charaAnimation && charaAnimation->IsAttacked()) nextState = State::Walking;
            break;
        case State::Died:
            break;
    }
    // The entry action runs only when the state changes. Requesting the current state again
    // therefore does nothing, and a return to Walking clears the status flags through
    // StateStartCommon.
    if (nextState != state_) {
        state_ = nextState;
        if (state_ == State::Died) {
            if (status) status->died = true;
        } else if (state_ == State::Attacking) {
            AttackStart();
        } else {
            StateStartCommon();
        }
    }
    // This runs in every state, not just Walking; lastRegenTime carries the refill clock from one
    // frame to the next.
    if (status) fighterrules::RefillPools(*status, engine().time().time, lastRegenTime);
}

// Casts a ray from the camera through the tap. Ground gives a destination, an opponent's hit
// volume gives a strike or an approach, and anything else is ignored.
void PlayerCtrl::HandleClick() {
    if (!inputManager || !inputManager->Clicked()) return;
    const rt::Vector2 cursor = inputManager->GetCursorPosition();
    // A tap on a widget belongs to the interface and must not also move the fighter behind it.
    if (engine().ui().IsPointerOverWidget(cursor)) return;
    rt::GameObject* camObj = scene().FindWithTag("MainCamera");
    auto* camera = camObj ? camObj->GetComponent<rt::Camera>() : nullptr;
    if (!camera) return;
    const rt::Screen& s = engine().screen();
    rt::Vector3 origin, direction;
    if (!rt::Renderer::ScreenPointToRay(*camera, cursor,
                                        {static_cast<float>(s.width), static_cast<float>(s.height)},
                                        origin, direction)) {
        return;
    }
    rt::PhysicsWorld& physics = rt::PhysicsWorld::Of(scene());
    const int ground = rt::PhysicsWorld::LayerIndex("Ground");
    const int enemyHit = rt::PhysicsWorld::LayerIndex("EnemyHit");
    const int playerHit = rt::PhysicsWorld::LayerIndex("PlayerHit");
    // One bit per layer, so a layer with index 8 would add 256. PlayerHit is included although it
    // leads to no action: a tap on such a volume is dropped below instead of passing through to
    // the ground behind it.
    const uint32_t mask = (1u << ground) | (1u << enemyHit) | (1u << playerHit);
    rt::RaycastHit hit;
    if (!physics.Raycast(origin, direction, rayMaxDistance, mask, &hit, true)) return;
    rt::GameObject& hitObject = hit.collider->gameObject();
    const int layer = hitObject.layer();
    if (layer == rt::PhysicsWorld::LayerIndex("UI")) return;
    if (layer == ground) {
        gameObject().SendMessage("SetDestination", hit.point);
        return;
    }
    if (layer != enemyHit) return;
    // Hit volumes under the fighter's own root are skipped, so it can't target itself.
    if (&hitObject.transform().root() == &transform().root()) return;
    const rt::Vector3 pos = transform().position();
    // The hit is moved to the fighter's height so that only the level distance counts. With the
    // fighter at (0, 0, 0) and a hit at (1, 1.2, 1) the distance is about 1.41, within the default
    // reach of 1.5; with the height it would be about 1.85. A distance of exactly attackRange
    // still walks.
    const rt::Vector3 level(hit.point.x, pos.y, hit.point.z);
    if (glm::distance(pos, level) < attackRange) {
        // Must be set before AttackStart, which turns the fighter towards it.
        clickTarget = &hitObject.transform();
        AttackStart();
    } else {
        gameObject().SendMessage("SetDestination", hit.point);
    }
}

// Reached from a tap in reach and from Update on entering Attacking. The common reset comes first
// because it clears the attacking flag that the next step sets. Without a click target the fighter
// keeps its direction but is still told to stop.
void PlayerCtrl::AttackStart() {
    StateStartCommon();
    if (status) status->attacking = true;
    if (clickTarget)
        gameObject().SendMessage("SetDirection",
                                 UnitTowards(transform().position(), clickTarget->position()));
    gameObject().SendMessage("StopMove");
}

// Marks the status only; state_ and nextState stay as they are, unlike in KnockedOut.
void PlayerCtrl::Died() {
    if (status) status->died = true;
}

void PlayerCtrl::StateStartCommon() {
    if (!status) return;
    status->attacking = false;
    status->died = false;
}

// Sets both states together so that Update sees no change and runs no entry action. The status
// flags are not touched here.
void PlayerCtrl::StateRestart() {
    state_ = State::Walking;
    nextState = State::Walking;
}

void PlayerCtrl::LookAt() {
    MatchView* match = MatchView::Get();
    rt::GameObject* enemy = match ? match->Opponent() : nullptr;
    if (!enemy) return;
    gameObject().SendMessage("SetDirection",
                             UnitTowards(transform().position(), enemy->transform().position()));
}

// Works as a toggle: a fighter that has arrived sets off for the opponent, one still under way
// stops. The destination is the opponent's position at the time of the call, so later steps of the
// opponent are not followed. A Move value of 9 or less refuses the command, stopping included.
void PlayerCtrl::MoveAt() {
    rt::Log::Info("MoveAt");
    if (!status || status->Move <= 9) return;
    MatchView* match = MatchView::Get();
    rt::GameObject* enemy = match ? match->Opponent() : nullptr;
    auto* move = GetComponent<CharacterMove>();
    if (!enemy || !move) return;
    if (move->Arrived()) {
        const rt::Vector3 target = enemy->transform().position();
        gameObject().SendMessage("SetDirection", UnitTowards(transform().position(), target));
        gameObject().SendMessage("SetDestination", target);
    } else {
        gameObject().SendMessage("StopMove");
    }
}

void PlayerCtrl::StopAt() { gameObject().SendMessage("StopMove"); }

// The leading :: selects the free function; without it the method would call itself without end.
int PlayerCtrl::PowerToDamage(int power) const { return ::PowerToDamage(power); }
std::string PlayerCtrl::PowerToName(int power) const { return ::PowerToName(power); }

void PlayerCtrl::Hint(const std::string& line) { fighterrules::CombatHint(line); }

// A clip without a name counts as not set and plays nothing.
void PlayerCtrl::Play(const rt::AudioClip& clip) {
    if (!clip.name.empty()) engine().audio().PlayClipAtPoint(clip, transform().position());
}

// First handling of a blow, on the device that receives the message. A blockable blow during
// attack_punch02 ends here: no reaction, no booking and nothing sent.
void PlayerCtrl::Damage(const AttackArea::AttackInfo& info) {
    const int p = info.attackPower;
    if (charaAnimation && charaAnimation->action == CharaAnimation::attack_punch02 &&
        PowerBlockable(p)) {
        Hint("i.Defence " + PowerToName(p));
        return;
    }
    // Being struck ends the fighter's own attack hit before the reaction starts.
    if (auto* activator = GetComponent<AttackAreaActivator>()) activator->EndAttackHit();
    if (charaAnimation && fighterrules::StartHitReaction(*charaAnimation, p, true))
        Play(Sound_Damage);
    // Offline the RPC method is called directly, so both modes share one booking path. Online
    // nothing is booked here; the value travels as attackPower and RPC_Damage does the rest.
    if (!Networked()) {
        RPC_Damage(p);
        return;
    }
    Hint("u.Damage " + PowerToName(p) + " (" + std::to_string(PowerToDamage(p)) + ")");
    if (auto* view = GetComponent<rt::NetworkView>()) view->Send(matchprotocol::kDamage, p);
}

void PlayerCtrl::RPC_Damage(int attackPower) {
    Hint("i.Damage " + PowerToName(attackPower) + " (" +
         std::to_string(PowerToDamage(attackPower)) + ")");
    // Fetched again so that the booking does not depend on Start having run.
    status = GetComponent<CharacterStatus>();
    if (!status) return;
    if (fighterrules::BookBlow(*status, attackPower, fighterrules::PlayerMantalDrain()) ==
        fighterrules::Booking::KnockedOut)
        KnockedOut();
}

// Only requests the Died state; the status flag follows when Update applies it.
void PlayerCtrl::KnockedOut() {
    Play(Sound_End);
    nextState = State::Died;
    if (charaAnimation) charaAnimation->StandToDownStart();
}

void PlayerCtrl::DamageWind() {
    // Compares positions in the action enumeration: whatever is listed after damage02 ignores the
    // wind, so reordering that list changes who can be hit.
    if (charaAnimation && charaAnimation->action > CharaAnimation::damage02) return;
    if (!Networked()) {
        RPC_DamageWind();
        return;
    }
    Hint("u.Damage EnergyWind (" + std::to_string(fighterrules::kWindDamage) + ")");
    if (auto* view = GetComponent<rt::NetworkView>()) view->Send(matchprotocol::kDamageWind);
}

// Unlike a blow, the wind makes the fighter fall whether or not it takes the last HP.
void PlayerCtrl::RPC_DamageWind() {
    Hint("i.Damage EnergyWind (" + std::to_string(fighterrules::kWindDamage) + ")");
    Play(Sound_DamageWind);
    if (charaAnimation) charaAnimation->StandToDownStart();
    status = GetComponent<CharacterStatus>();
    if (!status) return;
    if (fighterrules::BookWind(*status) == fighterrules::Booking::KnockedOut) KnockedOut();
}

// Sets up colour, object name and fighter name according to who owns the fighter. The colour and
// object name are applied even without a match controller; seating and the fighter name need one.
void PlayerCtrl::OnNetworkInstantiate() {
    MatchView* match = MatchView::Get();
    auto* view = GetComponent<rt::NetworkView>();
    // A fighter without a network view counts as this device's own.
    const bool mine = !view || view->isMine;
    // The body is expected on the child at index 1, so the order of the children matters. If it
    // isn't there, recolour does nothing.
    rt::Transform* bodyObject = transform().GetChild(1);
    auto* body = bodyObject ? bodyObject->gameObject().GetComponent<rt::SkinnedBody>() : nullptr;
    auto recolour = [&](const std::shared_ptr<rt::Material>& m) {
        if (body && m) body->SetMaterial(m);
    };
    if (mine) {
        recolour(mat_player);
        gameObject().SetName("OnPlayer");
        if (match) {
            const std::string name = match->SeatNetworkFighter(gameObject(), true);
            if (auto* st = GetComponent<CharacterStatus>()) st->characterName = name;
        }
    } else {
        // The copy must not walk by itself, just as Update leaves it to the network.
        if (auto* move = GetComponent<CharacterMove>()) move->SetEnabled(false);
        recolour(mat_Enemy);
        gameObject().SetName("OnEnemy");
        if (match) {
            const std::string name = match->SeatNetworkFighter(gameObject(), false);
            if (auto* st = GetComponent<CharacterStatus>()) st->characterName = name;
        }
    }
}

// Maps message names to handlers. The table is static, so all instances share one.
const rt::MessageTable& PlayerCtrl::Messages() const {
    static const rt::MessageTable table{
        rt::On<&PlayerCtrl::Damage>("Damage"),
        rt::On<&PlayerCtrl::DamageWind>("DamageWind"),
        rt::On<&PlayerCtrl::OnNetworkInstantiate>(rt::kOnNetworkInstantiate),
    };
    return table;
}

// Uses the same protocol constants that Damage and DamageWind send with; the two sides must stay
// matched.
const rt::MessageTable& PlayerCtrl::RemoteCalls() const {
    static const rt::MessageTable table{
        rt::Remote<&PlayerCtrl::RPC_Damage>(matchprotocol::kDamage),
        rt::Remote<&PlayerCtrl::RPC_DamageWind>(matchprotocol::kDamageWind),
    };
    return table;
}
