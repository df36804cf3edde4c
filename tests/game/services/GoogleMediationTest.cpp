/*
 * Drives the ads component in a headless lobby and judges it mainly by the log lines its handlers
 * write, compared as exact sequences. The banner loads by itself with the scene, while
 * interstitials and rewarded ads are requested, awaited until loaded and then shown, with clicks
 * and keys fed in as a player would give them. The fixture records opened links, so a tap on a
 * creative can be checked as well. Tests that need another ad source replace the SDK service first
 * and then load the scene again, so that a new component works with it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/services/GoogleMediation.h"
#include "runtime/ads/AdOverlay.h"
#include "runtime/ads/AdSources.h"
#include "runtime/ads/AdsSdk.h"
#include "runtime/core/Assets.h"
#include "runtime/core/Log.h"
#include "runtime/input/Input.h"
#include "runtime/platform/NativeBridge.h"
#include "runtime/platform/TempDir.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Widget.h"
#include "services/ServicesDaemon.h"
#include "support/HeadlessGame.h"
#include "support/PollUntil.h"

namespace {

// The lobby with the log captured and links recorded instead of opened.
class GoogleMediationTest : public ::testing::Test {
  protected:
    // Capture and link handler are in place before the game is built, so nothing it does while
    // starting is missed.
    void SetUp() override {
        rt::Log::StartCapture();
        rt::NativeBridge::Instance().SetOpenUrlHandler(
            [this](const std::string& url) { opened.push_back(url); });
        game = std::make_unique<HeadlessGame>("Login");
    }
    // The link handler captures the fixture, and the bridge is a singleton that outlives it, so
    // the handler must be cleared here. The game goes first, while the handler is still valid.
    void TearDown() override {
        game.reset();
        rt::NativeBridge::Instance().SetOpenUrlHandler(nullptr);
        rt::Log::StopCapture();
    }

    // The lines the ads component wrote, in order.
    static std::vector<std::string> AdLines() {
        // Two phrases are enough: "event received" also matches the lines that continue with a
        // message or a reward. Other captured lines are left out, so the sequences compared hold
        // only the ads component's own.
        std::vector<std::string> out;
        for (const std::string& l : rt::Log::Captured())
            if (l.find("event received") != std::string::npos ||
                l.find("not ready yet") != std::string::npos)
                out.push_back(l);
        return out;
    }
    // Restarts the capture so that a sequence checked later begins here. The recorded links are
    // not cleared with it.
    static void ClearLog() {
        rt::Log::StopCapture();
        rt::Log::StartCapture();
    }
    // Looked up at each call because loading a scene again brings a new component. Call it only
    // while a scene that carries the component is loaded.
    GoogleMediation& Ads() {
        GoogleMediation* g = GoogleMediation::Instance();
        EXPECT_NE(g, nullptr);
        return *g;
    }
    rt::AdsSdk& Sdk() { return game->engine().service<rt::AdsSdk>(); }
    // Steps whole frames until `done`, at most `seconds` of game time.
    template <class Pred>
    void StepUntil(Pred done, double seconds = 3.0) {
        // Game time is counted at 60 frames a second, so the default of 3 s is at most 180 frames.
        // Nothing is returned on running out; the checks after the call have to notice.
        for (int f = 0; f < static_cast<int>(seconds * 60) && !done(); ++f) game->Step();
    }
    void Seconds(double s) { game->Step(static_cast<int>(s * 60)); }
    // Press and release go into separate frames, so the key is up again before the next press.
    void Escape() {
        game->Next([](rt::Engine& e) { e.input().FeedKey("escape", true); });
        game->Step();
        game->Next([](rt::Engine& e) { e.input().FeedKey("escape", false); });
        game->Step();
    }

    std::unique_ptr<HeadlessGame> game;
    // Grows over the whole test, so each check lists all the links opened so far.
    std::vector<std::string> opened;
};

using Lines = std::vector<std::string>;

}  // namespace

// The lobby carries the component under its version line; the banner loads by itself and
// shows at the top centre at 320 x 50 density-independent pixels.
TEST_F(GoogleMediationTest, TheLobbyShowsItsBannerAtTheTopCentre) {
    rt::GameObject* ads = game->engine().scene().Find("Lobby/Version/Ads");
    ASSERT_NE(ads, nullptr);
    EXPECT_EQ(ads->GetComponent<GoogleMediation>(), GoogleMediation::Instance());
    game->Step();
    EXPECT_TRUE(Sdk().initialized());
    EXPECT_EQ(Sdk().applicationId(), "local-ads-app");
    EXPECT_TRUE(Sdk().pauseOnBackground());
    // Exactly one loaded line is expected once the banner is visible, so a second load would fail
    // the next check.
    StepUntil([&] { return game->Visible("AdOverlay/Banner0"); });
    EXPECT_EQ(AdLines(), (Lines{"HandleAdLoaded event received"}));
    auto* banner = game->engine().scene().Find("AdOverlay/Banner0")->GetComponent<rt::Widget>();
    const rt::Rect r = banner->ScreenRect();
    // 96 dpi is density scale 1: the banner is 320 x 50 screen pixels.
    EXPECT_FLOAT_EQ(r.w, 320.0f);
    EXPECT_FLOAT_EQ(r.h, 50.0f);
    // The centre lies at 960, so the banner runs from x = 800 to 1120. Its top edge is y + h =
    // 1030 + 50 = 1080, since y counts upwards from the bottom of the screen.
    EXPECT_FLOAT_EQ(r.x + r.w / 2, 960.0f);
    EXPECT_FLOAT_EQ(r.y + r.h, 1080.0f);

    // On a 560 dpi phone of the same resolution the scale is 4.
    game->engine().screen().dpi = 560.0f;
    game->Step();
    // The same widget is measured again after one frame: 320 x 4 = 1280 wide and 50 x 4 = 200
    // high. The banner follows a change of density without a new request.
    EXPECT_FLOAT_EQ(banner->ScreenRect().w, 1280.0f);
    EXPECT_FLOAT_EQ(banner->ScreenRect().h, 200.0f);
}

TEST_F(GoogleMediationTest, TheRequestIsBuiltInItsFiveSteps) {
    const rt::AdRequest r = Ads().CreateAdRequest();
    EXPECT_EQ(r.testDevices,
              (Lines{"SIMULATOR", game->engine().config().GetString("ads.testDeviceId")}));
    // The comparison above reads the id from the same configuration and would also hold if both
    // sides were empty. The length rules that out.
    EXPECT_EQ(r.testDevices[1].size(), 32u);
    EXPECT_EQ(r.keywords, (Lines{"game"}));
    // An unset flag and a flag set to false are different requests, so presence and value are
    // checked separately.
    ASSERT_TRUE(r.childDirected.has_value());
    EXPECT_FALSE(*r.childDirected);
    ASSERT_EQ(r.extras.size(), 1u);
    EXPECT_EQ(r.extras[0], (std::pair<std::string, std::string>{"color_bg", "9B30FF"}));
}

TEST_F(GoogleMediationTest, RequestBannerTwiceLeavesExactlyOneBanner) {
    Ads().RequestBanner();
    Ads().RequestBanner();
    // Checked before any frame has run, so the replaced banner must already be destroyed inside
    // the second request and not when the new one loads.
    EXPECT_EQ(Sdk().LiveAds(rt::AdFormat::Banner), 1u);
    Seconds(1.0);
    EXPECT_EQ(Sdk().VisibleBanners().size(), 1u);
    // The one on screen must be the banner the component currently holds, not a leftover it can no
    // longer reach.
    EXPECT_EQ(Sdk().VisibleBanners()[0], Ads().bannerView.get());
    EXPECT_FALSE(game->Visible("AdOverlay/Banner1"));
    // Only the banner that is still there answered.
    EXPECT_EQ(AdLines(), (Lines{"HandleAdLoaded event received"}));
}

// No frame is stepped during the whole test. The first pair of shows finds nothing requested, the
// second finds requests whose loads have not completed, and both must give the same answer and
// leave the foreground empty.
TEST_F(GoogleMediationTest, ShowingBeforeTheLoadHasCompletedSaysNotReady) {
    Ads().ShowInterstitial();
    Ads().ShowRewardedAd();
    Ads().RequestInterstitial();
    Ads().CreateAndLoadRewardedAd();
    Ads().ShowInterstitial();
    Ads().ShowRewardedAd();
    EXPECT_EQ(AdLines(), (Lines{"Interstitial is not ready yet", "Rewarded ad is not ready yet",
                                "Interstitial is not ready yet", "Rewarded ad is not ready yet"}));
    EXPECT_EQ(Sdk().Foreground(), nullptr);
}

// A reward is only a log line: nothing stored, nothing else said.
TEST_F(GoogleMediationTest, ARewardOfTenCoinsIsOneExactLineAndChangesNothing) {
    game->Step(3);
    const auto before = game->prefs().Entries();
    ClearLog();
    // The handler is called directly and needs some ad as sender; the banner is at hand, so no
    // rewarded ad has to be loaded and played.
    rt::Ad& any = *Ads().bannerView;
    Ads().HandleUserEarnedReward(any, rt::AdEventArgs{{}, rt::Reward{"coins", 10}});
    // Compares the entire captured log, not just AdLines, so an extra line from anywhere fails the
    // check.
    EXPECT_EQ(rt::Log::Captured(), (Lines{"HandleRewardedAdRewarded event received for 10 coins"}));
    // Three more frames give a delayed write to the preferences the chance to show up.
    game->Step(3);
    EXPECT_EQ(game->prefs().Entries(), before);
    // The table pins down the number format. 0.1 + 0.2 is slightly more than 0.3 in binary and
    // must still read "0.3", a whole number of 15 digits is written out in full, and 1e20 switches
    // to exponent form.
    for (const auto& [amount, text] :
         std::vector<std::pair<double, std::string>>{{10, "10"},
                                                     {2.5, "2.5"},
                                                     {0.1 + 0.2, "0.3"},
                                                     {1e20, "1e+20"},
                                                     {-3, "-3"},
                                                     {123456789012345.0, "123456789012345"}})
        EXPECT_EQ(GoogleMediation::AmountText(amount), text) << amount;
}

// Interstitial: load, open, leave the application through the creative's link, close after
// the close button has appeared at 2 s.
TEST_F(GoogleMediationTest, AnInterstitialOpensLeavesAndCloses) {
    // Lets the lobby's banner finish loading first; its loaded line would otherwise land in the
    // interstitial's sequence.
    Seconds(1.0);
    ClearLog();
    Ads().RequestInterstitial();
    StepUntil([&] { return Ads().interstitial->IsLoaded(); });
    Ads().ShowInterstitial();
    game->Step(2);
    EXPECT_TRUE(game->Visible("AdOverlay/FullScreen"));
    EXPECT_FALSE(game->Visible("AdOverlay/FullScreen/Close"));
    game->Click("AdOverlay/FullScreen/Creative");
    game->Step(2);
    EXPECT_EQ(opened, (Lines{"https://zandokai.example/online"}));
    // Together with the frames already stepped this passes the 2 s mark, so the close button must
    // be there now.
    Seconds(2.0);
    ASSERT_TRUE(game->Visible("AdOverlay/FullScreen/Close"));
    game->Click("AdOverlay/FullScreen/Close");
    game->Step(2);
    EXPECT_FALSE(game->Visible("AdOverlay/FullScreen"));
    EXPECT_EQ(AdLines(), (Lines{"HandleInterstitialLoaded event received",
                                "HandleInterstitialOpened event received",
                                "HandleInterstitialLeftApplication event received",
                                "HandleInterstitialClosed event received"}));
    // Nothing reloads by itself.
    Ads().ShowInterstitial();
    // An interstitial is good for one showing. Another one needs a new request.
    EXPECT_EQ(AdLines().back(), "Interstitial is not ready yet");
}

// While the interstitial covers the screen, the lobby's buttons and keys do not act: taps land
// on the ad, and Escape does not close it before its close button is there.
TEST_F(GoogleMediationTest, InputDuringAnInterstitialDoesNotReachTheLobby) {
    Ads().RequestInterstitial();
    StepUntil([&] { return Ads().interstitial->IsLoaded(); });
    Ads().ShowInterstitial();
    game->Step(2);
    // These clicks aim at lobby buttons lying under the ad. If one got through, the checks below
    // would find a stored mode, a pending scene or a request to quit.
    game->Click("Lobby/SingleGame");
    game->Click("Lobby/OnlineGame");
    game->Click("Lobby/Quit");
    game->Step(3);
    Escape();
    game->Next([](rt::Engine& e) { e.input().FeedKey("return", true); });
    game->Step(2);
    EXPECT_TRUE(game->Visible("AdOverlay/FullScreen"));
    EXPECT_FALSE(game->prefs().HasKey("Mode"));
    EXPECT_EQ(game->engine().pendingScene(), "");
    EXPECT_FALSE(game->engine().quitRequested());
    // The button must not even be left looking pressed, as it would be if it had received the
    // start of the tap.
    EXPECT_EQ(
        game->engine().scene().Find("Lobby/SingleGame")->GetComponent<rt::Button>()->pressed(),
        false);
    // Once it is closed, the lobby answers again.
    Seconds(2.0);
    game->Click("AdOverlay/FullScreen/Close");
    game->Step(2);
    EXPECT_FALSE(game->Visible("AdOverlay/FullScreen"));
    game->Click("Lobby/SingleGame");
    game->Step(2);
    // The same click that did nothing before now stores mode 2. This shows that the ad was what
    // held it back, not a button that does not work.
    EXPECT_EQ(game->prefs().GetInt("Mode"), 2);
}

TEST_F(GoogleMediationTest, ATapOnTheBannerOpensLeavesAndComesBack) {
    StepUntil([&] { return game->Visible("AdOverlay/Banner0"); });
    game->Click("AdOverlay/Banner0");
    game->Step(2);
    EXPECT_EQ(opened, (Lines{"https://zandokai.example/online"}));
    EXPECT_EQ(AdLines(),
              (Lines{"HandleAdLoaded event received", "HandleAdOpened event received",
                     "HandleAdLeftApplication event received", "HandleAdClosed event received"}));
    // For a banner, "closed" means coming back from its link, so it must stay on screen.
    EXPECT_TRUE(game->Visible("AdOverlay/Banner0"));
}

// Rewarded: the countdown runs 5 s, the reward comes, then close; left early it earns nothing;
// a show after a destroy fails to show. The old rewarded ad is not destroyed by a new one.
TEST_F(GoogleMediationTest, ARewardedAdCountsDownRewardsAndCloses) {
    Seconds(1.0);
    ClearLog();
    Ads().CreateAndLoadRewardedAd();
    StepUntil([&] { return Ads().rewardedAd->IsLoaded(); });
    Ads().ShowRewardedAd();
    Seconds(2.0);
    EXPECT_TRUE(game->Visible("AdOverlay/FullScreen/Countdown"));
    EXPECT_FALSE(game->Visible("AdOverlay/FullScreen/Close"));
    auto* countdown =
        game->engine().scene().Find("AdOverlay/FullScreen/Countdown")->GetComponent<rt::Label>();
    // 2 of the 5 seconds are over, which leaves 3.
    EXPECT_EQ(countdown->text, "Reward in 3 s");
    game->Click("AdOverlay/FullScreen/Creative");
    // 2 + 3.1 = 5.1 s, just past the end of the countdown, when the reward is due and the close
    // button appears.
    Seconds(3.1);
    ASSERT_TRUE(game->Visible("AdOverlay/FullScreen/Close"));
    game->Click("AdOverlay/FullScreen/Close");
    game->Step(2);
    EXPECT_EQ(opened, (Lines{"https://zandokai.example/coins"}));
    // The tap on the creative opened its link, yet no line about leaving the application is
    // expected here, unlike for the interstitial and the banner.
    EXPECT_EQ(AdLines(), (Lines{"HandleRewardedAdLoaded event received",
                                "HandleRewardedAdOpening event received",
                                "HandleRewardedAdRewarded event received for 10 coins",
                                "HandleRewardedAdClosed event received"}));

    // Early: Escape leaves it before the countdown ends, without a reward.
    ClearLog();
    Ads().CreateAndLoadRewardedAd();
    StepUntil([&] { return Ads().rewardedAd->IsLoaded(); });
    Ads().ShowRewardedAd();
    Seconds(1.0);
    Escape();
    // Waits longer than the countdown had left, so a reward from a timer still running after the
    // close would be caught.
    Seconds(5.0);
    EXPECT_EQ(AdLines(), (Lines{"HandleRewardedAdLoaded event received",
                                "HandleRewardedAdOpening event received",
                                "HandleRewardedAdClosed event received"}));

    ClearLog();
    // Keeps a handle to the previous ad so that its state can still be read after the component
    // has moved on to the new one.
    auto old = Ads().rewardedAd;
    Ads().CreateAndLoadRewardedAd();
    EXPECT_NE(old->state(), rt::Ad::State::Destroyed);
    StepUntil([&] { return Ads().rewardedAd->IsLoaded(); });
    Ads().rewardedAd->Destroy();
    // Shown on the ad itself, past the component's own readiness check, which would only have
    // logged "not ready yet". This is the way to the failed-to-show handler.
    Ads().rewardedAd->Show();
    game->Step(2);
    EXPECT_EQ(
        AdLines(),
        (Lines{"HandleRewardedAdLoaded event received",
               "HandleRewardedAdFailedToShow event received with message: the ad was destroyed"}));
}

// Every load failure reaches its handler once, with the SDK's message.
TEST_F(GoogleMediationTest, LoadFailuresReachTheirHandlersOnce) {
    rt::test::TempDir dir;
    rt::test::WriteBytes(dir / "banner.png", "not a png");
    // Only the banner has an entry, and its file is no PNG, so it fails on the creative. The
    // interstitial and the rewarded ad have no entry at all and fail with "no fill".
    rt::test::WriteBytes(dir / "house.json", R"({"banner":{"image":"banner.png"}})");
    game->engine().SetService<rt::AdsSdk>(
        std::make_unique<rt::AdsSdk>(std::make_unique<rt::EmbeddedAdSource>(dir.Path(), 0.1)));
    // Loading the scene again gives a new component that asks the replaced SDK for its banner. The
    // log is cleared before the first frame, so the banner's failure is still captured.
    game->engine().LoadScene("Login");
    ClearLog();
    game->Step();
    Ads().RequestInterstitial();
    Ads().CreateAndLoadRewardedAd();
    Seconds(1.0);
    EXPECT_EQ(AdLines(),
              (Lines{"HandleFailedToReceiveAd event received with message: the creative is not a "
                     "readable PNG",
                     "HandleInterstitialFailedToLoad event received with message: no fill",
                     "HandleRewardedAdFailedToLoad event received with message: no fill"}));
    EXPECT_FALSE(game->Visible("AdOverlay/Banner0"));
}

TEST_F(GoogleMediationTest, TurnedOffThereAreNoAdsAnywhere) {
    // Must come before the scene is loaded again: the lobby already built still has its ads
    // object.
    game->engine().config().ApplyOverride("ads.enabled=false");
    game->engine().LoadScene("Login");
    Seconds(1.0);
    EXPECT_EQ(game->engine().scene().Find("Lobby/Version/Ads"), nullptr);
    EXPECT_EQ(game->engine().scene().Find("AdOverlay"), nullptr);
    game->engine().LoadScene("GPGSTest");
    game->Step();
    EXPECT_EQ(game->engine().scene().Find("GPGSTest/Panel/ShowInterstitial"), nullptr);
    EXPECT_TRUE(AdLines().empty());
}

// The test panel's buttons load and show each kind by hand.
TEST_F(GoogleMediationTest, TheTestPanelLoadsAndShowsBothKinds) {
    game->engine().LoadScene("GPGSTest");
    game->Step();
    ClearLog();
    game->Click("GPGSTest/Panel/ShowInterstitial");
    game->Click("GPGSTest/Panel/LoadInterstitial");
    game->Click("GPGSTest/Panel/LoadRewarded");
    Seconds(1.0);
    game->Click("GPGSTest/Panel/ShowInterstitial");
    game->Step(2);
    EXPECT_TRUE(game->Visible("AdOverlay/FullScreen"));
    const Lines lines = AdLines();
    // The two loads run side by side, so their order is left open. Only the ends are fixed: the
    // show that came too early is first, the opening last, and the rewarded load somewhere
    // between.
    EXPECT_EQ(lines.front(), "Interstitial is not ready yet");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HandleRewardedAdLoaded event received"),
              lines.end());
    EXPECT_EQ(lines.back(), "HandleInterstitialOpened event received");
}

// The same events, in the same order, from a real zandokai-services serving the house ads.
TEST_F(GoogleMediationTest, TheAdServerGivesTheSameEventsInTheSameOrder) {
    rt::test::TempDir dir;
    const std::filesystem::path ads = dir / "ads";
    std::filesystem::create_directories(ads);
    // The images are the game's own, but the links written next to them are different. Finding
    // those links in the opened list proves that the ads came through the server.
    for (const char* f : {"banner.png", "interstitial.png", "rewarded.png"})
        std::filesystem::copy_file(rt::Assets::Path(std::string("ads/") + f), ads / f);
    rt::test::WriteBytes(ads / "banner.link", "https://ads.example/banner\n");
    rt::test::WriteBytes(ads / "interstitial.link", "https://ads.example/inter\n");
    rt::test::WriteBytes(ads / "rewarded.link", "javascript:alert(1)\n");
    ServicesDaemon daemon((dir / "services.db").string(), {"--ads", ads.string()});
    ASSERT_TRUE(daemon.Start());
    const std::string url = "http://127.0.0.1:" + std::to_string(daemon.port());
    game->engine().SetService<rt::AdsSdk>(
        std::make_unique<rt::AdsSdk>(std::make_unique<rt::RemoteAdSource>(url)));
    game->engine().LoadScene("Login");
    ClearLog();
    // Real sockets: wait in real time as well as frames, bounded.
    auto wait = [&](auto done) {
        // Steps one frame between polls, 10 ms apart, for at most 5 s of real time. Running out is
        // not reported here, so the comparisons that follow have to catch it.
        zktest::PollUntil(
            std::chrono::seconds(5),
            [&] {
                if (done()) return true;
                game->Step();
                return false;
            },
            std::chrono::milliseconds(10));
    };
    wait([&] { return game->Visible("AdOverlay/Banner0"); });
    game->Click("AdOverlay/Banner0");
    game->Step(2);
    Ads().RequestInterstitial();
    wait([&] { return Ads().interstitial->IsLoaded(); });
    Ads().ShowInterstitial();
    game->Step(2);
    game->Click("AdOverlay/FullScreen/Creative");
    Seconds(2.1);
    game->Click("AdOverlay/FullScreen/Close");
    game->Step(2);
    Ads().CreateAndLoadRewardedAd();
    wait([&] { return Ads().rewardedAd->IsLoaded(); });
    Ads().ShowRewardedAd();
    game->Step(2);
    // Its link is not http(s): the tap opens nothing.
    game->Click("AdOverlay/FullScreen/Creative");
    Seconds(5.1);
    game->Click("AdOverlay/FullScreen/Close");
    game->Step(2);
    Ads().rewardedAd->Destroy();
    // Two ways to show a destroyed ad: through the component, which finds it not ready, and
    // directly on the ad, which reports a failure to show. Both lines are expected, in this order.
    Ads().ShowRewardedAd();
    Ads().rewardedAd->Show();
    game->Step(2);
    // Three creatives were tapped but only two links opened; the rewarded ad's is refused because
    // of its scheme.
    EXPECT_EQ(opened, (Lines{"https://ads.example/banner", "https://ads.example/inter"}));
    EXPECT_EQ(
        AdLines(),
        (Lines{"HandleAdLoaded event received", "HandleAdOpened event received",
               "HandleAdLeftApplication event received", "HandleAdClosed event received",
               "HandleInterstitialLoaded event received", "HandleInterstitialOpened event received",
               "HandleInterstitialLeftApplication event received",
               "HandleInterstitialClosed event received", "HandleRewardedAdLoaded event received",
               "HandleRewardedAdOpening event received",
               "HandleRewardedAdRewarded event received for 10 coins",
               "HandleRewardedAdClosed event received", "Rewarded ad is not ready yet",
               "HandleRewardedAdFailedToShow event received with message: the ad was destroyed"}));

    // No fill from the server, and a creative there that is no PNG.
    std::filesystem::remove(ads / "interstitial.png");
    // The server is still running while its directory changes, so the new requests must be
    // answered from the files as they are now.
    rt::test::WriteBytes(ads / "rewarded.png", "no png here");
    ClearLog();
    Ads().RequestInterstitial();
    Ads().CreateAndLoadRewardedAd();
    wait([&] { return AdLines().size() >= 2; });
    // Both answers are in; ten more frames would bring out a duplicate.
    game->Step(10);
    Lines got = AdLines();
    // The two answers come over the network in either order. Sorting puts the interstitial's line
    // first whichever arrived first.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Lines{"HandleInterstitialFailedToLoad event received with message: no fill",
                          "HandleRewardedAdFailedToLoad event received with message: the creative "
                          "is not a readable PNG"}));
    EXPECT_EQ(daemon.Stop(), 0);
}

// The ads belong to the scene that carries the component: the match has no banner over it.
TEST_F(GoogleMediationTest, LeavingTheLobbyTakesItsBannerAlong) {
    // The banner has to be up first, or its absence in the match would prove nothing.
    StepUntil([&] { return game->Visible("AdOverlay/Banner0"); });
    game->engine().LoadScene("Game");
    game->Step(30);
    // The SDK is a service of the engine and outlives the scene, so a count of zero means that the
    // banner itself was destroyed and not merely hidden.
    EXPECT_EQ(Sdk().LiveAds(rt::AdFormat::Banner), 0u);
    EXPECT_TRUE(Sdk().VisibleBanners().empty());
    EXPECT_EQ(game->engine().scene().Find("AdOverlay"), nullptr);
}
