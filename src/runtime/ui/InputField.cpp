#include "runtime/ui/InputField.h"

#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

namespace {
// Counts code points, so a masked password shows one star per character typed.
size_t CodePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}
void PopCodePoint(std::string& s) {
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if ((c & 0xC0) != 0x80) break;
    }
}
}  // namespace

std::string InputField::DisplayText() const {
    if (text.empty()) return placeholder;
    if (password) return std::string(CodePoints(text), '*');
    return text;
}

void InputField::Draw(UiPainter& painter) {
    const Rect r = ScreenRect();
    const float k = CanvasScale();
    painter.FillRect(r, Color{0.05f, 0.05f, 0.08f, 0.8f}, 6.0f * k);
    painter.StrokeRect(r, focused_ ? Color{1.0f, 0.85f, 0.3f, 1.0f} : Color{0.6f, 0.6f, 0.7f, 0.9f}, 2.0f * k, 6.0f * k);
    Rect inner{r.x + 10.0f * k, r.y, r.w - 20.0f * k, r.h};
    const Color c = text.empty() ? Color{0.6f, 0.6f, 0.6f, 1.0f} : Color::White();
    painter.Text(inner, DisplayText() + (focused_ ? "|" : ""), fontSize * k, c, TextAlign::Left);
}

void InputField::OnPointerClick(const PointerEventInfo&) {
    if (interactable) engine().ui().SetFocus(this);
}

void InputField::OnText(const std::string& typed) {
    for (unsigned char c : typed) {
        if (c < 0x20 || c == 0x7F) continue;  // control characters never enter a field
        if (CodePoints(text) >= maxLength && (c & 0xC0) != 0x80) break;
        text.push_back(static_cast<char>(c));
    }
}

void InputField::OnKey(std::string_view key) {
    if (key == "backspace") {
        PopCodePoint(text);
    } else if (key == "return" || key == "keypad enter") {
        if (onSubmit) {
            auto callback = onSubmit;
            callback();
        }
    } else if (key == "escape") {
        engine().ui().SetFocus(nullptr);
    }
}

}  // namespace rt
