#pragma once
// A program's command-line flags, written once: the parser, --help and the manual page's
// OPTIONS section are all made from the same rows, so none of them can fall behind the others.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct Option {
    std::string name;   // "--frames"
    std::string alias;  // another spelling ("-h"), or empty
    // What follows the flag as --help shows it ("N", "WxH"); empty for a switch.
    std::string value;
    // One paragraph, written as sentences: --help wraps it, the manual page sets it.
    std::string help;
    // What holds without the flag, shown after the help; empty when nothing is worth saying.
    std::string byDefault;
    // Takes the flag's value (empty for a switch); false with `error` on a value it refuses.
    std::function<bool(const std::string& value, std::string& error)> apply;
};

using OptionTable = std::vector<Option>;

// Applies every flag of `args` in order. False and a one-line `error` on a word that is no
// flag of the table, a flag without its value, or a value a row refuses.
bool ParseWithTable(const OptionTable& table, const std::vector<std::string>& args,
                    std::string& error);

// --help: `intro` (a usage line and a sentence or two), then one entry per row.
std::string HelpFromTable(const OptionTable& table, std::string_view intro);

// The rows as the body of a manual page's OPTIONS section (roff, -man macros).
std::string ManOptionsFromTable(const OptionTable& table);

// --version: "<program> <package version>".
std::string VersionLine(std::string_view program);

// The rows every program has: --help and --version, which only raise their flag.
Option HelpOption(bool& flag);
Option VersionOption(bool& flag);
