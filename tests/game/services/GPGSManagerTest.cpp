// The account side of the game-services gateway against a provider that answers a frame later.
#include <gtest/gtest.h>

#include "game/lobby/ConfigData.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"
#include "runtime/services/GameServicesSdk.h"
#include "support/AccountServices.h"
#include "support/HeadlessGame.h"

namespace {

class GameServicesAccount : public ::testing::Test {
  protected:
    void SetUp() override {
        rt::Log::StartCapture();
        engine_.RegisterScene("Room", [](rt::Scene&) {});
        engine_.RegisterScene("Other", [](rt::Scene&) {});
        engine_.LoadScene("Room");
    }
    void TearDown() override { rt::Log::StopCapture(); }
    AccountServices& Plug(bool signedIn) {
        auto provider = std::make_unique<AccountServices>(signedIn);
        AccountServices& p = *provider;
        engine_.SetService<rt::GameServicesSdk>(std::move(provider));
        return p;
    }
    void Step() { engine_.Step(1.0f / 60.0f); }

    rt::Engine engine_{rt::EngineServices{}};
};

TEST_F(GameServicesAccount, WithoutAProviderEverySignInFails) {
    GPGSManager* g = GPGSManager::GetI();
    g->LoginState = 2;
    g->LogIn();
    EXPECT_EQ(g->LoginState, 2);  // answered on the next frame, not inside the call
    Step();
    EXPECT_EQ(g->LoginState, 0);
    EXPECT_FALSE(g->Authenticated());
    EXPECT_EQ(g->DisplayName(), "");
    EXPECT_EQ(rt::Log::CountCaptured("Login Fail "), 1);
}

TEST_F(GameServicesAccount, SuccessWithoutAUserRecordLeavesTheStateAlone) {
    Plug(false);
    GPGSManager* g = GPGSManager::GetI();
    g->LoginState = 2;
    g->SignInCallback(true, "");
    EXPECT_EQ(g->LoginState, 2);
    EXPECT_EQ(g->UserName, "");
    EXPECT_EQ(rt::Log::CountCaptured("!! SignInCallback Error Null : "), 1);
}

TEST_F(GameServicesAccount, ConfiguresOnceAndSignsIn) {
    AccountServices& services = Plug(false);
    GPGSManager* g = GPGSManager::GetI();
    g->InitializeGPGS();  // done already when the manager was created
    g->LogIn();
    Step();
    EXPECT_EQ(services.configured, 1);
    EXPECT_EQ(g->LoginState, 1);
    EXPECT_EQ(g->UserName, "Kim");
    EXPECT_EQ(g->DisplayName(), "Kim");
    EXPECT_EQ(rt::Log::CountCaptured("InitializeGPGS:EnableSavedGames()"), 1);
    g->LogOut();
    EXPECT_FALSE(g->Authenticated());
    EXPECT_EQ(g->LoginState, 1);  // the lobby, not the gateway, writes the shown state
}

// A scene change while the provider is still answering takes the manager with it; the
// answer then reaches nobody.
TEST_F(GameServicesAccount, AnswerAfterTheSceneChangedIsDropped) {
    AccountServices& services = Plug(false);
    GPGSManager::GetI()->LogIn();
    engine_.LoadScene("Other");
    Step();
    EXPECT_EQ(services.signIns, 1);
    EXPECT_TRUE(services.SignedIn());
    EXPECT_EQ(rt::Log::CountCaptured("Login Fail "), 0);
    EXPECT_EQ(GPGSManager::GetI()->LoginState, 0);  // a new manager in the new scene
}

}  // namespace

// The gateway's own object carries the configuration object's name. The configuration keeps
// its rule (its first instance lives on, later ones remove themselves) because that rule
// follows its component, not the name.
TEST(GameServicesObject, SharesTheConfigurationsNameWithoutDisturbingIt) {
    HeadlessGame game("Login");
    game.Step();
    GPGSManager* g = GPGSManager::GetI();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->gameObject().name(), "ConfigData");
    EXPECT_EQ(g->GetComponent<ConfigData>(), nullptr);
    ConfigData* config = ConfigData::GetI();
    ASSERT_NE(config, nullptr);
    EXPECT_NE(&config->gameObject(), &g->gameObject());
    EXPECT_EQ(ConfigData::instanceCount, 1);

    game.engine().LoadScene("Login");  // back to the lobby: a second configuration removes itself
    game.Step(2);
    EXPECT_EQ(ConfigData::GetI(), config);
    EXPECT_EQ(ConfigData::instanceCount, 2);
    ASSERT_NE(GPGSManager::GetI(), nullptr);
    EXPECT_EQ(GPGSManager::GetI()->gameObject().name(), "ConfigData");
    EXPECT_EQ(game.engine().scene().FindObjectsOfType<ConfigData>(true).size(), 1u);
}
