/*
 * Edits a single line of UTF-8 text held in a public string, with the cursor and selection anchor
 * kept as byte offsets into it. Typed and pasted text both go through Insert, which replaces the
 * selection, filters the input and enforces the length limit; OnKey handles the editing keys. As
 * other code may assign the text at any time, the offsets are repaired by Clamp when they are
 * needed rather than when the text changes. Draw measures the displayed form, masked for a
 * password, to place the caret, the selection and the scroll.
 */
#include "runtime/ui/InputField.h"

#include <algorithm>

#include "runtime/input/Clipboard.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

namespace {
// UTF-8 bytes after the first of a character have the form 10xxxxxx. In "é" (C3 A9), A9 & C0 is 80
// and continues, while C3 & C0 is C0 and starts the character.
bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Counts code points, so a masked password shows one star per character typed.
size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += Continuation(c) ? 0 : 1;
    return n;
}

// What typing or pasting may put in a one-line field: no control characters (a pasted line
// break ends the paste) and whole characters only.
std::string Printable(const std::string& typed) {
    std::string out;
    // Read as unsigned so that the bytes of multi-byte characters, 0x80 and up, pass the control
    // test instead of comparing as negative numbers.
    for (unsigned char c : typed) {
        if (c == '\n' || c == '\r') break;
        if (c < 0x20 || c == 0x7F) continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}
}  // namespace

std::string InputField::DisplayText() const {
    if (text.empty()) return placeholder;
    if (password) return std::string(CodePoints(text), '*');
    return text;
}

// Pulls both offsets back inside the text and then down to the start of a character, so that no
// edit splits one. It is const, and the offsets mutable, because the const getters need the repair
// too.
void InputField::Clamp() const {
    cursor_ = std::min(cursor_, text.size());
    anchor_ = std::min(anchor_, text.size());
    while (cursor_ > 0 && cursor_ < text.size() &&
           Continuation(static_cast<unsigned char>(text[cursor_])))
        --cursor_;
    while (anchor_ > 0 && anchor_ < text.size() &&
           Continuation(static_cast<unsigned char>(text[anchor_])))
        --anchor_;
}

size_t InputField::cursor() const {
    Clamp();
    return cursor_;
}

size_t InputField::selectionAnchor() const {
    Clamp();
    return anchor_;
}

std::string InputField::SelectedText() const {
    Clamp();
    const size_t a = std::min(cursor_, anchor_), b = std::max(cursor_, anchor_);
    return text.substr(a, b - a);
}

// Steps back at least one byte, then over continuation bytes. In "aé" (61 C3 A9) offset 3 goes to
// 2, which is a continuation byte, and on to 1.
size_t InputField::PreviousBoundary(size_t at) const {
    if (at == 0) return 0;
    --at;
    while (at > 0 && Continuation(static_cast<unsigned char>(text[at]))) --at;
    return at;
}

size_t InputField::NextBoundary(size_t at) const {
    if (at >= text.size()) return text.size();
    ++at;
    while (at < text.size() && Continuation(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}

bool InputField::EraseSelection() {
    Clamp();
    if (cursor_ == anchor_) return false;
    const size_t a = std::min(cursor_, anchor_), b = std::max(cursor_, anchor_);
    text.erase(a, b - a);
    cursor_ = anchor_ = a;
    return true;
}

// The selection goes first, so the characters it held count as free room. With maxLength 4 and
// "abc" in the field, typing "xy" over a selected "c" gives "abxy"; with nothing selected only the
// "x" fits.
void InputField::Insert(const std::string& typed) {
    EraseSelection();
    const std::string clean = Printable(typed);
    // Text assigned from code may already exceed maxLength, and the unsigned subtraction would
    // then wrap to a huge room.
    size_t room = maxLength > CodePoints(text) ? maxLength - CodePoints(text) : 0;
    size_t end = 0;
    while (end < clean.size() && room > 0) {
        // Takes a lead byte together with its continuation bytes and charges one character for
        // them, so the limit never cuts a character in half.
        ++end;
        while (end < clean.size() && Continuation(static_cast<unsigned char>(clean[end]))) ++end;
        --room;
    }
    text.insert(cursor_, clean, 0, end);
    cursor_ += end;
    anchor_ = cursor_;
}

void InputField::OnText(const std::string& typed) { Insert(typed); }

bool InputField::OnKey(std::string_view key) {
    Clamp();
    const Input& in = engine().input();
    const bool ctrl = in.CtrlHeld(), shift = in.ShiftHeld();
    // With Shift held the anchor stays behind and the range between the two is selected; without
    // it the anchor follows and the selection ends.
    auto moveTo = [&](size_t at) {
        cursor_ = at;
        if (!shift) anchor_ = at;
    };
    if (ctrl && key == "a") {
        anchor_ = 0;
        cursor_ = text.size();
    } else if (ctrl && (key == "c" || key == "x")) {
        // Returning true still marks the key as handled, and leaving here means Ctrl+X does not
        // erase the password either.
        if (password) return true;  // a password never leaves its field
        Clipboard::Set(SelectedText());
        if (key == "x") EraseSelection();
    } else if (ctrl && key == "v") {
        Insert(Clipboard::Get());
    } else if (key == "backspace") {
        if (!EraseSelection() && cursor_ > 0) {
            const size_t from = PreviousBoundary(cursor_);
            text.erase(from, cursor_ - from);
            cursor_ = anchor_ = from;
        }
    } else if (key == "delete") {
        if (!EraseSelection() && cursor_ < text.size())
            text.erase(cursor_, NextBoundary(cursor_) - cursor_);
    } else if (key == "left") {
        // Without Shift, an existing selection collapses to its left edge instead of moving a
        // character; Right does the same towards the right edge.
        moveTo(!shift && cursor_ != anchor_ ? std::min(cursor_, anchor_)
                                            : PreviousBoundary(cursor_));
    } else if (key == "right") {
        moveTo(!shift && cursor_ != anchor_ ? std::max(cursor_, anchor_) : NextBoundary(cursor_));
    } else if (key == "home") {
        moveTo(0);
    } else if (key == "end") {
        moveTo(text.size());
    } else {
        // Tells the caller the key was not used. A plain "a" ends here, since its character
        // arrives through OnText.
        return false;
    }
    return true;
}

bool InputField::OnSubmit() {
    if (!onSubmit) return false;
    auto callback = onSubmit;  // the handler may replace onSubmit while it runs
    callback();
    return true;
}

void InputField::OnFocusChanged(bool focused) {
    focused_ = focused;
    if (focused) cursor_ = anchor_ = text.size();
}

std::string InputField::DisplayPrefix(size_t at) const {
    // The mask has one star per character, not per byte, so the prefix is counted in code points
    // to keep the caret between the right stars.
    return password ? std::string(CodePoints(std::string_view(text).substr(0, at)), '*')
                    : text.substr(0, at);
}

void InputField::Draw(UiPainter& painter) {
    const Rect r = ScreenRect();
    const float k = CanvasScale();
    painter.FillRect(r, Color{0.05f, 0.05f, 0.08f, 0.8f}, 6.0f * k);
    painter.StrokeRect(r, focused_ ? Color{1.0f, 0.85f, 0.3f, 1.0f} : Color{0.6f, 0.6f, 0.7f, 0.9f},
                       2.0f * k, 6.0f * k);
    const Rect inner{r.x + 10.0f * k, r.y, std::max(0.0f, r.w - 20.0f * k), r.h};
    const float px = TextPixels(fontSize);
    painter.PushClip(inner);
    if (text.empty()) {
        scroll_ = 0.0f;
        painter.Text(inner, placeholder, px, Color{0.6f, 0.6f, 0.6f, 1.0f}, TextAlign::Left);
    } else {
        Clamp();
        const std::string shown = DisplayText();
        const float caretX = painter.TextWidth(DisplayPrefix(cursor_), px);
        const float width = painter.TextWidth(shown, px);
        const float caretRoom = 2.0f * k;
        // Scroll just enough to keep the cursor inside, and never past the end of the text.
        scroll_ = std::clamp(scroll_, caretX + caretRoom - inner.w, caretX);
        // With inner.w 100, k 1, a text 250 wide and the caret at 180, the first clamp lifts a
        // scroll of 0 to 182 - 100 = 82, and this one allows up to 252 - 100 = 152.
        scroll_ = std::clamp(scroll_, 0.0f, std::max(0.0f, width + caretRoom - inner.w));
        const float left = inner.x - scroll_;
        if (focused_ && cursor_ != anchor_) {
            const float anchorX = painter.TextWidth(DisplayPrefix(anchor_), px);
            const float a = std::min(caretX, anchorX), b = std::max(caretX, anchorX);
            painter.FillRect(Rect{left + a, r.y + r.h * 0.2f, b - a, r.h * 0.6f},
                             Color{0.30f, 0.45f, 0.80f, 0.85f});
        }
        painter.Text(Rect{left, r.y, std::max(width, inner.w) + scroll_, r.h}, shown, px,
                     Color::White(), TextAlign::Left);
        if (focused_)
            painter.FillRect(Rect{left + caretX, r.y + r.h * 0.18f, 2.0f * k, r.h * 0.64f},
                             Color::White());
    }
    // An empty field keeps its caret at the left edge, drawn over the placeholder.
    if (focused_ && text.empty())
        painter.FillRect(Rect{inner.x, r.y + r.h * 0.18f, 2.0f * k, r.h * 0.64f}, Color::White());
    painter.PopClip();
}

void InputField::OnPointerClick(const PointerEventInfo&) {
    if (interactable) engine().ui().SetFocus(this);
}

}  // namespace rt
