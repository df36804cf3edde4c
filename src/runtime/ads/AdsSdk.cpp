/*
 * Runs the life of each ad from load through show to close, and tells the game about it by events.
 * Load starts a fetch, Poll collects it, and Finish decodes the picture and marks the ad Loaded;
 * from then on a banner is visible, while the other formats wait for Show. Events go into a queue
 * that only Poll empties, so game handlers never run inside the call that caused them. The SDK
 * refers to its ads weakly in ads_, but pending loads, queued events and foreground_ hold them
 * alive.
 */
#include "runtime/ads/AdsSdk.h"

#include <algorithm>

#include "runtime/ads/AdOverlay.h"
#include "runtime/ads/AdSources.h"
#include "runtime/core/Assets.h"
#include "runtime/platform/NativeBridge.h"
#include "runtime/scene/Engine.h"

namespace rt {

// These words are also the manifest keys in EmbeddedAdSource and the format parameter in
// RemoteAdSource, so changing one changes what both look for.
const char* ToString(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "banner";
        case AdFormat::Interstitial:
            return "interstitial";
        case AdFormat::Rewarded:
            return "rewarded";
    }
    return "banner";
}

AdRequest::Builder& AdRequest::Builder::AddTestDevice(std::string id) {
    request_.testDevices.push_back(std::move(id));
    return *this;
}

AdRequest::Builder& AdRequest::Builder::AddKeyword(std::string keyword) {
    request_.keywords.push_back(std::move(keyword));
    return *this;
}

AdRequest::Builder& AdRequest::Builder::TagForChildDirectedTreatment(bool childDirected) {
    request_.childDirected = childDirected;
    return *this;
}

AdRequest::Builder& AdRequest::Builder::AddExtra(std::string key, std::string value) {
    request_.extras.emplace_back(std::move(key), std::move(value));
    return *this;
}

void AdEvent::Raise(Ad& sender, const AdEventArgs& args) const {
    // A handler may attach another one; run the ones attached when the event came.
    const std::vector<Handler> handlers = handlers_;
    for (const Handler& h : handlers)
        if (h) h(sender, args);
}

// The game may keep an ad longer than the SDK. sdkAlive_ is a weak copy of the SDK's token, and
// sdk_ may be used only while that has not expired; afterwards the call does nothing.
void Ad::LoadAd(const AdRequest& request) {
    if (!sdkAlive_.expired()) sdk_->Load(*this, request);
}
void Ad::Show() {
    if (!sdkAlive_.expired()) sdk_->Show(*this);
}
void Ad::Destroy() {
    if (!sdkAlive_.expired()) {
        sdk_->Destroy(*this);
    } else {
        // Without the SDK there is no queue or foreground to clear, but the ad must still report
        // itself as destroyed.
        state_ = State::Destroyed;
    }
}

AdsSdk::AdsSdk(std::unique_ptr<AdSource> source, double now)
    : source_(std::move(source)), now_(now) {
    openUrl_ = [](const std::string& url) { NativeBridge::Instance().OpenUrl(url); };
}

std::unique_ptr<AdsSdk> AdsSdk::MakeDefault(Engine& engine) {
    // Made on first use, it starts at the time a provider polled since start-up would have.
    return std::make_unique<AdsSdk>(std::make_unique<EmbeddedAdSource>(Assets::Path("ads")),
                                    engine.time().sinceStartup);
}

void AdsSdk::Poll(Engine& engine) { Poll(engine.time().sinceStartup, &engine.scene()); }

AdsSdk::~AdsSdk() = default;

void AdsSdk::Initialize(const std::string& applicationId) {
    applicationId_ = applicationId;
    initialized_ = true;
}

std::shared_ptr<Ad> AdsSdk::Create(AdFormat format, const std::string& unit) {
    std::shared_ptr<Ad> ad(new Ad(*this, format, unit));
    ad->sdkAlive_ = alive_;
    // Ads the game has let go of leave only expired entries in ads_; they are swept here, at each
    // creation, so the list does not grow without end.
    std::erase_if(ads_, [](const std::weak_ptr<Ad>& w) { return w.expired(); });
    ads_.push_back(ad);
    return ad;
}

std::shared_ptr<Ad> AdsSdk::CreateBanner(const std::string& unit, AdSize size,
                                         AdPosition position) {
    auto ad = Create(AdFormat::Banner, unit);
    ad->size_ = size;
    ad->position_ = position;
    return ad;
}

std::shared_ptr<Ad> AdsSdk::CreateInterstitial(const std::string& unit) {
    return Create(AdFormat::Interstitial, unit);
}

std::shared_ptr<Ad> AdsSdk::CreateRewarded(const std::string& unit) {
    return Create(AdFormat::Rewarded, unit);
}

// Finds the owning pointer for a plain reference, so that queues can keep the ad alive. Null means
// the ad is not one of this SDK's, and the callers then do nothing.
std::shared_ptr<Ad> AdsSdk::Shared(Ad& ad) const {
    for (const auto& w : ads_)
        if (auto s = w.lock(); s.get() == &ad) return s;
    return nullptr;
}

// Queues the event, named by a pointer to the Ad member, for Poll to deliver. The queue entry
// shares ownership, so the ad outlives the wait even if the game drops it.
void AdsSdk::Raise(const std::shared_ptr<Ad>& ad, const AdEvent Ad::*event, AdEventArgs args) {
    queue_.push_back(Queued{ad, event, std::move(args)});
}

void AdsSdk::Load(Ad& ad, const AdRequest& request) {
    auto self = Shared(ad);
    if (!self) return;
    if (ad.state_ == Ad::State::Destroyed) {
        Raise(self, &Ad::OnAdFailedToLoad, {"the ad was destroyed", {}});
        return;
    }
    if (ad.state_ == Ad::State::Showing) {
        Raise(self, &Ad::OnAdFailedToLoad, {"the ad is showing", {}});
        return;
    }
    // A new load replaces one still on its way: only the latest answers.
    std::erase_if(pending_, [&](const Pending& p) { return p.ad.get() == &ad; });
    ad.state_ = Ad::State::Loading;
    ad.creative_ = {};
    // A fresh number for every load lets Finish tell this load's answer from an earlier one's.
    ad.loadId_ = ++nextLoad_;
    if (!source_) {
        ad.state_ = Ad::State::Failed;
        Raise(self, &Ad::OnAdFailedToLoad, {"no ad source", {}});
        return;
    }
    // The fetch is given the time of the last Poll, not the moment of this call, so a source's
    // delay counts from that poll.
    pending_.push_back(
        Pending{self, ad.loadId_, source_->Start(ad.format_, ad.unit_, request, now_)});
}

void AdsSdk::Finish(Pending& pending, AdFetchResult result) {
    Ad& ad = *pending.ad;
    // Drops an answer that no longer applies because the ad has changed state or started a newer
    // load since.
    if (ad.state_ != Ad::State::Loading || ad.loadId_ != pending.loadId) return;
    if (result.ok) {
        // Decoding happens here, on the thread that polls, with a limit on the picture's side. An
        // unreadable PNG turns ok to false, so it leaves by the same branch as a failed fetch.
        auto picture = std::make_shared<ImageFile>(
            ImageFile::DecodePng(result.png.data(), result.png.size(), kMaxCreativeSide));
        if (picture->empty()) {
            result.ok = false;
            result.message = "the creative is not a readable PNG";
        } else {
            ad.creative_ = AdCreative{std::move(picture), std::move(result.link)};
        }
    }
    if (!result.ok) {
        ad.state_ = Ad::State::Failed;
        Raise(pending.ad, &Ad::OnAdFailedToLoad,
              {result.message.empty() ? "the ad failed to load" : result.message, {}});
        return;
    }
    ad.state_ = Ad::State::Loaded;
    Raise(pending.ad, &Ad::OnAdLoaded);
}

void AdsSdk::Show(Ad& ad) {
    auto self = Shared(ad);
    // A banner needs no Show: being Loaded already makes it visible, so the call is ignored
    // without an event.
    if (!self || ad.format_ == AdFormat::Banner) return;
    // Each load is good for one showing. Close leaves the ad in Shown, and it must be loaded again
    // before this test lets it through.
    if (ad.state_ != Ad::State::Loaded) {
        const char* why = ad.state_ == Ad::State::Destroyed ? "the ad was destroyed"
                          : ad.state_ == Ad::State::Shown   ? "the ad was already shown"
                                                            : "the ad is not loaded";
        Raise(self, &Ad::OnAdFailedToShow, {why, {}});
        return;
    }
    if (foreground_) {
        Raise(self, &Ad::OnAdFailedToShow, {"another ad is showing", {}});
        return;
    }
    ad.state_ = Ad::State::Showing;
    ad.shownFor_ = 0.0;
    ad.rewardEarned_ = false;
    // Shared ownership keeps the ad alive while it is on the screen, even if the game forgets it.
    foreground_ = self;
    Raise(self, &Ad::OnAdOpening);
}

void AdsSdk::Destroy(Ad& ad) {
    if (ad.state_ == Ad::State::Destroyed) return;
    ad.state_ = Ad::State::Destroyed;
    ad.creative_ = {};
    // Dropping these entries may release the last reference to the ad, so from here on only its
    // address is compared and its members are not touched.
    std::erase_if(pending_, [&](const Pending& p) { return p.ad.get() == &ad; });
    // A destroyed ad says nothing more.
    std::erase_if(queue_, [&](const Queued& q) { return q.ad.get() == &ad; });
    if (foreground_.get() == &ad) foreground_.reset();
}

// The overlay uses this to show the button and Close uses it to refuse an early request, so both
// follow the same rule.
bool AdsSdk::CloseOffered(const Ad& ad) {
    switch (ad.format_) {
        case AdFormat::Banner:
            return true;
        case AdFormat::Interstitial:
            return ad.shownFor_ >= kInterstitialCloseAfter;
        case AdFormat::Rewarded:
            return ad.shownFor_ >= kRewardedCountdown;
    }
    return true;
}

// For a 5 s countdown and 3.2 s shown this gives 1.8; past the end it stays at 0.
double AdsSdk::CountdownLeft(const Ad& ad) {
    if (ad.format_ != AdFormat::Rewarded) return 0.0;
    return std::max(0.0, kRewardedCountdown - ad.shownFor_);
}

void AdsSdk::Close(Ad& ad) {
    if (foreground_.get() != &ad || ad.state_ != Ad::State::Showing) return;
    // The interstitial's close button is not there before its time; the rewarded ad can be
    // left at any moment, and then simply earns nothing.
    if (ad.format_ == AdFormat::Interstitial && !CloseOffered(ad)) return;
    ad.state_ = Ad::State::Shown;
    // Copied before the reset because foreground_ may hold the last reference, and the closing
    // event still needs the ad.
    auto self = foreground_;
    foreground_.reset();
    Raise(self, &Ad::OnAdClosed);
}

// Accepts a link only if a host can follow the scheme: a bare scheme is refused, and so is one
// followed directly by '/', '?' or '#'. The comparison is case-sensitive, so a scheme in capitals
// is refused too.
bool AdsSdk::OpenableLink(const std::string& link) {
    for (const char* scheme : {"http://", "https://"}) {
        const std::string s = scheme;
        if (link.size() > s.size() && link.compare(0, s.size(), s) == 0) {
            const char host = link[s.size()];
            return host != '/' && host != '?' && host != '#';
        }
    }
    return false;
}

void AdsSdk::Click(Ad& ad) {
    auto self = Shared(ad);
    if (!self || !OpenableLink(ad.creative_.link)) return;
    // A tap counts only for an ad on the screen: a loaded banner, or the foreground ad while it is
    // Showing. One that has been closed or destroyed since is ignored.
    const bool visible = (ad.format_ == AdFormat::Banner && ad.state_ == Ad::State::Loaded) ||
                         (foreground_ == self && ad.state_ == Ad::State::Showing);
    if (!visible) return;
    // A banner's tap opens the link in the browser: the ad "opens", the game is left, and
    // the player comes back to the game as it was.
    if (ad.format_ == AdFormat::Banner) Raise(self, &Ad::OnAdOpening);
    if (openUrl_) openUrl_(ad.creative_.link);
    // A full-screen ad raises only this event on a tap and stays in the foreground; it closes
    // later through Close.
    Raise(self, &Ad::OnAdLeavingApplication);
    if (ad.format_ == AdFormat::Banner) Raise(self, &Ad::OnAdClosed);
}

// Lists the banners in order of creation. The pointers own nothing, so they are for use at once
// and not for keeping across frames.
std::vector<Ad*> AdsSdk::VisibleBanners() const {
    std::vector<Ad*> out;
    for (const auto& w : ads_)
        if (auto s = w.lock();
            s && s->format_ == AdFormat::Banner && s->state_ == Ad::State::Loaded)
            out.push_back(s.get());
    return out;
}

Ad* AdsSdk::Foreground() const { return foreground_.get(); }

size_t AdsSdk::LiveAds(AdFormat format) const {
    size_t n = 0;
    for (const auto& w : ads_)
        if (auto s = w.lock(); s && s->format_ == format && s->state_ != Ad::State::Destroyed) ++n;
    return n;
}

// The order matters: finished loads come first, then the foreground ad's time, then the events
// both have queued, and last the overlay, which so reflects what the handlers did.
void AdsSdk::Poll(double now, Scene* scene) {
    // A clock that steps back counts as no time passed instead of shortening the time already
    // shown.
    const double dt = std::max(0.0, now - now_);
    now_ = now;
    for (size_t i = 0; i < pending_.size();) {
        AdFetchResult result;
        if (pending_[i].fetch && pending_[i].fetch->Poll(now, result)) {
            // Taken out of the list before Finish runs. The index stays put because the next entry
            // has moved into this place.
            Pending done = std::move(pending_[i]);
            pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
            Finish(done, std::move(result));
        } else {
            ++i;
        }
    }
    if (foreground_) {
        Ad& ad = *foreground_;
        // The reward falls due on the poll that crosses the limit: with 5 s, going from 4.9 to 5.1
        // earns it, and later polls see before as true. An ad closed sooner is no longer in front
        // and never gets here.
        const bool before = ad.shownFor_ >= kRewardedCountdown;
        ad.shownFor_ += dt;
        if (ad.format_ == AdFormat::Rewarded && !before && ad.shownFor_ >= kRewardedCountdown &&
            !ad.rewardEarned_) {
            ad.rewardEarned_ = true;
            Raise(foreground_, &Ad::OnUserEarnedReward, {{}, Reward{kRewardType, kRewardAmount}});
        }
    }
    // Handlers may load, show or destroy ads; what they queue waits for the next poll.
    std::deque<Queued> due;
    due.swap(queue_);
    for (Queued& q : due) {
        // Destroyed by an earlier handler of this poll: only its failures still come.
        const bool failure = q.event == &Ad::OnAdFailedToShow || q.event == &Ad::OnAdFailedToLoad;
        // Destroy clears queue_, but the events of this round have already been swapped into due,
        // so they have to be checked here.
        if (q.ad->state_ == Ad::State::Destroyed && !failure) continue;
        ((*q.ad).*(q.event)).Raise(*q.ad, q.args);
    }
    // The overlay is made only when there is something to show. Without a scene, loads and events
    // still work and nothing is drawn.
    if (scene && (foreground_ || !VisibleBanners().empty())) AdOverlay::Ensure(*scene);
}

}  // namespace rt
