/*
 * Turns a configuration file into command-line words and joins them with the words given by hand.
 * ExpandConfigOption takes --config and its value out of the list, and ReadOptionFile splits the
 * file's lines and checks the shape of each name; whether such an option exists is left to the
 * parser that gets the words. On failure `args` is unchanged, as it is assigned only at the very
 * end.
 */
#include "app/OptionFile.h"

#include <fstream>
#include <sstream>

namespace {

// Far above any real configuration; stops a wrong path (a log, a device) from being slurped.
constexpr std::streamoff kMaxBytes = std::streamoff{256} * 1024;

// The carriage return counts as a blank, so a file with CRLF line ends reads like one with LF.
std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::vector<std::string>> ReadOptionFile(const std::string& path,
                                                       std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the configuration file " + path;
        return std::nullopt;
    }
    std::ostringstream text;
    char buf[4096];
    std::streamoff total = 0;
    // The last read usually comes up short and fails, but gcount still holds what it took: 5000
    // bytes arrive as 4096 and then 904.
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        total += in.gcount();
        if (total > kMaxBytes) {
            error = "the configuration file " + path + " is larger than " +
                    std::to_string(kMaxBytes) + " bytes";
            return std::nullopt;
        }
        text.write(buf, in.gcount());
    }
    if (in.bad()) {
        error = "cannot read the configuration file " + path;
        return std::nullopt;
    }
    std::vector<std::string> words;
    std::istringstream lines(text.str());
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string t = Trim(line);
        if (t.empty() || t.front() == '#') continue;
        const auto split = t.find_first_of(" \t");
        const std::string name = t.substr(0, split);
        // front() is defined because a trimmed, non-empty line starts with a non-blank. "config"
        // is refused so that one file cannot pull in another.
        const bool nameOk =
            name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos &&
            name.front() != '-' && name != "config";
        if (!nameOk) {
            error = path + " line " + std::to_string(number) + ": \"" + name +
                    "\" is not an option name (write it without the leading --)";
            return std::nullopt;
        }
        words.push_back("--" + name);
        // Only the first blank splits: "port 23466" gives "--port" and "23466", while "quiet"
        // gives the single word "--quiet".
        if (split != std::string::npos) words.push_back(Trim(t.substr(split)));
    }
    return words;
}

bool ExpandConfigOption(std::vector<std::string>& args, std::string& error) {
    std::optional<std::string> file;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--config") {
            rest.push_back(args[i]);
            continue;
        }
        if (file) {
            error = "--config may be given once";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "missing value after --config";
            return false;
        }
        file = args[++i];
    }
    if (!file) return true;
    auto words = ReadOptionFile(*file, error);
    if (!words) return false;
    words->insert(words->end(), rest.begin(), rest.end());
    args = std::move(*words);
    return true;
}
