#include "services/ServicesServer.h"

#include <httplib.h>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace svc {

namespace {

using nlohmann::json;

// A commit carries the data and the cover in base64 (4/3 of their size) plus small fields.
constexpr std::size_t kMaxBodyBytes =
    (kMaxSnapshotBytes + kMaxCoverBytes) / 3 * 4 + std::size_t{64} * 1024;

int HttpStatus(StoreError e) {
    switch (e) {
        case StoreError::None:
            return 200;
        case StoreError::BadInput:
            return 400;
        case StoreError::NotFound:
            return 404;
        case StoreError::Exists:
            return 409;
        case StoreError::Unauthorized:
            return 401;
        case StoreError::RateLimited:
            return 429;
        case StoreError::TooLarge:
            return 413;
        case StoreError::Storage:
            return 500;
    }
    return 500;
}

void SendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message) {
    res.status = status;
    res.set_content(json{{"error", code}, {"message", message}}.dump(), "application/json");
}

void SendError(httplib::Response& res, StoreError e, const std::string& message) {
    SendError(res, HttpStatus(e), ToString(e), message);
}

void SendJson(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

std::string Base64(const std::string& bytes) {
    const std::size_t n = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(n, '\0');
    sodium_bin2base64(out.data(), n, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(n - 1);
    return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

json ToJson(const UserRecord& u) {
    return json{{"id", std::to_string(u.id)},
                {"account", u.accountName},
                {"displayName", u.displayName},
                {"avatarImage", u.avatarImage},
                {"friends", u.friends}};
}

json ToJson(const LeaderboardEntry& e) {
    return json{{"rank", e.rank},
                {"id", std::to_string(e.account)},
                {"displayName", e.displayName},
                {"score", e.score},
                {"achieved", e.achieved}};
}

json ToJson(const AchievementState& a) {
    return json{{"id", a.id},
                {"name", a.name},
                {"description", a.description},
                {"hidden", a.hidden},
                {"unlocked", a.unlocked},
                {"percent", a.percent},
                {"totalSteps", a.totalSteps},
                {"currentSteps", a.currentSteps},
                {"lastReported", a.lastReported},
                {"unlockedAt", a.unlockedAt}};
}

json ToJson(const SnapshotMeta& m) {
    return json{{"name", m.name},
                {"description", m.description},
                {"playedTime", m.playedTime},
                {"lastModified", m.lastModified},
                {"version", m.version},
                {"size", m.size},
                {"hasCover", m.hasCover},
                {"coverSize", m.coverSize}};
}

// Our bodies are flat objects; a deeply nested one is refused before it is parsed, so a
// body of brackets cannot make the parser build millions of empty arrays.
bool ShallowJson(std::string_view text, int maxDepth) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

constexpr int kMaxJsonDepth = 8;

std::optional<json> ParseObject(std::string_view text) {
    if (!ShallowJson(text, kMaxJsonDepth)) return std::nullopt;
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// The request's JSON object, or an answered 400.
std::optional<json> Body(const httplib::Request& req, httplib::Response& res) {
    auto parsed = ParseObject(req.body);
    if (!parsed) {
        SendError(res, 400, "bad_json", "the body is not a JSON object");
        return std::nullopt;
    }
    return parsed;
}

// Field readers: false (and an answered 400) when the field is missing or of the wrong type.
bool GetString(const json& j, const char* key, std::string& out, httplib::Response& res,
               bool required = true) {
    auto it = j.find(key);
    if (it == j.end()) {
        if (!required) return true;
        SendError(res, 400, "bad_input", std::string("missing field ") + key);
        return false;
    }
    if (!it->is_string()) {
        SendError(res, 400, "bad_input", std::string(key) + " must be a string");
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool GetInt(const json& j, const char* key, std::int64_t& out, httplib::Response& res) {
    auto it = j.find(key);
    if (it == j.end()) {
        SendError(res, 400, "bad_input", std::string("missing field ") + key);
        return false;
    }
    if (it->is_number_unsigned()) {
        if (it->get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            SendError(res, 400, "bad_input", std::string(key) + " is out of range");
            return false;
        }
        out = static_cast<std::int64_t>(it->get<std::uint64_t>());
        return true;
    }
    if (!it->is_number_integer()) {
        SendError(res, 400, "bad_input", std::string(key) + " must be an integer");
        return false;
    }
    out = it->get<std::int64_t>();
    return true;
}

bool GetQueryInt(const httplib::Request& req, const char* key, int fallback, int lo, int hi,
                 int& out, httplib::Response& res) {
    out = fallback;
    if (!req.has_param(key)) return true;
    const std::string v = req.get_param_value(key);
    std::size_t used = 0;
    long n = 0;
    try {
        n = std::stol(v, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != v.size() || v.empty() || n < lo || n > hi) {
        SendError(res, 400, "bad_input",
                  std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
                      std::to_string(hi));
        return false;
    }
    out = static_cast<int>(n);
    return true;
}

// The commit's small fields, from a JSON body or a multipart body's "meta" part.
bool CommitFields(const json& j, httplib::Response& res, SnapshotCommit& c) {
    return GetInt(j, "baseVersion", c.baseVersion, res) &&
           GetString(j, "description", c.description, res, false) &&
           GetInt(j, "playedTime", c.playedTime, res);
}

// {"baseVersion", "playedTime", "description"?, "data": base64, "cover"?: base64}
bool JsonCommit(const httplib::Request& req, httplib::Response& res, SnapshotCommit& c) {
    auto j = Body(req, res);
    if (!j || !CommitFields(*j, res, c)) return false;
    std::string data;
    if (!GetString(*j, "data", data, res)) return false;
    auto bytes = FromBase64(data);
    if (!bytes) {
        SendError(res, 400, "bad_input", "data is not base64");
        return false;
    }
    c.data = std::move(*bytes);
    if (j->contains("cover")) {
        std::string cover;
        if (!GetString(*j, "cover", cover, res)) return false;
        auto png = FromBase64(cover);
        if (!png) {
            SendError(res, 400, "bad_input", "cover is not base64");
            return false;
        }
        c.coverPng = std::move(*png);
    }
    return true;
}

// Parts "meta" (the JSON fields), "data" (raw bytes) and optionally "cover" (raw PNG): the
// same commit without base64, for large snapshots.
bool MultipartCommit(const httplib::Request& req, httplib::Response& res, SnapshotCommit& c) {
    if (!req.has_file("meta") || !req.has_file("data")) {
        SendError(res, 400, "bad_input", "a multipart commit needs the parts meta and data");
        return false;
    }
    auto parsed = ParseObject(req.get_file_value("meta").content);
    if (!parsed) {
        SendError(res, 400, "bad_json", "the meta part is not a JSON object");
        return false;
    }
    if (!CommitFields(*parsed, res, c)) return false;
    c.data = req.get_file_value("data").content;
    if (req.has_file("cover")) c.coverPng = req.get_file_value("cover").content;
    return true;
}

}  // namespace

// Creatives larger than this are not served: no banner or full-screen ad needs more.
constexpr std::uintmax_t kMaxCreativeBytes = 2u << 20;

bool ReadSmallFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) ||
        std::filesystem::file_size(path, ec) > limit || ec)
        return false;
    std::ifstream in(path, std::ios::binary);
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

// The folder's creatives for one format, by name. The request's values never become a path:
// only names listed from the folder are opened.
std::vector<std::filesystem::path> Creatives(const std::string& folder, const std::string& format) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(format, 0) == 0 && it->path().extension() == ".png" &&
            it->is_regular_file(ec))
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

class ServicesServer::Impl {
  public:
    Impl(ServicesStore& s, ServerOptions o) : store(s), options(std::move(o)) {
        if (options.tlsCertFile.empty()) {
            server = std::make_unique<httplib::Server>();
        } else {
            server = std::make_unique<httplib::SSLServer>(options.tlsCertFile.c_str(),
                                                          options.tlsKeyFile.c_str());
        }
    }

    ServicesStore& store;
    ServerOptions options;
    std::unique_ptr<httplib::Server> server;
    std::atomic<unsigned> adsServed{0};

    // The bearer's account, or an answered 401.
    std::optional<AccountId> Bearer(const httplib::Request& req, httplib::Response& res) {
        const std::string h = req.get_header_value("Authorization");
        static constexpr std::string_view kPrefix = "Bearer ";
        if (h.size() <= kPrefix.size() || h.compare(0, kPrefix.size(), kPrefix) != 0) {
            SendError(res, 401, "unauthorized", "a bearer session token is required");
            return std::nullopt;
        }
        auto r = store.Authenticate(h.substr(kPrefix.size()));
        if (!r.ok()) {
            SendError(res, r.error, r.message);
            return std::nullopt;
        }
        return r.value;
    }

    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    using AuthedHandler =
        std::function<void(AccountId, const httplib::Request&, httplib::Response&)>;

    Handler Authed(AuthedHandler h) {
        return [this, h = std::move(h)](const httplib::Request& req, httplib::Response& res) {
            if (auto account = Bearer(req, res)) h(*account, req, res);
        };
    }

    void Routes();
};

void ServicesServer::Impl::Routes() {
    server->set_payload_max_length(kMaxBodyBytes);
    // Answers go out as headers then body; without this, Nagle's wait on the second write
    // meets the client's delayed ACK and every small answer takes ~40 ms.
    server->set_tcp_nodelay(true);
    // A device reports and commits over one connection; reconnecting every few requests
    // would cost more than the requests.
    server->set_keep_alive_max_count(100);
    server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413) {
            SendError(res, 413, "too_large", "the body is too large");
        } else if (res.status == 404) {
            SendError(res, 404, "not_found", "no such route");
        } else {
            SendError(res, res.status, "error", "request refused");
        }
    });
    server->set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, const std::exception_ptr&) {
            SendError(res, 500, "internal", "the server failed this request");
        });
    if (options.log) {
        server->set_logger([this](const httplib::Request& req, const httplib::Response& res) {
            options.log(req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }

    server->Get("/v1/version", [this](const httplib::Request&, httplib::Response& res) {
        res.set_content(options.publishedVersion, "text/plain");
    });

    // --- house ads: one creative for the asked format, or 204 for no fill ---
    server->Get("/v1/ads", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string unit = req.get_param_value("unit");
        const std::string format = req.get_param_value("format");
        if (unit.empty() || unit.size() > 256)
            return SendError(res, 400, "bad_input", "unit must name an ad unit");
        if (format != "banner" && format != "interstitial" && format != "rewarded")
            return SendError(res, 400, "bad_input",
                             "format must be banner, interstitial or rewarded");
        std::vector<std::filesystem::path> found;
        if (!options.adsFolder.empty()) found = Creatives(options.adsFolder, format);
        // A creative whose name carries one of the request's keywords goes first.
        std::vector<std::filesystem::path> preferred;
        for (std::size_t k = 0; k < req.get_param_value_count("keyword"); ++k) {
            const std::string keyword = req.get_param_value("keyword", k);
            for (const auto& p : found)
                if (!keyword.empty() && p.filename().string().find(keyword) != std::string::npos)
                    preferred.push_back(p);
        }
        const auto& pool = preferred.empty() ? found : preferred;
        if (pool.empty()) {
            res.status = 204;
            return;
        }
        const auto& chosen = pool[adsServed.fetch_add(1) % pool.size()];
        std::string png;
        if (!ReadSmallFile(chosen, kMaxCreativeBytes, png))
            return SendError(res, 500, "internal", "the creative cannot be read");
        std::string link;
        std::filesystem::path linkFile = chosen;
        linkFile.replace_extension(".link");
        if (ReadSmallFile(linkFile, 4096, link)) {
            link = link.substr(0, link.find_first_of("\r\n"));
            if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) link.clear();
        }
        json body{{"format", format},
                  {"unit", unit},
                  {"id", chosen.stem().string()},
                  {"creative", Base64(png)}};
        if (!link.empty()) body["link"] = link;
        SendJson(res, body);
    });

    // --- accounts and sessions ---
    server->Post("/v1/accounts", [this](const httplib::Request& req, httplib::Response& res) {
        auto j = Body(req, res);
        if (!j) return;
        NewAccount a;
        if (!GetString(*j, "account", a.accountName, res) ||
            !GetString(*j, "password", a.password, res) ||
            !GetString(*j, "displayName", a.displayName, res, false))
            return;
        auto r = store.CreateAccount(a);
        if (!r.ok()) return SendError(res, r.error, r.message);
        SendJson(res, json{{"user", ToJson(r.value)}}, 201);
    });
    server->Post("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
        auto j = Body(req, res);
        if (!j) return;
        std::string account;
        std::string password;
        if (!GetString(*j, "account", account, res) || !GetString(*j, "password", password, res))
            return;
        auto r = store.SignIn(account, password, req.remote_addr);
        if (!r.ok()) return SendError(res, r.error, r.message);
        auto user = store.GetUser(r.value.account);
        if (!user.ok()) return SendError(res, user.error, user.message);
        SendJson(res,
                 json{{"token", r.value.token},
                      {"expires", r.value.expires},
                      {"user", ToJson(user.value)}},
                 201);
    });
    server->Delete("/v1/sessions", [this](const httplib::Request& req, httplib::Response& res) {
        if (!Bearer(req, res)) return;
        const std::string token = req.get_header_value("Authorization").substr(7);
        auto s = store.SignOut(token);
        if (!s.ok()) return SendError(res, s.error, s.message);
        res.status = 204;
    });
    server->Get("/v1/me",
                Authed([this](AccountId me, const httplib::Request&, httplib::Response& res) {
                    auto r = store.GetUser(me);
                    if (!r.ok()) return SendError(res, r.error, r.message);
                    SendJson(res, json{{"user", ToJson(r.value)}});
                }));
    server->Patch("/v1/me",
                  Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                      auto j = Body(req, res);
                      if (!j) return;
                      std::optional<std::string> display;
                      std::optional<std::string> avatar;
                      std::string v;
                      if (j->contains("displayName")) {
                          if (!GetString(*j, "displayName", v, res)) return;
                          display = v;
                          // Checked before anything is written, so a refused field changes nothing.
                          if (auto s = store.CheckDisplayName(*display); !s.ok())
                              return SendError(res, s.error, s.message);
                      }
                      if (j->contains("avatarImage")) {
                          if (!GetString(*j, "avatarImage", v, res)) return;
                          avatar = v;
                      }
                      if (avatar) {
                          if (auto s = store.SetAvatarImage(me, *avatar); !s.ok())
                              return SendError(res, s.error, s.message);
                      }
                      if (display) {
                          if (auto s = store.SetDisplayName(me, *display); !s.ok())
                              return SendError(res, s.error, s.message);
                      }
                      auto r = store.GetUser(me);
                      if (!r.ok()) return SendError(res, r.error, r.message);
                      SendJson(res, json{{"user", ToJson(r.value)}});
                  }));
    server->Post("/v1/me/friends",
                 Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                     auto j = Body(req, res);
                     if (!j) return;
                     std::string account;
                     if (!GetString(*j, "account", account, res)) return;
                     if (auto s = store.AddFriend(me, account); !s.ok())
                         return SendError(res, s.error, s.message);
                     res.status = 204;
                 }));
    server->Delete(
        R"(/v1/me/friends/([^/]+))",
        Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
            if (auto s = store.RemoveFriend(me, req.matches[1]); !s.ok())
                return SendError(res, s.error, s.message);
            res.status = 204;
        }));

    // --- leaderboards ---
    server->Get(
        "/v1/leaderboards",
        Authed([this](AccountId, const httplib::Request&, httplib::Response& res) {
            auto r = store.Leaderboards();
            if (!r.ok()) return SendError(res, r.error, r.message);
            json list = json::array();
            for (const auto& b : r.value)
                list.push_back(
                    {{"id", b.id}, {"title", b.title}, {"higherIsBetter", b.higherIsBetter}});
            SendJson(res, json{{"leaderboards", list}});
        }));
    server->Post(R"(/v1/leaderboards/([^/]+)/scores)",
                 Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                     auto j = Body(req, res);
                     if (!j) return;
                     std::int64_t score = 0;
                     if (!GetInt(*j, "score", score, res)) return;
                     auto r = store.ReportScore(me, req.matches[1], score);
                     if (!r.ok()) return SendError(res, r.error, r.message);
                     SendJson(res, json{{"improved", r.value.improved},
                                        {"best", r.value.best},
                                        {"rank", r.value.rank}});
                 }));
    auto entries = [](httplib::Response& res, const Result<std::vector<LeaderboardEntry>>& r) {
        if (!r.ok()) return SendError(res, r.error, r.message);
        json list = json::array();
        for (const auto& e : r.value) list.push_back(ToJson(e));
        SendJson(res, json{{"entries", list}});
    };
    server->Get(
        R"(/v1/leaderboards/([^/]+)/top)",
        Authed([this, entries](AccountId, const httplib::Request& req, httplib::Response& res) {
            int count = 0;
            if (!GetQueryInt(req, "count", 10, 1, 100, count, res)) return;
            entries(res, store.Top(req.matches[1], count));
        }));
    server->Get(
        R"(/v1/leaderboards/([^/]+)/around)",
        Authed([this, entries](AccountId me, const httplib::Request& req, httplib::Response& res) {
            int radius = 0;
            if (!GetQueryInt(req, "radius", 2, 0, 50, radius, res)) return;
            entries(res, store.Around(me, req.matches[1], radius));
        }));
    server->Get(R"(/v1/leaderboards/([^/]+)/me)",
                Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                    auto r = store.Rank(me, req.matches[1]);
                    if (!r.ok()) return SendError(res, r.error, r.message);
                    SendJson(res, json{{"entry", ToJson(r.value)}});
                }));

    // --- achievements ---
    server->Get("/v1/achievements",
                Authed([this](AccountId me, const httplib::Request&, httplib::Response& res) {
                    auto r = store.Achievements(me);
                    if (!r.ok()) return SendError(res, r.error, r.message);
                    json list = json::array();
                    for (const auto& a : r.value) list.push_back(ToJson(a));
                    SendJson(res, json{{"achievements", list}});
                }));
    auto achievement = [](httplib::Response& res, const Result<AchievementState>& r) {
        if (!r.ok()) return SendError(res, r.error, r.message);
        SendJson(res, json{{"achievement", ToJson(r.value)}});
    };
    server->Post(R"(/v1/achievements/([^/]+)/progress)",
                 Authed([this, achievement](AccountId me, const httplib::Request& req,
                                            httplib::Response& res) {
                     auto j = Body(req, res);
                     if (!j) return;
                     auto it = j->find("percent");
                     if (it == j->end() || !it->is_number()) {
                         return SendError(res, 400, "bad_input", "percent must be a number");
                     }
                     achievement(res, store.ReportProgress(me, req.matches[1], it->get<double>()));
                 }));
    server->Post(R"(/v1/achievements/([^/]+)/unlock)",
                 Authed([this, achievement](AccountId me, const httplib::Request& req,
                                            httplib::Response& res) {
                     achievement(res, store.Unlock(me, req.matches[1]));
                 }));
    server->Post(R"(/v1/achievements/([^/]+)/increment)",
                 Authed([this, achievement](AccountId me, const httplib::Request& req,
                                            httplib::Response& res) {
                     auto j = Body(req, res);
                     if (!j) return;
                     std::int64_t steps = 0;
                     if (!GetInt(*j, "steps", steps, res)) return;
                     if (steps <= 0 || steps > std::numeric_limits<int>::max())
                         return SendError(res, 400, "bad_input", "steps must be positive");
                     achievement(res, store.Increment(me, req.matches[1], static_cast<int>(steps)));
                 }));

    // --- saved-game snapshots: the bearer's own, by name ---
    server->Get("/v1/snapshots",
                Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                    int max = 0;
                    if (!GetQueryInt(req, "max", 0, 0, 1000, max, res)) return;
                    auto r = store.ListSnapshots(me, max);
                    if (!r.ok()) return SendError(res, r.error, r.message);
                    json list = json::array();
                    for (const auto& m : r.value) list.push_back(ToJson(m));
                    SendJson(res, json{{"snapshots", list}});
                }));
    server->Post(R"(/v1/snapshots/([^/]+)/open)",
                 Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                     auto r = store.OpenSnapshot(me, req.matches[1]);
                     if (!r.ok()) return SendError(res, r.error, r.message);
                     SendJson(res, json{{"snapshot", ToJson(r.value)}});
                 }));
    server->Get(R"(/v1/snapshots/([^/]+))",
                Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                    auto r = store.ReadSnapshot(me, req.matches[1]);
                    if (!r.ok()) return SendError(res, r.error, r.message);
                    // Base64 needs no escaping, so the large field is spliced in rather than run
                    // through the JSON writer byte by byte.
                    std::string body =
                        R"({"snapshot":)" + ToJson(r.value.meta).dump() + R"(,"data":")";
                    body += Base64(r.value.data);
                    body += "\"}";
                    res.set_content(body, "application/json");
                }));
    server->Get(R"(/v1/snapshots/([^/]+)/cover)",
                Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                    auto r = store.ReadCover(me, req.matches[1]);
                    if (!r.ok()) return SendError(res, r.error, r.message);
                    if (r.value.empty())
                        return SendError(res, 404, "not_found", "the snapshot has no cover");
                    res.set_content(r.value, "image/png");
                }));
    server->Get(
        R"(/v1/snapshots/([^/]+)/data)",
        Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
            auto r = store.ReadSnapshot(me, req.matches[1]);
            if (!r.ok()) return SendError(res, r.error, r.message);
            res.set_header("X-Snapshot-Version", std::to_string(r.value.meta.version));
            res.set_header("X-Snapshot-Played-Time", std::to_string(r.value.meta.playedTime));
            res.set_header("X-Snapshot-Last-Modified", std::to_string(r.value.meta.lastModified));
            res.set_content(r.value.data, "application/octet-stream");
        }));
    server->Put(R"(/v1/snapshots/([^/]+))",
                Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
                    SnapshotCommit c;
                    c.name = req.matches[1];
                    if (req.is_multipart_form_data() ? !MultipartCommit(req, res, c)
                                                     : !JsonCommit(req, res, c))
                        return;
                    auto r = store.CommitSnapshot(me, c);
                    if (!r.ok()) return SendError(res, r.error, r.message);
                    SendJson(res, json{{"outcome", ToString(r.value.outcome)},
                                       {"snapshot", ToJson(r.value.stored)},
                                       {"conflictingVersion", r.value.conflictingVersion},
                                       {"conflictingPlayedTime", r.value.conflictingPlayedTime}});
                }));
    server->Delete(
        R"(/v1/snapshots/([^/]+))",
        Authed([this](AccountId me, const httplib::Request& req, httplib::Response& res) {
            if (auto s = store.DeleteSnapshot(me, req.matches[1]); !s.ok())
                return SendError(res, s.error, s.message);
            res.status = 204;
        }));
}

ServicesServer::ServicesServer(ServicesStore& store, ServerOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {
    impl_->Routes();
}

ServicesServer::~ServicesServer() = default;

bool ServicesServer::Ready() const { return impl_->server->is_valid(); }

int ServicesServer::Bind(const std::string& address, int port) {
    if (!Ready()) return -1;
    if (port == 0) return impl_->server->bind_to_any_port(address);
    return impl_->server->bind_to_port(address, port) ? port : -1;
}

bool ServicesServer::Serve() { return impl_->server->listen_after_bind(); }

void ServicesServer::Stop() { impl_->server->stop(); }

}  // namespace svc
