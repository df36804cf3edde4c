#pragma once
#include <functional>
#include <string>

#include "runtime/ui/Widget.h"

namespace rt {

// A one-line text field. A click gives it the focus; typed text goes in, Backspace removes the
// last character, Enter submits. A password field shows one '*' per character.
class InputField : public Widget {
public:
    InputField() { raycastTarget = true; }

    std::string text;
    std::string placeholder;
    bool password = false;
    bool interactable = true;
    size_t maxLength = 64;
    float fontSize = 28.0f;
    std::function<void()> onSubmit;

    bool focused() const { return focused_; }
    // What the field shows: the text, masked for a password, or the placeholder.
    std::string DisplayText() const;

    void Draw(UiPainter& painter) override;
    void OnPointerClick(const PointerEventInfo& e) override;
    void OnText(const std::string& typed) override;
    void OnKey(std::string_view key) override;
    void OnFocusChanged(bool focused) override { focused_ = focused; }
    bool Focusable() const override { return interactable; }

private:
    bool focused_ = false;
};

}  // namespace rt
