// What mirroring a fighter costs on the receiving device: one state read into the 20-entry
// buffer followed by one replay step, and the replay step alone. Every allocation of the
// program is counted, so the figures show how many happen inside the component per read.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/net/CharaSynchronizer.h"
#include "game/net/NetworkClock.h"
#include "runtime/net/NetworkView.h"
#include "runtime/net/StateStream.h"
#include "runtime/scene/Engine.h"

namespace {
std::atomic<uint64_t> gAllocations{0};
}  // namespace

void* operator new(std::size_t n) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct SteppedClock : NetworkClock {
    double now = 100.0;
    double NetworkTime() const override { return now; }
};

// A mirrored fighter on a bare engine: its identity is not this device's.
struct Mirror {
    Mirror() : engine(rt::EngineServices{}) {
        rt::GameObject& o = engine.scene().CreateObject("OnEnemy");
        o.AddComponent<rt::NetworkView>().isMine = false;
        o.AddComponent<CharacterStatus>();
        o.AddComponent<CharaAnimation>();
        sync = &o.AddComponent<CharaSynchronizer>();
        sync->networkClock = &clock;
        engine.Step(0.0f);
        // A full buffer, as in a bout: every read then shifts all 20 entries.
        for (int i = 0; i < kSnapshotCapacity; ++i) Read();
    }
    void Read() {
        rt::StateStream stream = rt::StateStream::Reader(
            {rt::Vector3(static_cast<float>(stamp), 0, 0), rt::IdentityRotation(), int32_t{90},
             int32_t{80}, int32_t{70}, int32_t{1}});
        sync->OnSerializeNetworkView(stream, stamp);
        stamp += 0.05;
    }

    SteppedClock clock;
    rt::Engine engine;
    CharaSynchronizer* sync = nullptr;
    double stamp = 100.0;
};

void BM_FighterStateReadAndReplay(benchmark::State& state) {
    Mirror m;
    uint64_t inComponent = 0, inStream = 0, reads = 0;
    for (auto _ : state) {
        // The runtime hands the component a decoded stream; building one is the runtime's cost
        // (counted apart, which also shows that the counter sees allocations).
        const uint64_t start = gAllocations.load(std::memory_order_relaxed);
        rt::StateStream stream = rt::StateStream::Reader(
            {rt::Vector3(static_cast<float>(m.stamp), 0, 0), rt::IdentityRotation(), int32_t{90},
             int32_t{80}, int32_t{70}, int32_t{0}});
        const uint64_t before = gAllocations.load(std::memory_order_relaxed);
        inStream += before - start;
        m.sync->OnSerializeNetworkView(stream, m.stamp);
        m.clock.now = m.stamp + 0.02;
        m.sync->Update();
        inComponent += gAllocations.load(std::memory_order_relaxed) - before;
        ++reads;
        m.stamp += 0.05;
        benchmark::DoNotOptimize(m.sync->snapshots[0].position);
    }
    state.counters["allocations_per_read"] =
        static_cast<double>(inComponent) / static_cast<double>(reads);
    state.counters["allocations_building_stream"] =
        static_cast<double>(inStream) / static_cast<double>(reads);
    state.counters["snapshots"] = m.sync->snapshotCount;
}
BENCHMARK(BM_FighterStateReadAndReplay);

void BM_FighterReplayStep(benchmark::State& state) {
    Mirror m;
    const double newest = m.stamp - 0.05;
    uint64_t inComponent = 0, steps = 0;
    int i = 0;
    for (auto _ : state) {
        // Walks the render time through the buffer so every blend searches a little further.
        m.clock.now = newest - 0.9 + 0.001 * (i++ % 900);
        const uint64_t before = gAllocations.load(std::memory_order_relaxed);
        m.sync->Update();
        inComponent += gAllocations.load(std::memory_order_relaxed) - before;
        ++steps;
    }
    state.counters["allocations_per_step"] =
        static_cast<double>(inComponent) / static_cast<double>(steps);
}
BENCHMARK(BM_FighterReplayStep);

}  // namespace

BENCHMARK_MAIN();
