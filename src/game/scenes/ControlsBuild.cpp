/*
 * Adds two round bases and two knobs to a touch canvas, in the order base, knob, base, knob. The
 * bases share one look, while a knob's component type and colour set the stick apart from the
 * attack pad.
 */
#include "game/scenes/ControlsBuild.h"

#include "game/controls/AttackPad.h"
#include "game/controls/TouchPad.h"
#include "runtime/ui/Image.h"

namespace {
constexpr rt::Color kBase{1.0f, 1.0f, 1.0f, 0.18f};
constexpr rt::Color kBaseRim{1.0f, 1.0f, 1.0f, 0.45f};
constexpr rt::Color kStickKnob{0.55f, 0.78f, 1.0f, 0.80f};
constexpr rt::Color kAttackKnob{1.0f, 0.55f, 0.45f, 0.80f};
constexpr rt::Color kKnobRim{1.0f, 1.0f, 1.0f, 0.90f};

void AddBase(rt::Scene& scene, rt::Transform& parent, const char* name) {
    auto& img = scene.CreateObject(name, &parent).AddComponent<rt::Image>();
    img.circle = true;
    img.color = kBase;
    img.outline = kBaseRim;
    img.anchor = {0.0f, 0.0f};
}

// Knob is the component to create; it must have color and outline members, as these are set on it
// directly.
template <class Knob>
void AddKnob(rt::Scene& scene, rt::Transform& parent, const char* name, rt::Color color) {
    auto& knob = scene.CreateObject(name, &parent).AddComponent<Knob>();
    knob.color = color;
    knob.outline = kKnobRim;
}
}  // namespace

void BuildTouchControls(rt::Scene& scene, rt::Transform& touchControl) {
    // Either name alone stops the build, so a canvas that already holds one pad does not get the
    // other.
    if (touchControl.Find("TouchPad") || touchControl.Find("AttackPad")) return;
    // Each knob comes after its background so that it draws on top and takes the finger.
    AddBase(scene, touchControl, "TouchBackground");
    AddKnob<TouchPad>(scene, touchControl, "TouchPad", kStickKnob);
    AddBase(scene, touchControl, "AttackBackground");
    AddKnob<AttackPad>(scene, touchControl, "AttackPad", kAttackKnob);
}
