#pragma once
#include "runtime/scene/Component.h"

// Fights the player's side of a bout without a person: every short while it picks a sensible
// command for the distance and the opponent's state and issues it to the player's fighter as
// every control does, so it pays the same costs and obeys the same guards as a person's. It draws
// from the scene's seeded random source, so a seed replays the same bout. Between bouts it presses
// the banner with the pointer, as a player taps it, a moment after it shows.
class PlayerBot : public rt::Component {
  public:
    // Press the result banner to fight the next bout; the start banner is always pressed.
    bool restartBouts = true;

    void Update() override;
    // The banner press goes in after every Update, so the GUI pass of this frame takes it.
    void LateUpdate() override;

  private:
    void Decide();
    void BackKick();
    float nextDecision_ = 0.5f;
    float resultShownFor_ = 0.0f;
    bool pressBanner_ = false;
};
