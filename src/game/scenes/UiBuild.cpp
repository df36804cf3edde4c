#include "game/scenes/UiBuild.h"

#include "runtime/ui/Widget.h"

namespace uibuild {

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

rt::Button& AddButton(rt::Scene& scene, rt::Transform& parent, const std::string& name,
                      const Place& place, const std::string& text, float fontSize,
                      std::function<void()> onClick) {
    rt::GameObject& g = scene.CreateObject(name, &parent);
    auto& b = g.AddComponent<rt::Button>();
    Apply(b, place);
    b.onClick = std::move(onClick);
    rt::GameObject& t = scene.CreateObject("Text", &g.transform());
    auto& l = t.AddComponent<rt::Label>();
    l.stretch = true;
    l.text = text;
    l.fontSize = fontSize;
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

}  // namespace uibuild
