// The Debian package as a user gets it: unpacked into a folder of its own, the game plays a
// bout from there and both daemons start on loopback with their shipped configuration and stop.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "BuildInfo.h"
#include "master/MasterProcess.h"
#include "runtime/platform/TempDir.h"
#include "services/ServicesDaemon.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using rt::test::ReadBytes;
using rt::test::TempDir;

// Runs a shell command; its exit status and what it wrote on stdout.
std::pair<int, std::string> Shell(const std::string& command) {
    // Stderr stays out of the returned text unless the command itself adds 2>&1, which callers do
    // where the message belongs in the report.
    zktest::ChildOptions options;
    options.errors = zktest::ChildOptions::Errors::Inherit;
    // Lintian takes its time; ctest's own limit for a test is 300 s.
    const zktest::Finished f =
        zktest::RunToEnd({"/bin/sh", "-c", command}, std::move(options), std::chrono::seconds(280));
    return {f.code.value_or(-1), f.output};
}

// Each test gets a fresh fixture, so the package is unpacked again into a temporary folder of its
// own and a test may change files there without touching the next one.
class DebPackage : public ::testing::Test {
  protected:
    // A skip or a failed assertion here also keeps the test body from running, so the tests can
    // count on an unpacked root.
    void SetUp() override {
        if (!fs::exists(deb))
            GTEST_SKIP() << "no package at " << deb
                         << "; `make package` builds it (`make test` does first)";
        // dpkg-deb -x only extracts the files: no maintainer script runs and nothing is registered
        // with dpkg, so no root rights are needed.
        const auto [code, out] =
            Shell("dpkg-deb -x '" + deb.string() + "' '" + root.string() + "' 2>&1");
        ASSERT_EQ(code, 0) << out;
    }

    // root is built from dir, and members are initialised in the order they are declared, so dir
    // must stay above it.
    const fs::path deb = ZK_PACKAGE_FILE;
    TempDir dir;
    fs::path root = dir / "unpacked";
};

TEST_F(DebPackage, HoldsTheProgramsDataAndDesktopFilesUnderTheBuildsVersion) {
    const auto [code, fields] =
        Shell("dpkg-deb -f '" + deb.string() + "' Package Version Section Depends");
    ASSERT_EQ(code, 0);
    // The newline is part of the match, so the name must end there: zandokai-data would not pass.
    // The version below is held the same way, so 1.2.0 does not match 1.2.0-1.
    EXPECT_NE(fields.find("Package: zandokai\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find(std::string("Version: ") + ZK_PROJECT_VERSION + "\n"), std::string::npos)
        << fields;
    EXPECT_NE(fields.find("Section: games"), std::string::npos) << fields;
    // Found by dpkg-shlibdeps from the linked libraries, with their versions.
    for (const char* lib :
         {"libsdl2-2.0-0 (>=", "libbullet", "libenet7", "libsodium23", "libsqlite3-0", "libc6 (>="})
        EXPECT_NE(fields.find(lib), std::string::npos) << lib << " in " << fields;

    // These paths must not start with a slash: root / "/usr/x" would drop root and look at the
    // machine's own files.
    for (const char* file : {"usr/games/zandokai",
                             "usr/sbin/zandokai-master",
                             "usr/sbin/zandokai-services",
                             "usr/share/zandokai/config.json",
                             "usr/share/zandokai/fighter/rig.json",
                             "usr/share/zandokai/fonts/DejaVuSans.ttf",
                             "usr/share/zandokai/sounds/punch.wav",
                             "usr/share/applications/com.zandokai.game.desktop",
                             "usr/share/metainfo/com.zandokai.game.metainfo.xml",
                             "usr/share/icons/hicolor/48x48/apps/com.zandokai.game.png",
                             "usr/share/icons/hicolor/scalable/apps/com.zandokai.game.svg",
                             "usr/share/man/man6/zandokai.6.gz",
                             "usr/share/man/man8/zandokai-master.8.gz",
                             "usr/share/man/man8/zandokai-services.8.gz",
                             "usr/share/doc/zandokai/copyright",
                             "usr/share/doc/zandokai/changelog.gz",
                             "usr/lib/systemd/system/zandokai-master.service",
                             "usr/lib/systemd/system/zandokai-services.service",
                             "usr/lib/systemd/system/zandokai-turn.service",
                             "etc/zandokai/master.conf",
                             "etc/zandokai/turnserver.conf",
                             "etc/zandokai/services.conf"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;

    const auto [conffilesCode, conffiles] = Shell("dpkg-deb -I '" + deb.string() + "' conffiles");
    // The comparison is exact, so the order counts and one more file in the package's conffiles
    // needs a line here.
    EXPECT_EQ(conffiles,
              "/etc/zandokai/master.conf\n/etc/zandokai/services.conf\n"
              "/etc/zandokai/turnserver.conf\n");
    // The relay's configuration names how its secret is handed over, never a secret.
    const std::string relay = ReadBytes(root / "etc/zandokai/turnserver.conf");
    // The newlines on both sides ask for a whole, uncommented line. The search below leaves the
    // end open, so it finds static-auth-secret with any value, while a line commented out with #
    // does not match.
    EXPECT_NE(relay.find("\nuse-auth-secret\n"), std::string::npos);
    EXPECT_EQ(relay.find("\nstatic-auth-secret"), std::string::npos);
    const std::string turnUnit = ReadBytes(root / "usr/lib/systemd/system/zandokai-turn.service");
    EXPECT_NE(turnUnit.find("LoadCredential=turn-secret:/etc/zandokai/turn-secret"),
              std::string::npos);
    // Installing must not start or enable anything: no maintainer script does.
    for (const char* script : {"postinst", "preinst", "prerm", "postrm"})
        EXPECT_NE(Shell("dpkg-deb -I '" + deb.string() + "' " + script + " 2>/dev/null").first, 0)
            << script;

    // ProtectSystem=strict makes the file system read-only to the service, so StateDirectory is
    // what gives it a folder to write in.
    const std::string unit = ReadBytes(root / "usr/lib/systemd/system/zandokai-services.service");
    for (const char* line :
         {"DynamicUser=yes", "ProtectSystem=strict", "NoNewPrivileges=yes",
          "StateDirectory=zandokai-services", "--config /etc/zandokai/services.conf"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;
}

TEST_F(DebPackage, LintianFindsNoError) {
    if (Shell("command -v lintian").first != 0)
        GTEST_SKIP() << "no lintian here (scripts/install-deps installs it)";
    const auto [code, out] = Shell("lintian --fail-on error '" + deb.string() + "' 2>&1");
    EXPECT_EQ(code, 0) << out;
    // An error line can follow a newline or open the output. rfind with position 0 tests only the
    // start: "E: x" gives 0 and fails the next check, while "W: x" gives npos and passes.
    EXPECT_EQ(out.find("\nE: "), std::string::npos) << out;
    EXPECT_NE(out.rfind("E: ", 0), 0u) << out;
}

TEST_F(DebPackage, UnitsPassSystemdVerify) {
    if (Shell("command -v systemd-analyze").first != 0) GTEST_SKIP() << "no systemd-analyze here";
    // Verified as installed, but pointing at the unpacked programs and manual pages, since
    // nothing is installed under /usr here.
    std::string units;
    // The relay's unit runs coturn through the shell, which is where it is already.
    for (const char* name :
         {"zandokai-master.service", "zandokai-services.service", "zandokai-turn.service"}) {
        std::string text = ReadBytes(root / "usr/lib/systemd/system" / name);
        const std::string exec = "ExecStart=/usr/sbin/";
        const size_t at = text.find(exec);
        if (std::string(name) != "zandokai-turn.service") {
            ASSERT_NE(at, std::string::npos) << name;
            // Puts root in front of the path, so ExecStart=/usr/sbin/zandokai-master starts the
            // unpacked program. The searched text ends in a slash, which is why one is added back.
            text.replace(at, exec.size(), "ExecStart=" + (root / "usr/sbin").string() + "/");
        }
        // The copies keep their names because systemd takes a unit's type from the suffix; the
        // unpacked originals stay as they are.
        rt::test::WriteBytes(dir / "units" / name, text);
        units += " '" + (dir / "units" / name).string() + "'";
    }
    const auto [code, out] = Shell("MANPATH='" + (root / "usr/share/man").string() +
                                   "' systemd-analyze verify" + units + " 2>&1");
    EXPECT_EQ(code, 0) << out;
    // A warning can be printed with exit status 0, so the output must be empty too.
    EXPECT_EQ(out, "");
}

TEST_F(DebPackage, UnpackedGamePlaysABoutFromItsOwnFolder) {
    // From another working folder and with no data folder named: the game must find
    // usr/share/zandokai from usr/games by itself.
    const fs::path report = dir / "bout.json";
    // env -u removes a value inherited from the test's own environment, and the frame limit bounds
    // the run. The profile goes to the temporary folder, away from the user's own.
    const std::string cmd =
        "cd / && env -u ZANDOKAI_ASSETS '" + (root / "usr/games/zandokai").string() +
        "' --headless --scene Game --mode single --player-bot --bouts 1 --frames 19000 --seed 7 "
        "--profile '" +
        (dir / "profile").string() + "' --report '" + report.string() + "' 2>&1";
    const auto [code, out] = Shell(cmd);
    ASSERT_EQ(code, 0) << out;
    // With exceptions turned off, a broken report parses to a discarded value, which is not an
    // object, so the next line fails and prints the raw text.
    const auto json = nlohmann::json::parse(ReadBytes(report), nullptr, false);
    ASSERT_TRUE(json.is_object()) << ReadBytes(report);
    ASSERT_EQ(json["bouts"].size(), 1u) << json.dump();
    EXPECT_TRUE(json["gameOver"].get<bool>());

    // Moved away from its data, the same copy says where it looked.
    fs::rename(root / "usr/share/zandokai", root / "usr/share/zandokai-moved");
    // One frame is enough: the program must give up over the missing data, name both folders it
    // tried and exit with exactly 1.
    const auto [lostCode, lost] =
        Shell("cd / && env -u ZANDOKAI_ASSETS '" + (root / "usr/games/zandokai").string() +
              "' --headless --frames 1 --profile '" + (dir / "profile").string() + "' 2>&1");
    EXPECT_EQ(lostCode, 1);
    EXPECT_NE(lost.find((root / "usr/games/assets").string() + ": no such folder"),
              std::string::npos)
        << lost;
    EXPECT_NE(lost.find((root / "usr/share/zandokai").string() + ": no such folder"),
              std::string::npos)
        << lost;
}

TEST_F(DebPackage, UnpackedDaemonsStartOnLoopbackWithTheShippedConfigurationAndStop) {
    zkm::test::MasterProcess master;
    master.executable = (root / "usr/sbin/zandokai-master").string();
    // The shipped file listens on every address; the flags keep the test on loopback.
    ASSERT_TRUE(master.Start({"--config", (root / "etc/zandokai/master.conf").string(), "--listen",
                              "127.0.0.1", "--port", "0", "--nat-port", "0"}));
    // Port 0 lets the system choose, which avoids a clash with a daemon already running; the
    // number read back must be the real one.
    EXPECT_NE(master.port, 0);
    EXPECT_EQ(master.Stop(), 0);

    ServicesDaemon services((dir / "services.db").string(),
                            {"--config", (root / "etc/zandokai/services.conf").string()});
    services.executable = (root / "usr/sbin/zandokai-services").string();
    ASSERT_TRUE(services.Start());
    httplib::Client client("127.0.0.1", services.port());
    const auto version = client.Get("/v1/version");
    ASSERT_TRUE(version) << httplib::to_string(version.error());
    EXPECT_EQ(version->status, 200);
    // The expected name comes from the test's own build, so a package left over from another
    // version fails here.
    EXPECT_EQ(version->body, rt::build::kVersionName);
    // The leaderboard the game reports to is defined by the shipped configuration file.
    const nlohmann::json account = {{"account", "packaged"},
                                    {"password", "a long enough password"}};
    // The account must exist before a session can be opened for it; both requests send the same
    // body, and 201 means that something was created.
    ASSERT_EQ(client.Post("/v1/accounts", account.dump(), "application/json")->status, 201);
    const auto session = client.Post("/v1/sessions", account.dump(), "application/json");
    ASSERT_TRUE(session && session->status == 201);
    const std::string token = nlohmann::json::parse(session->body)["token"].get<std::string>();
    const auto boards = client.Get("/v1/leaderboards", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(boards && boards->status == 200);
    const auto list = nlohmann::json::parse(boards->body)["leaderboards"];
    // Exactly one board is expected, so adding one to services.conf means changing this test.
    ASSERT_EQ(list.size(), 1u) << boards->body;
    EXPECT_EQ(list[0]["id"], "local-leaderboard");
    EXPECT_EQ(list[0]["title"], "Ranking");
    EXPECT_EQ(services.Stop(), 0);
}

}  // namespace
