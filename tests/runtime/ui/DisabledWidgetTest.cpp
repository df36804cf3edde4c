// Controls that cannot be used now, driven through the real pointer and key path of a
// headless engine: each is drawn dimmed, its label with it, and a press does nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Toggle.h"
#include "runtime/ui/UiSystem.h"

namespace {

// Every colour handed to the painter, by the rectangle it was drawn in.
class ColourRecorder : public rt::UiPainter {
  public:
    struct Call {
        rt::Rect rect;
        rt::Color colour;
        std::string text;
    };
    std::vector<Call> calls;
    void FillRect(const rt::Rect& r, rt::Color c, float) override { calls.push_back({r, c, ""}); }
    void StrokeRect(const rt::Rect& r, rt::Color c, float, float) override {
        calls.push_back({r, c, ""});
    }
    void Text(const rt::Rect& r, const std::string& text, float, rt::Color c, rt::TextAlign,
              bool) override {
        calls.push_back({r, c, text});
    }
    void Texture(const rt::Rect& r, const std::string&, rt::Color c) override {
        calls.push_back({r, c, ""});
    }
    void Circle(rt::Vector2, float, rt::Color, bool) override {}
};

float Luminance(rt::Color c) { return (0.30f * c.r + 0.59f * c.g + 0.11f * c.b) * c.a; }

bool Inside(const rt::Rect& inner, const rt::Rect& outer) {
    return inner.x >= outer.x - 0.5f && inner.y >= outer.y - 0.5f &&
           inner.x + inner.w <= outer.x + outer.w + 0.5f &&
           inner.y + inner.h <= outer.y + outer.h + 0.5f;
}

class DisabledWidgets : public ::testing::Test {
  protected:
    DisabledWidgets() : engine(rt::EngineServices{}) {
        engine.SetInputFeeder([this](rt::Engine& e) {
            for (auto& feed : feeds) feed(e);
            feeds.clear();
        });
        engine.ui().SetPainter(&painter);
        rt::GameObject& canvas = engine.scene().CreateObject("Canvas");
        auto place = [&](const char* name) -> rt::GameObject& {
            return engine.scene().CreateObject(name, &canvas.transform());
        };
        button = &place("Button").AddComponent<rt::Button>();
        button->onClick = [this] { ++clicks; };
        rt::GameObject& caption =
            engine.scene().CreateObject("Caption", &button->gameObject().transform());
        caption.AddComponent<rt::Label>().text = "PRESS";
        toggle = &place("Toggle").AddComponent<rt::Toggle>();
        toggle->text = "SWITCH";
        drop = &place("Drop").AddComponent<rt::Dropdown>();
        drop->options = {"One", "Two"};
        field = &place("Field").AddComponent<rt::InputField>();
        field->text = "TYPED";
        const float ys[] = {300, 150, 0, -150};
        rt::Widget* widgets[] = {button, toggle, drop, field};
        for (int i = 0; i < 4; ++i) {
            widgets[i]->size = {400, 80};
            widgets[i]->offset = {0, ys[i]};
        }
    }

    void ClickAt(rt::Vector2 p) {
        feeds.push_back([=](rt::Engine& e) {
            e.input().FeedPointer(rt::PointerEvent::Type::Down, p);
            e.input().FeedPointer(rt::PointerEvent::Type::Up, p);
        });
        Step();
    }
    void Key(const std::string& key) {
        feeds.push_back([=](rt::Engine& e) { e.input().FeedKey(key, true); });
        Step();
        feeds.push_back([=](rt::Engine& e) { e.input().FeedKey(key, false); });
        Step();
    }
    void Step() {
        painter.calls.clear();
        engine.Step(1.0f / 60.0f);
    }
    // The colours drawn inside a widget's rectangle this frame, in order.
    std::vector<ColourRecorder::Call> DrawnIn(const rt::Widget& w) const {
        std::vector<ColourRecorder::Call> out;
        for (const auto& c : painter.calls)
            if (Inside(c.rect, w.ScreenRect())) out.push_back(c);
        return out;
    }
    void SetAll(bool on) {
        button->interactable = toggle->interactable = drop->interactable = field->interactable = on;
    }

    rt::Engine engine;
    ColourRecorder painter;
    std::vector<std::function<void(rt::Engine&)>> feeds;
    rt::Button* button = nullptr;
    rt::Toggle* toggle = nullptr;
    rt::Dropdown* drop = nullptr;
    rt::InputField* field = nullptr;
    int clicks = 0;
};

// The same widget drawn usable and then not: every colour it (and its label) draws is the
// usable one dimmed, visibly darker, whatever colour that was.
TEST_F(DisabledWidgets, EachKindIsDrawnDimmedLabelIncluded) {
    rt::Widget* widgets[] = {button, toggle, drop, field};
    Step();
    std::vector<std::vector<ColourRecorder::Call>> usable;
    for (rt::Widget* w : widgets) {
        usable.push_back(DrawnIn(*w));
        EXPECT_FALSE(w->Dimmed()) << w->gameObject().name();
    }
    SetAll(false);
    Step();
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = widgets[i]->gameObject().name();
        EXPECT_TRUE(widgets[i]->Dimmed()) << name;
        const std::vector<ColourRecorder::Call> dimmed = DrawnIn(*widgets[i]);
        ASSERT_EQ(dimmed.size(), usable[i].size()) << name << " draws the same shapes";
        bool text = false;
        for (size_t j = 0; j < dimmed.size(); ++j) {
            const rt::Color want = rt::UiSystem::Dim(usable[i][j].colour);
            EXPECT_FLOAT_EQ(dimmed[j].colour.r, want.r) << name << " call " << j;
            EXPECT_FLOAT_EQ(dimmed[j].colour.a, want.a) << name << " call " << j;
            if (!dimmed[j].text.empty()) {
                text = true;
                EXPECT_LT(Luminance(dimmed[j].colour), 0.5f * Luminance(usable[i][j].colour))
                    << name << "'s text \"" << dimmed[j].text << "\" is not visibly dimmer";
            }
        }
        EXPECT_TRUE(text) << name << " drew its text";
    }
    // The button's label is a widget of its own, dimmed because the button is.
    const auto* caption = engine.scene().Find("Canvas/Button/Caption")->GetComponent<rt::Label>();
    EXPECT_TRUE(caption->Dimmed());
}

// Pointer presses and, for a control that had the focus before it was turned off, Enter and
// typing: nothing changes.
TEST_F(DisabledWidgets, PressingOneDoesNothing) {
    engine.ui().SetFocus(button, true);
    SetAll(false);
    for (rt::Widget* w : std::initializer_list<rt::Widget*>{button, toggle, drop, field})
        ClickAt(w->ScreenRect().Center());
    Key("return");
    feeds.push_back([](rt::Engine& e) { e.input().FeedText("x"); });
    Step();
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(toggle->isOn);
    EXPECT_FALSE(drop->expanded());
    EXPECT_EQ(field->text, "TYPED");
    EXPECT_NE(engine.ui().focus(), field);
    EXPECT_FALSE(button->pressed());

    SetAll(true);  // the same presses act once usable again
    ClickAt(button->ScreenRect().Center());
    ClickAt(toggle->ScreenRect().Center());
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(toggle->isOn);
}

}  // namespace
