#pragma once
#include <string>

namespace rt {

// The system clipboard as text: SDL's while its video (a window) is up, else a plain string of
// this process (headless runs, tests), so copy and paste still work within the game.
class Clipboard {
  public:
    static std::string Get();
    static void Set(const std::string& text);
};

}  // namespace rt
