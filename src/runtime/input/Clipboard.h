#pragma once
#include <functional>
#include <string>

namespace rt {

// The system clipboard as text. A windowed run plugs in SDL's; without one (headless runs,
// tests) it is a plain string of this process, so copy and paste still work within the game.
class Clipboard {
  public:
    struct Provider {
        std::function<std::string()> get;
        std::function<void(const std::string&)> set;
    };

    static std::string Get();
    static void Set(const std::string& text);
    // An empty provider puts the in-process clipboard back.
    static void SetProvider(Provider provider);
};

}  // namespace rt
