/*
 * Lays out the how-to-play page as a hidden modal window and wires both its buttons and the cancel
 * action to the HowToPlay component, which is returned once it has its window and controls label.
 */
#include "game/scenes/HowToPlayBuild.h"

#include "game/lobby/HowToPlay.h"
#include "runtime/ui/ModalWindow.h"

using uibuild::Place;

namespace {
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
    rt::Transform& f = uibuild::AddPage(scene, w, {1600, 1000}).transform();
    uibuild::AddLabel(scene, f, "Title", Place{{0.5f, 1}, {0.5f, 1}, {0, -20}, {1500, 64}},
                      "How to Play", 48);
    // Starts empty and is handed to the component, unlike the pools text, which is fixed here.
    // This block ends at 530 below the top, the pools run from 540 to 890, and Close begins at
    // 896.
    page.controls = &Section(scene, f, "Controls", -100, 430, "");
    Section(scene, f, "Pools", -540, 350, HowToPlay::PoolsText());
    auto& close =
        uibuild::AddButton(scene, f, "Close", Place{{0.5f, 0}, {0.5f, 0}, {0, 24}, {260, 80}},
                           "Close", 34, [&page] { page.Close(); });
    auto& modal = w.AddComponent<rt::ModalWindow>();
    modal.defaultFocus.Reset(&close);
    modal.onCancel = [&page] { page.Close(); };
    // Only the window is hidden; the component sits on the canvas, outside it.
    w.SetActive(false);
    page.window = &w;

    uibuild::AddButton(scene, buttonParent, "HowToPlay", place, "How to Play", fontSize,
                       [&page] { page.Open(); });
    return page;
}
