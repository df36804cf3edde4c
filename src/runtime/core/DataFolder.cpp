/*
 * Looks for a usable data folder and keeps an account of each one tried. FindForThisProcess
 * settles where to look, Find runs Problem on those folders in order until one comes back with no
 * complaint, and Message turns the resulting record into text.
 */
#include "runtime/core/DataFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "runtime/core/TextFile.h"

namespace rt {
namespace fs = std::filesystem;

const std::vector<std::string>& DataFolder::RequiredFiles() {
    static const std::vector<std::string> files = {
        "config.json",
        "fighter/rig.json",
        "fighter/animator.json",
        "fonts/DejaVuSans.ttf",
    };
    return files;
}

std::vector<std::string> DataFolder::Candidates(const std::string& executablePath) {
    if (executablePath.empty()) return {};
    // For /opt/game/bin/run this gives /opt/game/bin/assets and /opt/game/share/zandokai. The ".."
    // is folded in the text alone, without following links on disk.
    const fs::path dir = fs::path(executablePath).parent_path();
    return {(dir / "assets").lexically_normal().string(),
            (dir / ".." / "share" / "zandokai").lexically_normal().string()};
}

std::string DataFolder::Problem(const std::string& folder) {
    std::error_code ec;
    // The error_code form does not throw; a lookup that fails ends in one of the two answers
    // below.
    const fs::file_status st = fs::status(folder, ec);
    if (!fs::exists(st)) return "no such folder";
    if (!fs::is_directory(st)) return "not a folder";
    for (const std::string& name : RequiredFiles()) {
        const fs::path file = fs::path(folder) / name;
        std::error_code fileEc;
        if (!fs::is_regular_file(file, fileEc)) return name + " is missing";
        if (::access(file.c_str(), R_OK) != 0) return name + " cannot be read";
    }
    // The configuration is read before anything else; a torn or emptied copy means the
    // whole folder cannot be trusted.
    std::string text;
    std::string error;
    if (ReadFileWithin((fs::path(folder) / "config.json").string(), text, error, ReadLimits{}) !=
        ReadStatus::Ok)
        return "config.json cannot be read" + (error.empty() ? std::string() : ": " + error);
    // With exceptions off, bad text becomes a discarded value, which is no object either, so one
    // test catches both broken JSON and a valid array or number.
    const nlohmann::json config = nlohmann::json::parse(text, nullptr, false);
    if (!config.is_object()) return "config.json is damaged (not a JSON object)";
    return {};
}

DataFolderSearch DataFolder::Find(const std::string& chosen, const std::string& executablePath) {
    DataFolderSearch search;
    const std::vector<std::string> folders =
        chosen.empty() ? Candidates(executablePath) : std::vector<std::string>{chosen};
    for (const std::string& folder : folders) {
        std::string problem = Problem(folder);
        // Taken before the text is moved into the record.
        const bool good = problem.empty();
        search.tried.push_back({folder, std::move(problem)});
        if (good) {
            search.folder = folder;
            break;
        }
    }
    return search;
}

DataFolderSearch DataFolder::FindForThisProcess(const std::string& chosen) {
    if (!chosen.empty()) return Find(chosen, {});
    // An empty variable counts as unset, so the search goes on to the executable's folders.
    if (const char* env = std::getenv("ZANDOKAI_ASSETS"); env && *env) return Find(env, {});
    return Find({}, ExecutablePath());
}

std::string DataFolder::ExecutablePath() {
    std::error_code ec;
    // On Linux this link names the running binary. Where it cannot be read, the empty path leaves
    // Candidates with nothing to offer.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

std::string DataFolderSearch::Message() const {
    if (found()) return "the game's data is in " + folder;
    std::string m = "cannot find the game's data folder.";
    // Happens only when no folder was named and the executable's path came back empty.
    if (tried.empty()) {
        m += " The location of the executable is unknown; name the folder with --assets DIR.";
        return m;
    }
    m += " Tried:";
    for (const Tried& t : tried) m += "\n  " + t.folder + ": " + t.problem;
    m += "\nReinstall the game, or name a folder holding config.json with --assets DIR.";
    return m;
}

}  // namespace rt
