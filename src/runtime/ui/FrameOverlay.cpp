/*
 * Averages the real frame time into a rate and paints it, with the engine's phase timings, in a
 * small translucent box. Update keeps averaging while the box is hidden, so the figure has already
 * settled when it is switched on. OnGUI and Text both take their lines from Rows, which keeps the
 * painted and the textual form in step. When it paints, OnGUI sets a matrix that fits the screen's
 * height, then asks Placement for a spot clear of the interface's controls.
 */
#include "runtime/ui/FrameOverlay.h"

#include <cstdio>
#include <glm/gtc/matrix_transform.hpp>
#include <string>
#include <vector>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Gui.h"
#include "runtime/ui/UiSystem.h"

namespace rt {
namespace {
// Tall enough for the lines to read on a phone held at arm's length; the overlay keeps its
// proportions on any screen shape.
constexpr float kCanvasHeight = 480.0f;
constexpr float kWidth = 150.0f;
constexpr float kLineHeight = 11.0f;
constexpr float kTop = 124.0f;
// About half a second of frames at 60 per second.
constexpr float kSmoothing = 0.06f;

struct Row {
    const char* name;
    std::string value;
};

std::string Milliseconds(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f ms", ms);
    return buf;
}

std::vector<Row> Rows(float fps, const FrameTimings& t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", fps);
    return {{"fps", buf},
            {"input", Milliseconds(t.input)},
            {"physics", Milliseconds(t.physics)},
            {"update", Milliseconds(t.update)},
            {"animation", Milliseconds(t.animation)},
            {"render", Milliseconds(t.render)},
            {"gui", Milliseconds(t.gui)}};
}
// The comparisons are strict, so rectangles that merely share an edge do not overlap, and a box
// may sit flush against a control.
bool Overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
}  // namespace

Rect FrameOverlay::Placement(Vector2 box, Vector2 screenPixels, float scale,
                             const std::vector<Rect>& controls) {
    // Works in GUI units until the overlap test. A 1920 x 960 screen at scale 2 is 960 x 480
    // units, so a 150 x 85 box gets midX 405 and its first place is (405, 124).
    const float width = screenPixels.x / scale, height = screenPixels.y / scale;
    constexpr float kMargin = 8.0f;
    const float midX = (width - box.x) * 0.5f, midY = (height - box.y) * 0.5f;
    const float right = width - box.x - kMargin, bottom = height - box.y - kMargin;
    const Vector2 places[] = {{midX, kTop},      {kMargin, midY},    {right, midY},
                              {midX, bottom},    {kMargin, kMargin}, {right, kMargin},
                              {kMargin, bottom}, {right, bottom},    {midX, midY}};
    for (const Vector2& p : places) {
        // The controls are measured from the bottom left, so the box's lower edge becomes its y.
        // At scale 2 on 960 pixels, a box 85 high at 124 starts at 960 - (124 + 85) * 2 = 542.
        const Rect pixels{p.x * scale, screenPixels.y - (p.y + box.y) * scale, box.x * scale,
                          box.y * scale};
        bool clear = true;
        for (const Rect& c : controls) clear = clear && !Overlap(pixels, c);
        if (clear) return Rect{p.x, p.y, box.x, box.y};
    }
    return Rect{places[0].x, places[0].y, box.x, box.y};
}

void FrameOverlay::Update() {
    if (engine().input().GetKeyDown(kToggleKey)) visible = !visible;
    const float dt =
        engine().time().unscaledDeltaTime;  // frames per real second, whatever the time scale
    // Keeps smoothedDelta_ either zero, before the first measured frame, or positive, which
    // FramesPerSecond relies on when it divides.
    if (dt <= 0.0f) return;
    // The first frame is taken whole, so the average need not climb from zero. After that a single
    // slow frame counts for little: from 0.016, a frame of 0.116 gives 0.016 + 0.1 * 0.06 = 0.022.
    smoothedDelta_ =
        smoothedDelta_ <= 0.0f ? dt : smoothedDelta_ + (dt - smoothedDelta_) * kSmoothing;
}

float FrameOverlay::FramesPerSecond() const {
    return smoothedDelta_ > 0.0f ? 1.0f / smoothedDelta_ : 0.0f;
}

std::string FrameOverlay::Text() const {
    std::string text;
    for (const Row& row :
         Rows(FramesPerSecond(), const_cast<FrameOverlay*>(this)->engine().timings())) {
        if (!text.empty()) text += "\n";
        text += std::string(row.name) + " " + row.value;
    }
    return text;
}

void FrameOverlay::OnGUI() {
    if (!visible || !Gui::Painting()) return;
    const Screen& s = engine().screen();
    const float k = static_cast<float>(s.height) / kCanvasHeight;
    // A screen without height would make Placement divide by zero.
    if (k <= 0.0f) return;
    Gui::SetMatrix(glm::scale(Gui::Matrix{1.0f}, glm::vec3(k, k, 1.0f)));
    const std::vector<Row> rows = Rows(FramesPerSecond(), engine().timings());
    // Seven rows of 11 units plus 8 make the box 85 high, which leaves 4 units above the first
    // line and 4 below the last.
    const Rect box =
        Placement(Vector2(kWidth, kLineHeight * static_cast<float>(rows.size()) + 8.0f),
                  Vector2(static_cast<float>(s.width), static_cast<float>(s.height)), k,
                  engine().ui().ControlRects());
    // The widgets draw after the GUI pass; the overlay must still be readable over them.
    Gui::SetTopLayer(true);
    Gui::Box(box, Color{0.0f, 0.0f, 0.0f, 0.6f}, Color{1.0f, 1.0f, 1.0f, 0.25f});
    GuiStyle name;
    name.fontSize = 9.0f;
    name.textColor = Color{0.75f, 0.85f, 0.75f, 1.0f};
    GuiStyle value = name;
    value.textColor = Color{0.9f, 1.0f, 0.9f, 1.0f};
    value.alignment = TextAlign::Right;
    float y = box.y + 4.0f;
    for (const Row& row : rows) {
        const Rect line{box.x + 6.0f, y, box.w - 12.0f, kLineHeight};
        Gui::Label(line, row.name, name);
        Gui::Label(line, row.value, value);
        y += kLineHeight;
    }
    // The layer is shared by whatever draws through Gui next, so leaving it on would lift other
    // components' drawing above the widgets too.
    Gui::SetTopLayer(false);
}

}  // namespace rt
