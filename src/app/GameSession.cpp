#include "app/GameSession.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "game/lobby/DeveloperDevice.h"
#include "game/protocol/MatchProtocol.h"
#include "game/scenes/GameScene.h"
#include "runtime/ads/AdSources.h"
#include "runtime/audio/MixerAudio.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/core/Log.h"
#include "runtime/core/SteadyClock.h"
#include "runtime/input/Input.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/platform/SdlWindow.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/services/RemoteGameServices.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/storage/JsonPreferenceStore.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/storage/Profile.h"

std::unique_ptr<rt::GameServicesSdk> CreateGameServices(const rt::Config& config,
                                                        const AppOptions& o) {
    std::optional<rt::ServicesCredentials> credentials;
    if (!o.account.empty()) {
        std::ifstream in(o.passwordFile);
        std::string password;
        if (!in || !std::getline(in, password) || password.empty()) {
            rt::Log::Notice("cannot read a password from --password-file " + o.passwordFile +
                            "; not signing in");
        } else {
            if (password.back() == '\r') password.pop_back();
            credentials = rt::ServicesCredentials{o.account, password, ""};
        }
    }
    const std::string url = config.GetString("services.url");
    if (!url.empty()) {
        auto remote = std::make_unique<rt::RemoteGameServices>(url);
        if (credentials) remote->SetCredentials(*credentials);
        return remote;
    }
    rt::EmbeddedServicesOptions options;
    options.dbPath = config.GetString("services.database");
    if (options.dbPath.empty()) options.dbPath = rt::EmbeddedGameServices::DefaultDatabasePath();
    const std::string board = config.GetString("services.leaderboardId");
    if (!board.empty()) options.boards.push_back({board, "Ranking", true});
    const std::string level = config.GetString("services.achievementLevelId");
    if (!level.empty())
        options.achievements.push_back(
            {level, "Level", "", config.GetInt("services.achievementLevelSteps"), false});
    for (const std::string& id : config.GetStringList("services.achievementIds"))
        if (id != level) options.achievements.push_back({id, id, "", 0, false});
    auto provider = std::make_unique<rt::EmbeddedGameServices>(std::move(options));
    if (credentials) provider->SetCredentials(*credentials);
    return provider;
}

rt::NetSettings NetSettingsFrom(const rt::Config& config, double timeScale) {
    rt::NetSettings settings;
    const double scale = timeScale > 0.0 ? timeScale : 1.0;
    // Never below five seconds of wall time: a loaded machine can hold a process off the CPU
    // for a second or two, and a sped-up run must not lose a live peer, or a connection that
    // was about to complete, to that.
    auto scaled = [scale](int ms) {
        const double configured = std::max(ms, 1);
        return static_cast<uint32_t>(std::max(std::min(5000.0, configured), configured / scale));
    };
    settings.connectTimeoutMs = scaled(config.GetInt("net.connectTimeoutMs"));
    settings.timeoutMs = scaled(config.GetInt("net.timeoutMs"));
    settings.timeoutMinimumMs =
        std::min(settings.timeoutMs, scaled(config.GetInt("net.timeoutMinimumMs")));
    // The handshake guard is read on the scaled clock but guards the transport: it keeps its
    // wall-clock length, so that a slow link still completes a handshake at any time scale.
    settings.handshakeTimeout =
        std::max(1, config.GetInt("net.handshakeTimeoutMs")) / 1000.0 * scale;
    return settings;
}

GameSession CreateSession(const AppOptions& o) {
    if (!o.assets.empty()) rt::Assets::SetRoot(o.assets);
    GameSession session;
    const std::filesystem::path profile = rt::ResolveProfileDir(o.profile);
    session.profileDir = profile.string();

    rt::EngineServices services;
    services.config = std::make_unique<rt::Config>();
    const std::filesystem::path userConfig =
        o.configFile.empty() ? profile / "config.json" : std::filesystem::path(o.configFile);
    services.config->Load(rt::Assets::Path("config.json"), userConfig, o.overrides);
    DecideLogSwitch(*services.config);

    // The demo plays on a throwaway store, so it never touches the player's settings or score.
    if (o.demo) {
        services.prefs = std::make_unique<rt::MemoryPreferenceStore>();
    } else {
        services.prefs = std::make_unique<rt::JsonPreferenceStore>(profile / "prefs.json");
    }
    services.credentials = std::make_unique<rt::CredentialStore>(profile);
    services.input = std::make_unique<rt::Input>();
    // Idle until the match hosts or joins: no socket is opened before that. The transport's
    // own give-up times are wall-clock ones inside ENet, so a faster run shortens them itself.
    rt::SetSteadyClockScale(o.timeScale);
    services.network = std::make_unique<rt::NetSession>(
        NetSettingsFrom(*services.config, o.timeScale), matchprotocol::Catalogue());
    if (o.headless) {
        services.audio = std::make_unique<rt::SilentAudio>();
    } else {
        auto mixer = std::make_unique<rt::MixerAudio>();
        if (mixer->Init()) {
            services.audio = std::move(mixer);
        } else {
            services.audio = std::make_unique<rt::SilentAudio>();
        }
    }
    session.engine = std::make_unique<rt::Engine>(std::move(services), o.seed);
    session.engine->SetTimeScale(static_cast<float>(o.timeScale));
    rt::Screen& screen = session.engine->screen();
    screen.displayWidth = o.displayWidth;
    screen.displayHeight = o.displayHeight;
    screen.width = o.displayWidth;
    screen.height = o.displayHeight;
    screen.forceWindowed = o.windowed || !session.engine->config().GetBool("window.fullscreen");
    // The player's last F11 / Alt+Enter outlasts the configuration's default.
    const rt::PreferenceStore& prefs = session.engine->prefs();
    if (!o.windowed && prefs.HasKey(rt::SdlWindow::kFullScreenPreference))
        screen.forceWindowed = prefs.GetInt(rt::SdlWindow::kFullScreenPreference) == 0;
    // The window size the player chose in the settings, for whenever the game is in a window;
    // --window-size outranks it for the run.
    if (o.windowWidth <= 0 && prefs.HasKey(rt::SdlWindow::kWindowWidthPreference) &&
        prefs.HasKey(rt::SdlWindow::kWindowHeightPreference)) {
        screen.windowWidth = prefs.GetInt(rt::SdlWindow::kWindowWidthPreference);
        screen.windowHeight = prefs.GetInt(rt::SdlWindow::kWindowHeightPreference);
    }
    if (o.windowWidth > 0 && !o.headless) {
        screen.width = o.windowWidth;
        screen.height = o.windowHeight;
        screen.keepWindowSize = true;
    }
    screen.antialiasing = session.engine->config().GetInt("window.antialiasing");
    screen.antialiasingInSoftware =
        session.engine->config().GetBool("window.antialiasingInSoftware");
    screen.gles = session.engine->config().GetBool("window.gles");
    // The frame services, in the order they answer each frame. The demo keeps the offline
    // provider (null): it plays on throwaway state and signs nobody in.
    session.engine->SetService<rt::GameServicesSdk>(
        o.demo ? nullptr : CreateGameServices(session.engine->config(), o));
    // House ads come from the game's assets (null) unless an ad server is configured.
    const std::string adsUrl = session.engine->config().GetString("ads.url");
    session.engine->SetService<rt::AdsSdk>(
        adsUrl.empty()
            ? nullptr
            : std::make_unique<rt::AdsSdk>(std::make_unique<rt::RemoteAdSource>(adsUrl)));
    RegisterGameContent(*session.engine);
    return session;
}

bool CheckConfigFlags(const AppOptions& o, std::string& error) {
    std::error_code ec;
    if (!o.configFile.empty() &&
        (!std::filesystem::is_regular_file(o.configFile, ec) || !std::ifstream(o.configFile))) {
        error = "cannot read the configuration file " + o.configFile + " (--config)";
        return false;
    }
    rt::Config shipped;
    if (!shipped.LoadDefaults(rt::Assets::Path("config.json"))) return true;
    for (const std::string& flag : o.overrides) {
        const std::string key = flag.substr(0, flag.find('='));
        if (!shipped.Has(key)) {
            error = "--set " + flag + ": there is no configuration key \"" + key +
                    "\" (the keys are those of " + rt::Assets::Path("config.json") + ")";
            return false;
        }
    }
    return true;
}
