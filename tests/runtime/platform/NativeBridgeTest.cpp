// The desktop native side: it answers the version lookups from the build, closes the game on
// the quit request and carries messages back to the game.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "BuildInfo.h"
#include "runtime/core/Log.h"
#include "runtime/platform/NativeBridge.h"
#include "runtime/scene/Engine.h"

namespace {

class NativeBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override { rt::Log::StartCapture(); }
    void TearDown() override {
        rt::Log::StopCapture();
        // The bridge outlives the test and the handlers capture test locals by reference, so one
        // left in place would be called later with dangling references.
        bridge.SetMessageHandler({});
        bridge.SetOpenUrlHandler({});
    }
    // The one instance shared by the whole process, so its handlers carry over from test to test
    // unless they are cleared.
    rt::NativeBridge& bridge = rt::NativeBridge::Instance();
};

TEST_F(NativeBridgeTest, VersionComesFromTheBuild) {
    EXPECT_EQ(bridge.VersionName(), rt::build::kVersionName);
    EXPECT_EQ(bridge.VersionCode(), rt::build::kVersionCode);
    // The code follows the name: major * 100 + minor ("1.12" is 112).
    const std::string name = bridge.VersionName();
    const size_t dot = name.find('.');
    // Without a dot, npos + 1 wraps to 0 and both substr calls would return the whole name: "2"
    // would then give 2 * 100 + 2 = 202.
    ASSERT_NE(dot, std::string::npos) << name;
    EXPECT_EQ(bridge.VersionCode(),
              std::stoi(name.substr(0, dot)) * 100 + std::stoi(name.substr(dot + 1)));
}

TEST_F(NativeBridgeTest, TheQuitRequestClosesTheGameAndMayRepeat) {
    // The engine is never passed to the bridge, so the quit request has to find the running engine
    // by itself.
    rt::Engine engine{rt::EngineServices{}};
    ASSERT_FALSE(engine.quitRequested());
    // The back key sends it every frame until the game has closed.
    for (int i = 0; i < 3; ++i)
        bridge.CallStatic("pellucor.and.vexil.AndVexil", "QuitVexil", {"safe"});
    EXPECT_TRUE(engine.quitRequested());
    EXPECT_EQ(rt::Log::CountCaptured("AndroidCall pellucor.and.vexil.AndVexil.QuitVexil"), 3);
}

TEST_F(NativeBridgeTest, OtherCallsAreOnlyLogged) {
    struct Case {
        bool isStatic;
        const char* target;
        const char* method;
        std::vector<std::string> args;
    };
    // Each case departs from the call that quits: no argument, a different argument, another
    // method, or an instance call instead of a static one.
    const Case cases[] = {
        {true, "pellucor.and.vexil.AndVexil", "QuitVexil", {}},
        {true, "pellucor.and.vexil.AndVexil", "QuitVexil", {"now"}},
        {true, "pellucor.and.vexil.AndVexil", "Vibrate", {"safe"}},
        {false, "activity", "QuitVexil", {"safe"}},  // only the static bridge method quits
        {false, "activity", "showToast", {"hello"}},
    };
    for (const Case& c : cases) {
        // A new engine for each case, so a quit wrongly accepted in one case cannot show up in the
        // next.
        rt::Engine engine{rt::EngineServices{}};
        // Starts the capture afresh. The first two cases log the same class and method, so with a
        // running capture the second would count 2 instead of 1.
        rt::Log::StartCapture();
        if (c.isStatic) {
            bridge.CallStatic(c.target, c.method, c.args);
        } else {
            bridge.Call(c.target, c.method, c.args);
        }
        EXPECT_FALSE(engine.quitRequested()) << c.target << "." << c.method;
        EXPECT_EQ(rt::Log::CountCaptured(std::string("AndroidCall ") + c.target + "." + c.method),
                  1);
    }
}

TEST_F(NativeBridgeTest, AQuitWithNoEngineIsHarmless) {
    // The quit goes to whichever engine is current, so with one alive this test would close that
    // engine instead of covering the case without one.
    if (rt::Engine::Current() != nullptr) GTEST_SKIP() << "another engine is alive in this process";
    bridge.CallStatic("pellucor.and.vexil.AndVexil", "QuitVexil", {"safe"});
    EXPECT_EQ(rt::Log::CountCaptured("AndroidCall pellucor.and.vexil.AndVexil.QuitVexil"), 1);
}

TEST_F(NativeBridgeTest, MessagesReachTheGamesReceiver) {
    std::vector<std::tuple<std::string, std::string, std::string>> got;
    bridge.SetMessageHandler([&](const std::string& o, const std::string& m, const std::string& a) {
        got.emplace_back(o, m, a);
    });
    bridge.SendMessageToGame("AndJava", "AndClose", "");
    bridge.SendMessageToGame("AndJava", "AndClose", "x");
    // ASSERT, because the lines below index the first two entries.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0],
              std::make_tuple(std::string("AndJava"), std::string("AndClose"), std::string("")));
    EXPECT_EQ(std::get<2>(got[1]), "x");
}

TEST_F(NativeBridgeTest, AMessageWithNoReceiverIsDroppedWithALine) {
    // No handler is set here. The test relies on TearDown having cleared the one an earlier test
    // may have installed.
    bridge.SendMessageToGame("AndJava", "AndClose", "");
    EXPECT_EQ(rt::Log::CountCaptured("native message AndClose for AndJava has no receiver"), 1);
}

TEST_F(NativeBridgeTest, OpenUrlGoesToTheHookUnchanged) {
    std::vector<std::string> opened;
    bridge.SetOpenUrlHandler([&](const std::string& url) { opened.push_back(url); });
    // The hook gets the store link as it was given, not the web address that DesktopUrl would turn
    // it into.
    bridge.OpenUrl("market://details?id=com.example.game");
    EXPECT_EQ(opened, std::vector<std::string>{"market://details?id=com.example.game"});
    EXPECT_EQ(rt::Log::CountCaptured("OpenUrl market://details?id=com.example.game"), 1);
}

TEST_F(NativeBridgeTest, OpenUrlInAHeadlessRunOnlyLogs) {
    rt::Engine engine{rt::EngineServices{}};
    // Asserted before the call, because logging alone is expected just for an engine that runs
    // without a window.
    ASSERT_TRUE(engine.headless());
    bridge.OpenUrl("https://example.com/");
    EXPECT_EQ(rt::Log::CountCaptured("OpenUrl https://example.com/"), 1);
}

TEST_F(NativeBridgeTest, StoreLinksOpenAsTheStoresWebPage) {
    // A details link is rewritten with its id kept. A web address and a store search link come
    // back unchanged.
    EXPECT_EQ(rt::NativeBridge::DesktopUrl("market://details?id=com.example.game"),
              "https://play.google.com/store/apps/details?id=com.example.game");
    EXPECT_EQ(rt::NativeBridge::DesktopUrl("https://example.com/a"), "https://example.com/a");
    EXPECT_EQ(rt::NativeBridge::DesktopUrl("market://search?q=x"), "market://search?q=x");
}

}  // namespace
