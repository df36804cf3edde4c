#pragma once
#include "runtime/scene/Component.h"

// Fights the player's side of a bout without a person: every short while it picks a sensible
// command for the distance and the opponent's state and issues it through the match
// controller's relays, so it pays the same costs and obeys the same guards as the on-screen
// controls. It draws from the scene's seeded random source, so a seed replays the same bout.
class PlayerBot : public rt::Component {
public:
    // Restart the next bout by itself once a result is shown.
    bool restartBouts = false;

    void Update() override;

private:
    void Decide();
    float nextDecision_ = 0.5f;
    float resultShownFor_ = 0.0f;
};
