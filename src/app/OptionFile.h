#pragma once
#include <optional>
#include <string>
#include <vector>

// A daemon's configuration file holds its command-line options, one a line, written without
// the leading "--": "port 23466", "leaderboard ranking:Ranking", "quiet". Blank lines and lines
// whose first non-blank character is # are skipped; the value is the rest of the line after
// the name, blanks at both ends trimmed, so it may itself hold blanks.

// The file's options as command-line words, in file order; nullopt and `error` (naming the
// file and the line) when it cannot be read or a line is not an option.
std::optional<std::vector<std::string>> ReadOptionFile(const std::string& path, std::string& error);

// Takes "--config FILE" out of `args` and puts the file's options in front of the rest, so a
// flag given on the command line overrides the file. False and `error` on a second --config,
// a missing file name or a bad file.
bool ExpandConfigOption(std::vector<std::string>& args, std::string& error);
