#include "runtime/services/RemoteGameServices.h"

#include <curl/curl.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <utility>

namespace rt {

namespace {

using nlohmann::json;

// Answers larger than a full snapshot in base64 plus its metadata are not ours.
constexpr size_t kMaxAnswerBytes = size_t{8} * 1024 * 1024;

struct Reply {
    long status = 0;
    std::string body;
    std::string transportError;
};

svc::StoreError ErrorOf(const Reply& r, std::string& message) {
    if (!r.transportError.empty()) {
        message = r.transportError;
        return svc::StoreError::Storage;
    }
    std::string code;
    const json j = json::parse(r.body, nullptr, false);
    if (j.is_object()) {
        code = j.value("error", "");
        message = j.value("message", "");
    }
    if (message.empty()) message = "HTTP " + std::to_string(r.status);
    if (code == "bad_json" || code == "bad_input") return svc::StoreError::BadInput;
    if (code == "unauthorized" || r.status == 401) return svc::StoreError::Unauthorized;
    if (code == "not_found" || r.status == 404) return svc::StoreError::NotFound;
    if (code == "exists" || r.status == 409) return svc::StoreError::Exists;
    if (code == "too_large" || r.status == 413) return svc::StoreError::TooLarge;
    if (code == "rate_limited" || r.status == 429) return svc::StoreError::RateLimited;
    if (r.status >= 400 && r.status < 500) return svc::StoreError::BadInput;
    return svc::StoreError::Storage;
}

std::string ToBase64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

bool FromBase64(const std::string& text, std::string& out) {
    out.assign(text.size(), '\0');
    size_t len = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    out.resize(len);
    return true;
}

svc::UserRecord UserOf(const json& u) {
    svc::UserRecord r;
    r.id = std::stoll(u.value("id", std::string("0")));
    r.accountName = u.value("account", "");
    r.displayName = u.value("displayName", "");
    r.avatarImage = u.value("avatarImage", "");
    if (u.contains("friends") && u["friends"].is_array())
        for (const auto& f : u["friends"])
            if (f.is_string()) r.friends.push_back(f.get<std::string>());
    return r;
}

svc::SnapshotMeta SnapshotOf(const json& s) {
    svc::SnapshotMeta m;
    m.name = s.value("name", "");
    m.description = s.value("description", "");
    m.playedTime = s.value("playedTime", int64_t{0});
    m.lastModified = s.value("lastModified", int64_t{0});
    m.version = s.value("version", int64_t{0});
    m.size = s.value("size", size_t{0});
    m.hasCover = s.value("hasCover", false);
    m.coverSize = s.value("coverSize", size_t{0});
    return m;
}

svc::AchievementState AchievementOf(const json& a) {
    svc::AchievementState s;
    s.id = a.value("id", "");
    s.name = a.value("name", "");
    s.description = a.value("description", "");
    s.hidden = a.value("hidden", false);
    s.unlocked = a.value("unlocked", false);
    s.percent = a.value("percent", 0.0);
    s.totalSteps = a.value("totalSteps", 0);
    s.currentSteps = a.value("currentSteps", 0);
    s.lastReported = a.value("lastReported", int64_t{0});
    s.unlockedAt = a.value("unlockedAt", int64_t{0});
    return s;
}

class HttpBackend : public ServicesBackend {
  public:
    explicit HttpBackend(std::string baseUrl) : base_(std::move(baseUrl)) {
        while (!base_.empty() && base_.back() == '/') base_.pop_back();
    }
    ~HttpBackend() override {
        if (curl_) curl_easy_cleanup(curl_);
    }
    HttpBackend(const HttpBackend&) = delete;
    HttpBackend& operator=(const HttpBackend&) = delete;

    bool Open(std::string& error) override {
        if (base_.rfind("http://", 0) != 0 && base_.rfind("https://", 0) != 0) {
            error = "services.url must be an http or https address";
            return false;
        }
        return true;
    }

    svc::Result<svc::UserRecord> CreateAccount(const svc::NewAccount& a) override {
        json body = {{"account", a.accountName}, {"password", a.password}};
        if (!a.displayName.empty()) body["displayName"] = a.displayName;
        return Call<svc::UserRecord>("POST", "/v1/accounts", "", body.dump(),
                                     [](const json& j) { return UserOf(j.at("user")); });
    }
    svc::Result<svc::Session> SignIn(const std::string& account,
                                     const std::string& password) override {
        const json body = {{"account", account}, {"password", password}};
        return Call<svc::Session>("POST", "/v1/sessions", "", body.dump(), [](const json& j) {
            svc::Session s;
            s.token = j.at("token").get<std::string>();
            s.expires = j.value("expires", int64_t{0});
            s.account = UserOf(j.at("user")).id;
            return s;
        });
    }
    svc::Result<svc::UserRecord> Me(const std::string& token) override {
        return Call<svc::UserRecord>("GET", "/v1/me", token, "",
                                     [](const json& j) { return UserOf(j.at("user")); });
    }
    svc::Status SignOut(const std::string& token) override {
        return Plain("DELETE", "/v1/sessions", token, "");
    }

    svc::Status ReportScore(const std::string& token, const std::string& board,
                            int64_t score) override {
        return Plain("POST", "/v1/leaderboards/" + Escape(board) + "/scores", token,
                     json{{"score", score}}.dump());
    }
    svc::Result<std::vector<svc::AchievementState>> Achievements(
        const std::string& token) override {
        return Call<std::vector<svc::AchievementState>>(
            "GET", "/v1/achievements", token, "", [](const json& j) {
                std::vector<svc::AchievementState> list;
                for (const auto& a : j.at("achievements")) list.push_back(AchievementOf(a));
                return list;
            });
    }
    svc::Status ReportProgress(const std::string& token, const std::string& id,
                               double percent) override {
        return Plain("POST", "/v1/achievements/" + Escape(id) + "/progress", token,
                     json{{"percent", percent}}.dump());
    }
    svc::Status Unlock(const std::string& token, const std::string& id) override {
        return Plain("POST", "/v1/achievements/" + Escape(id) + "/unlock", token, "{}");
    }
    svc::Status Increment(const std::string& token, const std::string& id, int steps) override {
        return Plain("POST", "/v1/achievements/" + Escape(id) + "/increment", token,
                     json{{"steps", steps}}.dump());
    }

    svc::Result<svc::SnapshotMeta> OpenSnapshot(const std::string& token,
                                                const std::string& name) override {
        return Call<svc::SnapshotMeta>("POST", "/v1/snapshots/" + Escape(name) + "/open", token,
                                       "{}",
                                       [](const json& j) { return SnapshotOf(j.at("snapshot")); });
    }
    svc::Result<svc::Snapshot> ReadSnapshot(const std::string& token,
                                            const std::string& name) override {
        return Call<svc::Snapshot>("GET", "/v1/snapshots/" + Escape(name), token, "",
                                   [](const json& j) {
                                       svc::Snapshot s;
                                       s.meta = SnapshotOf(j.at("snapshot"));
                                       if (!FromBase64(j.at("data").get<std::string>(), s.data))
                                           throw std::runtime_error("bad base64 in a snapshot");
                                       return s;
                                   });
    }
    svc::Result<svc::CommitResult> CommitSnapshot(const std::string& token,
                                                  const svc::SnapshotCommit& c) override {
        json body = {{"baseVersion", c.baseVersion},
                     {"data", ToBase64(c.data)},
                     {"playedTime", c.playedTime},
                     {"description", c.description}};
        if (c.coverPng) body["cover"] = ToBase64(*c.coverPng);
        return Call<svc::CommitResult>(
            "PUT", "/v1/snapshots/" + Escape(c.name), token, body.dump(), [](const json& j) {
                svc::CommitResult r;
                const std::string outcome = j.value("outcome", "written");
                r.outcome = outcome == "conflict_won"    ? svc::CommitOutcome::ConflictWon
                            : outcome == "conflict_lost" ? svc::CommitOutcome::ConflictLost
                                                         : svc::CommitOutcome::Written;
                r.stored = SnapshotOf(j.at("snapshot"));
                r.conflictingVersion = j.value("conflictingVersion", int64_t{0});
                r.conflictingPlayedTime = j.value("conflictingPlayedTime", int64_t{0});
                return r;
            });
    }

    svc::Result<std::vector<svc::LeaderboardEntry>> Top(const std::string& token,
                                                        const std::string& board,
                                                        int count) override {
        return Call<std::vector<svc::LeaderboardEntry>>(
            "GET", "/v1/leaderboards/" + Escape(board) + "/top?count=" + std::to_string(count),
            token, "", [](const json& j) {
                std::vector<svc::LeaderboardEntry> list;
                for (const auto& e : j.at("entries")) {
                    svc::LeaderboardEntry entry;
                    entry.rank = e.value("rank", int64_t{0});
                    entry.account = std::stoll(e.value("id", std::string("0")));
                    entry.displayName = e.value("displayName", "");
                    entry.score = e.value("score", int64_t{0});
                    entry.achieved = e.value("achieved", int64_t{0});
                    list.push_back(std::move(entry));
                }
                return list;
            });
    }
    svc::Result<std::vector<svc::SnapshotMeta>> ListSnapshots(const std::string& token,
                                                              int maxCount) override {
        return Call<std::vector<svc::SnapshotMeta>>(
            "GET", "/v1/snapshots?max=" + std::to_string(std::max(maxCount, 0)), token, "",
            [](const json& j) {
                std::vector<svc::SnapshotMeta> list;
                for (const auto& s : j.at("snapshots")) list.push_back(SnapshotOf(s));
                return list;
            });
    }
    svc::Status DeleteSnapshot(const std::string& token, const std::string& name) override {
        return Plain("DELETE", "/v1/snapshots/" + Escape(name), token, "");
    }
    svc::Result<std::string> ReadCover(const std::string& token, const std::string& name) override {
        Reply r = Send("GET", "/v1/snapshots/" + Escape(name) + "/cover", token, "");
        svc::Result<std::string> out;
        // 404: nothing to show, whether the snapshot has no cover or is gone meanwhile.
        if (r.transportError.empty() && r.status == 404) return out;
        if (!r.transportError.empty() || r.status < 200 || r.status >= 300) {
            out.error = ErrorOf(r, out.message);
            return out;
        }
        out.value = std::move(r.body);
        return out;
    }

  private:
    std::string Escape(const std::string& part) {
        if (!Handle()) return part;
        char* e = curl_easy_escape(curl_, part.c_str(), static_cast<int>(part.size()));
        std::string out = e ? e : "";
        curl_free(e);
        return out;
    }

    CURL* Handle() {
        if (!curl_) curl_ = curl_easy_init();
        return curl_;
    }

    // One blocking request, bounded in time and size; only ever on the worker thread.
    Reply Send(const std::string& method, const std::string& path, const std::string& token,
               const std::string& body) {
        Reply reply;
        CURL* c = Handle();
        if (!c) {
            reply.transportError = "libcurl could not start";
            return reply;
        }
        curl_easy_reset(c);
        const std::string url = base_ + path;
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 20000L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        struct curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Content-Type: application/json");
        const std::string auth = "Authorization: Bearer " + token;
        if (!token.empty()) headers = curl_slist_append(headers, auth.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (method != "GET" && method != "DELETE") {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt(
            c, CURLOPT_WRITEFUNCTION,
            +[](char* data, size_t size, size_t count, void* out) -> size_t {
                auto* text = static_cast<std::string*>(out);
                if (text->size() + size * count > kMaxAnswerBytes) return 0;
                text->append(data, size * count);
                return size * count;
            });
        const CURLcode rc = curl_easy_perform(c);
        curl_slist_free_all(headers);
        if (rc != CURLE_OK) {
            reply.transportError = curl_easy_strerror(rc);
            return reply;
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
        return reply;
    }

    template <class T, class Parse>
    svc::Result<T> Call(const std::string& method, const std::string& path,
                        const std::string& token, const std::string& body, Parse parse) {
        const Reply r = Send(method, path, token, body);
        svc::Result<T> out;
        if (!r.transportError.empty() || r.status < 200 || r.status >= 300) {
            out.error = ErrorOf(r, out.message);
            return out;
        }
        try {
            out.value = parse(json::parse(r.body));
        } catch (const std::exception& e) {
            out.error = svc::StoreError::Storage;
            out.message = std::string("unreadable answer: ") + e.what();
        }
        return out;
    }

    svc::Status Plain(const std::string& method, const std::string& path, const std::string& token,
                      const std::string& body) {
        const Reply r = Send(method, path, token, body);
        svc::Status s;
        if (!r.transportError.empty() || r.status < 200 || r.status >= 300)
            s.error = ErrorOf(r, s.message);
        return s;
    }

    std::string base_;
    CURL* curl_ = nullptr;
};

}  // namespace

RemoteGameServices::RemoteGameServices(std::string baseUrl)
    : BackedGameServices(std::make_unique<HttpBackend>(std::move(baseUrl)), false) {}

}  // namespace rt
