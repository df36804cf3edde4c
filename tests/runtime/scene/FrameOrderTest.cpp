// The lifecycle and frame order of the runtime, checked with components that record what
// they receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"
#include "runtime/services/GameServicesSdk.h"

namespace {

// Drives a real engine frame by frame and compares the lines its components write into g_log with
// the order of callbacks, routine steps and messages expected. Recorder writes most of these
// lines, each starting with its tag; the service provider, two sign-in callbacks and a local
// loader component add their own. The Runtime fixture owns the engine, and its Take() empties the
// log, so an expectation covers just what was logged since the previous Take(). Step lengths
// matter: a fixed step needs 0.02 s, and time left over carries into the next frame. The last two
// tests leave the log alone and check transforms directly.
std::vector<std::string> g_log;

// A component that logs each callback as its tag, a dot and the callback's name. Expected lists
// match these strings exactly, so changing a suffix here breaks the tests that compare it.
class Recorder : public rt::Component {
  public:
    std::string tag;
    explicit Recorder(std::string t = "r") : tag(std::move(t)) {}
    void Awake() override { g_log.push_back(tag + ".Awake"); }
    void Start() override { g_log.push_back(tag + ".Start"); }
    void FixedUpdate() override { g_log.push_back(tag + ".FixedUpdate"); }
    void Update() override { g_log.push_back(tag + ".Update"); }
    void LateUpdate() override { g_log.push_back(tag + ".LateUpdate"); }
    void OnGUI() override { g_log.push_back(tag + ".OnGUI"); }
    void OnDestroy() override { g_log.push_back(tag + ".OnDestroy"); }

    // Takes its argument by const reference to int, so only a message carrying an int reaches it;
    // the message test relies on a string being dropped.
    void Hit(const int& amount) { g_log.push_back(tag + ".Hit " + std::to_string(amount)); }
    void Ping() { g_log.push_back(tag + ".Ping"); }
    // Maps message names to handlers. The table is a function static, built once and shared by
    // every Recorder, which works because it holds member functions and no instance.
    const rt::MessageTable& Messages() const override {
        static const rt::MessageTable table{rt::On<&Recorder::Hit>("Hit"),
                                            rt::On<&Recorder::Ping>("Ping")};
        return table;
    }

    // Runs up to its first co_await inside StartRoutine, then one piece per frame, so "routine 1"
    // and "routine 2" need two Steps after the start.
    rt::Routine Counting() {
        g_log.push_back(tag + ".routine 0");
        co_await rt::NextFrame();
        g_log.push_back(tag + ".routine 1");
        co_await rt::NextFrame();
        g_log.push_back(tag + ".routine 2");
    }
    rt::Routine Inner() {
        g_log.push_back(tag + ".inner begins");
        co_await rt::NextFrame();
        g_log.push_back(tag + ".inner ends");
    }
    // Awaits another routine rather than a frame. Inner begins within the same StartRoutine call,
    // and the last line is logged once Inner has run to its end.
    rt::Routine Outer() {
        co_await Inner();
        g_log.push_back(tag + ".outer resumes");
    }
    rt::Routine Timed() {
        co_await rt::WaitForSeconds(0.5);
        g_log.push_back(tag + ".after half a second");
    }
};

class Runtime : public ::testing::Test {
  protected:
    // The log is global and outlives each test, so lines left by the previous one, including those
    // from its engine's teardown, must be cleared before this test records anything.
    Runtime() : engine(rt::EngineServices{}) { g_log.clear(); }
    std::vector<std::string> Take() { return std::exchange(g_log, {}); }
    rt::Engine engine;
};

TEST_F(Runtime, OneFrameRunsEveryPhaseInOrder) {
    rt::GameObject& g = engine.scene().CreateObject("g");
    g.AddComponent<Recorder>("a");
    // Awake runs inside AddComponent, before any frame; Start waits for the next Step.
    EXPECT_EQ(Take(), std::vector<std::string>{"a.Awake"});
    engine.Step(0.02f);  // exactly one fixed step
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.Start", "a.FixedUpdate", "a.Update",
                                                "a.LateUpdate", "a.OnGUI"}));
    engine.Step(0.01f);  // not enough time for a fixed step
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.Update", "a.LateUpdate", "a.OnGUI"}));
    engine.Step(0.05f);  // 0.06 s accumulated: three fixed steps
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.FixedUpdate", "a.FixedUpdate", "a.FixedUpdate",
                                                "a.Update", "a.LateUpdate", "a.OnGUI"}));
}

// A services provider whose every sign-in is answered, at the next Poll, with a log line.
class AnsweringServices : public rt::OfflineGameServices {
  public:
    // Queues the reply instead of calling done here. The lambda holds its own copy of done, since
    // the parameter is gone by the time Poll runs it.
    void Authenticate(SignInDone done) override {
        Answer([done] {
            g_log.push_back("provider answers");
            done(true, "");
        });
    }
};

// The provider's answers are handed out in the input phase: after the frame has begun, before
// anything of the scene runs, and a request made while answering waits for the next frame.
TEST_F(Runtime, ServiceAnswersArriveBeforeTheSceneRuns) {
    engine.SetService<rt::GameServicesSdk>(std::make_unique<AnsweringServices>());
    engine.scene().CreateObject("g").AddComponent<Recorder>("a");
    // The answer to the first request makes a second one from inside the provider's poll. If that
    // were answered in the same poll, "second answer" would appear in the first frame's list.
    engine.service<rt::GameServicesSdk>().Authenticate([this](bool, const std::string&) {
        engine.service<rt::GameServicesSdk>().Authenticate(
            [](bool, const std::string&) { g_log.push_back("second answer"); });
    });
    // Drops the Awake line logged by AddComponent.
    Take();
    engine.Step(0.005f);  // too short for a fixed step
    EXPECT_EQ(Take(), (std::vector<std::string>{"provider answers", "a.Start", "a.Update",
                                                "a.LateUpdate", "a.OnGUI"}));
    // The two frames add up to 0.01 s, still under 0.02 s, so neither list holds a FixedUpdate.
    engine.Step(0.005f);  // too short for a fixed step
    EXPECT_EQ(Take(), (std::vector<std::string>{"provider answers", "second answer", "a.Update",
                                                "a.LateUpdate", "a.OnGUI"}));
}

TEST_F(Runtime, InactiveAndDisabledComponentsGetNoCallbacks) {
    rt::GameObject& parent = engine.scene().CreateObject("parent");
    rt::GameObject& child = engine.scene().CreateObject("child", &parent.transform());
    child.AddComponent<Recorder>("c");
    auto& d = engine.scene().CreateObject("d").AddComponent<Recorder>("d");
    d.SetEnabled(false);
    // The child's own active flag is untouched; it falls silent because its parent is inactive,
    // while "d" is silent through its own disabled flag.
    parent.SetActive(false);
    Take();
    engine.Step(0.01f);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(child.activeInHierarchy());
    child.SendMessage("Ping");
    EXPECT_TRUE(Take().empty()) << "inactive objects receive no messages";
    parent.SetActive(true);
    // 0.01 s and 0.005 s make 0.015 s, so no FixedUpdate is due. The child's Start, held back
    // while it was inactive, comes now; "d" stays disabled and logs nothing.
    engine.Step(0.005f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"c.Start", "c.Update", "c.LateUpdate", "c.OnGUI"}));
}

TEST_F(Runtime, MessagesReachEveryComponentThatDeclaresTheName) {
    rt::GameObject& g = engine.scene().CreateObject("g");
    g.AddComponent<Recorder>("a");
    // A bare component between the two recorders, with no handlers of its own, shows that delivery
    // carries on past it to "b".
    g.AddComponent<rt::Component>();
    g.AddComponent<Recorder>("b");
    Take();
    g.SendMessage("Hit", 4);
    g.SendMessage("Ping");
    g.SendMessage("Nobody");
    g.SendMessage("Hit", std::string("wrong type"));  // dropped, not misread
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.Hit 4", "b.Hit 4", "a.Ping", "b.Ping"}));
}

TEST_F(Runtime, DestructionWaitsForTheFrameEndButRefsForgetAtOnce) {
    rt::GameObject& g = engine.scene().CreateObject("g");
    rt::GameObject& child = engine.scene().CreateObject("child", &g.transform());
    auto& r = g.AddComponent<Recorder>("a");
    child.AddComponent<Recorder>("c");
    rt::Ref<Recorder> ref(&r);
    engine.Step(0.01f);
    Take();
    engine.scene().Destroy(g);
    // The object still exists until the frame ends, but the reference already tests false and Find
    // no longer returns it.
    EXPECT_FALSE(ref);
    EXPECT_EQ(engine.scene().Find("g"), nullptr);
    engine.Step(0.01f);
    // The dying objects get no Update in their last frame, only OnDestroy, parent before child.
    // Destroying "g" alone takes the child with it.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.OnDestroy", "c.OnDestroy"}));
    EXPECT_TRUE(engine.scene().objects().empty());
}

TEST_F(Runtime, RoutinesRunAtOnceThenOncePerFrame) {
    auto& r = engine.scene().CreateObject("g").AddComponent<Recorder>("a");
    engine.Step(0.01f);
    Take();
    r.StartRoutine(r.Counting());
    EXPECT_EQ(Take(), std::vector<std::string>{"a.routine 0"});
    engine.Step(0.01f);
    engine.Step(0.01f);
    std::vector<std::string> log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.routine 1"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.routine 2"), 1);
    // After Update, before LateUpdate.
    auto at = [&](const std::string& s) {
        // Gives the position of the first match, or the log's size when there is none, so the
        // counts checked above must hold for the comparisons below to mean anything.
        return std::find(log.begin(), log.end(), s) - log.begin();
    };
    EXPECT_LT(at("a.Update"), at("a.routine 1"));
    EXPECT_LT(at("a.routine 1"), at("a.LateUpdate"));
}

TEST_F(Runtime, AnOuterRoutineResumesInTheFrameItsInnerOneEnds) {
    auto& r = engine.scene().CreateObject("g").AddComponent<Recorder>("a");
    r.StartRoutine(r.Outer());
    // No Take() came before, so the Awake line from AddComponent is still in the log.
    EXPECT_EQ(Take(), (std::vector<std::string>{"a.Awake", "a.inner begins"}));
    engine.Step(0.01f);
    std::vector<std::string> log = Take();
    auto inner = std::find(log.begin(), log.end(), "a.inner ends");
    // Must stop the test on failure, because the next line reads the entry after this one.
    ASSERT_NE(inner, log.end());
    EXPECT_EQ(*(inner + 1), "a.outer resumes");
}

TEST_F(Runtime, WaitForSecondsCountsGameTime) {
    auto& r = engine.scene().CreateObject("g").AddComponent<Recorder>("a");
    r.StartRoutine(r.Timed());
    int frames = 0;
    // The bound ends the loop if the wait never finishes; frames is then 100 and the check below
    // fails.
    while (frames < 100) {
        engine.Step(0.1f);
        ++frames;
        const auto log = Take();
        if (std::find(log.begin(), log.end(), "a.after half a second") != log.end()) break;
    }
    // The wait starts at time 0 and frames begin at 0, 0.1, 0.2 and so on, so the sixth is the
    // first to begin at 0.5 s.
    EXPECT_EQ(frames, 6);  // the frame whose start time reaches 0.5 s
}

TEST_F(Runtime, ARoutineDiesWithItsObject) {
    rt::GameObject& g = engine.scene().CreateObject("g");
    auto& r = g.AddComponent<Recorder>("a");
    const rt::RoutineId id = r.StartRoutine(r.Counting());
    EXPECT_TRUE(r.IsRoutineRunning(id));
    engine.scene().Destroy(g);
    engine.Step(0.01f);
    engine.Step(0.01f);
    const auto log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.routine 1"), 0);
}

TEST_F(Runtime, DeactivatingAnObjectEndsItsRoutines) {
    rt::GameObject& g = engine.scene().CreateObject("g");
    auto& r = g.AddComponent<Recorder>("a");
    const rt::RoutineId id = r.StartRoutine(r.Counting());
    g.SetActive(false);
    EXPECT_FALSE(r.IsRoutineRunning(id));
    // Reactivated so that the silence below proves the routine was ended, not merely paused while
    // its object was inactive.
    g.SetActive(true);
    engine.Step(0.01f);
    const auto log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "a.routine 1"), 0);
}

TEST_F(Runtime, SceneLoadsHappenAtFrameEndAndKeepSurvivors) {
    engine.RegisterScene("One",
                         [](rt::Scene& s) { s.CreateObject("one").AddComponent<Recorder>("one"); });
    engine.RegisterScene("Two",
                         [](rt::Scene& s) { s.CreateObject("two").AddComponent<Recorder>("two"); });
    // Called outside a frame, this loads at once, so the keeper below is created in "One".
    engine.LoadScene("One");
    rt::GameObject& keeper = engine.scene().CreateObject("keeper");
    keeper.AddComponent<Recorder>("k");
    engine.scene().DontDestroyOnLoad(keeper);
    engine.Step(0.01f);
    Take();

    // Logs the scene's name right after asking for the load, which shows that a load requested
    // during Update leaves the current scene in place for the rest of the frame.
    struct Loader : rt::Component {
        void Update() override {
            engine().LoadScene("Two");
            g_log.push_back(scene().name() + " still loaded");
        }
    };
    engine.scene().Find("one")->AddComponent<Loader>();
    engine.Step(0.01f);
    const auto log = Take();
    EXPECT_NE(std::find(log.begin(), log.end(), "One still loaded"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "one.OnDestroy"), log.end());
    // The builder of "Two" runs after the old scene's OnDestroy calls, and its object gets no
    // Start in this frame.
    EXPECT_EQ(log.back(), "two.Awake");
    EXPECT_EQ(engine.scene().name(), "Two");
    EXPECT_NE(engine.scene().Find("keeper"), nullptr);
    EXPECT_EQ(engine.scene().Find("one"), nullptr);
    engine.LoadScene("Nowhere");  // unknown scenes are refused, the current one stays
    engine.Step(0.01f);
    EXPECT_EQ(engine.scene().name(), "Two");
}

TEST_F(Runtime, TransformsComposeThroughTheHierarchy) {
    rt::GameObject& a = engine.scene().CreateObject("a");
    rt::GameObject& b = engine.scene().CreateObject("b", &a.transform());
    a.transform().SetPosition({1, 0, 0});
    // A quarter turn about up carries +Z onto +X, so b's local (0, 0, 1) becomes (1, 0, 0) and,
    // added to a's position, gives (2, 0, 0).
    a.transform().SetRotation(glm::angleAxis(glm::radians(90.0f), rt::kUp));
    b.transform().SetLocalPosition({0, 0, 1});
    const rt::Vector3 p = b.transform().position();
    EXPECT_NEAR(p.x, 2.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    b.transform().SetParent(nullptr);  // keeps its world pose
    EXPECT_NEAR(b.transform().position().x, 2.0f, 1e-5f);
    // Find follows a slash-separated path from parent to child; b is now a root, so the path no
    // longer leads to it.
    EXPECT_EQ(engine.scene().Find("a/b"), nullptr);
    b.transform().SetParent(&a.transform());
    EXPECT_EQ(engine.scene().Find("a/b"), &b);
    a.transform().SetParent(&b.transform());  // a cycle is refused
    EXPECT_EQ(a.transform().parent(), nullptr);
    const rt::Quaternion look = rt::LookRotation({1, 0, 0});
    const rt::Vector3 f = look * rt::kForward;
    EXPECT_NEAR(f.x, 1.0f, 1e-5f);
}

// Re-parenting with the world pose kept keeps the world scale too; without, the local one.
TEST_F(Runtime, ReparentingWithTheWorldPoseKeptKeepsScale) {
    rt::GameObject& big = engine.scene().CreateObject("big");
    big.transform().SetLocalScale({2.0f, 4.0f, 0.5f});
    big.transform().SetPosition({1.0f, 0.0f, 0.0f});
    rt::GameObject& item = engine.scene().CreateObject("item");
    item.transform().SetPosition({3.0f, 2.0f, 1.0f});
    // To keep a world scale of 1 under a parent scaled (2, 4, 0.5), the local scale becomes 1/2,
    // 1/4 and 1/0.5, that is (0.5, 0.25, 2).
    item.transform().SetParent(&big.transform());
    const auto near = [](rt::Vector3 a, rt::Vector3 b) { return glm::length(a - b) < 1e-5f; };
    EXPECT_TRUE(near(item.transform().lossyScale(), {1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(near(item.transform().localScale(), {0.5f, 0.25f, 2.0f}));
    EXPECT_TRUE(near(item.transform().position(), {3.0f, 2.0f, 1.0f}));
    item.transform().SetParent(nullptr);
    EXPECT_TRUE(near(item.transform().localScale(), {1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(near(item.transform().position(), {3.0f, 2.0f, 1.0f}));
    // The local scale stays 1, so the world scale takes on the parent's (2, 4, 0.5).
    item.transform().SetParent(&big.transform(), false);  // keeps the local pose instead
    EXPECT_TRUE(near(item.transform().localScale(), {1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(near(item.transform().lossyScale(), {2.0f, 4.0f, 0.5f}));
}

}  // namespace
