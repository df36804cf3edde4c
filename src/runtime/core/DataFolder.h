#pragma once
#include <string>
#include <vector>

namespace rt {

// Finds the folder of the game's data files (config.json, the fighter, sounds, fonts,
// textures). A folder named by the player (--assets, $ZANDOKAI_ASSETS) is the only one tried;
// otherwise, in order: `assets/` beside the executable (a build tree), then
// `../share/zandokai` from the executable's folder (an installed or unpacked package), so a
// copy runs from wherever it lies.
struct DataFolderSearch {
    struct Tried {
        std::string folder;
        std::string problem;  // empty for the folder that was taken
    };
    std::string folder;  // empty when no folder was good
    std::vector<Tried> tried;

    bool found() const { return !folder.empty(); }
    // One message naming every folder tried and what was wrong with each.
    std::string Message() const;
};

class DataFolder {
  public:
    // The files without which the game cannot start; a folder lacking one is damaged.
    static const std::vector<std::string>& RequiredFiles();

    // The folders to try for an executable at `executablePath`, in order.
    static std::vector<std::string> Candidates(const std::string& executablePath);
    // Empty when `folder` holds usable data, else what is wrong, in a few words.
    static std::string Problem(const std::string& folder);
    // `chosen` (a folder the player named; may be empty) alone, else the candidates of
    // `executablePath`.
    static DataFolderSearch Find(const std::string& chosen, const std::string& executablePath);
    // The search this process makes: --assets is set by the caller as `chosen`, then
    // $ZANDOKAI_ASSETS, then the candidates of the running executable.
    static DataFolderSearch FindForThisProcess(const std::string& chosen);

    // The running executable's absolute path, or empty when the system does not say.
    static std::string ExecutablePath();
};

}  // namespace rt
