// What the widgets hand the painter, read back from a painter that records: a long text is
// cut to its field and scrolled to the cursor, the keyboard focus is outlined, and the F3
// overlay is drawn above every widget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/input/Input.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Dropdown.h"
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
        rt::Color colour{};
        float pixelSize = 0.0f;
    };
    std::vector<Call> calls;

    void FillRect(const rt::Rect& r, rt::Color c, float) override { Add("fill", r, "", c); }
    void StrokeRect(const rt::Rect& r, rt::Color c, float, float) override {
        Add("stroke", r, "", c);
    }
    void Text(const rt::Rect& r, const std::string& text, float size, rt::Color c, rt::TextAlign,
              bool) override {
        Add("text", r, text, c);
        calls.back().pixelSize = size;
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
    void Add(const char* kind, const rt::Rect& r, const std::string& text, rt::Color colour = {}) {
        Call c{kind,  r, text, top_, !clips_.empty(), clips_.empty() ? rt::Rect{} : clips_.back(),
               colour};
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

float Luminance(rt::Color c) { return (0.30f * c.r + 0.59f * c.g + 0.11f * c.b) * c.a; }

bool Overlap(const rt::Rect& a, const rt::Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Signed out, Ranking cannot be used: its label reads clearly dimmer than Single Play's and
// its fill darker, and pressing it opens nothing.
TEST_F(WidgetDraw, ADisabledLobbyButtonIsDimmedAndDoesNothing) {
    Frame();
    const RecordingPainter::Call* ranking = painter.LastText("Ranking");
    const RecordingPainter::Call* single = painter.LastText("Single Play");
    ASSERT_NE(ranking, nullptr);
    ASSERT_NE(single, nullptr);
    EXPECT_LT(Luminance(ranking->colour), 0.5f * Luminance(single->colour));
    auto fillOf = [&](const char* path) {
        const rt::Rect r =
            game.engine().scene().Find(path)->GetComponent<rt::Widget>()->ScreenRect();
        for (const auto& c : painter.calls)
            if (c.kind == "fill" && c.rect.x == r.x && c.rect.y == r.y && c.rect.w == r.w)
                return c.colour;
        ADD_FAILURE() << path << " drew no fill";
        return rt::Color{};
    };
    EXPECT_LT(Luminance(fillOf("Lobby/Rank")), 0.7f * Luminance(fillOf("Lobby/SingleGame")));
    ASSERT_FALSE(
        game.engine().scene().Find("Lobby/Rank")->GetComponent<rt::Button>()->interactable);
    game.Click("Lobby/Rank");
    game.Step(3);
    EXPECT_FALSE(game.engine().ui().ModalOpen());
    EXPECT_EQ(game.engine().scene().name(), "Login");
}

// The open list is one opaque panel drawn above the other drop-down, so nothing of it shows
// through; and at 800 x 600 every field's and drop-down's text, list included, is still at
// least 12 pixels tall.
TEST_F(WidgetDraw, TheOpenListIsOpaqueAndSmallScreensKeepTextReadable) {
    game.engine().screen().width = 800;
    game.engine().screen().height = 600;
    game.Click("Lobby/Drop");
    Frame();
    auto* drop = game.engine().scene().Find("Lobby/Drop")->GetComponent<rt::Dropdown>();
    ASSERT_TRUE(drop->expanded());
    const rt::Rect under =
        game.engine().scene().Find("Lobby/Drop2")->GetComponent<rt::Widget>()->ScreenRect();
    size_t lastUnder = 0, panel = 0;
    for (size_t i = 0; i < painter.calls.size(); ++i) {
        const auto& c = painter.calls[i];
        if (c.kind == "text" && c.text == drop->options[drop->value()] && Within(c.rect, under))
            lastUnder = i;  // the other drop-down's caption (the same option by default)
        if (c.kind == "fill" && c.colour.a >= 1.0f && panel == 0 &&
            Within(drop->Item(0)->ScreenRect(), c.rect) &&
            Within(drop->Item(static_cast<int>(drop->options.size()) - 1)->ScreenRect(), c.rect))
            panel = i;
    }
    ASSERT_GT(panel, 0u) << "no opaque panel under the whole list";
    EXPECT_GT(panel, lastUnder) << "the panel is drawn over the other drop-down";
    EXPECT_TRUE(Overlap(painter.calls[panel].rect, under)) << "the list opens over Drop2";

    int texts = 0;
    for (const auto& c : painter.calls) {
        if (c.kind != "text") continue;
        for (const char* path : {"Lobby/ID", "Lobby/PW", "Lobby/Drop", "Lobby/Drop2"}) {
            const rt::Rect r =
                game.engine().scene().Find(path)->GetComponent<rt::Widget>()->ScreenRect();
            if (!Within(c.rect, r) && !(c.clipped && Within(c.clip, r))) continue;
            ++texts;
            EXPECT_GE(c.pixelSize, 12.0f) << path << ": \"" << c.text << "\"";
        }
    }
    for (const std::string& option : drop->options) {
        const RecordingPainter::Call* item = painter.LastText(option);
        ASSERT_NE(item, nullptr) << option;
        EXPECT_GE(item->pixelSize, 12.0f) << option;
    }
    EXPECT_GE(texts, 4);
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

// F3's box sits where it covers none of the match's controls (the Menu, Host and Join buttons
// above all), on every screen shape.
TEST_F(OverlayDraw, TheFrameOverlayCoversNoControl) {
    game.Next([](rt::Engine& e) { e.input().FeedKey(rt::FrameOverlay::kToggleKey, true); });
    Frame();
    for (const auto& [w, h] : {std::pair{1920, 1080}, {1366, 768}, {800, 600}, {2560, 1080}}) {
        game.engine().screen().width = w;
        game.engine().screen().height = h;
        Frame();
        const RecordingPainter::Call* box = nullptr;
        for (const auto& c : painter.calls)
            if (c.kind == "fill" && c.top && !box) box = &c;
        ASSERT_NE(box, nullptr) << w << "x" << h;
        for (const char* name : {"Menu", "Host", "Join"}) {
            const RecordingPainter::Call* label = painter.LastText(name);
            ASSERT_NE(label, nullptr) << name;
            EXPECT_FALSE(Overlap(box->rect, label->rect)) << name << " at " << w << "x" << h;
        }
        for (const rt::Rect& r : game.engine().ui().ControlRects())
            EXPECT_FALSE(Overlap(box->rect, r))
                << w << "x" << h << ": a control at " << r.x << "," << r.y;
    }
}

}  // namespace
