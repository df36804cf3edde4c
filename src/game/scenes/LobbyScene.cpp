#include "game/scenes/LobbyScene.h"

#include <string>
#include <vector>

#include "game/fighter/Difficulty.h"
#include "game/lobby/ConfigData.h"
#include "game/lobby/KeyBindings.h"
#include "game/lobby/LoginRoom.h"
#include "game/lobby/PadButtonName.h"
#include "game/scenes/DialogsBuild.h"
#include "game/scenes/HowToPlayBuild.h"
#include "game/scenes/ServicesScreens.h"
#include "game/scenes/SettingsBuild.h"
#include "game/scenes/UiBuild.h"
#include "game/services/AndJava.h"
#include "game/services/GoogleMediation.h"
#include "runtime/audio/AudioListener.h"
#include "runtime/render/Camera.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/ModalWindow.h"
#include "runtime/ui/Toggle.h"

using uibuild::Place;

namespace {

// In the order of the trigger action table: the lobby stores only the chosen index.
const std::vector<std::string>& TriggerActions() {
    static const std::vector<std::string> names{
        "Left Punch", "Right Punch", "Back Punch", "Jump Punch",  "Left Kick", "Right Kick",
        "Back Kick",  "Jump Kick",   "Jump",       "Energy Wind", "Defence",   "Move"};
    return names;
}

rt::InputField& AddInput(rt::Scene& scene, rt::Transform& parent, const char* name,
                         const Place& place, const char* placeholder, bool password) {
    auto& field = scene.CreateObject(name, &parent).AddComponent<rt::InputField>();
    uibuild::Apply(field, place);
    field.placeholder = placeholder;
    field.password = password;
    return field;
}

rt::Toggle& AddToggle(rt::Scene& scene, rt::Transform& parent, const char* name, const Place& place,
                      const char* text, std::function<void()> onChange) {
    auto& toggle = scene.CreateObject(name, &parent).AddComponent<rt::Toggle>();
    uibuild::Apply(toggle, place);
    toggle.text = text;
    toggle.onValueChanged = std::move(onChange);
    return toggle;
}

rt::Dropdown& AddDropdown(rt::Scene& scene, rt::Transform& parent, const char* name,
                          const Place& place, std::function<void()> onChange,
                          std::vector<std::string> options = TriggerActions()) {
    auto& drop = scene.CreateObject(name, &parent).AddComponent<rt::Dropdown>();
    uibuild::Apply(drop, place);
    drop.options = std::move(options);
    drop.itemHeight = 40.0f;  // the whole list fits on the screen below the dropdown
    drop.fontSize = 24.0f;
    drop.onValueChanged = std::move(onChange);
    return drop;
}

Place Left(float y, rt::Vector2 size) { return Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {-600, y}, size}; }
Place Middle(float y, rt::Vector2 size) { return Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, y}, size}; }
Place Right(float x, float y, rt::Vector2 size) {
    return Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {x, y}, size};
}

// The key buttons' left edge (the toggles' too, which the title leaves no room to move left),
// their width, their action lists' centre, and their rows: far enough apart that the two
// buttons read as two.
constexpr float kKeyLeft = 360.0f;
constexpr float kKeyWidth = 210.0f;
constexpr float kActionX = 735.0f;
constexpr float kLtRow = 162.0f;
constexpr float kRtRow = 62.0f;
constexpr float kLevelRow = -38.0f;
// Under the settings that the lobby itself keeps, across the whole of their column.
constexpr float kSettingsRow = -150.0f;
constexpr float kSettingsWidth = kActionX + 150.0f - kKeyLeft;

}  // namespace

void BuildLobbyScene(rt::Scene& scene) {
    scene.CreateObject("ConfigData").AddComponent<ConfigData>();
    scene.CreateObject("BoundKeys").AddComponent<BoundKeys>();
    rt::GameObject& cam = scene.CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.AddComponent<rt::Camera>().background = rt::Color{0.08f, 0.09f, 0.13f, 1.0f};
    cam.AddComponent<rt::AudioListener>();
    uibuild::AddSoundtrack(cam, "lobby_music");
    scene.CreateObject("AndJava").AddComponent<AndJava>();

    rt::GameObject& canvas = uibuild::Canvas(scene, "Lobby");
    rt::Transform& ui = canvas.transform();
    // The dialogs lie over the lobby; built now so that the capture line can sit in one.
    BuildDialogs(scene);
    rt::GameObject* confirmFrame = scene.Find("Dialogs/ConfirmWindow/Frame");
    rt::Transform& captureParent = confirmFrame ? confirmFrame->transform() : ui;
    // A menu: the keyboard or the pad alone reach every control, Single Play first.
    auto& menu = canvas.AddComponent<rt::MenuNavigation>();
    // Widgets the scene assigns are in place before the controller's creation step runs.
    scene.CreateObject("LoginRoom").AddComponentWith<LoginRoom>([&](LoginRoom& r) {
        uibuild::AddLabel(scene, ui, "Title", Place{{0.5f, 1}, {0.5f, 1}, {0, -60}, {700, 150}},
                          "ZANDOKAI", 110);
        r.Version = &uibuild::AddLabel(scene, ui, "Version",
                                       Place{{1, 0}, {1, 0}, {-30, 20}, {600, 50}}, "", 30)
                         .gameObject();
        // The ads live under the version line's object, beside it rather than on it; the
        // banner itself is drawn by the SDK at the top of the screen.
        if (GoogleMediation::Enabled())
            scene.CreateObject(GoogleMediation::kObjectName, &r.Version->transform())
                .AddComponent<GoogleMediation>();

        // Account.
        r.m_ID = &AddInput(scene, ui, "ID", Left(230, {480, 64}), "ID", false);
        r.m_PW = &AddInput(scene, ui, "PW", Left(150, {480, 64}), "Password", true);
        r.Login =
            &uibuild::AddButton(scene, ui, "Login", Left(50, {480, 90}), "Sign In / Out", 38, [&r] {
                 r.Logout();
             }).gameObject();
        r.LoginID =
            &uibuild::AddLabel(scene, ui, "LoginID", Left(-40, {480, 56}), "", 30).gameObject();
        // Ranking and Achievements share the account column's width, side by side.
        r.Rank = &uibuild::AddButton(scene, ui, "Rank",
                                     Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {-721, -140}, {238, 90}},
                                     "Ranking", 36, [&r] { r.OnRank(); })
                      .gameObject();
        r.Achievements =
            &uibuild::AddButton(scene, ui, "Achievements",
                                Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {-479, -140}, {238, 90}},
                                "Achievements", 30, [&r] { r.OnAchievements(); })
                 .gameObject();

        // Play.
        r.OnlineGame = &uibuild::AddButton(scene, ui, "OnlineGame", Middle(170, {520, 130}),
                                           "Online Play", 52, [&r] { r.OnGooleGame(); })
                            .gameObject();
        // In the gap under the button, so that the reason reads as the button's.
        auto& reason = uibuild::AddLabel(scene, ui, "OnlineReason", Middle(91, {700, 28}), "", 24);
        reason.color = rt::Color{1.0f, 0.78f, 0.45f, 1.0f};
        r.OnlineReason = &reason.gameObject();
        menu.firstFocus.Reset(&uibuild::AddButton(scene, ui, "SingleGame", Middle(10, {520, 130}),
                                                  "Single Play", 52, [&r] { r.OnSingleGame(); }));
        uibuild::AddButton(scene, ui, "Quit", Middle(-160, {520, 110}), "Quit", 46,
                           [&r] { r.OnQuit(); });
        // The game-services test panel, for developer devices.
        r.GPGSTest =
            &uibuild::AddButton(scene, ui, "GPGSTest", Place{{0, 0}, {0, 0}, {30, 20}, {260, 56}},
                                "Services Test", 26, [&r] { r.OnGPGSTest(); })
                 .gameObject();

        // Settings.
        // The toggles' left edge lines up with the key buttons' below them.
        r.m_Sound = &AddToggle(scene, ui, "Sound", Right(kKeyLeft + 240, 330, {480, 64}), "Sound",
                               [&r] { r.OnSound(); });
        r.m_Animation = &AddToggle(scene, ui, "Animation", Right(kKeyLeft + 240, 250, {480, 64}),
                                   "Hint", [&r] { r.OnAnimation(); });
        // The button being captured shows live in the capture dialog itself, between its
        // title and its question, where the player looks while pressing it.
        auto& captured =
            uibuild::AddLabel(scene, captureParent, "DialogText",
                              Place{{0.5f, 1}, {0.5f, 1}, {0, -108}, {920, 56}}, "", 36);
        captured.color = rt::Color{1.0f, 0.85f, 0.3f, 1.0f};
        r.DialogText = &captured.gameObject();
        auto& padName =
            uibuild::AddLabel(scene, captureParent, "PadButtonName",
                              Place{{0.5f, 1}, {0.5f, 1}, {0, -162}, {920, 34}}, "", 28);
        padName.color = rt::Color{0.75f, 0.78f, 0.85f, 1.0f};
        padName.gameObject().AddComponent<PadButtonName>();
        // Row by row, so that Tab visits each key with its action: LT, its action, RT, its
        // action. An open list is drawn above everything, so the order hides no list.
        uibuild::AddButton(scene, ui, "LT",
                           Right(kKeyLeft + kKeyWidth / 2, kLtRow, {kKeyWidth, 80}), "LT Key", 34,
                           [&r] { r.On_LT(); });
        r.m_Drop = &AddDropdown(scene, ui, "Drop", Right(kActionX, kLtRow, {300, 64}),
                                [&r] { r.OnChessAL(); });
        uibuild::AddButton(scene, ui, "RT",
                           Right(kKeyLeft + kKeyWidth / 2, kRtRow, {kKeyWidth, 80}), "RT Key", 34,
                           [&r] { r.On_RT(); });
        r.m_Drop2 = &AddDropdown(scene, ui, "Drop2", Right(kActionX, kRtRow, {300, 64}),
                                 [&r] { r.OnChessAL2(); });
        uibuild::AddLabel(scene, ui, "DifficultyLabel",
                          Right(kKeyLeft + kKeyWidth / 2, kLevelRow, {kKeyWidth, 64}), "Computer",
                          34);
        std::vector<std::string> levels;
        for (Difficulty d : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard})
            levels.emplace_back(DifficultyName(d));
        r.m_Difficulty = &AddDropdown(
            scene, ui, "Difficulty", Right(kActionX, kLevelRow, {300, 64}),
            [&r] { r.OnDifficulty(); }, std::move(levels));
    });
    // The game-services screens lie over everything else in the lobby but the page, which F1
    // opens only while none of them is open.
    BuildServicesScreens(scene);
    BuildHowToPlay(scene, ui, Middle(-280, {520, 90}), 40);
    BuildSettings(scene, ui,
                  Right(kKeyLeft + kSettingsWidth / 2, kSettingsRow, {kSettingsWidth, 90}), 40);
}
