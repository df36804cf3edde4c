#pragma once
#include <string>

#include "runtime/scene/Component.h"

// The how-to-play page over the lobby or the match: F1 or its button opens it, F1, Escape or
// its Close button closes it. F1 does nothing while another window is open, so the page never
// lands on top of a question waiting for an answer.
class HowToPlay : public rt::Component {
  public:
    static constexpr const char* kToggleKey = "f1";
    rt::GameObject* window = nullptr;  // a modal window, inactive while closed

    // The page's text, section by section, as the page shows it.
    static const std::string& ControlsText();
    static const std::string& PoolsText();

    void Update() override;
    void Open();
    void Close();
    bool IsOpen() const;
};
