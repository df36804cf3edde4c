// The how-to-play page, in the lobby and in the match: F1 and its button open it through the
// real input path, and what it says is what a new player needs.
#include <gtest/gtest.h>

#include <string>

#include "game/lobby/HowToPlay.h"
#include "game/lobby/KeyBindings.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/input/Input.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

constexpr const char* kPage = "HowToPlay/Page";

void SinglePlay(rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 2); }

void Tap(HeadlessGame& game, const char* key) {
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, true); });
    game.Step();
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, false); });
    game.Step();
}

std::string Shown(HeadlessGame& game, const std::string& path) {
    rt::GameObject* g = game.engine().scene().Find(path);
    EXPECT_NE(g, nullptr) << path;
    return g ? g->GetComponent<rt::Label>()->text : "";
}

// Where the page opens from: the lobby's button is beside the menu, the match's beside Menu.
struct Host {
    const char* scene;
    const char* button;
};

class HowToPlayPage : public ::testing::TestWithParam<Host> {};

TEST_P(HowToPlayPage, OpensWithF1AndItsButtonAndClosesWithF1EscapeAndClose) {
    HeadlessGame game(GetParam().scene, SinglePlay);
    game.Step(3);
    EXPECT_FALSE(game.Visible(kPage));

    Tap(game, "f1");
    EXPECT_TRUE(game.Visible(kPage));
    Tap(game, "f1");
    EXPECT_FALSE(game.Visible(kPage));

    game.Click(GetParam().button);
    game.Step();
    EXPECT_TRUE(game.Visible(kPage));
    Tap(game, "escape");
    EXPECT_FALSE(game.Visible(kPage));
    // Escape went to the page: the lobby, which quits on it, stayed.
    EXPECT_FALSE(game.engine().quitRequested());

    game.Click(GetParam().button);
    game.Step();
    ASSERT_TRUE(game.Visible(kPage));
    game.Click(std::string(kPage) + "/Frame/Close");
    game.Step();
    EXPECT_FALSE(game.Visible(kPage));
}

TEST_P(HowToPlayPage, TellsTheControlsThePoolsTheCostsAndTheWind) {
    HeadlessGame game(GetParam().scene, SinglePlay);
    game.Step(3);
    Tap(game, "f1");
    ASSERT_TRUE(game.Visible(kPage));
    EXPECT_EQ(Shown(game, std::string(kPage) + "/Frame/Title"), "How to Play");
    const std::string controls = Shown(game, std::string(kPage) + "/Frame/Controls");
    const std::string pools = Shown(game, std::string(kPage) + "/Frame/Pools");
    for (const char* says : {"Keyboard:", "W A S D", "J left punch", "U with", "Pad:", "left stick",
                             "LB and RB", "Touch or mouse:", "lower left", "lower right", "F1"})
        EXPECT_NE(controls.find(says), std::string::npos) << says;
    for (const char* says :
         {"HP is life", "Mantal and Move", "costs the one who makes it", "right punch costs 1 HP",
          "left kick 2 HP", "right kick 3 HP", "back punch\ncosts 15 Mantal", "back kick 10 Mantal",
          "energy wind 20 Mantal", "jump\ncosts 10 Move", "jump punch 15 Move", "jump kick 20 Move",
          "flies the way the fighter faces"})
        EXPECT_NE(pools.find(says), std::string::npos) << says;
}

INSTANTIATE_TEST_SUITE_P(Scenes, HowToPlayPage,
                         ::testing::Values(Host{"Login", "Lobby/HowToPlay"},
                                           Host{"Game", "TouchControl/HowToPlay"}),
                         [](const auto& info) { return std::string(info.param.scene); });

// The page names the buttons as the connected pad calls them, follows a pad plugged in while
// it is open, and names the keys the player bound.
TEST(HowToPlayPageNames, ThePadsOwnButtonsAndTheBoundKeys) {
    HeadlessGame game("Login");
    game.Step(3);
    Tap(game, "f1");
    const std::string path = std::string(kPage) + "/Frame/Controls";
    const std::string xbox = Shown(game, path);
    EXPECT_NE(xbox.find("X Y A B are the four punches and kicks; LB and RB"), std::string::npos)
        << "no pad yet: the names most pads use\n"
        << xbox;
    EXPECT_NE(xbox.find("Start starts a bout"), std::string::npos);

    game.engine().input().SetGamepadButtonNames(
        {"Cross", "Circle", "Square", "Triangle", "L1", "R1", "L2", "R2", "Share", "Options"});
    game.Step();
    const std::string ps = Shown(game, path);
    for (const char* says :
         {"Square Triangle Cross Circle are the four punches and kicks",
          "L1 and R1\nact as U and O", "L2 and R2 run the lobby's chosen", "Options starts a bout"})
        EXPECT_NE(ps.find(says), std::string::npos) << says << "\n" << ps;
    Tap(game, "f1");

    keybindings::Bind(game.engine(), 4, "p");   // the left punch
    keybindings::Bind(game.engine(), 0, "up");  // walking up, from the arrow that did it
    Tap(game, "f1");
    const std::string bound = Shown(game, path);
    EXPECT_NE(bound.find("Keyboard: Up A S D walk. P left punch"), std::string::npos)
        << "an arrow taken: the arrows no longer all walk\n"
        << bound;
    EXPECT_NE(bound.find("P jump punch"), std::string::npos) << bound;
}

// While a question waits for its answer the page stays shut: F1 never covers a dialog.
TEST(HowToPlayPageOverADialog, F1DoesNothingWhileTheMenuQuestionIsOpen) {
    HeadlessGame game("Game", SinglePlay);
    game.Step(3);
    game.Click("TouchControl/Menu");
    game.Step(3);
    ASSERT_TRUE(game.engine().ui().ModalOpen());
    Tap(game, "f1");
    EXPECT_FALSE(game.Visible(kPage));
}

}  // namespace
