#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/ImageFile.h"
#include "runtime/scene/FrameService.h"

namespace rt {

class Scene;

// A size in density-independent pixels; the standard banner is 320 x 50.
struct AdSize {
    int width = 0;
    int height = 0;
    static constexpr AdSize Banner() { return {320, 50}; }
};

enum class AdPosition { Top, Bottom };
enum class AdFormat { Banner, Interstitial, Rewarded };
const char* ToString(AdFormat format);

// What the game asks an ad source for, beyond the unit: built step by step.
class AdRequest {
  public:
    class Builder;

    std::vector<std::string> testDevices;
    std::vector<std::string> keywords;
    std::optional<bool> childDirected;
    std::vector<std::pair<std::string, std::string>> extras;
};

class AdRequest::Builder {
  public:
    Builder& AddTestDevice(std::string id);
    Builder& AddKeyword(std::string keyword);
    Builder& TagForChildDirectedTreatment(bool childDirected);
    Builder& AddExtra(std::string key, std::string value);
    AdRequest Build() const { return request_; }

  private:
    AdRequest request_;
};

struct Reward {
    std::string type;
    double amount = 0.0;
};

// What an event carries: the reason of a failure, the reward earned.
struct AdEventArgs {
    std::string message;
    Reward reward;
};

class Ad;

// One event of an ad: handlers attached with += run in the order attached.
class AdEvent {
  public:
    using Handler = std::function<void(Ad& sender, const AdEventArgs& args)>;
    AdEvent& operator+=(Handler handler) {
        handlers_.push_back(std::move(handler));
        return *this;
    }
    void Raise(Ad& sender, const AdEventArgs& args) const;
    size_t size() const { return handlers_.size(); }

  private:
    std::vector<Handler> handlers_;
};

// A loaded creative: the picture and where it leads.
struct AdCreative {
    std::shared_ptr<const ImageFile> picture;
    std::string link;
};

class AdsSdk;

// One banner, interstitial or rewarded ad. The SDK keeps it alive while it may still raise
// events; the game holds it by a shared pointer and lets go of it freely.
class Ad {
  public:
    enum class State { Idle, Loading, Loaded, Failed, Showing, Shown, Destroyed };

    AdEvent OnAdLoaded;
    AdEvent OnAdFailedToLoad;
    AdEvent OnAdOpening;
    AdEvent OnAdClosed;
    AdEvent OnAdLeavingApplication;
    AdEvent OnAdFailedToShow;
    AdEvent OnUserEarnedReward;

    AdFormat format() const { return format_; }
    const std::string& unit() const { return unit_; }
    AdSize size() const { return size_; }
    AdPosition position() const { return position_; }
    State state() const { return state_; }
    const AdCreative& creative() const { return creative_; }
    // Seconds the ad has covered the screen (while Showing).
    double shownFor() const { return shownFor_; }
    bool rewardEarned() const { return rewardEarned_; }

    void LoadAd(const AdRequest& request);
    bool IsLoaded() const { return state_ == State::Loaded; }
    void Show();
    void Destroy();

  private:
    friend class AdsSdk;
    Ad(AdsSdk& sdk, AdFormat format, std::string unit)
        : sdk_(&sdk), format_(format), unit_(std::move(unit)) {}

    // The SDK it came from, while that SDK lives: a handle may outlast it (an engine that
    // swaps its SDK), and then does nothing.
    AdsSdk* sdk_;
    std::weak_ptr<void> sdkAlive_;
    AdFormat format_;
    std::string unit_;
    AdSize size_;
    AdPosition position_ = AdPosition::Top;
    State state_ = State::Idle;
    AdCreative creative_;
    double shownFor_ = 0.0;
    bool rewardEarned_ = false;
    uint64_t loadId_ = 0;
};

// What an ad source answers for one load.
struct AdFetchResult {
    bool ok = false;
    std::string message;  // why not, when !ok
    std::vector<uint8_t> png;
    std::string link;
};

// One load on its way; polled on the main thread until it is done.
class AdFetch {
  public:
    virtual ~AdFetch() = default;
    // True once `out` holds the answer; never blocks.
    virtual bool Poll(double now, AdFetchResult& out) = 0;
};

// Where creatives come from: the house ads shipped with the game, or a server.
class AdSource {
  public:
    virtual ~AdSource() = default;
    virtual std::unique_ptr<AdFetch> Start(AdFormat format, const std::string& unit,
                                           const AdRequest& request, double now) = 0;
};

// The mobile ads SDK of the game. Every load ends in exactly one loaded or failed event, and
// every event is raised from Poll, which the engine calls on the main thread at the start of
// each frame. Loads run in their source's own time (a worker thread for the server), so none
// holds up a frame. While an interstitial or rewarded ad is showing it covers the screen; the
// overlay (AdOverlay) draws it and takes all input, so nothing below acts.
class AdsSdk : public FrameService {
  public:
    static constexpr double kInterstitialCloseAfter = 2.0;
    static constexpr double kRewardedCountdown = 5.0;
    // Larger creatives are refused before decoding.
    static constexpr int kMaxCreativeSide = 2048;
    static constexpr const char* kRewardType = "coins";
    static constexpr double kRewardAmount = 10.0;

    // `now` is the real time (seconds) the first poll counts from.
    explicit AdsSdk(std::unique_ptr<AdSource> source, double now = 0.0);
    ~AdsSdk() override;
    // What a bare engine shows: house ads from the assets, on the engine's clock.
    static std::unique_ptr<AdsSdk> MakeDefault(Engine& engine);
    AdsSdk(const AdsSdk&) = delete;
    AdsSdk& operator=(const AdsSdk&) = delete;

    // Only a phone that backgrounds the app would pause it; the desktop keeps the flag.
    void SetAppPauseOnBackground(bool pause) { pauseOnBackground_ = pause; }
    bool pauseOnBackground() const { return pauseOnBackground_; }
    void Initialize(const std::string& applicationId);
    const std::string& applicationId() const { return applicationId_; }
    bool initialized() const { return initialized_; }

    std::shared_ptr<Ad> CreateBanner(const std::string& unit, AdSize size, AdPosition position);
    std::shared_ptr<Ad> CreateInterstitial(const std::string& unit);
    std::shared_ptr<Ad> CreateRewarded(const std::string& unit);

    void Load(Ad& ad, const AdRequest& request);
    void Show(Ad& ad);
    void Destroy(Ad& ad);

    // The player's answers, from the overlay: the close button (or the back key), and a tap
    // on the creative, which opens its link when it is an http or https address.
    void Close(Ad& ad);
    void Click(Ad& ad);
    // The close button is there: at once for a banner, after 2 s for an interstitial, after
    // the countdown for a rewarded ad.
    static bool CloseOffered(const Ad& ad);
    // Seconds left of the rewarded countdown, 0 when done.
    static double CountdownLeft(const Ad& ad);

    // Loaded banners that are not destroyed, oldest first, and the full-screen ad showing.
    std::vector<Ad*> VisibleBanners() const;
    Ad* Foreground() const;
    // Ads that are alive in the SDK (not destroyed and still held by someone or loading).
    size_t LiveAds(AdFormat format) const;

    // Advances loads and timers by the real time `now` (seconds), raises the events that are
    // due, and puts the overlay into `scene` while anything is to be seen.
    void Poll(double now, Scene* scene);
    void Poll(Engine& engine) override;

    // Where links go; the default opens them through the native bridge.
    void SetOpenUrl(std::function<void(const std::string&)> open) { openUrl_ = std::move(open); }
    // http:// or https:// followed by a host.
    static bool OpenableLink(const std::string& link);

  private:
    struct Pending {
        std::shared_ptr<Ad> ad;
        uint64_t loadId;
        std::unique_ptr<AdFetch> fetch;
    };
    struct Queued {
        std::shared_ptr<Ad> ad;
        const AdEvent Ad::*event;
        AdEventArgs args;
    };

    std::shared_ptr<Ad> Create(AdFormat format, const std::string& unit);
    void Raise(const std::shared_ptr<Ad>& ad, const AdEvent Ad::*event, AdEventArgs args = {});
    std::shared_ptr<Ad> Shared(Ad& ad) const;
    void Finish(Pending& pending, AdFetchResult result);

    std::shared_ptr<void> alive_ = std::make_shared<int>(0);
    std::unique_ptr<AdSource> source_;
    std::string applicationId_;
    bool initialized_ = false;
    bool pauseOnBackground_ = false;
    std::vector<std::weak_ptr<Ad>> ads_;
    std::vector<Pending> pending_;
    std::deque<Queued> queue_;
    std::shared_ptr<Ad> foreground_;
    std::function<void(const std::string&)> openUrl_;
    double now_ = 0.0;
    uint64_t nextLoad_ = 0;
};

}  // namespace rt
