#pragma once
#include <functional>
#include <vector>

#include "runtime/scene/Component.h"
#include "runtime/scene/GameObject.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/Label.h"

namespace rt {

class Ad;
class AdsSdk;
class Scene;

// A creative on the screen: a tap on it is a tap on the ad.
class AdPicture : public Image {
  public:
    AdPicture() { raycastTarget = true; }
    std::function<void()> onClick;
    void OnPointerClick(const PointerEventInfo& /*e*/) override {
        if (onClick) onClick();
    }
};

// How the ads SDK shows its ads: the banner at the top centre of the screen, 320 x 50
// density-independent pixels made screen pixels by the density scale, and the interstitial or
// rewarded ad over the whole screen as a modal window, so that neither the pointer nor the
// keys reach what lies below. The interstitial's close button comes after 2 s; the rewarded ad
// counts down 5 s and then offers close, while Escape (or the back key) leaves it early.
// The SDK puts one into the scene the first time it has something to show; it always shows
// the engine's current SDK.
class AdOverlay : public Component {
  public:
    static constexpr const char* kObjectName = "AdOverlay";
    static AdOverlay& Ensure(Scene& scene);

    GameObject* fullScreen = nullptr;
    AdPicture* fullPicture = nullptr;
    Button* closeButton = nullptr;
    Label* countdown = nullptr;
    std::vector<AdPicture*> banners;

    void Update() override;

  private:
    AdPicture& AddBanner();
    void Fit(AdPicture& picture, const Ad& ad) const;
};

}  // namespace rt
