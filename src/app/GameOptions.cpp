/*
 * Turns the command line into an AppOptions and builds the help text from the same table, so a
 * flag and its description sit in one row. Each row ends in a small handler that checks one value
 * and writes it straight into the options object the table was built on. Handlers know nothing of
 * one another; rules that span several flags wait for Settle, which runs once after a successful
 * parse and may overwrite what the flags stored. A failure travels back as false plus a message in
 * the error string, and the options may by then be partly filled.
 */
#include "app/GameOptions.h"

#include <charconv>
#include <utility>

namespace {

constexpr const char* kIntro = R"(Usage: zandokai [options]

Runs Zandokai. With no options it opens the lobby full screen.
)";

// The whole string has to be the number: from_chars stops at the first character it cannot use, so
// "12x" leaves ptr at the x and fails, though out already holds 12. Empty text, leading spaces and
// a leading plus fail too, and so does a minus sign when T is unsigned.
template <class T>
bool ParseNumber(const std::string& s, T& out) {
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// The handler keeps a reference to the flag, so the options object must outlive the table. It
// ignores both arguments and can only turn the flag on.
auto Switch(bool& flag) {
    return [&flag](const std::string&, std::string&) {
        flag = true;
        return true;
    };
}

// Accepts any text. An empty value would look to the empty() tests in Settle as if the flag had
// not been given.
auto Text(std::string& into) {
    return [&into](const std::string& v, std::string&) {
        into = v;
        return true;
    };
}

// A value from a fixed list, kept as given.
auto OneOf(std::string& into, const std::string& flag, std::vector<std::string> allowed,
           const std::string& spelled) {
    // Only the target is held by reference. The name, list and wording are held by value because
    // callers pass temporaries that are gone before the handler runs.
    return [&into, flag, allowed = std::move(allowed), spelled](const std::string& v,
                                                                std::string& error) {
        // The comparison is exact, case included: "easy" for --difficulty is refused, and the
        // target keeps its earlier value.
        for (const std::string& a : allowed) {
            if (v == a) {
                into = v;
                return true;
            }
        }
        error = flag + " must be " + spelled + ", not \"" + v + "\"";
        return false;
    };
}

// "WIDTHxHEIGHT" within what a screen can be.
bool ParseSize(const std::string& flag, const std::string& v, int& w, int& h, std::string& error) {
    const size_t x = v.find('x');
    // The npos test has to come first, since the substr calls rely on a real position. The split
    // is at the first x, so "800x600x2" fails on its second half, "600x2". Both limits are
    // inclusive. The numbers are stored before the range is tested, so "100x600" returns false
    // with 100 and 600 already in w and h.
    if (x == std::string::npos || !ParseNumber(v.substr(0, x), w) ||
        !ParseNumber(v.substr(x + 1), h) || w < 320 || h < 240 || w > 16384 || h > 16384) {
        error = flag + " needs WIDTHxHEIGHT, for example 1920x1080, not \"" + v + "\"";
        return false;
    }
    return true;
}

// What the flags ask of each other, once all are read.
bool Settle(AppOptions& o, std::string& error) {
    // Runs before the other rules because they read what it sets. It replaces any --scene, but an
    // explicit --mode services is kept.
    if (o.demo) {
        o.headless = true;
        o.scene = "Game";
        o.playerBot = true;
        if (o.mode.empty()) o.mode = "single";
    }
    if (!o.online.empty()) {
        // Tested ahead of the mode: the demo has just filled an empty mode with "single", and the
        // next message would otherwise blame a --mode the user never typed.
        if (o.demo) {
            error = "--online cannot be combined with --demo";
            return false;
        }
        // Must be checked before the mode is overwritten below, or the conflict would go
        // unnoticed.
        if (o.mode == "single") {
            error = "--online needs the game-services mode, not --mode single";
            return false;
        }
        // Through the lobby, as a player goes: it signs in with --account on the way.
        o.scene = "Login";
        o.mode = "services";
    }
    // Nobody presses Single Play in the lobby, so a bot there never fights.
    if (o.scene == "Login" && o.online.empty() && (o.playerBot || o.bouts > 0))
        o.notices.push_back(std::string(o.playerBot ? "--player-bot" : "--bouts") +
                            " fights only in the match: add --scene Game (or --online host|join)");
    // Also refuses --screenshot with --demo, as the demo has switched headless on by this point.
    if (!o.screenshot.empty() && o.headless) {
        error = "--screenshot needs a window; it cannot be combined with --headless";
        return false;
    }
    // Zero counts as not chosen, so --screenshot-frame 0 also ends up as 60.
    if (!o.screenshot.empty() && o.screenshotFrame == 0) o.screenshotFrame = 60;
    // True when exactly one of the two is given; both or neither pass.
    if (o.account.empty() != o.passwordFile.empty()) {
        error = "--account and --password-file go together";
        return false;
    }
    return true;
}

}  // namespace

// The handlers refer to o, so it has to live as long as the returned table. The fifth column only
// words the default: the 60 for --screenshot-frame, for instance, is really applied in Settle, so
// change both together.
OptionTable GameOptionTable(AppOptions& o) {
    return {
        {"--windowed", "", "", "Keep a window instead of going full screen.", "",
         Switch(o.windowed)},
        {"--gles", "", "",
         "Draw through an OpenGL ES 3.0 context instead of desktop OpenGL 3.3 (sets "
         "window.gles); falls back to desktop OpenGL when ES cannot be had.",
         "",
         [&o](const std::string&, std::string&) {
             // Goes the same way as a --set entry, so CheckConfigFlags looks its key up in the
             // shipped config.json as well.
             o.overrides.emplace_back("window.gles=true");
             return true;
         }},
        {"--headless", "", "",
         "No window, no GL and no audio device; steps fixed 1/60 s frames as fast as the CPU "
         "allows, each once the game services have answered what was asked (so the same flags "
         "give the same report on any machine), then writes the report and exits.",
         "", Switch(o.headless)},
        {"--scene", "", "NAME",
         "The scene to open: Login (the lobby), Game (the match) or GPGSTest (the game-services "
         "test panel).",
         "Login",
         OneOf(o.scene, "--scene", {"Game", "Login", "GPGSTest"}, "Game, Login or GPGSTest")},
        {"--frames", "", "N",
         "Headless: the number of frames to step before the report is written and the run "
         "ends; windowed: close after N frames.",
         "600 headless, 1200 with --demo, no limit in a window",
         [&o](const std::string& v, std::string& error) {
             // Read into a local so that o.frames changes only for an accepted value. Being
             // unsigned, it makes "-5" fail in the parse; zero needs its own test.
             uint64_t n = 0;
             if (!ParseNumber(v, n) || n == 0) {
                 error = "--frames needs a whole number above 0, not \"" + v + "\"";
                 return false;
             }
             o.frames = n;
             return true;
         }},
        {"--seed", "", "S",
         "Seed of the scene's random source; the same seed and input play the same bout.", "1",
         [&o](const std::string& v, std::string& error) {
             if (ParseNumber(v, o.seed)) return true;
             error = "--seed needs a whole number, not \"" + v + "\"";
             return false;
         }},
        {"--profile", "", "NAME|DIR",
         "Preference profile: a name under $XDG_CONFIG_HOME/zandokai/, or a folder when the "
         "value contains a slash.",
         "default", Text(o.profile)},
        {"--input", "", "FILE",
         "Scripted input: lines of \"<frame> <verb> <args...>\" (see docs/command-line.md).", "",
         Text(o.inputFile)},
        {"--report", "", "FILE", "Write a JSON report of the match at the end of the run.", "",
         Text(o.reportFile)},
        {"--screenshot", "", "FILE", "Windowed: save a PNG of frame --screenshot-frame, then exit.",
         "", Text(o.screenshot)},
        {"--screenshot-frame", "", "N", "The frame of the screenshot.", "60",
         [&o](const std::string& v, std::string& error) {
             if (ParseNumber(v, o.screenshotFrame)) return true;
             error = "--screenshot-frame needs a whole number, not \"" + v + "\"";
             return false;
         }},
        {"--display", "", "WxH", "Headless: the size of the pretend screen.", "1920x1080",
         [&o](const std::string& v, std::string& error) {
             return ParseSize("--display", v, o.displayWidth, o.displayHeight, error);
         }},
        {"--window-size", "", "WxH",
         "A window of this size (implies --windowed), kept when a scene asks for another "
         "resolution; the layout follows any size from 800x600 up.",
         "",
         [&o](const std::string& v, std::string& error) {
             // Windowed mode is switched on only once the size is valid. It also keeps
             // CreateSession from consulting the stored full-screen preference, which could
             // otherwise override the window.
             if (!ParseSize("--window-size", v, o.windowWidth, o.windowHeight, error)) return false;
             o.windowed = true;
             return true;
         }},
        {"--config", "", "FILE",
         "A configuration file laid over the shipped config.json; a file that cannot be read "
         "stops the game.",
         "<profile>/config.json when it exists", Text(o.configFile)},
        {"--set", "", "KEY=VALUE",
         "Override one configuration value (repeatable), for example --set "
         "window.fullscreen=false; a key the shipped config.json does not hold stops the game.",
         "",
         [&o](const std::string& v, std::string& error) {
             // The find comes first so that front() is never called on an empty string. A leading
             // = means an empty key and is refused, while "a=" passes with an empty value, and in
             // "a=b=c" CheckConfigFlags takes "a" as the key.
             if (v.find('=') == std::string::npos || v.front() == '=') {
                 error = "--set needs KEY=VALUE, not \"" + v + "\"";
                 return false;
             }
             o.overrides.push_back(v);
             return true;
         }},
        {"--assets", "", "DIR",
         "Where the game's data files are (or the ZANDOKAI_ASSETS environment variable).",
         "assets/ beside the program, then ../share/zandokai from its folder", Text(o.assets)},
        {"--mode", "", "single|services",
         "Store the play mode (2 single play, 0 game-services play) before the match opens, as "
         "the lobby's buttons do.",
         "", OneOf(o.mode, "--mode", {"single", "services"}, "single or services")},
        {"--difficulty", "", "Easy|Normal|Hard",
         "Store the computer opponent's level before the match opens, as the lobby's list does.",
         "the stored level, Normal at first",
         OneOf(o.difficulty, "--difficulty", {"Easy", "Normal", "Hard"}, "Easy, Normal or Hard")},
        {"--player-bot", "", "",
         "The player's fighter fights by itself through the on-screen relays and presses the "
         "banner to start each bout, so a run plays bout after bout.",
         "", Switch(o.playerBot)},
        {"--bouts", "", "N",
         "Headless: end the run as soon as N bouts have a result (online, N bouts against the "
         "other player, not those against the computer while waiting, and a moment later, so "
         "that the other side sees its result too).",
         "",
         [&o](const std::string& v, std::string& error) {
             if (ParseNumber(v, o.bouts) && o.bouts > 0) return true;
             error = "--bouts needs a whole number above 0, not \"" + v + "\"";
             return false;
         }},
        {"--leave", "", "quit|menu",
         "Online, with --bouts: how the run leaves the match once it has them; quit ends the "
         "run as closing the window does, menu presses Menu and then OK through the pointer and "
         "ends a second after the lobby shows.",
         "quit", OneOf(o.leave, "--leave", {"quit", "menu"}, "quit or menu")},
        {"--stop-after-bout", "", "", "The same as --bouts 1.", "",
         [&o](const std::string&, std::string&) {
             // Shares its field with --bouts, so whichever handler runs last decides the count.
             o.bouts = 1;
             return true;
         }},
        {"--online", "", "host|join",
         "From the lobby, tap Online Play once signed in (see --account), then the match's Host "
         "or Join button once it is ready for online play (implies --mode services); a headless "
         "online run is paced by the wall clock.",
         "", OneOf(o.online, "--online", {"host", "join"}, "host or join")},
        {"--time-scale", "", "K",
         "Run game time, network time and every wait K times faster than the wall clock (0.05 "
         "to 20; give both sides of an online match the same K).",
         "1",
         [&o](const std::string& v, std::string& error) {
             // Both ends are allowed. from_chars can also read "nan" and "inf": the first fails
             // every comparison and the second the upper limit. NetSettingsFrom later divides
             // timeouts by this factor: a configured 30000 ms becomes 600000 at 0.05, while at 20
             // it would be 1500 and is raised to 5000.
             if (ParseNumber(v, o.timeScale) && o.timeScale >= 0.05 && o.timeScale <= 20.0)
                 return true;
             error = "--time-scale needs a number from 0.05 to 20, not \"" + v + "\"";
             return false;
         }},
        {"--report-every", "", "S",
         "Headless: also rewrite the --report file every S wall seconds.", "only at the end",
         [&o](const std::string& v, std::string& error) {
             // Accepts fractions of a second, anything above 0 up to and including 3600.
             if (ParseNumber(v, o.reportEvery) && o.reportEvery > 0.0 && o.reportEvery <= 3600.0)
                 return true;
             error = "--report-every needs a number of seconds above 0, not \"" + v + "\"";
             return false;
         }},
        {"--demo", "", "",
         "Headless: the bot fights the computer for 20 seconds of game time while the match "
         "state is printed once per game second; nothing is stored.",
         "", Switch(o.demo)},
        {"--report-startup", "", "",
         "Print \"first frame after N ms\" (from main) on stdout as soon as the first frame is "
         "presented, and add firstFrameMs to the report.",
         "", Switch(o.reportStartup)},
        {"--account", "", "NAME",
         "Sign into the game services as NAME at lobby start, without the dialog (the embedded "
         "store creates the account on first use; a server only signs in).",
         "", Text(o.account)},
        {"--password-file", "", "FILE", "The password for --account: the first line of FILE.", "",
         Text(o.passwordFile)},
        {"--services-url", "", "URL",
         "Use the zandokai-services server at URL (sets services.url) instead of the store in "
         "this process.",
         "",
         [&o](const std::string& v, std::string&) {
             // The address may itself contain an equals sign, since CheckConfigFlags ends the key
             // at the first one. A non-empty services.url makes CreateGameServices choose the
             // remote provider and skip the database, leaderboard and achievement settings.
             o.overrides.push_back("services.url=" + v);
             return true;
         }},
        {"--print-device-id", "", "",
         "Print this device's id and exit (add it to developerDeviceIds to turn the log on).", "",
         Switch(o.printDeviceId)},
        VersionOption(o.version),
        HelpOption(o.help),
    };
}

std::string HelpText() {
    // The table needs an object for its handlers to refer to; it has to stay alive until the help
    // text is built.
    AppOptions unused;
    return HelpFromTable(GameOptionTable(unused), kIntro);
}

bool ParseOptions(const std::vector<std::string>& args, AppOptions& o, std::string& error) {
    // The order matters: Settle judges combinations, so it needs every flag read, and it is
    // skipped when parsing fails, which keeps the first error message. With "--demo --screenshot
    // a.png" each flag passes alone and Settle then refuses the pair.
    return ParseWithTable(GameOptionTable(o), args, error) && Settle(o, error);
}
