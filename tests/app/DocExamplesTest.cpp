// Every shell example in the docs runs as a newcomer would type it, with the programs of this
// build on PATH, in a fresh folder with a home and profile of its own. A block fenced as
// "sh not-run: <why>" is not run (it needs root, a package, two machines, or builds the tree),
// but the flags it gives our programs must still be theirs.
//
// Each example runs in a network namespace of its own (unshare), so the shipped ports it uses
// meet nothing else on this machine; its background jobs die with it. The game's own
// complaints ("zandokai: ...", such as a scripted click on a widget that is not there) fail an
// example that would otherwise exit 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = fs::path(ZK_ASSET_DIR).parent_path();
const fs::path kBin = fs::path(ZK_GAME_EXE).parent_path();

// The docs whose examples are kept running.
const char* const kDocs[] = {"README.md",
                             "docs/playing-and-controls.md",
                             "docs/command-line.md",
                             "docs/data-and-configuration.md",
                             "docs/servers.md",
                             "docs/online.md",
                             "bench/README.md"};

struct Example {
    std::string doc;
    int line = 0;
    std::string info;  // what follows the opening fence
    std::string script;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.doc << ":" << e.line; }

std::string Slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<Example> ShellExamples() {
    std::vector<Example> out;
    for (const char* doc : kDocs) {
        std::istringstream text(Slurp(kSource / doc));
        std::string line;
        Example* open = nullptr;
        for (int n = 1; std::getline(text, line); ++n) {
            if (open == nullptr && line.rfind("```sh", 0) == 0) {
                out.push_back({doc, n, line.substr(3), ""});
                open = &out.back();
            } else if (open != nullptr && line.rfind("```", 0) == 0) {
                open = nullptr;
            } else if (open != nullptr) {
                open->script += line + "\n";
            }
        }
    }
    return out;
}

bool Runs(const Example& e) { return e.info == "sh"; }

struct Ran {
    int code;
    std::string out, err;
};

Ran Shell(const std::string& command, const fs::path& dir) {
    zktest::ChildOptions options;
    options.output = (dir / "stdout.txt").string();
    options.errors = zktest::ChildOptions::Errors::ToFile;
    options.errorsFile = (dir / "stderr.txt").string();
    const zktest::Finished f =
        zktest::RunToEnd({"/bin/sh", "-c", command}, options, std::chrono::seconds(280));
    return {f.code.value_or(-1), f.output, f.errors};
}

bool PrivateNetworkHere() {
    static const bool yes = zktest::Shell("unshare -rnpf --kill-child sh -c 'ip link set lo up'");
    return yes;
}

class DocExample : public ::testing::TestWithParam<Example> {};

TEST_P(DocExample, Runs) {
    const Example& e = GetParam();
    if (!Runs(e)) {
        ASSERT_EQ(e.info.rfind("sh not-run: ", 0), 0u)
            << e.doc << ":" << e.line << ": fence a shell example as sh, or as sh not-run: <why>";
        GTEST_SKIP() << e.doc << ":" << e.line << " is not run: " << e.info.substr(12);
    }
    const bool network = e.script.find("zandokai-") != std::string::npos ||
                         e.script.find("--online") != std::string::npos;
    if (network && !PrivateNetworkHere())
        GTEST_SKIP() << "no network namespace can be made here, and " << e.doc << ":" << e.line
                     << " listens on the shipped ports";
    const fs::path dir = fs::temp_directory_path() /
                         ("zk-doc-" + std::to_string(::getpid()) + "-" + std::to_string(e.line));
    fs::remove_all(dir);
    fs::create_directories(dir / "work");
    std::ofstream(dir / "example.sh") << "set -euo pipefail\n"
                                      << "trap 'kill $(jobs -p) 2>/dev/null || true' EXIT\n"
                                      << "cd '" << (dir / "work").string() << "'\n"
                                      << e.script;
    const std::string env =
        "env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=dummy HOME='" + (dir / "home").string() +
        "' XDG_CONFIG_HOME='" + (dir / "config").string() + "' XDG_DATA_HOME='" +
        (dir / "data").string() + "' PATH='" + kBin.string() + ":" + std::getenv("PATH") + "' ";
    const std::string script = "bash '" + (dir / "example.sh").string() + "'";
    const std::string inner =
        PrivateNetworkHere()
            ? "unshare -rnpf --kill-child sh -c \"ip link set lo up && " + env + script + "\""
            : env + script;
    const Ran r = Shell("timeout -k 5 280 " + inner, dir);
    const std::string shown = e.doc + ":" + std::to_string(e.line) + "\n" + e.script +
                              "--- stdout:\n" + r.out + "--- stderr:\n" + r.err;
    EXPECT_EQ(r.code, 0) << shown;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        EXPECT_NE(line.rfind("zandokai: ", 0), 0u) << shown;
    if (!HasFailure()) fs::remove_all(dir);
}

std::string NameOf(const ::testing::TestParamInfo<Example>& info) {
    std::string name = info.param.doc + "_" + std::to_string(info.param.line);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Docs, DocExample, ::testing::ValuesIn(ShellExamples()), NameOf);

// The flags an example gives our programs are theirs, in the examples that are not run too.
TEST(DocExamples, GiveOurProgramsOnlyTheirFlags) {
    const fs::path dir = fs::temp_directory_path() / ("zk-doc-flags-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::map<std::string, std::set<std::string>> flags;
    const std::regex flag(R"(--[a-z][a-z-]*)");
    for (const char* program : {"zandokai", "zandokai-master", "zandokai-services"}) {
        const Ran help = Shell("'" + (kBin / program).string() + "' --help", dir);
        ASSERT_EQ(help.code, 0) << program;
        for (std::sregex_iterator it(help.out.begin(), help.out.end(), flag), end; it != end; ++it)
            flags[program].insert(it->str());
    }
    const std::vector<Example> examples = ShellExamples();
    ASSERT_FALSE(examples.empty());
    for (const Example& e : examples) {
        // Continued lines are one command.
        const std::string script = std::regex_replace(e.script, std::regex("\\\\\n"), " ");
        std::istringstream lines(script);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word, program;
            while (words >> word) {
                if (word == "sudo") continue;
                if (flags.count(word)) program = word;
                break;
            }
            if (program.empty()) continue;
            const std::string command = line.substr(0, line.find('#'));
            for (std::sregex_iterator it(command.begin(), command.end(), flag), end; it != end;
                 ++it)
                EXPECT_TRUE(flags[program].count(it->str()))
                    << e.doc << ":" << e.line << ": " << program << " has no " << it->str();
        }
    }
    fs::remove_all(dir);
}

}  // namespace
