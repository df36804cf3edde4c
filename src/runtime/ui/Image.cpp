/*
 * Paints a widget's rectangle from one source, preferring the picture, then the texture, then the
 * flat colour, and strokes the outline last so that it lies over the fill.
 */
#include "runtime/ui/Image.h"

namespace rt {

void Image::Draw(UiPainter& painter) {
    const Rect r = ScreenRect();
    // A circle ignores picture, texture and rounding, and takes its diameter from the width alone.
    if (circle) {
        painter.Circle(r.Center(), r.w * 0.5f, color, true);
        if (outline.a > 0) painter.Circle(r.Center(), r.w * 0.5f, outline, false);
        return;
    }
    if (picture && !picture->empty()) {
        painter.Picture(r, picture, color);
    } else if (!texture.empty()) {
        painter.Texture(r, texture, color);
    } else if (color.a > 0) {
        painter.FillRect(r, color, rounding * CanvasScale());
    }
    if (outline.a > 0)
        painter.StrokeRect(r, outline, 2.0f * CanvasScale(), rounding * CanvasScale());
}

}  // namespace rt
