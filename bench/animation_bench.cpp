// Cost of animating a fighter: one state machine tick on the shipped rig and controller, in the
// middle of a punch (clip sampling, bone writes, the hit-window events).
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/animation/AnimationSystem.h"
#include "runtime/animation/Animator.h"
#include "runtime/animation/RigBuilder.h"
#include "runtime/core/Assets.h"
#include "runtime/scene/Engine.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

struct Fighter {
    rt::Animator* animator = nullptr;
};

Fighter MakeFighter(rt::Scene& scene, const char* name) {
    rt::GameObject& root = scene.CreateObject(name);
    rt::RigBuilder::Build(scene, root.transform(), std::make_shared<rt::Material>());
    Fighter f;
    f.animator = &root.AddComponent<rt::Animator>();
    f.animator->LoadController(rt::Assets::Path("fighter/animator.json"));
    return f;
}

// Keeps the fighter inside its punch: restarts it (untimed) before the clip would end.
void StayMidPunch(benchmark::State& state, rt::Animator& animator) {
    if (animator.normalizedTime() < 0.75f) return;
    state.PauseTiming();
    animator.Play("attack_punch01");
    animator.Tick(0.1f);
    state.ResumeTiming();
}

void BM_AnimatorTickMidPunch(benchmark::State& state) {
    rt::Engine engine(rt::EngineServices{});
    Fighter f = MakeFighter(engine.scene(), "Player");
    engine.Step(kFrame);
    f.animator->SetBool("Punch1", true);
    engine.Step(kFrame);
    f.animator->SetBool("Punch1",
                        false);  // as the game's move start does once the state is entered
    for (int i = 0; i < 5; ++i) engine.Step(kFrame);
    for (auto _ : state) {
        f.animator->Tick(kFrame);
        StayMidPunch(state, *f.animator);
    }
    benchmark::DoNotOptimize(f.animator->normalizedTime());
}
BENCHMARK(BM_AnimatorTickMidPunch);

void BM_AnimationSystemTwoFighters(benchmark::State& state) {
    rt::Engine engine(rt::EngineServices{});
    Fighter a = MakeFighter(engine.scene(), "Player");
    Fighter b = MakeFighter(engine.scene(), "Enemy");
    engine.Step(kFrame);
    a.animator->Play("attack_punch01");
    b.animator->Play("attack_kick01");
    engine.Step(kFrame);
    auto& system = rt::AnimationSystem::Of(engine.scene());
    for (auto _ : state) {
        system.Animate(kFrame);
        if (a.animator->normalizedTime() > 0.75f || b.animator->normalizedTime() > 0.75f) {
            state.PauseTiming();
            a.animator->Play("attack_punch01");
            b.animator->Play("attack_kick01");
            system.Animate(0.1f);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_AnimationSystemTwoFighters);

}  // namespace

BENCHMARK_MAIN();
