// The movement stick and the gamepad in the real match scene: layout from the screen size, the
// claim of a touch, the knob's reach, the stop after release, the stored trigger bindings and
// the trigger action table, the shoulder combinations, start and the keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/controls/AttackPad.h"
#include "game/controls/TouchPad.h"
#include "game/scenes/ControlsBuild.h"
#include "runtime/core/Log.h"
#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Input.h"
#include "support/FighterFixture.h"

namespace {

// RaisedMoves polls just these parameters and reports them in this order. A move missing here
// would go unnoticed by the tests that expect nothing to be raised.
const char* const kMoves[] = {"Punch1", "Punch2", "Punch3", "Punch4",    "Punch5",  "Kick1",
                              "Kick2",  "Kick3",  "Jump",   "JumpPunch", "JumpKick"};

// Builds the stick and the pad unless the scene already has them, and lets them start.
void EnsureControls(HeadlessGame& game) {
    rt::Scene& scene = game.engine().scene();
    rt::GameObject* canvas = scene.Find("TouchControl");
    // A failed ASSERT leaves this function but not its caller, so a test would carry on without
    // the controls.
    ASSERT_NE(canvas, nullptr);
    BuildTouchControls(scene, canvas->transform());
    game.Step();
}

// Find's result is used unchecked, so EnsureControls has to come first.
TouchPad& Stick(HeadlessGame& game) {
    return *game.engine().scene().Find("TouchControl/TouchPad")->GetComponent<TouchPad>();
}

rt::Rect RectOf(HeadlessGame& game, const char* path) {
    return game.engine().scene().Find(path)->GetComponent<rt::Widget>()->ScreenRect();
}

// Every move parameter raised on the player now.
std::vector<std::string> RaisedMoves(HeadlessGame& game) {
    std::vector<std::string> raised;
    for (const char* m : kMoves) {
        if (game.playerAnimator().GetBool(m)) raised.emplace_back(m);
    }
    return raised;
}

class TouchPadScene : public FighterFixture {
  protected:
    TouchPadScene() {
        EnsureControls(game);
        // Capture starts after the controls are built, so the log counts in the tests leave out
        // whatever the build wrote.
        rt::Log::StartCapture();
    }
    ~TouchPadScene() override { rt::Log::StopCapture(); }

    TouchPad& stick() { return Stick(game); }
    rt::Vector2 Rest() { return {stick().center().x, stick().center().y}; }

    // The touch is queued and takes effect in the first frame stepped. Two frames last 33 ms at 60
    // frames a second, longer than a 20 ms physics step, so at least one such step falls within
    // them. Pass 1 to look at the touch's own frame.
    void Touch(int finger, rt::TouchPhase phase, rt::Vector2 at, int frames = 2) {
        game.Next([=](rt::Engine& e) { e.input().FeedTouch(finger, phase, at); });
        game.Step(frames);
    }
    // Frames in which `feed` runs in the input phase and the axes are smoothed after it.
    void PadFrames(int frames, std::function<void(rt::Input&)> feed = {}) {
        // The feed runs in the first frame alone, and what it sets stays held until fed again. The
        // smoothing runs in every frame, so an axis fed once goes on moving towards its value.
        for (int i = 0; i < frames; ++i) {
            game.Next([feed, i](rt::Engine& e) {
                if (feed && i == 0) feed(e.input());
                rt::AxisSmoother::Update(e.input(), e.time().deltaTime);
            });
            game.Step();
        }
    }
    // Three frames held are 50 ms, enough for at least two physics steps to see the button down.
    // The release takes a fourth frame, and the tests then read what was raised.
    void Press(int code) {
        PadFrames(3, [code](rt::Input& in) { in.FeedButton(code, true); });
        PadFrames(1, [code](rt::Input& in) { in.FeedButton(code, false); });
    }
    // The walk at the opponent raises no move parameter, so it is recognised by its log line. The
    // count runs from the fixture's construction.
    int MoveAtCalls() { return rt::Log::CountCaptured("MoveAt"); }
};

// The layout, on two screen sizes: background H/5 wide at (H/5, H/5), knob H/6 - H/12 wide on
// it; the attack pad at (W - H/8, H/5).
struct LayoutCase {
    int w, h;
    float side, knobSide, stickX, padX, y;
};

class TouchPadLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(TouchPadLayout, FollowsTheScreenSize) {
    const LayoutCase& c = GetParam();
    HeadlessGame game;
    // The size has to be set before the controls are built, since they take their layout from it.
    // That is why this test makes its own game instead of using TouchPadScene.
    game.engine().SetResolution(c.w, c.h, false);
    rt::Log::StartCapture();
    EnsureControls(game);
    rt::Log::StopCapture();
    const std::string size = std::to_string(c.w) + " H=" + std::to_string(c.h);
    // Each of the two size lines must appear exactly once. Neither text contains the other ("W="
    // is not part of "W2="), so one cannot be counted for both.
    EXPECT_EQ(rt::Log::CountCaptured("W=" + size), 1);
    EXPECT_EQ(rt::Log::CountCaptured("W2=" + std::to_string(c.w) + " H2=" + std::to_string(c.h)),
              1);
    struct Expect {
        const char* path;
        float x, side;
    };
    for (const Expect& e : {Expect{"TouchControl/TouchBackground", c.stickX, c.side},
                            Expect{"TouchControl/TouchPad", c.stickX, c.knobSide},
                            Expect{"TouchControl/AttackBackground", c.padX, c.side},
                            Expect{"TouchControl/AttackPad", c.padX, c.knobSide}}) {
        const rt::Rect r = RectOf(game, e.path);
        EXPECT_NEAR(r.Center().x, e.x, 1e-3f) << e.path;
        EXPECT_NEAR(r.Center().y, c.y, 1e-3f) << e.path;
        EXPECT_NEAR(r.w, e.side, 1e-3f) << e.path;
        EXPECT_NEAR(r.h, e.side, 1e-3f) << e.path;
    }
    EXPECT_EQ(Stick(game).center(), rt::Vector3(c.stickX, c.y, 0.0f));
    EXPECT_EQ(Stick(game).knobPosition(), Stick(game).center());
}

// At 1920x1080 the sides are 1080/5 = 216 and 180 - 90 = 90, and the pad's x is 1920 - 135 = 1785.
// The height 767 shows that the divisions drop their remainders: 767/5 gives 153, 127 - 63 gives
// 64, and 1366 - 95 gives 1271.
INSTANTIATE_TEST_SUITE_P(TouchPadScreens, TouchPadLayout,
                         ::testing::Values(LayoutCase{1920, 1080, 216, 90, 216, 1785, 216},
                                           LayoutCase{1280, 720, 144, 60, 144, 1190, 144},
                                           LayoutCase{1366, 767, 153, 64, 153, 1271, 153}));

TEST(TouchPadBuild, BuildingTwiceAddsNothing) {
    HeadlessGame game;
    EnsureControls(game);
    EnsureControls(game);
    rt::GameObject* canvas = game.engine().scene().Find("TouchControl");
    // Counts by name among the canvas's direct children, because Find would return a single stick
    // even if there were two.
    int sticks = 0;
    for (rt::Transform* child : canvas->transform().children())
        sticks += child->gameObject().name() == "TouchPad";
    EXPECT_EQ(sticks, 1);
}

// The knob reaches 60 pixels, and the walk is its offset divided by that: 30 pixels right give
// 0.5. A drag of 200 pixels up is cut to 60 and gives 1. Finger 0 shows as touch index 1, and -1
// means that no touch is held.
TEST_F(TouchPadScene, ADragWalksTheFighterInTheKnobsDirection) {
    Touch(0, rt::TouchPhase::Began, Rest());
    EXPECT_TRUE(stick().pressed());
    EXPECT_EQ(rt::Log::CountCaptured("ButtonDown"), 1);
    EXPECT_EQ(stick().touchIndex(), 1);
    Touch(0, rt::TouchPhase::Moved, Rest() + rt::Vector2(30, 0));
    EXPECT_EQ(playerMove().destination, rt::Vector3(0.5f, 0.0f, 0.0f))
        << "screen right is world +x";
    Touch(0, rt::TouchPhase::Moved, Rest() + rt::Vector2(0, 200));
    EXPECT_EQ(playerMove().destination, rt::Vector3(0.0f, 0.0f, 1.0f))
        << "screen up is world +z, clamped";
    EXPECT_EQ(stick().knobPosition(), stick().center() + rt::Vector3(0, 60, 0));
}

TEST_F(TouchPadScene, ReleasingReturnsTheKnobAtOnceAndStopsTheFighterOnTheNextFrame) {
    Touch(0, rt::TouchPhase::Began, Rest());
    Touch(0, rt::TouchPhase::Moved, Rest() + rt::Vector2(30, 0));
    ASSERT_EQ(playerMove().destination, rt::Vector3(0.5f, 0.0f, 0.0f));
    // One frame only, so that the checks below see the release frame itself, where the knob is
    // already back but the old destination still stands.
    Touch(0, rt::TouchPhase::Ended, Rest() + rt::Vector2(30, 0), 1);
    EXPECT_FALSE(stick().pressed());
    EXPECT_EQ(rt::Log::CountCaptured("ButtonUP"), 1);
    EXPECT_EQ(stick().touchIndex(), -1);
    EXPECT_EQ(stick().knobPosition(), stick().center());
    EXPECT_EQ(playerMove().destination, rt::Vector3(0.5f, 0.0f, 0.0f))
        << "not stopped in the release frame";
    // Cleared by hand so that the true expected below must come from the stop and cannot be left
    // over. The stop works by making the fighter's own position its destination.
    playerMove().arrived = false;
    game.Step();
    EXPECT_EQ(playerMove().destination, playerObject().transform().position());
    EXPECT_TRUE(playerMove().arrived);
}

// Only a touch that begins at or left of the knob's right reach takes the stick; the stick's
// widget is held pressed by hand (a mouse press would itself be a finger) so that the claim
// alone decides.
struct ClaimCase {
    // Pixels from the knob's resting centre to where the touch begins, positive to the right.
    float beginDx;
    bool drives;
};

class TouchPadClaim : public TouchPadScene, public ::testing::WithParamInterface<ClaimCase> {};

TEST_P(TouchPadClaim, OnlyTouchesBeginningWithinReachDriveTheStick) {
    const ClaimCase& c = GetParam();
    const rt::Vector2 rest = Rest();
    stick().ButtonDown();
    game.Step();
    ASSERT_TRUE(stick().pressed());
    // The touch begins 400 pixels above the knob, so height plays no part in the claim. Every case
    // then moves to the same point, 30 pixels right, and differs only in where it began.
    Touch(3, rt::TouchPhase::Began, rest + rt::Vector2(c.beginDx, 400));
    Touch(3, rt::TouchPhase::Moved, rest + rt::Vector2(30, 0));
    if (c.drives) {
        EXPECT_EQ(playerMove().destination, rt::Vector3(0.5f, 0.0f, 0.0f));
    } else {
        EXPECT_EQ(stick().touchIndex(), -1);
        EXPECT_EQ(stick().knobPosition(), stick().center());
        EXPECT_NE(playerMove().destination, rt::Vector3(0.5f, 0.0f, 0.0f));
    }
}

// The limit is the knob's reach of 60 pixels, itself included: 60 still claims and 61 does not.
// There is no such limit at 200 to the left.
INSTANTIATE_TEST_SUITE_P(TouchPadClaims, TouchPadClaim,
                         ::testing::Values(ClaimCase{-200, true}, ClaimCase{60, true},
                                           ClaimCase{61, false}, ClaimCase{900, false}));

TEST_F(TouchPadScene, ATouchWithoutThePressKeepsTheKnobAtRest) {
    // The knob is 90 pixels wide, so 100 to the left misses the widget and does not press it. It
    // still lies left of the right reach, so the touch is claimed. Moving the knob takes both the
    // claim and the press.
    Touch(0, rt::TouchPhase::Began, Rest() + rt::Vector2(-100, 0));  // beside the knob
    ASSERT_FALSE(stick().pressed());
    ASSERT_EQ(stick().touchIndex(), 1);
    const rt::Vector3 before = playerMove().destination;
    Touch(0, rt::TouchPhase::Moved, Rest() + rt::Vector2(30, 0));
    EXPECT_EQ(stick().knobPosition(), stick().center());
    EXPECT_EQ(playerMove().destination, before);
}

// The stored trigger bindings go through one mapping.
struct BindingCase {
    // The two values in the store, then the codes the stick must end up with.
    int storedLT, storedRT, lt, rt;
};

class TouchPadBinding : public ::testing::TestWithParam<BindingCase> {};

TEST_P(TouchPadBinding, StoredTriggerButtonsAreMapped) {
    const BindingCase& c = GetParam();
    // The store is filled while the game is constructed, so the values are there before the
    // controls are built and started.
    HeadlessGame game("Game", [&](rt::PreferenceStore& p) {
        p.SetInt(prefkeys::BT_LT, c.storedLT);
        p.SetInt(prefkeys::BT_RT, c.storedRT);
    });
    EnsureControls(game);
    EXPECT_EQ(Stick(game).BT_LT, c.lt);
    EXPECT_EQ(Stick(game).BT_RT, c.rt);
}

// A stored 0 gives 336 and 337, although Num2Key turns 0 into 330, so zero is dealt with before
// the mapping and stands for the default. Other values outside the gamepad codes, such as 12, 500
// and -1, end at 330.
INSTANTIATE_TEST_SUITE_P(TouchPadBindings, TouchPadBinding,
                         ::testing::Values(BindingCase{0, 0, 336, 337},
                                           BindingCase{345, 349, 345, 349},
                                           BindingCase{12, 500, 330, 330},
                                           BindingCase{-1, 330, 330, 330}));

// The codes kept run from 330 to 349, both included. 329 and 350 are the first values outside.
TEST(TouchPadNum2Key, KeepsGamepadCodesAndSendsTheRestToButtonZero) {
    const std::pair<int, int> cases[] = {{330, 330}, {349, 349}, {339, 339},
                                         {329, 330}, {350, 330}, {0, 330}};
    for (auto [value, code] : cases) EXPECT_EQ(TouchPad::Num2Key(value), code) << value;
}

// The trigger action table, run by the LT button with "AL" selecting the row.
struct TriggerCase {
    int index;
    const char* move;  // the parameter raised; "MoveAt" for the walk; "" for nothing
};

class TouchPadTrigger : public TouchPadScene, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(TouchPadTrigger, RunsTheSelectedAction) {
    const TriggerCase& c = GetParam();
    game.rule().m_AL = c.index;
    // Row 99 lies outside the table, so a left trigger that wrongly read the right one's row would
    // raise nothing and fail the cases that expect a move.
    game.rule().m_AL2 = 99;
    Press(stick().BT_LT);
    const std::string move = c.move;
    if (move == "MoveAt") {
        EXPECT_GE(MoveAtCalls(), 1);
        EXPECT_TRUE(RaisedMoves(game).empty());
    } else if (move.empty()) {
        EXPECT_EQ(MoveAtCalls(), 0);
        EXPECT_TRUE(RaisedMoves(game).empty());
    } else {
        EXPECT_EQ(RaisedMoves(game), std::vector<std::string>{move});
    }
}

// Rows 0 to 11 act. 12 and -1 are the nearest indices outside the table and must do nothing,
// neither raise a move nor walk.
INSTANTIATE_TEST_SUITE_P(TouchPadTriggers, TouchPadTrigger,
                         ::testing::Values(TriggerCase{0, "Punch1"}, TriggerCase{1, "Punch5"},
                                           TriggerCase{2, "Punch3"}, TriggerCase{3, "JumpPunch"},
                                           TriggerCase{4, "Kick3"}, TriggerCase{5, "Kick1"},
                                           TriggerCase{6, "Kick2"}, TriggerCase{7, "JumpKick"},
                                           TriggerCase{8, "Jump"}, TriggerCase{9, "Punch4"},
                                           TriggerCase{10, "Punch2"}, TriggerCase{11, "MoveAt"},
                                           TriggerCase{12, ""}, TriggerCase{-1, ""}));

TEST_F(TouchPadScene, TheRightTriggerRunsItsOwnRow) {
    // Row 0 would raise Punch1, so Kick1 alone shows that the right trigger read m_AL2.
    game.rule().m_AL = 0;
    game.rule().m_AL2 = 5;
    Press(stick().BT_RT);
    EXPECT_EQ(RaisedMoves(game), std::vector<std::string>{"Kick1"});
}

// Shoulders held with the stick and the face buttons. The stick is a pad's, smoothed.
struct PadCase {
    const char* what;
    int shoulder;  // 0: none
    float h, v;
    int face;          // 0: none
    const char* move;  // "MoveAt", "Turn", "Walk" or a parameter; "" for nothing at all
};

void PrintTo(const PadCase& c, std::ostream* os) { *os << c.what; }

class TouchPadGamepad : public TouchPadScene, public ::testing::WithParamInterface<PadCase> {};

TEST_P(TouchPadGamepad, ShouldersFaceButtonsAndTheStick) {
    const PadCase& c = GetParam();
    // Facing and destination are taken before any input, since the checks below judge a turn or a
    // walk by what changed from them.
    const rt::Vector3 facing = playerObject().transform().forward();
    const rt::Vector3 destination = playerMove().destination;
    // Forty frames give the smoothed stick time to arrive exactly at the fed value, which the
    // "fully" cases and the exact comparison for "Walk" need. The shoulder stays down throughout,
    // also while the face button is pressed afterwards.
    PadFrames(40, [&c](rt::Input& in) {
        if (c.shoulder) in.FeedButton(c.shoulder, true);
        in.FeedAxis("Horizontal", c.h);
        in.FeedAxis("Vertical", c.v);
    });
    if (c.face) Press(c.face);
    const std::string move = c.move;
    const bool turned = glm::length(playerObject().transform().forward() - facing) > 1e-3f;
    // Some moves turn the fighter by themselves (a spinning kick, a walk); only these must, and
    // a combination that does nothing must not.
    if (move == "Turn") {
        EXPECT_TRUE(turned) << c.what;
    } else if (move.empty()) {
        EXPECT_FALSE(turned) << c.what;
    }
    // Checked in both directions: the log line must be there for "MoveAt" and must be absent for
    // every other case.
    EXPECT_EQ(MoveAtCalls() > 0, move == "MoveAt") << c.what;
    if (move == "Walk") {
        EXPECT_EQ(playerMove().destination, rt::Vector3(c.h, 0.0f, c.v)) << c.what;
    } else if (move != "MoveAt") {
        EXPECT_EQ(playerMove().destination, destination) << c.what << ": no walk";
    }
    if (move == "MoveAt" || move == "Turn" || move == "Walk" || move.empty()) {
        EXPECT_TRUE(RaisedMoves(game).empty()) << c.what;
    } else {
        EXPECT_EQ(RaisedMoves(game), std::vector<std::string>{move}) << c.what;
    }
}

// The codes FeedButton takes. All six lie in the range that Num2Key keeps.
constexpr int LB = 334, RB = 335, A = 330, B = 331, X = 332, Y = 333;

// With a shoulder held the stick counts only at full deflection, so 0.5 does nothing there, while
// the stick alone walks at 0.5 too. X alone is Punch1 but with LB it is JumpPunch and with RB
// nothing, so a held shoulder replaces the plain move.
INSTANTIATE_TEST_SUITE_P(
    TouchPadCombos, TouchPadGamepad,
    ::testing::Values(PadCase{"LB, stick fully down walks at the opponent", LB, 0, -1, 0, "MoveAt"},
                      PadCase{"LB, stick fully up jumps", LB, 0, 1, 0, "Jump"},
                      PadCase{"LB, stick fully right fires the wind", LB, 1, 0, 0, "Punch4"},
                      PadCase{"LB, stick fully left defends", LB, -1, 0, 0, "Punch2"},
                      PadCase{"LB, stick half up does nothing", LB, 0, 0.5f, 0, ""},
                      PadCase{"LB + X is the jump punch", LB, 0, 0, X, "JumpPunch"},
                      PadCase{"LB + Y is the jump kick", LB, 0, 0, Y, "JumpKick"},
                      PadCase{"LB + A is the back punch", LB, 0, 0, A, "Punch3"},
                      PadCase{"LB + B is the back kick", LB, 0, 0, B, "Kick2"},
                      PadCase{"RB, stick fully down walks at the opponent", RB, 0, -1, 0, "MoveAt"},
                      PadCase{"RB, stick fully right turns", RB, 1, 0, 0, "Turn"},
                      PadCase{"RB, stick fully left turns", RB, -1, 0, 0, "Turn"},
                      PadCase{"RB, stick half right does nothing", RB, 0.5f, 0, 0, ""},
                      PadCase{"RB + a face button does nothing", RB, 0, 0, X, ""},
                      PadCase{"X alone is the left punch", 0, 0, 0, X, "Punch1"},
                      PadCase{"Y alone is the right punch", 0, 0, 0, Y, "Punch5"},
                      PadCase{"A alone is the left kick", 0, 0, 0, A, "Kick3"},
                      PadCase{"B alone is the right kick", 0, 0, 0, B, "Kick1"},
                      PadCase{"the stick alone walks, half deflection too", 0, 0.5f, -1, 0,
                              "Walk"}));

TEST_F(TouchPadScene, StartAfterTheBoutRestartsItAndReportsTheTriggers) {
    game.enemy().HP = 0;
    // The rule gets up to ten frames to notice the empty HP. Start restarts only a finished bout,
    // so the test cannot go on without gameOver.
    for (int i = 0; i < 10 && !game.rule().gameOver; ++i) game.Step();
    ASSERT_TRUE(game.rule().gameOver);
    game.rule().ChatObject->text.clear();
    PadFrames(1, [](rt::Input& in) {
        in.FeedAxis("Right Trigger", 0.5f);
        in.FeedButton(339, true);
    });
    PadFrames(2);
    const std::string& chat = game.rule().ChatObject->text;
    // Position 0 means that the text begins with the report, and more may follow it. The text was
    // cleared beforehand so that older chat cannot stand in front.
    EXPECT_EQ(chat.find("\n Left Trigger 0\n Right Trigger 0.5"), 0u) << chat;
    for (int i = 0; i < 240 && game.rule().gameOver; ++i) game.Step();
    EXPECT_FALSE(game.rule().gameOver);
}

// The same report through a scripted input file, whose trigger axes have two-word names.
TEST_F(TouchPadScene, ScriptedTriggersReachTheStartReport) {
    game.rule().ChatObject->text.clear();
    // Each line starts with its frame number. The axes are set in frame 0 and start goes down in
    // frame 1, so the values are in place when the report is made. They must come out as scripted,
    // sign included.
    game.Script(
        "0 axis Left Trigger 0.5\n"
        "0 axis Right Trigger -0.25\n"
        "1 button down 339\n"
        "3 button up 339\n");
    EXPECT_EQ(game.rule().ChatObject->text.find("\n Left Trigger 0.5\n Right Trigger -0.25"), 0u)
        << game.rule().ChatObject->text;
}

TEST_F(TouchPadScene, StartDuringABoutOnlyReports) {
    game.rule().ChatObject->text.clear();
    Press(339);
    // The whole text is compared, so the report must appear once even though Press holds the
    // button for three frames.
    EXPECT_EQ(game.rule().ChatObject->text, "\n Left Trigger 0\n Right Trigger 0");
    EXPECT_FALSE(game.rule().gameOver);
    EXPECT_TRUE(RaisedMoves(game).empty());
}

TEST_F(TouchPadScene, BackSwallowsTheStep) {
    // Button 332 alone raises Punch1. Going down in the same frame as 338 it must raise nothing,
    // so 338 has to be looked at before the moves.
    PadFrames(1, [](rt::Input& in) {
        in.FeedButton(338, true);
        in.FeedButton(332, true);
    });
    PadFrames(2);
    EXPECT_TRUE(RaisedMoves(game).empty());
}

TEST_F(TouchPadScene, TheKeyboardPlaysLikeAPad) {
    PadFrames(3, [](rt::Input& in) { in.FeedKey("j", true); });
    EXPECT_EQ(RaisedMoves(game), std::vector<std::string>{"Punch1"});
    PadFrames(1, [](rt::Input& in) { in.FeedKey("j", false); });
    // The punch has to be over before the walk is tried. After that, "d" held for forty frames
    // brings the smoothed axis to a full 1 without any pad input.
    SettleToIdle();
    PadFrames(40, [](rt::Input& in) { in.FeedKey("d", true); });
    EXPECT_EQ(playerMove().destination, rt::Vector3(1.0f, 0.0f, 0.0f));
}

TEST_F(TouchPadScene, APressInAFrameWithoutAPhysicsStepIsNotLost) {
    // At 60 frames a second some frames run no 50 Hz physics step; press in each of six
    // successive frames once, on a fresh fixture each time the move is still idle.
    int raised = 0;
    // A frame lasts 16.7 ms and a physics step 20 ms, so six frames hold five steps and one frame
    // goes without. The button is down for a single frame, so a press looked for only during
    // physics steps would be missed there. The third frame gives a remembered press time to act.
    for (int frame = 0; frame < 6; ++frame) {
        SettleToIdle();
        PadFrames(1, [](rt::Input& in) { in.FeedButton(333, true); });
        PadFrames(1, [](rt::Input& in) { in.FeedButton(333, false); });
        PadFrames(1);
        raised += game.playerAnimator().GetBool("Punch5") ? 1 : 0;
        // Waits until the punch has ended, for at most 240 frames (four seconds), so that the next
        // round cannot count this round's parameter again.
        for (int i = 0; i < 240 && game.playerAnimator().GetBool("Punch5"); ++i) game.Step();
        game.Step(frame + 1);  // shift the next press against the physics steps
    }
    EXPECT_EQ(raised, 6);
}

}  // namespace
