// The attack pad: its grid and region table, and in the real match scene the request a push
// of the knob makes, the claim that keeps the stick's thumb off it, and a release that leaves
// a walk going.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/controls/AttackPad.h"
#include "game/controls/TouchPad.h"
#include "game/scenes/ControlsBuild.h"
#include "runtime/core/Log.h"
#include "runtime/input/Input.h"
#include "support/FighterFixture.h"

namespace {

using Region = AttackPad::Region;

// f is the step to the right and g the step up, in tenths of the drag radius as Quantise gives
// them. A push of (0.35, 0.93) is cell (3, 9).
struct CellCase {
    int f, g;
    Region region;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// CellCase. Without it a failing case is printed as raw bytes.
void PrintTo(const CellCase& c, std::ostream* os) { *os << "(" << c.f << ", " << c.g << ")"; }

class AttackPadRegion : public ::testing::TestWithParam<CellCase> {};

TEST_P(AttackPadRegion, CellsSelectTheirMove) {
    const CellCase& c = GetParam();
    EXPECT_EQ(AttackPad::RegionOf(c.f, c.g), c.region);
}

// Each region at its edges, and the cells just outside them.
INSTANTIATE_TEST_SUITE_P(
    AttackPadCells, AttackPadRegion,
    ::testing::Values(CellCase{0, 0, Region::Walk}, CellCase{2, -2, Region::Walk},
                      CellCase{-2, 2, Region::Walk}, CellCase{3, 0, Region::None},
                      CellCase{0, 3, Region::None}, CellCase{1, 9, Region::Jump},
                      CellCase{-1, 10, Region::Jump}, CellCase{0, 8, Region::None},
                      CellCase{1, -9, Region::Defence}, CellCase{0, -10, Region::Defence},
                      CellCase{2, -9, Region::None}, CellCase{-9, 2, Region::LeftPunch},
                      CellCase{-10, -2, Region::LeftPunch}, CellCase{-9, 3, Region::None},
                      CellCase{-8, 0, Region::None}, CellCase{9, -2, Region::RightPunch},
                      CellCase{10, 2, Region::RightPunch}, CellCase{9, -3, Region::None},
                      CellCase{2, 7, Region::JumpKick}, CellCase{4, 9, Region::JumpKick},
                      CellCase{2, 9, Region::JumpKick}, CellCase{4, 6, Region::None},
                      CellCase{-2, 7, Region::JumpPunch}, CellCase{-4, 9, Region::JumpPunch},
                      CellCase{-5, 4, Region::BackPunch}, CellCase{-8, 6, Region::BackPunch},
                      CellCase{-5, 3, Region::None}, CellCase{-9, 4, Region::None},
                      CellCase{5, 4, Region::BackKick}, CellCase{8, 5, Region::BackKick},
                      CellCase{7, 7, Region::BackKick}, CellCase{-6, -3, Region::LeftKick},
                      CellCase{-8, -7, Region::LeftKick}, CellCase{-7, -7, Region::LeftKick},
                      CellCase{-5, -3, Region::None}, CellCase{6, -3, Region::RightKick},
                      CellCase{8, -7, Region::RightKick}, CellCase{7, -2, Region::None},
                      CellCase{-5, -8, Region::EnergyWind}, CellCase{5, -8, Region::EnergyWind},
                      CellCase{-4, -8, Region::None}, CellCase{-6, -8, Region::None},
                      CellCase{5, -7, Region::None}, CellCase{0, 5, Region::None},
                      CellCase{-3, -5, Region::None}));

TEST(AttackPadGrid, StepsTruncateTowardsZero) {
    // The half steps tell truncation from other roundings: 0.35 gives 3 where rounding up would
    // give 4, and -0.85 gives -8 where rounding down would give -9. 0.999 still stays at 9, so
    // step 10 needs the full radius.
    const std::pair<float, int> cases[] = {{0.35f, 3},   {-0.35f, -3}, {0.999f, 9}, {1.0f, 10},
                                           {-1.0f, -10}, {-0.05f, 0},  {0.0f, 0},   {-0.85f, -8}};
    for (auto [v, step] : cases) EXPECT_EQ(AttackPad::Quantise(v), step) << v;
}

class AttackPadScene : public FighterFixture {
  protected:
    AttackPadScene() {
        rt::Scene& scene = game.engine().scene();
        // The canvas comes from the scene the base fixture has already loaded, and its pointer is
        // used unchecked, so a scene without TouchControl crashes here instead of failing an
        // expectation.
        BuildTouchControls(scene, scene.Find("TouchControl")->transform());
        game.Step();
        // Capture begins after the controls are built and stepped once, so that what they log
        // while starting does not enter the counts the tests compare.
        rt::Log::StartCapture();
    }
    // Stopping in the destructor also covers a test that an ASSERT ends early. It runs before the
    // base fixture is torn down.
    ~AttackPadScene() override { rt::Log::StopCapture(); }

    AttackPad& pad() {
        return *game.engine().scene().Find("TouchControl/AttackPad")->GetComponent<AttackPad>();
    }
    TouchPad& stick() {
        return *game.engine().scene().Find("TouchControl/TouchPad")->GetComponent<TouchPad>();
    }
    rt::Vector2 Rest() { return {pad().center().x, pad().center().y}; }
    // The touch is queued for the input phase of the next step, after this call's arguments are
    // gone if the caller passed temporaries, hence the capture by value. It is fed once, and any
    // further frames run with the finger as it was left.
    void Touch(int finger, rt::TouchPhase phase, rt::Vector2 at, int frames = 2) {
        game.Next([=](rt::Engine& e) { e.input().FeedTouch(finger, phase, at); });
        game.Step(frames);
    }
    // The result follows the order of the table and holds every raised parameter in it, so
    // comparing it with a one-element vector also fails when a second move was raised by mistake.
    std::vector<std::string> RaisedMoves() {
        static const char* const moves[] = {"Punch1", "Punch2",    "Punch3",  "Punch4",
                                            "Punch5", "Kick1",     "Kick2",   "Kick3",
                                            "Jump",   "JumpPunch", "JumpKick"};
        std::vector<std::string> raised;
        for (const char* m : moves) {
            if (game.playerAnimator().GetBool(m)) raised.emplace_back(m);
        }
        return raised;
    }
};

// A push of the knob, in radius units, and what it asks for.
struct PushCase {
    // Fractions of the pad's drag radius, so the cases hold at any screen size. Values above 1
    // push past the rim.
    float x, y;
    const char* cell;  // the logged grid cell
    const char* move;  // the parameter raised; "MoveAt" for the walk; "" for nothing
};

void PrintTo(const PushCase& c, std::ostream* os) { *os << "(" << c.x << ", " << c.y << ")"; }

// AttackPadScene is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class AttackPadPush : public AttackPadScene, public ::testing::WithParamInterface<PushCase> {};

TEST_P(AttackPadPush, RequestsTheMoveOfItsRegion) {
    const PushCase& c = GetParam();
    // The pad has to be pressed at rest before it is dragged. Finger 0 is then held as touch index
    // 1, one above the finger number, and both are asserted because the push below means nothing
    // without them.
    Touch(0, rt::TouchPhase::Began, Rest());
    ASSERT_TRUE(pad().pressed());
    ASSERT_EQ(pad().touchIndex(), 1);
    Touch(0, rt::TouchPhase::Moved, Rest() + rt::Vector2(c.x, c.y) * pad()._dragRadius);
    EXPECT_GE(rt::Log::CountCaptured(c.cell), 1);
    const std::string move = c.move;
    // A walk raises no animator parameter, so it is recognised by its log line. The comparison
    // works both ways: a push that asks for another move, or for nothing, must not log MoveAt.
    EXPECT_EQ(rt::Log::CountCaptured("MoveAt") > 0, move == "MoveAt");
    if (move == "MoveAt" || move.empty()) {
        EXPECT_TRUE(RaisedMoves().empty());
    } else {
        EXPECT_EQ(RaisedMoves(), std::vector<std::string>{move});
    }
}

// Several pairs sit on either side of a cell border. At 0.95 up, 0.15 across is step 1 and jumps,
// while 0.25 is step 2 and jump-kicks. Low on the left, -0.55 truncates to -5 and gives Punch4,
// but -0.45 gives -4 and nothing. The last push, three radii up, is held at the rim and reads as
// step 10.
INSTANTIATE_TEST_SUITE_P(
    AttackPadPushes, AttackPadPush,
    ::testing::Values(PushCase{0.05f, 0.05f, "x:0 y:0", "MoveAt"},
                      PushCase{0, 1, "x:0 y:10", "Jump"}, PushCase{0, -1, "x:0 y:-10", "Punch2"},
                      PushCase{-1, 0, "x:-10 y:0", "Punch1"}, PushCase{1, 0, "x:10 y:0", "Punch5"},
                      PushCase{0.35f, 0.93f, "x:3 y:9", "JumpKick"},
                      PushCase{-0.35f, 0.93f, "x:-3 y:9", "JumpPunch"},
                      PushCase{0.15f, 0.95f, "x:1 y:9", "Jump"},
                      PushCase{0.25f, 0.95f, "x:2 y:9", "JumpKick"},
                      PushCase{-0.707f, 0.707f, "x:-7 y:7", "Punch3"},
                      PushCase{0.707f, 0.707f, "x:7 y:7", "Kick2"},
                      PushCase{-0.707f, -0.707f, "x:-7 y:-7", "Kick3"},
                      PushCase{0.707f, -0.707f, "x:7 y:-7", "Kick1"},
                      PushCase{-0.5f, -0.85f, "x:-5 y:-8", "Punch4"},
                      PushCase{-0.55f, -0.83f, "x:-5 y:-8", "Punch4"},
                      PushCase{-0.45f, -0.85f, "x:-4 y:-8", ""}, PushCase{0, 0.5f, "x:0 y:5", ""},
                      PushCase{-0.3f, -0.5f, "x:-3 y:-5", ""}, PushCase{0, 3, "x:0 y:10", "Jump"}));

TEST_F(AttackPadScene, TheStickThumbNeverDrivesThePad) {
    Touch(0, rt::TouchPhase::Began, Rest());  // presses the pad
    const rt::Vector2 stickRest{stick().center().x, stick().center().y};
    Touch(1, rt::TouchPhase::Began, stickRest);
    EXPECT_EQ(pad().touchIndex(), 1);
    EXPECT_EQ(stick().touchIndex(), 2);
    // Only the second finger moves. A pad that read the latest touch instead of the one it claimed
    // would lose its resting knob here.
    Touch(1, rt::TouchPhase::Moved, stickRest + rt::Vector2(30, 0));
    EXPECT_EQ(pad().knobPosition(), pad().center());
    EXPECT_EQ(playerMove().destination, rt::Vector3(0.5f, 0.0f, 0.0f)) << "the stick still walks";
}

TEST_F(AttackPadScene, ReleasingThePadReturnsTheKnobAndLeavesAWalkGoing) {
    Touch(0, rt::TouchPhase::Began, Rest());
    Touch(0, rt::TouchPhase::Moved, Rest() + rt::Vector2(0, -60));
    // This proves that the pad was really driving the fighter before the release is tried. The
    // punch then has to play out, or it could interfere with the walk set up below.
    ASSERT_EQ(RaisedMoves(), std::vector<std::string>{"Punch2"});
    SettleToIdle();
    // Any earlier walk is cleared first, so the destination asserted below can only come from
    // MoveStart.
    playerMove().StopMove();
    playerMove().arrived = true;
    game.rule().MoveStart();  // a walk towards the opponent
    const rt::Vector3 target = enemyObject().transform().position();
    ASSERT_EQ(playerMove().destination, target);
    // Three frames are run because the stick stops the fighter one frame after its own release. A
    // similar late stop from the pad would show up here.
    Touch(0, rt::TouchPhase::Ended, Rest(), 3);
    EXPECT_FALSE(pad().pressed());
    EXPECT_EQ(pad().knobPosition(), pad().center());
    EXPECT_EQ(playerMove().destination, target);
}

TEST_F(AttackPadScene, WithoutAPlayerFighterTheKnobMovesButAsksForNothing) {
    // Emptying the rule's reference takes the player away while the scene and its controls keep
    // running.
    game.rule().CoPlayer.Reset(nullptr);
    Touch(0, rt::TouchPhase::Began, Rest());
    Touch(0, rt::TouchPhase::Moved, Rest() + rt::Vector2(60, 0));
    EXPECT_EQ(pad().knobPosition(), pad().center() + rt::Vector3(60, 0, 0));
    // The same full push to the right logs this cell when a player is present, so a count of zero
    // shows that the pad gave up before choosing a region.
    EXPECT_EQ(rt::Log::CountCaptured("x:10 y:0"), 0);
}

}  // namespace
