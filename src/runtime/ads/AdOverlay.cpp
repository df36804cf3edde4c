/*
 * Builds the widgets that display ads and makes them match the SDK's state on every Update. Ensure
 * creates the tree once, with the full-screen part hidden; Update then asks AdsSdk for the
 * foreground ad and the visible banners, switches widgets on or off and sizes pictures through
 * Fit. No ad is stored here: the click handlers ask the SDK again when they run and pass taps and
 * closes back to it, so AdsSdk alone decides whether they count.
 */
#include "runtime/ads/AdOverlay.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/ads/AdsSdk.h"
#include "runtime/platform/ScreenDensity.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"
#include "runtime/ui/ModalWindow.h"

namespace rt {

namespace {
constexpr Color kShade{0.0f, 0.0f, 0.0f, 0.92f};
}  // namespace

// Returns the overlay already in the scene if there is one, so the SDK can call this on every poll
// without building a second tree.
AdOverlay& AdOverlay::Ensure(Scene& scene) {
    if (auto* found = scene.FindObjectOfType<AdOverlay>(true)) return *found;
    GameObject& root = scene.CreateObject(kObjectName);
    root.SetLayer(5);
    root.AddComponent<Widget>().stretch = true;
    auto& overlay = root.AddComponent<AdOverlay>();

    GameObject& full = scene.CreateObject("FullScreen", &root.transform());
    auto& shade = full.AddComponent<Image>();
    shade.stretch = true;
    shade.color = kShade;
    shade.raycastTarget = true;
    auto& modal = full.AddComponent<ModalWindow>();
    overlay.fullScreen = &full;

    auto& picture = scene.CreateObject("Creative", &full.transform()).AddComponent<AdPicture>();
    // The foreground ad is looked up at the tap because this widget outlives the ads it shows.
    // With none in front the tap does nothing.
    picture.onClick = [&overlay] {
        if (Ad* ad = overlay.engine().service<AdsSdk>().Foreground())
            overlay.engine().service<AdsSdk>().Click(*ad);
    };
    overlay.fullPicture = &picture;

    GameObject& close = scene.CreateObject("Close", &full.transform());
    auto& button = close.AddComponent<Button>();
    // Anchor and pivot (1, 1) pin the button's top right corner to the screen's; the negative
    // offset then moves it 24 units inwards.
    button.anchor = button.pivot = Vector2{1.0f, 1.0f};
    button.offset = Vector2{-24.0f, -24.0f};
    button.size = Vector2{96.0f, 96.0f};
    button.rounding = 48.0f;
    button.onClick = [&overlay] {
        if (Ad* ad = overlay.engine().service<AdsSdk>().Foreground())
            overlay.engine().service<AdsSdk>().Close(*ad);
    };
    auto& cross = scene.CreateObject("Text", &close.transform()).AddComponent<Label>();
    cross.stretch = true;
    // Built rather than assigned from the literal, which GCC 12 at -O2 and above falsely
    // warns of (-Wrestrict) once the assignment is inlined here.
    cross.text = std::string(1, 'X');
    cross.fontSize = 52.0f;
    overlay.closeButton = &button;

    auto& count = scene.CreateObject("Countdown", &full.transform()).AddComponent<Label>();
    // The countdown takes the same corner as the close button, which works because Update never
    // has both active.
    count.anchor = count.pivot = Vector2{1.0f, 1.0f};
    count.offset = Vector2{-24.0f, -24.0f};
    count.size = Vector2{420.0f, 96.0f};
    count.fontSize = 40.0f;
    count.align = TextAlign::Right;
    overlay.countdown = &count;

    // Escape or the back key answers as the close button would; a rewarded ad may be left
    // early that way, and then earns nothing.
    modal.onCancel = [&overlay] {
        if (Ad* ad = overlay.engine().service<AdsSdk>().Foreground())
            overlay.engine().service<AdsSdk>().Close(*ad);
    };
    modal.defaultFocus.Reset(&button);
    full.SetActive(false);
    return overlay;
}

// Adds one banner widget to a pool that only grows; Update switches off those it does not need.
// The name uses the size before the push, so the first is "Banner0".
AdPicture& AdOverlay::AddBanner() {
    Scene& scene = engine().scene();
    auto& picture = scene.CreateObject("Banner" + std::to_string(banners.size()), &transform())
                        .AddComponent<AdPicture>();
    picture.anchor = picture.pivot = Vector2{0.5f, 1.0f};
    banners.push_back(&picture);
    return picture;
}

void AdOverlay::Fit(AdPicture& picture, const Ad& ad) const {
    const auto& img = ad.creative().picture;
    picture.picture = img;
    picture.color = Color::White();
    const Screen& screen = const_cast<AdOverlay*>(this)->engine().screen();
    // Screen pixels per canvas unit. On a screen twice the reference height it is 2, so a banner
    // 640 pixels wide becomes 320 units. The lower bound keeps the divisions below finite when the
    // screen height is 0.
    const float scale =
        std::max(1e-3f, static_cast<float>(screen.height) / Widget::kReferenceHeight);
    if (ad.format() == AdFormat::Banner) {
        // Density-independent pixels -> screen pixels -> canvas units.
        const float w = static_cast<float>(BannerSizeToPixels(ad.size().width, screen.dpi)) / scale;
        const float h =
            static_cast<float>(BannerSizeToPixels(ad.size().height, screen.dpi)) / scale;
        picture.size = Vector2{w, h};
        if (ad.position() == AdPosition::Top) {
            picture.anchor = picture.pivot = Vector2{0.5f, 1.0f};
        } else {
            picture.anchor = picture.pivot = Vector2{0.5f, 0.0f};
        }
        picture.offset = Vector2{0.0f};
        return;
    }
    // The whole creative, as large as the screen allows, centred.
    const float screenW = static_cast<float>(screen.width) / scale;
    const float screenH = static_cast<float>(screen.height) / scale;
    // A missing picture, or one without height, is laid out as 16:9 instead of dividing by zero.
    const float aspect = img && img->height > 0
                             ? static_cast<float>(img->width) / static_cast<float>(img->height)
                             : 16.0f / 9.0f;
    // Fills the width first and falls back to the height if that is too tall: a square picture on
    // a 1920 x 1080 canvas starts as 1920 x 1920 and ends as 1080 x 1080.
    float w = screenW;
    float h = w / aspect;
    if (h > screenH) {
        h = screenH;
        w = h * aspect;
    }
    picture.anchor = picture.pivot = Vector2{0.5f, 0.5f};
    picture.offset = Vector2{0.0f};
    picture.size = Vector2{w, h};
}

void AdOverlay::Update() {
    AdsSdk* sdk = &engine().service<AdsSdk>();
    // A full-screen ad covers the banners too.
    const std::vector<Ad*> shown = sdk->Foreground() ? std::vector<Ad*>{} : sdk->VisibleBanners();
    while (banners.size() < shown.size()) AddBanner();
    // Walks the whole pool, not just the banners in use: a widget left over from an earlier frame
    // has to drop its picture and its click handler as well as be hidden.
    for (size_t i = 0; i < banners.size(); ++i) {
        const bool on = i < shown.size();
        banners[i]->gameObject().SetActive(on);
        if (!on) {
            banners[i]->picture.reset();
            banners[i]->onClick = nullptr;
            continue;
        }
        Fit(*banners[i], *shown[i]);
        // The handler remembers the picture, not the Ad pointer, which could dangle by the time of
        // the tap. The weak pointer does not keep the image alive, and once it has expired it
        // matches no visible banner, since a loaded one has a picture.
        std::weak_ptr<const ImageFile> which = shown[i]->creative().picture;
        banners[i]->onClick = [this, which] {
            AdsSdk& s = engine().service<AdsSdk>();
            for (Ad* b : s.VisibleBanners())
                if (b->creative().picture == which.lock()) return s.Click(*b);
        };
    }
    Ad* ad = sdk->Foreground();
    fullScreen->SetActive(ad != nullptr);
    if (!ad) {
        fullPicture->picture.reset();
        return;
    }
    Fit(*fullPicture, *ad);
    const bool closable = AdsSdk::CloseOffered(*ad);
    closeButton->gameObject().SetActive(closable);
    // An interstitial that cannot be closed yet shows neither the button nor a countdown.
    countdown->gameObject().SetActive(!closable && ad->format() == AdFormat::Rewarded);
    if (ad->format() == AdFormat::Rewarded && !closable) {
        // Rounded up, so 4.2 s left reads as 5 and the text never reaches 0: at that moment the
        // close button takes its place.
        const int left = static_cast<int>(std::ceil(AdsSdk::CountdownLeft(*ad)));
        countdown->text = "Reward in " + std::to_string(left) + " s";
    }
}

}  // namespace rt
