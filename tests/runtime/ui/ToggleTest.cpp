// The on/off switch, driven through the real pointer path of a headless engine.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Toggle.h"
#include "runtime/ui/UiSystem.h"

namespace {

// Each test works one toggle in a headless engine, by pointer or by SetIsOn, then reads `isOn` and
// the number of notifications in `changes`. Press queues both pointer events and steps a frame, in
// which the input feeder plays and clears the queue. CountingPainter counts filled rectangles and
// keeps texts, adding up over frames until a test resets it.
class CountingPainter : public rt::UiPainter {
  public:
    int fills = 0;
    std::vector<std::string> texts;
    void FillRect(const rt::Rect&, rt::Color, float) override { ++fills; }
    void StrokeRect(const rt::Rect&, rt::Color, float, float) override {}
    void Text(const rt::Rect&, const std::string& text, float, rt::Color, rt::TextAlign,
              bool) override {
        texts.push_back(text);
    }
    void Texture(const rt::Rect&, const std::string&, rt::Color) override {}
    void Circle(rt::Vector2, float, rt::Color, bool) override {}
};

class ToggleTest : public ::testing::Test {
  protected:
    ToggleTest() : engine(rt::EngineServices{}) {
        engine.SetInputFeeder([this](rt::Engine& e) {
            for (auto& feed : feeds) feed(e);
            feeds.clear();
        });
        rt::GameObject& o = engine.scene().CreateObject("Sound");
        toggle = &o.AddComponent<rt::Toggle>();
        toggle->size = {300, 60};
        toggle->text = "Sound";
        toggle->onValueChanged = [this] { ++changes; };
    }

    // A press at `down` and a release at `up`, both within one frame.
    void Press(rt::Vector2 down, rt::Vector2 up) {
        feeds.push_back([=](rt::Engine& e) {
            e.input().FeedPointer(rt::PointerEvent::Type::Down, down);
            e.input().FeedPointer(rt::PointerEvent::Type::Up, up);
        });
        engine.Step(1.0f / 60.0f);
    }
    void Click() { Press(toggle->ScreenRect().Center(), toggle->ScreenRect().Center()); }

    rt::Engine engine;
    std::vector<std::function<void(rt::Engine&)>> feeds;
    rt::Toggle* toggle = nullptr;
    int changes = 0;
};

TEST_F(ToggleTest, EachClickFlipsItAndNotifies) {
    const bool expected[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        Click();
        EXPECT_EQ(toggle->isOn, expected[i]) << "click " << i;
        EXPECT_EQ(changes, i + 1);
    }
}

// The press alone must not flip the toggle: the release has to land on it as well.
TEST_F(ToggleTest, AReleaseAwayFromItIsNoClick) {
    Press(toggle->ScreenRect().Center(), {5, 5});
    EXPECT_FALSE(toggle->isOn);
    EXPECT_EQ(changes, 0);
}

TEST_F(ToggleTest, ANonInteractableToggleIgnoresClicks) {
    toggle->interactable = false;
    Click();
    EXPECT_FALSE(toggle->isOn);
    EXPECT_EQ(changes, 0);
    toggle->interactable = true;
    Click();
    EXPECT_TRUE(toggle->isOn);
}

TEST_F(ToggleTest, SetIsOnNotifiesOnlyForARealChangeWhenAsked) {
    struct Case {
        bool from, to, notify;
        int calls;
    };
    // A call is expected when the value differs and notify is set: false to true with notify gives
    // 1, the same change without it gives 0, and true to true gives 0 even with it.
    const Case cases[] = {
        {false, true, true, 1}, {true, false, true, 1},  {false, true, false, 0},
        {true, true, true, 0},  {false, false, true, 0},
    };
    for (const Case& c : cases) {
        toggle->isOn = c.from;
        // Reset after the direct write to `isOn`, so that just the SetIsOn call is counted.
        changes = 0;
        toggle->SetIsOn(c.to, c.notify);
        EXPECT_EQ(toggle->isOn, c.to);
        EXPECT_EQ(changes, c.calls) << c.from << "->" << c.to << " notify " << c.notify;
    }
}

TEST_F(ToggleTest, AHandlerMayReplaceItselfWhileItRuns) {
    int second = 0;
    // The first click runs the outer handler, which installs the inner one; the second click runs
    // that, so `second` ends at 1. The assignment replaces the stored handler during its own call,
    // so the toggle must not rely on the stored one surviving until the call returns.
    toggle->onValueChanged = [&] { toggle->onValueChanged = [&] { ++second; }; };
    Click();
    Click();
    EXPECT_EQ(second, 1);
}

TEST_F(ToggleTest, TheCheckMarkShowsOnlyWhenOn) {
    CountingPainter painter;
    engine.ui().SetPainter(&painter);
    engine.Step(1.0f / 60.0f);
    // The fills of the off state serve as the baseline, so the test holds however many the
    // background needs: on must add exactly one.
    const int offFills = painter.fills;
    EXPECT_EQ(painter.texts, std::vector<std::string>{"Sound"});
    toggle->SetIsOn(true, false);
    // The painter adds up over frames, so without this reset the second count would include the
    // first frame.
    painter.fills = 0;
    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(painter.fills, offFills + 1);
    engine.ui().SetPainter(nullptr);
}

}  // namespace
