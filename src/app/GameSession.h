#pragma once
// Everything a run of the game needs, headless or windowed, built from the options: the
// services, the engine, the game's scenes and templates. Tests build one the same way.
#include <memory>
#include <string>

#include "app/AppOptions.h"
#include "runtime/net/NetSession.h"
#include "runtime/scene/Engine.h"
#include "runtime/services/GameServicesSdk.h"
#include "runtime/storage/Config.h"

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
// The configuration the flags name: a --config file that cannot be read, or a --set key the
// shipped config.json does not hold (a misspelt key would otherwise change nothing, silently),
// is refused with a one-line `error`. Reads the shipped file from the assets' root.
bool CheckConfigFlags(const AppOptions& options, std::string& error);
