/*
 * Parses command lines and prints their documentation from one table of rows. ParseWithTable looks
 * each word up and hands its value to the row's apply function, which does the storing.
 * HelpFromTable and ManOptionsFromTable walk the same rows and share Paragraph for the wording;
 * Fill wraps it for the terminal and Roff escapes it for the manual page.
 */
#include "app/OptionTable.h"

#include <sstream>

namespace {

constexpr size_t kHelpWidth = 100;
constexpr size_t kHelpColumn = 25;

// The alias is compared only when there is one, or an empty command-line word would match the
// first row without an alias. The pointer leads into `table` and is good only while that stays
// unchanged.
const Option* Find(const OptionTable& table, const std::string& word) {
    for (const Option& o : table) {
        if (word == o.name || (!o.alias.empty() && word == o.alias)) return &o;
    }
    return nullptr;
}

std::string Paragraph(const Option& o) {
    if (o.byDefault.empty()) return o.help;
    return o.help + " Default: " + o.byDefault + ".";
}

// Words of `text` filled into lines of at most `width` characters after `indent` blanks; the
// first line continues `head` (which may already reach the indent or beyond it).
void Fill(std::string& out, std::string head, const std::string& text, size_t indent,
          size_t width) {
    std::istringstream words(text);
    std::string word;
    std::string line = std::move(head);
    // At least two blanks must part head and text. With an indent of 25, a head of 23 characters
    // shares its line with the text, and one of 24 gets a line to itself.
    if (line.size() + 2 > indent) {
        out += line + "\n";
        line.clear();
    }
    // Only pads: the line is empty or at most indent - 2 long here, so resize cuts nothing off.
    line.resize(indent, ' ');
    bool empty = true;
    while (words >> word) {
        // The 1 is the blank before the word. A word too long for the width is still put on an
        // empty line unbroken, so such a line may run over.
        if (!empty && line.size() + 1 + word.size() > width) {
            out += line + "\n";
            line.assign(indent, ' ');
            empty = true;
        }
        if (!empty) line += ' ';
        line += word;
        empty = false;
    }
    out += line + "\n";
}

// Text set as roff: a backslash and a minus are escaped, and a line may not start with a
// control character.
std::string Roff(const std::string& text) {
    std::string out;
    for (char c : text) {
        // For example, "--tls-key" becomes "\-\-tls\-key".
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    // "\&" prints nothing; it only moves the dot or quote away from the line's start.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

}  // namespace

bool ParseWithTable(const OptionTable& table, const std::vector<std::string>& args,
                    std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const Option* o = Find(table, word);
        if (o == nullptr) {
            error = "unknown option " + word + " (see --help)";
            return false;
        }
        std::string value;
        if (!o->value.empty()) {
            if (i + 1 >= args.size()) {
                error = o->name + " needs a value (" + o->name + " " + o->value + ")";
                return false;
            }
            // The next word is the value whatever it looks like, even with a leading "--"; the
            // step of `i` keeps it from being looked up as a flag.
            value = args[++i];
        }
        // Rows are applied as they are met: a repeated flag reaches its row again, the later value
        // last, and an error leaves the earlier flags applied.
        if (!o->apply(value, error)) return false;
    }
    return true;
}

std::string HelpFromTable(const OptionTable& table, std::string_view intro) {
    std::string out(intro);
    out += "\n";
    for (const Option& o : table) {
        std::string head = "  " + (o.alias.empty() ? "" : o.alias + ", ") + o.name;
        if (!o.value.empty()) head += " " + o.value;
        Fill(out, head, Paragraph(o), kHelpColumn, kHelpWidth);
    }
    return out;
}

std::string ManOptionsFromTable(const OptionTable& table) {
    std::string out;
    for (const Option& o : table) {
        out += ".TP\n";
        if (!o.alias.empty()) {
            out += ".BR " + Roff(o.alias) + " \", \" " + Roff(o.name) + "\n";
        } else if (o.value.empty()) {
            out += ".B " + Roff(o.name) + "\n";
        } else {
            // .BI alternates bold and italic; the quotes keep the blank in front of the value.
            out += ".BI " + Roff(o.name) + " \" " + Roff(o.value) + "\"\n";
        }
        out += Roff(Paragraph(o)) + "\n";
    }
    return out;
}

std::string VersionLine(std::string_view program) {
    return std::string(program) + " " + ZK_PACKAGE_VERSION;
}

// The row holds a reference to `flag`, which must outlive the row and its copies. Parsing goes on
// after it, so a bad word later on still fails.
Option HelpOption(bool& flag) {
    return {"--help", "-h", "", "List the options and exit.", "", [&flag](auto&, auto&) {
                flag = true;
                return true;
            }};
}

Option VersionOption(bool& flag) {
    return {"--version",
            "",
            "",
            "Print the program's name and version and exit.",
            "",
            [&flag](auto&, auto&) {
                flag = true;
                return true;
            }};
}
