/*
 * Builds a scene's interface and sound out of components. A widget helper creates an object under
 * the given parent, adds the component, copies the layout from a Place and returns a reference so
 * that the caller can adjust it further. A canvas therefore comes first and its widgets after it.
 * AddPage is put together from AddShade and AddPanel, and both kinds of button come from one
 * template.
 */
#include "game/scenes/UiBuild.h"

#include "game/lobby/PrefKeys.h"
#include "runtime/audio/AudioLevels.h"
#include "runtime/audio/MusicSource.h"
#include "runtime/core/Assets.h"
#include "runtime/ui/InterfaceSounds.h"
#include "runtime/ui/Widget.h"

namespace uibuild {

namespace {
rt::AudioClip Clip(const std::string& name) {
    return rt::AudioClip{name, rt::Assets::Path("sounds/" + name + ".wav")};
}
}  // namespace

void AddSoundtrack(rt::GameObject& on, const std::string& music) {
    on.AddComponent<rt::AudioLevels>();
    auto& loop = on.AddComponent<rt::MusicSource>();
    loop.clip = Clip(music);
    // Must be the same key as the interface sounds take below, or one switch would no longer
    // silence both.
    loop.switchPreference = prefkeys::Sound;
    auto& ui = on.AddComponent<rt::InterfaceSounds>();
    ui.press = Clip("button");
    ui.open = Clip("dialog");
    ui.switchPreference = prefkeys::Sound;
}

rt::GameObject& Canvas(rt::Scene& scene, const std::string& name) {
    rt::GameObject& g = scene.CreateObject(name);
    g.SetLayer(5);
    auto& root = g.AddComponent<rt::Widget>();
    root.stretch = true;
    root.safeArea = true;  // nothing is laid out under a system bar or a camera cut-out
    return g;
}

rt::Label& AddLabel(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                    const Place& place, const std::string& text, float fontSize) {
    rt::GameObject& g = scene.CreateObject(name, &parent);
    auto& l = g.AddComponent<rt::Label>();
    Apply(l, place);
    l.text = text;
    l.fontSize = fontSize;
    return l;
}

namespace {
// B must derive from rt::Button, since the click handler is set through that base. The concrete
// type is returned so that AddExplainedButton can still set its own field.
template <class B>
B& AddButtonOf(rt::Scene& scene, rt::Transform& parent, const std::string& name, const Place& place,
               const std::string& text, float fontSize, std::function<void()> onClick) {
    rt::GameObject& g = scene.CreateObject(name, &parent);
    auto& b = g.AddComponent<B>();
    Apply(b, place);
    rt::Button& button = b;
    button.onClick = std::move(onClick);
    rt::GameObject& t = scene.CreateObject("Text", &g.transform());
    auto& l = t.AddComponent<rt::Label>();
    // The label stretches with the button instead of taking a Place, so the button's size is given
    // only once.
    l.stretch = true;
    l.text = text;
    l.fontSize = fontSize;
    return b;
}
}  // namespace

void ExplainedButton::OnPointerClick(const rt::PointerEventInfo& e) {
    // Both conditions are needed: calling an empty std::function would throw, so a dimmed button
    // without a handler falls through to the base class.
    if (!interactable && onRefused) {
        onRefused();
        return;
    }
    rt::Button::OnPointerClick(e);
}

rt::Button& AddButton(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                      const Place& place, const std::string& text, float fontSize,
                      std::function<void()> onClick) {
    return AddButtonOf<rt::Button>(scene, parent, name, place, text, fontSize, std::move(onClick));
}

ExplainedButton& AddExplainedButton(rt::Scene& scene, rt::Transform& parent,
                                    const std::string& name, const Place& place,
                                    const std::string& text, float fontSize,
                                    std::function<void()> onClick,
                                    std::function<void()> onRefused) {
    auto& b = AddButtonOf<ExplainedButton>(scene, parent, name, place, text, fontSize,
                                           std::move(onClick));
    b.onRefused = std::move(onRefused);
    return b;
}

rt::Image& AddShade(rt::GameObject& window, rt::Color color) {
    auto& shade = window.AddComponent<rt::Image>();
    shade.stretch = true;
    shade.fullScreen = true;  // a modal window dims the whole screen, bars included
    shade.color = color;
    shade.raycastTarget = true;
    return shade;
}

rt::Image& AddPanel(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                    const Place& place, rt::Color color) {
    rt::GameObject& g = scene.CreateObject(name, &parent);
    auto& img = g.AddComponent<rt::Image>();
    Apply(img, place);
    img.color = color;
    return img;
}

rt::Image& AddPage(rt::Scene& scene, rt::GameObject& window, rt::Vector2 size) {
    AddShade(window, kPageShade);
    // Anchor and pivot at one half with no offset centre the frame: on a 1920 x 1080 canvas a 1200
    // x 800 page spans 360 to 1560 across and 140 to 940 down.
    auto& frame = AddPanel(scene, window.transform(), "Frame",
                           Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, size}, kPageColor);
    frame.safeArea = true;
    frame.rounding = 18.0f;
    frame.outline = kPageOutline;
    return frame;
}

}  // namespace uibuild
