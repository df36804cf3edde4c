#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the game's command line asks of one run.
struct AppOptions {
    bool headless = false;
    bool windowed = false;
    bool demo = false;
    bool help = false;
    bool version = false;
    bool printDeviceId = false;
    bool playerBot = false;
    // Headless: end the run once this many bouts have a result; 0 plays on until --frames.
    uint64_t bouts = 0;
    bool reportStartup = false;
    std::string mode;  // "single" or "services": stored as the play mode before the match opens
    // "Easy", "Normal" or "Hard": stored as the computer's level before the match opens.
    std::string difficulty;
    // "host" or "join": pressed once the match scene is ready for online play.
    std::string online;
    // How an online run with --bouts leaves once it has them: "quit" ends the run (as closing
    // the window does), "menu" presses Menu and OK and ends a moment after the lobby shows.
    std::string leave = "quit";
    // Game seconds, network seconds and every routine wait per wall-clock second.
    double timeScale = 1.0;
    // Rewrite the report this often (wall seconds) while the run goes on; 0 only at the end.
    double reportEvery = 0.0;
    std::string scene = "Login";
    std::optional<uint64_t> frames;
    uint64_t seed = 1;
    std::string profile;
    // Signs in at lobby start with this account, created on first use by the embedded store.
    std::string account;
    std::string passwordFile;
    std::string inputFile;
    std::string reportFile;
    std::string configFile;
    std::string assets;
    std::vector<std::string> overrides;
    std::string screenshot;
    uint64_t screenshotFrame = 0;
    int displayWidth = 1920;
    int displayHeight = 1080;
    // --window-size: a window of this size (0 = none asked for), kept through scene loads.
    int windowWidth = 0;
    int windowHeight = 0;
    // What the run should hear before it starts, one line each (flags that will do nothing).
    std::vector<std::string> notices;
};
