// A game controller end to end: SDL's own virtual joystick, given a game-controller mapping,
// drives the lobby through the window's event queue exactly as a plugged-in pad does (SDL's
// controller events, our back end, the input layer, the menus). Needs a display for the
// window (ctest runs it under Xvfb); skipped without one.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "game/lobby/LoginRoom.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/input/Input.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The GL driver and the X libraries keep allocations for the life of the process.
struct DriverLeaksIgnored {
    DriverLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_disable();
#endif
    }
    ~DriverLeaksIgnored() {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_enable();
#endif
    }
};

// The virtual device's raw buttons and axes, in the order the mapping below names them.
enum RawButton {
    kA,
    kB,
    kX,
    kY,
    kBack,
    kGuide,
    kStart,
    kLeftStick,
    kRightStick,
    kLeftShoulder,
    kRightShoulder,
    kUp,
    kDown,
    kLeft,
    kRight,
    kButtonCount
};
enum RawAxis { kLeftX, kLeftY, kRightX, kRightY, kLeftTrigger, kRightTrigger, kAxisCount };

constexpr const char* kMapping =
    ",Zandokai Test Pad,a:b0,b:b1,x:b2,y:b3,back:b4,guide:b5,start:b6,leftstick:b7,"
    "rightstick:b8,leftshoulder:b9,rightshoulder:b10,dpup:b11,dpdown:b12,dpleft:b13,"
    "dpright:b14,leftx:a0,lefty:a1,rightx:a2,righty:a3,lefttrigger:a4,righttrigger:a5,";

class VirtualPad : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no display";
        game_ = std::make_unique<HeadlessGame>(scene_);
        rt::Screen& s = engine().screen();
        s.fullScreen = false;
        s.forceWindowed = true;
        s.keepWindowSize = true;
        s.width = 960;
        s.height = 540;
        s.antialiasing = 0;
        if (!backend_.Open(s)) GTEST_SKIP() << "no GL window on this display";
        engine().SetBackend(&backend_);
        game_->Step(2);

        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = kAxisCount;
        desc.nbuttons = kButtonCount;
        desc.vendor_id = vendor_;  // ours by default, so that no mapping SDL ships matches it
        desc.product_id = product_;
        desc.name = "Zandokai Test Pad";
        device_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device_, 0) << SDL_GetError();
        char guid[64];
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device_), guid, sizeof guid);
        ASSERT_GE(SDL_GameControllerAddMapping((guid + std::string(kMapping)).c_str()), 0)
            << SDL_GetError();
        ASSERT_TRUE(SDL_IsGameController(device_));
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        // Centred triggers rest at the bottom of their travel.
        Axis(kLeftTrigger, -32768);
        Axis(kRightTrigger, -32768);
        game_->Step(3);
    }
    void TearDown() override {
        if (joystick_) SDL_JoystickClose(joystick_);
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        if (game_) {
            game_->Step();
            engine().SetBackend(nullptr);
        }
        backend_.Close();
    }

    rt::Engine& engine() { return game_->engine(); }
    void Axis(RawAxis a, int16_t v) { SDL_JoystickSetVirtualAxis(joystick_, a, v); }
    void Press(RawButton b) {
        SDL_JoystickSetVirtualButton(joystick_, b, SDL_PRESSED);
        game_->Step();
        SDL_JoystickSetVirtualButton(joystick_, b, SDL_RELEASED);
        game_->Step();
    }
    std::string Focus() {
        rt::Widget* f = engine().ui().focus();
        return f ? f->gameObject().name() : "";
    }

    std::string scene_ = "Login";
    uint16_t vendor_ = 0x7a6b;
    uint16_t product_ = 0x0001;
    const DriverLeaksIgnored ignoreDriverLeaks_;
    std::unique_ptr<HeadlessGame> game_;
    rt::SdlBackend backend_;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// The stick finds the first control, the d-pad walks the key settings, A presses LT Key,
// the right trigger pulled in the capture dialog is what gets captured (as the pad's trigger
// button), and A answers the dialog: LT is stored as the right trigger.
TEST_F(VirtualPad, TheStickDpadTriggersAndAWorkTheLobby) {
    Axis(kLeftY, 32767);  // down on the stick
    game_->Step();
    Axis(kLeftY, 0);
    game_->Step();
    EXPECT_EQ(Focus(), "SingleGame");
    EXPECT_TRUE(engine().ui().focusShown());
    Press(kRight);
    EXPECT_EQ(Focus(), "RT");
    Press(kUp);
    EXPECT_EQ(Focus(), "LT");
    Press(kA);
    ASSERT_TRUE(engine().ui().ModalOpen()) << "A pressed LT Key";
    ASSERT_EQ(LoginRoom::GetI()->keyCaptureMode, 1);

    Axis(kRightTrigger, 32767);
    game_->Step();
    const rt::Input& in = engine().input();
    EXPECT_FLOAT_EQ(in.GetAxisRaw("Right Trigger"), 1.0f);
    EXPECT_TRUE(in.GetButton(rt::Input::kFirstGamepadCode + 7));
    Axis(kRightTrigger, -32768);
    game_->Step();
    EXPECT_FALSE(in.GetButton(rt::Input::kFirstGamepadCode + 7));
    // The capture line numbers the button; the line under it gives the pad's own name (the
    // virtual pad is of no known make, so an Xbox pad's).
    auto* padName = engine()
                        .scene()
                        .Find("Dialogs/ConfirmWindow/Frame/PadButtonName")
                        ->GetComponent<rt::Label>();
    EXPECT_EQ(in.GamepadButtonName(rt::Input::kFirstGamepadCode + 7), "RT");
    EXPECT_EQ(LoginRoom::GetI()->BT_GET, rt::Input::kFirstGamepadCode + 7);
    EXPECT_EQ(padName->text, "On this pad: RT");
    Press(kA);
    EXPECT_FALSE(engine().ui().ModalOpen());
    EXPECT_EQ(game_->prefs().GetInt(prefkeys::BT_LT), rt::Input::kFirstGamepadCode + 7);
    EXPECT_EQ(Focus(), "LT") << "the focus is back where the dialog opened";
    EXPECT_FALSE(padName->gameObject().activeInHierarchy()) << "gone with the dialog";
}

// The pad alone opens the settings, moves a slider with the stick (the d-pad is the window's
// own while a window is open) and closes the screen with B.
TEST_F(VirtualPad, ThePadOpensTheSettingsAndMovesASlider) {
    for (int i = 0; i < 12 && Focus() != "Settings"; ++i)
        Press(Focus() == "SingleGame" || Focus() == "OnlineGame" ? kRight : kDown);
    ASSERT_EQ(Focus(), "Settings");
    Press(kA);
    ASSERT_TRUE(game_->Visible("Settings/Window"));
    EXPECT_EQ(Focus(), "Master");
    Axis(kLeftX, -32768);
    game_->Step();
    Axis(kLeftX, 0);
    game_->Step();
    EXPECT_EQ(game_->prefs().GetInt("MasterVolume"), 95);
    Press(kB);
    EXPECT_FALSE(game_->Visible("Settings/Window"));
    EXPECT_FALSE(engine().quitRequested());
}

class VirtualPadOfPlayStation : public VirtualPad {
  protected:
    // A DualShock 4's ids: SDL takes the make of pad from them.
    VirtualPadOfPlayStation() {
        vendor_ = 0x054c;
        product_ = 0x05c4;
    }
};

// The how-to-play page names the buttons as the pad in the player's hands calls them.
TEST_F(VirtualPadOfPlayStation, TheHowToPlayPageNamesItsButtons) {
    game_->Next([](rt::Engine& e) { e.input().FeedKey("f1", true); });
    game_->Step();
    game_->Next([](rt::Engine& e) { e.input().FeedKey("f1", false); });
    game_->Step(2);
    ASSERT_TRUE(game_->Visible("HowToPlay/Page"));
    const std::string text =
        engine().scene().Find("HowToPlay/Page/Frame/Controls")->GetComponent<rt::Label>()->text;
    EXPECT_NE(text.find("Square Triangle Cross Circle are the four punches and kicks; L1 and R1"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Options starts a bout"), std::string::npos) << text;
}

// The stick reads through its dead zone (half travel is (0.5 - 0.2) / 0.8 of full), up on
// the pad is up in the game, and unplugging the pad lets go of everything it held.
TEST_F(VirtualPad, SticksReadThroughTheDeadZoneAndUnpluggingReleases) {
    const rt::Input& in = engine().input();
    Axis(kLeftX, 16384);
    Axis(kLeftY, -32768);
    game_->Step();
    // Half right and fully up: past full travel, the direction kept at unit length.
    EXPECT_NEAR(in.GetAxisRaw("Horizontal"), 0.5f / std::sqrt(1.25f), 0.01f);
    EXPECT_NEAR(in.GetAxisRaw("Vertical"), 1.0f / std::sqrt(1.25f), 0.01f)
        << "SDL's y grows down, the game's up";
    Axis(kLeftY, 0);
    Axis(kLeftX, 16384);
    game_->Step();
    EXPECT_NEAR(in.GetAxisRaw("Horizontal"), (0.5f - 0.2f) / 0.8f, 0.01f);
    EXPECT_EQ(in.GetAxisRaw("Vertical"), 0.0f);
    Axis(kLeftX, 4000);  // inside the dead zone
    game_->Step();
    EXPECT_EQ(in.GetAxisRaw("Horizontal"), 0.0f);

    SDL_JoystickSetVirtualButton(joystick_, kX, SDL_PRESSED);
    Axis(kLeftTrigger, 32767);
    game_->Step();
    EXPECT_TRUE(in.GetButton(rt::Input::kFirstGamepadCode + 2));
    EXPECT_TRUE(in.GetButton(rt::Input::kFirstGamepadCode + 6));
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(device_);
    device_ = -1;
    game_->Step(2);
    EXPECT_FALSE(in.GetButton(rt::Input::kFirstGamepadCode + 2));
    EXPECT_FALSE(in.GetButton(rt::Input::kFirstGamepadCode + 6));
    EXPECT_EQ(in.GetAxisRaw("Left Trigger"), 0.0f);
}

class VirtualPadInMatch : public VirtualPad {
  protected:
    VirtualPadInMatch() { scene_ = "Game"; }
};

// In the match, Start on the pad reports both triggers' travel in the chat: the left one
// half pulled (SDL spreads a trigger's whole axis over 0 to 1), the right one all the way.
TEST_F(VirtualPadInMatch, StartReportsTheTriggersInTheChat) {
    Axis(kLeftTrigger, 0);
    Axis(kRightTrigger, 32767);
    game_->Step();
    Press(kStart);
    game_->Step(2);
    const std::string chat = game_->rule().ChatObject->text;
    auto travel = [&](const std::string& name) {
        const size_t at = chat.find(name + " ");
        return at == std::string::npos ? -1.0f : std::stof(chat.substr(at + name.size() + 1));
    };
    EXPECT_NEAR(travel("Left Trigger"), 0.5f, 0.01f) << chat;
    EXPECT_NEAR(travel("Right Trigger"), 1.0f, 0.001f) << chat;
}

// Each make of pad names its buttons its own way; our codes follow SDL's button positions.
TEST(PadButtonNames, FollowTheMakeOfPad) {
    struct Case {
        SDL_GameControllerType type;
        int code;
        const char* name;
    };
    const int first = rt::Input::kFirstGamepadCode;
    for (const Case& c : {Case{SDL_CONTROLLER_TYPE_XBOXONE, first + 0, "A"},
                          Case{SDL_CONTROLLER_TYPE_XBOXONE, first + 7, "RT"},
                          Case{SDL_CONTROLLER_TYPE_PS4, first + 0, "Cross"},
                          Case{SDL_CONTROLLER_TYPE_PS4, first + 3, "Triangle"},
                          Case{SDL_CONTROLLER_TYPE_PS5, first + 6, "L2"},
                          Case{SDL_CONTROLLER_TYPE_PS5, first + 8, "Create"},
                          Case{SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, first + 7, "ZR"},
                          Case{SDL_CONTROLLER_TYPE_UNKNOWN, first + 15, "D-pad right"}}) {
        rt::Input in;
        in.SetGamepadButtonNames(rt::SdlBackend::PadButtonNames(c.type));
        EXPECT_EQ(in.GamepadButtonName(c.code), c.name) << c.type << " " << c.code;
        EXPECT_EQ(in.GamepadButtonName(first + 16), "") << "past the pad's buttons";
        EXPECT_EQ(in.GamepadButtonName(first - 1), "");
    }
    EXPECT_EQ(rt::Input().GamepadButtonName(first), "") << "no pad, no name";
}

}  // namespace
