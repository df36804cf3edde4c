#pragma once
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "services/HttpMessage.h"
#include "services/ServicesStore.h"

namespace svc {

// A commit carries the data and the cover in base64 (4/3 of their size) plus small fields.
inline constexpr std::size_t kMaxBodyBytes =
    (kMaxSnapshotBytes + kMaxCoverBytes) / 3 * 4 + std::size_t{64} * 1024;

struct ApiOptions {
    // The body of GET /v1/version: the version published in the store.
    std::string publishedVersion;
    // House ads for GET /v1/ads: "<format>*.png" files (banner, interstitial, rewarded), each
    // with an optional "<name>.link" beside it holding its http(s) link. Empty: never a fill.
    std::string adsFolder;
};

// zandokai-services' routes on one ServicesStore, with no socket in sight: a request in, its
// answer out. Every route but the version page, the ads, account creation and sign-in acts for
// the account of its bearer token only.
class ServicesApi {
  public:
    ServicesApi(ServicesStore& store, ApiOptions options);

    HttpResponse Handle(const HttpRequest& request);

    // Requests that hash a password (sign-up, sign-in, a password change): they take a
    // tenth of a second and 64 MiB each, so the front end runs them apart from the rest.
    static bool HashesPassword(const HttpRequest& request);

  private:
    using Segments = std::vector<std::string_view>;
    void Version(const HttpRequest& req, HttpResponse& res);
    void Ads(const HttpRequest& req, HttpResponse& res);
    void Accounts(const HttpRequest& req, const Segments& path, HttpResponse& res);
    void Sessions(const HttpRequest& req, const Segments& path, HttpResponse& res);
    void Me(const HttpRequest& req, const Segments& path, HttpResponse& res);
    void MySessions(const HttpRequest& req, std::string_view what, HttpResponse& res);
    void Leaderboards(const HttpRequest& req, const Segments& path, HttpResponse& res);
    void Achievements(const HttpRequest& req, const Segments& path, HttpResponse& res);
    void Snapshots(const HttpRequest& req, const Segments& path, HttpResponse& res);

    // The bearer's account, or an answered 401.
    std::optional<AccountId> Bearer(const HttpRequest& req, HttpResponse& res);

    ServicesStore& store_;
    ApiOptions options_;
    std::atomic<unsigned> adsServed_{0};
};

}  // namespace svc
