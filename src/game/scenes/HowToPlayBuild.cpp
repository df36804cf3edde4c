#include "game/scenes/HowToPlayBuild.h"

#include "game/lobby/HowToPlay.h"
#include "runtime/ui/ModalWindow.h"

using uibuild::Place;

namespace {
constexpr rt::Color kShade{0.0f, 0.0f, 0.0f, 0.6f};
constexpr rt::Color kWindow{0.09f, 0.12f, 0.18f, 1.0f};

rt::Label& Section(rt::Scene& scene, rt::Transform& parent, const char* name, float y, float height,
                   const std::string& text) {
    auto& l = uibuild::AddLabel(scene, parent, name,
                                Place{{0.5f, 1}, {0.5f, 1}, {0, y}, {1500, height}}, text, 28);
    l.align = rt::TextAlign::Left;
    l.topAligned = true;
    return l;
}
}  // namespace

HowToPlay& BuildHowToPlay(rt::Scene& scene, rt::Transform& buttonParent, const Place& place,
                          float fontSize) {
    rt::GameObject& canvas = uibuild::Canvas(scene, "HowToPlay");
    auto& page = canvas.AddComponent<HowToPlay>();

    rt::GameObject& w = scene.CreateObject("Page", &canvas.transform());
    uibuild::AddShade(w, kShade);
    auto& frame =
        uibuild::AddPanel(scene, w.transform(), "Frame",
                          Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1600, 1000}}, kWindow);
    frame.safeArea = true;
    frame.rounding = 18.0f;
    frame.outline = rt::Color{0.45f, 0.75f, 0.95f, 1.0f};
    rt::Transform& f = frame.transform();
    uibuild::AddLabel(scene, f, "Title", Place{{0.5f, 1}, {0.5f, 1}, {0, -20}, {1500, 64}},
                      "How to Play", 48);
    page.controls = &Section(scene, f, "Controls", -100, 430, "");
    Section(scene, f, "Pools", -540, 350, HowToPlay::PoolsText());
    auto& close =
        uibuild::AddButton(scene, f, "Close", Place{{0.5f, 0}, {0.5f, 0}, {0, 24}, {260, 80}},
                           "Close", 34, [&page] { page.Close(); });
    auto& modal = w.AddComponent<rt::ModalWindow>();
    modal.defaultFocus.Reset(&close);
    modal.onCancel = [&page] { page.Close(); };
    w.SetActive(false);
    page.window = &w;

    uibuild::AddButton(scene, buttonParent, "HowToPlay", place, "How to Play", fontSize,
                       [&page] { page.Open(); });
    return page;
}
