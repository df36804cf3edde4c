#pragma once
#include <string>

namespace rt {

// Reads a whole file as bytes into `text`. False, with `text` untouched, when it cannot be opened.
bool ReadTextFile(const std::string& path, std::string& text);

}  // namespace rt
