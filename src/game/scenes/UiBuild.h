#pragma once
#include <functional>
#include <string>

#include "runtime/scene/Scene.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/Label.h"

// Small helpers the scene builders use to lay out widgets on the 1920 x 1080 canvas.
namespace uibuild {

struct Place {
    rt::Vector2 anchor{0.5f, 0.5f};
    rt::Vector2 pivot{0.5f, 0.5f};
    rt::Vector2 offset{0.0f, 0.0f};
    rt::Vector2 size{100.0f, 40.0f};
};

template <class W>
void Apply(W& w, const Place& p) {
    w.anchor = p.anchor;
    w.pivot = p.pivot;
    w.offset = p.offset;
    w.size = p.size;
}

rt::GameObject& Canvas(rt::Scene& scene, const std::string& name);
rt::Label& AddLabel(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                    const Place& place, const std::string& text, float fontSize);
// A button that, while it cannot be used, still answers a click: with `onRefused`, which says
// why, so that a dimmed button is never silent.
class ExplainedButton : public rt::Button {
  public:
    std::function<void()> onRefused;
    void OnPointerClick(const rt::PointerEventInfo& e) override;
};

// A button with its text in a Label on its first child.
rt::Button& AddButton(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                      const Place& place, const std::string& text, float fontSize,
                      std::function<void()> onClick);
ExplainedButton& AddExplainedButton(rt::Scene& scene, rt::Transform& parent,
                                    const std::string& name, const Place& place,
                                    const std::string& text, float fontSize,
                                    std::function<void()> onClick, std::function<void()> onRefused);
// The full-screen shade of a modal window: it swallows the pointer behind the window.
rt::Image& AddShade(rt::GameObject& window, rt::Color color);
// The scene's music loop (sounds/NAME.wav) and the interface's press and window sounds, all
// silent while the player's Sound switch is off.
void AddSoundtrack(rt::GameObject& on, const std::string& music);
rt::Image& AddPanel(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                    const Place& place, rt::Color color);

// The look of a page over a scene (the how-to-play page, the settings, the services screens).
inline constexpr rt::Color kPageShade{0.0f, 0.0f, 0.0f, 0.6f};
inline constexpr rt::Color kPageColor{0.09f, 0.12f, 0.18f, 1.0f};
inline constexpr rt::Color kPageOutline{0.45f, 0.75f, 0.95f, 1.0f};
// Shades the whole screen behind `window` and puts a page of `size` canvas units in its middle,
// inside the safe area: the "Frame" that the page's widgets go on.
rt::Image& AddPage(rt::Scene& scene, rt::GameObject& window, rt::Vector2 size);

}  // namespace uibuild
