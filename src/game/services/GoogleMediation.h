#pragma once
#include <memory>
#include <string>

#include "runtime/ads/AdsSdk.h"
#include "runtime/scene/Component.h"

// Advertising through the platform's ads SDK: a banner at the top of the screen wherever a
// scene carries this component, and an interstitial and a rewarded ad that scene widgets load
// and show. Every SDK event is only written to the log; an earned reward grants nothing. With
// the setting "ads.enabled" off, it neither starts the SDK nor loads or shows anything.
class GoogleMediation : public rt::Component {
  public:
    static constexpr const char* kObjectName = "Ads";

    // The singleton: the cached one, else the first in the scene, else one on a new "Ads".
    static GoogleMediation* Instance();
    static GoogleMediation* instance;

    std::shared_ptr<rt::Ad> bannerView;
    std::shared_ptr<rt::Ad> interstitial;
    std::shared_ptr<rt::Ad> rewardedAd;

    void Start() override;
    void OnDestroy() override;

    void RequestBanner();
    void RequestInterstitial();
    void CreateAndLoadRewardedAd();
    void ShowInterstitial();
    void ShowRewardedAd();
    rt::AdRequest CreateAdRequest() const;

    void HandleAdLoaded(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleAdFailedToLoad(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleAdOpened(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleAdClosed(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleAdLeftApplication(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleInterstitialLoaded(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleInterstitialFailedToLoad(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleInterstitialOpened(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleInterstitialClosed(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleInterstitialLeftApplication(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleRewardedAdLoaded(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleRewardedAdFailedToLoad(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleRewardedAdOpening(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleRewardedAdFailedToShow(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleRewardedAdClosed(rt::Ad& sender, const rt::AdEventArgs& args);
    void HandleUserEarnedReward(rt::Ad& sender, const rt::AdEventArgs& args);

    // The reward amount as the log shows it: general form, up to 15 significant digits.
    static std::string AmountText(double amount);
    // "ads.enabled", on unless a user turned it off.
    static bool Enabled();

  private:
    std::string Id(const char* key) const;
    // Attaches this component's handler so that it never runs once the component is gone.
    rt::AdEvent::Handler Bind(void (GoogleMediation::*handler)(rt::Ad&, const rt::AdEventArgs&));
};
