// Frame services as the engine holds them: one provider per kind, polled in the input phase in
// the order the kinds were first set, each kind's default made on first use.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/scene/Engine.h"
#include "runtime/scene/FrameService.h"

namespace {

std::vector<std::string> g_log;

class Recording : public rt::FrameService {
  public:
    explicit Recording(std::string n) : name(std::move(n)) {}
    ~Recording() override { g_log.push_back(name + " freed"); }
    void Poll(rt::Engine& /*engine*/) override {
        g_log.push_back(name);
        if (onPoll) onPoll();
        ++polls;  // after the callback: a provider freed by it would be touched here
    }
    std::string name;
    std::function<void()> onPoll;
    int polls = 0;
};

// Two kinds of service, as game services and ads are.
class Ticker : public Recording {
  public:
    using Recording::Recording;
    static std::unique_ptr<Ticker> MakeDefault(rt::Engine& /*engine*/) {
        return std::make_unique<Ticker>("default ticker");
    }
};

class Bell : public Recording {
  public:
    using Recording::Recording;
    static std::unique_ptr<Bell> MakeDefault(rt::Engine& /*engine*/) {
        return std::make_unique<Bell>("default bell");
    }
};

class FrameServices : public ::testing::Test {
  protected:
    FrameServices() { g_log.clear(); }
    std::vector<std::string> Step() {
        g_log.clear();
        engine->Step(0.02f);
        return std::exchange(g_log, {});
    }
    std::unique_ptr<rt::Engine> engine = std::make_unique<rt::Engine>(rt::EngineServices{});
};

TEST_F(FrameServices, DefaultsAreMadeOnFirstUseAndPolledInTheOrderTheKindsCame) {
    EXPECT_TRUE(Step().empty());  // nothing asked for, nothing polled
    Bell& bell = engine->service<Bell>();
    engine->SetService<Ticker>(std::make_unique<Ticker>("ticker"));
    EXPECT_EQ(&engine->service<Bell>(), &bell);
    EXPECT_EQ(Step(), (std::vector<std::string>{"default bell", "ticker"}));
    EXPECT_EQ(Step(), (std::vector<std::string>{"default bell", "ticker"}));
}

TEST_F(FrameServices, AReplacementKeepsItsTurnAndNullRestoresTheDefault) {
    engine->SetService<Ticker>(std::make_unique<Ticker>("t1"));
    engine->SetService<Bell>(std::make_unique<Bell>("bell"));
    engine->SetService<Ticker>(std::make_unique<Ticker>("t2"));
    EXPECT_EQ(g_log, std::vector<std::string>{"t1 freed"});
    EXPECT_EQ(Step(), (std::vector<std::string>{"t2", "bell"}));
    engine->SetService<Ticker>(nullptr);
    EXPECT_EQ(Step(), (std::vector<std::string>{"default ticker", "bell"}));
}

// A callback that swaps out the very provider calling it (a sign-in screen choosing another
// account) must not free that provider under its feet; a kind first asked for in a callback
// answers in the same poll.
TEST_F(FrameServices, ChangesMadeWhilePollingTakeEffectSafely) {
    auto first = std::make_unique<Ticker>("t1");
    first->onPoll = [this] {
        engine->SetService<Ticker>(std::make_unique<Ticker>("t2"));
        engine->service<Bell>();
    };
    engine->SetService<Ticker>(std::move(first));
    EXPECT_EQ(Step(), (std::vector<std::string>{"t1", "default bell", "t1 freed"}));
    EXPECT_EQ(Step(), (std::vector<std::string>{"t2", "default bell"}));
}

TEST_F(FrameServices, TheEngineFreesThemNewestFirst) {
    engine->SetService<Ticker>(std::make_unique<Ticker>("ticker"));
    engine->SetService<Bell>(std::make_unique<Bell>("bell"));
    g_log.clear();
    engine.reset();
    EXPECT_EQ(g_log, (std::vector<std::string>{"bell freed", "ticker freed"}));
}

}  // namespace
