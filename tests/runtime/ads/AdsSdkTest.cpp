/*
 * Checks the ad SDK from the parsing of a server's answer up to the events an ad raises. Some
 * tests feed fixed values to the parser, the link check and the query builder. The others give an
 * AdsSdk a source, either a folder or a local HTTP server, attach a Recorder to each ad, call
 * LoadAd and drive Poll with a clock of their own. The number of recorded events is checked as
 * well as their text, so a repeated one fails too.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "runtime/ads/AdSources.h"
#include "runtime/ads/AdsSdk.h"
#include "runtime/core/Assets.h"
#include "runtime/platform/TempDir.h"
#include "support/PollUntil.h"

namespace {

std::string Base64(const std::string& bytes) {
    // The encoded length counts a terminating zero, which the resize drops: 10 bytes give 16
    // characters with padding, so 17 are reserved and 16 kept.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

std::string ShippedPng() {
    std::string bytes;
    std::ifstream in(rt::Assets::Path("ads/banner.png"), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
}

// Records every event of one ad as "<event>[: message]".
struct Recorder {
    std::vector<std::string> events;
    // The handlers keep a pointer to this Recorder, so it must stay in place, neither copied nor
    // moved, for as long as the ad can raise events.
    void Attach(rt::Ad& ad) {
        auto add = [this](const char* name) {
            return [this, name](rt::Ad&, const rt::AdEventArgs& a) {
                events.push_back(a.message.empty() ? name : std::string(name) + ": " + a.message);
            };
        };
        ad.OnAdLoaded += add("loaded");
        ad.OnAdFailedToLoad += add("failed");
        ad.OnAdOpening += add("opening");
        ad.OnAdClosed += add("closed");
        ad.OnAdLeavingApplication += add("left");
        ad.OnAdFailedToShow += add("failedToShow");
        ad.OnUserEarnedReward += add("reward");
    }
};

// Polls like the engine's frames until `done` or a bounded wall time runs out.
template <class Pred>
void PollUntil(rt::AdsSdk& sdk, double& now, Pred done, double seconds = 10.0) {
    // Each try moves the clock by 1/60 s but pauses only 2 ms, while the limit counts real
    // seconds. The clock is a reference, so the caller can go on from where it stopped. Running
    // out of time raises no failure here; the caller's check on the events does.
    zktest::PollUntil(
        zktest::Seconds(seconds),
        [&] {
            if (done()) return true;
            now += 1.0 / 60.0;
            sdk.Poll(now, nullptr);
            return false;
        },
        std::chrono::milliseconds(2));
}

}  // namespace

// The endpoint's answers, each read into exactly one outcome with a reason a person can read.
TEST(AdAnswerTest, EveryAnswerIsAFillOrAFailureWithItsReason) {
    const std::string png = ShippedPng();
    ASSERT_FALSE(png.empty());
    // The rows fail at different steps. A JSON error body adds its message to the status, an HTML
    // one does not. "AAAA" is proper base64 for three bytes, so that row gets past the creative
    // and fails on the link.
    struct Case {
        long status;
        std::string body;
        bool ok;
        std::string message;
    } cases[] = {
        {204, "", false, "no fill"},
        {500, R"({"error":"internal","message":"the creative cannot be read"})", false,
         "the ad server answered HTTP 500: the creative cannot be read"},
        {503, "<html>busy</html>", false, "the ad server answered HTTP 503"},
        {200, "not json", false, "malformed ad answer: not a JSON object"},
        {200, "[1,2]", false, "malformed ad answer: not a JSON object"},
        {200, R"({"link":"https://a.example/"})", false, "malformed ad answer: no creative"},
        {200, R"({"creative":7})", false, "malformed ad answer: no creative"},
        {200, R"({"creative":"!!!!"})", false, "malformed ad answer: the creative is not base64"},
        {200, R"({"creative":""})", false, "malformed ad answer: the creative is not base64"},
        {200, R"({"creative":"AAAA","link":5})", false,
         "malformed ad answer: the link is not text"},
        {200, R"({"creative":")" + Base64(png) + R"(","link":"https://a.example/x"})", true, ""},
    };
    for (const Case& c : cases) {
        const rt::AdFetchResult r = rt::ParseAdAnswer(c.status, c.body);
        EXPECT_EQ(r.ok, c.ok) << c.status << " " << c.body.substr(0, 40);
        EXPECT_EQ(r.message, c.message) << c.body.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(std::string(r.png.begin(), r.png.end()), png);
            EXPECT_EQ(r.link, "https://a.example/x");
        }
    }
}

TEST(AdAnswerTest, OnlyHttpAndHttpsLinksOpen) {
    for (const char* yes : {"http://a.example", "https://a.example/path?q=1"})
        EXPECT_TRUE(rt::AdsSdk::OpenableLink(yes)) << yes;
    // These fail for different reasons: no host after the scheme, another scheme, a missing colon,
    // a leading space. The text is taken as given, with no trimming.
    for (const char* no : {"", "https://", "http:///x", "file:///etc/passwd", "javascript:alert(1)",
                           "market://details?id=x", "HTTPS//a", " https://a.example"})
        EXPECT_FALSE(rt::AdsSdk::OpenableLink(no)) << no;
}

TEST(AdAnswerTest, TheQueryCarriesEveryFieldOfTheRequestEscaped) {
    const rt::AdRequest request = rt::AdRequest::Builder()
                                      .AddTestDevice("SIMULATOR")
                                      .AddKeyword("game & fun")
                                      .TagForChildDirectedTreatment(false)
                                      .AddExtra("color_bg", "9B30FF")
                                      .Build();
    // The whole string is compared, so names, order and escaping are all fixed. The order is not
    // that of the builder calls: keyword comes before testDevice. An unescaped & would end the
    // keyword early, and a child tag of false is still sent.
    EXPECT_EQ(rt::RemoteAdSource::Query(rt::AdFormat::Rewarded, "unit/1", request),
              "/v1/ads?unit=unit%2F1&format=rewarded&keyword=game%20%26%20fun&testDevice=SIMULATOR"
              "&childDirected=false&extra.color_bg=9B30FF");
}

// House ads from a folder: a load answers only after the simulated delay, and every way it
// can go wrong is one failed event with its reason, never a crash.
TEST(EmbeddedAdsTest, LoadsAfterTheDelayAndFailsOncePerBadCreative) {
    rt::test::TempDir dir;
    // The banner is a real picture, the interstitial has a .png name but other bytes, and the
    // rewarded entry names a path that climbs out of the folder.
    rt::test::WriteBytes(dir / "banner.png", ShippedPng());
    rt::test::WriteBytes(dir / "interstitial.png", "GIF89a not a png at all");
    rt::test::WriteBytes(
        dir / "house.json",
        R"({"banner":{"image":"banner.png","link":"https://a.example/"},)"
        R"("interstitial":{"image":"interstitial.png"},"rewarded":{"image":"../banner.png"}})");
    rt::AdsSdk sdk(std::make_unique<rt::EmbeddedAdSource>(dir.Path(), 0.5));
    double now = 0.0;
    auto banner = sdk.CreateBanner("b", rt::AdSize::Banner(), rt::AdPosition::Top);
    auto inter = sdk.CreateInterstitial("i");
    auto reward = sdk.CreateRewarded("r");
    Recorder b, i, r;
    b.Attach(*banner);
    i.Attach(*inter);
    r.Attach(*reward);
    banner->LoadAd({});
    inter->LoadAd({});
    reward->LoadAd({});
    // At 0.25 s the simulated 0.5 s has not passed, so nothing may be reported yet.
    sdk.Poll(now += 0.25, nullptr);
    EXPECT_TRUE(b.events.empty());
    EXPECT_FALSE(banner->IsLoaded());
    // Sixty frames bring the clock to 1.25 s, past the delay whether it runs from LoadAd or from
    // the first Poll.
    for (int f = 0; f < 60; ++f) sdk.Poll(now += 1.0 / 60.0, nullptr);
    EXPECT_EQ(b.events, (std::vector<std::string>{"loaded"}));
    EXPECT_EQ(i.events, (std::vector<std::string>{"failed: the creative is not a readable PNG"}));
    // A name that leaves the folder is not read: nothing to show.
    EXPECT_EQ(r.events, (std::vector<std::string>{"failed: no fill"}));
    // The banner counts as visible without a call to Show: loading is enough.
    EXPECT_EQ(sdk.VisibleBanners().size(), 1u);
    // 640 is the pixel width of the shipped banner.png; a picture of another width needs a new
    // number here.
    EXPECT_EQ(banner->creative().picture->width, 640);

    rt::AdsSdk missing(std::make_unique<rt::EmbeddedAdSource>(dir / "nowhere", 0.0));
    auto lone = missing.CreateRewarded("r");
    Recorder l;
    l.Attach(*lone);
    lone->LoadAd({});
    for (int f = 0; f < 5; ++f) missing.Poll(f, nullptr);
    EXPECT_EQ(l.events, (std::vector<std::string>{"failed: no fill"}));
}

// A server that fails in each way it can: a refused connection, a server error, a malformed
// body, a body that is not a PNG. Each load ends in exactly one failed event.
TEST(RemoteAdsTest, EachFailureOfTheServerIsOneFailedEvent) {
    httplib::Server server;
    server.Get("/v1/ads", [](const httplib::Request& req, httplib::Response& res) {
        const std::string unit = req.get_param_value("unit");
        if (unit == "error") {
            res.status = 500;
            res.set_content(R"({"error":"internal","message":"boom"})", "application/json");
        } else if (unit == "malformed") {
            res.set_content(R"({"creative":)", "application/json");
        } else if (unit == "notpng") {
            // The JSON and the base64 are both well formed, so only the decoding of the picture
            // can reject this one.
            res.set_content(R"({"creative":")" + Base64("plain text") + R"("})",
                            "application/json");
        } else {
            res.status = 204;
        }
    });
    // Binding first gives the port before the thread starts. The assertion comes before the thread
    // as well: a fatal one returns from the test, and destroying a joinable thread ends the
    // program.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    // Waits for the accept loop, so that the later stop finds a running server and join can
    // finish.
    zktest::PollUntil(std::chrono::seconds(5), [&] { return server.is_running(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    struct Case {
        std::string base, unit, message;
    } cases[] = {
        {base, "error", "the ad server answered HTTP 500: boom"},
        {base, "malformed", "malformed ad answer: not a JSON object"},
        {base, "notpng", "the creative is not a readable PNG"},
        {base, "empty", "no fill"},
    };
    for (const Case& c : cases) {
        rt::AdsSdk sdk(std::make_unique<rt::RemoteAdSource>(c.base));
        auto ad = sdk.CreateInterstitial(c.unit);
        Recorder rec;
        rec.Attach(*ad);
        ad->LoadAd({});
        double now = 0.0;
        PollUntil(sdk, now, [&] { return !rec.events.empty(); });
        // One more stretch of frames: nothing else may come.
        for (int f = 0; f < 10; ++f) sdk.Poll(now += 0.1, nullptr);
        // EXPECT lets the loop go on to the stop and join below; an ASSERT would leave while the
        // thread is still joinable.
        EXPECT_EQ(rec.events, (std::vector<std::string>{"failed: " + c.message})) << c.unit;
    }
    server.stop();
    serving.join();

    // Nobody listens on the port any more.
    rt::AdsSdk sdk(std::make_unique<rt::RemoteAdSource>(base));
    auto ad = sdk.CreateBanner("b", rt::AdSize::Banner(), rt::AdPosition::Top);
    Recorder rec;
    rec.Attach(*ad);
    ad->LoadAd({});
    double now = 0.0;
    PollUntil(sdk, now, [&] { return !rec.events.empty(); });
    ASSERT_EQ(rec.events.size(), 1u);
    // Only the start is compared, since the rest depends on how the connection failed; rfind with
    // position 0 gives 0 just when the text begins with the prefix.
    EXPECT_EQ(rec.events[0].rfind("failed: network error: ", 0), 0u) << rec.events[0];
}

// Destroying an ad silences it: a load on its way answers nothing, and a show after the
// destroy fails to show.
TEST(AdsSdkTest, ADestroyedAdSaysNothingButFailedToShow) {
    rt::AdsSdk sdk(std::make_unique<rt::EmbeddedAdSource>(rt::Assets::Path("ads"), 0.1));
    auto ad = sdk.CreateRewarded("r");
    Recorder rec;
    rec.Attach(*ad);
    ad->LoadAd({});
    ad->Destroy();
    // The clock runs to 1.45 s, far past the 0.1 s delay, so a late answer would show. The Poll
    // after Show uses 2.0 to keep time moving forward.
    for (int f = 0; f < 30; ++f) sdk.Poll(f * 0.05, nullptr);
    EXPECT_TRUE(rec.events.empty());
    ad->Show();
    sdk.Poll(2.0, nullptr);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"failedToShow: the ad was destroyed"}));
    // The handle still exists, but a destroyed ad is no longer counted as live.
    EXPECT_EQ(sdk.LiveAds(rt::AdFormat::Rewarded), 0u);
}
