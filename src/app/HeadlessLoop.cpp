// The headless loop: fixed game-time frames as fast as the CPU allows, or paced by the wall
// clock once a peer is involved; the report at the end, and while it runs with --report-every.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>

#include "app/BotRuns.h"
#include "app/GameSession.h"
#include "app/MatchReport.h"
#include "app/RunSupport.h"
#include "game/controls/PlayerBot.h"
#include "runtime/frame/InputScript.h"
#include "runtime/services/GameServicesSdk.h"

namespace {

// How long an unpaced headless frame waits for the game services' outstanding answers.
constexpr std::chrono::milliseconds kServicesPatience{30000};

constexpr uint64_t kDemoFrames = uint64_t{20} * 60;
constexpr uint64_t kHeadlessFrames = 600;

}  // namespace

int RunHeadless(const AppOptions& o, GameSession& session, rt::InputScript& script) {
    using Clock = std::chrono::steady_clock;
    rt::Engine& engine = *session.engine;
    OpenScene(o, engine);
    const uint64_t frames = o.frames.value_or(o.demo ? kDemoFrames : kHeadlessFrames);
    // Leaving by the Menu goes through the pointer like the player's own presses.
    std::optional<rt::InputScript> leaving;
    std::optional<Clock::time_point> inLobbySince;
    engine.SetInputFeeder([&script, &leaving](rt::Engine& e) {
        script.Feed(e);
        if (leaving) leaving->Feed(e);
    });
    // Unpaced frames carry 1/60 s of game time whatever the scale, so a seed replays the same.
    const float unpacedFrame = static_cast<float>(kHeadlessFrameTime / o.timeScale);
    // Paced frames come at most 100 times a wall second: a faster time scale takes longer game
    // frames rather than more of them, so two sped-up games leave the machine some room.
    constexpr double kMinPacedFrame = 0.01;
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
    ThisRun().scenesLoaded = &scenesLoaded;
    LoadWatch loads;
    loads.Note(o, engine, scenesLoaded);
    OnlineDriver online;
    online.Note(o, engine);
    constexpr double kLinger = 2.0;  // game seconds
    constexpr int kLingerWallSeconds = 6;
    auto lingerWallUntil = last;
    for (uint64_t f = 0; f < frames && !engine.quitRequested(); ++f) {
        // Online, the peer runs on the wall clock: step what really passed.
        const bool paced = !o.online.empty() || engine.network().IsNetworked();
        if (paced) {
            const auto now = Clock::now();
            const float real = std::chrono::duration<float>(now - last).count();
            last = now;
            engine.Step(f == 0 ? unpacedFrame : real);
        } else {
            // The frame does not start before the services have answered what was asked, so
            // the same flags give the same report however long a sign-in or a save takes here.
            if (!engine.service<rt::GameServicesSdk>().AwaitAnswers(kServicesPatience))
                std::fprintf(stderr, "zandokai: the game services have not answered in %d s\n",
                             static_cast<int>(kServicesPatience.count() / 1000));
            last = Clock::now();
            engine.Step(unpacedFrame);
        }
        NoteFirstFrame(engine);
        if (o.demo && engine.time().frameCount % 60 == 0)
            std::printf("%s\n", MatchStateLine(engine).c_str());
        loads.Note(o, engine, scenesLoaded);
        online.Note(o, engine);
        if (leaving) {
            if (engine.scene().name() == "Login") {
                if (!inLobbySince) inLobbySince = Clock::now();
                if (Clock::now() - *inLobbySince >= std::chrono::seconds(1)) break;
            }
        } else if (lingerUntil) {
            if (OnlineMatchRunning(engine)) finalReport = ReportOf(engine);
            if (engine.time().time >= *lingerUntil && Clock::now() >= lingerWallUntil) break;
        } else if (o.bouts > 0 && BoutsWithResult(engine, !o.online.empty()) >= o.bouts) {
            if (o.online.empty() || !OnlineMatchRunning(engine)) break;
            // The last result stays up: pressing it would ask the peer for a bout nobody plays.
            if (auto* bot = FindBot(engine)) bot->restartBouts = false;
            if (o.leave == "menu") {
                leaving.emplace();
                leaving->Parse(
                    "1 click TouchControl/Menu\n10 click Dialogs/ConfirmWindow/Frame/OK\n",
                    nullptr);
                leaving->StartAt(engine.time().frameCount);
            } else {
                lingerUntil = engine.time().time + kLinger;
                // A lossy link delays in wall time (resends), whatever the time scale.
                lingerWallUntil = Clock::now() + std::chrono::seconds(kLingerWallSeconds);
                finalReport = ReportOf(engine);
            }
        }
        if (o.reportEvery > 0.0 && Clock::now() >= nextReport) {
            WriteReportNow(ReportOf(engine), o.reportFile);
            nextReport = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(o.reportEvery));
        }
        if (paced) {
            nextFrame += period;
            const auto now = Clock::now();
            // Behind by more than a few frames (a slow machine): catch up from here, not in a
            // burst.
            if (nextFrame + period * 4 < now) nextFrame = now;
            std::this_thread::sleep_until(nextFrame);
        }
    }
    for (const std::string& p : script.problems())
        std::fprintf(stderr, "zandokai: input: %s\n", p.c_str());
    const int rc =
        o.reportFile.empty()
            ? 0
            : WriteReportNow(finalReport ? *finalReport : ReportOf(engine), o.reportFile);
    ThisRun().scenesLoaded = nullptr;
    return rc;
}
