// zandokai-services: score reports through a real daemon against raw SQLite inserts with the
// same durability on the same disk, and a 3 MB snapshot's commit and read through the daemon.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sodium.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../tests/services/ServicesDaemon.h"
#include "services/ServicesStore.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Measures what the score and snapshot services cost a client, with a plain SQLite insert loop as
// the baseline. The server benchmarks share one lazily started daemon, one signed-in connection
// and one snapshot slot, whose current version is carried from commit to commit in a global. The
// commits must therefore run before the reads, which the registration order ensures in a full run.
// Each loop also records its own wall-clock samples, which Percentiles turns into median, 99th
// percentile and maximum.
std::string Base64(const std::string& bytes) {
    // The macro's length includes the terminating NUL that sodium writes, which the resize below
    // drops. Three bytes give n = 5 and a final string of 4 characters.
    const std::size_t n = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string out(n, '\0');
    sodium_bin2base64(out.data(), n, reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(n - 1);
    return out;
}

// A scratch folder next to the build, so both sides write to the same disk.
std::string ScratchDir() {
    // Runs once, so all callers get the same folder. mkdtemp replaces the X's inside `pattern`
    // itself, which is why the pattern is returned as the name.
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::current_path() / "services-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return dir;
}

// One daemon for the whole run, with an account signed in.
struct Server {
    // Start comes before port() is read and the client is built. The account reply is not
    // examined, since a usable account is proved by the 201 from the session request; without it
    // there is nothing to measure and the process aborts.
    Server() : daemon(ScratchDir() + "/server.db", {"--leaderboard", "ranking"}) {
        if (!daemon.Start()) std::abort();
        client = std::make_unique<httplib::Client>("127.0.0.1", daemon.port());
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);  // as libcurl, the game's client, does
        client->set_read_timeout(30);
        client->Post("/v1/accounts", R"({"account":"bench","password":"bench-pw"})",
                     "application/json");
        auto s = client->Post("/v1/sessions", R"({"account":"bench","password":"bench-pw"})",
                              "application/json");
        if (!s || s->status != 201) std::abort();
        // The bearer token is kept ready-made, so signing in is not part of any measurement.
        headers = {{"Authorization", "Bearer " + json::parse(s->body)["token"].get<std::string>()}};
    }
    ~Server() {
        // The daemon is stopped before its database folder is removed. The error_code overload
        // reports failure without throwing, which matters in a destructor. ScratchDir's string is
        // still valid here: the constructor called it, so that static finished first and is
        // destroyed later.
        daemon.Stop();
        std::error_code ec;
        std::filesystem::remove_all(ScratchDir(), ec);
    }
    ServicesDaemon daemon;
    std::unique_ptr<httplib::Client> client;
    httplib::Headers headers;
};

Server& TheServer() {
    // Built on first use, so a run filtered to the raw SQLite benchmark starts no daemon. Callers
    // fetch it before their timed loop, which keeps startup and sign-in out of the figures.
    static Server server;
    return server;
}

// Sorts the caller's samples in place, so their time order is lost. Without samples it sets no
// counters, as there would be no last element to read.
void Percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    auto at = [&](double q) {
        // The index is q times the count, rounded down and capped at the last sample. For 200
        // samples the median is element 100 and the 99th percentile element 198; a single sample
        // serves for both.
        return us[std::min(us.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(us.size())))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = us.back();
}

// Each insert is its own durable transaction, as each report is on the server.
void BM_RawSqliteScoreInsert(benchmark::State& state) {
    const std::string file = ScratchDir() + "/raw.db";
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // In WAL mode, FULL makes SQLite sync the log at each commit, so the wait for the disk is part
    // of every insert.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS scores(board TEXT NOT NULL, account INTEGER NOT NULL, "
                 "score INTEGER NOT NULL, achieved INTEGER NOT NULL, PRIMARY KEY(board, account))",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    // Prepared once and reused, leaving SQL parsing out of the loop. Board and account are
    // constants and form the primary key, so the table stays at one row that is replaced each
    // time.
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO scores VALUES('ranking', 1, ?, ?)", -1, &st,
                       nullptr);
    std::vector<double> us;
    std::int64_t score = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sqlite3_bind_int64(st, 1, ++score);
        sqlite3_bind_int64(st, 2, score);
        // No explicit transaction is open, so the insert commits within this step. The reset that
        // follows is needed before the statement can be bound again.
        if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
        sqlite3_reset(st);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations());
    Percentiles(state, us);
}
// Real time is used because waiting for the disk takes almost no CPU time and would otherwise be
// hidden.
BENCHMARK(BM_RawSqliteScoreInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One player's rising score, so every report is a write, through HTTP, JSON, the token check
// and the rank query.
void BM_ServerScoreReport(benchmark::State& state) {
    Server& s = TheServer();
    std::vector<double> us;
    // Static because the library may call this function several times with growing iteration
    // counts. The score has to go on rising across those calls, against the same daemon and
    // account.
    static std::int64_t score = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = s.client->Post("/v1/leaderboards/ranking/scores", s.headers,
                                json{{"score", ++score}}.dump(), "application/json");
        if (!r || r->status != 200) state.SkipWithError("report failed");
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations());
    Percentiles(state, us);
}
BENCHMARK(BM_ServerScoreReport)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Random bytes do not compress, so no layer can make the payload smaller. The size is exactly the
// store's limit, and the read benchmarks check for that same length.
const std::string& ThreeMegabytes() {
    static const std::string bytes = [] {
        std::string b(svc::kMaxSnapshotBytes, '\0');
        randombytes_buf(b.data(), b.size());
        return b;
    }();
    return bytes;
}

// The version last returned by the server, with 0 meaning that nothing has been committed in this
// run. Both commit benchmarks write the same slot and must send this value as their base, so it
// has to be updated after each success.
std::int64_t snapshotVersion = 0;

// The client's encoding is part of the commit a device makes, so it is timed too.
void BM_Server3MBSnapshotCommit(benchmark::State& state) {
    Server& s = TheServer();
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Base64 turns every 3 bytes into 4 characters, so the request carries about a third more
        // than the snapshot itself.
        const std::string body = json{
            {"baseVersion", snapshotVersion},
            {"data", Base64(ThreeMegabytes())},
            {"playedTime",
             snapshotVersion + 1}}.dump();
        auto r = s.client->Put("/v1/snapshots/big", s.headers, body, "application/json");
        // Leaves the loop on failure, because without a reply there is no new version to base the
        // next commit on.
        if (!r || r->status != 200) {
            state.SkipWithError("commit failed");
            break;
        }
        snapshotVersion = json::parse(r->body)["snapshot"]["version"];
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(state, us);
}
BENCHMARK(BM_Server3MBSnapshotCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Server3MBSnapshotRead(benchmark::State& state) {
    Server& s = TheServer();
    // Happens when a filter selects the read alone or when the commits failed; there is then
    // nothing to fetch.
    if (snapshotVersion == 0) {
        state.SkipWithError("no snapshot committed");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = s.client->Get("/v1/snapshots/big", s.headers);
        if (!r || r->status != 200) {
            state.SkipWithError("read failed");
            break;
        }
        // Decoded as a device would, to the bytes it stored.
        auto j = json::parse(r->body);
        const std::string text = j["data"];
        // The text's length is more than enough room, since decoding shrinks it by a quarter. The
        // real size comes back in `len`, which is then compared with the size that was stored.
        std::string bytes(text.size(), '\0');
        std::size_t len = 0;
        sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
        if (len != svc::kMaxSnapshotBytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes.data());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(state, us);
}
BENCHMARK(BM_Server3MBSnapshotRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same commit as raw multipart parts: no base64 on either side.
void BM_Server3MBSnapshotCommitMultipart(benchmark::State& state) {
    Server& s = TheServer();
    std::vector<double> us;
    // The eight-byte PNG signature followed by filler, 68 bytes in all: enough to mark the part as
    // a PNG, but not a picture that can be decoded.
    const std::string cover = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(60, 'p');
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // Built inside the timed section, as the JSON body is in the other commit benchmark, so
        // copying the snapshot into the form is counted.
        httplib::MultipartFormDataItems items{
            {"meta",
             json{{"baseVersion", snapshotVersion},
                  {"playedTime", snapshotVersion + 1},
                  {"description", "Saved Game at bench"}}
                 .dump(),
             "", "application/json"},
            {"data", ThreeMegabytes(), "data", "application/octet-stream"},
            {"cover", cover, "cover.png", "image/png"}};
        auto r = s.client->Put("/v1/snapshots/big", s.headers, items);
        if (!r || r->status != 200) {
            state.SkipWithError("commit failed");
            break;
        }
        // Continues the version sequence begun by the base64 commits, so the two benchmarks can
        // run one after the other on the same slot.
        snapshotVersion = json::parse(r->body)["snapshot"]["version"];
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(state, us);
}
BENCHMARK(BM_Server3MBSnapshotCommitMultipart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Server3MBSnapshotReadRaw(benchmark::State& state) {
    Server& s = TheServer();
    if (snapshotVersion == 0) {
        state.SkipWithError("no snapshot committed");
        return;
    }
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto r = s.client->Get("/v1/snapshots/big/data", s.headers);
        // The body is the snapshot itself, so its length can be checked directly, with no JSON to
        // parse or text to decode. The difference from the previous read benchmark is the cost of
        // that encoding on both sides.
        if (!r || r->status != 200 || r->body.size() != svc::kMaxSnapshotBytes) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(r->body.data());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    Percentiles(state, us);
}
BENCHMARK(BM_Server3MBSnapshotReadRaw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
