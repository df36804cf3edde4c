// One account on two devices through the server, each device a real game process with a
// profile of its own: the first signs in from the command line, goes through the lobby into a
// game-services match and saves its record at 4:50; the second, started afterwards, loads
// that record in its own match.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "game/services/CloudProviders.h"
#include "game/services/GPGSManager.h"
#include "runtime/platform/TempDir.h"
#include "runtime/services/RemoteGameServices.h"
#include "services/ServicesDaemon.h"
#include "support/ChildProcess.h"
#include "support/PollUntil.h"

namespace {

namespace fs = std::filesystem;

// Runs the game with `args`, its output to `log`; killed when it outlives `limit`. The exit
// code, or -1 when it did not exit by itself.
int RunGameProcess(std::vector<std::string> args, const fs::path& log, std::chrono::seconds limit) {
    args.insert(args.begin(), ZK_GAME_EXE);
    zktest::ChildOptions options;
    options.output = log.string();
    return zktest::RunToEnd(std::move(args), std::move(options), limit).code.value_or(-1);
}

nlohmann::json ReadJson(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return nlohmann::json::parse(ss.str(), nullptr, false);
}

std::string ReadText(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST(CrossDeviceProcess, ARecordSavedByOneGameProcessLoadsInAnotherOnTheSameAccount) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string());
    ASSERT_TRUE(daemon.Start()) << "the server did not start";
    const std::string url = "http://127.0.0.1:" + std::to_string(daemon.port());
    const fs::path password = dir / "password";
    rt::test::WriteBytes(password.string(), "open sesame\n");

    // The server makes accounts only when asked. The record left on the account carries a blank
    // the game's reader forgives and its writer never puts there, so the text on the server
    // shows whether the first process wrote it back.
    {
        rt::RemoteGameServices setup(url);
        setup.SetCredentials({"kim", "open sesame", "Kim"});
        bool done = false, ok = false;
        setup.CreateAccount([&](bool success, const std::string&) { ok = success, done = true; });
        zktest::PollUntil(std::chrono::seconds(10), [&] {
            setup.Poll();
            return done;
        });
        ASSERT_TRUE(ok);
        ASSERT_TRUE(SeedSnapshot(setup, GPGSManager::kAutoSaveName, "Kim,2,15,9, 6"));
    }

    // Each headless frame waits for the services' answers, so the sign-in and the cloud
    // requests land on frames fixed by the script, not by how long they take. Rather than name
    // those frames, the script presses each button again and again: "Online Play" does nothing
    // until the sign-in has landed and then opens the match, and the banner, once the match is
    // open, starts the bout (a press on a hidden banner, or on a lobby button that is gone, is
    // ignored). The bout reaches 4:50 600 frames after it starts, and the save is in before
    // the frame after its commit.
    std::string script;
    for (int f = 10; f <= 6000; f += 10) script += std::to_string(f) + " click Lobby/OnlineGame\n";
    for (int f = 15; f <= 7000; f += 10)
        script += std::to_string(f) + " click TouchControl/GameOver\n";
    rt::test::WriteBytes((dir / "input.txt").string(), script);

    auto runDevice = [&](const std::string& name) {
        const fs::path profile = dir / name;
        fs::create_directories(profile);
        const int rc = RunGameProcess(
            {"--headless", "--scene", "Login", "--set", "versionPageUrl=", "--profile",
             profile.string(), "--services-url", url, "--account", "kim", "--password-file",
             password.string(), "--input", (dir / "input.txt").string(), "--frames", "15000",
             "--report", (dir / (name + ".json")).string()},
            dir / (name + ".log"), std::chrono::seconds(120));
        EXPECT_EQ(rc, 0) << ReadText(dir / (name + ".log"));
        return ReadJson(dir / (name + ".json"));
    };

    const nlohmann::json a = runDevice("deviceA");
    ASSERT_TRUE(a.is_object() && a.contains("services")) << a.dump();
    EXPECT_EQ(a["services"]["signedIn"], true);
    EXPECT_EQ(a["services"]["userName"], "Kim");
    EXPECT_EQ(a["m_Mode"], 0);
    EXPECT_EQ(a["ScoreTotal"], 15);
    EXPECT_EQ(a["ScoreWin"], 9);
    EXPECT_EQ(a["ScoreLose"], 6);
    {
        rt::RemoteGameServices reader(url);
        reader.SetCredentials({"kim", "open sesame", ""});
        ASSERT_TRUE(SeedSnapshot(reader, "unused", ""));  // signs the reader in
        EXPECT_EQ(ReadBack(reader, GPGSManager::kAutoSaveName), "Kim,2,15,9,6,0")
            << "the first device saved nothing";
    }

    const nlohmann::json b = runDevice("deviceB");
    ASSERT_TRUE(b.is_object() && b.contains("services")) << b.dump();
    EXPECT_EQ(b["services"]["signedIn"], true);
    EXPECT_EQ(b["services"]["LoadState"], 2);
    EXPECT_EQ(b["services"]["GameGrade"], 2);
    EXPECT_EQ(b["services"]["GameTotal"], 15);
    EXPECT_EQ(b["services"]["GameWin"], 9);
    EXPECT_EQ(b["services"]["GameLose"], 6);
    EXPECT_EQ(b["m_Mode"], 0);
    EXPECT_EQ(b["ScoreGrade"], 2);
    EXPECT_EQ(b["ScoreTotal"], 15);
    EXPECT_EQ(b["ScoreWin"], 9);
    EXPECT_EQ(b["ScoreLose"], 6);
    EXPECT_FALSE(
        fs::exists(dir / "deviceB" / "services.db"));  // the second device kept nothing of its own
    EXPECT_EQ(daemon.Stop(), 0);
}

}  // namespace
