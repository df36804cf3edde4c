// One option table gives a program its parser, its --help and its manual page's options.
#include <gtest/gtest.h>

#include <sstream>

#include "app/OptionTable.h"

namespace {

// The table's handlers write here through a captured reference, so a Seen has to outlive the table
// made for it.
struct Seen {
    bool quiet = false;
    std::string port;
    bool help = false;
};

// An empty value name makes a plain flag, as for --quiet, while "N" makes --port take the next
// argument. The text after the help is the default, which help and manual page show as "Default:
// 8780."
OptionTable TableFor(Seen& s) {
    return {
        {"--quiet", "", "", "Say nothing.", "", [&s](auto&, auto&) { return s.quiet = true; }},
        {"--port", "", "N", "The port.", "8780",
         [&s](const std::string& v, std::string& error) {
             if (v.find_first_not_of("0123456789") != std::string::npos) {
                 error = "--port needs a number, not \"" + v + "\"";
                 // False refuses the value, and the message set here must reach the caller of
                 // ParseWithTable unchanged.
                 return false;
             }
             s.port = v;
             return true;
         }},
        {"--a-rather-long-option-name", "", "VALUE",
         ".dotted first, a back\\slash, and enough words to need a second line of help: one "
         "two three four five six seven eight nine ten eleven twelve thirteen.",
         "", [](auto&, auto&) { return true; }},
        HelpOption(s.help),
    };
}

TEST(OptionTable, ParsesInOrderAndRefusesInOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string error;  // empty: accepted
    } cases[] = {
        {{"--quiet", "--port", "1", "--port", "2", "-h"}, ""},
        {{"--loud"}, "unknown option --loud (see --help)"},
        {{"--quiet", "--port"}, "--port needs a value (--port N)"},
        {{"--port", "x1"}, "--port needs a number, not \"x1\""},
        {{"quiet"}, "unknown option quiet (see --help)"},
    };
    for (const auto& c : cases) {
        Seen s;
        std::string error;
        EXPECT_EQ(ParseWithTable(TableFor(s), c.args, error), c.error.empty()) << c.error;
        EXPECT_EQ(error, c.error);
        if (c.error.empty()) {
            // This holds for the one accepted row because it gives both flags and two ports.
            // Another accepted row would have to do the same.
            EXPECT_TRUE(s.quiet && s.help);
            EXPECT_EQ(s.port, "2") << "the later flag wins";
        }
    }
}

TEST(OptionTable, HelpKeepsEveryWordWithinItsWidth) {
    Seen s;
    const std::string help = HelpFromTable(TableFor(s), "Usage: thing [options]\n");
    std::istringstream lines(help);
    std::string line, words;
    for (int n = 0; std::getline(lines, line); ++n) {
        EXPECT_LE(line.size(), 100u) << line;
        // The usage line and the one after it are left out. The rest is joined so that a word
        // dropped in wrapping shows up wherever the lines break.
        if (n >= 2) words += line + " ";
    }
    // Help texts start after 25 characters: two blanks, the eight of "--port N", then fifteen of
    // padding. The long name below overruns that, so its text starts on the next line at the same
    // column.
    EXPECT_NE(help.find("  --port N               The port. Default: 8780.\n"), std::string::npos)
        << help;
    EXPECT_NE(help.find("  -h, --help "), std::string::npos) << help;
    // A name too long for its column puts the help on the next line, not into the name.
    EXPECT_NE(help.find("  --a-rather-long-option-name VALUE\n                         .dotted"),
              std::string::npos)
        << help;
    EXPECT_NE(words.find("eleven"), std::string::npos);
    EXPECT_NE(words.find("thirteen."), std::string::npos);
}

TEST(OptionTable, ManualPageEntriesAreRoff) {
    Seen s;
    const std::string man = ManOptionsFromTable(TableFor(s));
    // In roff a plain "-" may be set as a hyphen, so flags are written with \-. The .BI and .BR
    // macros join their arguments without a space, which is why the blank sits inside the quotes
    // of " N".
    EXPECT_NE(man.find(".TP\n.B \\-\\-quiet\nSay nothing.\n"), std::string::npos) << man;
    EXPECT_NE(man.find(".TP\n.BI \\-\\-port \" N\"\nThe port. Default: 8780.\n"), std::string::npos)
        << man;
    EXPECT_NE(man.find(".TP\n.BR \\-h \", \" \\-\\-help\n"), std::string::npos) << man;
    // A text starting with a dot would be read as a request; a backslash as an escape.
    EXPECT_NE(man.find("\n\\&.dotted first, a back\\eslash,"), std::string::npos) << man;
}

}  // namespace
