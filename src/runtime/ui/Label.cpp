/*
 * Draws its text at the canvas scale, clipped to its rectangle on request; empty text draws
 * nothing.
 */
#include "runtime/ui/Label.h"

namespace rt {

void Label::Draw(UiPainter& painter) {
    if (text.empty()) return;
    const Rect r = ScreenRect();
    if (clip) painter.PushClip(r);
    painter.Text(r, text, fontSize * CanvasScale(), color, align, !topAligned);
    if (clip) painter.PopClip();
}

}  // namespace rt
