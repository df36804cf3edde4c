/*
 * Assembles a test screen for the game services: a camera, a canvas, a manager with its log panel,
 * and a control panel with three pages of buttons. A press goes to a method of the control panel,
 * except for clearing the log, returning to the lobby and the ad buttons. The panel receives its
 * widgets while it is being created, and the manager is linked to the finished panel afterwards.
 * The service screens are built last so that they open over the rest.
 */
#include "game/scenes/GPGSTestScene.h"

#include <string>

#include "game/scenes/ServicesScreens.h"
#include "game/scenes/UiBuild.h"
#include "game/services/GPGSManager.h"
#include "game/services/GPGSUILayer.h"
#include "game/services/GoogleMediation.h"
#include "runtime/render/Camera.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Widget.h"

using uibuild::Place;

namespace {

// Widgets sit in a column down the left half; the log fills the right half.
Place Row(float x, float y, rt::Vector2 size) { return Place{{0, 1}, {0, 1}, {x, y}, size}; }

// The field is returned so that the caller can store its address in the panel, whose handlers have
// no other route to the typed text.
rt::InputField& AddInput(rt::Scene& scene, rt::Transform& parent, const char* name,
                         const Place& place, const char* placeholder, const char* text) {
    auto& field = scene.CreateObject(name, &parent).AddComponent<rt::InputField>();
    uibuild::Apply(field, place);
    field.placeholder = placeholder;
    field.text = text;
    return field;
}

// A page is stretched and has no offset of its own, so rows on it continue the panel's column. The
// tabs start at -280 and are 76 high, ending at -356, and each page begins at -390.
rt::GameObject& AddPage(rt::Scene& scene, rt::Transform& parent, const char* name) {
    rt::GameObject& page = scene.CreateObject(name, &parent);
    auto& w = page.AddComponent<rt::Widget>();
    w.stretch = true;
    return page;
}

}  // namespace

// Expects a scene without these objects: nothing checks for an earlier build, so a second call
// would add another camera, manager and panel.
void BuildGPGSTestScene(rt::Scene& scene) {
    rt::GameObject& cam = scene.CreateObject("Main Camera");
    cam.SetTag("MainCamera");
    cam.AddComponent<rt::Camera>().background = rt::Color{0.06f, 0.08f, 0.10f, 1.0f};

    rt::GameObject& canvas = uibuild::Canvas(scene, "GPGSTest");
    rt::Transform& ui = canvas.transform();
    // Left alignment starts the text at x 40, in line with the column below, rather than in the
    // middle of its 900-wide box.
    uibuild::AddLabel(scene, ui, "Title", Row(40, -20, {900, 70}), "Game Services Test", 52).align =
        rt::TextAlign::Left;

    // The object takes its name from the manager class's own constant, so a rename there carries
    // over to here.
    auto& manager = scene.CreateObject(GPGSManager::kObjectName).AddComponent<GPGSManager>();
    auto& logPanel =
        uibuild::AddPanel(scene, ui, "LogPanel", Place{{1, 0}, {1, 0}, {-40, 40}, {900, 1000}},
                          rt::Color{0.0f, 0.0f, 0.0f, 0.55f});
    logPanel.rounding = 10.0f;
    // The label is 868 wide, leaving 16 on each side of the 900-wide panel. It ends 912 below the
    // top of the 1000-high panel, while the Clear button's top edge is at 920, so the log stops 8
    // short of the button.
    auto& log = uibuild::AddLabel(scene, logPanel.transform(), "LogLabel",
                                  Place{{0, 1}, {0, 1}, {16, -12}, {868, 900}}, "", 22);
    log.align = rt::TextAlign::Left;
    log.topAligned = true;
    // Cuts a long log off at the label's box, so it doesn't run over the Clear button.
    log.clip = true;
    manager.LogLabel.Reset(&log);
    uibuild::AddButton(scene, logPanel.transform(), "ClearLog",
                       Place{{1, 0}, {1, 0}, {-16, 16}, {220, 64}}, "Clear Log", 28,
                       [&manager] { manager._On_ClearLogClick(); });

    rt::GameObject& panelObject = scene.CreateObject("Panel", &ui);
    rt::Transform& root = panelObject.transform();
    // Widgets the scene assigns are in place before the panel's creation step runs.
    auto& panel = panelObject.AddComponentWith<GPGSUILayer>([&](GPGSUILayer& p) {
        // Handlers capture p because the outer panel reference is not bound until AddComponentWith
        // returns. p refers to the component itself, so the captures stay good after this function
        // has finished.
        p.LoginBTN = &uibuild::AddButton(scene, root, "Login", Row(40, -110, {260, 80}), "Login",
                                         34, [&p] { p._On_GooglePlayLogin(); });
        p.LogoutBTN = &uibuild::AddButton(scene, root, "Logout", Row(320, -110, {260, 80}),
                                          "Logout", 34, [&p] { p._On_GooglePlayLogout(); });
        p.UserInfoLabel =
            &uibuild::AddLabel(scene, root, "UserInfo", Row(40, -205, {900, 50}), "", 28);
        p.UserInfoLabel->align = rt::TextAlign::Left;
        // A long user text is cut at 900 wide instead of running on into the log.
        p.UserInfoLabel->clip = true;
        uibuild::AddButton(scene, root, "Back", Row(600, -110, {240, 80}), "Lobby", 34, [] {
            // The button reads Lobby but loads the scene named "Login". It captures nothing from
            // the scene being left, and does nothing when there is no current engine.
            if (rt::Engine* e = rt::Engine::Current()) e->LoadScene("Login");
        });

        // The tabs are 290 wide and 300 apart, so they cover 40 to 330, 340 to 630 and 640 to 930
        // with gaps of 10.
        uibuild::AddButton(scene, root, "TabLeaderboard", Row(40, -280, {290, 76}), "Leaderboard",
                           30, [&p] { p._On_ShowLayer_LeardBoard(); });
        uibuild::AddButton(scene, root, "TabAchievements", Row(340, -280, {290, 76}),
                           "Achievements", 30, [&p] { p._On_ShowLayer_Achievement(); });
        uibuild::AddButton(scene, root, "TabSaveLoad", Row(640, -280, {290, 76}), "Save / Load", 30,
                           [&p] { p._On_ShowLayer_SaveNLoad(); });

        // Leaderboard.
        rt::GameObject& board = AddPage(scene, root, "LeaderBoard");
        rt::Transform& b = board.transform();
        // The three pages use the same rows from -390 down, so they overlap if shown together.
        // None is hidden here: the panel gets a pointer to each page and has to choose which one
        // is active.
        p.LeaderBoardTrans = &board;
        uibuild::AddButton(scene, b, "ShowLeaderboard", Row(40, -390, {590, 80}),
                           "Show Leaderboard", 32, [&p] { p._On_ShowLeaderboard(); });
        // The report button passes no value, so this pointer is how the typed score reaches its
        // handler. The second score works the same way through Score2Input.
        p.Score1Input = &AddInput(scene, b, "Score1", Row(40, -490, {290, 70}), "Score", "");
        uibuild::AddButton(scene, b, "ReportScore1", Row(340, -490, {290, 70}), "Report Score", 30,
                           [&p] { p._On_LeaderScoreClick(); });
        p.Score2Input = &AddInput(scene, b, "Score2", Row(40, -580, {290, 70}), "Score 2", "");
        uibuild::AddButton(scene, b, "ReportScore2", Row(340, -580, {290, 70}), "Report Score 2",
                           30, [&p] { p._On_Leader2ScroreClick(); });

        // Achievements: the buttons are bound to the game's achievement.
        rt::GameObject& achieve = AddPage(scene, root, "Achievement");
        rt::Transform& a = achieve.transform();
        p.AchievementTrans = &achieve;
        uibuild::AddButton(scene, a, "ShowAchievements", Row(40, -390, {590, 80}),
                           "Show Achievements", 32, [&p] { p._On_ShowAchieveUI(); });
        uibuild::AddButton(scene, a, "LoadAchievements", Row(40, -480, {590, 80}),
                           "Load Achievements", 32, [&p] { p._On_LoadAchieveDataClick(); });
        // The id is asked for at each press, not when the scene is built.
        uibuild::AddButton(scene, a, "Unlock", Row(40, -570, {590, 80}), "Unlock Level", 32,
                           [&p] { p._On_UnlockAchievement(GPGSIds::achievement_level()); });
        p.AchievementInput =
            &AddInput(scene, a, "Percent", Row(40, -660, {290, 70}), "Percent", "");
        // Acts on the same achievement as Unlock. Only the id is passed, so the typed percentage
        // has to come from AchievementInput.
        uibuild::AddButton(scene, a, "SetProgress", Row(340, -660, {290, 70}), "Set Progress", 30,
                           [&p] { p._On_DirectUnLockAchievement(GPGSIds::achievement_level()); });

        // Save and load.
        rt::GameObject& cloud = AddPage(scene, root, "CloudSaveNLoad");
        // Four rows of 80 at steps of 90 end at -740, which leaves 30 before the ad buttons at
        // -770. A fifth row here would run into them.
        rt::Transform& c = cloud.transform();
        p.CloudSaveNLoadTrans = &cloud;
        uibuild::AddButton(scene, c, "Save", Row(40, -390, {590, 80}), "Save", 32,
                           [&p] { p._On_SaveGameData(); });
        uibuild::AddButton(scene, c, "Load", Row(40, -480, {590, 80}), "Load", 32,
                           [&p] { p._On_LoadGameData(); });
        uibuild::AddButton(scene, c, "SelectSave", Row(40, -570, {590, 80}), "Save As...", 32,
                           [&p] { p._On_SelectSaveGameData(); });
        uibuild::AddButton(scene, c, "SelectLoad", Row(40, -660, {590, 80}), "Load From...", 32,
                           [&p] { p._On_SelectLoadGameData(); });

        // Ads: load, then show, each kind by hand.
        if (GoogleMediation::Enabled()) {
            // These buttons hang from the panel's root, not from a page, so they stay in place
            // whichever tab is chosen. Whether ads are enabled is asked once, during the build; if
            // they are not, none of the four buttons exists.
            uibuild::AddButton(scene, root, "LoadInterstitial", Row(40, -770, {290, 70}),
                               "Load Interstitial", 28, [] {
                                   // The ad object is looked up at each press and not captured, so
                                   // a press without one does nothing. The other three ad buttons
                                   // do the same.
                                   if (GoogleMediation* ads = GoogleMediation::Instance())
                                       ads->RequestInterstitial();
                               });
            uibuild::AddButton(scene, root, "ShowInterstitial", Row(340, -770, {290, 70}),
                               "Show Interstitial", 28, [] {
                                   if (GoogleMediation* ads = GoogleMediation::Instance())
                                       ads->ShowInterstitial();
                               });
            uibuild::AddButton(scene, root, "LoadRewarded", Row(40, -860, {290, 70}),
                               "Load Rewarded", 28, [] {
                                   if (GoogleMediation* ads = GoogleMediation::Instance())
                                       ads->CreateAndLoadRewardedAd();
                               });
            uibuild::AddButton(scene, root, "ShowRewarded", Row(340, -860, {290, 70}),
                               "Show Rewarded", 28, [] {
                                   if (GoogleMediation* ads = GoogleMediation::Instance())
                                       ads->ShowRewardedAd();
                               });
        }
    });
    // The panel exists only now, after its creation step has run, so that step cannot count on the
    // manager already having this link.
    manager.LinkGPGSUILayer.Reset(&panel);
    // The screens the panel's buttons ask for open over the panel, in this scene.
    BuildServicesScreens(scene);
}
