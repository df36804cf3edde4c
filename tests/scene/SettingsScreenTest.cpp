// The settings screen over the lobby, driven as a player drives it: Tab and Enter, the arrows,
// the pointer and the pad's buttons through the input layer; what it stores, what the audio
// plays at, what the screen becomes and what the fighter does with a rebound key.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/fighter/CharaAnimation.h"
#include "game/lobby/KeyBindings.h"
#include "game/lobby/LoginRoom.h"
#include "game/lobby/PrefKeys.h"
#include "game/lobby/SettingsScreen.h"
#include "runtime/audio/Audio.h"
#include "runtime/input/AxisSmoother.h"
#include "runtime/input/Input.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Slider.h"
#include "runtime/ui/Toggle.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

constexpr const char* kWindow = "Settings/Window";
constexpr const char* kFrame = "Settings/Window/Frame/";

void Tap(HeadlessGame& game, const std::string& key) {
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, true); });
    game.Step();
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, false); });
    game.Step();
}

void PadTap(HeadlessGame& game, int code) {
    game.Next([code](rt::Engine& e) { e.input().FeedButton(code, true); });
    game.Step();
    game.Next([code](rt::Engine& e) { e.input().FeedButton(code, false); });
    game.Step();
}

std::string Focus(HeadlessGame& game) {
    rt::Widget* f = game.engine().ui().focus();
    return f ? f->gameObject().name() : "";
}

template <class W>
W& Widget(HeadlessGame& game, const std::string& path) {
    rt::GameObject* g = game.engine().scene().Find(path);
    EXPECT_NE(g, nullptr) << path;
    W* w = g ? g->GetComponent<W>() : nullptr;
    if (!w) throw std::runtime_error("no widget at " + path);
    return *w;
}

std::string Caption(HeadlessGame& game, size_t move) {
    return Widget<rt::Label>(game, kFrame + std::string("Key") + std::to_string(move) + "/Text")
        .text;
}

std::string Message(HeadlessGame& game) {
    return Widget<rt::Label>(game, kFrame + std::string("Message")).text;
}

void OpenSettings(HeadlessGame& game) {
    game.Click("Lobby/Settings");
    game.Step();
    ASSERT_TRUE(game.Visible(kWindow));
}

// Index of a move in the bound list, by the name the screen gives it.
size_t MoveNamed(const std::string& name) {
    const auto& moves = keybindings::Moves();
    for (size_t i = 0; i < moves.size(); ++i)
        if (name == moves[i].name) return i;
    throw std::runtime_error("no move " + name);
}

TEST(SettingsScreen, TheKeyboardAloneOpensItWorksItAndClosesIt) {
    HeadlessGame game("Login");
    game.Step(3);
    // Tab walks the lobby's controls until it reaches the settings button.
    for (int i = 0; i < 40 && Focus(game) != "Settings"; ++i) Tap(game, "tab");
    ASSERT_EQ(Focus(game), "Settings");
    Tap(game, "return");
    ASSERT_TRUE(game.Visible(kWindow));
    EXPECT_EQ(Focus(game), "Master") << "the first control takes the keys";
    // Left and Right move the focused slider, not the focus.
    const int before = Widget<rt::Slider>(game, kFrame + std::string("Master")).value();
    Tap(game, "left");
    Tap(game, "left");
    EXPECT_EQ(Focus(game), "Master");
    EXPECT_EQ(Widget<rt::Slider>(game, kFrame + std::string("Master")).value(), before - 10);
    // Down leaves the slider for the next control.
    Tap(game, "down");
    EXPECT_EQ(Focus(game), "Effects");
    Tap(game, "escape");
    EXPECT_FALSE(game.Visible(kWindow));
    EXPECT_FALSE(game.engine().quitRequested()) << "Escape closed the screen, not the game";
    EXPECT_EQ(Focus(game), "Settings") << "the focus is back where the screen opened";
}

TEST(SettingsScreen, ThePadAloneOpensItMovesASliderAndClosesIt) {
    HeadlessGame game("Login");
    game.Step(3);
    PadTap(game, rt::UiSystem::kPadDown);  // the first move focuses the menu's first control
    for (int i = 0; i < 12 && Focus(game) != "Settings"; ++i) {
        PadTap(game, Focus(game) == "SingleGame" || Focus(game) == "OnlineGame"
                         ? rt::UiSystem::kPadRight
                         : rt::UiSystem::kPadDown);
    }
    ASSERT_EQ(Focus(game), "Settings");
    PadTap(game, rt::UiSystem::kPadSubmit);
    ASSERT_TRUE(game.Visible(kWindow));
    // In a window the d-pad is left to the window's own use; the stick moves the slider.
    game.Next([](rt::Engine& e) { e.input().FeedAxis("Horizontal", 1.0f); });
    game.Step();
    game.Next([](rt::Engine& e) { e.input().FeedAxis("Horizontal", 0.0f); });
    game.Step();
    EXPECT_EQ(Widget<rt::Slider>(game, kFrame + std::string("Master")).value(), 100)
        << "already at the top, it stays";
    game.Next([](rt::Engine& e) { e.input().FeedAxis("Horizontal", -1.0f); });
    game.Step();
    game.Next([](rt::Engine& e) { e.input().FeedAxis("Horizontal", 0.0f); });
    game.Step();
    EXPECT_EQ(Widget<rt::Slider>(game, kFrame + std::string("Master")).value(), 95);
    EXPECT_EQ(game.prefs().GetInt("MasterVolume"), 95);
    PadTap(game, rt::UiSystem::kPadCancel);
    EXPECT_FALSE(game.Visible(kWindow));
}

// Every level starts where the game always played (full effects, the music's and the menus'
// own defaults) and is heard at once: the next sound plays at the new level.
TEST(SettingsScreen, VolumesStartAtThePresentLevelsAndTheNextSoundIsHeardAtTheNewOne) {
    HeadlessGame game("Login");
    game.Step(3);
    OpenSettings(game);
    auto& master = Widget<rt::Slider>(game, kFrame + std::string("Master"));
    auto& effects = Widget<rt::Slider>(game, kFrame + std::string("Effects"));
    EXPECT_EQ(master.value(), 100);
    EXPECT_EQ(effects.value(), 100);
    EXPECT_EQ(Widget<rt::Slider>(game, kFrame + std::string("Music")).value(), 60);
    EXPECT_EQ(Widget<rt::Slider>(game, kFrame + std::string("Interface")).value(), 70);
    EXPECT_FALSE(game.prefs().HasKey("MasterVolume")) << "opening stores nothing";

    // The pointer: a press at the track's far left is 0, and a drag to its middle about half.
    const rt::Rect r = master.ScreenRect();
    game.Next([r](rt::Engine& e) {
        e.input().FeedPointer(rt::PointerEvent::Type::Down, {r.x + 1.0f, r.y + r.h * 0.5f});
    });
    game.Step();
    EXPECT_EQ(master.value(), 0);
    game.Next([r](rt::Engine& e) {
        e.input().FeedPointer(rt::PointerEvent::Type::Move, {r.x + r.w * 0.5f, r.y + r.h * 0.5f});
        e.input().FeedPointer(rt::PointerEvent::Type::Up, {r.x + r.w * 0.5f, r.y + r.h * 0.5f});
    });
    game.Step(2);
    EXPECT_GT(master.value(), 30);
    EXPECT_LT(master.value(), 80);
    EXPECT_EQ(master.value() % 5, 0) << "in steps";
    master.SetValue(50);
    effects.SetValue(40);
    game.Step(20);  // past the gap between two previews
    EXPECT_EQ(game.prefs().GetInt("MasterVolume"), 50);
    EXPECT_EQ(game.prefs().GetInt("EffectsVolume"), 40);
    // The preview the change played, and any world sound after it, at 0.5 x 0.4.
    const auto& played = game.engine().audio().Played();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back().clip, "punch");
    EXPECT_NEAR(played.back().volume, 0.2f, 1e-4);
    EXPECT_NEAR(game.engine().audio().EffectsLevel(), 0.2f, 1e-4);
    EXPECT_FLOAT_EQ(game.engine().audio().masterVolume(), 0.5f) << "the music's level too";
    // The menus' level plays the menus' own press, at menus x overall.
    Widget<rt::Slider>(game, kFrame + std::string("Interface")).SetValue(40);
    game.Step(20);
    EXPECT_EQ(played.back().clip, "button");
    EXPECT_NEAR(played.back().volume, 0.2f, 1e-4);
    Tap(game, "escape");
    EXPECT_TRUE(game.prefs().HasKey("MasterVolume"));
}

// Stored levels follow the player into the match: a blow's sound plays at them.
TEST(SettingsScreen, StoredLevelsAreTheMatchsLevels) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) {
        p.SetInt(prefkeys::Mode, 2);
        p.SetInt("MasterVolume", 80);
        p.SetInt("EffectsVolume", 25);
    });
    game.StartBout();
    game.engine().audio().ClearPlayed();
    game.Next([](rt::Engine& e) { e.input().FeedKey("d", true); });
    game.Step(200);  // walk into the computer, which fights back
    game.Next([](rt::Engine& e) { e.input().FeedKey("d", false); });
    game.Step();
    int world = 0;
    for (const rt::PlayedSound& s : game.engine().audio().Played()) {
        if (s.clip == "match_music" || s.clip == "button" || s.clip == "dialog") continue;
        ++world;
        EXPECT_NEAR(s.volume, 0.2f, 1e-4) << s.clip;
    }
    EXPECT_GT(world, 0) << "the bout made some sound";
}

TEST(SettingsScreen, WindowSizesOfferWhatFitsTheDesktop) {
    using Sizes = std::vector<std::pair<int, int>>;
    EXPECT_EQ(SettingsScreen::WindowSizes(1366, 768),
              (Sizes{{800, 600}, {1024, 768}, {1280, 720}, {1366, 768}}));
    EXPECT_EQ(SettingsScreen::WindowSizes(1920, 1080).back(), (std::pair{1920, 1080}));
    EXPECT_EQ(SettingsScreen::WindowSizes(2560, 1440).back(), (std::pair{2560, 1440}));
    EXPECT_EQ(SettingsScreen::WindowSizes(2560, 1080).back(), (std::pair{1920, 1080}))
        << "a wide screen that is not tall enough for 2560 x 1440";
    EXPECT_EQ(SettingsScreen::WindowSizes(640, 480), (Sizes{{640, 480}})) << "its own size";
}

TEST(SettingsScreen, AWindowSizeAndFullScreenApplyAtOnceAndAreStored) {
    HeadlessGame game("Login");
    rt::Screen& screen = game.engine().screen();
    screen.displayWidth = 1366;
    screen.displayHeight = 768;
    game.Step(3);
    OpenSettings(game);
    auto& full = Widget<rt::Toggle>(game, kFrame + std::string("FullScreen"));
    auto& size = Widget<rt::Dropdown>(game, kFrame + std::string("WindowSize"));
    EXPECT_TRUE(full.isOn);
    ASSERT_EQ(size.options,
              (std::vector<std::string>{"800 x 600", "1024 x 768", "1280 x 720", "1366 x 768"}));
    // Open the list with the pointer, walk it with the keys, choose with Enter.
    game.Click(kFrame + std::string("WindowSize"));
    game.Step();
    ASSERT_TRUE(size.expanded());
    for (int i = 0; i < 4 && size.highlighted() != 2; ++i) Tap(game, "up");
    Tap(game, "return");
    EXPECT_FALSE(size.expanded());
    EXPECT_EQ(size.CaptionText(), "1280 x 720");
    EXPECT_EQ(screen.width, 1280);
    EXPECT_EQ(screen.height, 720);
    EXPECT_TRUE(screen.forceWindowed);
    EXPECT_FALSE(full.isOn) << "a size is a window's";
    EXPECT_EQ(game.prefs().GetInt("WindowWidth"), 1280);
    EXPECT_EQ(game.prefs().GetInt("WindowHeight"), 720);
    EXPECT_EQ(game.prefs().GetInt("FullScreen"), 0);

    game.Click(kFrame + std::string("FullScreen"));
    game.Step();
    EXPECT_TRUE(full.isOn);
    EXPECT_FALSE(screen.forceWindowed);
    EXPECT_EQ(screen.width, 1366) << "full screen is the desktop's size";
    EXPECT_EQ(game.prefs().GetInt("FullScreen"), 1);
    EXPECT_EQ(game.prefs().GetInt("WindowWidth"), 1280) << "the window's size is kept for later";

    game.Click(kFrame + std::string("FullScreen"));
    game.Step();
    EXPECT_EQ(screen.width, 1280) << "back to the chosen window";
}

TEST(SettingsScreen, TheComputersLevelIsTheLobbysToo) {
    HeadlessGame game("Login");
    game.Step(3);
    OpenSettings(game);
    auto& level = Widget<rt::Dropdown>(game, kFrame + std::string("Difficulty"));
    EXPECT_EQ(level.CaptionText(), "Normal");
    level.SetValue(2);
    EXPECT_EQ(game.prefs().GetInt(prefkeys::Difficulty), 1);
    Tap(game, "escape");
    EXPECT_EQ(LoginRoom::GetI()->m_Difficulty->CaptionText(), "Hard");
}

// Press a key to bind it; a key another move had is swapped; Escape, a key the menus keep and
// a press elsewhere change nothing; and the defaults come back whole.
TEST(SettingsScreen, KeysBindSwapRefuseAndRestore) {
    HeadlessGame game("Login");
    game.Step(3);
    OpenSettings(game);
    const size_t punch = MoveNamed("Left punch"), up = MoveNamed("Walk up");
    EXPECT_EQ(Caption(game, punch), "J");
    EXPECT_EQ(Caption(game, up), "W");

    game.Click(kFrame + std::string("Key") + std::to_string(punch));
    game.Step();
    EXPECT_EQ(Caption(game, punch), KeyBindingButton::kAsk);
    Tap(game, "p");
    EXPECT_EQ(Caption(game, punch), "P");
    EXPECT_EQ(game.prefs().GetString("KeyLeftPunch"), "p");
    EXPECT_TRUE(game.Visible(kWindow));

    // W is Walk up's: Walk up takes Left punch's P.
    game.Click(kFrame + std::string("Key") + std::to_string(punch));
    game.Step();
    Tap(game, "w");
    EXPECT_EQ(Caption(game, punch), "W");
    EXPECT_EQ(Caption(game, up), "P");
    EXPECT_EQ(game.prefs().GetString("KeyWalkUp"), "p");
    EXPECT_NE(Message(game).find("Walk up now takes P"), std::string::npos) << Message(game);

    // Escape lets go, and does not close the screen; the arrows are keys like any other.
    game.Click(kFrame + std::string("Key") + std::to_string(up));
    game.Step();
    Tap(game, "escape");
    EXPECT_EQ(Caption(game, up), "P");
    EXPECT_TRUE(game.Visible(kWindow));
    // A key the menus keep is refused and the question stays.
    Tap(game, "return");  // the focused key button asks again
    ASSERT_EQ(Caption(game, up), KeyBindingButton::kAsk);
    Tap(game, "tab");
    EXPECT_EQ(Caption(game, up), KeyBindingButton::kAsk);
    EXPECT_NE(Message(game).find("Tab is kept"), std::string::npos) << Message(game);
    Tap(game, "up");
    EXPECT_EQ(Caption(game, up), "Up");
    // A press elsewhere ends a question unanswered.
    game.Click(kFrame + std::string("Key") + std::to_string(punch));
    game.Step();
    game.Click(kFrame + std::string("Master"));
    game.Step(2);
    EXPECT_EQ(Caption(game, punch), "W");

    game.Click(kFrame + std::string("RestoreDefaults"));
    game.Step();
    for (size_t i = 0; i < keybindings::Moves().size(); ++i) {
        EXPECT_EQ(Caption(game, i), keybindings::Label(keybindings::Moves()[i].defaultKey));
        EXPECT_FALSE(game.prefs().HasKey(keybindings::Moves()[i].preference));
    }
}

bool Punches(HeadlessGame& game, const std::string& key) {
    auto* anim = game.rule().CoPlayer->GetComponent<CharaAnimation>();
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, true); });
    game.Step();
    game.Next([key](rt::Engine& e) { e.input().FeedKey(key, false); });
    bool punched = false;
    for (int i = 0; i < 30 && !punched; ++i) {
        game.Step();
        punched = anim->action == CharaAnimation::attack_punch01;
    }
    for (int i = 0; i < 120 && anim->action == CharaAnimation::attack_punch01; ++i) game.Step();
    return punched;
}

// A key bound in the lobby is the fighter's in the match that follows; the old key does
// nothing, and an arrow bound to a move no longer walks.
TEST(SettingsScreen, AReboundKeyIsTheFightersInTheNextMatch) {
    HeadlessGame game("Login");
    game.Step(3);
    OpenSettings(game);
    game.Click(kFrame + std::string("Key") + std::to_string(MoveNamed("Left punch")));
    game.Step();
    Tap(game, "p");
    game.Click(kFrame + std::string("Close"));
    game.Step();
    game.Click("Lobby/SingleGame");
    game.Step(3);
    ASSERT_EQ(game.engine().scene().name(), "Game");
    game.StartBout();
    EXPECT_FALSE(Punches(game, "j")) << "J is no move's now";
    EXPECT_TRUE(Punches(game, "p"));

    const rt::Input& in = game.engine().input();
    keybindings::Bind(game.engine(), MoveNamed("Right punch"), "left");
    game.Next([](rt::Engine& e) { e.input().FeedKey("left", true); });
    game.Step();
    EXPECT_TRUE(in.GetButton(333)) << "the arrow presses the right punch";
    EXPECT_EQ(rt::AxisSmoother::GetAxis(in, "Horizontal"), 0.0f) << "and walks no more";
    game.Next([](rt::Engine& e) { e.input().FeedKey("left", false); });
    game.Step();
}

// Stored bindings are read when the match starts on its own (no lobby before it); a stored key
// the menus keep, or an empty one, falls back to the move's own, and no key does two moves.
TEST(SettingsScreen, StoredBindingsAreReadAtTheStartAndBadOnesFallBack) {
    HeadlessGame game("Game", [](rt::PreferenceStore& p) {
        p.SetInt(prefkeys::Mode, 2);
        p.SetString("KeyLeftPunch", "m");
        p.SetString("KeyRightPunch", "escape");
        p.SetString("KeyLeftKick", "");
        p.SetString("KeyRightKick", "m");  // the left punch's: a store edited by hand
        p.SetString("KeyFacing", "e");     // the RT action's own, which then has none left
    });
    const rt::KeyboardMap& map = game.engine().input().keyboard();
    EXPECT_EQ(map.KeyFor("j"), "m");
    EXPECT_EQ(map.KeyFor("i"), "i");
    EXPECT_EQ(map.KeyFor("k"), "k");
    EXPECT_EQ(map.KeyFor("l"), "l") << "a key two moves claim stays with the first";
    EXPECT_EQ(map.KeyFor("o"), "e");
    EXPECT_EQ(map.KeyFor("e"), "") << "taken, and its move's own key is taken too";
    game.StartBout();
    EXPECT_TRUE(Punches(game, "m"));
}

}  // namespace
