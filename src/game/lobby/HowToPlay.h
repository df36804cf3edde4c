#pragma once
#include <string>

#include "runtime/scene/Component.h"

namespace rt {
class Input;
class Label;
}  // namespace rt

// The how-to-play page over the lobby or the match: F1 or its button opens it, F1, Escape or
// its Close button closes it. F1 does nothing while another window is open, so the page never
// lands on top of a question waiting for an answer.
class HowToPlay : public rt::Component {
  public:
    static constexpr const char* kToggleKey = "f1";
    rt::GameObject* window = nullptr;  // a modal window, inactive while closed
    rt::Label* controls = nullptr;     // rewritten while the page is open

    // The page's text, section by section, as the page shows it: the controls name the keys
    // the player bound and the buttons as the connected pad calls them (an Xbox pad's names
    // with none connected).
    static std::string ControlsText(const rt::Input& input);
    static const std::string& PoolsText();

    void Update() override;
    void Open();
    void Close();
    bool IsOpen() const;
};
