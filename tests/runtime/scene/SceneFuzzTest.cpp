// Seeded random sequences of scene changes made from inside callbacks, against the small probe
// scene: routines started and stopped, objects created, destroyed, re-parented, deactivated,
// components added, messages sent, scenes loaded, singletons called, all from whichever callback
// happens to run. The sanitizer build must find nothing, and the record keeps its order.
// ZK_SCENE_FUZZ_SEQUENCES sets how many sequences run (a few seconds' worth by default).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "ProbeScene.h"
#include "runtime/core/Log.h"

namespace probe {
namespace {

int Sequences() {
    if (const char* env = std::getenv("ZK_SCENE_FUZZ_SEQUENCES")) {
        const int n = std::atoi(env);
        if (n > 0) return n;
    }
    return 500;
}

class Fuzzer {
  public:
    explicit Fuzzer(uint32_t seed) : rng_(seed) {}

    // Called from every callback of every probe: now and then changes the scene.
    void Act(Probe& p, Hook h) {
        if (depth_ > 3 || Roll(100) >= 18) return;  // messages may call back into probes
        ++depth_;
        Change(p, h);
        --depth_;
    }

    Probe::Act act() {
        return [this](Probe& p, Hook h) { Act(p, h); };
    }

  private:
    int Roll(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }

    rt::GameObject* AnyObject(rt::Scene& s) {
        const auto& objects = s.objects();
        if (objects.empty()) return nullptr;
        return objects[static_cast<size_t>(Roll(static_cast<int>(objects.size())))].get();
    }

    void Change(Probe& p, Hook /*h*/) {
        rt::Scene& s = p.scene();
        rt::GameObject& self = p.gameObject();
        rt::Transform* parent = p.transform().parent();
        rt::GameObject* other = AnyObject(s);
        const bool roomy = s.objects().size() < 40;
        switch (Roll(17)) {
            case 0:
                p.StartRoutine(p.Ticking());
                break;
            case 1:
                p.StartRoutine(
                    p.Later([this](Probe& q) { Act(q, Hook::Routine); }, 0.05 * Roll(4)));
                break;
            case 2:
                p.StopAllRoutines();
                break;
            case 3:
                if (roomy) MakeProbe(s, "made", Roll(2) ? &p.transform() : nullptr, act());
                break;
            case 4:
                if (roomy && other) MakeProbe(s, "made", &other->transform(), act());
                break;
            case 5:
                s.Destroy(self);
                break;
            case 6:
                s.Destroy(parent ? parent->gameObject() : self);
                break;
            case 7:
                if (other) s.Destroy(*other);
                break;
            case 8:
                if (other)
                    p.transform().SetParent(Roll(3) ? &other->transform() : nullptr, Roll(2) == 0);
                break;
            case 9:
                if (other) other->transform().SetParent(&p.transform(), Roll(2) == 0);
                break;
            case 10:
                self.SetActive(false);
                break;
            case 11:
                if (other) other->SetActive(!other->activeSelf());
                break;
            case 12:
                if (other) other->SendMessage(Roll(2) ? "Poke" : "Beat");
                break;
            case 13:
                if (Roll(4) == 0) p.engine().LoadScene(Roll(2) ? "Small" : "Other");
                break;
            case 14:
                Keeper::GetI();
                p.engine().scene().FindObjectsOfType<Probe>();
                break;
            case 15:
                if (roomy) AddProbe(other ? *other : self, act());
                break;
            case 16: {
                static constexpr float kScales[] = {0.0f, 0.5f, 1.0f, 3.0f};
                p.engine().SetTimeScale(kScales[Roll(4)]);
                break;
            }
            default:
                break;
        }
    }

    std::mt19937 rng_;
    int depth_ = 0;
};

TEST(SceneFuzz, RandomChangesFromInsideCallbacksKeepTheLifecycle) {
    ClipFiles files;
    rt::Log::StartCapture();  // "Keeper Null Val : " and refused loads would fill the output
    const int sequences = Sequences();
    for (int seed = 1; seed <= sequences; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Log().clear();
        Fuzzer fuzz(static_cast<uint32_t>(seed));
        {
            auto engine =
                std::make_unique<rt::Engine>(rt::EngineServices{}, static_cast<uint64_t>(seed));
            engine->RegisterScene(
                "Small", [&](rt::Scene& s) { BuildSmall(s, files.controller(), fuzz.act()); });
            engine->RegisterScene("Other", [&](rt::Scene& s) {
                Probe& a = MakeProbe(s, "other", nullptr, fuzz.act());
                MakeProbe(s, "otherChild", &a.transform(), fuzz.act());
            });
            engine->LoadScene("Small");
            std::mt19937 frames(static_cast<uint32_t>(seed) * 7919u);
            // Mostly ordinary frames, now and then a long, a negative or a stalled one.
            static constexpr float kFrames[] = {1.0f / 30.0f, 1.0f / 60.0f, 0.07f, -0.01f, 2.0f};
            for (int f = 0; f < 24; ++f) {
                const uint32_t pick = frames() % 16;
                const double before = engine->time().time;
                engine->Step(kFrames[pick < 13 ? pick % 2 : pick - 11]);
                ASSERT_GE(engine->time().time, before) << "time never runs backwards";
                // After a frame no object is dying, and every parent link runs both ways.
                for (const auto& o : engine->scene().objects()) {
                    ASSERT_FALSE(o->destroyed());
                    if (rt::Transform* p = o->transform().parent()) {
                        ASSERT_FALSE(p->gameObject().destroyed());
                        const auto& siblings = p->children();
                        ASSERT_NE(std::find(siblings.begin(), siblings.end(), &o->transform()),
                                  siblings.end());
                    }
                }
                if (frames() % 8 == 0 && !engine->scene().objects().empty()) {
                    engine->scene().objects().front()->SendMessage("Poke");
                }
            }
        }
        ExpectLifecycleOrder(Log(), true);
        if (HasFailure()) break;  // one seed's report is enough
    }
    rt::Log::StopCapture();
}

}  // namespace
}  // namespace probe
