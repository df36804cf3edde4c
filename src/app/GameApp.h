#pragma once
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "runtime/net/NetSession.h"
#include "runtime/scene/Engine.h"
#include "runtime/services/GameServicesSdk.h"

struct AppOptions {
    bool headless = false;
    bool windowed = false;
    bool demo = false;
    bool help = false;
    bool printDeviceId = false;
    bool playerBot = false;
    // Headless: end the run once this many bouts have a result; 0 plays on until --frames.
    uint64_t bouts = 0;
    bool reportStartup = false;
    std::string mode;  // "single" or "services": stored as the play mode before the match opens
    // "host" or "join": pressed once the match scene is ready for online play.
    std::string online;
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
};

// Parses the command line. False with a message on a bad flag.
bool ParseOptions(const std::vector<std::string>& args, AppOptions& out, std::string& error);
std::string HelpText();

// Everything a run of the game needs, headless or windowed, built from the options: the
// services, the engine, the game's scenes and templates. Tests build one the same way.
struct GameSession {
    std::unique_ptr<rt::Engine> engine;
    std::string profileDir;
};
GameSession CreateSession(const AppOptions& options);
// The transport's settings from the net.* configuration, its give-up times shortened by the
// run's time scale.
rt::NetSettings NetSettingsFrom(const rt::Config& config, double timeScale);
// The game-services provider of a run: the embedded store in the user's data folder (or the
// file `services.database` names), signed in with --account when given.
std::unique_ptr<rt::GameServicesSdk> CreateGameServices(const rt::Config& config,
                                                        const AppOptions& options);

// A headless match of the bot against the computer in single play, with a fresh in-memory
// profile, the bot pressing the banner as a player would. Step it yourself.
std::unique_ptr<rt::Engine> CreateBotEngine(uint64_t seed);
// How many bouts of the open match have a result so far.
// `onlineOnly` counts only the bouts fought against the other player.
size_t BoutsWithResult(rt::Engine& engine, bool onlineOnly = false);
// One whole headless bout of the bot against the computer: the report at the bout's end (or
// after five minutes and change).
nlohmann::json RunBotBout(uint64_t seed);
// The same, but for exactly `frames` frames, the bot starting each new bout after a result.
nlohmann::json RunBotFrames(uint64_t seed, uint64_t frames);

// main() of the game: returns the process's exit code.
int RunGame(int argc, char** argv);
