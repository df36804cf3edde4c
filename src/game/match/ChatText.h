#pragma once
#include <string>

namespace rt {
class Label;
}

// The chat panel's text: one line per message, each after a line break and a blank, as many
// of the newest as the panel's label has rows for (less the blank top row). Older lines drop
// off the top, so the text never outgrows its panel and costs the same every frame.
namespace chattext {

// Rows of text the label holds at its font size, the blank top row included; at least 2.
int Rows(const rt::Label& label);
// How a message is written into the panel: each row after a line break and a blank. A message
// wider than the label is broken into rows (at a space where one is near enough), so that no
// part of it is cut at the panel's edge; the rows are counted like any others.
std::string Rows(const rt::Label& label, const std::string& line);
void Append(rt::Label& label, const std::string& line);

}  // namespace chattext
