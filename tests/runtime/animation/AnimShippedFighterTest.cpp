// The fighter's shipped rig, clips and state machine: they load clean, every state is there with
// the events the game listens for, the parameters lead where the moves need, and the strikes reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "AnimTestSupport.h"
#include "runtime/animation/AnimationSystem.h"
#include "runtime/core/Assets.h"

namespace {

// Drives the shipped fighter controller in an engine stepped at a fixed 1/60 s and compares what
// it does with tables of expected names, times and positions. The fixture builds a new engine,
// rig, animator and listener for each test and takes one step, so a test begins in the stance.
// From there a test plays a state or raises a parameter, then steps the engine. Clip events reach
// the listener by name during those steps, and the test reads the recorded names, the current
// state and the bones. Parameters, recorded events and hit positions persist between loop passes,
// so loops reset whatever would disturb the next case.
struct StateEvents {
    const char* state;
    // Must not be empty, since the clip test calls back() on it. Apart from IdleStart, the last
    // name is expected to sit at the very end of the clip.
    std::vector<std::string> events;  // in time order
};

// State names omit the "Base Layer." prefix, which the tests add when they compare full names. The
// lists are compared whole, so a new clip event needs an entry here as well as a handler in
// MoveListener.
const std::vector<StateEvents> kStates = {
    {"attack_idle", {"IdleStart"}},
    {"attack_punch01", {"StartAttackHit", "EndAttackHit", "Punch1End"}},
    {"attack_punch02", {"StartAttackHit", "EndAttackHit", "EndAttack", "Punch2End"}},
    {"attack_punch03", {"Punch3Move", "StartAttackHit", "EndAttackHit", "EndAttack", "Punch3End"}},
    {"attack_punch04", {"StartAttackHit", "EndAttackHit", "EndAttack", "Punch4End"}},
    {"attack_punch05", {"StartAttackHit", "EndAttackHit", "EndAttack", "Punch5End"}},
    {"attack_kick01", {"StartAttackHit", "EndAttackHit", "EndAttack", "Kick1End"}},
    {"attack_kick02", {"Kick2Move", "StartAttackHit", "EndAttackHit", "EndAttack", "Kick2End"}},
    {"attack_kick03", {"StartAttackHit", "EndAttackHit", "EndAttack", "Kick3End"}},
    {"damage01", {"Damage1End"}},
    {"damage02", {"Damage2End"}},
    {"jump", {"JumpMove", "JumpEnd"}},
    {"jump_punch",
     {"JumpPunchMove", "StartAttackHit", "EndAttackHit", "EndAttack", "JumpPunchEnd"}},
    {"jump_kick", {"JumpKickMove", "StartAttackHit", "EndAttackHit", "EndAttack", "JumpKickEnd"}},
    {"stand2down", {"StandToDownSound", "StandToDownEnd"}},
    {"down_idle", {"DownEnd"}},
    {"down2stand", {"DownToStandSound", "DownToStandEnd"}},
};

// Records every move event the shipped clips raise, with the fighter's striking bones where
// they are at that moment (relative to the fighter, which faces +z from the origin).
class MoveListener : public rt::Component {
  public:
    std::vector<std::string> received;
    // Empty means no hit window has opened since the last clear; the reach test uses that as its
    // signal to stop stepping.
    std::map<std::string, rt::Vector3> atHit;  // bone -> position at the last StartAttackHit
    // Borrowed from the fixture and read without a null check, so it has to be set before a step
    // can raise StartAttackHit.
    rt::BoneMap* bones = nullptr;

    void Note(const char* n) { received.emplace_back(n); }
    // Takes the positions inside the event, because a later read would see the pose of another
    // moment. InverseTransformPoint puts them in the fighter's own space, so the boxes in kReach
    // do not depend on where its root stands.
    void StartAttackHit() {
        Note("StartAttackHit");
        for (const char* b : {"Bip001 L Hand", "Bip001 R Hand", "Bip001 L Foot", "Bip001 R Foot"}) {
            atHit[b] = transform().InverseTransformPoint(bones->at(b)->position());
        }
    }
// The name is also turned into the recorded string, so ZK_NOTE(JumpEnd) defines JumpEnd() that
// records "JumpEnd" and the two cannot drift apart.
#define ZK_NOTE(name) \
    void name() { Note(#name); }
    ZK_NOTE(IdleStart);
    ZK_NOTE(EndAttackHit);
    ZK_NOTE(EndAttack);
    ZK_NOTE(Punch1End);
    ZK_NOTE(Punch2End);
    ZK_NOTE(Punch3Move);
    ZK_NOTE(Punch3End);
    ZK_NOTE(Punch4End);
    ZK_NOTE(Punch5End);
    ZK_NOTE(Kick1End);
    ZK_NOTE(Kick2Move);
    ZK_NOTE(Kick2End);
    ZK_NOTE(Kick3End);
    ZK_NOTE(Damage1End);
    ZK_NOTE(Damage2End);
    ZK_NOTE(JumpMove);
    ZK_NOTE(JumpEnd);
    ZK_NOTE(JumpPunchMove);
    ZK_NOTE(JumpPunchEnd);
    ZK_NOTE(JumpKickMove);
    ZK_NOTE(JumpKickEnd);
    ZK_NOTE(StandToDownSound);
    ZK_NOTE(StandToDownEnd);
    ZK_NOTE(DownEnd);
    ZK_NOTE(DownToStandSound);
    ZK_NOTE(DownToStandEnd);
#undef ZK_NOTE
    // Built on the first call and shared by later ones. A handler needs its own entry here to be
    // reachable by name; defining the method alone is not enough.
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{
            rt::On<&MoveListener::StartAttackHit>("StartAttackHit"),
            rt::On<&MoveListener::IdleStart>("IdleStart"),
            rt::On<&MoveListener::EndAttackHit>("EndAttackHit"),
            rt::On<&MoveListener::EndAttack>("EndAttack"),
            rt::On<&MoveListener::Punch1End>("Punch1End"),
            rt::On<&MoveListener::Punch2End>("Punch2End"),
            rt::On<&MoveListener::Punch3Move>("Punch3Move"),
            rt::On<&MoveListener::Punch3End>("Punch3End"),
            rt::On<&MoveListener::Punch4End>("Punch4End"),
            rt::On<&MoveListener::Punch5End>("Punch5End"),
            rt::On<&MoveListener::Kick1End>("Kick1End"),
            rt::On<&MoveListener::Kick2Move>("Kick2Move"),
            rt::On<&MoveListener::Kick2End>("Kick2End"),
            rt::On<&MoveListener::Kick3End>("Kick3End"),
            rt::On<&MoveListener::Damage1End>("Damage1End"),
            rt::On<&MoveListener::Damage2End>("Damage2End"),
            rt::On<&MoveListener::JumpMove>("JumpMove"),
            rt::On<&MoveListener::JumpEnd>("JumpEnd"),
            rt::On<&MoveListener::JumpPunchMove>("JumpPunchMove"),
            rt::On<&MoveListener::JumpPunchEnd>("JumpPunchEnd"),
            rt::On<&MoveListener::JumpKickMove>("JumpKickMove"),
            rt::On<&MoveListener::JumpKickEnd>("JumpKickEnd"),
            rt::On<&MoveListener::StandToDownSound>("StandToDownSound"),
            rt::On<&MoveListener::StandToDownEnd>("StandToDownEnd"),
            rt::On<&MoveListener::DownEnd>("DownEnd"),
            rt::On<&MoveListener::DownToStandSound>("DownToStandSound"),
            rt::On<&MoveListener::DownToStandEnd>("DownToStandEnd")};
        return table;
    }
};

class AnimShippedFighter : public ::testing::Test {
  protected:
    // The order matters. Log capture starts before the rig and controller load, so their
    // complaints are kept for the first test. The listener gets its bones before the first step,
    // because that step already plays the default state and can raise events. For the same reason
    // `received` may hold an IdleStart when a test body begins.
    AnimShippedFighter() : engine(rt::EngineServices{}) {
        rt::Log::StartCapture();
        root = &engine.scene().CreateObject("Player");
        bones = rt::RigBuilder::Build(engine.scene(), root->transform(),
                                      std::make_shared<rt::Material>());
        anim = &root->AddComponent<rt::Animator>();
        loaded = anim->LoadController(rt::Assets::Path("fighter/animator.json"));
        listener = &root->AddComponent<MoveListener>();
        listener->bones = &bones;
        engine.Step(kFrame);
    }
    // Capture is switched on through a static call rather than on this fixture's engine, so it has
    // to be switched off here or it would carry on into later tests.
    ~AnimShippedFighter() override { rt::Log::StopCapture(); }

    static constexpr float kFrame = 1.0f / 60.0f;
    const rt::AnimatorController& controller() const { return *anim->controller; }
    // Only for states that exist: FindState gives a negative index for an unknown name, and the
    // cast would turn that into a huge one.
    const rt::AnimationClip& ClipOf(const char* state) const {
        return *controller().states[static_cast<size_t>(controller().FindState(state))].clip;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) engine.Step(kFrame);
    }

    // Declared first so that it is destroyed last; the pointers below refer to objects and
    // components made in its scene.
    rt::Engine engine;
    rt::GameObject* root = nullptr;
    // The listener keeps the address of this map, so it must stay in place for as long as the
    // engine steps.
    rt::BoneMap bones;
    rt::Animator* anim = nullptr;
    MoveListener* listener = nullptr;
    // Kept for a test to check, because gtest does not allow ASSERT in a constructor.
    bool loaded = false;
};

TEST_F(AnimShippedFighter, LoadsWithNoProblems) {
    EXPECT_TRUE(loaded);
    // The streamed part of a gtest check runs only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(controller().problems().empty()) << controller().problems().front();
    EXPECT_TRUE(rt::Log::Captured().empty()) << rt::Log::Captured().front();
    // Every action has its state; a helper state such as stand_ready may come on top.
    EXPECT_GE(controller().states.size(), kStates.size());
    EXPECT_EQ(anim->currentStateName(), "Base Layer.attack_idle");
    // The kind is tested first, so GetBool is asked only about bools. A bool that started true
    // could set off a transition before a test raised anything.
    for (const rt::AnimatorParameter& p : controller().parameters) {
        EXPECT_FALSE(p.kind == rt::ParameterKind::Bool && anim->GetBool(p.name)) << p.name;
    }
    // Mind the capital: kRoutes raises a lower-case "down" through SetBool, so the two spellings
    // must be kept apart.
    EXPECT_EQ(controller().parameters[static_cast<size_t>(controller().FindParameter("Down"))].kind,
              rt::ParameterKind::Trigger);
    EXPECT_EQ(
        controller().parameters[static_cast<size_t>(controller().FindParameter("Speed"))].kind,
        rt::ParameterKind::Float);
    EXPECT_EQ(controller().parameters[static_cast<size_t>(controller().FindParameter("Hp"))].kind,
              rt::ParameterKind::Int);
}

TEST_F(AnimShippedFighter, EveryStateHasItsClipAndEvents) {
    for (const StateEvents& s : kStates) {
        const int index = controller().FindState(s.state);
        // An ASSERT, because the index is used on the next line and a negative one must not get
        // that far.
        ASSERT_GE(index, 0) << s.state;
        const rt::AnimatorState& state = controller().states[static_cast<size_t>(index)];
        EXPECT_EQ(state.fullName, std::string("Base Layer.") + s.state);
        ASSERT_TRUE(state.clip) << s.state;
        // Only the stance and the lying state repeat; the other states play once and leave at
        // their end.
        const bool idleLoop = state.name == "attack_idle" || state.name == "down_idle";
        EXPECT_EQ(state.loop, idleLoop) << s.state;
        if (idleLoop) {
            // Allows 0.99 to 1.41 s.
            EXPECT_NEAR(state.clip->length, 1.2f, 0.21f) << s.state;
        } else {
            EXPECT_GE(state.clip->length, 0.4f) << s.state;
            EXPECT_LE(state.clip->length, 1.0f) << s.state;
        }
        std::vector<std::string> names;
        for (const auto& e : state.clip->events) names.push_back(e.name);
        // Comparing whole lists catches a missing, extra or misplaced event alike.
        EXPECT_EQ(names, s.events) << s.state;
        // FindEvent gives null when the clip lacks the event, so states without a strike skip the
        // window check.
        const rt::AnimationEvent* start = state.clip->FindEvent("StartAttackHit");
        const rt::AnimationEvent* end = state.clip->FindEvent("EndAttackHit");
        if (start && end) {
            // A hit window lasts 0.1 to 0.2 s, which is 6 to 12 frames at 60 per second. The 1e-4
            // absorbs float rounding in the subtraction.
            EXPECT_GE(end->time - start->time, 0.1f - 1e-4f) << s.state;
            EXPECT_LE(end->time - start->time, 0.2f + 1e-4f) << s.state;
        }
        // The closing event has to coincide with the end of the clip. IdleStart is the exception,
        // as it opens its loop at time zero.
        const std::string& last = s.events.back();
        if (last != "IdleStart") {
            EXPECT_NEAR(state.clip->FindEvent(last)->time, state.clip->length, 1e-4f) << s.state;
        }
    }
    // These three must be raised right as the clip begins, while the jump and the get-up sound
    // below may come up to 0.15 s and 0.2 s in.
    EXPECT_EQ(ClipOf("attack_idle").FindEvent("IdleStart")->time, 0.0f);
    EXPECT_EQ(ClipOf("attack_punch03").FindEvent("Punch3Move")->time, 0.0f);
    EXPECT_EQ(ClipOf("attack_kick02").FindEvent("Kick2Move")->time, 0.0f);
    EXPECT_LE(ClipOf("jump").FindEvent("JumpMove")->time, 0.15f);
    EXPECT_LE(ClipOf("down2stand").FindEvent("DownToStandSound")->time, 0.2f);
}

// Which parameter leads from which state to which.
struct Route {
    const char* from;
    // Raised with SetBool, so a row can only name a parameter that call can set.
    const char* parameter;
    const char* to;
};

// Besides the moves out of the stance, the rows cover moves that break out of a reel (damage01 +
// Punch5), hits that interrupt a kick or a jump, the knock-down and the get-up.
const Route kRoutes[] = {
    {"attack_idle", "Punch1", "attack_punch01"},
    {"attack_idle", "Punch2", "attack_punch02"},
    {"attack_idle", "Punch3", "attack_punch03"},
    {"attack_idle", "Punch4", "attack_punch04"},
    {"attack_idle", "Punch5", "attack_punch05"},
    {"attack_idle", "Kick1", "attack_kick01"},
    {"attack_idle", "Kick2", "attack_kick02"},
    {"attack_idle", "Kick3", "attack_kick03"},
    {"attack_idle", "Jump", "jump"},
    {"attack_idle", "JumpPunch", "jump_punch"},
    {"attack_idle", "JumpKick", "jump_kick"},
    {"attack_idle", "down", "down_idle"},
    {"damage01", "Punch5", "attack_punch05"},
    {"damage01", "Kick2", "attack_kick02"},
    {"damage02", "JumpKick", "jump_kick"},
    {"damage02", "Punch2", "attack_punch02"},
    {"attack_kick01", "Damage1", "damage01"},
    {"jump", "Damage2", "damage02"},
    {"attack_punch03", "StandToDown", "stand2down"},
    {"damage01", "StandToDown", "stand2down"},
    {"down_idle", "DownToStand", "down2stand"},
};

TEST_F(AnimShippedFighter, EachParameterLeadsToItsMove) {
    for (const Route& r : kRoutes) {
        // Lowers each bool first, so that one left raised by an earlier route cannot take the
        // transition in place of the one under test.
        for (const rt::AnimatorParameter& p : controller().parameters) {
            if (p.kind == rt::ParameterKind::Bool) anim->SetBool(p.name, false);
        }
        anim->Play(r.from);
        // Two idle frames show that the starting state holds by itself, so the change seen
        // afterwards comes from the parameter.
        Frames(2);
        ASSERT_EQ(anim->currentStateName(), std::string("Base Layer.") + r.from);
        anim->SetBool(r.parameter, true);
        // A single frame is allowed, so the transition has to be taken on the very next step after
        // the parameter is raised.
        Frames(1);
        EXPECT_EQ(anim->currentStateName(), std::string("Base Layer.") + r.to)
            << r.from << " + " << r.parameter;
        // The current state already reads as the destination while the blend still runs. An
        // instant cut would pass the name check above and fail here.
        EXPECT_TRUE(anim->IsInTransition())
            << "short cross-fade expected: " << r.from << " -> " << r.to;
        anim->SetBool(r.parameter, false);
    }
}

TEST_F(AnimShippedFighter, MovesOnlyStartFromTheStance) {
    anim->Play("attack_punch01");
    Frames(2);
    anim->SetBool("Kick1", true);
    // The punch has had only 5 frames, about 0.08 s, by the check below. One-shot clips last at
    // least 0.4 s, so it cannot have ended by itself.
    Frames(3);
    EXPECT_EQ(anim->currentStateName(), "Base Layer.attack_punch01");
    // The test does not lower Kick1 first, so a kick starting from the floor would fail the check
    // below too.
    anim->Play("down_idle");
    Frames(2);
    anim->SetBool("Jump", true);
    Frames(3);
    EXPECT_EQ(anim->currentStateName(), "Base Layer.down_idle");
}

TEST_F(AnimShippedFighter, EachMoveEndsWhereItShould) {
    // Holds only the exceptions; a state not listed is expected to return to the stance.
    const std::map<std::string, std::string> next = {{"stand2down", "down_idle"},
                                                     {"down2stand", "attack_idle"}};
    for (const StateEvents& s : kStates) {
        const std::string name = s.state;
        // The stance has no end to reach, and when the lying state is left depends on Hp and
        // GameOver, which the tests below cover.
        if (name == "attack_idle" || name == "down_idle") continue;
        anim->Play(name);
        // Cleared before the first step, so the list starts with this move's own events and not
        // with the IdleStart of the previous one.
        listener->received.clear();
        int frames = 0;
        // The cap of 200 frames is about 3.3 s, far beyond the 1.0 s limit on a one-shot clip, so
        // a state that never ends fails instead of hanging.
        while (anim->currentStateName() == "Base Layer." + name && frames < 200) {
            engine.Step(kFrame);
            ++frames;
        }
        const std::string expected = next.count(name) ? next.at(name) : "attack_idle";
        EXPECT_EQ(anim->currentStateName(), "Base Layer." + expected) << name;
        // Leaves two whole frames of slack each way: a 0.5 s clip is 30 frames, and 28 to 32 pass.
        EXPECT_NEAR(frames * kFrame, ClipOf(s.state).length, 2.5f * kFrame) << name;
        // Its own events, each once, then the entry event of where it went.
        std::vector<std::string> own(
            listener->received.begin(),
            listener->received.begin() +
                static_cast<std::ptrdiff_t>(std::min(listener->received.size(), s.events.size())));
        // The slice is cut to the shorter of the two lengths, so too few events give a failed
        // comparison rather than a read past the end.
        EXPECT_EQ(own, s.events) << name;
    }
}

// A dead fighter, or one whose bout is over, lies until the restart raises the get-up.
TEST_F(AnimShippedFighter, TheLyingStateLoopsWhileDeadOrOverUntilToldToStand) {
    // Each pass leaves just one reason to stay down: first Hp 0 with GameOver false, then Hp 60
    // with GameOver true.
    for (const bool dead : {true, false}) {
        anim->SetInteger("Hp", dead ? 0 : 60);
        anim->SetBool("GameOver", !dead);
        anim->Play("down_idle");
        listener->received.clear();
        Frames(150);  // 2.5 s
        EXPECT_EQ(anim->currentStateName(), "Base Layer.down_idle") << dead;
        // DownEnd comes at the end of each loop. With a 1.2 s clip that is at 1.2 and 2.4 s, so
        // 2.5 s holds exactly two.
        EXPECT_EQ(listener->received, (std::vector<std::string>{"DownEnd", "DownEnd"})) << dead;
        EXPECT_LT(bones.at("Bip001 Pelvis")->position().y, 0.2f) << dead;
        // The raised get-up has to win over both reasons to lie, on the next frame.
        anim->SetBool("DownToStand", true);
        Frames(1);
        EXPECT_EQ(anim->currentStateName(), "Base Layer.down2stand") << dead;
        anim->SetBool("DownToStand", false);
    }
}

// In a running bout a fall with HP left ends by getting up: a short rest on the floor, then the
// get-up, then the stance.
TEST_F(AnimShippedFighter, AFallWithHpLeftEndsStanding) {
    // GameOver is left as loaded, which is false, so with Hp above zero neither reason to stay
    // down applies.
    anim->SetInteger("Hp", 40);
    anim->SetBool("StandToDown", true);
    std::vector<std::string> seen;
    int frames = 0;
    for (; frames < 300; ++frames) {
        engine.Step(kFrame);
        // Adds a name only when the state changes, so `seen` is the path taken and not one entry
        // per frame.
        if (seen.empty() || seen.back() != anim->currentStateName())
            seen.push_back(anim->currentStateName());
        // Needs a second entry, so that a first frame still in the stance would not end the loop
        // before the fall has begun.
        if (seen.size() > 1 && seen.back() == "Base Layer.attack_idle") break;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Base Layer.stand2down", "Base Layer.down_idle",
                                              "Base Layer.down2stand", "Base Layer.attack_idle"}));
    // Fall, rest and get-up, in that order: 2.38 s, or about 143 frames, with 6 frames of slack
    // either way.
    EXPECT_NEAR(frames * kFrame, 0.9f + 0.48f + 1.0f, 0.1f);
}

// Clears each move's bool at its end event, as the game's fighter does.
class MoveEnder : public rt::Component {
  public:
    // Looks up the animator on its own object, so this component must sit beside one.
    void Clear(const char* name) { GetComponent<rt::Animator>()->SetBool(name, false); }
    void StandToDownEnd() { Clear("StandToDown"); }
    void DownToStandEnd() { Clear("DownToStand"); }
    // This event lowers the lower-case "down", the bool that leads straight from the stance to the
    // floor.
    void DownEnd() { Clear("down"); }
    void Damage1End() { Clear("Damage1"); }
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{rt::On<&MoveEnder::StandToDownEnd>("StandToDownEnd"),
                                            rt::On<&MoveEnder::DownToStandEnd>("DownToStandEnd"),
                                            rt::On<&MoveEnder::DownEnd>("DownEnd"),
                                            rt::On<&MoveEnder::Damage1End>("Damage1End")};
        return table;
    }
};

// A restart raises the get-up while the knock-down is still raised and the fall still playing:
// the fall plays out (its end event clears the knock-down), then the fighter rises and stays up.
TEST_F(AnimShippedFighter, GettingUpDuringTheFallWaitsForItThenStaysUp) {
    // Added in this test only; in the others no component lowers a bool when a move ends.
    root->AddComponent<MoveEnder>();
    anim->SetBool("StandToDown", true);
    // 0.2 s into the fall, well before it ends. The 6 further frames below bring it to 0.3 s,
    // where a get-up that cut the fall short would already show.
    Frames(12);
    ASSERT_EQ(anim->currentStateName(), "Base Layer.stand2down");
    anim->SetBool("DownToStand", true);
    Frames(6);
    EXPECT_EQ(anim->currentStateName(), "Base Layer.stand2down");
    int frames = 0;
    while (anim->currentStateName() != "Base Layer.attack_idle" && frames < 240) {
        engine.Step(kFrame);
        ++frames;
    }
    EXPECT_EQ(anim->currentStateName(), "Base Layer.attack_idle");
    // Either bool still raised here could send the fighter down or up again, which the 2 s wait
    // below would reveal.
    EXPECT_FALSE(anim->GetBool("StandToDown"));
    EXPECT_FALSE(anim->GetBool("DownToStand"));
    Frames(120);
    EXPECT_EQ(anim->currentStateName(), "Base Layer.attack_idle");
    const auto& got = listener->received;
    // Exactly one of each: a second fall and rise would count two even if the fighter ended in the
    // stance.
    EXPECT_EQ(std::count(got.begin(), got.end(), "StandToDownEnd"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "DownToStandEnd"), 1);
}

// Samples the clip directly, without the engine, and returns the highest or lowest pelvis height
// found. The clip must have a pelvis track, as it is used unchecked.
float PelvisHeightRange(const rt::AnimationClip& clip, bool highest) {
    const rt::BoneTrack* t = clip.FindTrack("Bip001 Pelvis");
    // Starts at the far opposite extreme, so the first sample always replaces it.
    float v = highest ? -1e9f : 1e9f;
    // Adding 0.01 repeatedly gathers rounding error; the small margin keeps the sample at the
    // clip's end from being lost to it.
    for (float s = 0.0f; s <= clip.length + 1e-4f; s += 0.01f) {
        const float y = rt::AnimationClip::SamplePosition(*t, s, rt::Vector3(0.0f, 0.95f, 0.0f)).y;
        v = highest ? std::max(v, y) : std::min(v, y);
    }
    return v;
}

TEST_F(AnimShippedFighter, JumpsLiftTheHipsAndTheFallLaysThemOnTheFloor) {
    for (const char* jump : {"jump", "jump_punch", "jump_kick"}) {
        // 0.95 is the standing pelvis height, so a peak at 1.55 counts as a lift of 0.6.
        const float lift = PelvisHeightRange(ClipOf(jump), true) - 0.95f;
        EXPECT_GE(lift, 0.5f) << jump;
        EXPECT_LE(lift, 0.8f) << jump;
    }
    // The fall starts upright, so only its lowest point is tested. For the lying clip the highest
    // sample must be low, meaning the hips stay down throughout.
    EXPECT_LT(PelvisHeightRange(ClipOf("stand2down"), false), 0.15f);
    EXPECT_LT(PelvisHeightRange(ClipOf("down_idle"), true), 0.15f);
    anim->Play("stand2down");
    // One second lands after the 0.9 s fall and before a 0.48 s rest could be over at 1.38 s.
    Frames(60);
    EXPECT_EQ(anim->currentStateName(), "Base Layer.down_idle");
    EXPECT_LT(bones.at("Bip001 Spine2")->position().y, 0.2f);
    EXPECT_LT(bones.at("Bip001 Head")->position().y, 0.2f);
    EXPECT_LT(bones.at("Bip001 Head")->position().z, -0.5f);  // fell on its back
}

// Where each strike's bone is when its hit window opens, relative to the fighter. The opponent
// stands 0.7 ahead: chest (Spine2) at y 1.25, pelvis 0.95, head 1.56-1.65.
struct Reach {
    const char* state;
    const char* bone;
    // In the fighter's own space, both ends included; each component of `low` must not exceed that
    // of `high`.
    rt::Vector3 low, high;  // box the bone must be in
};

// The heights follow the target: 1.15 to 1.35 surrounds the chest at 1.25, 0.85 to 1.05 the pelvis
// at 0.95, and 1.50 to 1.72 the head. attack_punch04 has two rows because both hands must arrive.
const Reach kReach[] = {
    {"attack_punch01", "Bip001 L Hand", {-0.12f, 1.15f, 0.50f}, {0.12f, 1.35f, 0.75f}},
    {"attack_punch05", "Bip001 R Hand", {-0.12f, 1.15f, 0.50f}, {0.12f, 1.35f, 0.75f}},
    {"attack_punch03", "Bip001 L Hand", {-0.15f, 1.50f, 0.50f}, {0.15f, 1.72f, 0.80f}},
    {"attack_punch04", "Bip001 L Hand", {-0.12f, 1.15f, 0.45f}, {0.12f, 1.35f, 0.75f}},
    {"attack_punch04", "Bip001 R Hand", {-0.12f, 1.15f, 0.45f}, {0.12f, 1.35f, 0.75f}},
    {"attack_kick01", "Bip001 R Foot", {-0.15f, 0.85f, 0.55f}, {0.15f, 1.05f, 0.80f}},
    {"attack_kick03", "Bip001 L Foot", {-0.15f, 0.85f, 0.55f}, {0.15f, 1.05f, 0.80f}},
    {"attack_kick02",
     "Bip001 L Foot",
     {-0.15f, 0.85f, 0.55f},
     {0.15f, 1.05f, 0.80f}},  // in front, once turned round
    {"jump_punch", "Bip001 R Hand", {-0.15f, 1.25f, 0.45f}, {0.15f, 1.70f, 0.80f}},
    {"jump_kick", "Bip001 L Foot", {-0.15f, 1.50f, 0.55f}, {0.15f, 1.72f, 0.80f}},
};

TEST_F(AnimShippedFighter, StrikesReachTheirTargetsWhenTheHitOpens) {
    std::printf("strike at StartAttackHit, relative to the fighter's root (facing +z):\n");
    for (const Reach& r : kReach) {
        listener->atHit.clear();
        anim->Play(r.state);
        // Stops on the step that opens the window, or after 60 frames, the 1.0 s limit on a
        // one-shot clip.
        for (int i = 0; i < 60 && listener->atHit.empty(); ++i) engine.Step(kFrame);
        ASSERT_FALSE(listener->atHit.empty()) << r.state;
        const rt::Vector3 p = listener->atHit.at(r.bone);
        std::printf("  %-15s %-14s x %+.2f  y %.2f  z %+.2f\n", r.state, r.bone, p.x, p.y, p.z);
        // Axes 0, 1 and 2 are x, y and z; checking them singly lets a failure name the one that
        // missed.
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_GE(p[axis], r.low[axis]) << r.state << " " << r.bone << " axis " << axis;
            EXPECT_LE(p[axis], r.high[axis]) << r.state << " " << r.bone << " axis " << axis;
        }
    }
}

TEST_F(AnimShippedFighter, TwoFightersShareOneControllerAndPlayApart) {
    auto& other = engine.scene().CreateObject("Enemy");
    auto otherBones =
        rt::RigBuilder::Build(engine.scene(), other.transform(), std::make_shared<rt::Material>());
    auto& otherAnim = other.AddComponent<rt::Animator>();
    ASSERT_TRUE(otherAnim.LoadController(rt::Assets::Path("fighter/animator.json")));
    // The same controller object is expected, not an equal copy, so playing state and parameter
    // values must live in each animator.
    EXPECT_EQ(otherAnim.controller, anim->controller);
    anim->SetBool("Punch1", true);
    Frames(10);
    EXPECT_EQ(anim->currentStateName(), "Base Layer.attack_punch01");
    EXPECT_EQ(otherAnim.currentStateName(), "Base Layer.attack_idle");
    // Neither root is moved after creation, so the 0.1 lead in z has to come from the punch pose
    // alone.
    EXPECT_GT(bones.at("Bip001 L Hand")->position().z,
              otherBones.at("Bip001 L Hand")->position().z + 0.1f);
    EXPECT_EQ(engine.scene().GetSystem<rt::AnimationSystem>()->animatorCount(), 2u);
}

}  // namespace
