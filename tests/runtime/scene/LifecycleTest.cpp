// The lifecycle when callbacks change the scene: probes that start and stop routines, create,
// destroy and re-parent objects, load scenes and call singletons from inside every kind of
// callback. The first cases are the faults that once read freed memory; the sanitizer build
// runs them all. Every case ends by checking the recorded order (ProbeScene.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ProbeScene.h"
#include "runtime/animation/AnimationSystem.h"
#include "runtime/core/Log.h"

namespace probe {
namespace {

using Lines = std::vector<std::string>;

class Lifecycle : public ::testing::Test {
  protected:
    Lifecycle() : engine(std::make_unique<rt::Engine>(rt::EngineServices{})) {
        Log().clear();
        rt::Log::StartCapture();
    }
    ~Lifecycle() override { rt::Log::StopCapture(); }

    rt::Scene& scene() { return engine->scene(); }
    void Step(int frames = 1, float dt = 0.02f) {
        for (int i = 0; i < frames; ++i) engine->Step(dt);
    }
    Lines Take() { return std::exchange(Log(), {}); }
    // Ends the engine and checks the whole record.
    void Finish() {
        engine.reset();
        TakeChecked();
        ExpectLifecycleOrder(all_, true);
    }
    Lines TakeChecked() {
        Lines l = Take();
        all_.insert(all_.end(), l.begin(), l.end());
        ExpectLifecycleOrder(all_, false);
        return l;
    }

    std::unique_ptr<rt::Engine> engine;
    Lines all_;
};

// --- the faults --------------------------------------------------------------------------

// A routine that starts routines (a retry, a timeout), directly and through a handler: the
// list of routines grows while the one that grew it is still running.
TEST_F(Lifecycle, ARoutineThatStartsRoutinesRunsOnAndTheyRunTheFrameAfter) {
    Probe& p = MakeProbe(scene(), "p", nullptr, [](Probe& self, Hook h) {
        if (h == Hook::Message) self.StartRoutine(self.Note("from the handler"));
    });
    p.StartRoutine(p.Later([](Probe& self) {
        for (int i = 0; i < 9; ++i) self.StartRoutine(self.Note("child " + std::to_string(i)));
        self.gameObject().SendMessage("Poke");
        Log().push_back(self.label + ".parent goes on");
    }));
    Step();  // the routine starts nine others and pokes its own object
    Lines l = TakeChecked();
    EXPECT_EQ(Count(l, p.label + ".parent goes on"), 1);
    EXPECT_EQ(Count(l, p.label + ".child 0"), 0) << "started routines wait for the next frame";
    Step();
    l = TakeChecked();
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(Count(l, p.label + ".child " + std::to_string(i)), 1) << i;
    EXPECT_EQ(Count(l, p.label + ".from the handler"), 1);
    Finish();
}

// An OnDestroy that makes death effects: the object list grows while the hooks walk it. The
// effects live on and start in the next frame.
TEST_F(Lifecycle, AnOnDestroyThatCreatesObjectsKeepsThem) {
    std::vector<std::string> effects;
    for (int i = 0; i < 6; ++i) {
        MakeProbe(scene(), "dying", nullptr, [&](Probe& self, Hook h) {
            if (h != Hook::Destroy) return;
            for (int k = 0; k < 5; ++k) effects.push_back(MakeProbe(self.scene(), "effect").label);
        });
    }
    Step();
    for (rt::GameObject* g : scene().Roots()) scene().Destroy(*g);
    Step();
    EXPECT_EQ(effects.size(), 30u);
    EXPECT_EQ(scene().objects().size(), 30u);
    Step();
    const Lines l = TakeChecked();
    for (const auto& e : effects) EXPECT_EQ(Count(l, e + ".Start"), 1) << e;
    Finish();
}

// An OnDestroy that destroys an object listed before it, one with an animator: that object
// gets its OnDestroy too, and the animation system lets go of the animator before it is freed.
TEST_F(Lifecycle, AnOnDestroyThatDestroysAnEarlierObjectGivesItItsHooks) {
    ClipFiles files;
    rt::GameObject& dancer = scene().CreateObject("dancer");
    dancer.AddComponent<rt::Animator>().LoadController(files.controller());
    const std::string dancerLabel = AddProbe(dancer).label;
    MakeProbe(scene(), "killer", nullptr, [&](Probe& self, Hook h) {
        if (h == Hook::Destroy) self.scene().Destroy(dancer);
    });
    Step(3);
    rt::AnimationSystem* anim = scene().GetSystem<rt::AnimationSystem>();
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->animatorCount(), 1u);
    scene().Destroy(*scene().Find("killer"));
    Step();
    const Lines l = TakeChecked();
    EXPECT_EQ(Count(l, dancerLabel + ".Destroy"), 1);
    EXPECT_EQ(anim->animatorCount(), 0u);
    EXPECT_TRUE(scene().objects().empty());
    Step(10);  // the animation phase must not touch the freed animator
    Finish();
}

// The same at shutdown: OnDestroy hooks that create objects and destroy earlier ones while the
// whole scene goes. Every probe that woke is destroyed once; what is made at shutdown is dead
// from the start and never wakes.
TEST_F(Lifecycle, ShutdownHooksThatCreateAndDestroyAreAllHeard) {
    ClipFiles files;
    rt::GameObject& dancer = scene().CreateObject("dancer");
    dancer.AddComponent<rt::Animator>().LoadController(files.controller());
    AddProbe(dancer);
    for (int i = 0; i < 4; ++i) {
        MakeProbe(scene(), "maker", nullptr, [&](Probe& self, Hook h) {
            if (h != Hook::Destroy) return;
            for (int k = 0; k < 5; ++k) MakeProbe(self.scene(), "late");
            self.scene().Destroy(dancer);
        });
    }
    Step(2);
    TakeChecked();
    engine.reset();
    const Lines l = TakeChecked();
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& s) { return s.ends_with(".Destroy"); }),
              5);
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& s) { return s.ends_with(".Awake"); }),
              0);
    Finish();
}

// Destroy a fighter, then spawn a child under it and re-parent a live object onto it in the
// same frame (a remote destroy and a local spawn): both die with it; nothing keeps a freed
// parent.
TEST_F(Lifecycle, WhatIsPutUnderADyingParentDiesWithIt) {
    Probe& fighter = MakeProbe(scene(), "fighter");
    Probe& other = MakeProbe(scene(), "other");
    rt::GameObject& keeper = scene().CreateObject("keeper");  // a live parent of the moved one
    other.transform().SetParent(&keeper.transform());
    Step();
    scene().Destroy(fighter.gameObject());
    // The spawn: its object is dying from the start, so its components never wake.
    rt::GameObject& spawned = scene().CreateObject("effect", &fighter.transform());
    EXPECT_TRUE(spawned.destroyed());
    const std::string asleep = AddProbe(spawned).label;
    EXPECT_EQ(Count(Log(), asleep + ".Awake"), 0);
    rt::Ref<Probe> otherRef(&other);
    const std::string otherLabel = other.label;
    other.transform().SetParent(&fighter.transform());
    EXPECT_FALSE(otherRef) << "re-parented under a dying object, it dies with it";
    Step();
    const Lines l = TakeChecked();
    EXPECT_EQ(Count(l, otherLabel + ".Destroy"), 1);
    EXPECT_EQ(Count(l, asleep + ".Destroy"), 0);
    EXPECT_EQ(scene().objects().size(), 1u);
    EXPECT_EQ(keeper.transform().childCount(), 0);
    for (const auto& o : scene().objects()) {
        EXPECT_EQ(o->transform().position(), rt::Vector3(0.0f))
            << "reads its parent: it must be alive";
    }
    Finish();
}

// Loads that start during a load. An OnDestroy of the scene being unloaded asks for a load;
// an Awake in a builder asks for one while the builder still uses its objects: each waits for
// the end of the next frame, and every hook runs once.
TEST_F(Lifecycle, ALoadAskedForDuringALoadWaitsForTheNextFrameEnd) {
    int builtA = 0, builtB = 0;
    engine->RegisterScene("A", [&](rt::Scene& s) {
        ++builtA;
        MakeProbe(s, "a", nullptr, [](Probe& self, Hook h) {
            if (h == Hook::Destroy) self.engine().LoadScene("A");  // a reload from the unload
        });
    });
    engine->RegisterScene("B", [&](rt::Scene& s) {
        ++builtB;
        Probe& b = MakeProbe(s, "b", nullptr, [](Probe& self, Hook h) {
            if (h == Hook::Awake) self.engine().LoadScene("A");
        });
        // The builder goes on with what it made.
        b.transform().SetPosition({1.0f, 2.0f, 3.0f});
        AddProbe(b.gameObject());
    });
    engine->LoadScene("A");
    EXPECT_EQ(builtA, 1);
    engine->LoadScene("B");  // A's OnDestroy asks for A again while B is loading
    EXPECT_EQ(scene().name(), "B");
    EXPECT_EQ(builtB, 1);
    EXPECT_EQ(engine->pendingScene(), "A");
    ASSERT_NE(scene().Find("b"), nullptr);
    EXPECT_EQ(scene().Find("b")->transform().position(), rt::Vector3(1.0f, 2.0f, 3.0f));
    Step();
    EXPECT_EQ(scene().name(), "A");
    EXPECT_EQ(builtA, 2);
    EXPECT_EQ(builtB, 1);
    EXPECT_TRUE(engine->pendingScene().empty());
    Step();
    Lines l = TakeChecked();
    EXPECT_EQ(scene().objects().size(), 1u);
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& s) { return s.ends_with(".Destroy"); }),
              3)
        << "a, then b's two probes";
    // The a built second asks for A again when the engine ends: refused, not recursed.
    Finish();
}

// A client that loses its host reloads the match scene from a handler, in the middle of a
// frame: the scene is built anew at the frame end, once.
TEST_F(Lifecycle, AHandlerReloadsTheSceneItRunsIn) {
    int built = 0;
    engine->RegisterScene("Game", [&](rt::Scene& s) {
        ++built;
        MakeProbe(s, "host", nullptr, [](Probe& self, Hook h) {
            if (h == Hook::Message) {
                self.engine().LoadScene("Game");
                self.engine().LoadScene("Game");  // asked twice in one frame: one reload
            }
        });
        MakeProbe(s, "fighter");
    });
    engine->LoadScene("Game");
    Step();
    rt::GameObject* host = scene().Find("host");
    struct Lost : rt::Component {
        void Update() override {
            if (rt::GameObject* h = scene().Find("host")) h->SendMessage("Poke");
        }
    };
    host->AddComponent<Lost>();
    Step();
    EXPECT_EQ(built, 2);
    EXPECT_EQ(scene().objects().size(), 2u);
    Finish();
}

// Shutdown: an OnDestroy that calls a singleton nobody cached yet, and looks the scene up.
// The scene still answers; the singleton finds nothing (every object is dying) and says so.
TEST_F(Lifecycle, ShutdownLetsOnDestroyReachTheSceneAndSingletons) {
    scene().CreateObject("keeper").AddComponent<Keeper>();
    bool askedSingleton = false;
    std::string sceneName = "not asked";
    engine->RegisterScene("Game", [](rt::Scene&) {});
    engine->LoadScene("Game");
    scene().CreateObject("keeper").AddComponent<Keeper>();
    MakeProbe(scene(), "asker", nullptr, [&](Probe& self, Hook h) {
        if (h != Hook::Destroy) return;
        askedSingleton = true;
        EXPECT_EQ(Keeper::GetI(), nullptr);
        sceneName = self.engine().scene().name();
        self.engine().LoadScene("Game");  // refused while shutting down
        MakeProbe(self.scene(), "made at shutdown");
    });
    Step();
    Finish();
    EXPECT_TRUE(askedSingleton);
    EXPECT_EQ(sceneName, "Game");
    EXPECT_EQ(rt::Log::CountCaptured("Keeper Null Val : "), 1);
}

// --- messages and starts ----------------------------------------------------------------

// A handler that deactivates or destroys its own object ends the delivery; a component added by
// a handler gets the next message, not this one.
TEST_F(Lifecycle, AMessageStopsAtAHandlerThatTakesItsObjectAwayAndSkipsNewcomers) {
    struct Case {
        const char* name;
        std::function<void(Probe&)> first;
        int secondHears;
    };
    const Case cases[] = {
        {"deactivates", [](Probe& p) { p.gameObject().SetActive(false); }, 0},
        {"destroys", [](Probe& p) { p.scene().Destroy(p.gameObject()); }, 0},
        {"adds a component", [](Probe& p) { AddProbe(p.gameObject()); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::GameObject& g = scene().CreateObject(c.name);
        bool once = true;
        AddProbe(g, [&](Probe& p, Hook h) {
            if (h == Hook::Message && std::exchange(once, false)) c.first(p);
        });
        Probe& second = AddProbe(g);
        g.SendMessage("Poke");
        const Lines l = TakeChecked();
        EXPECT_EQ(Count(l, second.label + ".Message"), c.secondHears);
        const size_t componentsBefore = g.components().size();
        if (g.activeInHierarchy() && !g.destroyed()) {
            g.SendMessage("Poke");
            const Lines again = TakeChecked();
            auto* newcomer = static_cast<Probe*>(g.components().back().get());
            EXPECT_EQ(Count(again, newcomer->label + ".Message"), 1)
                << "the newcomer hears the next one";
            EXPECT_EQ(g.components().size(), componentsBefore);
        }
    }
    Step();
    Finish();
}

// A Start that destroys or deactivates its object ends the others' Start; when the object
// is active again they start then.
TEST_F(Lifecycle, AStartThatTakesItsObjectAwayStopsTheOtherStarts) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroys" : "deactivates");
        rt::GameObject& g = scene().CreateObject("g");
        AddProbe(g, [destroy](Probe& p, Hook h) {
            if (h != Hook::Start) return;
            if (destroy) {
                p.scene().Destroy(p.gameObject());
            } else {
                p.gameObject().SetActive(false);
            }
        });
        const std::string second = AddProbe(g).label;
        Step();
        EXPECT_EQ(Count(TakeChecked(), second + ".Start"), 0);
        if (!destroy) {
            g.SetActive(true);
            Step();
            EXPECT_EQ(Count(TakeChecked(), second + ".Start"), 1);
        }
    }
    Finish();
}

// --- every kind of callback changes the scene ------------------------------------------

// In the small scene, the first callback of each kind that a probe gets does one change to
// the scene; the frames go on, and the record keeps its order. Run for every kind of callback
// (and the scene builder) with every change.
TEST_F(Lifecycle, EveryKindOfCallbackMayChangeTheScene) {
    enum class Change {
        Routines,
        CreateUnderSelf,
        DestroySelf,
        DestroyParent,
        ReparentSelf,
        AdoptParent,
        Deactivate,
        LoadScene,
        Singleton
    };
    const Change changes[] = {Change::Routines,      Change::CreateUnderSelf, Change::DestroySelf,
                              Change::DestroyParent, Change::ReparentSelf,    Change::AdoptParent,
                              Change::Deactivate,    Change::LoadScene,       Change::Singleton};
    auto apply = [](Probe& p, Change c) {
        rt::Scene& s = p.scene();
        rt::Transform* parent = p.transform().parent();
        switch (c) {
            case Change::Routines: {
                const rt::RoutineId id = p.StartRoutine(p.Ticking());
                p.StartRoutine(
                    p.Later([](Probe& self) { self.StartRoutine(self.Note("nested")); }));
                p.StopRoutine(id);
                break;
            }
            case Change::CreateUnderSelf:
                MakeProbe(s, "child", &p.transform());
                break;
            case Change::DestroySelf:
                s.Destroy(p.gameObject());
                break;
            case Change::DestroyParent:
                s.Destroy(parent ? parent->gameObject() : p.gameObject());
                break;
            case Change::ReparentSelf: {
                const auto roots = s.Roots();
                if (parent) {
                    p.transform().SetParent(nullptr, true);
                } else if (!roots.empty()) {
                    p.transform().SetParent(&roots.back()->transform(), true);
                }
                break;
            }
            case Change::AdoptParent:
                if (parent) parent->SetParent(&p.transform(), false);  // refused: a cycle
                if (rt::GameObject* floor = s.Find("Floor"))
                    floor->transform().SetParent(&p.transform(), true);
                break;
            case Change::Deactivate:
                p.gameObject().SetActive(false);
                break;
            case Change::LoadScene:
                p.engine().LoadScene("Small");
                break;
            case Change::Singleton:
                Keeper::GetI();
                p.engine().scene().FindObjectsOfType<Probe>();
                break;
        }
    };
    ClipFiles files;
    for (Hook hook : kAllHooks) {
        for (Change change : changes) {
            SCOPED_TRACE(std::string(HookName(hook)) + " change " +
                         std::to_string(static_cast<int>(change)));
            engine = std::make_unique<rt::Engine>(rt::EngineServices{});
            all_.clear();
            Log().clear();
            int done = 0;  // each case changes the scene from its hook a few times
            const Probe::Act act = [&](Probe& p, Hook h) {
                if (h == hook && done < 3) {
                    ++done;
                    apply(p, change);
                }
            };
            engine->RegisterScene("Small",
                                  [&](rt::Scene& s) { BuildSmall(s, files.controller(), act); });
            engine->LoadScene("Small");
            for (rt::GameObject* g : scene().Roots()) g->SendMessage("Poke");
            Step(40, 1.0f / 30.0f);
            for (rt::GameObject* g : scene().Roots()) g->SendMessage("Poke");
            Step(2);
            TakeChecked();
            Finish();
            EXPECT_GT(done, 0) << "the hook was never called";
        }
    }
}

}  // namespace
}  // namespace probe
