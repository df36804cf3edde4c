// What the widgets hand the painter, read back from a painter that records: a long text is
// cut to its field and scrolled to the cursor, the keyboard focus is outlined, and the F3
// overlay is drawn above every widget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/input/Input.h"
#include "runtime/ui/FrameOverlay.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

class RecordingPainter : public rt::UiPainter {
  public:
    struct Call {
        std::string kind;  // fill, stroke, text
        rt::Rect rect;
        std::string text;
        bool top = false;
        bool clipped = false;
        rt::Rect clip;
    };
    std::vector<Call> calls;

    void FillRect(const rt::Rect& r, rt::Color, float) override { Add("fill", r, ""); }
    void StrokeRect(const rt::Rect& r, rt::Color, float, float) override { Add("stroke", r, ""); }
    void Text(const rt::Rect& r, const std::string& text, float, rt::Color, rt::TextAlign,
              bool) override {
        Add("text", r, text);
    }
    void Texture(const rt::Rect& r, const std::string&, rt::Color) override {
        Add("texture", r, "");
    }
    void Circle(rt::Vector2, float, rt::Color, bool) override {}
    void PushClip(const rt::Rect& r) override { clips_.push_back(r); }
    void PopClip() override {
        ASSERT_FALSE(clips_.empty()) << "a clip popped that was never pushed";
        clips_.pop_back();
    }
    void SetTopLayer(bool top) override { top_ = top; }

    const Call* LastText(const std::string& text) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->kind == "text" && it->text == text) return &*it;
        }
        return nullptr;
    }
    bool balanced() const { return clips_.empty() && !top_; }

  private:
    void Add(const char* kind, const rt::Rect& r, const std::string& text) {
        Call c{kind, r, text, top_, !clips_.empty(), clips_.empty() ? rt::Rect{} : clips_.back()};
        calls.push_back(c);
    }
    std::vector<rt::Rect> clips_;
    bool top_ = false;
};

bool Within(const rt::Rect& inner, const rt::Rect& outer) {
    return inner.x >= outer.x - 0.01f && inner.y >= outer.y - 0.01f &&
           inner.x + inner.w <= outer.x + outer.w + 0.01f &&
           inner.y + inner.h <= outer.y + outer.h + 0.01f;
}

class WidgetDraw : public ::testing::Test {
  protected:
    explicit WidgetDraw(const std::string& scene = "Login") : game(scene) {
        game.engine().ui().SetPainter(&painter);
        game.Step();
    }
    ~WidgetDraw() override { game.engine().ui().SetPainter(nullptr); }
    void Frame() {
        painter.calls.clear();
        game.Step();
        EXPECT_TRUE(painter.balanced());
    }
    RecordingPainter painter;
    HeadlessGame game;
};

// Sixty characters do not fit the ID field: the text is drawn cut to the field's inside,
// moved left so that the cursor at its end shows, and the cursor stays inside the field.
// Home scrolls back to the start.
TEST_F(WidgetDraw, ALongTextIsClippedToItsFieldAndScrollsToTheCursor) {
    rt::InputField& id = *game.engine().scene().Find("Lobby/ID")->GetComponent<rt::InputField>();
    game.Click("Lobby/ID");
    game.Step();
    const std::string longText(60, 'w');
    game.Next([&](rt::Engine& e) { e.input().FeedText(longText); });
    Frame();
    const rt::Rect field = id.ScreenRect();
    const RecordingPainter::Call* text = painter.LastText(longText);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->clipped);
    EXPECT_TRUE(Within(text->clip, field)) << "cut to the field";
    EXPECT_LT(text->rect.x, text->clip.x) << "scrolled to the left";
    EXPECT_GT(id.scrollOffset(), 0.0f);
    // The cursor: the thin fill drawn after the text, inside the visible part.
    const RecordingPainter::Call* caret = &painter.calls.back();
    for (auto it = painter.calls.rbegin(); it != painter.calls.rend(); ++it) {
        if (it->kind == "fill" && it->clipped && it->rect.w < 5.0f) {
            caret = &*it;
            break;
        }
    }
    EXPECT_TRUE(Within(caret->rect, text->clip)) << "the cursor is in view";

    game.Next([](rt::Engine& e) { e.input().FeedKey("home", true); });
    Frame();
    EXPECT_EQ(id.cursor(), 0u);
    EXPECT_EQ(id.scrollOffset(), 0.0f);
}

// The keyboard's focus is outlined around the focused control, and only once the keyboard or
// the pad has moved it.
TEST_F(WidgetDraw, TheKeyboardFocusIsOutlined) {
    Frame();
    const rt::Rect single =
        game.engine().scene().Find("Lobby/SingleGame")->GetComponent<rt::Widget>()->ScreenRect();
    auto outlined = [&] {
        for (const auto& c : painter.calls) {
            if (c.kind == "stroke" && c.rect.x < single.x &&
                c.rect.x + c.rect.w > single.x + single.w && c.rect.y < single.y &&
                c.rect.y + c.rect.h > single.y + single.h)
                return true;
        }
        return false;
    };
    EXPECT_FALSE(outlined());
    game.Next([](rt::Engine& e) { e.input().FeedKey("down", true); });
    Frame();
    EXPECT_TRUE(outlined());
}

class OverlayDraw : public WidgetDraw {
  protected:
    OverlayDraw() : WidgetDraw("Game") {}
};

// F3's rows are drawn on the top layer, so the Menu button drawn after them cannot hide them;
// the widgets themselves stay below.
TEST_F(OverlayDraw, TheFrameOverlayIsDrawnAboveTheWidgets) {
    game.Next([](rt::Engine& e) { e.input().FeedKey(rt::FrameOverlay::kToggleKey, true); });
    Frame();
    const RecordingPainter::Call* fps = nullptr;
    for (const auto& c : painter.calls) {
        if (c.kind == "text" && c.text == "fps") fps = &c;
    }
    ASSERT_NE(fps, nullptr) << "the overlay is on";
    EXPECT_TRUE(fps->top);
    const RecordingPainter::Call* menu = painter.LastText("Menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(menu->top);
}

}  // namespace
