#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// The runtime log. It is switched off unless this device is a developer device (the
// application decides that at start from the configured device ids), so players never
// pay for it and nothing leaks into a release build's output. Tests switch it on and
// capture what was written.
class Log {
  public:
    enum class Level { Info, Warning, Error };

    static void Info(std::string_view line);
    static void Warning(std::string_view line);
    static void Error(std::string_view line);

    static void SetEnabled(bool on);
    static bool Enabled();

    // Problems the player or maintainer must hear about even on a player's device
    // (a broken configuration or preference file). Always written to stderr, and to
    // the log too when it is on.
    static void Notice(std::string_view line);

    // Keeps every line written from now on in memory (tests read them back).
    static void StartCapture();
    static void StopCapture();
    static const std::vector<std::string>& Captured();
    static int CountCaptured(std::string_view exactLine);

  private:
    static void Write(Level level, std::string_view line);
};

}  // namespace rt
