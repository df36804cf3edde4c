// The three programs' command lines as a user meets them: --help and --version answer on
// stdout with status 0, an unknown flag is named in one line with status 2, and each manual
// page lists exactly the flags its program's --help does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "services/ServicesDaemon.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

struct Program {
    const char* exe;
    const char* name;
    const char* page;
};

const Program kPrograms[] = {
    {ZK_GAME_EXE, "zandokai", "zandokai.6"},
    {ZK_MASTER_EXE, "zandokai-master", "zandokai-master.8"},
    {ZK_SERVICES_EXE, "zandokai-services", "zandokai-services.8"},
};

struct Ran {
    int code;
    std::string out;
    std::string err;
};

std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ProgramFlags : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zk-flags-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    Ran Run(const std::string& command) {
        zktest::ChildOptions options;
        options.output = (dir_ / "out.txt").string();
        options.errors = zktest::ChildOptions::Errors::ToFile;
        options.errorsFile = (dir_ / "err.txt").string();
        const zktest::Finished f =
            zktest::RunToEnd({"/bin/sh", "-c", command}, options, std::chrono::seconds(60));
        return {f.code.value_or(-1), f.output, f.errors};
    }

    fs::path dir_;
};

// The flags a text names at the start of its entries: "  --frames N" in --help, ".BI \-\-frames"
// in a manual page (where a minus is written \-).
std::set<std::string> FlagsOf(const std::string& text, const std::regex& entry) {
    std::set<std::string> flags;
    for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
        std::string flag = (*it)[1];
        flag.erase(std::remove(flag.begin(), flag.end(), '\\'), flag.end());
        flags.insert(flag);
    }
    return flags;
}

TEST_F(ProgramFlags, HelpAndVersionAnswerOnStdoutAndAnUnknownFlagInOneLine) {
    for (const Program& p : kPrograms) {
        const Ran help = Run(std::string(p.exe) + " --help");
        EXPECT_EQ(help.code, 0) << p.name;
        EXPECT_EQ(help.err, "") << p.name;
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + p.name, 0), 0u) << help.out;

        const Ran version = Run(std::string(p.exe) + " --version");
        EXPECT_EQ(version.code, 0) << p.name;
        EXPECT_EQ(version.out, std::string(p.name) + " " + ZK_PROJECT_VERSION + "\n");

        const Ran bogus = Run(std::string(p.exe) + " --bogus");
        EXPECT_EQ(bogus.code, 2) << p.name;
        EXPECT_EQ(bogus.err, std::string(p.name) + ": unknown option --bogus (see --help)\n");
        EXPECT_EQ(bogus.out, "") << p.name;

        // A flag that takes a value, given none, says which value it wants.
        const Ran bare = Run(std::string(p.exe) + " --config");
        EXPECT_EQ(bare.code, 2) << p.name;
        EXPECT_EQ(std::count(bare.err.begin(), bare.err.end(), '\n'), 1) << bare.err;
        EXPECT_NE(bare.err.find("--config"), std::string::npos) << bare.err;
    }
}

TEST_F(ProgramFlags, EachManualPageListsExactlyTheFlagsOfHelp) {
    const std::regex helpEntry(R"((?:^|\n)  (?:-[a-z], )?(--[a-z][a-z-]*))");
    const std::regex manEntry(R"(\n\.TP\n\.B[IR]? (?:\\-[a-z] ", " )?((?:\\-){2}[a-z][a-z\\-]*))");
    for (const Program& p : kPrograms) {
        const std::string page = Slurp(fs::path(ZK_MAN_DIR) / p.page);
        ASSERT_FALSE(page.empty()) << p.page;
        const std::set<std::string> listed = FlagsOf(page, manEntry);
        const std::set<std::string> taken =
            FlagsOf(Run(std::string(p.exe) + " --help").out, helpEntry);
        EXPECT_EQ(listed, taken) << p.page;
        EXPECT_TRUE(taken.count("--version")) << p.name;
        EXPECT_EQ(page.find("@"), std::string::npos) << p.page << " keeps a placeholder";
    }
    // The flags the pages once lacked.
    const auto listedIn = [&](const char* page) {
        return FlagsOf(Slurp(fs::path(ZK_MAN_DIR) / page), manEntry);
    };
    const std::set<std::string> game = listedIn("zandokai.6");
    for (const char* flag :
         {"--gles", "--window-size", "--online", "--time-scale", "--report-every", "--frames"})
        EXPECT_TRUE(game.count(flag)) << flag;
    EXPECT_TRUE(listedIn("zandokai-services.8").count("--ads"));
}

TEST_F(ProgramFlags, ManualPagesSetWithoutWarnings) {
    if (Run("command -v groff").code != 0) GTEST_SKIP() << "no groff here";
    for (const Program& p : kPrograms) {
        const Ran set =
            Run("LC_ALL=C.UTF-8 groff -man -ww -z " + (fs::path(ZK_MAN_DIR) / p.page).string());
        EXPECT_EQ(set.code, 0) << p.page;
        EXPECT_EQ(set.err, "") << p.page;
    }
}

// The lobby's version line ("Zandokai " + version name + "." + version code) is the package's
// version, which --version prints.
TEST_F(ProgramFlags, TheLobbyShowsThePackagesVersion) {
    const fs::path report = dir_ / "lobby.json";
    const Ran run = Run(std::string(ZK_GAME_EXE) + " --headless --frames 2 --profile " +
                        (dir_ / "profile").string() + " --report " + report.string());
    ASSERT_EQ(run.code, 0) << run.err;
    const nlohmann::json r = nlohmann::json::parse(Slurp(report));
    std::string line;
    for (const nlohmann::json& w : r["ui"]["widgets"])
        if (w["path"] == "Lobby/Version") line = w["text"];
    EXPECT_EQ(line, std::string("Zandokai ") + ZK_PROJECT_VERSION);
}

// Started by hand with the shipped configuration, whose database lies in a state folder only
// systemd makes, the daemon makes the folder itself, for its owner only, or says why not.
TEST_F(ProgramFlags, ServicesMakesItsDatabaseFolder) {
    ServicesDaemon daemon((dir_ / "state" / "zandokai-services" / "services.db").string());
    ASSERT_TRUE(daemon.Start());
    EXPECT_EQ(daemon.Stop(), 0);
    for (const fs::path& folder : {dir_ / "state", dir_ / "state" / "zandokai-services"})
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    EXPECT_TRUE(fs::exists(dir_ / "state" / "zandokai-services" / "services.db"));

    const Ran refused =
        Run(std::string(ZK_SERVICES_EXE) + " --port 0 --db /proc/zk-no-such-folder/services.db");
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find("cannot make the database's folder /proc/zk-no-such-folder"),
              std::string::npos)
        << refused.err;
}

}  // namespace
