#pragma once
#include <array>

#include "runtime/core/Rect.h"
#include "runtime/scene/Component.h"

namespace rt {
class Widget;
}

// Lays out the match's own widgets around what has a fixed place: the HUD's panels and clock
// at the top, the stick and the attack pad in the lower corners. The chat panel and its
// command line hang under the player's panel at the left; the host, join and menu buttons in
// a row under the clock; the banner under both; the small commands along the bottom between
// the stick and the pad. Heights of the HUD follow the screen's height while widgets follow
// the canvas scale, so the gaps are worked out anew whenever the screen changes shape.
class MatchLayout : public rt::Component {
  public:
    static constexpr float kGap = 20.0f;

    void Start() override;
    void Update() override;

    // Lays everything out for the current screen now.
    void LayOut();

  private:
    // How far below the top of the safe area, in canvas units, a HUD rectangle ends.
    float BelowHud(const rt::Rect& canvasRect);
    rt::Widget* Find(const char* path);

    std::array<float, 6> laidOutFor_{};
};
