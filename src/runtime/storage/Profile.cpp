#include "runtime/storage/Profile.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "runtime/core/Log.h"

namespace rt {
namespace {

std::string Trim(const std::string& s) {
    const char* space = " \t\r\n\f\v";
    auto first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

std::filesystem::path ConfigHome() {
    // The XDG rules say a relative value is invalid and must be ignored.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".config";
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return std::filesystem::path(found->pw_dir) / ".config";
    }
    return std::filesystem::path(".config");
}

}  // namespace

std::filesystem::path ResolveProfileDir(const std::string& profileFlag) {
    const std::string name = Trim(profileFlag);
    std::filesystem::path dir;
    if (name.find('/') != std::string::npos) {
        dir = name;
    } else {
        std::string profile = name;
        if (profile.empty() || profile == "." || profile == "..") {
            if (!profileFlag.empty()) {
                Log::Notice("Profile name \"" + profileFlag +
                            "\" cannot be used as a folder name; using the default profile");
            }
            profile = "default";
        }
        dir = ConfigHome() / "zandokai" / profile;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        Log::Notice("Could not create profile folder " + dir.string() + ": " + ec.message() +
                    "; settings will not be saved");
    }
    return dir;
}

}  // namespace rt
