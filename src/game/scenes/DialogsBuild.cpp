/*
 * Builds three dialogs on one canvas, each a hidden window paired with a controller. The
 * controllers sit on the canvas and not on the windows they drive, so hiding a window leaves its
 * controller active. Each block makes the window, hands the controller its window and labels, then
 * routes the buttons and the modal's cancel to the controller's click methods.
 */
#include "game/scenes/DialogsBuild.h"

#include "game/lobby/DialogController.h"
#include "game/scenes/UiBuild.h"
#include "runtime/ui/ModalWindow.h"

using uibuild::Place;

namespace {
constexpr rt::Color kShade{0.0f, 0.0f, 0.0f, 0.55f};
constexpr rt::Color kWindow{0.10f, 0.11f, 0.16f, 1.0f};

// A modal window: a full-screen shade that swallows the pointer, and the window on it.
rt::GameObject& Window(rt::Scene& scene, rt::Transform& parent, const char* name,
                       rt::Vector2 size) {
    // Callers get this outer shade object, not the frame, so showing or hiding it takes the whole
    // dialog along.
    rt::GameObject& root = scene.CreateObject(name, &parent);
    uibuild::AddShade(root, kShade);
    auto& frame = uibuild::AddPanel(scene, root.transform(), "Frame",
                                    Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, size}, kWindow);
    frame.safeArea = true;
    frame.rounding = 18.0f;
    frame.outline = rt::Color{0.85f, 0.75f, 0.35f, 1.0f};
    // Added here because MakeModal later fetches this component and uses it unchecked.
    root.AddComponent<rt::ModalWindow>();
    root.SetActive(false);
    return root;
}

// Escape (or the pad's B) answers as the window's cancel does; Enter (or A) starts on OK.
void MakeModal(rt::GameObject& window, rt::Button& ok, std::function<void()> cancel) {
    // Pass only a window made by Window, which adds the component read here.
    auto* modal = window.GetComponent<rt::ModalWindow>();
    modal->defaultFocus.Reset(&ok);
    modal->onCancel = std::move(cancel);
}
}  // namespace

void BuildDialogs(rt::Scene& scene) {
    rt::GameObject& canvas = uibuild::Canvas(scene, "Dialogs");

    {
        rt::GameObject& w = Window(scene, canvas.transform(), "AlertWindow", {900, 420});
        auto& view = canvas.AddComponent<DialogControllerAlert>();
        view.window = &w.transform();
        // The lookup is by name and dereferenced at once, so it must match the "Frame" that Window
        // creates.
        rt::Transform& frame = *w.transform().Find("Frame");
        view.LabelTitle = &uibuild::AddLabel(
            scene, frame, "Title", Place{{0.5f, 1}, {0.5f, 1}, {0, -30}, {860, 70}}, "", 44);
        view.LabelMessage =
            &uibuild::AddLabel(scene, frame, "Message",
                               Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 20}, {860, 120}}, "", 34);
        // The captured view refers to the component on the canvas, not to a local, so the handler
        // still works after this block ends.
        auto& ok =
            uibuild::AddButton(scene, frame, "OK", Place{{0.5f, 0}, {0.5f, 0}, {0, 30}, {260, 90}},
                               "OK", 38, [&view] { view.OnClickOK(); });
        // This window has no Cancel button, so cancelling answers as OK does.
        MakeModal(w, ok, [&view] { view.OnClickOK(); });
    }
    {
        // Measured up from the frame's bottom, the title spans 340 to 410 and the message 165 to
        // 255, which leaves 85 free between them.
        rt::GameObject& w = Window(scene, canvas.transform(), "ConfirmWindow", {960, 440});
        auto& view = canvas.AddComponent<DialogControllerConfirm>();
        view.window = &w.transform();
        rt::Transform& frame = *w.transform().Find("Frame");
        view.LabelTitle = &uibuild::AddLabel(
            scene, frame, "Title", Place{{0.5f, 1}, {0.5f, 1}, {0, -30}, {920, 70}}, "", 44);
        // The lobby's key capture puts its live line between the title and the message.
        view.LabelMessage =
            &uibuild::AddLabel(scene, frame, "Message",
                               Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, -10}, {920, 90}}, "", 34);
        // OK hangs by its right edge 30 left of the centre and Cancel by its left edge 30 right of
        // it, so the two 260-wide buttons stand 60 apart.
        auto& ok =
            uibuild::AddButton(scene, frame, "OK", Place{{0.5f, 0}, {1, 0}, {-30, 30}, {260, 90}},
                               "OK", 38, [&view] { view.OnClickOK(); });
        uibuild::AddButton(scene, frame, "Cancel", Place{{0.5f, 0}, {0, 0}, {30, 30}, {260, 90}},
                           "Cancel", 38, [&view] { view.OnClickCancel(); });
        MakeModal(w, ok, [&view] { view.OnClickCancel(); });
    }
    {
        rt::GameObject& w = Window(scene, canvas.transform(), "RankingWindow", {1000, 640});
        auto& view = canvas.AddComponent<DialogControllerRanking>();
        view.window = &w.transform();
        rt::Transform& frame = *w.transform().Find("Frame");
        view.LabelTitle = &uibuild::AddLabel(
            scene, frame, "Title", Place{{0.5f, 1}, {0.5f, 1}, {0, -30}, {960, 70}}, "", 44);
        view.LabelScoreMsg = &uibuild::AddLabel(
            scene, frame, "Score", Place{{0.5f, 1}, {0.5f, 1}, {0, -110}, {960, 60}}, "", 34);
        // The block is 300 high around the middle of a 640-high frame, so its top is at 470,
        // exactly where the score line ends (640 - 110 - 60). Making either taller makes them
        // overlap.
        auto& rankings =
            uibuild::AddLabel(scene, frame, "Rankings",
                              Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {920, 300}}, "", 30);
        // Keeps a short list directly under the score line instead of centred in the block.
        rankings.topAligned = true;
        view.LabelRankings = &rankings;
        auto& ok =
            uibuild::AddButton(scene, frame, "OK", Place{{0.5f, 0}, {1, 0}, {-30, 30}, {260, 90}},
                               "OK", 38, [&view] { view.OnClickOK(); });
        uibuild::AddButton(scene, frame, "Cancel", Place{{0.5f, 0}, {0, 0}, {30, 30}, {260, 90}},
                           "Cancel", 38, [&view] { view.OnClickCancel(); });
        MakeModal(w, ok, [&view] { view.OnClickCancel(); });
    }
}
