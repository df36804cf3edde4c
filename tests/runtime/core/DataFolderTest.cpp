// Where the game looks for its data, in what order, and what it says when nothing is usable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "runtime/core/DataFolder.h"
#include "runtime/platform/TempDir.h"
#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using rt::DataFolder;
using rt::test::TempDir;
using rt::test::WriteBytes;

// A data folder with every file the game needs to start.
void MakeData(const fs::path& folder) {
    // A single byte is enough for each required file, because folders filled this way are accepted
    // by the tests below. config.json is written last so that real JSON ends up there even if the
    // list names it as well.
    for (const std::string& name : DataFolder::RequiredFiles()) WriteBytes(folder / name, "x");
    WriteBytes(folder / "config.json", R"({"window": {"fullscreen": true}})");
}

// An installed layout: <root>/bin/zandokai beside <root>/bin/assets and <root>/share/zandokai.
struct Layout {
    // Must stay the first member: the paths below are built from it, and members are initialised
    // in declaration order. Only paths are formed here, so neither data folder exists until a test
    // calls MakeData on it.
    TempDir dir;
    fs::path exe = dir / "usr/bin/zandokai";
    fs::path beside = dir / "usr/bin/assets";
    fs::path shared = dir / "usr/share/zandokai";
};

TEST(DataFolder, TriesBesideTheExecutableThenShareZandokai) {
    Layout l;
    // Neither folder exists yet, so the candidates come from the executable's path alone:
    // usr/bin/zandokai gives usr/bin/assets first, then usr/share/zandokai.
    EXPECT_EQ(DataFolder::Candidates(l.exe.string()),
              (std::vector<std::string>{l.beside.string(), l.shared.string()}));

    MakeData(l.shared);
    auto found = DataFolder::Find({}, l.exe.string());
    EXPECT_EQ(found.folder, l.shared.string());
    // The accepted folder is listed in tried too: one entry for the absent folder beside the
    // executable, one for the shared folder that was taken.
    ASSERT_EQ(found.tried.size(), 2u);
    EXPECT_EQ(found.tried[0].problem, "no such folder");

    // A build tree's own data wins over an installed copy.
    MakeData(l.beside);
    found = DataFolder::Find({}, l.exe.string());
    EXPECT_EQ(found.folder, l.beside.string());
    // The search stops at the first usable folder, so the shared one, though still complete, gets
    // no entry.
    EXPECT_EQ(found.tried.size(), 1u);
}

// Each case harms only the folder beside the executable and leaves the shared one whole. Find must
// therefore fall through to the shared folder and still keep the reason for the first refusal in
// tried[0].
TEST(DataFolder, DamagedFolderIsPassedOverWithItsReason) {
    const struct {
        const char* damage;
        std::function<void(const fs::path&)> apply;
        const char* says;
    } cases[] = {
        {"rig removed", [](const fs::path& f) { fs::remove(f / "fighter/rig.json"); },
         "fighter/rig.json is missing"},
        {"font removed", [](const fs::path& f) { fs::remove(f / "fonts/DejaVuSans.ttf"); },
         "fonts/DejaVuSans.ttf is missing"},
        {"config truncated",
         [](const fs::path& f) { WriteBytes(f / "config.json", R"({"window": {"fulls)"); },
         "config.json is damaged"},
        {"config emptied", [](const fs::path& f) { WriteBytes(f / "config.json", ""); },
         "config.json is damaged"},
        {"config a folder",
         [](const fs::path& f) {
             // The file has to go first, because create_directories reports an error when a
             // regular file already holds the name. A folder called config.json then counts as
             // missing, not as damaged.
             fs::remove(f / "config.json");
             fs::create_directories(f / "config.json");
         },
         "config.json is missing"},
    };
    for (const auto& c : cases) {
        // A new layout for each case keeps one case's damage from reaching the next.
        Layout l;
        MakeData(l.beside);
        MakeData(l.shared);
        c.apply(l.beside);
        const auto found = DataFolder::Find({}, l.exe.string());
        EXPECT_EQ(found.folder, l.shared.string()) << c.damage;
        ASSERT_FALSE(found.tried.empty()) << c.damage;
        // rfind with position 0 can match only at the start, so this is a prefix test: the problem
        // must begin with these words but may go on with more detail.
        EXPECT_EQ(found.tried[0].problem.rfind(c.says, 0), 0u)
            << c.damage << ": " << found.tried[0].problem;
    }
    TempDir dir;
    // Asks Problem directly, without a search, about a path that exists but is a regular file.
    WriteBytes(dir / "plain-file", "x");
    EXPECT_EQ(DataFolder::Problem((dir / "plain-file").string()), "not a folder");
}

TEST(DataFolder, NothingUsableGivesOneMessageNamingEveryFolderTried) {
    Layout l;
    MakeData(l.shared);
    // The two candidates now fail for different reasons: the one beside the executable was never
    // created, and the shared one has every file but a config that does not parse. The message
    // must pair each folder with its own reason.
    WriteBytes(l.shared / "config.json", "not json");
    const auto found = DataFolder::Find({}, l.exe.string());
    EXPECT_FALSE(found.found());
    const std::string m = found.Message();
    EXPECT_NE(m.find("cannot find the game's data folder"), std::string::npos) << m;
    EXPECT_NE(m.find(l.beside.string() + ": no such folder"), std::string::npos) << m;
    EXPECT_NE(m.find(l.shared.string() + ": config.json is damaged"), std::string::npos) << m;
    EXPECT_NE(m.find("--assets"), std::string::npos) << m;
}

TEST(DataFolder, ANamedFolderIsTheOnlyOneTried) {
    Layout l;
    MakeData(l.beside);
    MakeData(l.shared);
    // Not created yet, while both usual folders are complete. A search that fell back to them
    // would succeed here, so the failure shows that naming a folder switches them off.
    const fs::path chosen = l.dir / "elsewhere";
    auto found = DataFolder::Find(chosen.string(), l.exe.string());
    EXPECT_FALSE(found.found());
    ASSERT_EQ(found.tried.size(), 1u);
    EXPECT_EQ(found.tried[0].folder, chosen.string());

    MakeData(chosen);
    found = DataFolder::Find(chosen.string(), l.exe.string());
    EXPECT_EQ(found.folder, chosen.string());
}

TEST(DataFolder, ThisProcessFindsTheBuildTreesData) {
    const std::string exe = DataFolder::ExecutablePath();
    ASSERT_FALSE(exe.empty());
    // equivalent compares the files themselves and not the spelling of their paths, so links along
    // the way do not matter.
    EXPECT_TRUE(fs::equivalent(fs::path(exe), "/proc/self/exe"));
    const auto found = DataFolder::Find({}, exe);
    ASSERT_TRUE(found.found()) << found.Message();
    // Tells the two candidates apart: the one beside the executable ends in "assets", the shared
    // one in "zandokai".
    EXPECT_EQ(fs::path(found.folder).filename(), "assets");
}

// The real game, pointed at no data, stops before opening anything with that message.
TEST(DataFolder, GameRefusesToStartWithoutItsData) {
    TempDir dir;
    const std::string err = (dir / "stderr.txt").string();
    zktest::ChildOptions options;
    options.output = "/dev/null";
    // The child's error output goes to a file in the temporary folder, which is read once RunToEnd
    // has returned.
    options.errors = zktest::ChildOptions::Errors::ToFile;
    options.errorsFile = err;
    const zktest::Finished run =
        zktest::RunToEnd({ZK_GAME_EXE, "--headless", "--frames", "1", "--profile",
                          (dir / "p").string(), "--assets", (dir / "none").string()},
                         std::move(options));
    EXPECT_EQ(run.code, 1);
    const std::string text = rt::test::ReadBytes(err);
    EXPECT_NE(text.find("zandokai: cannot find the game's data folder. Tried:\n  " +
                        (dir / "none").string() + ": no such folder"),
              std::string::npos)
        << text;
    // The profile folder was given on the command line, so a missing prefs.json there shows that
    // the game stopped before saving any preferences.
    EXPECT_FALSE(fs::exists(dir / "p" / "prefs.json"));
}

}  // namespace
