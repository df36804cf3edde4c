/*
 * Runs three kinds of ad from one component: the settings give the unit ids, the SDK builds the ad
 * objects, and their events come back to the Handle methods. Start initializes the SDK and asks
 * for the banner. The interstitial and the rewarded ad wait for a caller to request them, and must
 * have loaded before their Show methods do more than log. Every request creates the ad, attaches
 * handlers through Bind and then loads it. The shared `instance` pointer is set by Instance() or
 * Start, whichever comes first, and cleared when that component is destroyed.
 */
#include "game/services/GoogleMediation.h"

#include <cstdio>

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/Config.h"

GoogleMediation* GoogleMediation::instance = nullptr;

// Gives null only when no engine is running, which callers have to check. The scene is searched
// before anything is created, so a component whose Start has not run yet is found and no second
// one is made.
GoogleMediation* GoogleMediation::Instance() {
    if (instance) return instance;
    rt::Engine* engine = rt::Engine::Current();
    if (!engine) return nullptr;
    GoogleMediation* found = engine->scene().FindObjectOfType<GoogleMediation>(true);
    if (!found) found = &engine->scene().CreateObject(kObjectName).AddComponent<GoogleMediation>();
    instance = found;
    return found;
}

// The setting is asked for at each call and not kept here. Without a running engine the answer is
// false, so the request and show methods return before they touch engine().
bool GoogleMediation::Enabled() {
    rt::Engine* engine = rt::Engine::Current();
    return engine && engine->config().GetBool("ads.enabled");
}

// Id("bannerUnitId") reads the setting "ads.bannerUnitId". The const_cast reaches engine() from a
// const method, which lets CreateAdRequest stay const too.
std::string GoogleMediation::Id(const char* key) const {
    return const_cast<GoogleMediation*>(this)->engine().config().GetString(std::string("ads.") +
                                                                           key);
}

void GoogleMediation::Start() {
    // A component placed in the scene registers itself even with ads off, but does not replace one
    // that is already cached.
    if (!instance) instance = this;
    if (!Enabled()) return;
    rt::AdsSdk& sdk = engine().service<rt::AdsSdk>();
    sdk.SetAppPauseOnBackground(true);
    // Initialization comes before RequestBanner, which creates and loads an ad straight away.
    sdk.Initialize(Id("applicationId"));
    RequestBanner();
}

void GoogleMediation::OnDestroy() {
    // Only the cached component clears the pointer, so a second one leaving does not unset the
    // first. Without the reset, Instance() would go on returning a destroyed component.
    if (instance == this) instance = nullptr;
    // The ads belong to the scene that carries this component: they leave with it.
    if (bannerView) bannerView->Destroy();
    if (interstitial) interstitial->Destroy();
    if (rewardedAd) rewardedAd->Destroy();
}

rt::AdEvent::Handler GoogleMediation::Bind(
    void (GoogleMediation::*handler)(rt::Ad&, const rt::AdEventArgs&)) {
    // The lambda keeps a Ref, not `this`, because an ad can outlive the component: a rewarded ad
    // that was replaced is no longer reachable from OnDestroy. An event that comes after the
    // component is gone finds get() null and is dropped.
    rt::Ref<GoogleMediation> self(this);
    return [self, handler](rt::Ad& sender, const rt::AdEventArgs& args) {
        if (GoogleMediation* g = self.get()) (g->*handler)(sender, args);
    };
}

rt::AdRequest GoogleMediation::CreateAdRequest() const {
    return rt::AdRequest::Builder()
        .AddTestDevice("SIMULATOR")
        .AddTestDevice(Id("testDeviceId"))
        .AddKeyword("game")
        .TagForChildDirectedTreatment(false)
        .AddExtra("color_bg", "9B30FF")
        .Build();
}

void GoogleMediation::RequestBanner() {
    if (!Enabled()) return;
    // The old banner is destroyed while the pointer still leads to it; after the assignment below,
    // OnDestroy could no longer reach it.
    if (bannerView) bannerView->Destroy();
    bannerView = engine().service<rt::AdsSdk>().CreateBanner(
        Id("bannerUnitId"), rt::AdSize::Banner(), rt::AdPosition::Top);
    // Handlers are attached before LoadAd, so an answer that comes early still finds them.
    bannerView->OnAdLoaded += Bind(&GoogleMediation::HandleAdLoaded);
    bannerView->OnAdFailedToLoad += Bind(&GoogleMediation::HandleAdFailedToLoad);
    bannerView->OnAdOpening += Bind(&GoogleMediation::HandleAdOpened);
    bannerView->OnAdClosed += Bind(&GoogleMediation::HandleAdClosed);
    bannerView->OnAdLeavingApplication += Bind(&GoogleMediation::HandleAdLeftApplication);
    bannerView->LoadAd(CreateAdRequest());
}

void GoogleMediation::RequestInterstitial() {
    if (!Enabled()) return;
    // A new request discards the interstitial held so far, even a loaded one, so ShowInterstitial
    // only logs until the new one is ready.
    if (interstitial) interstitial->Destroy();
    interstitial = engine().service<rt::AdsSdk>().CreateInterstitial(Id("interstitialUnitId"));
    interstitial->OnAdLoaded += Bind(&GoogleMediation::HandleInterstitialLoaded);
    interstitial->OnAdFailedToLoad += Bind(&GoogleMediation::HandleInterstitialFailedToLoad);
    interstitial->OnAdOpening += Bind(&GoogleMediation::HandleInterstitialOpened);
    interstitial->OnAdClosed += Bind(&GoogleMediation::HandleInterstitialClosed);
    interstitial->OnAdLeavingApplication +=
        Bind(&GoogleMediation::HandleInterstitialLeftApplication);
    interstitial->LoadAd(CreateAdRequest());
}

void GoogleMediation::CreateAndLoadRewardedAd() {
    if (!Enabled()) return;
    // The previous rewarded ad is let go, not destroyed.
    rewardedAd = engine().service<rt::AdsSdk>().CreateRewarded(Id("rewardedUnitId"));
    rewardedAd->OnAdLoaded += Bind(&GoogleMediation::HandleRewardedAdLoaded);
    rewardedAd->OnAdFailedToLoad += Bind(&GoogleMediation::HandleRewardedAdFailedToLoad);
    rewardedAd->OnAdOpening += Bind(&GoogleMediation::HandleRewardedAdOpening);
    rewardedAd->OnAdFailedToShow += Bind(&GoogleMediation::HandleRewardedAdFailedToShow);
    rewardedAd->OnUserEarnedReward += Bind(&GoogleMediation::HandleUserEarnedReward);
    rewardedAd->OnAdClosed += Bind(&GoogleMediation::HandleRewardedAdClosed);
    rewardedAd->LoadAd(CreateAdRequest());
}

void GoogleMediation::ShowInterstitial() {
    if (!Enabled()) return;
    // The pointer is null until the first request. Showing does not request a successor, and
    // neither does the closed event, so a caller that wants another ad has to call
    // RequestInterstitial again.
    if (interstitial && interstitial->IsLoaded()) {
        interstitial->Show();
    } else {
        rt::Log::Info("Interstitial is not ready yet");
    }
}

void GoogleMediation::ShowRewardedAd() {
    if (!Enabled()) return;
    if (rewardedAd && rewardedAd->IsLoaded()) {
        rewardedAd->Show();
    } else {
        rt::Log::Info("Rewarded ad is not ready yet");
    }
}

std::string GoogleMediation::AmountText(double amount) {
    char buf[64];
    // "%.15g" drops trailing zeros and rounding noise: 10.0 gives "10" and 0.1 + 0.2 gives "0.3",
    // while 1e15 switches to "1e+15". The longest result stays well below 64 characters.
    std::snprintf(buf, sizeof buf, "%.15g", amount);
    return buf;
}

void GoogleMediation::HandleAdLoaded(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleAdLoaded event received");
}
// The log text differs from the method's name: a banner that failed to load is found under
// "HandleFailedToReceiveAd".
void GoogleMediation::HandleAdFailedToLoad(rt::Ad&, const rt::AdEventArgs& args) {
    rt::Log::Info("HandleFailedToReceiveAd event received with message: " + args.message);
}
void GoogleMediation::HandleAdOpened(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleAdOpened event received");
}
void GoogleMediation::HandleAdClosed(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleAdClosed event received");
}
void GoogleMediation::HandleAdLeftApplication(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleAdLeftApplication event received");
}
void GoogleMediation::HandleInterstitialLoaded(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleInterstitialLoaded event received");
}
void GoogleMediation::HandleInterstitialFailedToLoad(rt::Ad&, const rt::AdEventArgs& args) {
    rt::Log::Info("HandleInterstitialFailedToLoad event received with message: " + args.message);
}
void GoogleMediation::HandleInterstitialOpened(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleInterstitialOpened event received");
}
void GoogleMediation::HandleInterstitialClosed(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleInterstitialClosed event received");
}
void GoogleMediation::HandleInterstitialLeftApplication(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleInterstitialLeftApplication event received");
}
void GoogleMediation::HandleRewardedAdLoaded(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleRewardedAdLoaded event received");
}
void GoogleMediation::HandleRewardedAdFailedToLoad(rt::Ad&, const rt::AdEventArgs& args) {
    rt::Log::Info("HandleRewardedAdFailedToLoad event received with message: " + args.message);
}
void GoogleMediation::HandleRewardedAdOpening(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleRewardedAdOpening event received");
}
void GoogleMediation::HandleRewardedAdFailedToShow(rt::Ad&, const rt::AdEventArgs& args) {
    rt::Log::Info("HandleRewardedAdFailedToShow event received with message: " + args.message);
}
void GoogleMediation::HandleRewardedAdClosed(rt::Ad&, const rt::AdEventArgs&) {
    rt::Log::Info("HandleRewardedAdClosed event received");
}
// Logged as "HandleRewardedAdRewarded"; an amount of 10 with the type "coins" ends the line in
// "for 10 coins".
void GoogleMediation::HandleUserEarnedReward(rt::Ad&, const rt::AdEventArgs& args) {
    rt::Log::Info("HandleRewardedAdRewarded event received for " + AmountText(args.reward.amount) +
                  " " + args.reward.type);
}
