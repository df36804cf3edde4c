#include "game/scenes/GameScene.h"

#include "game/controls/FightCentre.h"
#include "game/controls/FollowCamera.h"
#include "game/controls/InputManager.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/WallCtrl.h"
#include "game/lobby/ConfigData.h"
#include "game/lobby/KeyBindings.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/BoutLog.h"
#include "game/match/GameRuleCtrl.h"
#include "game/match/MatchLayout.h"
#include "game/net/NetworkManager.h"
#include "game/scenes/ControlsBuild.h"
#include "game/scenes/DialogsBuild.h"
#include "game/scenes/FighterTemplate.h"
#include "game/scenes/GPGSTestScene.h"
#include "game/scenes/HowToPlayBuild.h"
#include "game/scenes/HudBuild.h"
#include "game/scenes/LobbyScene.h"
#include "game/scenes/UiBuild.h"
#include "runtime/audio/AudioListener.h"
#include "runtime/core/Assets.h"
#include "runtime/net/NetworkView.h"
#include "runtime/physics/BoxCollider.h"
#include "runtime/physics/PhysicsWorld.h"
#include "runtime/render/Camera.h"
#include "runtime/render/Light.h"
#include "runtime/render/MeshRenderer.h"
#include "runtime/render/OccluderFade.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/ModalWindow.h"

using uibuild::Place;

namespace {
// The pad's Back and Start: the fighter never uses Back, and Start only restarts a finished
// bout, so they can walk and press the match's buttons as well.
constexpr int kPadBack = 338;
constexpr int kPadStart = 339;

// The name serves twice: "start" gives a clip called "start" with the asset path of
// sounds/start.wav.
rt::AudioClip Sound(const char* name) {
    return rt::AudioClip{name, rt::Assets::Path(std::string("sounds/") + name + ".wav")};
}

rt::GameObject& Solid(rt::Scene& scene, const char* name, rt::MeshShape shape, rt::Vector3 size,
                      rt::Vector3 at, rt::Color c) {
    rt::GameObject& g = scene.CreateObject(name);
    g.SetLayer(rt::PhysicsWorld::LayerIndex("Ground"));
    g.transform().SetPosition(at);
    auto& m = g.AddComponent<rt::MeshRenderer>();
    m.shape = shape;
    m.size = size;
    m.color = c;
    return g;
}

// The arena box is x -5..5, z -1.5..1.5. The walls stand just outside it; the near one stays
// low so the camera sees over it, and only its collider is full height.
void BuildArena(rt::Scene& scene) {
    rt::GameObject& floor = Solid(scene, "Floor", rt::MeshShape::Plane, {11.0f, 1.0f, 4.0f},
                                  {0, 0, 0}, {0.55f, 0.50f, 0.42f, 1});
    auto& ground = floor.AddComponent<rt::BoxCollider>();
    ground.size = {14.0f, 0.4f, 8.0f};
    ground.center = {0.0f, -0.2f, 0.0f};
    const rt::Color wall{0.42f, 0.40f, 0.46f, 1};
    struct WallSpec {
        const char* name;
        rt::Vector3 drawn, at, solid, solidCenter;
    };
    const WallSpec walls[] = {
        {"WallBack", {11.0f, 1.6f, 0.3f}, {0, 0.8f, 1.85f}, {11.0f, 3.0f, 0.3f}, {0, 0.7f, 0}},
        {"WallFront",
         {11.0f, 0.25f, 0.3f},
         {0, 0.125f, -1.85f},
         {11.0f, 3.0f, 0.3f},
         {0, 1.375f, 0}},
        {"WallLeft", {0.3f, 1.6f, 4.0f}, {-5.45f, 0.8f, 0}, {0.3f, 3.0f, 4.0f}, {0, 0.7f, 0}},
        {"WallRight", {0.3f, 1.6f, 4.0f}, {5.45f, 0.8f, 0}, {0.3f, 3.0f, 4.0f}, {0, 0.7f, 0}},
    };
    for (const WallSpec& w : walls) {
        rt::GameObject& g = Solid(scene, w.name, rt::MeshShape::Box, w.drawn, w.at, wall);
        g.SetLayer(0);
        auto& c = g.AddComponent<rt::BoxCollider>();
        c.size = w.solid;
        c.center = w.solidCenter;
        g.AddComponent<WallCtrl>();
        // A wall may stand between the camera and a fighter (the near one hides the feet of a
        // fighter close to it, any of them when the camera is turned): it fades while it does.
        g.AddComponent<rt::OccluderFade>().watchTags = {"Player", "Enemy"};
    }
}
}  // namespace

void BuildGameScene(rt::Scene& scene) {
    fightertemplate::ConfigureLayers(scene);
    rt::GameObject& lightObj = scene.CreateObject("Directional Light");
    lightObj.transform().SetRotation(rt::LookRotation({0.4f, -1.0f, 0.7f}));
    lightObj.AddComponent<rt::Light>();

    BuildArena(scene);

    rt::GameObject& player = fightertemplate::Build(scene, fightertemplate::Side::Player,
                                                    {-1, 0, 0}, rt::LookRotation({1, 0, 0}));
    rt::GameObject& enemy = fightertemplate::Build(scene, fightertemplate::Side::Enemy, {1, 0, 0},
                                                   rt::LookRotation({-1, 0, 0}));

    // The opponent aims its attacks at the player's head.
    if (auto* aim = enemy.GetComponent<CharaAnimation>())
        aim->Head = player.transform().FindDeep("Bip001 Head");

    rt::GameObject& lookTarget = scene.CreateObject("LookTarget");
    lookTarget.transform().SetPosition({0.0f, 1.0f, 0.0f});
    lookTarget.AddComponent<FightCentre>();  // the camera follows the fight
    scene.CreateObject("InputManager").AddComponent<InputManager>();
    scene.CreateObject("BoundKeys").AddComponent<BoundKeys>();
    rt::GameObject& cam = scene.CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.AddComponent<rt::Camera>();
    cam.AddComponent<rt::AudioListener>();
    uibuild::AddSoundtrack(cam, "match_music");
    cam.AddComponent<FollowCamera>().lookTarget = &lookTarget.transform();

    // On-screen controls.
    rt::GameObject& touch = uibuild::Canvas(scene, "TouchControl");
    BuildTouchControls(scene, touch.transform());
    rt::GameObject& ruleObj = scene.CreateObject("GameRuleCtrl");
    // The match identity: placed in the scene, so the host owns it; both peers' controller
    // and connection manager send and take their calls through it.
    ruleObj.AddComponent<rt::NetworkView>().viewId = 1;
    ruleObj.AddComponent<BoutLog>();
    // Fields the scene assigns are set before the controller's creation step runs.
    ruleObj.AddComponentWith<GameRuleCtrl>([&](GameRuleCtrl& r) {
        r.OffPlayer = &player;
        r.OffEnemy = &enemy;
        r.Sound_Start = Sound("start");
        r.Sound_Win = Sound("win");
        r.Sound_Lose = Sound("lose");
        r.Sound_End = Sound("end");
        r.Sound_Coin = Sound("coin");
        r.m_Button = {"button_idle", "button_busy", "button_match"};

        // MatchLayout places the banner, the host, join and menu buttons and the chat panel
        // around the HUD and the pads; the places here are only their sizes.
        auto& banner = uibuild::AddButton(scene, touch.transform(), "GameOver",
                                          Place{{0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {1000, 170}},
                                          GameRuleCtrl::kBannerStart, 76, [&r] { r.Restart(); });
        banner.normalColor = rt::Color{0.55f, 0.08f, 0.08f, 0.82f};
        banner.pressedColor = rt::Color{0.75f, 0.18f, 0.12f, 0.92f};
        banner.outline = rt::Color{1.0f, 0.84f, 0.35f, 1.0f};
        // The top corners belong to the fighters' panels and the middle to the clock: the match's
        // own buttons sit in a row under the clock.
        // Dimmed while online play cannot start; a press then says why in the chat.
        r.HostButton = &uibuild::AddExplainedButton(
            scene, touch.transform(), "Host", Place{{0.5f, 1}, {0, 1}, {100, -290}, {170, 70}},
            "Host", 26, [&r] { r.Host(); }, [&r] { r.ExplainOnlineUnavailable(); });
        r.JoinButton = &uibuild::AddExplainedButton(
            scene, touch.transform(), "Join", Place{{0.5f, 1}, {0.5f, 1}, {0, -290}, {170, 70}},
            "Join", 26, [&r] { r.Join(); }, [&r] { r.ExplainOnlineUnavailable(); });
        // Each online button shows its state's face (idle, hosting or searching, match running)
        // as a small picture at its left end; the label beside it says the same in words.
        for (rt::Button* b : {r.HostButton, r.JoinButton}) {
            auto& face = uibuild::AddPanel(scene, b->transform(), "Face",
                                           Place{{0, 0.5f}, {0, 0.5f}, {8, 0}, {30, 30}},
                                           rt::Color::White());
            face.texture = r.m_Button[0];
            face.raycastTarget = false;
        }
        auto& menu = uibuild::AddButton(scene, touch.transform(), "Menu",
                                        Place{{0.5f, 1}, {1, 1}, {-100, -290}, {170, 70}}, "Menu",
                                        30, [&r] { r.BT_GameMenu(); });
        // The match's own buttons answer only keys the fighter leaves free: Tab, Shift+Tab and
        // Backspace or the pad's Back walk them, Enter or Start presses the one walked to, and
        // Escape asks to go to the menu.
        auto& ring = touch.AddComponent<rt::FocusRing>();
        ring.members = {&banner, r.HostButton, r.JoinButton, &menu};
        ring.onEscape = [&r] { r.BT_GameMenu(); };
        ring.stepButton = kPadBack;
        ring.pressButton = kPadStart;
        // A row of small commands between the stick and the pad.
        struct Command {
            const char* name;
            const char* text;
            void (GameRuleCtrl::*relay)();
        };
        const Command commands[] = {
            {"TurnLeft", "<", &GameRuleCtrl::RL_Start},
            {"LookAt", "Face", &GameRuleCtrl::RO_Start},
            {"WalkAt", "Go", &GameRuleCtrl::MoveStart},
            {"TurnRight", ">", &GameRuleCtrl::RR_Start},
            {"ViewReset", "View", &GameRuleCtrl::ViewInit},
        };
        for (int i = 0; i < 5; ++i) {
            const Command c = commands[i];
            auto& b =
                uibuild::AddButton(scene, touch.transform(), c.name,
                                   Place{{0.5f, 0}, {0.5f, 0}, {(i - 2) * 140.0f, 30}, {120, 70}},
                                   c.text, 30, [&r, c] { (r.*c.relay)(); });
            ring.members.emplace_back(&b);
        }

        // The chat panel and its command line.
        rt::GameObject& chat = uibuild::Canvas(scene, "Chat");
        auto& panel = uibuild::AddPanel(scene, chat.transform(), "ChatPanel",
                                        Place{{0, 1}, {0, 1}, {20, 0}, {620, 200}},
                                        {0.0f, 0.0f, 0.0f, 0.30f});
        panel.rounding = 10.0f;
        auto& chatText = uibuild::AddLabel(scene, panel.transform(), "ChatText",
                                           Place{{0, 1}, {0, 1}, {14, -6}, {592, 188}}, "", 24);
        chatText.align = rt::TextAlign::Left;
        chatText.topAligned = true;
        chatText.clip = true;  // long messages are broken into rows; nothing draws outside
        r.ChatObject = &chatText;
        rt::GameObject& cmdObj = scene.CreateObject("Command", &chat.transform());
        auto& command = cmdObj.AddComponent<rt::InputField>();
        uibuild::Apply(command, Place{{0, 1}, {0, 1}, {20, 0}, {620, 52}});
        command.placeholder = "chat...";
        command.onSubmit = [&r] { r.OnCommand(); };
        r.Command = &command;
    });
    // The connection manager stays idle until the match asks it to host or to join.
    ruleObj.AddComponent<NetworkManager>();

    BuildHud(scene);
    touch.AddComponent<MatchLayout>();
    BuildDialogs(scene);
    // In the row under the clock (MatchLayout places it); the page lies over the dialogs.
    BuildHowToPlay(scene, touch.transform(), Place{{0.5f, 1}, {1, 1}, {-280, -290}, {170, 70}}, 22);
}

// Scenes are loaded by these names, so they must match the callers: the test scene's Lobby button
// asks for "Login", which is the lobby builder here.
void RegisterGameContent(rt::Engine& engine) {
    engine.RegisterScene("Game", BuildGameScene);
    engine.RegisterScene("Login", BuildLobbyScene);
    engine.RegisterScene("GPGSTest", BuildGPGSTestScene);
    // The templates do not set up collision layers themselves. A scene that spawns fighters or
    // wind needs ConfigureLayers as well, as BuildGameScene does.
    fightertemplate::Register(engine);
}
