// The keyboard onto the pad's layer: every mapped key presses and releases its gamepad code,
// a pad held at the same time keeps its buttons, and the letters stay clear of the movement keys.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Input.h"
#include "runtime/input/KeyboardMap.h"

namespace {

// One keyboard key and the gamepad button code it must act as.
struct KeyCase {
    const char* key;
    int code;
};

class KeyboardButton : public ::testing::TestWithParam<KeyCase> {};

// Follows one key through three frames: pressed, held, let go. In each frame Apply has to run
// after the keys are fed and before the buttons are read, since it carries the key state over to
// the button codes.
TEST_P(KeyboardButton, PressesAndReleasesItsGamepadCode) {
    const KeyCase& c = GetParam();
    rt::Input in;
    in.FeedKey(c.key, true);
    rt::KeyboardMap::Apply(in);
    EXPECT_TRUE(in.GetButtonDown(c.code)) << c.key;
    EXPECT_TRUE(in.GetButton(c.code)) << c.key;
    EXPECT_EQ(in.LowestHeldButton(), c.code) << "no other code is pressed by " << c.key;

    in.BeginFrame();
    // Applying a key that is still held must keep the button down without producing a second press
    // edge.
    rt::KeyboardMap::Apply(in);
    EXPECT_TRUE(in.GetButton(c.code)) << "held while the key is held";
    EXPECT_FALSE(in.GetButtonDown(c.code));

    in.BeginFrame();
    in.FeedKey(c.key, false);
    rt::KeyboardMap::Apply(in);
    EXPECT_TRUE(in.GetButtonUp(c.code)) << c.key;
    EXPECT_FALSE(in.GetButton(c.code)) << c.key;
}

// "return" and "keypad enter" share code 339, and each is tested alone on a new input layer.
INSTANTIATE_TEST_SUITE_P(KeyboardKeys, KeyboardButton,
                         ::testing::Values(KeyCase{"k", 330}, KeyCase{"l", 331}, KeyCase{"j", 332},
                                           KeyCase{"i", 333}, KeyCase{"u", 334}, KeyCase{"o", 335},
                                           KeyCase{"q", 336}, KeyCase{"e", 337},
                                           KeyCase{"backspace", 338}, KeyCase{"return", 339},
                                           KeyCase{"keypad enter", 339}));

TEST(KeyboardMap, AnIdleKeyDoesNotLetGoOfAPadButton) {
    rt::Input in;
    // 330 is also the code of the "k" key, which is idle here. If Apply wrote the state of idle
    // keys to their buttons, it would release the pad's press. It is applied in two frames so that
    // a later one, without a press edge, is covered too.
    in.FeedButton(330, true);
    rt::KeyboardMap::Apply(in);
    in.BeginFrame();
    rt::KeyboardMap::Apply(in);
    EXPECT_TRUE(in.GetButton(330));
}

// The key is already up when Apply runs, so looking only at held keys would lose the tap. The
// press edge must still get through, with the button no longer held.
TEST(KeyboardMap, ATapWithinOneFrameStillPressesOnce) {
    rt::Input in;
    in.FeedKey("j", true);
    in.FeedKey("j", false);
    rt::KeyboardMap::Apply(in);
    EXPECT_TRUE(in.GetButtonDown(332));
    EXPECT_FALSE(in.GetButton(332));
}

TEST(KeyboardMap, ButtonLettersAreNotMovementKeys) {
    for (const auto& b : rt::KeyboardMap::DefaultButtons()) {
        for (const auto& a : rt::KeyboardMap::DefaultAxes()) {
            // Only the two movement axes count. Trigger axes may share a key with a button, as "q"
            // does: it presses 336 and also drives Left Trigger.
            const bool movement = a.axis == "Horizontal" || a.axis == "Vertical";
            EXPECT_FALSE(movement && a.key == b.key) << b.key << " is also a movement key";
        }
    }
}

// Apply is not called here: Update has to run it itself, so code that calls Update each frame gets
// the keyboard's buttons as well.
TEST(KeyboardMap, TheSmootherHookAppliesTheKeyboard) {
    rt::Input in;
    in.FeedKey("return", true);
    rt::AxisSmoother::Update(in, 1.0f / 60.0f);
    EXPECT_TRUE(in.GetButtonDown(339));
}

}  // namespace

namespace {

TEST(KeyboardMap, TypingIntoAFieldPlaysNothingButStillLetsGo) {
    rt::Input in;
    in.FeedKey("k", true);
    rt::AxisSmoother::Update(in, 1.0f / 60.0f);
    ASSERT_TRUE(in.GetButton(330));
    in.BeginFrame();
    in.FeedKey("k", false);
    in.FeedKey("j", true);
    in.FeedKey("d", true);
    // The false argument stands for typing into a field. The release of "k" still goes through,
    // while the new presses of "j" and "d" must have no effect. The step is a full second, so an
    // axis that did respond would be well away from 0.
    rt::AxisSmoother::Update(in, 1.0f, false);
    EXPECT_FALSE(in.GetButton(330)) << "a key let go while typing releases its button";
    EXPECT_FALSE(in.GetButton(332));
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), 0.0f);
}

}  // namespace
