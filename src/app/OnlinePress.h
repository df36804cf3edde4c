#pragma once
#include <string>

#include "runtime/scene/Component.h"

// Takes a player from the lobby into online play by tapping, the way a player does: in the
// lobby, once signed in and the version check is done, "Online Play"; in the match, once it
// is ready for online play (game-services play, the master's address settled, the button
// taking presses, which it does once the account's score has loaded), Host or Join. Each tap is
// made once; the app puts one of these into each scene it opens until the match button has
// been pressed.
class OnlinePress : public rt::Component {
  public:
    // "Host" or "Join": the child of "TouchControl" to press in the match.
    std::string button = "Host";
    bool pressed() const { return pressed_; }

    void LateUpdate() override;

  private:
    // The path of the control to tap now, or empty while none is ready.
    std::string Ready() const;
    bool pressed_ = false;
};
