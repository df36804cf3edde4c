// The scripted input file: its grammar, its errors, and its events reaching the game.
#include <gtest/gtest.h>

#include "runtime/frame/InputScript.h"
#include "runtime/input/Input.h"

namespace {

TEST(InputScriptFile, AcceptsEveryVerb) {
    rt::InputScript s;
    std::string error;
    ASSERT_TRUE(
        s.Parse("# a comment\n"
                "0 key down Escape\n"
                "1 key up escape   # trailing comment\n"
                "\n"
                "2 button down 336\n"
                "3 axis Horizontal -0.5\n"
                "4 touch begin 0 100 200\n"
                "5 pointer move 10.5 20\n"
                "6 click TouchControl/GameOver\n"
                "7 text hello # world\n"
                "8 axis Left Trigger 0.5\n"
                "9 axis  Right   Trigger\t-1\n",
                &error))
        << error;
    // Twelve lines give ten events, because the comment line and the blank line add none. Event
    // indexes therefore match the leading numbers 0 to 9.
    ASSERT_EQ(s.events().size(), 10u);
    // Key names are folded to lower case ("Escape" becomes "escape"), while click targets and axis
    // names checked below keep their capitals.
    EXPECT_EQ(s.events()[0].name, "escape");
    EXPECT_EQ(s.events()[2].number, 336);
    EXPECT_FLOAT_EQ(s.events()[3].value, -0.5f);
    EXPECT_EQ(s.events()[6].name, "TouchControl/GameOver");
    // The text verb keeps the rest of its line as it stands, so a # there is content, whereas
    // after a key event it starts a comment.
    EXPECT_EQ(s.events()[7].name, "hello # world");
    // The triggers' two-word names, whatever the blanks between the words.
    EXPECT_EQ(s.events()[3].name, "Horizontal");
    EXPECT_EQ(s.events()[8].name, "Left Trigger");
    EXPECT_FLOAT_EQ(s.events()[8].value, 0.5f);
    EXPECT_EQ(s.events()[9].name, "Right Trigger");
    EXPECT_FLOAT_EQ(s.events()[9].value, -1.0f);
}

// Each case pairs a script with a piece of the message it must produce. Numeric limits are tried
// just outside their edges, such as 329 and 350 for buttons 330 to 349. "axis Left Trigger"
// without a number must be reported as a missing value, not as an unknown axis name. The last case
// has its fault on the second line, which shows that lines are counted from 1.
TEST(InputScriptFile, BadLinesAreNamed) {
    const struct {
        const char* text;
        const char* expect;
    } cases[] = {
        {"x key down a", "line 1"},
        {"0 key push a", "key down|up"},
        {"0 button down 329", "330 to 349"},
        {"0 button down 350", "330 to 349"},
        {"0 axis Horizontal 2", "-1 to 1"},
        {"0 axis Horizontal nan", "axis"},
        {"0 axis Horizontal", "expected: axis <name> <value>"},
        {"0 axis Left Trigger", "expected: axis <name> <value>"},
        {"0 axis Horizontal 0.5 0.5", "axis names are"},
        {"0 axis Left 0.5", "axis names are"},
        {"0 axis horizontal 0.5", "axis names are"},
        {"0 touch begin 12 1 1", "finger"},
        {"0 pointer down 1", "pointer"},
        {"0 click", "click"},
        {"0 jump", "unknown verb"},
        {"0 key down a extra", "unexpected"},
        {"0 key down a\n-3 key up a", "line 2"},
    };
    for (const auto& c : cases) {
        rt::InputScript s;
        std::string error;
        EXPECT_FALSE(s.Parse(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.text << " -> " << error;
        // One bad line discards the whole script: in the last case the valid first line leaves no
        // event behind.
        EXPECT_TRUE(s.events().empty());
    }
}

// Input is fed after BeginFrame and read in the same frame. The next BeginFrame drops the press
// edges but keeps what is held.
TEST(InputLayer, EdgesLastOneFrameAndTouchesAge) {
    rt::Input in;
    in.BeginFrame();
    in.FeedKey("a", true);
    in.FeedButton(331, true);
    in.FeedTouch(2, rt::TouchPhase::Began, {5, 5});
    EXPECT_TRUE(in.GetKeyDown("a"));
    EXPECT_TRUE(in.GetButtonDown(331));
    EXPECT_EQ(in.LowestHeldButton(), 331);
    EXPECT_EQ(in.touches()[0].phase, rt::TouchPhase::Began);
    in.BeginFrame();
    EXPECT_TRUE(in.GetKey("a"));
    EXPECT_FALSE(in.GetKeyDown("a"));
    // The finger got no new event this frame, so BeginFrame turned Began into Stationary.
    EXPECT_EQ(in.touches()[0].phase, rt::TouchPhase::Stationary);
    in.FeedTouch(2, rt::TouchPhase::Moved, {9, 5});
    EXPECT_EQ(in.touches()[0].phase, rt::TouchPhase::Moved);
    // The delta is measured from the previous position: x went from 5 to 9, giving 4.
    EXPECT_FLOAT_EQ(in.touches()[0].deltaPosition.x, 4.0f);
    in.FeedTouch(2, rt::TouchPhase::Ended, {9, 5});
    // An ended touch is removed by the next BeginFrame, so the count falls to 0.
    in.BeginFrame();
    EXPECT_EQ(in.touchCount(), 0);
    in.FeedButton(329, true);  // not a gamepad code: ignored
    // Button 331 was never released. Had 329 been accepted, it would be the lowest held code and
    // would be returned instead.
    EXPECT_EQ(in.LowestHeldButton(), 331);
}

}  // namespace
