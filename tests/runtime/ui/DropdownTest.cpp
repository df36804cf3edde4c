// The choice list, driven through the real pointer path of a headless engine: what opens,
// what a click on an item or beside it does, and that the open list is above everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"

namespace {

// Each test drives one dropdown in a headless engine. ClickAt queues a press and a release, and
// the Step it then runs lets the input feeder play and empty that queue. The outcome is read from
// the dropdown itself, from the values gathered in `changes`, and from objects looked up by path
// in the scene. A button lies where the list opens, so `underClicks` shows whether a click got
// past the open list. For drawing, TextRecorder keeps just the texts in the order they were
// painted, so a higher index means drawn later.
class TextRecorder : public rt::UiPainter {
  public:
    std::vector<std::string> texts;
    void FillRect(const rt::Rect&, rt::Color, float) override {}
    void StrokeRect(const rt::Rect&, rt::Color, float, float) override {}
    void Text(const rt::Rect&, const std::string& text, float, rt::Color, rt::TextAlign,
              bool) override {
        texts.push_back(text);
    }
    void Texture(const rt::Rect&, const std::string&, rt::Color) override {}
    void Circle(rt::Vector2, float, rt::Color, bool) override {}
    // Gives the first match, or -1 if the text was never drawn. Since -1 is below every real
    // index, a test that compares two positions must first make sure the lower one was found.
    long IndexOf(const std::string& t) const {
        auto it = std::find(texts.begin(), texts.end(), t);
        return it == texts.end() ? -1 : it - texts.begin();
    }
};

class DropdownTest : public ::testing::Test {
  protected:
    DropdownTest() : engine(rt::EngineServices{}) {
        // The queue is emptied after it is played, so a Step without a new click replays no old
        // input.
        engine.SetInputFeeder([this](rt::Engine& e) {
            for (auto& feed : feeds) feed(e);
            feeds.clear();
        });
        rt::GameObject& lobby = engine.scene().CreateObject("Lobby");
        rt::GameObject& o = engine.scene().CreateObject("Drop", &lobby.transform());
        drop = &o.AddComponent<rt::Dropdown>();
        drop->size = {300, 60};
        drop->offset = {0, 260};  // clear of the button; its list opens over it
        drop->options = {"Punch", "Kick", "Jump", "Wind"};
        // The handler gets no argument and reads value() while it runs, so each entry also shows
        // that the new value was already stored when the notification came.
        drop->onValueChanged = [this] { changes.push_back(drop->value()); };
        // A button made after the dropdown, under where its list opens.
        rt::GameObject& b = engine.scene().CreateObject("Under", &lobby.transform());
        under = &b.AddComponent<rt::Button>();
        under->size = {600, 400};
        under->offset = {0, 0};
        under->onClick = [this] { ++underClicks; };
        rt::GameObject& l = engine.scene().CreateObject("Caption", &b.transform());
        l.AddComponent<rt::Label>().text = "UNDER";
    }

    // Press and release arrive in the same frame, so a click is complete, and its effects can be
    // checked, when this returns.
    void ClickAt(rt::Vector2 p) {
        feeds.push_back([=](rt::Engine& e) {
            e.input().FeedPointer(rt::PointerEvent::Type::Down, p);
            e.input().FeedPointer(rt::PointerEvent::Type::Up, p);
        });
        engine.Step(1.0f / 60.0f);
    }
    // The click goes to a screen position, not to the named object: whatever is topmost at that
    // centre receives it. A failed ASSERT here leaves just this helper, and the calling test
    // carries on.
    void Click(const std::string& path) {
        rt::GameObject* g = engine.scene().Find(path);
        ASSERT_NE(g, nullptr) << path;
        ASSERT_TRUE(g->activeInHierarchy()) << path;
        ClickAt(g->GetComponent<rt::Widget>()->ScreenRect().Center());
    }
    // A missing object and an inactive one both count as not visible, so the tests don't depend on
    // how a closed list puts its items away.
    bool Visible(const std::string& path) {
        rt::GameObject* g = engine.scene().Find(path);
        return g && g->activeInHierarchy();
    }
    rt::GameObject* Blocker() { return engine.scene().Find(rt::Dropdown::kBlockerName); }

    rt::Engine engine;
    std::vector<std::function<void(rt::Engine&)>> feeds;
    rt::Dropdown* drop = nullptr;
    rt::Button* under = nullptr;
    std::vector<int> changes;
    int underClicks = 0;
};

TEST_F(DropdownTest, SetValueClampsAndNotifiesOnlyOnChange) {
    struct Case {
        int set;
        bool notify;
        int value;
        bool notified;
    };
    // The rows run in order, each starting from the value the last one left. With four options 9
    // becomes 3 and -3 becomes 0. The comparison is made after clamping: the last row asks for 7,
    // gets the 3 already held, and so notifies nobody.
    const Case cases[] = {{2, true, 2, true},    {2, true, 2, false},  {9, true, 3, true},
                          {-3, false, 0, false}, {-3, true, 0, false}, {1, false, 1, false},
                          {3, true, 3, true},    {7, true, 3, false}};
    for (const Case& c : cases) {
        changes.clear();
        drop->SetValue(c.set, c.notify);
        EXPECT_EQ(drop->value(), c.value) << "SetValue(" << c.set << ")";
        EXPECT_EQ(!changes.empty(), c.notified) << "SetValue(" << c.set << ")";
    }
}

// No frame runs between changing the options and reading the value, so the range has to hold at
// once: index 3 reads as 1 when two options are left, and as 0 with an empty caption when none
// are.
TEST_F(DropdownTest, ValueStaysWithinOptionsThatShrinkOrVanish) {
    drop->SetValue(3);
    drop->options = {"Punch", "Kick"};
    EXPECT_EQ(drop->value(), 1);
    EXPECT_EQ(drop->CaptionText(), "Kick");
    drop->options.clear();
    EXPECT_EQ(drop->value(), 0);
    EXPECT_EQ(drop->CaptionText(), "");
    drop->SetValue(5);
    EXPECT_EQ(drop->value(), 0);
}

TEST_F(DropdownTest, AClickOpensOneItemPerOptionStackedBelowIt) {
    EXPECT_FALSE(Visible("Lobby/Drop/Item 0"));
    Click("Lobby/Drop");
    ASSERT_TRUE(drop->expanded());
    const rt::Rect d = drop->ScreenRect();
    float top = d.y;  // y grows upwards: each item hangs below the one before
    for (int i = 0; i < 4; ++i) {
        const std::string path = "Lobby/Drop/Item " + std::to_string(i);
        ASSERT_TRUE(Visible(path)) << path;
        const rt::Rect r = engine.scene().Find(path)->GetComponent<rt::Widget>()->ScreenRect();
        EXPECT_FLOAT_EQ(r.y + r.h, top) << path;
        EXPECT_FLOAT_EQ(r.x, d.x) << path;
        EXPECT_FLOAT_EQ(r.w, d.w) << path;
        top = r.y;
    }
    // Four options give items 0 to 3, so a visible Item 4 would be one too many.
    EXPECT_FALSE(Visible("Lobby/Drop/Item 4"));
    EXPECT_TRUE(changes.empty());
}

TEST_F(DropdownTest, AClickOnAnItemChoosesItClosesTheListAndNotifies) {
    Click("Lobby/Drop");
    Click("Lobby/Drop/Item 3");
    EXPECT_EQ(drop->value(), 3);
    // Comparing the whole record also rules out a second notification for the same click.
    EXPECT_EQ(changes, std::vector<int>{3});
    EXPECT_FALSE(drop->expanded());
    EXPECT_FALSE(Visible("Lobby/Drop/Item 0"));
    EXPECT_EQ(Blocker(), nullptr);
    EXPECT_EQ(underClicks, 0);  // the button under the item never heard of it
}

TEST_F(DropdownTest, ChoosingTheCurrentItemOnlyCloses) {
    // Set silently, so that anything found in `changes` later can only come from the click.
    drop->SetValue(1, false);
    Click("Lobby/Drop");
    Click("Lobby/Drop/Item 1");
    EXPECT_EQ(drop->value(), 1);
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(drop->expanded());
}

TEST_F(DropdownTest, AClickElsewhereClosesWithoutChoosingOrReachingWhatIsUnder) {
    Click("Lobby/Drop");
    const rt::Rect u = under->ScreenRect();
    ClickAt({u.x + 5, u.y + 5});  // on the button, away from every item
    EXPECT_FALSE(drop->expanded());
    EXPECT_EQ(Blocker(), nullptr);
    EXPECT_EQ(drop->value(), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(underClicks, 0);
    ClickAt({u.x + 5, u.y + 5});  // closed now, so the button takes it
    EXPECT_EQ(underClicks, 1);
}

// Both clicks land on the same spot. A click that closed the list and then opened it again would
// fail here.
TEST_F(DropdownTest, AClickOnTheOpenDropdownClosesIt) {
    Click("Lobby/Drop");
    Click("Lobby/Drop");
    EXPECT_FALSE(drop->expanded());
    EXPECT_FALSE(Visible("Lobby/Drop/Item 0"));
}

TEST_F(DropdownTest, ANonInteractableDropdownDoesNotOpen) {
    drop->interactable = false;
    Click("Lobby/Drop");
    EXPECT_FALSE(drop->expanded());
    EXPECT_FALSE(Visible("Lobby/Drop/Item 0"));
}

TEST_F(DropdownTest, TheOpenListIsDrawnAndHitAboveEverything) {
    Click("Lobby/Drop");
    const rt::Vector2 item =
        engine.scene().Find("Lobby/Drop/Item 2")->GetComponent<rt::Widget>()->ScreenRect().Center();
    rt::Widget* hit = engine.ui().HitTest(item);
    ASSERT_NE(hit, nullptr);
    // The hit over an item is the blocker, not the item's own widget: while the list is open, the
    // blocker takes the pointer even there.
    EXPECT_EQ(&hit->gameObject(), Blocker());
    TextRecorder painter;
    engine.ui().SetPainter(&painter);
    engine.Step(1.0f / 60.0f);
    // The painter is a local while the engine belongs to the fixture, so it is detached before it
    // goes out of scope, and before an ASSERT can leave the test early.
    engine.ui().SetPainter(nullptr);
    ASSERT_NE(painter.IndexOf("UNDER"), -1);
    // Punch is left out because it is the current value: the dropdown's own caption draws it too,
    // and IndexOf would find whichever came first.
    for (const char* option : {"Kick", "Jump", "Wind"}) {
        EXPECT_GT(painter.IndexOf(option), painter.IndexOf("UNDER")) << option;
    }
}

TEST_F(DropdownTest, ItDrawsTheChosenOptionAndAnArrow) {
    // Option 2 is not the starting value, so finding "Jump" proves that the caption follows the
    // choice.
    drop->SetValue(2, false);
    TextRecorder painter;
    engine.ui().SetPainter(&painter);
    engine.Step(1.0f / 60.0f);
    engine.ui().SetPainter(nullptr);
    EXPECT_NE(painter.IndexOf("Jump"), -1);
    EXPECT_NE(painter.IndexOf("v"), -1);
    EXPECT_EQ(painter.IndexOf("Kick"), -1);  // closed: no list
}

TEST_F(DropdownTest, TheListClosesWhenTheDropdownIsHidden) {
    Click("Lobby/Drop");
    drop->gameObject().SetActive(false);
    // The checks wait for one frame after hiding, so the list may close during that frame and not
    // inside SetActive.
    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(Blocker(), nullptr);
    EXPECT_FALSE(drop->expanded());
    const rt::Rect u = under->ScreenRect();
    ClickAt({u.x + 5, u.y + 5});  // nothing invisible is left to swallow it
    EXPECT_EQ(underClicks, 1);
}

TEST_F(DropdownTest, DestroyingAnOpenDropdownTakesItsListWithIt) {
    Click("Lobby/Drop");
    ASSERT_NE(Blocker(), nullptr);
    engine.scene().Destroy(drop->gameObject());
    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(Blocker(), nullptr);
    EXPECT_EQ(engine.scene().Find("Lobby/Drop"), nullptr);
    // One more frame with the dropdown already gone: nothing left in the engine may still need it.
    engine.Step(1.0f / 60.0f);
}

// Clicks on the dropdown alternate between opening and closing. The list goes from four items to
// two and then to six, so neither leftover items nor a count kept from an earlier opening would
// pass.
TEST_F(DropdownTest, ReopeningFollowsChangedOptions) {
    Click("Lobby/Drop");
    Click("Lobby/Drop");
    drop->options = {"Punch", "Kick"};
    Click("Lobby/Drop");
    EXPECT_TRUE(Visible("Lobby/Drop/Item 1"));
    EXPECT_FALSE(Visible("Lobby/Drop/Item 2"));
    Click("Lobby/Drop");
    drop->options = {"a", "b", "c", "d", "e", "f"};
    Click("Lobby/Drop");
    Click("Lobby/Drop/Item 5");
    EXPECT_EQ(drop->value(), 5);
    EXPECT_EQ(changes, std::vector<int>{5});
}

TEST_F(DropdownTest, AHandlerMayDestroyTheDropdown) {
    drop->onValueChanged = [this] { engine.scene().Destroy(drop->gameObject()); };
    Click("Lobby/Drop");
    Click("Lobby/Drop/Item 2");
    // After this frame `drop` must not be used, since its object is gone. The checks therefore go
    // through the scene.
    engine.Step(1.0f / 60.0f);
    EXPECT_EQ(engine.scene().Find("Lobby/Drop"), nullptr);
    EXPECT_EQ(Blocker(), nullptr);
}

}  // namespace
