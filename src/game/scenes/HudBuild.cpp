/*
 * Builds the in-match overlay objects, each under a fixed name that is looked up first. The style
 * functions form a chain: NameStyle gives the common base, and the grade and clock styles copy it
 * and change what differs. BuildHud hands these styles and the texture names to the two GUI
 * components, which share one object.
 */
#include "game/scenes/HudBuild.h"

#include "game/match/CharacterStatusGui.h"
#include "game/match/GameTimerGui.h"
#include "runtime/ui/FrameOverlay.h"

namespace {
// Dark and soft enough to lift white text off a bright floor without boxing it in.
constexpr rt::Color kShadow{0.0f, 0.0f, 0.0f, 0.75f};

rt::GuiStyle NameStyle() {
    rt::GuiStyle s;
    s.fontSize = 13.0f;
    s.textColor = rt::Color::White();
    s.alignment = rt::TextAlign::Left;
    s.bold = true;
    s.shadowColor = kShadow;
    return s;
}

// Takes the left alignment and bold face from NameStyle, so a change there reaches the grade mark
// and the clock too.
rt::GuiStyle GradeMarkStyle() {
    rt::GuiStyle s = NameStyle();
    s.fontSize = 17.0f;
    // A black grade must still show against the dark arena walls.
    s.shadowColor = rt::Color{1.0f, 1.0f, 1.0f, 0.45f};
    return s;
}

rt::GuiStyle ClockStyle() {
    rt::GuiStyle s = NameStyle();
    s.fontSize = 20.0f;
    s.alignment = rt::TextAlign::Center;
    s.background = rt::Color{0.0f, 0.0f, 0.0f, 0.35f};
    return s;
}
}  // namespace

void BuildHud(rt::Scene& scene) {
    if (!scene.Find("HUD")) {
        rt::GameObject& hud = scene.CreateObject("HUD");
        hud.AddComponentWith<CharacterStatusGui>([](CharacterStatusGui& g) {
            g.nameLabelStyle = NameStyle();
            g.ScoreLabelStyle = GradeMarkStyle();
            g.backLifeBarTexture = "life_bar_back";
            g.frontLifeBarTexture = "life_bar_front";
        });
        hud.AddComponentWith<GameTimerGui>([](GameTimerGui& g) {
            g.timerIcon = "timer_icon";
            g.timerLabelStyle = ClockStyle();
        });
    }
    // Checked apart from "HUD", so a scene that already has one of the two objects still gets the
    // other.
    if (!scene.Find("FrameOverlay"))
        scene.CreateObject("FrameOverlay").AddComponent<rt::FrameOverlay>();
}
