#pragma once
#include <string>

#include "runtime/scene/Component.h"

// Presses the match's Host or Join button once, the way a player taps it, as soon as the match
// is ready for online play: game-services play, the master server's address settled, and the
// button taking presses (it does once the account's score has loaded). It then stays idle; a
// reloaded match scene has none.
class OnlinePress : public rt::Component {
public:
    // "Host" or "Join": the child of "TouchControl" to press.
    std::string button = "Host";
    bool pressed() const { return pressed_; }

    void LateUpdate() override;

private:
    bool Ready() const;
    bool pressed_ = false;
};
