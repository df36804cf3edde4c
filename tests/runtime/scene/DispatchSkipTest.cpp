// The scene's loops skip callbacks a class leaves as the base's no-op and walk the scene for
// starts only after something became startable. Neither shortcut may cost a callback: these
// cases add, enable and activate components after the loops have learnt to skip an object.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/scene/Component.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/GameObject.h"
#include "runtime/scene/Routine.h"
#include "runtime/scene/Scene.h"

namespace {

std::vector<std::string>& Heard() {
    static std::vector<std::string> lines;
    return lines;
}

struct Plain : rt::Component {};

struct Counting : rt::Component {
    std::string tag;
    explicit Counting(std::string t = "c") : tag(std::move(t)) {}
    void Start() override { Heard().push_back(tag + ".Start"); }
    void FixedUpdate() override { Heard().push_back(tag + ".FixedUpdate"); }
    void Update() override { Heard().push_back(tag + ".Update"); }
    void LateUpdate() override { Heard().push_back(tag + ".LateUpdate"); }
    void OnGUI() override { Heard().push_back(tag + ".OnGUI"); }
};

// Adds a Counting component to `target` from inside its own Update, once.
struct Adder : rt::Component {
    rt::GameObject* target = nullptr;
    bool done = false;
    void Update() override {
        if (done || !target) return;
        done = true;
        target->AddComponent<Counting>("late");
    }
};

// Two frames of a routine that logs; the second component's Start has a routine that, a frame
// later, starts one on the first component: a sibling the routine walk has already passed.
struct Ticker : rt::Component {
    std::string tag;
    explicit Ticker(std::string t) : tag(std::move(t)) {}
    rt::Routine Tick() {
        for (int i = 0; i < 2; ++i) {
            Heard().push_back(tag + ".tick");
            co_await rt::NextFrame();
        }
    }
};
struct Starter : rt::Component {
    Ticker* sibling = nullptr;
    void Start() override { StartRoutine(Later()); }
    rt::Routine Later() {
        co_await rt::NextFrame();
        sibling->StartRoutine(sibling->Tick());
    }
};

class DispatchSkip : public ::testing::Test {
  protected:
    DispatchSkip() : engine(std::make_unique<rt::Engine>(rt::EngineServices{})) { Heard().clear(); }
    void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) engine->Step(0.02f);  // one fixed step a frame
    }
    std::vector<std::string> Take() { return std::exchange(Heard(), {}); }
    std::unique_ptr<rt::Engine> engine;
};

TEST_F(DispatchSkip, AComponentJoiningASkippedObjectGetsEveryCallback) {
    rt::Scene& s = engine->scene();
    rt::GameObject& quiet = s.CreateObject("quiet");
    quiet.AddComponent<Plain>();
    quiet.AddComponent<Plain>();
    rt::GameObject& other = s.CreateObject("other");
    Step(3);  // the loops now skip "quiet" in every phase
    EXPECT_TRUE(Take().empty());

    // Joining between frames, and from inside another object's Update.
    quiet.AddComponent<Counting>("a");
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.Start", "a.FixedUpdate", "a.Update",
                                                "a.LateUpdate", "a.OnGUI"}));
    auto& adder = other.AddComponent<Adder>();
    adder.target = &quiet;
    Step();
    // Added during Update: it waits for the next frame's starts.
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"a.FixedUpdate", "a.Update", "a.LateUpdate", "a.OnGUI"}));
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"late.Start", "a.FixedUpdate", "late.FixedUpdate",
                                                "a.Update", "late.Update", "a.LateUpdate",
                                                "late.LateUpdate", "a.OnGUI", "late.OnGUI"}));
}

// The walks remember which objects to visit by their place in the scene; freeing an object
// earlier in the list moves the others up.
TEST_F(DispatchSkip, FreeingAnObjectKeepsTheOthersCalled) {
    rt::Scene& s = engine->scene();
    rt::GameObject& first = s.CreateObject("first");
    first.AddComponent<Counting>("first");
    s.CreateObject("quiet").AddComponent<Plain>();
    s.CreateObject("last").AddComponent<Counting>("last");
    Step(2);
    Take();
    s.Destroy(first);
    Step();  // freed at the end of this frame
    Take();
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"last.FixedUpdate", "last.Update",
                                                "last.LateUpdate", "last.OnGUI"}));
}

TEST_F(DispatchSkip, EnablingOrActivatingLaterStillStarts) {
    rt::Scene& s = engine->scene();
    rt::GameObject& parent = s.CreateObject("parent");
    rt::GameObject& child = s.CreateObject("child", &parent.transform());
    auto& disabled = s.CreateObject("d").AddComponent<Counting>("d");
    disabled.SetEnabled(false);
    child.AddComponent<Counting>("child");
    parent.SetActive(false);
    Step(3);
    EXPECT_TRUE(Take().empty());

    disabled.SetEnabled(true);
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"d.Start", "d.FixedUpdate", "d.Update",
                                                "d.LateUpdate", "d.OnGUI"}));
    disabled.SetEnabled(false);
    parent.SetActive(true);  // the child becomes active through its parent
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"child.Start", "child.FixedUpdate", "child.Update",
                                                "child.LateUpdate", "child.OnGUI"}));
}

TEST_F(DispatchSkip, ARoutineWalkNeverLosesARoutine) {
    rt::Scene& s = engine->scene();
    rt::GameObject& g = s.CreateObject("g");
    auto& ticker = g.AddComponent<Ticker>("t");
    g.AddComponent<Starter>().sibling = &ticker;
    Step();  // Start: the starter's routine waits a frame
    Step();  // it starts the ticker's, which logs at once
    EXPECT_EQ(Take(), (std::vector<std::string>{"t.tick"}));
    Step(3);  // the ticker's second round, then nothing is left
    EXPECT_EQ(Take(), (std::vector<std::string>{"t.tick"}));
    ticker.StartRoutine(ticker.Tick());  // the walk now passes "g" over until this
    EXPECT_EQ(Take(), (std::vector<std::string>{"t.tick"}));
    Step();
    EXPECT_EQ(Take(), (std::vector<std::string>{"t.tick"}));
}

}  // namespace
