// The input layer's pointer and key rules: the mouse is the first finger while held, "Fire1"
// follows whichever pointer went down first, a consumed key stays silent until pressed again,
// and the script verbs for repeats, two-word keys and the clipboard.
#include <gtest/gtest.h>

#include "runtime/frame/InputScript.h"
#include "runtime/input/Clipboard.h"
#include "runtime/input/Input.h"

namespace {

// Drives an rt::Input by hand: the cases feed raw pointer, touch, key and button events, read the
// answers back within the same frame, and call BeginFrame to go on to the next. Order matters,
// because a press, a release or a repeat is asked about in the frame that was fed it, before
// BeginFrame ends that frame. The last case uses no Input at all and only checks how script text
// is parsed into events.
TEST(PointerInput, TheHeldMouseIsAFingerInTheTouchList) {
    rt::Input in;
    in.FeedPointer(rt::PointerEvent::Type::Move, {10, 10});
    EXPECT_EQ(in.touchCount(), 0) << "a hovering mouse is no finger";
    in.FeedPointer(rt::PointerEvent::Type::Down, {20, 30});
    ASSERT_EQ(in.touchCount(), 1);
    EXPECT_EQ(in.touches()[0].fingerId, rt::Input::kMouseFingerId);
    EXPECT_EQ(in.touches()[0].phase, rt::TouchPhase::Began);
    in.BeginFrame();
    in.FeedPointer(rt::PointerEvent::Type::Move, {50, 30});
    EXPECT_EQ(in.touches()[0].phase, rt::TouchPhase::Moved);
    // The delta is the way from the press at (20, 30) to (50, 30), so (30, 0).
    EXPECT_EQ(in.touches()[0].deltaPosition, rt::Vector2(30, 0));
    in.BeginFrame();
    in.FeedPointer(rt::PointerEvent::Type::Up, {50, 30});
    // A lifted finger stays listed as Ended for the rest of its frame, so readers can see the
    // release; the next BeginFrame takes it out.
    EXPECT_EQ(in.touches()[0].phase, rt::TouchPhase::Ended);
    EXPECT_EQ(in.pointerEvents().size(), 1u) << "the UI hears the mouse once, not as a finger too";
    in.BeginFrame();
    EXPECT_EQ(in.touchCount(), 0);
}

TEST(PointerInput, Fire1FollowsTheFirstPointerDownMouseOrFinger) {
    rt::Input in;
    in.FeedTouch(4, rt::TouchPhase::Began, {100, 100});
    EXPECT_TRUE(in.GetFire1Down());
    EXPECT_TRUE(in.GetFire1());
    in.BeginFrame();
    in.FeedTouch(5, rt::TouchPhase::Began, {900, 100});  // a second finger is not primary
    EXPECT_FALSE(in.GetFire1Down());
    in.FeedTouch(5, rt::TouchPhase::Moved, {950, 100});
    // Finger 5 has moved to (950, 100), yet the primary position is still where finger 4 went
    // down.
    EXPECT_EQ(in.primaryPosition(), rt::Vector2(100, 100));
    in.FeedTouch(4, rt::TouchPhase::Moved, {120, 140});
    EXPECT_EQ(in.primaryPosition(), rt::Vector2(120, 140));
    in.BeginFrame();
    in.FeedTouch(4, rt::TouchPhase::Ended, {120, 140});
    EXPECT_TRUE(in.GetFire1Up());
    EXPECT_FALSE(in.GetFire1());
    in.BeginFrame();
    EXPECT_FALSE(in.GetFire1Up());
    // No BeginFrame comes between press and release, so both edges must be kept although the held
    // state is already false again.
    in.FeedPointer(rt::PointerEvent::Type::Down, {7, 8});
    in.FeedPointer(rt::PointerEvent::Type::Up, {7, 8});
    EXPECT_TRUE(in.GetFire1Down() && in.GetFire1Up())
        << "a click within one frame is a press and a release";
    EXPECT_FALSE(in.GetMouseButton());
}

TEST(PointerInput, AConsumedKeyOrButtonIsSilentUntilPressedAgain) {
    rt::Input in;
    in.FeedKey("escape", true);
    in.FeedButton(330, true);
    in.ConsumeKey("escape");
    in.ConsumeButton(330);
    EXPECT_FALSE(in.GetKeyDown("escape"));
    EXPECT_FALSE(in.GetButtonDown(330));
    in.BeginFrame();
    EXPECT_FALSE(in.GetKey("escape")) << "still held, still consumed";
    EXPECT_FALSE(in.GetButton(330));
    // Zero means that no button is held; the consumed 330 must not show up here either.
    EXPECT_EQ(in.LowestHeldButton(), 0);
    // Consumption ends with the release: only the press fed after it is heard again.
    in.FeedKey("escape", false);
    in.FeedButton(330, false);
    in.BeginFrame();
    in.FeedKey("escape", true);
    in.FeedButton(330, true);
    EXPECT_TRUE(in.GetKeyDown("escape"));
    EXPECT_TRUE(in.GetButton(330));
}

TEST(PointerInput, RepeatsReachOnlyTextEditing) {
    rt::Input in;
    in.FeedKeyRepeat("backspace");
    EXPECT_FALSE(in.GetKeyDownOrRepeat("backspace")) << "a repeat of a key not held is dropped";
    in.FeedKey("backspace", true);
    // Ends the frame of the press itself, so the true answer below can come only from the repeat.
    in.BeginFrame();
    in.FeedKeyRepeat("backspace");
    EXPECT_FALSE(in.GetKeyDown("backspace"));
    EXPECT_TRUE(in.GetKeyDownOrRepeat("backspace"));
}

TEST(PointerInput, ScriptVerbsForRepeatsTwoWordKeysAndTheClipboard) {
    rt::InputScript script;
    std::string error;
    ASSERT_TRUE(script.Parse(
        "0 key down left ctrl\n1 key repeat backspace\n2 clipboard a # b\n3 key up keypad enter\n",
        &error))
        << error;
    ASSERT_EQ(script.events().size(), 4u);
    EXPECT_EQ(script.events()[0].name, "left ctrl");
    EXPECT_EQ(script.events()[1].action, "repeat");
    EXPECT_EQ(script.events()[2].name, "a # b") << "the clipboard's text is taken whole";
    EXPECT_EQ(script.events()[3].name, "keypad enter");
    // Whether a second word is taken depends on the pair: "left ctrl" is one key, while "extra"
    // after "left" fails the parse.
    EXPECT_FALSE(script.Parse("0 key down left extra\n", &error))
        << "one-word keys still take no more";
    EXPECT_FALSE(script.Parse("0 clipboard\n", &error));
}

}  // namespace
