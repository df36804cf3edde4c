#include "runtime/ui/Label.h"

namespace rt {

void Label::Draw(UiPainter& painter) {
    if (text.empty()) return;
    painter.Text(ScreenRect(), text, fontSize * CanvasScale(), color, align, !topAligned);
}

}  // namespace rt
