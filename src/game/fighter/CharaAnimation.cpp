/*
 * Runs a fighter's moves as a round trip through its animation state machine: a start raises a
 * bool, the clip's events mark the hit, push the body and play sounds, and the matching end event
 * lowers the bool again. Update reads back which state is playing and turns the status's attacking
 * flag into a new move. In an online match a start sends a remote call instead, and the handler of
 * that call raises the bool. On another player's copy such calls may wait in a list ordered by due
 * time, which Update empties as the replay reaches them.
 */
#include "game/fighter/CharaAnimation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "game/fighter/EnemyCtrl.h"
#include "game/fighter/MatchView.h"
#include "game/protocol/MatchProtocol.h"
#include "runtime/animation/Tween.h"
#include "runtime/core/Log.h"
#include "runtime/net/Network.h"
#include "runtime/net/NetworkView.h"
#include "runtime/scene/Engine.h"

namespace mp = matchprotocol;

namespace {
// Indexed by Action, so the order must match the enum. A name left out would still compile and
// leave a null pointer in the last slot.
constexpr std::array<const char*, CharaAnimation::kActionCount> kActionNames{
    "attack_idle",    "attack_punch01", "attack_punch02", "attack_punch03", "attack_punch04",
    "attack_punch05", "attack_kick01",  "attack_kick02",  "attack_kick03",  "damage01",
    "damage02",       "jump",           "jump_punch",     "jump_kick",      "stand2down",
    "down_idle",      "down2stand",
};
}  // namespace

std::string CharaAnimation::ActionName(int a) {
    return (a >= 0 && a < kActionCount) ? kActionNames[static_cast<size_t>(a)] : "";
}

std::string CharaAnimation::StateName(int a) {
    const std::string n = ActionName(a);
    return n.empty() ? n : "Base Layer." + n;
}

// The name after the prefix must match a table entry in full: "Base Layer.jump_punch" gives 12,
// while a state on another layer gives -1.
int CharaAnimation::ActionOfState(const std::string& fullStateName) {
    static const std::string prefix = "Base Layer.";
    // compare stops at the end of a shorter string and reports a difference, so a short or empty
    // name is turned away here before substr could throw.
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
    // Gives the first Update a real starting point; measured from the origin, the fighter would
    // show a burst of speed on its first frame.
    lastPosition = transform().position();
}

void CharaAnimation::Update() {
    // Comes before the early returns, so held calls still play once the bout is over, and before
    // the state is read below.
    PlayDueCalls();
    if (!animator || !status) return;
    const int playing = ActionOfState(animator->currentStateName());
    // A state outside the table leaves the last known action in place rather than resetting it.
    if (playing >= 0) action = playing;
    const float dt = engine().time().deltaTime;
    const rt::Vector3 pos = transform().position();
    // Speed is measured from the distance really covered, pushes included: 0.05 units in 0.02 s
    // gives 2.5. A frame of zero length reports 0 instead of dividing by zero.
    animator->SetFloat("Speed", dt > 0.0f ? glm::length(pos - lastPosition) / dt : 0.0f);
    animator->SetInteger("Hp", status->HP);

    MatchView* match = MatchView::Get();
    if (match && match->BoutOver()) return;

    // The other player's copy in an online match takes its moves from its owner's calls and
    // its flags from the stream: starting a move here would spend its pools and clear a flag
    // the stream just set. Its fall still follows the streamed `died`.
    auto* view = GetComponent<rt::NetworkView>();
    const bool copy = view && !view->isMine && Networked();
    if (!copy) {
        // attacked blocks a new move until attacking has been seen false. After EndAttack sets one
        // and clears the other, the next Update reopens the way.
        if (attacked && !status->attacking) attacked = false;
        // A fighter caught in a hit reaction may strike back; one that is attacking, jumping or
        // down may not.
        const bool canStart = action == attack_idle || action == damage01 || action == damage02;
        if (canStart && !attacked && status->attacking) {
            if (gameObject().tag() == "Player") {
                Punch1Start();
            } else if (gameObject().name() == "Enemy") {
                // The flag says only that an attack is wanted: the player always gets the first
                // punch for it, while the enemy's controller picks the move.
                if (auto* enemy = GetComponent<EnemyCtrl>()) enemy->ChooseAttack();
            }
        } else {
            // A request made while no move can start is dropped, not queued. This also clears the
            // flag of a move just begun, once its state is the one playing.
            status->attacking = false;
        }
    }
    // The latch fires the trigger once; without it the trigger would be set again on each frame
    // that died stays true.
    if (!downTriggered && status->died) {
        downTriggered = true;
        animator->SetTrigger("Down");
    }
    lastPosition = pos;
}

bool CharaAnimation::Networked() const {
    MatchView* match = MatchView::Get();
    return match && match->OnlineMatchRunning();
}

void CharaAnimation::StartMove(const MoveRow& row) {
    // Every refusal in this method comes before the cost is taken, so a refused move leaves the
    // pools and Power as they were.
    if (!animator || !status) return;
    if (row.stopsWhenOver) {
        MatchView* match = MatchView::Get();
        if (match && match->BoutOver()) return;
    }
    if (row.logLine) rt::Log::Info(row.logLine);
    // The bool stays up until the move's end event, so repeating the command during the move
    // neither restarts it nor pays again.
    if (animator->GetBool(row.parameter)) return;
    int32_t* pool = nullptr;
    switch (row.pool) {
        case Pool::None:
            break;
        case Pool::HP:
            pool = &status->HP;
            break;
        case Pool::Mantal:
            pool = &status->Mantal;
            break;
        case Pool::Move:
            pool = &status->Move;
            break;
    }
    if (pool) {
        // A pool equal to the cost is enough: Punch3 costs 15 Mantal, so 15 pays and leaves 0,
        // while 14 refuses the move.
        if (*pool < row.cost) return;
        *pool -= row.cost;
    }
    if (row.power != 0) status->Power = row.power;
    if (Networked()) {
        // The handler raises the parameter on both devices, this one included.
        if (auto* view = GetComponent<rt::NetworkView>()) {
            // Each row names exactly one call. Punch3 has a null placedCall, so poolsCall has to
            // be tested first; a row with neither would dereference null.
            if (row.poolsCall) {
                view->Send(*row.poolsCall, status->HP, status->Mantal, status->Move);
            } else {
                view->Send(*row.placedCall, transform().position(), transform().rotation());
            }
        }
        return;
    }
    animator->SetBool(row.parameter, true);
}

// Rows list the log line, parameter, whether the bout's end stops the move, pool, cost, power and
// call. This one is free and writes no log line.
void CharaAnimation::Punch1Start() {
    StartMove({nullptr, "Punch1", true, Pool::None, 0, 1, &mp::kPunch1});
}
// The power is an AttackPower value and does not follow the method's number: Punch5 records 2,
// RightPunch, and Kick3 records 3, LeftKick.
void CharaAnimation::Punch5Start() {
    StartMove({"Punch5Start", "Punch5", true, Pool::HP, 1, 2, &mp::kPunch5});
}
void CharaAnimation::Kick3Start() {
    StartMove({"Kick3Start", "Kick3", true, Pool::HP, 2, 3, &mp::kKick3});
}
void CharaAnimation::Kick1Start() {
    StartMove({"Kick1Start", "Kick1", true, Pool::HP, 3, 4, &mp::kKick1});
}
// The only move whose call carries the pools, hence the null in the place of the usual call.
void CharaAnimation::Punch3Start() {
    StartMove({"Punch3Start", "Punch3", true, Pool::Mantal, 15, 5, nullptr, &mp::kPunch3});
}
void CharaAnimation::Kick2Start() {
    StartMove({"Kick2Start", "Kick2", true, Pool::Mantal, 10, 6, &mp::kKick2});
}
void CharaAnimation::Punch2Start() {
    StartMove({"Punch2Start", "Punch2", true, Pool::None, 0, 0, &mp::kPunch2});
}
// Pays 20 Mantal but records no power, so Power keeps whatever value it had.
void CharaAnimation::Punch4Start() {
    StartMove({"Punch4Start", "Punch4", true, Pool::Mantal, 20, 0, &mp::kPunch4});
}
void CharaAnimation::JumpStart() {
    animator = GetComponent<rt::Animator>();
    StartMove({"JumpStart", "Jump", true, Pool::Move, 10, 0, &mp::kJump});
}
void CharaAnimation::JumpPunchStart() {
    StartMove({"JumpPunchStart", "JumpPunch", true, Pool::Move, 15, 7, &mp::kJumpPunch});
}
void CharaAnimation::JumpKickStart() {
    StartMove({"JumpKickStart", "JumpKick", true, Pool::Move, 20, 8, &mp::kJumpKick});
}
// The reactions, falls and the rise from here on pass false for stopsWhenOver, so a fighter can
// still react and drop after the bout has been decided.
void CharaAnimation::Damage1Start() {
    StartMove({"Damage1Start", "Damage1", false, Pool::None, 0, 0, &mp::kDamage1});
}
void CharaAnimation::Damage2Start() {
    StartMove({"Damage2Start", "Damage2", false, Pool::None, 0, 0, &mp::kDamage2});
}
void CharaAnimation::StandToDownStart() {
    StartMove({"StandToDown Start", "StandToDown", false, Pool::None, 0, 0, &mp::kStandToDown});
}
void CharaAnimation::DownStart() {
    StartMove({"Down Start", "down", false, Pool::None, 0, 0, &mp::kDown});
}
void CharaAnimation::DownToStandStart() {
    StartMove({"DownToStand Start", "DownToStand", false, Pool::None, 0, 0, &mp::kDownToStand});
}

void CharaAnimation::Rotate(float degrees, const char* logLine) {
    rt::Log::Info(logLine);
    // Relies on the enum's order: idle, attacks and hit reactions (0 to 10) may turn, while jumps
    // and the states on the ground (11 to 16) may not.
    if (action > damage02) return;
    // Multiplying on the right turns the fighter about its own up axis, on top of its present
    // rotation.
    transform().SetRotation(transform().rotation() *
                            glm::angleAxis(glm::radians(degrees), rt::kUp));
}

void CharaAnimation::LeftRotation() { Rotate(-10.0f, "LeftRotation"); }
void CharaAnimation::RightRotation() { Rotate(10.0f, "RightRotation"); }

std::string CharaAnimation::FirstClipName() const {
    if (!animator) return "";
    const std::vector<std::string> clips = animator->CurrentClipNames();
    return clips.empty() ? "" : clips.front();
}

void CharaAnimation::Play(const rt::AudioClip& clip) {
    // A clip without a name counts as no sound assigned and is skipped.
    if (!clip.name.empty()) engine().audio().PlayClipAtPoint(clip, transform().position());
}

void CharaAnimation::StartAttackHit() {
    const std::string clip = FirstClipName();
    // Only this clip throws a wind; for the others the event just writes the log line.
    if (clip == "attack_punch04") ThrowWind();
    rt::Log::Info("StartAttackHit " + clip);
}

// The wind opens with the throw's hit window on the device that owns the thrower. A copy's
// throw can be cut short, or played late, where its owner's was not (a hit reaction reaches
// the copy first, a queued move plays after one), so the copy never makes its own: the owner
// sends the place, and the other device makes the wind there.
void CharaAnimation::ThrowWind() {
    // Without a WindPos the wind starts from the fighter's own place and rotation.
    const rt::Vector3 at = WindPos ? WindPos->position() : transform().position();
    const rt::Quaternion rot = WindPos ? WindPos->rotation() : transform().rotation();
    auto* view = GetComponent<rt::NetworkView>();
    if (view && Networked()) {
        if (!view->isMine) return;
        // The owner makes its wind at once, and the call carries the same place, so both devices
        // start it from one spot even if the copy's pose differs.
        MakeWind(at, rot);
        view->Send(mp::kEnergyWind, at, rot);
        return;
    }
    // Outside an online match there is no owner to wait for, so any fighter makes its own wind.
    MakeWind(at, rot);
}

// Both the owner's throw and the received call end here, so windsMade counts each wind this device
// creates, whichever way it came.
void CharaAnimation::MakeWind(rt::Vector3 position, rt::Quaternion rotation) {
    Play(Sound_Wind);
    ++windsMade;
    scene().Instantiate(EnergyWind, position, rotation);
}

void CharaAnimation::RPC_EnergyWind(rt::Vector3 position, rt::Quaternion rotation) {
    MakeWind(position, rotation);
}

void CharaAnimation::EndAttackHit() {
    // The clip playing now decides the sound, not the move that was asked for. The wind throw is
    // absent because MakeWind plays its sound, and the jump attacks sound with their pushes.
    const std::string clip = FirstClipName();
    if (clip == "attack_punch01" || clip == "attack_punch05" || clip == "attack_kick01" ||
        clip == "attack_kick03") {
        Play(Sound_Punch);
    } else if (clip == "attack_punch03" || clip == "attack_kick02") {
        Play(Sound_Back);
    } else if (clip == "attack_punch02") {
        Play(Sound_Defence);
    }
    rt::Log::Info("EndAttackHit " + clip);
    if (status) {
        // Closes the attack, since a Power of 0 is worth no damage. Moves whose row has power 0
        // depend on this reset: they would otherwise carry the value of the attack before them.
        status->Power = 0;
        status->attacking = false;
    }
}

void CharaAnimation::EndAttack() {
    rt::Log::Info("EndAttack");
    // Set together with clearing attacking, so Update needs a frame with the flag down before it
    // accepts another request.
    attacked = true;
    if (status) status->attacking = false;
}

// Puts the action back to idle at the event itself, without waiting for Update to read the state.
void CharaAnimation::IdleStart() { action = attack_idle; }

void CharaAnimation::AttackMode() {
    rt::Log::Info("AttackMode");
    // A toggle: a second command before Update has acted on the first withdraws the request.
    if (status) status->attacking = !status->attacking;
}

// The push takes no account of the arena's edge; CharacterMove::LateUpdate brings the fighter back
// inside while it runs.
void CharaAnimation::Push(rt::Vector3 offset, float seconds, const rt::AudioClip* sound) {
    rt::Tween::MoveBy(gameObject(), offset, seconds);
    if (sound) Play(*sound);
}

void CharaAnimation::JumpMove() { Push({0.0f, 0.0f, 1.5f}, 0.3f, &Sound_Jump); }
void CharaAnimation::JumpPunchMove() { Push({0.0f, 0.0f, 1.5f}, 0.5f, &Sound_Jumppunch); }
void CharaAnimation::JumpKickMove() { Push({0.0f, 0.0f, 1.5f}, 0.5f, &Sound_Jumpkick); }
void CharaAnimation::Punch3Move() { Push({0.0f, 0.0f, 2.0f}, 0.5f, nullptr); }
// The kick moves and spins together, but the turn of about 156 degrees (0.43415 of a circle) is
// finished after 0.3 s, 0.2 s before the push ends.
void CharaAnimation::Kick2Move() {
    Push({0.3f, 0.0f, -0.74f}, 0.5f, nullptr);
    rt::Tween::RotateBy(gameObject(), {0.0f, -0.43415f * 360.0f, 0.0f}, 0.3f);
}

void CharaAnimation::StandToDownSound() { Play(Sound_Down); }
void CharaAnimation::DownToStandSound() { Play(Sound_Stand); }

// Lowering the bool is what allows the move to start again, as StartMove refuses while it is up.
// No call is sent: each device lowers its own when its own clip reaches the event.
void CharaAnimation::EndMove(const char* parameter, const char* logLine) {
    rt::Log::Info(logLine);
    if (animator) animator->SetBool(parameter, false);
}

// Also closes the request, so holding over an old flag cannot chain punches: the next one needs a
// fresh request.
void CharaAnimation::Punch1End() {
    EndMove("Punch1", "Punch1End");
    if (status) status->attacking = false;
    attacked = true;
}
void CharaAnimation::Punch2End() { EndMove("Punch2", "Punch2End"); }
void CharaAnimation::Punch3End() { EndMove("Punch3", "Punch3End"); }
void CharaAnimation::Punch4End() { EndMove("Punch4", "Punch4End"); }
void CharaAnimation::Punch5End() { EndMove("Punch5", "Punch5End"); }
void CharaAnimation::Kick1End() { EndMove("Kick1", "Kick1End"); }
void CharaAnimation::Kick2End() { EndMove("Kick2", "Kick2End"); }
void CharaAnimation::Kick3End() { EndMove("Kick3", "Kick3End"); }
void CharaAnimation::JumpEnd() { EndMove("Jump", "JumpEnd"); }
void CharaAnimation::JumpPunchEnd() { EndMove("JumpPunch", "JumpPunchEnd"); }
void CharaAnimation::JumpKickEnd() { EndMove("JumpKick", "JumpKickEnd"); }
// Unlike Punch1End this leaves attacked alone, so a request made right after the reaction is
// accepted without an extra frame.
void CharaAnimation::Damage1End() {
    EndMove("Damage1", "Damage1End");
    if (status) status->attacking = false;
}
void CharaAnimation::Damage2End() { EndMove("Damage2", "Damage2End"); }
void CharaAnimation::StandToDownEnd() { EndMove("StandToDown", "StandToDown End"); }
void CharaAnimation::DownEnd() { EndMove("down", "Down End"); }
void CharaAnimation::DownToStandEnd() {
    EndMove("DownToStand", "DownToStand End");
    if (status) status->attacking = false;
}

namespace {
// Checks neither cost nor the end of the bout: the sender did both in StartMove, and a second
// check here could refuse a move the other device is showing.
void Raise(rt::Animator* animator, const char* parameter) {
    if (animator) animator->SetBool(parameter, true);
}
}  // namespace

// Most handlers ignore the place they are sent and play the move wherever the fighter stands; the
// second kick and the jump kick use it.
void CharaAnimation::RPC_Punch1(rt::Vector3, rt::Quaternion) { Raise(animator, "Punch1"); }
void CharaAnimation::RPC_Punch2(rt::Vector3, rt::Quaternion) { Raise(animator, "Punch2"); }
// The pools are not used, which is why PlayHeld can pass zeros for a call that had to wait.
void CharaAnimation::RPC_Punch3(int, int, int) { Raise(animator, "Punch3"); }
void CharaAnimation::RPC_Punch4(rt::Vector3, rt::Quaternion) { Raise(animator, "Punch4"); }
void CharaAnimation::RPC_Punch5(rt::Vector3, rt::Quaternion) { Raise(animator, "Punch5"); }
void CharaAnimation::RPC_Kick1(rt::Vector3, rt::Quaternion) { Raise(animator, "Kick1"); }
void CharaAnimation::RPC_Kick2(rt::Vector3 position, rt::Quaternion rotation) {
    // Puts the fighter where its owner began the kick, before the bool goes up, so that the clip's
    // push and spin start from the same place on both devices.
    transform().SetPosition(position);
    transform().SetRotation(rotation);
    Raise(animator, "Kick2");
}
void CharaAnimation::RPC_Kick3(rt::Vector3, rt::Quaternion) { Raise(animator, "Kick3"); }
void CharaAnimation::RPC_Jump(rt::Vector3, rt::Quaternion) { Raise(animator, "Jump"); }
void CharaAnimation::RPC_JumpPunch(rt::Vector3, rt::Quaternion) { Raise(animator, "JumpPunch"); }
void CharaAnimation::RPC_JumpKick(rt::Vector3 position, rt::Quaternion rotation) {
    // As with the second kick, the place is set first so the jump's push covers the same ground on
    // both devices.
    transform().SetPosition(position);
    transform().SetRotation(rotation);
    Raise(animator, "JumpKick");
}
void CharaAnimation::RPC_Damage1(rt::Vector3, rt::Quaternion) { Raise(animator, "Damage1"); }
void CharaAnimation::RPC_Damage2(rt::Vector3, rt::Quaternion) { Raise(animator, "Damage2"); }
void CharaAnimation::RPC_StandToDown(rt::Vector3, rt::Quaternion) {
    Raise(animator, "StandToDown");
}
void CharaAnimation::RPC_Down(rt::Vector3, rt::Quaternion) { Raise(animator, "down"); }
void CharaAnimation::RPC_DownToStand(rt::Vector3, rt::Quaternion) {
    // GameOver is lowered before the rise is raised, so the two are not up together.
    if (animator) animator->SetBool("GameOver", false);
    Raise(animator, "DownToStand");
}

const rt::MessageTable& CharaAnimation::Messages() const {
    // The keys are the event names the clips raise. Renaming a method does not change its key, and
    // the key must go on matching the clips.
    static const rt::MessageTable table{
        rt::On<&CharaAnimation::StartAttackHit>("StartAttackHit"),
        rt::On<&CharaAnimation::EndAttackHit>("EndAttackHit"),
        rt::On<&CharaAnimation::EndAttack>("EndAttack"),
        rt::On<&CharaAnimation::IdleStart>("IdleStart"),
        rt::On<&CharaAnimation::AttackMode>("AttackMode"),
        rt::On<&CharaAnimation::JumpMove>("JumpMove"),
        rt::On<&CharaAnimation::JumpPunchMove>("JumpPunchMove"),
        rt::On<&CharaAnimation::JumpKickMove>("JumpKickMove"),
        rt::On<&CharaAnimation::Punch3Move>("Punch3Move"),
        rt::On<&CharaAnimation::Kick2Move>("Kick2Move"),
        rt::On<&CharaAnimation::StandToDownSound>("StandToDownSound"),
        rt::On<&CharaAnimation::DownToStandSound>("DownToStandSound"),
        rt::On<&CharaAnimation::Punch1End>("Punch1End"),
        rt::On<&CharaAnimation::Punch2End>("Punch2End"),
        rt::On<&CharaAnimation::Punch3End>("Punch3End"),
        rt::On<&CharaAnimation::Punch4End>("Punch4End"),
        rt::On<&CharaAnimation::Punch5End>("Punch5End"),
        rt::On<&CharaAnimation::Kick1End>("Kick1End"),
        rt::On<&CharaAnimation::Kick2End>("Kick2End"),
        rt::On<&CharaAnimation::Kick3End>("Kick3End"),
        rt::On<&CharaAnimation::JumpEnd>("JumpEnd"),
        rt::On<&CharaAnimation::JumpPunchEnd>("JumpPunchEnd"),
        rt::On<&CharaAnimation::JumpKickEnd>("JumpKickEnd"),
        rt::On<&CharaAnimation::Damage1End>("Damage1End"),
        rt::On<&CharaAnimation::Damage2End>("Damage2End"),
        rt::On<&CharaAnimation::StandToDownEnd>("StandToDownEnd"),
        rt::On<&CharaAnimation::DownEnd>("DownEnd"),
        rt::On<&CharaAnimation::DownToStandEnd>("DownToStandEnd"),
    };
    return table;
}

// A copy shows its owner's pose some time late. Played as they arrive, its calls would run
// on another timeline than that pose: a move call usually arrives sooner, so the move would
// start before the pose reached the place it began; and a reel this device started on the
// copy it struck would play at once here but only a link's delay later on the owner, so that
// the reel and the owner's next move could follow each other in one order here and in the
// other there (a jump kick cut short here that carried the owner a metre on). Each call is
// held until the replay reaches the moment the owner played it.
bool CharaAnimation::Hold(const rt::RemoteCall& call, const HeldCall& held) {
    // False tells the caller to play the call now; true means the list has taken it and the caller
    // must not play it as well.
    if (!replay) return false;
    const auto* view = GetComponent<rt::NetworkView>();
    // On the owner's own device nothing is replayed, so its moves start without delay.
    if (!view || view->isMine) return false;
    // The hold depends on who sent the call: the fighter's owner, or another device such as the
    // one that struck it.
    const double hold = replay->CallHold(call.sender == view->owner);
    // A call with no hold plays at once only when the list is empty. Otherwise it is queued too,
    // or it could overtake calls that are already due but still waiting for the next Update.
    if (!(hold > 0.0) && heldCount_ == 0) return false;
    if (heldCount_ == kHeldCalls) {
        // Copied out before the shift overwrites slot 0, and played only after the count is right
        // again.
        const HeldCall earliest = held_[0];
        std::copy(held_.begin() + 1, held_.end(), held_.begin());
        --heldCount_;
        PlayHeld(earliest);
    }
    HeldCall h = held;
    // Due times are on the replay's clock, the one PlayDueCalls compares with; a negative hold
    // counts as due now.
    h.due = replay->ReplayNow() + std::max(hold, 0.0);
    // After every call due no later: two calls due together play in the order they came.
    int at = heldCount_;
    // Later calls move up one slot to make room. With 1.0, 1.2 and 1.3 waiting, a new 1.2 stops
    // behind the equal one and lands in slot 2, pushing 1.3 to slot 3.
    while (at > 0 && held_[static_cast<size_t>(at - 1)].due > h.due) {
        held_[static_cast<size_t>(at)] = held_[static_cast<size_t>(at - 1)];
        --at;
    }
    held_[static_cast<size_t>(at)] = h;
    ++heldCount_;
    return true;
}

void CharaAnimation::PlayHeld(const HeldCall& held) {
    // A null handler stands for the third punch, whose call has a different signature and so
    // cannot be stored in placed.
    if (held.placed) {
        (this->*held.placed)(held.position, held.rotation);
    } else {
        RPC_Punch3(0, 0, 0);
    }
}

void CharaAnimation::PlayDueCalls() {
    // Bounded by the list: each round takes one call out.
    while (heldCount_ > 0) {
        // The list is in due order, so the first call not yet due ends the round. If the replay
        // has gone, nothing can say when calls are due, and all of them play now.
        if (replay && replay->ReplayNow() < held_[0].due) return;
        const HeldCall due = held_[0];
        std::copy(held_.begin() + 1, held_.begin() + heldCount_, held_.begin());
        --heldCount_;
        PlayHeld(due);
    }
}

// The handler is a template argument, so each remote call gets its own entry function while its
// address can still be stored in the held call. The 0.0 is replaced by Hold.
template <CharaAnimation::PlacedHandler Handler>
void CharaAnimation::Heard(const rt::RemoteCall& call, rt::Vector3 position,
                           rt::Quaternion rotation) {
    if (Hold(call, {0.0, Handler, position, rotation})) return;
    (this->*Handler)(position, rotation);
}

void CharaAnimation::HeardPunch3(const rt::RemoteCall& call, int hp, int mantal, int move) {
    // The empty record has a null handler, which PlayHeld reads as this punch; the pools are not
    // kept.
    if (Hold(call, {})) return;
    RPC_Punch3(hp, mantal, move);
}

const rt::MessageTable& CharaAnimation::RemoteCalls() const {
    using C = CharaAnimation;
    // Every call enters through Heard or HeardPunch3. An entry bound straight to an RPC_ handler
    // would skip the list and could play ahead of earlier calls.
    static const rt::MessageTable table{
        rt::Remote<&C::Heard<&C::RPC_Jump>>(mp::kJump),
        rt::Remote<&C::Heard<&C::RPC_JumpPunch>>(mp::kJumpPunch),
        rt::Remote<&C::Heard<&C::RPC_JumpKick>>(mp::kJumpKick),
        rt::Remote<&C::Heard<&C::RPC_Punch1>>(mp::kPunch1),
        rt::Remote<&C::Heard<&C::RPC_Punch2>>(mp::kPunch2),
        rt::Remote<&C::HeardPunch3>(mp::kPunch3),
        rt::Remote<&C::Heard<&C::RPC_Punch4>>(mp::kPunch4),
        rt::Remote<&C::Heard<&C::RPC_Punch5>>(mp::kPunch5),
        rt::Remote<&C::Heard<&C::RPC_Kick1>>(mp::kKick1),
        rt::Remote<&C::Heard<&C::RPC_Kick2>>(mp::kKick2),
        rt::Remote<&C::Heard<&C::RPC_Kick3>>(mp::kKick3),
        rt::Remote<&C::Heard<&C::RPC_Damage1>>(mp::kDamage1),
        rt::Remote<&C::Heard<&C::RPC_Damage2>>(mp::kDamage2),
        rt::Remote<&C::Heard<&C::RPC_StandToDown>>(mp::kStandToDown),
        rt::Remote<&C::Heard<&C::RPC_Down>>(mp::kDown),
        rt::Remote<&C::Heard<&C::RPC_DownToStand>>(mp::kDownToStand),
        rt::Remote<&C::Heard<&C::RPC_EnergyWind>>(mp::kEnergyWind),
    };
    return table;
}
