#pragma once
#include <glm/mat4x4.hpp>
#include <string>

#include "runtime/ui/UiTypes.h"

namespace rt {

// How the immediate-mode GUI draws a piece of text. Sizes are in GUI units, so they follow the
// GUI matrix like the rectangles do.
struct GuiStyle {
    float fontSize = 14.0f;
    Color textColor = Color::White();
    TextAlign alignment = TextAlign::Left;
    // The painter has a single face, so bold is drawn as a second pass a hair to the right.
    bool bold = false;
    // Drawn one unit down and right under the text when not clear; keeps text legible over the
    // arena.
    Color shadowColor = Color::Clear();
    // Filled behind the whole rectangle when not clear.
    Color background = Color::Clear();
};

// The immediate-mode GUI that components call from OnGUI. Rectangles are (x, y, width, height)
// with the origin at the top left and y growing downwards, in GUI units that the GUI matrix maps
// to screen pixels; the painter's rectangles are converted from them. Without a painter (a
// headless run) every drawing call returns at once, so the logic around it still runs.
//
// The matrix and the tint are shared state, as in the classic immediate GUIs: every OnGUI sets
// the matrix it draws with. Both go back to identity and white when a new frame begins.
class Gui {
  public:
    using Matrix = glm::mat4;

    static const Matrix& matrix();
    static void SetMatrix(const Matrix& m);
    // A pure scale that stretches a canvas of baseWidth x baseHeight over the whole screen.
    static Matrix CanvasScale(float baseWidth, float baseHeight);

    // Multiplied into every colour drawn, textures and text alike.
    static Color color();
    static void SetColor(Color c);

    // The screen-pixel rectangle (origin bottom-left) that a GUI rectangle covers.
    static Rect ToScreen(const Rect& guiRect);
    // Screen pixels per GUI unit, vertically: what text sizes scale by.
    static float TextScale();

    static void Label(const Rect& r, const std::string& text, const GuiStyle& style);
    // An image at the left of the rectangle, as tall as the text, and the text in the rest.
    static void Label(const Rect& r, const std::string& text, const std::string& image,
                      const GuiStyle& style);
    // Stretched over the rectangle, tinted by `tint` times the GUI colour.
    static void DrawTexture(const Rect& r, const std::string& textureName);
    static void DrawTexture(const Rect& r, const std::string& textureName, Color tint);
    static void Box(const Rect& r, Color fill, Color outline = Color::Clear());

    // True when the calls draw: a painter is plugged in.
    static bool Painting();
    // Later calls draw above the widgets as well (a diagnostic overlay), until switched back.
    static void SetTopLayer(bool top);
    // Identity matrix and white tint, as at the start of a frame.
    static void ResetState();

  private:
    static UiPainter* Painter();
};

}  // namespace rt
