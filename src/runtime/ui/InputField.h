#pragma once
#include <functional>
#include <string>

#include "runtime/ui/Widget.h"

namespace rt {

// A one-line text field. A click, Tab or the arrows give it the focus; typed text goes in at
// the cursor, Left/Right/Home/End move the cursor (with Shift they select), Backspace and Delete
// remove, Ctrl+A selects all, Ctrl+C/X/V copy, cut and paste through the clipboard, Enter
// submits. A password field shows one '*' per character and never gives its text away. Text
// wider than the field is cut to it and scrolls to keep the cursor in view.
class InputField : public Widget {
  public:
    InputField() { raycastTarget = true; }

    std::string text;
    std::string placeholder;
    bool password = false;
    bool interactable = true;
    size_t maxLength = 64;  // characters
    float fontSize = 28.0f;
    std::function<void()> onSubmit;

    bool focused() const { return focused_; }
    // What the field shows: the text, masked for a password, or the placeholder.
    std::string DisplayText() const;
    // The cursor and the other end of the selection, as byte offsets into `text`; equal when
    // nothing is selected. Kept within the text whatever was assigned to it.
    size_t cursor() const;
    size_t selectionAnchor() const;
    std::string SelectedText() const;
    // How far the text is scrolled to the left, in pixels, as last drawn.
    float scrollOffset() const { return scroll_; }

    void Draw(UiPainter& painter) override;
    void OnPointerClick(const PointerEventInfo& e) override;
    void OnText(const std::string& typed) override;
    bool OnKey(std::string_view key) override;
    void OnFocusChanged(bool focused) override;
    bool Interactable() const override { return interactable; }
    bool Focusable() const override { return interactable; }
    bool TakesText() const override { return interactable; }
    bool OnSubmit() override;

  private:
    void Clamp() const;
    void Insert(const std::string& typed);
    // Removes the selection; false when there was none.
    bool EraseSelection();
    size_t PreviousBoundary(size_t at) const;
    size_t NextBoundary(size_t at) const;
    // The part of the displayed text in front of byte offset `at` of the text.
    std::string DisplayPrefix(size_t at) const;

    bool focused_ = false;
    mutable size_t cursor_ = 0;
    mutable size_t anchor_ = 0;
    float scroll_ = 0.0f;
};

}  // namespace rt
