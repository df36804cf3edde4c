// Fingers and the mouse in the match, and the keyboard and the pad in the lobby and the
// dialogs, all driven through scripted input files and the engine's real input phase: what a
// player sees (focus, fields, dialogs, the chat panel) and what happens to the fighters.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/controls/FollowCamera.h"
#include "game/controls/TouchPad.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/LoginRoom.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/ChatText.h"
#include "runtime/core/Log.h"
#include "runtime/input/Clipboard.h"
#include "runtime/render/Camera.h"
#include "runtime/render/Renderer.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/FrameOverlay.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Toggle.h"
#include "runtime/ui/UiSystem.h"
#include "support/FighterFixture.h"

namespace {

std::string Line(int frame, const std::string& rest) {
    return std::to_string(frame) + " " + rest + "\n";
}

std::string At(rt::Vector2 p) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f %.1f", p.x, p.y);
    return buf;
}

rt::Vector2 ScreenOf(rt::Engine& e, rt::Vector3 world) {
    auto* camera = e.scene().FindWithTag("MainCamera")->GetComponent<rt::Camera>();
    rt::Vector2 p{0.0f};
    EXPECT_TRUE(rt::Renderer::WorldToScreen(
        *camera, world,
        {static_cast<float>(e.screen().width), static_cast<float>(e.screen().height)}, p));
    return p;
}

rt::Vector2 CenterOf(rt::Engine& e, const char* path) {
    return e.scene().Find(path)->GetComponent<rt::Widget>()->ScreenRect().Center();
}

// ---- Fingers and the mouse in the match ----------------------------------------------------

class Pointer : public FighterFixture {
  protected:
    Pointer() { rt::Log::StartCapture(); }
    ~Pointer() override { rt::Log::StopCapture(); }
    rt::Engine& engine() { return game.engine(); }
};

// A finger's tap on the floor walks there; a tap on the opponent within reach attacks it.
TEST_F(Pointer, AFingerTapWalksToTheFloorAndAttacksTheOpponent) {
    const rt::Vector3 floor{0.8f, 0.0f, -0.6f};
    const rt::Vector2 p = ScreenOf(engine(), floor);
    ASSERT_FALSE(engine().ui().IsPointerOverWidget(p));
    game.Script(Line(0, "touch begin 0 " + At(p)) + Line(2, "touch end 0 " + At(p)));
    EXPECT_NEAR(playerMove().destination.x, floor.x, 0.05f);
    EXPECT_NEAR(playerMove().destination.z, floor.z, 0.05f);

    FaceOff(1.2f);
    SettleToIdle();
    const rt::Vector2 body = ScreenOf(engine(), Bone(enemyObject(), "Bip001 Spine2").position());
    game.Script(Line(0, "touch begin 3 " + At(body)) + Line(1, "touch end 3 " + At(body)));
    EXPECT_TRUE(game.player().attacking) << "a tap on the opponent within reach attacks";
}

// A finger that slides across the top of the screen turns the camera as the mouse does; one
// that lands on the stick and lifts off on the floor is no tap.
TEST_F(Pointer, AFingerSlideTurnsTheCameraAndAStickReleaseIsNoTap) {
    const float yaw = FollowCamera::GetI()->horizontalAngle;
    game.Script(Line(0, "touch begin 1 100 900") + Line(1, "touch move 1 400 900") +
                Line(2, "touch move 1 1060 900") + Line(3, "touch end 1 1060 900"));
    EXPECT_NEAR(FollowCamera::GetI()->horizontalAngle, std::fmod(yaw + 90.0f, 360.0f), 0.05f);

    const rt::Vector3 before = playerMove().destination;
    const rt::Vector2 stick = CenterOf(engine(), "TouchControl/TouchPad");
    const rt::Vector2 floor = ScreenOf(engine(), {0.8f, 0.0f, -0.6f});
    game.Script(Line(0, "touch begin 0 " + At(stick)) + Line(1, "touch move 0 " + At(floor)) +
                Line(2, "touch end 0 " + At(floor)));
    EXPECT_GT(glm::distance(playerMove().destination, rt::Vector3(0.8f, 0.0f, -0.6f)), 0.3f)
        << "not walked to";
    EXPECT_NE(playerMove().destination, before);
}

// On a desktop the mouse is the first finger: a drag on the stick walks, a drag on the pad
// attacks, and letting go of the stick stops the walk on the next frame.
TEST_F(Pointer, TheMouseDrivesTheStickAndThePad) {
    const rt::Vector2 stick =
        engine().scene().Find("TouchControl/TouchPad")->GetComponent<TouchPad>()->center();
    game.Script(Line(0, "pointer down " + At(stick)) +
                    Line(1, "pointer move " + At(stick + rt::Vector2(30, 0))),
                2);
    EXPECT_EQ(playerMove().destination, rt::Vector3(0.5f, 0.0f, 0.0f))
        << "half the reach to the right";
    game.Script(Line(0, "pointer up " + At(stick + rt::Vector2(30, 0))), 2);
    EXPECT_LT(glm::distance(playerMove().destination, playerObject().transform().position()), 0.05f)
        << "stopped after the release";

    SettleToIdle();
    const rt::Vector2 pad =
        engine().scene().Find("TouchControl/AttackPad")->GetComponent<TouchPad>()->center();
    game.Script(Line(0, "pointer down " + At(pad)) +
                    Line(1, "pointer move " + At(pad + rt::Vector2(0, 60))),
                0);
    EXPECT_TRUE(game.playerAnimator().GetBool("Jump")) << "straight up on the pad is the jump";
    game.Script(Line(0, "pointer up " + At(pad)));
}

// Every keyboard move fires on the key's frame: the left shoulder (U) with a full stick push or
// a face key, since keyboard directions have no travel to make.
struct KeyMove {
    const char* key;
    const char* move;  // the parameter raised, or "MoveAt"
};

class KeyboardMoves : public Pointer, public ::testing::WithParamInterface<KeyMove> {};

TEST_P(KeyboardMoves, FireWithinTwoFramesOfTheKey) {
    const KeyMove& m = GetParam();
    game.Script(Line(0, "key down u") + Line(1, std::string("key down ") + m.key), 0);
    game.Step();  // the key's frame, then one more
    if (std::string(m.move) == "MoveAt") {
        EXPECT_GE(rt::Log::CountCaptured("MoveAt"), 1);
    } else {
        EXPECT_TRUE(game.playerAnimator().GetBool(m.move)) << "U+" << m.key;
    }
}

INSTANTIATE_TEST_SUITE_P(ShoulderKeys, KeyboardMoves,
                         ::testing::Values(KeyMove{"w", "Jump"}, KeyMove{"a", "Punch2"},
                                           KeyMove{"d", "Punch4"}, KeyMove{"k", "Punch3"},
                                           KeyMove{"l", "Kick2"}, KeyMove{"j", "JumpPunch"},
                                           KeyMove{"i", "JumpKick"}, KeyMove{"s", "MoveAt"}),
                         [](const ::testing::TestParamInfo<KeyMove>& i) {
                             return std::string("U_") + i.param.key;
                         });

// ---- Dialogs take all input -----------------------------------------------------------------

// With "-  Goto Menu  -" open, the keyboard and the pad reach nothing behind it; Escape answers
// Cancel and the keys play again; Enter answers OK.
TEST_F(Pointer, KeysAndPadDuringADialogReachOnlyTheDialog) {
    game.Click("TouchControl/Menu");
    game.Step();
    ASSERT_TRUE(game.Visible("Dialogs/ConfirmWindow"));
    const rt::Vector3 at = playerObject().transform().position();
    const size_t chat = game.rule().ChatObject->text.size();
    game.Script(Line(0, "key down j") + Line(1, "key up j") + Line(2, "key down a") +
                Line(20, "key up a") + Line(21, "button down 332") + Line(22, "button up 332") +
                Line(23, "button down 339") + Line(24, "button up 339"));
    EXPECT_FALSE(game.playerAnimator().GetBool("Punch1"));
    EXPECT_LT(glm::distance(playerObject().transform().position(), at), 0.01f)
        << "A walked behind the dialog";
    EXPECT_EQ(game.rule().ChatObject->text.size(), chat)
        << "Start reached the match behind the dialog";
    EXPECT_TRUE(game.Visible("Dialogs/ConfirmWindow"));

    game.Script(Line(0, "key down escape") + Line(3, "key up escape"));
    EXPECT_FALSE(game.Visible("Dialogs/ConfirmWindow"));
    EXPECT_EQ(engine().scene().name(), "Game") << "Escape is Cancel: stay";
    EXPECT_EQ(game.rule().confirmOpen, 0);
    game.Script(Line(0, "key down j") + Line(1, "key up j"));
    EXPECT_TRUE(game.playerAnimator().GetBool("Punch1")) << "the keys play again once it is closed";

    SettleToIdle();
    game.Click("TouchControl/Menu");
    game.Step();
    game.Script(Line(0, "key down return") + Line(1, "key up return"));
    EXPECT_EQ(engine().scene().name(), "Login") << "Enter is OK: back to the lobby";
}

// Keys typed into the chat line stay text; Escape leaves the line and the keys play again.
TEST_F(Pointer, TheChatLineKeepsItsKeysUntilEscapeLeavesIt) {
    game.Click("Chat/Command");
    game.Step();
    game.Script(Line(0, "key down j") + Line(0, "text j") + Line(1, "key up j"));
    EXPECT_FALSE(game.playerAnimator().GetBool("Punch1"));
    EXPECT_EQ(game.rule().Command->text, "j");
    game.Script(Line(0, "key down escape") + Line(1, "key up escape") + Line(2, "key down j") +
                Line(3, "key up j"));
    EXPECT_FALSE(game.rule().Command->focused());
    EXPECT_TRUE(game.playerAnimator().GetBool("Punch1"));
    EXPECT_EQ(engine().scene().name(), "Game");
}

// Before a bout, the pad's Start behind the menu dialog does not start the bout; A answers
// the dialog's focused button, OK.
TEST(MatchDialog, StartBehindTheMenuDialogDoesNotStartTheBout) {
    HeadlessGame game{"Game", [](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, 2); }};
    game.Step();
    ASSERT_TRUE(game.rule().gameOver);
    game.Click("TouchControl/Menu");
    game.Step();
    game.Script(Line(0, "button down 339") + Line(1, "button up 339") + Line(3, "key down j") +
                Line(4, "key up j"));
    EXPECT_TRUE(game.rule().gameOver);
    EXPECT_TRUE(game.Visible("TouchControl/GameOver")) << "the start banner still waits";
    EXPECT_TRUE(game.Visible("Dialogs/ConfirmWindow")) << "Start is no answer";
    game.Script(Line(0, "button down 330") + Line(1, "button up 330"));
    EXPECT_EQ(game.engine().scene().name(), "Login") << "A pressed OK, the focused button";
}

// ---- The lobby without a mouse --------------------------------------------------------------

class LobbyKeys : public ::testing::Test {
  protected:
    LobbyKeys() { game.Step(); }
    rt::Engine& engine() { return game.engine(); }
    rt::InputField& field(const char* path) {
        return *engine().scene().Find(path)->GetComponent<rt::InputField>();
    }
    LoginRoom& room() { return *LoginRoom::GetI(); }
    // Presses and releases a widget with the mouse, then lets its frame pass.
    void Click(const char* path) {
        game.Click(path);
        game.Step();
    }
    std::string focusName() {
        rt::Widget* f = engine().ui().focus();
        return f ? f->gameObject().name() : "";
    }
    HeadlessGame game{"Login"};
};

// Escape first leaves the field; held on, it does nothing more; pressed again, it quits.
TEST_F(LobbyKeys, EscapeInATextFieldLeavesTheFieldFirst) {
    Click("Lobby/ID");
    game.Script(Line(0, "text walker") + Line(1, "key down escape"), 3);
    EXPECT_FALSE(field("Lobby/ID").focused());
    EXPECT_EQ(field("Lobby/ID").text, "walker");
    EXPECT_FALSE(engine().quitRequested()) << "held after leaving the field";
    game.Script(Line(0, "key up escape") + Line(1, "key down escape"));
    EXPECT_TRUE(engine().quitRequested());
}

// In the key capture: Escape is Cancel (nothing stored, no quit, no stale capture line); Enter
// is OK and stores the held button; the pad's A is OK too and is not itself captured.
TEST_F(LobbyKeys, EscapeEnterAndThePadAnswerTheCaptureDialog) {
    const int flushesBefore = game.prefs().FlushCount();
    Click("Lobby/LT");
    game.Script(Line(0, "button down 333") + Line(1, "button up 333") + Line(2, "key down escape"),
                3);
    EXPECT_FALSE(game.Visible("Dialogs/ConfirmWindow"));
    EXPECT_EQ(room().keyCaptureMode, 0);
    EXPECT_FALSE(game.prefs().HasKey(prefkeys::BT_LT));
    EXPECT_EQ(game.prefs().FlushCount(), flushesBefore);
    EXPECT_FALSE(engine().quitRequested());
    auto& line =
        *engine().scene().Find("Dialogs/ConfirmWindow/Frame/DialogText")->GetComponent<rt::Label>();
    EXPECT_EQ(line.text, "") << "no stale capture line after Cancel";
    game.Script(Line(0, "key up escape"));

    Click("Lobby/LT");
    game.Script(Line(0, "button down 345"));
    EXPECT_EQ(line.text, " JoyStick LT key = JoystickButton15")
        << "the d-pad is captured, not navigated";
    game.Script(Line(0, "button up 345") + Line(1, "key down return") + Line(2, "key up return"));
    EXPECT_EQ(game.prefs().GetInt(prefkeys::BT_LT), 345);

    Click("Lobby/RT");
    game.Script(Line(0, "button down 340") + Line(1, "button up 340") + Line(2, "button down 330") +
                Line(3, "button up 330"));
    EXPECT_FALSE(game.Visible("Dialogs/ConfirmWindow"));
    EXPECT_EQ(game.prefs().GetInt(prefkeys::BT_RT), 340);
}

// The live capture line is drawn over the dialog's shade, inside its window.
TEST_F(LobbyKeys, TheCaptureLineSitsInTheOpenDialog) {
    Click("Lobby/RT");
    game.Script(Line(0, "button down 334"));
    rt::GameObject* line = engine().scene().Find("Dialogs/ConfirmWindow/Frame/DialogText");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->activeInHierarchy());
    EXPECT_EQ(line->GetComponent<rt::Label>()->text, " JoyStick RT key = JoystickButton4");
    const rt::Rect frame = engine()
                               .scene()
                               .Find("Dialogs/ConfirmWindow/Frame")
                               ->GetComponent<rt::Widget>()
                               ->ScreenRect();
    const rt::Rect r = line->GetComponent<rt::Widget>()->ScreenRect();
    EXPECT_TRUE(frame.Contains({r.x, r.y}) && frame.Contains({r.x + r.w, r.y + r.h}));
}

// A field covered by a dialog (one that opens by itself, as the update prompt does) takes no
// text; it has the focus back when the dialog closes.
TEST_F(LobbyKeys, AFieldUnderADialogTakesNoText) {
    Click("Lobby/ID");
    game.Script(Line(0, "text a") + Line(1, "key down backspace") + Line(2, "key up backspace"));
    DialogManager::Instance().Push(
        std::make_shared<DialogDataConfirm>(" Version 1.0 : 1.1", "?", nullptr));
    game.Script(Line(0, "text zzz") + Line(1, "key down backspace") + Line(2, "key up backspace"));
    EXPECT_EQ(field("Lobby/ID").text, "");
    game.Script(Line(0, "key down escape") + Line(1, "key up escape") + Line(2, "text ok"));
    EXPECT_FALSE(game.Visible("Dialogs/ConfirmWindow"));
    EXPECT_EQ(field("Lobby/ID").text, "ok");
}

// Cursor keys, typing at the cursor, held Backspace, select-all, paste, Tab between the fields.
TEST_F(LobbyKeys, TextFieldsEditAtTheCursor) {
    Click("Lobby/ID");
    game.Script(Line(0, "text abcdef") + Line(1, "key down left") + Line(2, "key up left") +
                Line(3, "key down left") + Line(4, "key up left") + Line(5, "text X") +
                Line(6, "key down home") + Line(7, "key up home") + Line(8, "text 0"));
    EXPECT_EQ(field("Lobby/ID").text, "0abcdXef");
    game.Script(Line(0, "key down end") + Line(1, "key up end") + Line(2, "key down backspace") +
                Line(3, "key repeat backspace") + Line(4, "key repeat backspace") +
                Line(5, "key repeat backspace") + Line(6, "key up backspace"));
    EXPECT_EQ(field("Lobby/ID").text, "0abc") << "a held Backspace repeats";
    game.Script(Line(0, "key down left ctrl") + Line(1, "key down a") + Line(2, "key up a") +
                Line(3, "key up left ctrl") + Line(4, "text new") +
                Line(5, "clipboard -mail@example") + Line(6, "key down right ctrl") +
                Line(7, "key down v") + Line(8, "key up v") + Line(9, "key up right ctrl"));
    EXPECT_EQ(field("Lobby/ID").text, "new-mail@example") << "select-all, type over, paste";
    game.Script(Line(0, "key down tab") + Line(1, "key up tab") + Line(2, "text pw1"));
    EXPECT_EQ(focusName(), "PW");
    EXPECT_EQ(field("Lobby/PW").text, "pw1");
    game.Script(Line(0, "key down left shift") + Line(1, "key down tab") + Line(2, "key up tab") +
                Line(3, "key up left shift"));
    EXPECT_EQ(focusName(), "ID");
    // A password is never copied out of its field.
    rt::Clipboard::Set("kept");
    game.Script(Line(0, "key down tab") + Line(1, "key up tab") + Line(2, "key down left ctrl") +
                Line(3, "key down a") + Line(4, "key down c") + Line(5, "key up c") +
                Line(6, "key up a") + Line(7, "key up left ctrl"));
    EXPECT_EQ(rt::Clipboard::Get(), "kept");
}

// Keyboard alone: Tab past the fields and Online Play to Single Play, or one arrow or Enter to
// it (it has the first focus), and Enter.
class LobbyByKeyboard : public LobbyKeys, public ::testing::WithParamInterface<const char*> {};

TEST_P(LobbyByKeyboard, ReachesSinglePlay) {
    std::string script;
    int frame = 0;
    const std::string keys = GetParam();
    for (size_t start = 0; start < keys.size();) {
        size_t end = keys.find(' ', start);
        if (end == std::string::npos) end = keys.size();
        const std::string k = keys.substr(start, end - start);
        script += Line(frame, "key down " + k);
        script += Line(frame + 1, "key up " + k);
        frame += 2;
        start = end + 1;
    }
    game.Script(script, 0);
    EXPECT_EQ(focusName(), "SingleGame");
    EXPECT_TRUE(engine().ui().focusShown()) << "the focused control is outlined";
    game.Script(Line(0, "key down return") + Line(1, "key up return"));
    EXPECT_EQ(engine().scene().name(), "Game");
    EXPECT_EQ(game.prefs().GetInt(prefkeys::Mode), 2);
}

INSTANTIATE_TEST_SUITE_P(Paths, LobbyByKeyboard, ::testing::Values("down", "tab tab tab", "return"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             std::string n = i.param;
                             for (char& c : n) c = c == ' ' ? '_' : c;
                             return n;
                         });

// Gamepad alone: the stick or the d-pad moves the outlined focus from control to control, A
// presses it (here the Sound switch, then Single Play), and B never quits.
TEST_F(LobbyKeys, AGamepadAloneReachesSinglePlay) {
    game.Script(Line(0, "button down 331") + Line(1, "button up 331") +
                Line(2, "axis Vertical -1") + Line(3, "axis Vertical 0"));
    EXPECT_FALSE(engine().quitRequested());
    EXPECT_EQ(focusName(), "SingleGame");
    EXPECT_TRUE(engine().ui().focusShown());
    auto& sound = *engine().scene().Find("Lobby/Sound")->GetComponent<rt::Toggle>();
    ASSERT_TRUE(sound.isOn);
    struct Step {
        int button;
        const char* focus;
    };
    // The switches stand above the key buttons, so Left from Sound goes to the play column,
    // where a dimmed Online Play (nobody is signed in) is passed over.
    const Step path[] = {{345, "RT"},    {342, "LT"},        {342, "Animation"},
                         {342, "Sound"}, {330, "Sound"},     {344, "SingleGame"},
                         {343, "Quit"},  {342, "SingleGame"}};
    for (const Step& step : path) {
        const std::string b = std::to_string(step.button);
        game.Script(Line(0, "button down " + b) + Line(1, "button up " + b), 0);
        EXPECT_EQ(focusName(), step.focus) << "after button " << step.button;
    }
    EXPECT_FALSE(sound.isOn) << "A on the switch flips it";
    EXPECT_EQ(game.prefs().GetInt(prefkeys::Sound), 0);
    game.Script(Line(0, "button down 330") + Line(1, "button up 330"));
    EXPECT_EQ(engine().scene().name(), "Game");
    EXPECT_EQ(game.prefs().GetInt(prefkeys::Mode), 2);
}

// The key settings follow the layout row by row: Tab reaches LT, then its action, then RT and
// its action; Right from the last column (the RT action) stays there instead of leaping to
// the "Sign in" prompt in the top-right corner, on every screen shape.
TEST_F(LobbyKeys, TabAndArrowsFollowTheKeySettingsLayout) {
    for (const auto& [w, h] : {std::pair{1920, 1080}, {800, 600}, {2560, 1080}}) {
        engine().screen().width = w;
        engine().screen().height = h;
        auto& lt = *engine().scene().Find("Lobby/LT")->GetComponent<rt::Widget>();
        engine().ui().SetFocus(&lt, true);
        std::vector<std::string> visited;
        for (int i = 0; i < 3; ++i) {
            game.Script(Line(0, "key down tab") + Line(1, "key up tab"), 0);
            visited.push_back(focusName());
        }
        EXPECT_EQ(visited, (std::vector<std::string>{"Drop", "RT", "Drop2"})) << w << "x" << h;
        game.Script(Line(0, "key down right") + Line(1, "key up right"), 0);
        EXPECT_EQ(focusName(), "Drop2") << w << "x" << h;
        game.Script(Line(0, "key down up") + Line(1, "key up up"), 0);
        EXPECT_EQ(focusName(), "Drop") << w << "x" << h << ": up the action column";
        game.Script(Line(0, "key down left") + Line(1, "key up left"), 0);
        EXPECT_EQ(focusName(), "LT") << w << "x" << h;
    }
}

// A drop-down from the keyboard: Enter opens it, the arrows move the highlight, Escape closes
// it without a choice, Enter takes the highlighted entry.
TEST_F(LobbyKeys, ADropDownOpensAndChoosesByKeyboard) {
    auto& drop = *engine().scene().Find("Lobby/Drop")->GetComponent<rt::Dropdown>();
    engine().ui().SetFocus(&drop, true);
    game.Script(Line(0, "key down return") + Line(1, "key up return") + Line(2, "key down down") +
                Line(3, "key up down") + Line(4, "key down escape") + Line(5, "key up escape"));
    EXPECT_FALSE(drop.expanded());
    EXPECT_EQ(drop.value(), 0);
    EXPECT_FALSE(engine().quitRequested()) << "Escape closed the list, nothing more";
    game.Script(Line(0, "key down return") + Line(1, "key up return") + Line(2, "key down down") +
                Line(3, "key up down") + Line(4, "key down down") + Line(5, "key up down") +
                Line(6, "key down return") + Line(7, "key up return"));
    EXPECT_FALSE(drop.expanded());
    EXPECT_EQ(drop.value(), 2);
    EXPECT_EQ(game.prefs().GetInt(prefkeys::AL), 2);
    EXPECT_EQ(focusName(), "Drop");
}

// ---- The chat panel ------------------------------------------------------------------------

// A message wider than the panel is broken into rows at spaces, each narrow enough to show
// whole; no word is lost, and a word longer than a row is split rather than cut.
TEST(ChatPanel, ALongMessageIsBrokenIntoRowsThatFit) {
    HeadlessGame game{"Game"};
    game.Step();
    rt::Label& chat = *game.rule().ChatObject;
    chat.text.clear();
    // The width a painter without a font gives; a drawn font is narrower on average.
    auto width = [&](const std::string& row) { return 0.55f * chat.fontSize * row.size(); };
    const std::string words =
        ">> Can't Launch Server: This device could not open its network port, so nobody can "
        "join it";
    const std::string longWord(150, 'x');
    for (const std::string& message : {words, longWord}) {
        chat.text.clear();
        game.rule().ChatMsg(message);
        std::vector<std::string> rows;
        for (size_t at = chat.text.find("\n "); at != std::string::npos;) {
            const size_t next = chat.text.find("\n ", at + 2);
            rows.push_back(chat.text.substr(
                at + 2, next == std::string::npos ? std::string::npos : next - at - 2));
            at = next;
        }
        ASSERT_GE(rows.size(), 2u) << chat.text;
        std::string joined;
        for (const std::string& row : rows) {
            EXPECT_LE(width(" " + row), chat.size.x) << row;
            joined += (joined.empty() || message == longWord ? "" : " ") + row;
        }
        EXPECT_EQ(joined, message);
    }
}

// Fifty lines later the panel holds only the newest ones it has rows for, inside its rectangle.
TEST(ChatPanel, AfterFiftyLinesShowsTheNewestInsideThePanel) {
    HeadlessGame game{"Game"};
    game.Step();
    GameRuleCtrl& rule = game.rule();
    for (int i = 0; i < 50; ++i) rule.ChatMsg("hint line " + std::to_string(i));
    rt::Label& chat = *rule.ChatObject;
    const int rows = chattext::Rows(chat);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= chat.text.size()) {
        size_t end = chat.text.find('\n', start);
        if (end == std::string::npos) end = chat.text.size();
        lines.push_back(chat.text.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(static_cast<int>(lines.size()), rows);
    EXPECT_EQ(lines.front(), "") << "the blank top row stays";
    EXPECT_EQ(lines.back(), " hint line 49");
    EXPECT_EQ(lines[1], " hint line " + std::to_string(50 - (rows - 1)));
    EXPECT_LE(static_cast<float>(rows) * chat.fontSize, chat.size.y) << "the rows fit the label";
    const rt::Rect panel =
        game.engine().scene().Find("Chat/ChatPanel")->GetComponent<rt::Widget>()->ScreenRect();
    const rt::Rect label = chat.ScreenRect();
    EXPECT_GE(label.y, panel.y);
    EXPECT_LE(label.y + label.h, panel.y + panel.h);
    EXPECT_TRUE(chat.clip) << "a long line stops at the panel's edge";

    game.Click("Chat/Command");
    game.Step();
    game.Script(Line(0, "text typed") + Line(1, "key down return") + Line(2, "key up return"));
    EXPECT_NE(chat.text.find("\n typed"), std::string::npos);
    EXPECT_EQ(static_cast<int>(std::count(chat.text.begin(), chat.text.end(), '\n')), rows - 1);
}

}  // namespace
