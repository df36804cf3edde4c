#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/ads/AdsSdk.h"

namespace rt {

// House ads shipped with the game: `folder` holds house.json, which names a picture and a
// link for each format ({"banner": {"image": "banner.png", "link": "https://..."}, ...}). A
// load answers after `delaySeconds`, as a network would; a format the folder has nothing for
// answers "no fill".
class EmbeddedAdSource : public AdSource {
  public:
    static constexpr double kDefaultDelay = 0.4;
    explicit EmbeddedAdSource(std::filesystem::path folder, double delaySeconds = kDefaultDelay);
    std::unique_ptr<AdFetch> Start(AdFormat format, const std::string& unit,
                                   const AdRequest& request, double now) override;

  private:
    std::filesystem::path folder_;
    double delay_;
};

// The ad endpoint of zandokai-services: GET {baseUrl}/v1/ads with the request as parameters.
// Each load is a WebRequest, so the fetch runs on its own worker and the frame only polls it.
class RemoteAdSource : public AdSource {
  public:
    static constexpr size_t kMaxAnswerBytes = size_t{4} << 20;
    static constexpr long kTimeoutMs = 10000;
    explicit RemoteAdSource(std::string baseUrl);
    std::unique_ptr<AdFetch> Start(AdFormat format, const std::string& unit,
                                   const AdRequest& request, double now) override;
    // The address a load asks for (without the base).
    static std::string Query(AdFormat format, const std::string& unit, const AdRequest& request);

  private:
    std::string base_;
};

// Reads the endpoint's answer: 200 with {"creative": base64 PNG, "link": "..."} is a fill,
// 204 is "no fill", anything else is a failure with the reason. Never throws; the PNG itself is
// checked later, by decoding it.
AdFetchResult ParseAdAnswer(long status, std::string_view body);

// %-escapes everything but the unreserved characters of a URL.
std::string UrlEscape(std::string_view text);

}  // namespace rt
