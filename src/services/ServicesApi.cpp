/*
 * Answers the HTTP routes under /v1/ by translating requests into calls on ServicesStore and the
 * results into JSON, raw bytes or an error body. Handle splits the path and picks a handler by its
 * first segment. A handler checks the path's shape and the method, then the bearer token where one
 * is needed, then the body, and only then calls the store. Helpers that refuse a request write the
 * error into the response themselves, so their caller just returns. House ads come from a folder
 * of files instead of the store.
 */
#include "services/ServicesApi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace svc {

namespace {

using nlohmann::json;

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

void SendError(HttpResponse& res, int status, const std::string& code, const std::string& message) {
    res.status = status;
    res.contentType = "application/json";
    res.body = json{{"error", code}, {"message", message}}.dump();
}

// For failures from the store: RateLimited, say, becomes 429 with ToString's name for it as the
// machine-readable code and the store's own message.
void SendError(HttpResponse& res, StoreError e, const std::string& message) {
    SendError(res, HttpStatus(e), ToString(e), message);
}

void SendJson(HttpResponse& res, const json& body, int status = 200) {
    res.status = status;
    res.contentType = "application/json";
    res.body = body.dump();
}

void NoContent(HttpResponse& res) {
    res.status = 204;
    res.contentType.clear();
    res.body.clear();
}

std::string Base64(const std::string& bytes) {
    // The length libsodium gives counts the terminating zero: three bytes make four characters and
    // n = 5, so the last byte is cut off below.
    const std::size_t n = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(n, '\0');
    sodium_bin2base64(out.data(), n, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(n - 1);
    return out;
}

std::optional<std::string> FromBase64(const std::string& text) {
    // Four characters decode to three bytes; the extra three cover a length that is not a multiple
    // of four and keep the buffer non-empty for empty text. For 8 characters this is 9 bytes, of
    // which at most 6 are used.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t len = 0;
    const char* end = nullptr;
    // The decoder stops at the first character outside the alphabet and can still return 0 then,
    // so end must have reached the end of the text. Blanks and line breaks are refused too, as no
    // characters to ignore are given.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    out.resize(len);
    return out;
}

// Ids go out as strings, so a JSON reader that keeps numbers as doubles cannot round one above
// 2^53.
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
    // Counts only brackets outside strings: in {"a":"[\"["} the escape flag keeps the inner quote
    // from ending the string, and the depth peaks at 1. Surplus closing brackets may take the
    // depth below zero, but such text fails in the parser afterwards.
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

// Used for request bodies and for the meta part of a multipart commit. With exceptions off, the
// parser marks bad text as discarded; valid JSON that is an array or a bare value is refused as
// well.
std::optional<json> ParseObject(std::string_view text) {
    if (!ShallowJson(text, kMaxJsonDepth)) return std::nullopt;
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// The request's JSON object, or an answered 400.
std::optional<json> Body(const HttpRequest& req, HttpResponse& res) {
    auto parsed = ParseObject(req.body);
    if (!parsed) {
        SendError(res, 400, "bad_json", "the body is not a JSON object");
        return std::nullopt;
    }
    return parsed;
}

// Field readers: false (and an answered 400) when the field is missing or of the wrong type.
bool GetString(const json& j, const char* key, std::string& out, HttpResponse& res,
               bool required = true) {
    // An optional field that is absent leaves out as the caller set it. One that is present must
    // still be a string, so null or a number is answered 400 even when the field is not required.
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

// The JSON library stores a parsed non-negative integer as unsigned, so values above the signed
// maximum are caught before the cast: 9223372036854775808 is out of range. To the library 1.0 is a
// floating-point number, so it is refused.
bool GetInt(const json& j, const char* key, std::int64_t& out, HttpResponse& res) {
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

// An absent parameter gives the fallback, which is not checked against lo and hi; one that is
// present but empty is an error.
bool GetQueryInt(const HttpRequest& req, const char* key, int fallback, int lo, int hi, int& out,
                 HttpResponse& res) {
    out = fallback;
    if (!req.HasParam(key)) return true;
    const std::string v = req.Param(key);
    std::size_t used = 0;
    long n = 0;
    try {
        // stol stops at the first character it cannot use, so "10x" gives n = 10 with used = 2
        // against a size of 3 and is refused. It throws when there are no digits or the value
        // overflows, and used = 0 then fails the same test. An empty value needs its own test,
        // since 0 equals its size.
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

// The value of `param` in a header such as `multipart/form-data; boundary="x"`.
std::optional<std::string> HeaderParam(std::string_view header, std::string_view param) {
    // Each turn starts at a semicolon, skips blanks and compares the name before the '='. A quoted
    // value runs to the next quote and may hold semicolons; a missing closing quote gives nullopt.
    // An unquoted value ends at the next semicolon.
    std::size_t at = header.find(';');
    while (at != std::string_view::npos) {
        std::string_view rest = header.substr(at + 1);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        const std::size_t eq = rest.find('=');
        if (eq != std::string_view::npos && EqualsIgnoreCase(rest.substr(0, eq), param)) {
            std::string_view v = rest.substr(eq + 1);
            if (!v.empty() && v.front() == '"') {
                const std::size_t close = v.find('"', 1);
                if (close == std::string_view::npos) return std::nullopt;
                return std::string(v.substr(1, close - 1));
            }
            return std::string(v.substr(0, v.find(';')));
        }
        const std::size_t next = rest.find(';');
        if (next == std::string_view::npos) break;
        // rest is a tail of header, so header.size() - rest.size() is where it starts; adding next
        // gives the semicolon's place in header itself.
        at = header.size() - rest.size() + next;
    }
    return std::nullopt;
}

bool IsMultipart(const HttpRequest& req) {
    const std::string* type = req.Header("Content-Type");
    if (!type) return false;
    static constexpr std::string_view kType = "multipart/form-data";
    return type->size() >= kType.size() && EqualsIgnoreCase(type->substr(0, kType.size()), kType);
}

// A multipart/form-data body's parts by name; nullopt when it is not well formed, names a
// part twice or has more parts than any commit needs.
std::optional<std::map<std::string, std::string>> ParseMultipart(const HttpRequest& req) {
    const std::string* type = req.Header("Content-Type");
    if (!type) return std::nullopt;
    const auto boundary = HeaderParam(*type, "boundary");
    // RFC 2046 holds a boundary to 1-70 characters.
    if (!boundary || boundary->empty() || boundary->size() > 70) return std::nullopt;
    const std::string delimiter = "--" + *boundary;
    const std::string_view body = req.body;
    std::size_t at = body.find(delimiter);
    if (at == std::string_view::npos) return std::nullopt;
    std::map<std::string, std::string> parts;
    constexpr std::size_t kMaxParts = 8;
    // At the top of each turn, at is the start of a delimiter. After it, "--" ends the body and a
    // line break opens a part, whose headers run to the first blank line. With boundary b, the
    // lines --b, a header with name="data", a blank line, hi and --b-- yield one part, data =
    // "hi".
    for (;;) {
        at += delimiter.size();
        if (body.substr(at, 2) == "--") return parts;
        if (body.substr(at, 2) != "\r\n" || parts.size() >= kMaxParts) return std::nullopt;
        at += 2;
        const std::size_t headersEnd = body.find("\r\n\r\n", at);
        if (headersEnd == std::string_view::npos) return std::nullopt;
        std::optional<std::string> name;
        std::string_view headers = body.substr(at, headersEnd - at);
        while (!headers.empty()) {
            const std::size_t eol = headers.find("\r\n");
            const std::string_view line = headers.substr(0, eol);
            static constexpr std::string_view kDisposition = "content-disposition:";
            if (line.size() > kDisposition.size() &&
                EqualsIgnoreCase(line.substr(0, kDisposition.size()), kDisposition))
                name = HeaderParam(line, "name");
            if (eol == std::string_view::npos) break;
            headers.remove_prefix(eol + 2);
        }
        const std::size_t contentStart = headersEnd + 4;
        const std::size_t next = body.find("\r\n" + delimiter, contentStart);
        // A part without a name, or one that no further delimiter ends, refuses the whole body, so
        // an upload cut off in its last part is not taken as a shorter one.
        if (!name || next == std::string_view::npos) return std::nullopt;
        if (!parts.emplace(*name, std::string(body.substr(contentStart, next - contentStart)))
                 .second)
            return std::nullopt;
        // The line break before a delimiter belongs to the delimiter, not to the content; stepping
        // over it puts at back on the two dashes.
        at = next + 2;
    }
}

// The commit's small fields, from a JSON body or a multipart body's "meta" part.
bool CommitFields(const json& j, HttpResponse& res, SnapshotCommit& c) {
    // The chain stops at the first bad field, so a single error is written. baseVersion and
    // playedTime are required; description is not.
    return GetInt(j, "baseVersion", c.baseVersion, res) &&
           GetString(j, "description", c.description, res, false) &&
           GetInt(j, "playedTime", c.playedTime, res);
}

// {"baseVersion", "playedTime", "description"?, "data": base64, "cover"?: base64}
bool JsonCommit(const HttpRequest& req, HttpResponse& res, SnapshotCommit& c) {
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
    // A cover key that is present must decode: null or bad base64 refuses the commit instead of
    // storing it without a cover.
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
bool MultipartCommit(const HttpRequest& req, HttpResponse& res, SnapshotCommit& c) {
    auto parts = ParseMultipart(req);
    if (!parts) {
        SendError(res, 400, "bad_input", "the multipart body is not well formed");
        return false;
    }
    if (!parts->count("meta") || !parts->count("data")) {
        SendError(res, 400, "bad_input", "a multipart commit needs the parts meta and data");
        return false;
    }
    auto parsed = ParseObject(parts->at("meta"));
    if (!parsed) {
        SendError(res, 400, "bad_json", "the meta part is not a JSON object");
        return false;
    }
    if (!CommitFields(*parsed, res, c)) return false;
    // parts is local to this call, so the bytes are moved out instead of copied, which matters for
    // large snapshots.
    c.data = std::move(parts->at("data"));
    if (auto it = parts->find("cover"); it != parts->end()) c.coverPng = std::move(it->second);
    return true;
}

// Creatives larger than this are not served: no banner or full-screen ad needs more.
constexpr std::uintmax_t kMaxCreativeBytes = 2u << 20;

// The folder, opened once per request; every file in it is then opened relative to it, by a
// name with no slash, without following a link, so nothing outside the folder is ever read.
class AdsFolder {
  public:
    // An empty or unopenable path leaves fd_ at -1; Creatives then finds nothing and Ads answers
    // 204 instead of failing.
    explicit AdsFolder(const std::string& path)
        : fd_(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~AdsFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    AdsFolder(const AdsFolder&) = delete;
    AdsFolder& operator=(const AdsFolder&) = delete;

    // The regular files named "<format>*.png", sorted; links and anything else are left out.
    std::vector<std::string> Creatives(const std::string& format) const {
        std::vector<std::string> out;
        if (fd_ < 0) return out;
        // closedir closes the descriptor it was given, so a duplicate is listed and fd_ stays open
        // for Read. Duplicates share one read position, which is why the listing is rewound before
        // it is read.
        const int listing = ::dup(fd_);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0) ::close(listing);
            return out;
        }
        ::rewinddir(dir);
        constexpr std::size_t kMaxListed = 10000;
        for (dirent* e = ::readdir(dir); e && out.size() < kMaxListed; e = ::readdir(dir)) {
            const std::string name = e->d_name;
            // For banner this takes banner.png and banner_a.png. The size test comes before
            // compare, whose start position would wrap around for a shorter name.
            if (name.rfind(format, 0) != 0 || name.size() < 4 ||
                name.compare(name.size() - 4, 4, ".png") != 0)
                continue;
            struct stat st {};
            if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                out.push_back(name);
        }
        ::closedir(dir);
        // readdir promises no order; a sorted list keeps the rotation in Ads the same from request
        // to request.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The file's bytes when it is a regular file in the folder of at most `limit` bytes.
    bool Read(const std::string& name, std::size_t limit, std::string& out) const {
        // A name such as ".." passes this test, but it is a directory and fails S_ISREG below.
        if (fd_ < 0 || name.empty() || name.find('/') != std::string::npos) return false;
        // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer. The type and
        // size are then taken from the open descriptor, so they describe the very file that is
        // read, whatever the name refers to by then.
        const int f = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (f < 0) return false;
        struct stat st {};
        bool ok = ::fstat(f, &st) == 0 && S_ISREG(st.st_mode) &&
                  static_cast<std::size_t>(st.st_size) <= limit;
        if (ok) {
            out.resize(static_cast<std::size_t>(st.st_size));
            std::size_t got = 0;
            // read may hand over less than asked, so it is repeated up to the size fstat gave; the
            // later resize drops the rest if the file has become shorter meanwhile.
            while (got < out.size()) {
                const ssize_t n = ::read(f, out.data() + got, out.size() - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            out.resize(got);
        }
        ::close(f);
        return ok;
    }

  private:
    int fd_;
};

// Whether `method` is one of the comma-separated `allowed`.
bool Allows(std::string_view allowed, std::string_view method) {
    // Compares whole items, exact in case: in "GET, PUT, DELETE" the method "PU" matches none. The
    // separator is a comma and a blank, the same text the Allow header carries.
    while (!allowed.empty()) {
        const std::size_t comma = allowed.find(", ");
        if (allowed.substr(0, comma) == method) return true;
        if (comma == std::string_view::npos) break;
        allowed.remove_prefix(comma + 2);
    }
    return false;
}

void NoRoute(HttpResponse& res) { SendError(res, 404, "not_found", "no such route"); }

// HTTP asks a 405 answer to list the permitted methods in Allow, so callers pass that list as it
// should appear there.
void WrongMethod(HttpResponse& res, const char* allowed) {
    SendError(res, 405, "method_not_allowed", "this route does not take that method");
    res.headers.emplace_back("Allow", allowed);
}

// The segments of a path under /v1/, or nullopt for a path outside it or with an empty
// segment ("/v1/me/", "/v1//me").
std::optional<std::vector<std::string_view>> Split(std::string_view path) {
    // /v1/me/friends/bob gives me, friends, bob. The result is never empty, which lets Handle take
    // front(), and its views point into the request's path, so the request must outlive them. The
    // path was decoded before this split, so an encoded slash separates segments too.
    static constexpr std::string_view kRoot = "/v1/";
    if (path.substr(0, kRoot.size()) != kRoot) return std::nullopt;
    path.remove_prefix(kRoot.size());
    std::vector<std::string_view> out;
    constexpr std::size_t kMaxSegments = 4;
    for (;;) {
        const std::size_t slash = path.find('/');
        const std::string_view segment = path.substr(0, slash);
        if (segment.empty() || out.size() >= kMaxSegments) return std::nullopt;
        out.push_back(segment);
        if (slash == std::string_view::npos) return out;
        path.remove_prefix(slash + 1);
    }
}

}  // namespace

ServicesApi::ServicesApi(ServicesStore& store, ApiOptions options)
    : store_(store), options_(std::move(options)) {}

// Picks out the requests that carry a password: sign-up, sign-in and password change. It repeats
// the paths and methods that Accounts, Sessions and MySessions test for themselves, so a change to
// those routes must be made here as well.
bool ServicesApi::HashesPassword(const HttpRequest& req) {
    if (req.method == "POST") return req.path == "/v1/accounts" || req.path == "/v1/sessions";
    return req.method == "PUT" && req.path == "/v1/me/password";
}

// Returns the signed-in account, or writes the error and returns nothing. The header's name may
// come in any case, but "Bearer " must match exactly and be followed by at least one character.
// After success, callers may read the header again and drop 7 characters, the length of that
// prefix.
std::optional<AccountId> ServicesApi::Bearer(const HttpRequest& req, HttpResponse& res) {
    const std::string* h = req.Header("Authorization");
    static constexpr std::string_view kPrefix = "Bearer ";
    if (!h || h->size() <= kPrefix.size() || h->compare(0, kPrefix.size(), kPrefix) != 0) {
        SendError(res, 401, "unauthorized", "a bearer session token is required");
        return std::nullopt;
    }
    auto r = store_.Authenticate(h->substr(kPrefix.size()));
    if (!r.ok()) {
        SendError(res, r.error, r.message);
        return std::nullopt;
    }
    return r.value;
}

HttpResponse ServicesApi::Handle(const HttpRequest& req) {
    HttpResponse res;
    const auto path = Split(req.path);
    if (!path) {
        NoRoute(res);
        return res;
    }
    const std::string_view resource = path->front();
    // Handlers fill res in steps, so after an exception it is replaced whole and no header or body
    // of the half-built answer is sent.
    try {
        // version and ads have no deeper paths, so the length is tested here; the other handlers
        // receive the segments and test it themselves.
        if (resource == "version" && path->size() == 1) {
            Version(req, res);
        } else if (resource == "ads" && path->size() == 1) {
            Ads(req, res);
        } else if (resource == "accounts") {
            Accounts(req, *path, res);
        } else if (resource == "sessions") {
            Sessions(req, *path, res);
        } else if (resource == "me") {
            Me(req, *path, res);
        } else if (resource == "leaderboards") {
            Leaderboards(req, *path, res);
        } else if (resource == "achievements") {
            Achievements(req, *path, res);
        } else if (resource == "snapshots") {
            Snapshots(req, *path, res);
        } else {
            NoRoute(res);
        }
    } catch (const std::exception&) {
        // Only allocation can throw here; the request is answered, never the server ended.
        res = HttpResponse{};
        SendError(res, 500, "internal", "the server failed this request");
    }
    return res;
}

void ServicesApi::Version(const HttpRequest& req, HttpResponse& res) {
    if (req.method != "GET") return WrongMethod(res, "GET");
    res.contentType = "text/plain";
    res.body = options_.publishedVersion;
}

// House ads: one creative for the asked format, or 204 for no fill.
void ServicesApi::Ads(const HttpRequest& req, HttpResponse& res) {
    if (req.method != "GET") return WrongMethod(res, "GET");
    const std::string unit = req.Param("unit");
    const std::string format = req.Param("format");
    if (unit.empty() || unit.size() > 256)
        return SendError(res, 400, "bad_input", "unit must name an ad unit");
    if (format != "banner" && format != "interstitial" && format != "rewarded")
        return SendError(res, 400, "bad_input", "format must be banner, interstitial or rewarded");
    const AdsFolder folder(options_.adsFolder);
    const std::vector<std::string> found = folder.Creatives(format);
    // A creative whose name carries one of the request's keywords goes first.
    std::vector<std::string> preferred;
    // Once any name matches, the pool holds matches only. A name that contains two of the keywords
    // is added twice and so comes up twice as often.
    for (const std::string& keyword : req.Params("keyword")) {
        for (const auto& name : found)
            if (!keyword.empty() && name.find(keyword) != std::string::npos)
                preferred.push_back(name);
    }
    const auto& pool = preferred.empty() ? found : preferred;
    // Must come before the modulo below, which would divide by zero.
    if (pool.empty()) return NoContent(res);
    // The counter is shared between requests, and fetch_add gives each its own number. With three
    // creatives, counts 0, 1, 2, 3 pick 0, 1, 2, 0. Other formats and pools advance it too, so one
    // pool's turns need not be consecutive.
    const std::string& chosen = pool[adsServed_.fetch_add(1) % pool.size()];
    std::string png;
    if (!folder.Read(chosen, kMaxCreativeBytes, png))
        return SendError(res, 500, "internal", "the creative cannot be read");
    // banner_a.png gives banner_a, which is the creative's id and also names its optional
    // banner_a.link.
    const std::string stem = chosen.substr(0, chosen.size() - 4);
    std::string link;
    if (folder.Read(stem + ".link", 4096, link)) {
        // Only the first line counts, and only with an http or https scheme in lower case. A
        // missing file, one over 4096 bytes or any other text leaves link empty, and the answer
        // then has no link field.
        link = link.substr(0, link.find_first_of("\r\n"));
        if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) link.clear();
    }
    json body{{"format", format}, {"unit", unit}, {"id", stem}, {"creative", Base64(png)}};
    if (!link.empty()) body["link"] = link;
    SendJson(res, body);
}

void ServicesApi::Accounts(const HttpRequest& req, const Segments& path, HttpResponse& res) {
    if (path.size() != 1) return NoRoute(res);
    if (req.method != "POST") return WrongMethod(res, "POST");
    auto j = Body(req, res);
    if (!j) return;
    NewAccount a;
    // The readers stop at the first failure, which has already written its 400. displayName may be
    // absent and then keeps the value NewAccount starts with.
    if (!GetString(*j, "account", a.accountName, res) ||
        !GetString(*j, "password", a.password, res) ||
        !GetString(*j, "displayName", a.displayName, res, false))
        return;
    auto r = store_.CreateAccount(a, req.remoteAddress);
    if (!r.ok()) return SendError(res, r.error, r.message);
    SendJson(res, json{{"user", ToJson(r.value)}}, 201);
}

void ServicesApi::Sessions(const HttpRequest& req, const Segments& path, HttpResponse& res) {
    if (path.size() != 1) return NoRoute(res);
    if (req.method == "POST") {
        auto j = Body(req, res);
        if (!j) return;
        std::string account;
        std::string password;
        if (!GetString(*j, "account", account, res) || !GetString(*j, "password", password, res))
            return;
        auto r = store_.SignIn(account, password, req.remoteAddress);
        if (!r.ok()) return SendError(res, r.error, r.message);
        auto user = store_.GetUser(r.value.account);
        if (!user.ok()) return SendError(res, user.error, user.message);
        return SendJson(res,
                        json{{"token", r.value.token},
                             {"expires", r.value.expires},
                             {"user", ToJson(user.value)}},
                        201);
    }
    if (req.method == "DELETE") {
        if (!Bearer(req, res)) return;
        // Bearer has just accepted this header, so the pointer is not null and the first 7
        // characters are "Bearer ".
        auto s = store_.SignOut(req.Header("Authorization")->substr(7));
        if (!s.ok()) return SendError(res, s.error, s.message);
        return NoContent(res);
    }
    WrongMethod(res, "POST, DELETE");
}

void ServicesApi::Me(const HttpRequest& req, const Segments& path, HttpResponse& res) {
    if (path.size() == 2 && (path[1] == "password" || path[1] == "sessions"))
        return MySessions(req, path[1], res);
    // Shape and method are settled before Bearer, so a wrong path is a 404 and a wrong method a
    // 405 even without a token. Under friends, two segments mean adding the account named in the
    // body; three mean removing the one named in the path.
    const bool profile = path.size() == 1;
    const bool friends = path.size() >= 2 && path.size() <= 3 && path[1] == "friends";
    if (!profile && !friends) return NoRoute(res);
    if (profile && req.method != "GET" && req.method != "PATCH")
        return WrongMethod(res, "GET, PATCH");
    if (friends && path.size() == 2 && req.method != "POST") return WrongMethod(res, "POST");
    if (friends && path.size() == 3 && req.method != "DELETE") return WrongMethod(res, "DELETE");
    const auto me = Bearer(req, res);
    if (!me) return;

    if (friends) {
        if (path.size() == 3) {
            if (auto s = store_.RemoveFriend(*me, std::string(path[2])); !s.ok())
                return SendError(res, s.error, s.message);
            return NoContent(res);
        }
        auto j = Body(req, res);
        if (!j) return;
        std::string account;
        if (!GetString(*j, "account", account, res)) return;
        if (auto s = store_.AddFriend(*me, account); !s.ok())
            return SendError(res, s.error, s.message);
        return NoContent(res);
    }
    if (req.method == "PATCH") {
        auto j = Body(req, res);
        if (!j) return;
        // Optionals tell a field that was not sent, and stays as it is, from one sent as an empty
        // string, which goes to the store.
        std::optional<std::string> display;
        std::optional<std::string> avatar;
        std::string v;
        if (j->contains("displayName")) {
            if (!GetString(*j, "displayName", v, res)) return;
            display = v;
            // Checked before anything is written, so a refused field changes nothing.
            if (auto s = store_.CheckDisplayName(*display); !s.ok())
                return SendError(res, s.error, s.message);
        }
        if (j->contains("avatarImage")) {
            if (!GetString(*j, "avatarImage", v, res)) return;
            avatar = v;
        }
        // The avatar is written first: if the store refuses it, the display name, checked above,
        // has not been touched.
        if (avatar) {
            if (auto s = store_.SetAvatarImage(*me, *avatar); !s.ok())
                return SendError(res, s.error, s.message);
        }
        if (display) {
            if (auto s = store_.SetDisplayName(*me, *display); !s.ok())
                return SendError(res, s.error, s.message);
        }
    }
    // GET and PATCH both end here, so a PATCH answers with the profile as stored after the change.
    auto r = store_.GetUser(*me);
    if (!r.ok()) return SendError(res, r.error, r.message);
    SendJson(res, json{{"user", ToJson(r.value)}});
}

// PUT /v1/me/password and DELETE /v1/me/sessions: the account's password and sessions.
void ServicesApi::MySessions(const HttpRequest& req, std::string_view what, HttpResponse& res) {
    const bool password = what == "password";
    if (password && req.method != "PUT") return WrongMethod(res, "PUT");
    if (!password && req.method != "DELETE") return WrongMethod(res, "DELETE");
    const auto me = Bearer(req, res);
    if (!me) return;
    if (!password) {
        if (auto s = store_.SignOutEverywhere(*me); !s.ok())
            return SendError(res, s.error, s.message);
        return NoContent(res);
    }
    auto j = Body(req, res);
    if (!j) return;
    std::string current;
    std::string replacement;
    if (!GetString(*j, "password", current, res) || !GetString(*j, "newPassword", replacement, res))
        return;
    const std::string token = req.Header("Authorization")->substr(7);
    if (auto s = store_.ChangePassword(*me, current, replacement, token, req.remoteAddress);
        !s.ok())
        return SendError(res, s.error, s.message);
    NoContent(res);
}

void ServicesApi::Leaderboards(const HttpRequest& req, const Segments& path, HttpResponse& res) {
    if (path.size() == 1) {
        if (req.method != "GET") return WrongMethod(res, "GET");
        if (!Bearer(req, res)) return;
        auto r = store_.Leaderboards();
        if (!r.ok()) return SendError(res, r.error, r.message);
        json list = json::array();
        for (const auto& b : r.value)
            list.push_back(
                {{"id", b.id}, {"title", b.title}, {"higherIsBetter", b.higherIsBetter}});
        return SendJson(res, json{{"leaderboards", list}});
    }
    if (path.size() != 3) return NoRoute(res);
    const std::string board(path[1]);
    const std::string_view action = path[2];
    const bool report = action == "scores";
    // An unknown action is a 404 before the method is looked at, so the Allow header is sent only
    // for actions that exist.
    if (!report && action != "top" && action != "around" && action != "me") return NoRoute(res);
    if (report && req.method != "POST") return WrongMethod(res, "POST");
    if (!report && req.method != "GET") return WrongMethod(res, "GET");
    const auto me = Bearer(req, res);
    if (!me) return;

    auto entries = [&res](const Result<std::vector<LeaderboardEntry>>& r) {
        if (!r.ok()) return SendError(res, r.error, r.message);
        json list = json::array();
        for (const auto& e : r.value) list.push_back(ToJson(e));
        SendJson(res, json{{"entries", list}});
    };
    if (report) {
        auto j = Body(req, res);
        if (!j) return;
        std::int64_t score = 0;
        if (!GetInt(*j, "score", score, res)) return;
        auto r = store_.ReportScore(*me, board, score);
        if (!r.ok()) return SendError(res, r.error, r.message);
        return SendJson(
            res,
            json{{"improved", r.value.improved}, {"best", r.value.best}, {"rank", r.value.rank}});
    }
    if (action == "top") {
        int count = 0;
        if (!GetQueryInt(req, "count", 10, 1, 100, count, res)) return;
        return entries(store_.Top(board, count));
    }
    if (action == "around") {
        int radius = 0;
        if (!GetQueryInt(req, "radius", 2, 0, 50, radius, res)) return;
        return entries(store_.Around(*me, board, radius));
    }
    auto r = store_.Rank(*me, board);
    if (!r.ok()) return SendError(res, r.error, r.message);
    SendJson(res, json{{"entry", ToJson(r.value)}});
}

void ServicesApi::Achievements(const HttpRequest& req, const Segments& path, HttpResponse& res) {
    if (path.size() == 1) {
        if (req.method != "GET") return WrongMethod(res, "GET");
        const auto me = Bearer(req, res);
        if (!me) return;
        auto r = store_.Achievements(*me);
        if (!r.ok()) return SendError(res, r.error, r.message);
        json list = json::array();
        for (const auto& a : r.value) list.push_back(ToJson(a));
        return SendJson(res, json{{"achievements", list}});
    }
    if (path.size() != 3) return NoRoute(res);
    const std::string id(path[1]);
    const std::string_view action = path[2];
    if (action != "progress" && action != "unlock" && action != "increment") return NoRoute(res);
    if (req.method != "POST") return WrongMethod(res, "POST");
    const auto me = Bearer(req, res);
    if (!me) return;
    auto achievement = [&res](const Result<AchievementState>& r) {
        if (!r.ok()) return SendError(res, r.error, r.message);
        SendJson(res, json{{"achievement", ToJson(r.value)}});
    };
    // Handled before Body because an unlock needs none; whatever body was sent is ignored.
    if (action == "unlock") return achievement(store_.Unlock(*me, id));
    auto j = Body(req, res);
    if (!j) return;
    if (action == "progress") {
        // GetInt would refuse a fraction, so the field is read by hand: 50 and 62.5 both pass. No
        // range is checked here.
        auto it = j->find("percent");
        if (it == j->end() || !it->is_number())
            return SendError(res, 400, "bad_input", "percent must be a number");
        return achievement(store_.ReportProgress(*me, id, it->get<double>()));
    }
    std::int64_t steps = 0;
    if (!GetInt(*j, "steps", steps, res)) return;
    // The upper bound keeps the cast to int below from changing the value: 2147483647 passes and
    // 2147483648 is refused.
    if (steps <= 0 || steps > std::numeric_limits<int>::max())
        return SendError(res, 400, "bad_input", "steps must be positive");
    achievement(store_.Increment(*me, id, static_cast<int>(steps)));
}

// Saved-game snapshots: the bearer's own, by name.
void ServicesApi::Snapshots(const HttpRequest& req, const Segments& path, HttpResponse& res) {
    if (path.size() > 3) return NoRoute(res);
    // Split allows no empty segment, so an empty action can only mean a shorter path, and the
    // comparisons below are false for it.
    const std::string_view action = path.size() == 3 ? path[2] : std::string_view();
    if (path.size() == 3 && action != "open" && action != "cover" && action != "data")
        return NoRoute(res);
    // One string serves both the method test and the Allow header, so the two cannot disagree.
    const char* allowed = path.size() == 1   ? "GET"
                          : path.size() == 2 ? "GET, PUT, DELETE"
                          : action == "open" ? "POST"
                                             : "GET";
    if (!Allows(allowed, req.method)) return WrongMethod(res, allowed);
    const auto me = Bearer(req, res);
    if (!me) return;

    if (path.size() == 1) {
        int max = 0;
        if (!GetQueryInt(req, "max", 0, 0, 1000, max, res)) return;
        auto r = store_.ListSnapshots(*me, max);
        if (!r.ok()) return SendError(res, r.error, r.message);
        json list = json::array();
        for (const auto& m : r.value) list.push_back(ToJson(m));
        return SendJson(res, json{{"snapshots", list}});
    }
    const std::string name(path[1]);
    if (action == "open") {
        auto r = store_.OpenSnapshot(*me, name);
        if (!r.ok()) return SendError(res, r.error, r.message);
        return SendJson(res, json{{"snapshot", ToJson(r.value)}});
    }
    if (action == "cover") {
        auto r = store_.ReadCover(*me, name);
        if (!r.ok()) return SendError(res, r.error, r.message);
        if (r.value.empty()) return SendError(res, 404, "not_found", "the snapshot has no cover");
        res.contentType = "image/png";
        res.body = std::move(r.value);
        return;
    }
    // The body is the snapshot's raw bytes, so its metadata travels in headers. This spares a
    // large snapshot the third that base64 adds to its size.
    if (action == "data") {
        auto r = store_.ReadSnapshot(*me, name);
        if (!r.ok()) return SendError(res, r.error, r.message);
        res.headers.emplace_back("X-Snapshot-Version", std::to_string(r.value.meta.version));
        res.headers.emplace_back("X-Snapshot-Played-Time", std::to_string(r.value.meta.playedTime));
        res.headers.emplace_back("X-Snapshot-Last-Modified",
                                 std::to_string(r.value.meta.lastModified));
        res.contentType = "application/octet-stream";
        res.body = std::move(r.value.data);
        return;
    }
    // The actions are done with, so this is the two-segment path, where Allows has let through
    // only GET, DELETE and PUT.
    if (req.method == "GET") {
        auto r = store_.ReadSnapshot(*me, name);
        if (!r.ok()) return SendError(res, r.error, r.message);
        // Base64 needs no escaping, so the large field is spliced in rather than run through
        // the JSON writer byte by byte.
        std::string body = R"({"snapshot":)" + ToJson(r.value.meta).dump() + R"(,"data":")";
        // For the bytes 0, 1, 2 the result is {"snapshot":{...},"data":"AAEC"}; the opening quote
        // is in the literal above and the closing one follows here.
        body += Base64(r.value.data);
        body += "\"}";
        res.contentType = "application/json";
        res.body = std::move(body);
        return;
    }
    if (req.method == "DELETE") {
        if (auto s = store_.DeleteSnapshot(*me, name); !s.ok())
            return SendError(res, s.error, s.message);
        return NoContent(res);
    }
    // Only PUT is left. The name comes from the path; a name in the body is not looked at.
    SnapshotCommit c;
    c.name = name;
    // Either reader has written the error when it returns false. Without a multipart Content-Type
    // the body is taken as JSON.
    if (IsMultipart(req) ? !MultipartCommit(req, res, c) : !JsonCommit(req, res, c)) return;
    auto r = store_.CommitSnapshot(*me, c);
    if (!r.ok()) return SendError(res, r.error, r.message);
    // A conflict has no error status of its own here: whenever the store's result is ok this is a
    // 200, and the client must read outcome to learn what became of the commit.
    SendJson(res, json{{"outcome", ToString(r.value.outcome)},
                       {"snapshot", ToJson(r.value.stored)},
                       {"conflictingVersion", r.value.conflictingVersion},
                       {"conflictingPlayedTime", r.value.conflictingPlayedTime}});
}

}  // namespace svc
