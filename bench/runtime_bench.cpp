// Costs of the runtime's hot paths and of the headless match.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "game/fighter/EnemyCtrl.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/GameRuleCtrl.h"
#include "game/scenes/GameScene.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/ui/Widget.h"

namespace {

// Times message dispatch, routine resumption and whole game frames without a display or real
// audio. MakeEngine supplies an engine with silent sound and in-memory preferences for the small
// benchmarks, and MakeGame builds on it by loading the game scene and tapping a bout into motion.
// Counter and Other are the receiving and non-receiving components for the dispatch tests, and
// Looper is the routine to resume.
struct Counter : rt::Component {
    int hits = 0;
    void Hit(const int& n) { hits += n; }
    const rt::MessageTable& Messages() const override {
        // Built on the first call and then shared by all instances, so dispatch does not pay to
        // rebuild it.
        static const rt::MessageTable table{rt::On<&Counter::Hit>("Damage")};
        return table;
    }
};
// Handles two messages but not "Damage", so dispatch has a table to search here without finding a
// match.
struct Other : rt::Component {
    void Ping() {}
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{rt::On<&Other::Ping>("Ping"),
                                            rt::On<&Other::Ping>("Pong")};
        return table;
    }
};

std::unique_ptr<rt::Engine> MakeEngine() {
    rt::EngineServices s;
    s.audio = std::make_unique<rt::SilentAudio>();
    auto prefs = std::make_unique<rt::MemoryPreferenceStore>();
    // Preferences must be filled before the store is moved into the services, since prefs is empty
    // afterwards.
    prefs->SetInt(prefkeys::Mode, 2);
    s.prefs = std::move(prefs);
    s.config = std::make_unique<rt::Config>();
    return std::make_unique<rt::Engine>(std::move(s), 1);
}

void BM_MessageDispatchSixComponents(benchmark::State& state) {
    auto engine = MakeEngine();
    rt::GameObject& g = engine->scene().CreateObject("fighter");
    g.AddComponent<Other>();
    g.AddComponent<Counter>();
    g.AddComponent<Other>();
    // A bare component with no handlers of its own, so the mix is two receivers, three with
    // unrelated tables and one plain.
    g.AddComponent<rt::Component>();
    g.AddComponent<Other>();
    g.AddComponent<Counter>();
    // The id and the argument are prepared outside the loop, leaving only the dispatch itself to
    // be timed.
    const rt::MessageId damage("Damage");
    const int amount = 1;
    const rt::MessageArg arg = rt::MessageArg::Of(amount);
    for (auto _ : state) g.SendMessage(damage, arg);
    // Uses the result so the compiler must treat the handler's work as observable.
    benchmark::DoNotOptimize(g.GetComponent<Counter>()->hits);
}
BENCHMARK(BM_MessageDispatchSixComponents);

void BM_MessageDispatchByName(benchmark::State& state) {
    auto engine = MakeEngine();
    rt::GameObject& g = engine->scene().CreateObject("fighter");
    for (int i = 0; i < 3; ++i) {
        g.AddComponent<Other>();
        g.AddComponent<Counter>();
    }
    // Passes the name and a plain int on every iteration, so whatever it costs to turn them into a
    // message is part of the time, unlike the benchmark above.
    for (auto _ : state) g.SendMessage("Damage", 1);
}
BENCHMARK(BM_MessageDispatchByName);

struct Looper : rt::Component {
    long resumes = 0;
    // Never finishes: each resume adds one and suspends again, so a single start lasts for the
    // whole benchmark.
    rt::Routine Loop() {
        for (;;) {
            ++resumes;
            co_await rt::NextFrame();
        }
    }
};

void BM_RoutineResumedPerFrame(benchmark::State& state) {
    auto engine = MakeEngine();
    auto& l = engine->scene().CreateObject("looper").AddComponent<Looper>();
    l.StartRoutine(l.Loop());
    uint64_t frame = 1;
    for (auto _ : state) {
        // The number advances before each run, and the clock and RunRoutines get the same value,
        // so every iteration counts as a new frame for the waiting routine. The first iteration
        // runs as frame 2.
        ++frame;
        rt::RoutineClock::frame = frame;
        engine->scene().RunRoutines(frame, 0.0);
    }
    benchmark::DoNotOptimize(l.resumes);
}
BENCHMARK(BM_RoutineResumedPerFrame);

// Returns a game with the bout's starting tap already fed. Content is registered before the scene
// is loaded by name, and one step runs before the banner's position is read.
std::unique_ptr<rt::Engine> MakeGame() {
    auto engine = MakeEngine();
    RegisterGameContent(*engine);
    engine->LoadScene("Game");
    engine->Step(1.0f / 60.0f);
    // Start a bout so the clock and the end checks run every frame.
    rt::GameObject* banner = engine->scene().Find("TouchControl/GameOver");
    const rt::Vector2 at = banner->GetComponent<rt::Widget>()->ScreenRect().Center();
    // The feeder stays installed after this function returns, so it captures the point by value.
    // It acts only when the frame count is 2, pressing and releasing in that same frame; later
    // frames return at once.
    engine->SetInputFeeder([at](rt::Engine& e) {
        if (e.time().frameCount != 2) return;
        e.input().FeedPointer(rt::PointerEvent::Type::Down, at);
        e.input().FeedPointer(rt::PointerEvent::Type::Up, at);
    });
    engine->Step(1.0f / 60.0f);
    return engine;
}

void BM_HeadlessGameFrame(benchmark::State& state) {
    auto engine = MakeGame();
    for (auto _ : state) {
        engine->Step(1.0f / 60.0f);
        // Keeps the clock from running out however many iterations are run. At 60 steps a second,
        // going from 300 down to 10 takes about 17,400 frames between refills.
        if (GameRuleCtrl::GetI()->timeRemaining < 10.0f)
            GameRuleCtrl::GetI()->timeRemaining = 300.0f;
    }
}
BENCHMARK(BM_HeadlessGameFrame);

// A whole five-minute bout: 18,000 frames with both fighters standing idle (the computer's
// controller switched off). Reports the peak resident set of the process.
void BM_HeadlessFiveMinuteBout(benchmark::State& state) {
    // Each iteration builds a new game, so loading and teardown are included in the time.
    for (auto _ : state) {
        auto engine = MakeGame();
        if (rt::GameObject* enemy = GameRuleCtrl::GetI()->CoEnemy.get()) {
            for (const auto& c : enemy->components()) {
                // Picks the controller by its type and disables just that component; the enemy
                // object and its other components remain in the bout.
                if (dynamic_cast<EnemyCtrl*>(c.get())) c->SetEnabled(false);
            }
        }
        for (int f = 0; f < 18000; ++f) engine->Step(1.0f / 60.0f);
        benchmark::DoNotOptimize(GameRuleCtrl::GetI()->gameOver);
        // The dialog manager is reached through a global instance rather than the engine, so it is
        // reset here before the next iteration builds another game.
        DialogManager::Instance().ResetForTesting();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports this value in kilobytes, so 204,800 becomes 200 MB. It is the high-water mark
    // of the whole process and includes benchmarks that ran earlier in it.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
// The count is fixed at three because one iteration is already 18,000 frames.
BENCHMARK(BM_HeadlessFiveMinuteBout)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
