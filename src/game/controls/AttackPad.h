#pragma once
#include <optional>

#include "game/controls/TouchPad.h"
#include "game/fighter/FighterCommand.h"

// The on-screen attack control in the lower-right corner: a second knob, built and tracked like
// the movement stick, whose direction selects an attack. The knob's offset is cut into a
// 21 x 21 grid of whole steps and fixed regions of the grid stand for the moves. It reads no
// gamepad; the stick does that.
class AttackPad : public TouchPad {
  public:
    enum Region : int {
        None = 0,
        Walk,
        Jump,
        Defence,
        LeftPunch,
        RightPunch,
        JumpKick,
        JumpPunch,
        BackPunch,
        BackKick,
        LeftKick,
        RightKick,
        EnergyWind,
    };

    void Start() override;
    void FixedUpdate() override;
    void Update() override;

    void ButtonUp() override;
    void HandleInput(rt::Vector3 point) override;

    // The grid step of a displacement component in radius units, truncated towards zero.
    static int Quantise(float v);
    // The region of grid cell (f, g), by the first row of the table that holds it.
    static Region RegionOf(int f, int g);
    // The command a region stands for; none outside the regions.
    static std::optional<FighterCommand> CommandOf(Region region);
    // Makes the request of a region for the player fighter.
    static void Request(GameRuleCtrl& rule, Region region);

  protected:
    void LayOutControl() override;
    bool Claims(rt::Vector2 p) const override;
};
