/*
 * Turns the command line into a running game and an exit code. RunGame parses the options, finds
 * the data folder, has CreateSession build the engine with its services, and hands both to
 * RunHeadless or RunWindowed. These open the scene through OpenScene, step the engine, and after
 * each step let LoadWatch and OnlineDriver react to scene changes; ReportOf and WriteReportNow
 * produce the report. The data root must be set before a session reads its configuration, and
 * content registered before a scene loads. The bot functions near the end build a smaller engine
 * of their own and skip the command line.
 */
#include "app/GameApp.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/MatchReport.h"
#include "app/OnlinePress.h"
#include "game/controls/PlayerBot.h"
#include "game/match/BoutLog.h"
#include "game/match/GameRuleCtrl.h"
#include "game/match/PrefKeys.h"
#include "game/scenes/GameScene.h"
#include "runtime/ads/AdSources.h"
#include "runtime/audio/MixerAudio.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/core/DataFolder.h"
#include "runtime/core/Log.h"
#include "runtime/core/SteadyClock.h"
#include "runtime/frame/InputScript.h"
#include "runtime/input/Input.h"
#include "runtime/net/NetSession.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/services/RemoteGameServices.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/CredentialStore.h"
#include "runtime/storage/JsonPreferenceStore.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/storage/Profile.h"
#include "runtime/ui/UiSystem.h"
#include "runtime/ui/Widget.h"

namespace {

constexpr float kHeadlessFrameTime = 1.0f / 60.0f;
// 1200 frames, which at 1/60 s each make the demo's 20 seconds of game time.
constexpr uint64_t kDemoFrames = uint64_t{20} * 60;

// Succeeds only if the whole string is one number that fits the type: "12" passes, while "",
// "12x", " 12" and "+12" fail, as does "-1" for an unsigned type. On "12x" the target already
// holds 12 although the result is false, so callers must go by the result.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

}  // namespace

// Written by hand apart from the parser, so a new or changed flag has to be edited both here and
// in ParseOptions.
std::string HelpText() {
    return R"(Usage: zandokai [options]

Runs Zandokai. With no options it opens the game full screen.

  --windowed             keep a window instead of going full screen
  --gles                 draw through an OpenGL ES 3.0 context instead of desktop OpenGL 3.3
                         (sets window.gles); falls back to desktop OpenGL when ES cannot be had
  --headless             no window, no GL and no audio device; steps fixed 1/60 s frames
  --scene NAME           scene to open: Login (the lobby, default), Game (the match)
                         or GPGSTest (the game-services test panel)
  --frames N             headless: number of frames to step, then write the report and exit
  --seed S               seed of the scene's random source (default 1)
  --profile NAME|DIR     preference profile: a name under $XDG_CONFIG_HOME/zandokai/, or a
                         folder when the value contains a slash (default: default)
  --input FILE           scripted input: lines of "<frame> <verb> <args...>" (see README)
  --report FILE          headless: write a JSON report of the match at the end
  --screenshot FILE      windowed: save a PNG of frame --screenshot-frame, then exit
  --screenshot-frame N   frame of the screenshot (default 60)
  --display WxH          headless: the size of the pretend screen (default 1920x1080)
  --window-size WxH      a window of this size (implies --windowed), kept when a scene asks
                         for another resolution; the layout follows any size from 800x600 up
  --config FILE          a configuration file laid over assets/config.json
  --set KEY=VALUE        override one configuration value (repeatable), e.g. --set window.fullscreen=false
  --assets DIR           where the game's data files are (default: assets/ beside the program,
                         then ../share/zandokai from its folder)
  --mode single|services store the play mode (2 single play, 0 game-services play) before the
                         match opens, as the lobby's buttons do
  --player-bot           the player's fighter fights by itself through the on-screen relays and
                         presses the banner to start each bout, so a run plays bout after bout
  --bouts N              headless: end the run as soon as N bouts have a result (online, N
                         bouts against the other player, not those against the computer while
                         waiting, and a moment later, so that the other side sees its result too)
  --online host|join     from the lobby, tap Online Play once signed in (see --account), then
                         the match's Host or Join button once it is ready for online play
                         (implies --mode services); a headless online run is paced by the
                         wall clock
  --time-scale K         run game time, network time and every wait K times faster than the
                         wall clock (0.05 to 20; give both sides of an online match the same K)
  --report-every S       headless: also rewrite the --report file every S wall seconds
  --stop-after-bout      the same as --bouts 1
  --demo                 headless: the bot fights the computer for 20 seconds of game time while
                         the match state is printed once per game second; nothing is stored
  --report-startup       print "first frame after N ms" (from main) on stdout as soon as the first
                         frame is presented, and add firstFrameMs to the report
  --account NAME         sign into the game services as NAME at lobby start, without the dialog
                         (the embedded store creates the account on first use)
  --password-file FILE   the password for --account: the first line of FILE
  --services-url URL     use the zandokai-services server at URL (sets services.url) instead of
                         the store in this process
  --print-device-id      print this device's id (add it to developerDeviceIds to turn the log on)
  --help                 this text
)";
}

// Reads the arguments from left to right, so a repeated flag keeps its last value, except the
// overrides, which pile up in order. Rules between flags are checked after the loop and so do not
// depend on the order typed. On false, error holds the message and o may be partly filled; the
// caller must not run with it.
bool ParseOptions(const std::vector<std::string>& args, AppOptions& o, std::string& error) {
    // Moves i onto the value, so the loop does not read it as a flag next. It takes whatever
    // follows, even something that looks like a flag: "--profile --demo" names a profile "--demo"
    // and starts no demo.
    auto need = [&](size_t& i, const std::string& flag, std::string& value) {
        if (i + 1 >= args.size()) {
            error = flag + " needs a value";
            return false;
        }
        value = args[++i];
        return true;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--gles") {
            // Shorthand flags such as this one and --services-url join the same list as --set, in
            // the order typed.
            o.overrides.emplace_back("window.gles=true");
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--windowed") {
            o.windowed = true;
        } else if (a == "--demo") {
            o.demo = true;
        } else if (a == "--player-bot") {
            o.playerBot = true;
        } else if (a == "--stop-after-bout") {
            // Shares its field with --bouts, so the later of the two on the command line wins.
            o.bouts = 1;
        } else if (a == "--bouts") {
            if (!need(i, a, v)) return false;
            // 0 is refused because in this field it means that no bout count ends the run.
            if (!ParseNumber(v, o.bouts) || o.bouts == 0) {
                error = "--bouts needs a whole number above 0, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--mode") {
            if (!need(i, a, o.mode)) return false;
            if (o.mode != "single" && o.mode != "services") {
                error = "--mode must be single or services, not \"" + o.mode + "\"";
                return false;
            }
        } else if (a == "--online") {
            if (!need(i, a, o.online)) return false;
            if (o.online != "host" && o.online != "join") {
                error = "--online must be host or join, not \"" + o.online + "\"";
                return false;
            }
        } else if (a == "--time-scale") {
            if (!need(i, a, v)) return false;
            // The range is written as a negated "inside" test because from_chars accepts "nan":
            // every comparison with NaN is false, so this form refuses it, while "below 0.05 or
            // above 20" would let it through.
            if (!ParseNumber(v, o.timeScale) || !(o.timeScale >= 0.05 && o.timeScale <= 20.0)) {
                error = "--time-scale needs a number from 0.05 to 20, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--report-every") {
            if (!need(i, a, v)) return false;
            // Accepts values above 0 up to 3600, with the same guard against NaN. The field's
            // default of 0 stays reserved for "no rewriting while running".
            if (!ParseNumber(v, o.reportEvery) ||
                !(o.reportEvery > 0.0 && o.reportEvery <= 3600.0)) {
                error = "--report-every needs a number of seconds above 0, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--report-startup") {
            o.reportStartup = true;
        } else if (a == "--print-device-id") {
            o.printDeviceId = true;
        } else if (a == "--scene") {
            if (!need(i, a, o.scene)) return false;
            if (o.scene != "Game" && o.scene != "Login" && o.scene != "GPGSTest") {
                error = "--scene must be Game, Login or GPGSTest, not \"" + o.scene + "\"";
                return false;
            }
        } else if (a == "--frames") {
            uint64_t n = 0;
            if (!need(i, a, v)) return false;
            if (!ParseNumber(v, n) || n == 0) {
                error = "--frames needs a whole number above 0, not \"" + v + "\"";
                return false;
            }
            // Stored as an optional, so that leaving the flag out stays distinct from any number:
            // headless then picks a default, and a windowed run has no frame limit.
            o.frames = n;
        } else if (a == "--seed") {
            if (!need(i, a, v)) return false;
            if (!ParseNumber(v, o.seed)) {
                error = "--seed needs a whole number, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--screenshot-frame") {
            if (!need(i, a, v)) return false;
            if (!ParseNumber(v, o.screenshotFrame)) {
                error = "--screenshot-frame needs a whole number, not \"" + v + "\"";
                return false;
            }
        } else if (a == "--display" || a == "--window-size") {
            if (!need(i, a, v)) return false;
            // Splits at the first lowercase x: "1920x1080" gives 1920 and 1080, while
            // "1920x1080x2" fails because "1080x2" is not a whole number. The test for a missing x
            // comes first, so the substrings below are only taken with a valid position.
            const size_t x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !ParseNumber(v.substr(0, x), w) ||
                !ParseNumber(v.substr(x + 1), h) || w < 320 || h < 240 || w > 16384 || h > 16384) {
                error = a + " needs WIDTHxHEIGHT, for example 1920x1080, not \"" + v + "\"";
                return false;
            }
            if (a == "--window-size") {
                o.windowWidth = w;
                o.windowHeight = h;
                // A requested window size would mean nothing in full screen, so it brings windowed
                // mode with it.
                o.windowed = true;
            } else {
                o.displayWidth = w;
                o.displayHeight = h;
            }
        } else if (a == "--profile") {
            if (!need(i, a, o.profile)) return false;
        } else if (a == "--account") {
            if (!need(i, a, o.account)) return false;
        } else if (a == "--password-file") {
            if (!need(i, a, o.passwordFile)) return false;
        } else if (a == "--services-url") {
            if (!need(i, a, v)) return false;
            o.overrides.push_back("services.url=" + v);
        } else if (a == "--input") {
            if (!need(i, a, o.inputFile)) return false;
        } else if (a == "--report") {
            if (!need(i, a, o.reportFile)) return false;
        } else if (a == "--screenshot") {
            if (!need(i, a, o.screenshot)) return false;
        } else if (a == "--config") {
            if (!need(i, a, o.configFile)) return false;
        } else if (a == "--assets") {
            if (!need(i, a, o.assets)) return false;
        } else if (a == "--set") {
            if (!need(i, a, v)) return false;
            // The key must not be empty, but the value may be: "ads.url=" is accepted. The search
            // for '=' runs first, so front() is never asked of an empty string.
            if (v.find('=') == std::string::npos || v.front() == '=') {
                error = "--set needs KEY=VALUE, not \"" + v + "\"";
                return false;
            }
            o.overrides.push_back(v);
        } else {
            error = "unknown option \"" + a + "\" (see --help)";
            return false;
        }
    }
    // The demo replaces any --scene given, but keeps an explicit --mode.
    if (o.demo) {
        o.headless = true;
        o.scene = "Game";
        o.playerBot = true;
        if (o.mode.empty()) o.mode = "single";
    }
    if (!o.online.empty()) {
        // Tested before the mode, because the demo block may just have filled in "single";
        // otherwise the player would be told about a --mode that was never typed.
        if (o.demo) {
            error = "--online cannot be combined with --demo";
            return false;
        }
        if (o.mode == "single") {
            error = "--online needs the game-services mode, not --mode single";
            return false;
        }
        // Through the lobby, as a player goes: it signs in with --account on the way.
        o.scene = "Login";
        o.mode = "services";
    }
    // Comes after the demo block, which turns headless on, so --demo with --screenshot is refused
    // here too.
    if (!o.screenshot.empty() && o.headless) {
        error = "--screenshot needs a window; it cannot be combined with --headless";
        return false;
    }
    // Frame 0 cannot be captured, as the count is 1 after the first step; 0 therefore stands for
    // "not given" and becomes 60.
    if (!o.screenshot.empty() && o.screenshotFrame == 0) o.screenshotFrame = 60;
    // True when exactly one of the two was given.
    if (o.account.empty() != o.passwordFile.empty()) {
        error = "--account and --password-file go together";
        return false;
    }
    return true;
}

// A non-empty services.url selects the remote provider; otherwise the embedded one is set up from
// the configured ids. Either way the caller owns the result, and credentials are handed over
// before it is returned. An unreadable password file does not stop the run: it is noted in the log
// and the provider starts without credentials.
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
            // getline drops the line feed but leaves the carriage return of a file with Windows
            // line ends, which would otherwise become part of the password.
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
    // An empty setting means the provider's own default location, not a database with an empty
    // name.
    if (options.dbPath.empty()) options.dbPath = rt::EmbeddedGameServices::DefaultDatabasePath();
    const std::string board = config.GetString("services.leaderboardId");
    // An empty id declares nothing, so a configuration without a leaderboard or level achievement
    // simply offers none.
    if (!board.empty()) options.boards.push_back({board, "Ranking", true});
    const std::string level = config.GetString("services.achievementLevelId");
    if (!level.empty())
        options.achievements.push_back(
            {level, "Level", "", config.GetInt("services.achievementLevelSteps", 100), false});
    // The level achievement has already been added with its step count; listing its id here as
    // well must not declare it a second time without steps.
    for (const std::string& id : config.GetStringList("services.achievementIds"))
        if (id != level) options.achievements.push_back({id, id, "", 0, false});
    auto provider = std::make_unique<rt::EmbeddedGameServices>(std::move(options));
    if (credentials) provider->SetCredentials(*credentials);
    return provider;
}

// Converts the configured wall-clock times for a run at timeScale. The transport's limits shrink
// as the game runs faster, down to a floor, while the handshake limit grows with the scale because
// it is read on the scaled clock: 5000 ms at scale 4 becomes 20 scaled seconds, which are again 5
// real ones.
rt::NetSettings NetSettingsFrom(const rt::Config& config, double timeScale) {
    rt::NetSettings settings;
    // A zero or negative scale counts as 1, which keeps the divisions below valid.
    const double scale = timeScale > 0.0 ? timeScale : 1.0;
    // Never below five seconds of wall time: a loaded machine can hold a process off the CPU
    // for a second or two, and a sped-up run must not lose a live peer, or a connection that
    // was about to complete, to that.
    auto scaled = [scale](int ms) {
        const double configured = std::max(ms, 1);
        // The floor is 5000 ms or the configured time, whichever is less. At scale 10, 30000 ms
        // would shrink to 3000 and is held at 5000, while 2000 ms stays 2000 instead of dropping
        // to 200. At scale 2, 30000 ms becomes 15000; at scale 0.5 it grows to 60000.
        return static_cast<uint32_t>(std::max(std::min(5000.0, configured), configured / scale));
    };
    // The values NetSettings starts with serve as the fallbacks, so a missing key keeps the
    // built-in time, scaled like a configured one.
    settings.connectTimeoutMs =
        scaled(config.GetInt("net.connectTimeoutMs", static_cast<int>(settings.connectTimeoutMs)));
    settings.timeoutMs =
        scaled(config.GetInt("net.timeoutMs", static_cast<int>(settings.timeoutMs)));
    // Capped by timeoutMs, which must therefore be set first: a configuration with the minimum
    // above the timeout still ends up with a consistent pair.
    settings.timeoutMinimumMs = std::min(
        settings.timeoutMs,
        scaled(config.GetInt("net.timeoutMinimumMs", static_cast<int>(settings.timeoutMinimumMs))));
    // The handshake guard is read on the scaled clock but guards the transport: it keeps its
    // wall-clock length, so that a slow link still completes a handshake at any time scale.
    settings.handshakeTimeout =
        std::max(1, config.GetInt("net.handshakeTimeoutMs", 5000)) / 1000.0 * scale;
    return settings;
}

// Builds everything a run needs up to, but not including, the scene. The configuration is loaded
// first because the log switch, network times, screen and online services all read from it. The
// engine then takes the services over, so from there on configuration and preferences are reached
// through the engine and no longer through the local struct.
GameSession CreateSession(const AppOptions& o) {
    if (!o.assets.empty()) rt::Assets::SetRoot(o.assets);
    GameSession session;
    const std::filesystem::path profile = rt::ResolveProfileDir(o.profile);
    session.profileDir = profile.string();

    rt::EngineServices services;
    services.config = std::make_unique<rt::Config>();
    // A file named with --config takes the place of the profile's own config.json; the two are not
    // combined.
    const std::filesystem::path userConfig =
        o.configFile.empty() ? profile / "config.json" : std::filesystem::path(o.configFile);
    services.config->Load(rt::Assets::Path("config.json"), userConfig, o.overrides);
    // The log is for developers: it runs only on the devices listed in the configuration.
    const std::string device = rt::DeviceUniqueIdentifier();
    bool developer = false;
    // A device without an id matches nothing, not even an empty entry in the list, so the log
    // stays off there.
    for (const std::string& id : services.config->GetStringList("developerDeviceIds"))
        developer |= !device.empty() && id == device;
    rt::Log::SetEnabled(developer);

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
    services.network =
        std::make_unique<rt::NetSession>(NetSettingsFrom(*services.config, o.timeScale));
    if (o.headless) {
        services.audio = std::make_unique<rt::SilentAudio>();
    } else {
        // Without a usable audio device the game still runs, only silently.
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
    // The display size and the drawing size start out equal; --window-size below changes only the
    // drawing size, so the size of the screen around the window stays known.
    screen.displayWidth = o.displayWidth;
    screen.displayHeight = o.displayHeight;
    screen.width = o.displayWidth;
    screen.height = o.displayHeight;
    screen.forceWindowed =
        o.windowed || !session.engine->config().GetBool("window.fullscreen", true);
    // The player's last F11 / Alt+Enter outlasts the configuration's default.
    const rt::PreferenceStore& prefs = session.engine->prefs();
    // The stored choice works both ways: with window.fullscreen=false in the configuration, a
    // stored 1 still opens full screen. Only an explicit --windowed, which --window-size implies,
    // stands above it.
    if (!o.windowed && prefs.HasKey(rt::SdlWindow::kFullScreenPreference))
        screen.forceWindowed = prefs.GetInt(rt::SdlWindow::kFullScreenPreference) == 0;
    // Headless runs have no window and keep the --display size.
    if (o.windowWidth > 0 && !o.headless) {
        screen.width = o.windowWidth;
        screen.height = o.windowHeight;
        screen.keepWindowSize = true;
    }
    screen.antialiasing = session.engine->config().GetInt("window.antialiasing", 4);
    screen.antialiasingInSoftware =
        session.engine->config().GetBool("window.antialiasingInSoftware", false);
    screen.gles = session.engine->config().GetBool("window.gles", false);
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
    // Must come before OpenScene, so that the game's content is known when the first scene loads.
    RegisterGameContent(*session.engine);
    return session;
}

namespace {

// When the process reached main(), and how long it took to finish its first frame.
std::chrono::steady_clock::time_point g_launch = std::chrono::steady_clock::now();
// Negative until the first frame has been timed, which is also how NoteFirstFrame knows that its
// work is still to be done.
double g_firstFrameMs = -1.0;
// A copy of the option, so that NoteFirstFrame and ReportOf can read it without being handed the
// options.
bool g_reportStartup = false;

// Both run loops call this right after each step, and only the call that finds the frame count at
// 1 takes the time. It measures on the real steady clock, so --time-scale does not alter the
// figure.
void NoteFirstFrame(rt::Engine& engine) {
    if (g_firstFrameMs < 0.0 && engine.time().frameCount == 1) {
        g_firstFrameMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_launch)
                .count();
        // At once, so a launcher timing the start-up from outside stops its clock here.
        if (g_reportStartup) {
            std::printf("first frame after %.1f ms\n", g_firstFrameMs);
            std::fflush(stdout);
        }
    }
}

// What every run does once its engine stands: the play mode the lobby would have stored, the
// scene, and the bot.
void OpenScene(const AppOptions& o, rt::Engine& engine) {
    // Has to be stored before the scene loads, since the match opens in the stored mode. "single"
    // becomes 2 and "services" 0; an empty mode leaves the profile's value alone.
    if (!o.mode.empty()) engine.prefs().SetInt(prefkeys::Mode, o.mode == "single" ? 2 : 0);
    engine.LoadScene(o.scene);
    rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
    // When the first scene has no GameRuleCtrl object, no bot is added here; LoadWatch adds it
    // once a scene with one is open.
    if (o.playerBot && rule) rule->AddComponent<PlayerBot>();
}

// Writes the report through a temporary file, so that a reader polling it mid-run never sees
// half of one.
int WriteReportNow(const nlohmann::json& report, const std::string& path) {
    // No path counts as success, so callers need not check whether a report was asked for.
    if (path.empty()) return 0;
    const std::string temp = path + ".tmp";
    {
        // The stream lives only in this block, so it is flushed and closed before the rename below
        // moves the file into place.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::fprintf(stderr, "zandokai: cannot write the report %s\n", path.c_str());
            return 1;
        }
        out << report.dump(2) << '\n';
        if (!out.good()) return 1;
    }
    std::error_code ec;
    // The temporary file sits beside its target, which keeps both on one file system, as a rename
    // needs. The error code form reports a failure through the exit code instead of an exception.
    std::filesystem::rename(temp, path, ec);
    return ec ? 1 : 0;
}

// Scene loads of this run (a client that loses its host reloads the match), in order.
std::vector<std::string>* g_scenesLoaded = nullptr;

PlayerBot* FindBot(rt::Engine& engine) {
    rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
    return rule ? rule->GetComponent<PlayerBot>() : nullptr;
}

// Notes each scene load (a client that loses its host reloads the match), and keeps the player
// a bot in a reloaded match scene. A marker object of its own tells a new scene from the old:
// it goes with the scene it was made in.
class LoadWatch {
  public:
    // Call it after every step. While the marker lives the scene is the same and nothing happens;
    // once it is gone, the new scene is recorded and gets its own marker. The first call records
    // no name, because the caller has already put the first scene into the list.
    void Note(const AppOptions& o, rt::Engine& engine, std::vector<std::string>& loaded) {
        if (marker_) return;
        if (started_) loaded.push_back(engine.scene().name());
        started_ = true;
        marker_ = &engine.scene().CreateObject("LoadWatch");
        rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
        // In the first scene OpenScene may already have added the bot, and a second one would give
        // the fighter two sets of commands.
        if (o.playerBot && rule && rule->GetComponent<PlayerBot>() == nullptr)
            rule->AddComponent<PlayerBot>();
    }

  private:
    rt::Ref<rt::GameObject> marker_;
    bool started_ = false;
};

// Keeps an OnlinePress in every scene the run opens until it has pressed the match's button.
class OnlineDriver {
  public:
    // Does nothing without --online or once the press is done. While the holder lives it only asks
    // whether the button was pressed; if the scene went away before that, as when the lobby gives
    // way to the match, a fresh presser is made in the new scene.
    void Note(const AppOptions& o, rt::Engine& engine) {
        if (o.online.empty() || done_) return;
        if (holder_) {
            auto* press = holder_->GetComponent<OnlinePress>();
            done_ = press && press->pressed();
            return;
        }
        auto& press = engine.scene().CreateObject("OnlinePress").AddComponent<OnlinePress>();
        press.button = o.online == "host" ? "Host" : "Join";
        holder_ = &press.gameObject();
    }

  private:
    rt::Ref<rt::GameObject> holder_;
    bool done_ = false;
};

// Adds this run's own facts to the match report. The scene list appears only while g_scenesLoaded
// points at one, and the start-up time only when it was asked for.
nlohmann::json ReportOf(rt::Engine& engine) {
    nlohmann::json report = BuildReport(engine);
    if (g_scenesLoaded) report["scenesLoaded"] = *g_scenesLoaded;
    // Wall time, so it varies between runs: kept out of the replayable part of the report.
    if (g_reportStartup) report["firstFrameMs"] = g_firstFrameMs;
    return report;
}

// Needs both the rule's StartGame state of 2 and a live network session; a scene without the rule
// object counts as not running.
bool OnlineMatchRunning(rt::Engine& engine) {
    auto* rule = engine.scene().FindObjectOfType<GameRuleCtrl>(true);
    return rule && rule->StartGame == 2 && engine.network().IsNetworked();
}

// Steps the engine without a window until the frame limit, a quit request or the wanted bouts end
// the run. Offline it steps fixed frames as fast as the machine allows; online it steps the time
// that really passed and sleeps between frames. Returns 0, or 1 when the final report could not be
// written.
int RunHeadless(const AppOptions& o, GameSession& session, rt::InputScript& script) {
    using Clock = std::chrono::steady_clock;
    rt::Engine& engine = *session.engine;
    OpenScene(o, engine);
    // An explicit --frames wins in every case; otherwise the demo gets its 1200 frames and other
    // runs 600, ten seconds of game time.
    const uint64_t frames = o.frames.value_or(o.demo ? kDemoFrames : 600);
    engine.SetInputFeeder([&script](rt::Engine& e) { script.Feed(e); });
    // Unpaced frames carry 1/60 s of game time whatever the scale, so a seed replays the same.
    const float unpacedFrame = static_cast<float>(kHeadlessFrameTime / o.timeScale);
    // Paced frames come at most 100 times a wall second: a faster time scale takes longer game
    // frames rather than more of them, so two sped-up games leave the machine some room.
    constexpr double kMinPacedFrame = 0.01;
    // At scale 1 the period is 1/60 s, about 16.7 ms. At scale 4 a frame would be 4.2 ms, so the
    // 10 ms minimum applies and each step carries about 40 ms of game time.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::max<double>(unpacedFrame, kMinPacedFrame)));
    auto last = Clock::now();
    auto nextFrame = last;
    auto nextReport = last + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(o.reportEvery));
    // An online run that has its bouts plays on a moment, so that the other side, a little
    // behind, sees the last result too before this side leaves; the report is the last state
    // seen while the match still ran.
    std::optional<double> lingerUntil;
    std::optional<nlohmann::json> finalReport;
    std::vector<std::string> scenesLoaded{engine.scene().name()};
    // Lets ReportOf see the local list; the pointer has to be cleared before this function returns
    // and the list is gone.
    g_scenesLoaded = &scenesLoaded;
    LoadWatch loads;
    // Called before the first step so that the opening scene has its marker; a scene change during
    // that step is then noticed.
    loads.Note(o, engine, scenesLoaded);
    OnlineDriver online;
    online.Note(o, engine);
    constexpr double kLinger = 2.0;  // game seconds
    constexpr int kLingerWallSeconds = 6;
    auto lingerWallUntil = last;
    for (uint64_t f = 0; f < frames && !engine.quitRequested(); ++f) {
        // Online, the peer runs on the wall clock: step what really passed.
        const bool paced = !o.online.empty() || engine.network().IsNetworked();
        // Decided anew each frame, because a run can become networked, or stop being so, while it
        // plays.
        if (paced) {
            const auto now = Clock::now();
            const float real = std::chrono::duration<float>(now - last).count();
            last = now;
            // The first frame takes the fixed length, as no earlier frame exists to measure from.
            engine.Step(f == 0 ? unpacedFrame : real);
        } else {
            // Kept current while unpaced, so that the first paced frame after a connection
            // measures one frame and not the whole time since the start.
            last = Clock::now();
            engine.Step(unpacedFrame);
        }
        NoteFirstFrame(engine);
        // 60 frames of 1/60 s make one game second, hence one line per second.
        if (o.demo && engine.time().frameCount % 60 == 0)
            std::printf("%s\n", MatchStateLine(engine).c_str());
        // The step may have replaced the scene, so both watchers look again straight after it.
        loads.Note(o, engine, scenesLoaded);
        online.Note(o, engine);
        if (lingerUntil) {
            // Refreshed only while the match still runs, so if the other side leaves first, the
            // last good state is what gets written.
            if (OnlineMatchRunning(engine)) finalReport = ReportOf(engine);
            // Both clocks must have run out. At scale 1 the 6 wall seconds decide; at scale 0.25
            // the 2 game seconds take 8 wall seconds and decide instead.
            if (engine.time().time >= *lingerUntil && Clock::now() >= lingerWallUntil) break;
        } else if (o.bouts > 0 && BoutsWithResult(engine, !o.online.empty()) >= o.bouts) {
            // Offline nobody is waiting to see the result, and a match that has already ended has
            // no peer left to wait for, so the run ends at once.
            if (o.online.empty() || !OnlineMatchRunning(engine)) break;
            lingerUntil = engine.time().time + kLinger;
            // A lossy link delays in wall time (resends), whatever the time scale.
            lingerWallUntil = Clock::now() + std::chrono::seconds(kLingerWallSeconds);
            // The last result stays up: pressing it would ask the peer for a bout nobody plays.
            if (auto* bot = FindBot(engine)) bot->restartBouts = false;
            // Taken now as well, in case the match is over before the next frame could refresh it.
            finalReport = ReportOf(engine);
        }
        if (o.reportEvery > 0.0 && Clock::now() >= nextReport) {
            // The result of an interim write is not looked at; only the final write decides the
            // exit code.
            WriteReportNow(ReportOf(engine), o.reportFile);
            // Counted from the end of the write, so slow writes delay the next report and do not
            // pile up.
            nextReport = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(o.reportEvery));
        }
        if (paced) {
            // Deadlines advance by whole periods, so one late frame is made up by shorter sleeps
            // after it. At a period of 16.7 ms that holds up to about 67 ms of delay; beyond it
            // the schedule restarts from now. This also covers a run that turns paced after many
            // unpaced frames, whose deadline is long past.
            nextFrame += period;
            const auto now = Clock::now();
            // Behind by more than a few frames (a slow machine): catch up from here, not in a
            // burst.
            if (nextFrame + period * 4 < now) nextFrame = now;
            // Returns at once when the deadline has already passed.
            std::this_thread::sleep_until(nextFrame);
        }
    }
    for (const std::string& p : script.problems())
        std::fprintf(stderr, "zandokai: input: %s\n", p.c_str());
    // A run that lingered writes the state saved while the match was running; any other run writes
    // the state it ended in.
    const int rc =
        o.reportFile.empty()
            ? 0
            : WriteReportNow(finalReport ? *finalReport : ReportOf(engine), o.reportFile);
    g_scenesLoaded = nullptr;
    return rc;
}

// Steps the engine with real frame times until a quit request, the screenshot frame or --frames
// ends it. Returns 1 when no window opens or the report cannot be written.
int RunWindowed(const AppOptions& o, GameSession& session, rt::InputScript& script) {
    rt::Engine& engine = *session.engine;
    rt::SdlBackend backend;
    if (!backend.Open(engine.screen())) {
        std::fprintf(stderr, "zandokai: cannot open a window; try --headless\n");
        return 1;
    }
    // Backend and painter are attached before the scene opens, so they are in place from its first
    // frame.
    engine.SetBackend(&backend);
    engine.ui().SetPainter(&backend.painter());
    OpenScene(o, engine);
    std::vector<std::string> scenesLoaded{engine.scene().name()};
    LoadWatch loads;
    loads.Note(o, engine, scenesLoaded);
    OnlineDriver online;
    online.Note(o, engine);
    auto last = std::chrono::steady_clock::now();
    while (!engine.quitRequested()) {
        const auto now = std::chrono::steady_clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        if (dt > 0.1f) dt = 0.1f;  // a stall (a dragged window) must not skip the match ahead
        // Overrides the measured time, clamp included, so the captured frame depends on the frame
        // count and not on the machine's speed.
        if (!o.screenshot.empty())
            dt = kHeadlessFrameTime;  // screenshots show the same frame every time
        // The request must precede the step that draws the frame: for frame 60 it is made while
        // the count is 59, the step brings it to 60, and the check below then ends the loop.
        if (!o.screenshot.empty() && engine.time().frameCount + 1 == o.screenshotFrame) {
            backend.RequestScreenshot(o.screenshot);
        }
        engine.Step(dt);
        NoteFirstFrame(engine);
        loads.Note(o, engine, scenesLoaded);
        online.Note(o, engine);
        if (!o.screenshot.empty() && engine.time().frameCount >= o.screenshotFrame) break;
        if (o.frames && engine.time().frameCount >= *o.frames) break;
    }
    for (const std::string& p : script.problems())
        std::fprintf(stderr, "zandokai: input: %s\n", p.c_str());
    engine.prefs().Flush();
    const int rc = WriteReportNow(ReportOf(engine), o.reportFile);
    // The backend is local to this function while the engine belongs to the session and lives on,
    // so the engine must let go of both pointers before the return destroys them.
    engine.ui().SetPainter(nullptr);
    engine.SetBackend(nullptr);
    return rc;
}

}  // namespace

// A scene without the rule object or its BoutLog gives 0, so the lobby before an online match
// reads as no bouts yet.
size_t BoutsWithResult(rt::Engine& engine, bool onlineOnly) {
    rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
    auto* log = rule ? rule->GetComponent<BoutLog>() : nullptr;
    if (!log) return 0;
    if (!onlineOnly) return log->bouts.size();
    return static_cast<size_t>(std::count_if(log->bouts.begin(), log->bouts.end(),
                                             [](const BoutLog::Entry& e) { return e.online; }));
}

// Loads only the defaults from the game's data, not a profile's configuration, so a user's
// settings cannot change the outcome. OpenScene then stores single play, loads the match and adds
// the bot.
std::unique_ptr<rt::Engine> CreateBotEngine(uint64_t seed) {
    rt::EngineServices services;
    services.prefs = std::make_unique<rt::MemoryPreferenceStore>();
    services.audio = std::make_unique<rt::SilentAudio>();
    services.config = std::make_unique<rt::Config>();
    services.config->LoadDefaults(rt::Assets::Path("config.json"));
    auto engine = std::make_unique<rt::Engine>(std::move(services), seed);
    // The default frame services, in the order a session sets them.
    engine->service<rt::GameServicesSdk>();
    engine->service<rt::AdsSdk>();
    RegisterGameContent(*engine);
    AppOptions o;
    o.headless = true;
    o.scene = "Game";
    o.mode = "single";
    o.playerBot = true;
    OpenScene(o, *engine);
    return engine;
}

nlohmann::json RunBotFrames(uint64_t seed, uint64_t frames) {
    auto engine = CreateBotEngine(seed);
    for (uint64_t f = 0; f < frames; ++f) engine->Step(kHeadlessFrameTime);
    return BuildReport(*engine);
}

nlohmann::json RunBotBout(uint64_t seed) {
    auto engine = CreateBotEngine(seed);
    // 18600 frames, or 310 s of game time. If no bout has a result by then, the loop still ends
    // and the report shows the match as it stands.
    constexpr uint64_t kLimit = 300 * 60 + 600;  // a full clock plus the start and the last fall
    for (uint64_t f = 0; f < kLimit && BoutsWithResult(*engine) == 0; ++f)
        engine->Step(kHeadlessFrameTime);
    return BuildReport(*engine);
}

// Returns 2 for a bad command line or input script, 1 when the data folder, the window or the
// report fails, and 0 otherwise. Help and the device id are answered before the data folder is
// searched, so they work without the game's data.
int RunGame(int argc, char** argv) {
    // Set again here because the initial value was taken during static initialisation, before main
    // began.
    g_launch = std::chrono::steady_clock::now();
    std::vector<std::string> args(argv + 1, argv + argc);
    AppOptions o;
    std::string error;
    if (!ParseOptions(args, o, error)) {
        std::fprintf(stderr, "zandokai: %s\n", error.c_str());
        return 2;
    }
    g_reportStartup = o.reportStartup;
    if (o.help) {
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    }
    if (o.printDeviceId) {
        std::printf("%s\n", rt::DeviceUniqueIdentifier().c_str());
        return 0;
    }
    // Declared before the session, so it outlives the engine whose input feeder holds a reference
    // to it.
    rt::InputScript script;
    if (!o.inputFile.empty() && !script.LoadFile(o.inputFile, &error)) {
        std::fprintf(stderr, "zandokai: %s\n", error.c_str());
        return 2;
    }
    const rt::DataFolderSearch data = rt::DataFolder::FindForThisProcess(o.assets);
    if (!data.found()) {
        std::fprintf(stderr, "zandokai: %s\n", data.Message().c_str());
        return 1;
    }
    rt::Assets::SetRoot(data.folder);
    GameSession session = CreateSession(o);
    session.engine->SetInputFeeder([&script](rt::Engine& e) { script.Feed(e); });
    const int rc = o.headless ? RunHeadless(o, session, script) : RunWindowed(o, session, script);
    // Saves the preferences however the run ended, including a window that could not be opened.
    session.engine->prefs().Flush();
    return rc;
}
