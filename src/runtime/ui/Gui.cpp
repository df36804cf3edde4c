/*
 * Drawing calls take rectangles whose y grows downwards, map them through the current matrix to
 * screen pixels whose y grows upwards, multiply their colors by the current color and pass them
 * straight to the UI system's painter. The matrix and color are one state shared by all callers,
 * so a value set by one component applies to the next until it is changed or a new frame begins.
 * Without an engine or a painter, the drawing calls do nothing.
 */
#include "runtime/ui/Gui.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {
namespace {

struct GuiState {
    Gui::Matrix matrix{1.0f};
    Color color = Color::White();
    // The frame the state belongs to; the first call of a later frame starts afresh, so a
    // component that forgets to set the matrix cannot inherit last frame's from another one.
    const Engine* engine = nullptr;
    uint64_t frame = 0;
};

// The matrix and color are reached through here, so whichever access comes first in a frame does
// the reset. A different engine also resets them, even if its frame number happens to match.
GuiState& State() {
    static GuiState state;
    const Engine* engine = Engine::Current();
    const uint64_t frame = engine ? engine->time().frameCount : 0;
    if (engine != state.engine || frame != state.frame) {
        state = GuiState{};
        state.engine = engine;
        state.frame = frame;
    }
    return state;
}

Color Multiply(Color a, Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

// An empty, inverted or unbounded rectangle draws nothing: a bar at zero (or an unknown) fill
// must not turn into a mirrored sliver or an endless quad.
bool Drawable(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h) &&
           r.w > 0.0f && r.h > 0.0f;
}

float ScreenHeight() {
    const Engine* engine = Engine::Current();
    return engine ? static_cast<float>(const_cast<Engine*>(engine)->screen().height) : 0.0f;
}

}  // namespace

const Gui::Matrix& Gui::matrix() { return State().matrix; }

void Gui::SetMatrix(const Matrix& m) { State().matrix = m; }

// The axes scale separately, so the base area fills the screen and is stretched if the proportions
// differ. A base of 960 by 540 on a 1920 by 1080 screen scales both by 2. Without an engine or a
// positive base it gives the identity.
Gui::Matrix Gui::CanvasScale(float baseWidth, float baseHeight) {
    Engine* engine = Engine::Current();
    if (!engine || baseWidth <= 0.0f || baseHeight <= 0.0f) return Matrix{1.0f};
    const Screen& s = engine->screen();
    return glm::scale(Matrix{1.0f}, glm::vec3(static_cast<float>(s.width) / baseWidth,
                                              static_cast<float>(s.height) / baseHeight, 1.0f));
}

Color Gui::color() { return State().color; }

void Gui::SetColor(Color c) { State().color = c; }

// Maps two opposite corners and sorts them, so a mirroring matrix still gives a positive size. The
// result is upright, so a rotation in the matrix is not carried over. With the identity on a
// screen 1080 high, y 100 and height 50 give a lower edge at 1080 - 150 = 930.
Rect Gui::ToScreen(const Rect& r) {
    const Matrix& m = State().matrix;
    const glm::vec4 a = m * glm::vec4(r.x, r.y, 0.0f, 1.0f);
    const glm::vec4 b = m * glm::vec4(r.x + r.w, r.y + r.h, 0.0f, 1.0f);
    const float left = std::min(a.x, b.x), right = std::max(a.x, b.x);
    const float top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
    return Rect{left, ScreenHeight() - bottom, right - left, bottom - top};
}

float Gui::TextScale() {
    const Matrix& m = State().matrix;
    // The length of the second column is the vertical scale, so stretching the canvas sideways
    // does not change the text size.
    return glm::length(glm::vec3(m[1]));
}

UiPainter* Gui::Painter() {
    Engine* engine = Engine::Current();
    return engine ? engine->ui().painter() : nullptr;
}

bool Gui::Painting() { return Painter() != nullptr; }

void Gui::SetTopLayer(bool top) {
    if (UiPainter* painter = Painter()) painter->SetTopLayer(top);
}

void Gui::ResetState() {
    GuiState& s = State();
    s.matrix = Matrix{1.0f};
    s.color = Color::White();
}

void Gui::Label(const Rect& r, const std::string& text, const GuiStyle& style) {
    UiPainter* painter = Painter();
    if (!painter || !Drawable(r)) return;
    const Rect screen = ToScreen(r);
    const Color tint = color();
    if (style.background.a > 0.0f) painter->FillRect(screen, Multiply(style.background, tint));
    // Tested after the background, so a label without text still paints its box.
    if (text.empty()) return;
    const float px = style.fontSize * TextScale();
    if (px <= 0.0f) return;
    // Bold text is a second copy moved right by 1/24 of the text size, at least one pixel: 2
    // pixels at size 48.
    const float boldOffset = std::max(1.0f, px / 24.0f);
    auto draw = [&](Rect at, Color c) {
        painter->Text(at, text, px, c, style.alignment);
        if (style.bold)
            painter->Text(Rect{at.x + boldOffset, at.y, at.w, at.h}, text, px, c, style.alignment);
    };
    if (style.shadowColor.a > 0.0f) {
        const float d = std::max(1.0f, px / 16.0f);
        // Drawn first so that it lies under the text. Screen y grows upwards, so subtracting d
        // moves the shadow down; at size 32 it is 2 pixels right and 2 down.
        draw(Rect{screen.x + d, screen.y - d, screen.w, screen.h},
             Multiply(style.shadowColor, tint));
    }
    draw(screen, Multiply(style.textColor, tint));
}

void Gui::Label(const Rect& r, const std::string& text, const std::string& image,
                const GuiStyle& style) {
    if (image.empty()) {
        Label(r, text, style);
        return;
    }
    if (!Painter() || !Drawable(r)) return;
    // The image is a square a little taller than the text but no taller than the row. With font
    // size 20 in a high enough row, the side is 26 and the gap 5, so the text starts 31 units in.
    const float side = std::min(r.h, style.fontSize * 1.3f);
    const float gap = style.fontSize * 0.25f;
    if (style.background.a > 0.0f) Box(r, style.background);
    DrawTexture(Rect{r.x, r.y + (r.h - side) * 0.5f, side, side}, image);
    GuiStyle textStyle = style;
    // The background already covers the whole rectangle; left in the copy, it would be painted
    // again behind the text and a translucent one would look denser there.
    textStyle.background = Color::Clear();
    // If the image and gap use up the width, this rectangle is not drawable and only the text is
    // dropped.
    Label(Rect{r.x + side + gap, r.y, r.w - side - gap, r.h}, text, textStyle);
}

void Gui::DrawTexture(const Rect& r, const std::string& textureName) {
    DrawTexture(r, textureName, Color::White());
}

void Gui::DrawTexture(const Rect& r, const std::string& textureName, Color tint) {
    UiPainter* painter = Painter();
    if (!painter || textureName.empty() || !Drawable(r)) return;
    // The given tint and the current color multiply, so fading the current color fades textures
    // along with text and boxes.
    painter->Texture(ToScreen(r), textureName, Multiply(tint, color()));
}

void Gui::Box(const Rect& r, Color fill, Color outline) {
    UiPainter* painter = Painter();
    if (!painter || !Drawable(r)) return;
    const Rect screen = ToScreen(r);
    const Color tint = color();
    if (fill.a > 0.0f) painter->FillRect(screen, Multiply(fill, tint));
    // The outline follows the fill so that it stays on top, and its width grows with the matrix
    // but never falls below one pixel.
    if (outline.a > 0.0f)
        painter->StrokeRect(screen, Multiply(outline, tint), std::max(1.0f, TextScale()));
}

}  // namespace rt
