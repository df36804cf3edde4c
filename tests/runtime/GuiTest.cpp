// The immediate-mode GUI: its matrix and the conversion of top-left GUI rectangles to the
// painter's bottom-left pixels, tinting, no-ops without a painter, and the frame-time overlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <limits>
#include <string>
#include <vector>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/FrameOverlay.h"
#include "runtime/ui/Gui.h"
#include "runtime/ui/UiSystem.h"

namespace {

// One recorded painter call. Fields that a call has no value for stay empty or zero, so size means
// something for text alone.
struct Drawn {
    std::string kind;
    rt::Rect rect;
    std::string what;
    float size = 0;
    rt::Color color;
};

// Records calls in the order they arrive, which the tests use as drawing order. Radii, line
// widths, alignment and the position of circles are not kept, so no test here can check them.
class RecordingPainter : public rt::UiPainter {
  public:
    std::vector<Drawn> drawn;
    void FillRect(const rt::Rect& r, rt::Color c, float) override {
        drawn.push_back({"fill", r, "", 0, c});
    }
    void StrokeRect(const rt::Rect& r, rt::Color c, float, float) override {
        drawn.push_back({"stroke", r, "", 0, c});
    }
    void Text(const rt::Rect& r, const std::string& t, float px, rt::Color c, rt::TextAlign,
              bool) override {
        drawn.push_back({"text", r, t, px, c});
    }
    void Texture(const rt::Rect& r, const std::string& name, rt::Color tint) override {
        drawn.push_back({"texture", r, name, 0, tint});
    }
    void Circle(rt::Vector2, float, rt::Color c, bool) override {
        drawn.push_back({"circle", {}, "", 0, c});
    }
};

// The tolerance is a thousandth of a pixel, because scales such as 800/854 have no exact float
// value. The label tells which of several similar checks failed.
void ExpectRect(const rt::Rect& got, const rt::Rect& want, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-3f) << what;
    EXPECT_NEAR(got.h, want.h, 1e-3f) << what;
}

void ExpectColor(rt::Color got, rt::Color want, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, 1e-5f) << what;
    EXPECT_NEAR(got.g, want.g, 1e-5f) << what;
    EXPECT_NEAR(got.b, want.b, 1e-5f) << what;
    EXPECT_NEAR(got.a, want.a, 1e-5f) << what;
}

// A bare headless engine with a screen of the given size and, optionally, a painter.
class GuiFixture : public ::testing::Test {
  protected:
    // Sets the size fields directly; there is no window behind them.
    void Screen(int w, int h) {
        engine.screen().width = w;
        engine.screen().height = h;
    }
    // The engine gets a pointer to the fixture's own painter, so it has to be taken back before
    // the painter is destroyed.
    void Paint() { engine.ui().SetPainter(&painter); }
    void TearDown() override {
        // Members are destroyed in reverse order, so the painter goes before the engine. Detaching
        // it here keeps the engine from holding a dangling pointer in between.
        engine.ui().SetPainter(nullptr);
        // The GUI's matrix and tint are static and would otherwise carry over into the next test.
        rt::Gui::ResetState();
    }

    rt::Engine engine{rt::EngineServices{}};
    RecordingPainter painter;
};

using GuiMatrix = GuiFixture;

TEST_F(GuiMatrix, IdentityOnlyFlipsTheVerticalAxis) {
    Screen(200, 100);
    rt::Gui::SetMatrix(rt::Gui::Matrix{1.0f});
    // The painter measures from the bottom, so the new y is the screen height minus the lower
    // edge: 100 - (20 + 40) = 40. Width and height stay the same.
    ExpectRect(rt::Gui::ToScreen({10, 20, 30, 40}), {10, 40, 30, 40}, "identity");
    ExpectRect(rt::Gui::ToScreen({0, 0, 200, 100}), {0, 0, 200, 100}, "whole screen");
    ExpectRect(rt::Gui::ToScreen({0, 90, 5, 10}), {0, 0, 5, 10}, "bottom-left corner");
}

TEST_F(GuiMatrix, CanvasScaleStretchesTheCanvasOverEveryScreen) {
    // 800x600 and 2400x1080 have a different shape from the canvas, so the two axes need different
    // factors there.
    const struct { int w, h; } screens[] = {{1920, 1080}, {1280, 720}, {800, 600}, {2400, 1080}};
    for (const auto& s : screens) {
        Screen(s.w, s.h);
        rt::Gui::SetMatrix(rt::Gui::CanvasScale(854, 480));
        const float sx = s.w / 854.0f, sy = s.h / 480.0f;
        const std::string what = std::to_string(s.w) + "x" + std::to_string(s.h);
        ExpectRect(rt::Gui::ToScreen({0, 0, 854, 480}), {0, 0, float(s.w), float(s.h)}, what);
        // The lower edge is at 20 + 24 = 44 canvas units. On 800x600 the vertical factor is 1.25,
        // so y becomes 600 - 55 = 545 and the height 30.
        ExpectRect(rt::Gui::ToScreen({5, 20, 120, 24}), {5 * sx, s.h - 44 * sy, 120 * sx, 24 * sy},
                   what);
        // Text follows the vertical factor, even where the horizontal one differs.
        EXPECT_NEAR(rt::Gui::TextScale(), sy, 1e-5f) << what;
        // A pure scale: the origin stays where it is.
        const rt::Gui::Matrix& m = rt::Gui::matrix();
        // Matrices are indexed by column first, so column 3 holds the translation.
        EXPECT_FLOAT_EQ(m[3][0], 0.0f);
        EXPECT_FLOAT_EQ(m[3][1], 0.0f);
        EXPECT_FLOAT_EQ(m[2][2], 1.0f);
    }
}

TEST_F(GuiMatrix, TranslationAndMirroringStillGiveAnUprightRect) {
    Screen(100, 100);
    rt::Gui::SetMatrix(glm::translate(rt::Gui::Matrix{1.0f}, glm::vec3(10, 5, 0)));
    // The rectangle moves to y 5 to 15 from the top, so its lower edge is 100 - 15 = 85 from the
    // bottom.
    ExpectRect(rt::Gui::ToScreen({0, 0, 20, 10}), {10, 85, 20, 10}, "translated");
    rt::Gui::SetMatrix(glm::scale(rt::Gui::Matrix{1.0f}, glm::vec3(-1, 1, 1)));
    // Mirroring turns x 10 to 30 into -30 to -10. The result must start at the smaller value and
    // keep a positive width, or the painter would get an inverted rectangle.
    ExpectRect(rt::Gui::ToScreen({10, 0, 20, 10}), {-30, 90, 20, 10}, "mirrored");
}

TEST_F(GuiMatrix, MatrixAndTintStartAfreshEachFrame) {
    Screen(100, 100);
    engine.Step(1.0f / 60.0f);
    rt::Gui::SetMatrix(rt::Gui::CanvasScale(50, 50));
    rt::Gui::SetColor({1, 0, 0, 1});
    // A canvas of 50 on a screen of 100 gives a factor of 2, which shows that the matrix was in
    // effect before the next frame resets it.
    EXPECT_NEAR(rt::Gui::TextScale(), 2.0f, 1e-6f);
    // Code that draws in a frame must set its matrix and tint again, since a step puts both back
    // to their defaults.
    engine.Step(1.0f / 60.0f);
    EXPECT_NEAR(rt::Gui::TextScale(), 1.0f, 1e-6f);
    ExpectColor(rt::Gui::color(), rt::Color::White(), "tint after a frame");
}

using GuiDrawing = GuiFixture;

TEST_F(GuiDrawing, WithoutAPainterNothingIsDrawnAndNothingFails) {
    Screen(100, 100);
    EXPECT_FALSE(rt::Gui::Painting());
    rt::GuiStyle style;
    style.bold = true;
    style.background = {0, 0, 0, 1};
    rt::Gui::Label({0, 0, 10, 10}, "x", style);
    rt::Gui::Label({0, 0, 10, 10}, "x", "icon", style);
    rt::Gui::DrawTexture({0, 0, 10, 10}, "bar");
    rt::Gui::Box({0, 0, 10, 10}, {1, 1, 1, 1}, {1, 1, 1, 1});
    // The state still works: a headless HUD keeps its logic.
    rt::Gui::SetColor({0, 1, 0, 1});
    ExpectColor(rt::Gui::color(), {0, 1, 0, 1}, "tint headless");
    // The painter is attached only after the draw calls, so an empty record shows that they were
    // dropped and not queued for later.
    Paint();
    EXPECT_TRUE(rt::Gui::Painting());
    EXPECT_TRUE(painter.drawn.empty());
}

TEST_F(GuiDrawing, TexturesAreStretchedAndTintedByTheGuiColour) {
    Screen(400, 200);
    Paint();
    // Both axes are scaled by 2, so x 10 and width 50 become 20 and 100, and the lower edge at 15
    // becomes 200 - 30 = 170.
    rt::Gui::SetMatrix(rt::Gui::CanvasScale(200, 100));
    rt::Gui::SetColor({0, 1, 1, 1});
    rt::Gui::DrawTexture({10, 10, 50, 5}, "bar");
    rt::Gui::DrawTexture({10, 10, 50, 5}, "bar", {0.5f, 0.5f, 0.5f, 0.5f});
    ASSERT_EQ(painter.drawn.size(), 2u);
    EXPECT_EQ(painter.drawn[0].kind, "texture");
    EXPECT_EQ(painter.drawn[0].what, "bar");
    ExpectRect(painter.drawn[0].rect, {20, 200 - 30, 100, 10}, "stretched");
    ExpectColor(painter.drawn[0].color, {0, 1, 1, 1}, "GUI tint");
    // The two tints are multiplied channel by channel: red 0.5 * 0 = 0, the other channels 0.5 * 1
    // = 0.5.
    ExpectColor(painter.drawn[1].color, {0, 0.5f, 0.5f, 0.5f}, "tint times GUI tint");
}

TEST_F(GuiDrawing, EmptyInvertedAndUnboundedRectsDrawNothing) {
    Screen(100, 100);
    Paint();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zero, negative, NaN and infinite widths and a zero height. NaN needs its own care: it
    // compares false with everything, so a plain test for a width of zero or less would let it
    // through.
    for (const rt::Rect& r :
         {rt::Rect{0, 0, 0, 10}, rt::Rect{0, 0, -5, 10}, rt::Rect{0, 0, nan, 10},
          rt::Rect{0, 0, inf, 10}, rt::Rect{0, 0, 10, 0}}) {
        rt::Gui::DrawTexture(r, "bar");
        rt::Gui::Label(r, "x", rt::GuiStyle{});
        rt::Gui::Box(r, {1, 1, 1, 1});
    }
    rt::Gui::DrawTexture({0, 0, 10, 10}, "");
    EXPECT_TRUE(painter.drawn.empty());
}

TEST_F(GuiDrawing, LabelScalesTextAndDrawsShadowBoldAndBackground) {
    // Twice the canvas in both directions, so each expected value below is simply doubled.
    Screen(854 * 2, 480 * 2);
    Paint();
    rt::Gui::SetMatrix(rt::Gui::CanvasScale(854, 480));
    rt::GuiStyle style;
    style.fontSize = 10;
    style.textColor = {1, 1, 0, 1};
    rt::Gui::Label({5, 20, 120, 24}, "name", style);
    // A style without background, shadow or bold makes a single text call.
    ASSERT_EQ(painter.drawn.size(), 1u);
    EXPECT_EQ(painter.drawn[0].what, "name");
    EXPECT_FLOAT_EQ(painter.drawn[0].size, 20.0f);
    // The lower edge at 44 doubles to 88, and 960 - 88 is the distance from the bottom.
    ExpectRect(painter.drawn[0].rect, {10, 960 - 88, 240, 48}, "label");
    ExpectColor(painter.drawn[0].color, {1, 1, 0, 1}, "text colour");

    painter.drawn.clear();
    style.bold = true;
    style.shadowColor = {0, 0, 0, 0.5f};
    style.background = {0, 0, 1, 0.25f};
    // Half alpha applies to each layer: the background goes from 0.25 to 0.125, the shadow from
    // 0.5 to 0.25 and the text from 1 to 0.5.
    rt::Gui::SetColor({1, 1, 1, 0.5f});
    rt::Gui::Label({5, 20, 120, 24}, "name", style);
    ASSERT_EQ(painter.drawn.size(), 5u);  // background, shadow twice, text twice
    EXPECT_EQ(painter.drawn[0].kind, "fill");
    ExpectColor(painter.drawn[0].color, {0, 0, 1, 0.125f}, "background under the GUI tint");
    // The shadow is under the text, down and to the right; bold adds a pass to the right.
    EXPECT_GT(painter.drawn[1].rect.x, painter.drawn[3].rect.x);
    // A smaller y is lower on the screen here, because the recorded rectangles are in the
    // painter's bottom-left pixels.
    EXPECT_LT(painter.drawn[1].rect.y, painter.drawn[3].rect.y);
    ExpectColor(painter.drawn[1].color, {0, 0, 0, 0.25f}, "shadow");
    ExpectRect(painter.drawn[3].rect, {10, 960 - 88, 240, 48}, "text pass");
    EXPECT_GT(painter.drawn[4].rect.x, painter.drawn[3].rect.x);
    // The extra bold pass moves sideways only, so the text grows wider without changing its line.
    EXPECT_EQ(painter.drawn[4].rect.y, painter.drawn[3].rect.y);
    ExpectColor(painter.drawn[3].color, {1, 1, 0, 0.5f}, "text under the GUI tint");
}

TEST_F(GuiDrawing, LabelWithAnImagePutsItLeftOfTheText) {
    Screen(100, 100);
    Paint();
    rt::GuiStyle style;
    style.fontSize = 20;
    // No matrix is set, so GUI units are pixels and only the vertical flip applies.
    rt::Gui::Label({10, 10, 80, 40}, "clock", "icon", style);
    ASSERT_EQ(painter.drawn.size(), 2u);
    const Drawn& icon = painter.drawn[0];
    const Drawn& text = painter.drawn[1];
    EXPECT_EQ(icon.what, "icon");
    EXPECT_EQ(text.what, "clock");
    EXPECT_NEAR(icon.rect.x, 10.0f, 1e-4f);
    // The icon is square, whatever the shape of the label.
    EXPECT_NEAR(icon.rect.w, icon.rect.h, 1e-4f);
    // Centred vertically in the rectangle.
    EXPECT_NEAR(icon.rect.y + icon.rect.h * 0.5f, 100 - 30, 1e-4f);
    EXPECT_GE(text.rect.x, icon.rect.x + icon.rect.w);
    // The text takes what is left beside the icon and still ends at the label's right edge, 10 +
    // 80 = 90.
    EXPECT_NEAR(text.rect.x + text.rect.w, 90.0f, 1e-4f);
}

TEST_F(GuiDrawing, BoxFillsAndOutlines) {
    Screen(100, 100);
    Paint();
    rt::Gui::Box({0, 0, 10, 10}, {1, 0, 0, 1}, {0, 1, 0, 1});
    ASSERT_EQ(painter.drawn.size(), 2u);
    // The fill comes first so that the outline lies on top of it.
    EXPECT_EQ(painter.drawn[0].kind, "fill");
    EXPECT_EQ(painter.drawn[1].kind, "stroke");
    ExpectRect(painter.drawn[0].rect, {0, 90, 10, 10}, "box");
}

// Runs the overlay as a component in a real scene. Key events are not fed directly: a test sets a
// flag, and the feeder passes it on when the engine asks for input during the next step.
class GuiFrameOverlay : public GuiFixture {
  protected:
    void SetUp() override {
        rt::GameObject& g = engine.scene().CreateObject("FrameOverlay");
        overlay = &g.AddComponent<rt::FrameOverlay>();
        engine.SetInputFeeder([this](rt::Engine& e) {
            if (pressF3) e.input().FeedKey("f3", true);
            if (releaseF3) e.input().FeedKey("f3", false);
            // Both flags are cleared after use, so one press is fed once and the key then counts
            // as held until a release is fed.
            pressF3 = releaseF3 = false;
        });
    }
    void Frame() {
        // Clearing first means that the record holds just what this one frame drew.
        painter.drawn.clear();
        engine.Step(1.0f / 60.0f);
    }
    // Press and release go into separate frames, so the step in between sees the key down.
    void TapF3() {
        pressF3 = true;
        Frame();
        releaseF3 = true;
        Frame();
    }
    // The whole text must match, so a phase name is found only if it is drawn on its own, apart
    // from its value.
    bool Shows(const std::string& text) const {
        for (const Drawn& d : painter.drawn) {
            if (d.kind == "text" && d.what == text) return true;
        }
        return false;
    }

    // Not owned here; it points at the component that the scene's object holds.
    rt::FrameOverlay* overlay = nullptr;
    bool pressF3 = false, releaseF3 = false;
};

TEST_F(GuiFrameOverlay, F3TogglesItAndHeldKeysDoNotFlicker) {
    Paint();
    Frame();
    EXPECT_FALSE(overlay->visible);
    EXPECT_TRUE(painter.drawn.empty());
    pressF3 = true;
    Frame();
    EXPECT_TRUE(overlay->visible);
    Frame();  // still held: no second toggle
    EXPECT_TRUE(overlay->visible);
    for (const char* phase : {"fps", "input", "physics", "update", "animation", "render", "gui"}) {
        EXPECT_TRUE(Shows(phase)) << phase;
    }
    // The release must get a frame of its own before the second tap, or that tap would not be a
    // new press.
    releaseF3 = true;
    Frame();
    TapF3();
    EXPECT_FALSE(overlay->visible);
    Frame();
    EXPECT_TRUE(painter.drawn.empty());
}

TEST_F(GuiFrameOverlay, ShowsTheFrameRateAndEveryPhaseInMilliseconds) {
    // Half a second of equal steps gives the frame rate time to settle at 60.
    for (int i = 0; i < 30; ++i) Frame();
    EXPECT_NEAR(overlay->FramesPerSecond(), 60.0f, 0.01f);
    // Written straight into the timings and read before another step can replace it; 1.234 is then
    // shown with two decimals.
    engine.timings().physics = 1.234;
    const std::string text = overlay->Text();
    EXPECT_NE(text.find("fps 60.0"), std::string::npos) << text;
    EXPECT_NE(text.find("physics 1.23 ms"), std::string::npos) << text;
    for (const char* phase : {"input ", "update ", "animation ", "render ", "gui "}) {
        EXPECT_NE(text.find(phase), std::string::npos) << phase;
    }
    // Seven entries, the frame rate and six phases, need six line breaks, with none after the
    // last.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
}

TEST_F(GuiFrameOverlay, HeadlessItStillToggles) {
    // No painter is attached in this test, so the toggle has to work from input alone.
    TapF3();
    EXPECT_TRUE(overlay->visible);
    EXPECT_TRUE(painter.drawn.empty());
}

}  // namespace
