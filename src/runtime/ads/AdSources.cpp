/*
 * Turns an ad request into a fetch that the caller polls until it hands over one result: PNG bytes
 * with an optional link, or a failure message. EmbeddedAdSource reads its files at once and lets
 * TimedFetch hold the outcome back until it is due. RemoteAdSource sends the request built by
 * Query, and WebFetch passes the finished answer to ParseAdAnswer. Failures travel as results too,
 * so the caller has one path for both sources.
 */
#include "runtime/ads/AdSources.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "runtime/core/TextFile.h"
#include "runtime/platform/WebRequest.h"

namespace rt {

namespace {

using nlohmann::json;

// 4 MiB, the limit for a picture read from the local folder.
constexpr size_t kMaxCreativeBytes = size_t{4} << 20;

class TimedFetch : public AdFetch {
  public:
    TimedFetch(double due, AdFetchResult result) : due_(due), result_(std::move(result)) {}
    bool Poll(double now, AdFetchResult& out) override {
        if (now < due_) return false;
        // The result is moved out, so a fetch must not be polled again once it has returned true.
        out = std::move(result_);
        return true;
    }

  private:
    double due_;
    AdFetchResult result_;
};

class WebFetch : public AdFetch {
  public:
    explicit WebFetch(std::shared_ptr<WebRequest> request) : request_(std::move(request)) {}
    bool Poll(double /*now*/, AdFetchResult& out) override {
        if (!request_->done()) return false;
        const long status = request_->status();
        // No answer at all, or a good status whose body did not arrive whole (cut off, too large).
        if (status == 0 || (!request_->ok() && status >= 200 && status < 300)) {
            out = {false, "network error: " + request_->error(), {}, {}};
        } else {
            // Error statuses also come here, so that a message in the server's JSON body reaches
            // the caller; a 503 is reported as an HTTP answer, not as a network error.
            out = ParseAdAnswer(request_->status(), request_->text());
        }
        return true;
    }

  private:
    std::shared_ptr<WebRequest> request_;
};

AdFetchResult Fail(std::string message) { return {false, std::move(message), {}, {}}; }

}  // namespace

EmbeddedAdSource::EmbeddedAdSource(std::filesystem::path folder, double delaySeconds)
    : folder_(std::move(folder)), delay_(delaySeconds) {}

// The result starts as "no fill" and stays so unless a later step replaces it, which covers a
// manifest that is unreadable, malformed or has no entry for the format. The unit and the request
// play no part in the choice.
std::unique_ptr<AdFetch> EmbeddedAdSource::Start(AdFormat format, const std::string& /*unit*/,
                                                 const AdRequest& /*request*/, double now) {
    // Read at once: a house ad is a small local file, and the delay stands for the network.
    AdFetchResult result = Fail("no fill");
    std::string manifest;
    std::string error;
    ReadLimits limits;
    limits.maxBytes = size_t{64} * 1024;
    limits.regularOnly = true;
    // Parsing with exceptions off yields a discarded value for bad JSON. That is not an object, so
    // the check below rejects it just like the null used when the read fails.
    const json j =
        ReadFileWithin((folder_ / "house.json").string(), manifest, error, limits) == ReadStatus::Ok
            ? json::parse(manifest, nullptr, false)
            : json();
    const char* key = ToString(format);
    if (j.is_object() && j.contains(key) && j[key].is_object() &&
        j[key].value("image", json()).is_string()) {
        const std::string image = j[key]["image"].get<std::string>();
        // Only a plain name inside the folder.
        if (!image.empty() && image.find('/') == std::string::npos && image != "." &&
            image != "..") {
            std::string bytes;
            // The same limits object serves the second read, so regularOnly still holds while the
            // size cap rises from 64 KiB to the picture's.
            limits.maxBytes = kMaxCreativeBytes;
            const ReadStatus status =
                ReadFileWithin((folder_ / image).string(), bytes, error, limits);
            // A read status other than Ok or Failed leaves "no fill" in place; only Failed is
            // reported as an error.
            if (status == ReadStatus::Ok) {
                result =
                    AdFetchResult{true, {}, std::vector<uint8_t>(bytes.begin(), bytes.end()), {}};
                const json link = j[key].value("link", json());
                if (link.is_string()) result.link = link.get<std::string>();
            } else if (status == ReadStatus::Failed) {
                result = Fail("cannot read the creative " + image + ": " + error);
            }
        }
    }
    // Failures wait as long as fills do. Started at 10.0 with the default delay of 0.4, the fetch
    // answers on the first poll at 10.4 or later.
    return std::make_unique<TimedFetch>(now + delay_, std::move(result));
}

// Query begins with '/', so trailing slashes are dropped here to avoid doubling them in the joined
// address.
RemoteAdSource::RemoteAdSource(std::string baseUrl) : base_(std::move(baseUrl)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

std::string UrlEscape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Unsigned, because a negative char would index outside kHex. Escaping goes byte by byte:
        // a space becomes %20, and a two-byte UTF-8 letter becomes two escapes.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string RemoteAdSource::Query(AdFormat format, const std::string& unit,
                                  const AdRequest& request) {
    std::string q = "/v1/ads?unit=" + UrlEscape(unit) + "&format=" + ToString(format);
    for (const auto& k : request.keywords) q += "&keyword=" + UrlEscape(k);
    for (const auto& d : request.testDevices) q += "&testDevice=" + UrlEscape(d);
    // An unset tag is left out altogether, which keeps "not stated" distinct from an explicit
    // false.
    if (request.childDirected)
        q += std::string("&childDirected=") + (*request.childDirected ? "true" : "false");
    // The prefix keeps the game's own keys apart from the fixed parameters: an extra named "unit"
    // is sent as "extra.unit".
    for (const auto& [key, value] : request.extras)
        q += "&extra." + UrlEscape(key) + "=" + UrlEscape(value);
    return q;
}

std::unique_ptr<AdFetch> RemoteAdSource::Start(AdFormat format, const std::string& unit,
                                               const AdRequest& request, double /*now*/) {
    WebRequest::Limits limits;
    limits.maxBytes = kMaxAnswerBytes;
    limits.maxRedirects = 0;
    limits.timeoutMs = kTimeoutMs;
    return std::make_unique<WebFetch>(
        WebRequest::Get(base_ + Query(format, unit, request), limits));
}

AdFetchResult ParseAdAnswer(long status, std::string_view body) {
    if (status == 204) return Fail("no fill");
    if (status != 200) {
        std::string message = "the ad server answered HTTP " + std::to_string(status);
        // The body of an error need not be JSON; if it is not, the message with the status stands
        // alone. A 500 with {"message": "busy"} gives "the ad server answered HTTP 500: busy".
        const json j = json::parse(body, nullptr, false);
        if (j.is_object() && j.contains("message") && j["message"].is_string())
            message += ": " + j["message"].get<std::string>();
        return Fail(message);
    }
    const json j = json::parse(body, nullptr, false);
    if (!j.is_object()) return Fail("malformed ad answer: not a JSON object");
    if (!j.contains("creative") || !j["creative"].is_string())
        return Fail("malformed ad answer: no creative");
    AdFetchResult out;
    // The link may be absent, but one of the wrong type fails the whole answer, whereas
    // EmbeddedAdSource ignores such a link and keeps the picture.
    if (j.contains("link")) {
        if (!j["link"].is_string()) return Fail("malformed ad answer: the link is not text");
        out.link = j["link"].get<std::string>();
    }
    const std::string& text = j["creative"].get_ref<const std::string&>();
    // Room for the largest possible output: 8 characters decode to at most 6 bytes and get 9. The
    // vector is cut to the real length after decoding.
    out.png.resize(text.size() / 4 * 3 + 3);
    size_t len = 0;
    // With no ignore list and no end pointer, libsodium fails on any stray character, line breaks
    // included, instead of stopping early. Empty text decodes successfully to 0 bytes, hence the
    // extra test of len.
    if (sodium_base642bin(out.png.data(), out.png.size(), text.data(), text.size(), nullptr, &len,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len == 0)
        return Fail("malformed ad answer: the creative is not base64");
    out.png.resize(len);
    out.ok = true;
    return out;
}

}  // namespace rt
