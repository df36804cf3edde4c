/*
 * Carries each game-services call to the store's server as one blocking HTTP request and turns the
 * answer back into the store's records. A backend method builds a path and a JSON body, Send
 * performs the transfer and returns a ServicesReply, and the matching Read function checks it for
 * failure before reading its fields. The helpers that read fields report bad data by throwing, and
 * ReadAnswer turns the exception into a Storage error, so nothing escapes to the caller. All
 * requests share one curl handle, so calls on one backend must not overlap.
 */
#include "runtime/services/RemoteGameServices.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

namespace rt {

namespace {

using nlohmann::json;

// Answers larger than a full snapshot in base64 plus its metadata are not ours.
constexpr size_t kMaxAnswerBytes = size_t{8} * 1024 * 1024;

// A transport failure decides at once, because then there is no trustworthy status or body to look
// at. Otherwise the first matching line below wins.
svc::StoreError ErrorOf(const ServicesReply& r, std::string& message) {
    if (!r.transportError.empty()) {
        message = r.transportError;
        return svc::StoreError::Storage;
    }
    // Only text fields are read: an error answer is as much outside input as any other.
    std::string code;
    // With exceptions turned off, a body that is not JSON gives a discarded value, for which
    // is_object is false. An HTML error page from a proxy therefore still maps by its status.
    const json j = json::parse(r.body, nullptr, false);
    if (j.is_object()) {
        const auto error = j.find("error");
        if (error != j.end() && error->is_string()) code = error->get<std::string>();
        const auto text = j.find("message");
        if (text != j.end() && text->is_string()) message = text->get<std::string>();
    }
    // Relies on `message` arriving empty, as it does from a fresh Status or Result; text already
    // in it would be kept instead of the status.
    if (message.empty()) message = "HTTP " + std::to_string(r.status);
    if (code == "bad_json" || code == "bad_input") return svc::StoreError::BadInput;
    if (code == "unauthorized" || r.status == 401) return svc::StoreError::Unauthorized;
    if (code == "not_found" || r.status == 404) return svc::StoreError::NotFound;
    if (code == "exists" || r.status == 409) return svc::StoreError::Exists;
    if (code == "too_large" || r.status == 413) return svc::StoreError::TooLarge;
    if (code == "rate_limited" || r.status == 429) return svc::StoreError::RateLimited;
    // Statuses without a line of their own end here: 422 with an unknown code is BadInput, while
    // 503, or a 302, falls through to Storage.
    if (r.status >= 400 && r.status < 500) return svc::StoreError::BadInput;
    return svc::StoreError::Storage;
}

// Only 2xx counts as success. Send does not turn on redirect following, so a 3xx arrives here as
// it is and is a failure too.
bool Failed(const ServicesReply& r) {
    return !r.transportError.empty() || r.status < 200 || r.status >= 300;
}

// The library's length counts a closing NUL: 3 bytes need 4 characters, so the buffer starts at 5
// and is cut back to 4. Empty input gives an empty string by the same sum.
std::string ToBase64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

// Four characters decode to at most three bytes, so a buffer as long as the text always suffices
// and is then cut to the real length. No characters are ignored and no end pointer is taken, so a
// line break or trailing junk fails the whole text. After a failure `out` holds nothing usable.
bool FromBase64(const std::string& text, std::string& out) {
    out.assign(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return true;
}

// A missing key throws from at(), a value of another type from the check. The reference points
// into `j`, so it may be used only while the parsed document lives, which ReadAnswer ensures for
// the length of its parse call.
const json& ObjectAt(const json& j, const char* key) {
    const json& o = j.at(key);
    if (!o.is_object()) throw std::invalid_argument(std::string(key) + " is not an object");
    return o;
}

const json& ArrayAt(const json& j, const char* key) {
    const json& a = j.at(key);
    if (!a.is_array()) throw std::invalid_argument(std::string(key) + " is not a list");
    return a;
}

// A whole number that fits T. The library would convert a fraction or an out-of-range number
// by a plain cast, which for 1e300 is undefined; a server that sends one is not believed.
template <class T>
T IntegerOr(const json& o, const char* key, T fallback) {
    // Only an absent key gives the fallback. A key that is present with null, a string or 2.0
    // reaches the throw at the end.
    const auto it = o.find(key);
    if (it == o.end()) return fallback;
    using Limits = std::numeric_limits<T>;
    // This test has to come first, because is_number_integer is true for unsigned values as well.
    // Read as int64_t, 18446744073709551615 would turn into -1 and pass the signed check.
    if (it->is_number_unsigned()) {
        const uint64_t v = it->get<uint64_t>();
        if (v <= static_cast<uint64_t>(Limits::max())) return static_cast<T>(v);
    } else if (it->is_number_integer()) {
        const int64_t v = it->get<int64_t>();
        // The choice is made at compile time because the braces refuse narrowing:
        // int64_t{Limits::max()} would not compile for size_t. With T = int, -3000000000 fails the
        // range check; with T = size_t, -1 fails the test below.
        if constexpr (Limits::is_signed) {
            if (v >= int64_t{Limits::min()} && v <= int64_t{Limits::max()})
                return static_cast<T>(v);
        } else if (v >= 0 && static_cast<uint64_t>(v) <= uint64_t{Limits::max()}) {
            return static_cast<T>(v);
        }
    }
    throw std::invalid_argument(std::string(key) + " is not a whole number in range");
}

// A finite number; whole numbers are read as numbers too.
double NumberOr(const json& o, const char* key, double fallback) {
    const auto it = o.find(key);
    if (it == o.end()) return fallback;
    // The type is tested first so that get<double>() runs on numbers only.
    if (!it->is_number() || !std::isfinite(it->get<double>()))
        throw std::invalid_argument(std::string(key) + " is not a number");
    return it->get<double>();
}

// Account ids travel as decimal text, since JSON numbers lose digits in some readers.
svc::AccountId IdOf(const json& o) {
    // A missing id reads as 0, but an id sent as a JSON number throws, since value() does not
    // convert a number to a string.
    const std::string text = o.value("id", std::string("0"));
    svc::AccountId id = 0;
    // from_chars stops at the first character it cannot use and still reports success, so "12ab"
    // would pass as 12 without the check on `end`. Empty text and numbers too large for the type
    // come back in `ec`.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument("id is not a decimal number");
    return id;
}

// Absent text fields become empty strings, while one of the wrong type throws and spoils the whole
// answer.
svc::UserRecord UserOf(const json& u) {
    if (!u.is_object()) throw std::invalid_argument("user is not an object");
    svc::UserRecord r;
    r.id = IdOf(u);
    r.accountName = u.value("account", "");
    r.displayName = u.value("displayName", "");
    r.avatarImage = u.value("avatarImage", "");
    // contains() must come before the lookup, because operator[] on a const object has undefined
    // behaviour for a missing key. Friends are read leniently: a value that is not a list is
    // ignored, and entries that are not strings are skipped.
    if (u.contains("friends") && u["friends"].is_array())
        for (const auto& f : u["friends"])
            if (f.is_string()) r.friends.push_back(f.get<std::string>());
    return r;
}

// Each field is optional and falls back to empty, zero or false. The size_t fields refuse negative
// numbers, while the int64_t ones accept them.
svc::SnapshotMeta SnapshotOf(const json& s) {
    if (!s.is_object()) throw std::invalid_argument("snapshot is not an object");
    svc::SnapshotMeta m;
    m.name = s.value("name", "");
    m.description = s.value("description", "");
    m.playedTime = IntegerOr(s, "playedTime", int64_t{0});
    m.lastModified = IntegerOr(s, "lastModified", int64_t{0});
    m.version = IntegerOr(s, "version", int64_t{0});
    m.size = IntegerOr(s, "size", size_t{0});
    m.hasCover = s.value("hasCover", false);
    m.coverSize = IntegerOr(s, "coverSize", size_t{0});
    return m;
}

svc::AchievementState AchievementOf(const json& a) {
    if (!a.is_object()) throw std::invalid_argument("achievement is not an object");
    svc::AchievementState s;
    s.id = a.value("id", "");
    s.name = a.value("name", "");
    s.description = a.value("description", "");
    s.hidden = a.value("hidden", false);
    s.unlocked = a.value("unlocked", false);
    s.percent = NumberOr(a, "percent", 0.0);
    // The fallback's type picks the range: a plain 0 makes T an int, so 3000000000 steps are
    // refused, while int64_t{0} on the next fields lets the same number through.
    s.totalSteps = IntegerOr(a, "totalSteps", 0);
    s.currentSteps = IntegerOr(a, "currentSteps", 0);
    s.lastReported = IntegerOr(a, "lastReported", int64_t{0});
    s.unlockedAt = IntegerOr(a, "unlockedAt", int64_t{0});
    return s;
}

// The common path of the readers that expect JSON. `parse` gets the whole document and may throw
// freely; success leaves `error` at its default.
template <class T, class Parse>
svc::Result<T> ReadAnswer(const ServicesReply& r, Parse parse) {
    svc::Result<T> out;
    if (Failed(r)) {
        out.error = ErrorOf(r, out.message);
        return out;
    }
    // Unlike ErrorOf, this parse throws on bad JSON, so a 200 with an empty body is an error here.
    // The library's exceptions and those of the helpers above all derive from std::exception, so
    // one handler covers both.
    try {
        out.value = parse(json::parse(r.body));
    } catch (const std::exception& e) {
        out.error = svc::StoreError::Storage;
        out.message = std::string("unreadable answer: ") + e.what();
        out.value = T{};
    }
    return out;
}

}  // namespace

// The body of a successful answer is not looked at, so an empty one, as with a 204, is fine.
svc::Status ReadPlainAnswer(const ServicesReply& reply) {
    svc::Status s;
    if (Failed(reply)) s.error = ErrorOf(reply, s.message);
    return s;
}

svc::Result<svc::UserRecord> ReadUserAnswer(const ServicesReply& reply) {
    return ReadAnswer<svc::UserRecord>(reply, [](const json& j) { return UserOf(j.at("user")); });
}

svc::Result<svc::Session> ReadSessionAnswer(const ServicesReply& reply) {
    return ReadAnswer<svc::Session>(reply, [](const json& j) {
        svc::Session s;
        // The token and the user are required, since at() throws without them; a missing expiry
        // reads as 0.
        s.token = j.at("token").get<std::string>();
        s.expires = IntegerOr(j, "expires", int64_t{0});
        // Only the id is kept, yet the whole user is read, so a display name of the wrong type
        // fails the sign-in as well.
        s.account = UserOf(j.at("user")).id;
        return s;
    });
}

svc::Result<std::vector<svc::AchievementState>> ReadAchievementsAnswer(const ServicesReply& reply) {
    return ReadAnswer<std::vector<svc::AchievementState>>(reply, [](const json& j) {
        std::vector<svc::AchievementState> list;
        // One bad element throws out of the loop and the list is dropped, so a caller gets either
        // the full list or an error, never a part of it.
        for (const auto& a : ArrayAt(j, "achievements")) list.push_back(AchievementOf(a));
        return list;
    });
}

svc::Result<svc::SnapshotMeta> ReadOpenedSnapshotAnswer(const ServicesReply& reply) {
    return ReadAnswer<svc::SnapshotMeta>(
        reply, [](const json& j) { return SnapshotOf(ObjectAt(j, "snapshot")); });
}

svc::Result<svc::Snapshot> ReadSnapshotAnswer(const ServicesReply& reply) {
    return ReadAnswer<svc::Snapshot>(reply, [](const json& j) {
        svc::Snapshot s;
        s.meta = SnapshotOf(ObjectAt(j, "snapshot"));
        // The key must be present, but an empty string is valid and gives a snapshot with no
        // bytes.
        if (!FromBase64(j.at("data").get<std::string>(), s.data))
            throw std::runtime_error("bad base64 in a snapshot");
        return s;
    });
}

svc::Result<svc::CommitResult> ReadCommitAnswer(const ServicesReply& reply) {
    return ReadAnswer<svc::CommitResult>(reply, [](const json& j) {
        svc::CommitResult r;
        const std::string outcome = j.value("outcome", "written");
        // Any outcome other than the two conflict names, or none at all, reads as Written.
        r.outcome = outcome == "conflict_won"    ? svc::CommitOutcome::ConflictWon
                    : outcome == "conflict_lost" ? svc::CommitOutcome::ConflictLost
                                                 : svc::CommitOutcome::Written;
        // Required for each outcome: an answer that says "written" but carries no snapshot object
        // is still an error.
        r.stored = SnapshotOf(ObjectAt(j, "snapshot"));
        r.conflictingVersion = IntegerOr(j, "conflictingVersion", int64_t{0});
        r.conflictingPlayedTime = IntegerOr(j, "conflictingPlayedTime", int64_t{0});
        return r;
    });
}

svc::Result<std::vector<svc::LeaderboardEntry>> ReadEntriesAnswer(const ServicesReply& reply) {
    return ReadAnswer<std::vector<svc::LeaderboardEntry>>(reply, [](const json& j) {
        std::vector<svc::LeaderboardEntry> list;
        for (const auto& e : ArrayAt(j, "entries")) {
            if (!e.is_object()) throw std::invalid_argument("entry is not an object");
            svc::LeaderboardEntry entry;
            entry.rank = IntegerOr(e, "rank", int64_t{0});
            // The account's id sits in the entry itself under "id", as decimal text like a user's;
            // an entry without one gets 0.
            entry.account = IdOf(e);
            entry.displayName = e.value("displayName", "");
            entry.score = IntegerOr(e, "score", int64_t{0});
            entry.achieved = IntegerOr(e, "achieved", int64_t{0});
            list.push_back(std::move(entry));
        }
        return list;
    });
}

svc::Result<std::vector<svc::SnapshotMeta>> ReadSnapshotListAnswer(const ServicesReply& reply) {
    return ReadAnswer<std::vector<svc::SnapshotMeta>>(reply, [](const json& j) {
        std::vector<svc::SnapshotMeta> list;
        for (const auto& s : ArrayAt(j, "snapshots")) list.push_back(SnapshotOf(s));
        return list;
    });
}

// The body is raw image bytes, so it must not go through ReadAnswer, which would try to parse it
// as JSON. Only error answers are read as JSON, by ErrorOf. The 404 test has to stand before
// Failed, or a missing cover would come back as NotFound.
svc::Result<std::string> ReadCoverAnswer(const ServicesReply& reply) {
    svc::Result<std::string> out;
    // 404: nothing to show, whether the snapshot has no cover or is gone meanwhile.
    if (reply.transportError.empty() && reply.status == 404) return out;
    if (Failed(reply)) {
        out.error = ErrorOf(reply, out.message);
        return out;
    }
    out.value = reply.body;
    return out;
}

namespace {

// Owns one curl handle, made on first use and kept between requests so that libcurl can reuse its
// open connections. A handle may serve only one thread at a time, and nothing here locks it.
class HttpBackend : public ServicesBackend {
  public:
    // Paths passed to Send begin with a slash, so the base must not end in one: a base ending in
    // "//" would otherwise give "///v1/me".
    explicit HttpBackend(std::string baseUrl) : base_(std::move(baseUrl)) {
        while (!base_.empty() && base_.back() == '/') base_.pop_back();
    }
    ~HttpBackend() override {
        if (curl_) curl_easy_cleanup(curl_);
    }
    // A copy would hold the same handle, and both destructors would then clean it up.
    HttpBackend(const HttpBackend&) = delete;
    HttpBackend& operator=(const HttpBackend&) = delete;

    // Checks the scheme only and sends nothing, so a server that is down shows up as the transport
    // error of the first call. The match is case-sensitive and looks at the start of the address
    // alone.
    bool Open(std::string& error) override {
        if (base_.rfind("http://", 0) != 0 && base_.rfind("https://", 0) != 0) {
            error = "services.url must be an http or https address";
            return false;
        }
        return true;
    }

    svc::Result<svc::UserRecord> CreateAccount(const svc::NewAccount& a) override {
        json body = {{"account", a.accountName}, {"password", a.password}};
        // An empty display name is left out rather than sent as "", so the server can tell that
        // none was given.
        if (!a.displayName.empty()) body["displayName"] = a.displayName;
        // There is no session yet, and the empty token makes Send leave out the Authorization
        // header.
        return ReadUserAnswer(Send("POST", "/v1/accounts", "", body.dump()));
    }
    svc::Result<svc::Session> SignIn(const std::string& account,
                                     const std::string& password) override {
        const json body = {{"account", account}, {"password", password}};
        return ReadSessionAnswer(Send("POST", "/v1/sessions", "", body.dump()));
    }
    svc::Result<svc::UserRecord> Me(const std::string& token) override {
        return ReadUserAnswer(Send("GET", "/v1/me", token, ""));
    }
    svc::Status SignOut(const std::string& token) override {
        // The path names no session; the bearer token alone tells the server which one to end.
        return ReadPlainAnswer(Send("DELETE", "/v1/sessions", token, ""));
    }

    svc::Status ReportScore(const std::string& token, const std::string& board,
                            int64_t score) override {
        // A braced list of string-and-value pairs becomes a JSON object, so a score of 1200 is
        // sent as {"score":1200}.
        return ReadPlainAnswer(Send("POST", "/v1/leaderboards/" + Escape(board) + "/scores", token,
                                    json{{"score", score}}.dump()));
    }
    svc::Result<std::vector<svc::AchievementState>> Achievements(
        const std::string& token) override {
        return ReadAchievementsAnswer(Send("GET", "/v1/achievements", token, ""));
    }
    svc::Status ReportProgress(const std::string& token, const std::string& id,
                               double percent) override {
        return ReadPlainAnswer(Send("POST", "/v1/achievements/" + Escape(id) + "/progress", token,
                                    json{{"percent", percent}}.dump()));
    }
    svc::Status Unlock(const std::string& token, const std::string& id) override {
        // There is nothing to tell beyond the path, but Send labels the body as JSON, so an empty
        // object goes out instead of empty text.
        return ReadPlainAnswer(
            Send("POST", "/v1/achievements/" + Escape(id) + "/unlock", token, "{}"));
    }
    svc::Status Increment(const std::string& token, const std::string& id, int steps) override {
        return ReadPlainAnswer(Send("POST", "/v1/achievements/" + Escape(id) + "/increment", token,
                                    json{{"steps", steps}}.dump()));
    }

    svc::Result<svc::SnapshotMeta> OpenSnapshot(const std::string& token,
                                                const std::string& name) override {
        return ReadOpenedSnapshotAnswer(
            Send("POST", "/v1/snapshots/" + Escape(name) + "/open", token, "{}"));
    }
    svc::Result<svc::Snapshot> ReadSnapshot(const std::string& token,
                                            const std::string& name) override {
        return ReadSnapshotAnswer(Send("GET", "/v1/snapshots/" + Escape(name), token, ""));
    }
    svc::Result<svc::CommitResult> CommitSnapshot(const std::string& token,
                                                  const svc::SnapshotCommit& c) override {
        // JSON strings hold text, so the save's raw bytes travel as base64, which adds a third: 3
        // MB of data becomes 4 MB of body.
        json body = {{"baseVersion", c.baseVersion},
                     {"data", ToBase64(c.data)},
                     {"playedTime", c.playedTime},
                     {"description", c.description}};
        // Without a cover the key is absent; a cover that is set but empty still goes out as an
        // empty string.
        if (c.coverPng) body["cover"] = ToBase64(*c.coverPng);
        return ReadCommitAnswer(Send("PUT", "/v1/snapshots/" + Escape(c.name), token, body.dump()));
    }

    svc::Result<std::vector<svc::LeaderboardEntry>> Top(const std::string& token,
                                                        const std::string& board,
                                                        int count) override {
        // The board is outside text and needs escaping; the count is only digits, with a minus
        // sign at most.
        return ReadEntriesAnswer(
            Send("GET", "/v1/leaderboards/" + Escape(board) + "/top?count=" + std::to_string(count),
                 token, ""));
    }
    svc::Result<std::vector<svc::SnapshotMeta>> ListSnapshots(const std::string& token,
                                                              int maxCount) override {
        // Zero or less means all snapshots, so negative counts are folded into one value: -5 is
        // sent as max=0.
        return ReadSnapshotListAnswer(
            Send("GET", "/v1/snapshots?max=" + std::to_string(std::max(maxCount, 0)), token, ""));
    }
    svc::Status DeleteSnapshot(const std::string& token, const std::string& name) override {
        return ReadPlainAnswer(Send("DELETE", "/v1/snapshots/" + Escape(name), token, ""));
    }
    svc::Result<std::string> ReadCover(const std::string& token, const std::string& name) override {
        return ReadCoverAnswer(Send("GET", "/v1/snapshots/" + Escape(name) + "/cover", token, ""));
    }

  private:
    // Encodes a single path segment, so a name cannot add segments or a query of its own: "a/b c"
    // becomes "a%2Fb%20c". Pass one part at a time, since a whole path would lose its slashes.
    std::string Escape(const std::string& part) {
        if (!Handle()) return part;
        char* e = curl_easy_escape(curl_, part.c_str(), static_cast<int>(part.size()));
        std::string out = e ? e : "";
        // libcurl allocated the text, so it must be released with curl_free, and only after the
        // copy into `out`. A null pointer is allowed.
        curl_free(e);
        return out;
    }

    CURL* Handle() {
        // If libcurl gives no handle, the pointer stays null and the next call tries again.
        if (!curl_) curl_ = curl_easy_init();
        return curl_;
    }

    // One blocking request, bounded in time and size; only ever on the worker thread.
    ServicesReply Send(const std::string& method, const std::string& path, const std::string& token,
                       const std::string& body) {
        ServicesReply reply;
        CURL* c = Handle();
        if (!c) {
            reply.transportError = "libcurl could not start";
            return reply;
        }
        // Drops the options of the previous request, which still point at its freed header list
        // and its vanished body and reply. Open connections survive the reset.
        curl_easy_reset(c);
        const std::string url = base_ + path;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Without this, libcurl may use signals to time out name lookups, which does not go well
        // with several threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
        // The total includes the connect phase: a server that accepts after 4 seconds has about 16
        // left to finish its answer.
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        struct curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/json");
        const std::string auth = "Authorization: Bearer " + token;
        if (!token.empty()) headers = curl_slist_append(headers, auth.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        // Setting post fields is what makes libcurl send a body; the custom request set above then
        // only replaces the method's name, which is how a PUT gets its body. GET and DELETE must
        // skip this to go out without one.
        if (method != "GET" && method != "DELETE") {
            // libcurl keeps this pointer without copying, so `body` must stay alive and unchanged
            // until the transfer ends. The explicit size spares it from looking for a NUL.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
        // curl_easy_setopt takes variable arguments and cannot convert a lambda itself; the plus
        // sign turns it into the plain function pointer libcurl expects.
        curl_easy_setopt(
            c, CURLOPT_WRITEFUNCTION,
            +[](char* data, size_t size, size_t count, void* out) -> size_t {
                auto* text = static_cast<std::string*>(out);
                // Returning less than was offered makes libcurl abort with a write error, which
                // then becomes the transport error. With 8388600 bytes held, a chunk of 8 still
                // fits the limit of 8388608, and one of 9 ends the transfer.
                if (text->size() + size * count > kMaxAnswerBytes) return 0;
                text->append(data, size * count);
                return size * count;
            });
        const CURLcode rc = curl_easy_perform(c);
        // The header list is not copied by libcurl either, so it can be freed only once the
        // transfer is over.
        curl_slist_free_all(headers);
        // `status` stays 0 here and `body` may hold part of an answer; readers must look at
        // transportError first.
        if (rc != CURLE_OK) {
            reply.transportError = curl_easy_strerror(rc);
            return reply;
        }
        // A 404 or 500 is a completed transfer to libcurl, so it arrives here with its body intact
        // and ErrorOf can read the server's code and message.
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
        return reply;
    }

    // Has no trailing slash once the constructor has run.
    std::string base_;
    CURL* curl_ = nullptr;
};

}  // namespace

// The base class takes ownership of the backend; this class adds no state of its own.
RemoteGameServices::RemoteGameServices(std::string baseUrl)
    : BackedGameServices(std::make_unique<HttpBackend>(std::move(baseUrl)), false) {}

}  // namespace rt
