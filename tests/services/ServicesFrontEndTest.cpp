// zandokai-services' HTTP front end against clients that are slow, idle, greedy or malformed:
// a real daemon on loopback, driven over raw sockets beside a well-behaved client.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/TempDir.h"
#include "services/RawHttp.h"
#include "services/ServicesDaemon.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A well-behaved client on 127.0.0.1 with an account signed in.
struct Player {
    explicit Player(int port) : http("127.0.0.1", port) {
        http.set_connection_timeout(3);
        http.set_read_timeout(3);
        http.set_write_timeout(3);
    }
    bool SignUp(const std::string& name) {
        const std::string body = json{{"account", name}, {"password", "pw-" + name}}.dump();
        auto c = http.Post("/v1/accounts", body, "application/json");
        auto s = http.Post("/v1/sessions", body, "application/json");
        if (!c || !s || s->status != 201) return false;
        auth = {{"Authorization", "Bearer " + json::parse(s->body)["token"].get<std::string>()}};
        return true;
    }
    httplib::Client http;
    httplib::Headers auth;
};

// Source addresses for `count` connections, at most `perAddress` from each.
std::string From(int i, int perAddress) { return "127.0.1." + std::to_string(2 + i / perAddress); }

TEST(ServicesFrontEnd, SlowAndIdleClientsCostConnectionSlotsNotTheServer) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string(), {"--leaderboard", "ranking"});
    ASSERT_TRUE(daemon.Start());
    Player player(daemon.port());
    ASSERT_TRUE(player.SignUp("kim"));

    // 200 connections that never finish their request: a third trickle header bytes, a
    // third send headers and trickle a promised body, a third connect and say nothing.
    std::vector<int> slow;
    for (int i = 0; i < 200; ++i) {
        const int fd = rawhttp::Connect(daemon.port(), From(i, 20));
        ASSERT_GE(fd, 0) << i;
        if (i % 3 == 1)
            rawhttp::SendAll(
                fd, "POST /v1/accounts HTTP/1.1\r\nHost: x\r\nContent-Length: 900\r\n\r\n{");
        slow.push_back(fd);
    }
    std::atomic<bool> trickling{true};
    std::thread trickle([&] {
        const std::string head = "GET /v1/version HTTP/1.1\r\nHost: x\r\nX-Pad: ";
        for (std::size_t k = 0; trickling && k < 200; ++k) {
            for (std::size_t i = 0; i < slow.size(); ++i) {
                if (i % 3 == 0) rawhttp::SendAll(slow[i], std::string(1, head[k % head.size()]));
                if (i % 3 == 1) rawhttp::SendAll(slow[i], "a");
            }
            for (int w = 0; trickling && w < 10; ++w) std::this_thread::sleep_for(milliseconds(50));
        }
    });

    // Every ordinary request is answered, and promptly (the figure itself is in bench/).
    double worst = 0;
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        auto r = i % 2 ? player.http.Get("/v1/me", player.auth)
                       : player.http.Post("/v1/leaderboards/ranking/scores", player.auth,
                                          json{{"score", i}}.dump(), "application/json");
        worst = std::max(worst, MsSince(start));
        if (r && r->status == 200) ++answered;
    }
    trickling = false;
    trickle.join();
    EXPECT_EQ(answered, 20);
    EXPECT_LT(worst, 1000.0) << "an ordinary request waited behind slow clients";
    // A new client gets in beside them, on a connection of its own.
    httplib::Client fresh("127.0.0.1", daemon.port());
    fresh.set_read_timeout(3);
    auto v = fresh.Get("/v1/version");
    EXPECT_TRUE(v && v->status == 200);
    for (int fd : slow) ::close(fd);
    EXPECT_EQ(daemon.Stop(), 0);
}

TEST(ServicesFrontEnd, DeadlinesEndTricklingAndIdleConnectionsWhateverTheyStillSend) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string(),
                          {"--header-timeout-ms", "1000", "--request-timeout-ms", "2000"});
    ASSERT_TRUE(daemon.Start());
    const int idle = rawhttp::Connect(daemon.port());
    const int headers = rawhttp::Connect(daemon.port());
    const int body = rawhttp::Connect(daemon.port());
    ASSERT_TRUE(idle >= 0 && headers >= 0 && body >= 0);
    ASSERT_TRUE(rawhttp::SendAll(
        body, "POST /v1/accounts HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n{"));
    const auto start = Clock::now();
    // A byte every 100 ms would restart a read timeout for ever; the deadlines do not move.
    std::atomic<bool> headersOpen{true};
    std::atomic<bool> bodyOpen{true};
    double headersClosedMs = 0;
    double bodyClosedMs = 0;
    for (int k = 0; k < 80 && (headersOpen || bodyOpen); ++k) {
        if (headersOpen &&
            !rawhttp::SendAll(headers, k == 0 ? "GET /v1/version HTTP/1.1\r\nX: " : "a")) {
            headersOpen = false;
            headersClosedMs = MsSince(start);
        }
        if (bodyOpen && !rawhttp::SendAll(body, "a")) {
            bodyOpen = false;
            bodyClosedMs = MsSince(start);
        }
        for (int fd : {headers, body}) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && rawhttp::ClosedWithin(fd, milliseconds(1))) {
                if (fd == headers && headersOpen) {
                    headersOpen = false;
                    headersClosedMs = MsSince(start);
                }
                if (fd == body && bodyOpen) {
                    bodyOpen = false;
                    bodyClosedMs = MsSince(start);
                }
            }
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    EXPECT_FALSE(headersOpen) << "headers trickled in for 8 s without being cut";
    EXPECT_FALSE(bodyOpen) << "a body trickled in for 8 s without being cut";
    EXPECT_GE(headersClosedMs, 900.0);
    EXPECT_LT(headersClosedMs, 4000.0);
    EXPECT_GE(bodyClosedMs, 1900.0);
    EXPECT_LT(bodyClosedMs, 5000.0);
    EXPECT_TRUE(rawhttp::ClosedWithin(idle, milliseconds(3000))) << "an idle connection stays";
    for (int fd : {idle, headers, body}) ::close(fd);

    // A keep-alive connection is served again within the deadline and closed after it.
    const int keep = rawhttp::Connect(daemon.port());
    const std::string get = "GET /v1/version HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_TRUE(rawhttp::SendAll(keep, get));
    EXPECT_EQ(rawhttp::Status(rawhttp::ReadAnswer(keep, milliseconds(2000))), 200);
    ASSERT_TRUE(rawhttp::SendAll(keep, get));
    EXPECT_EQ(rawhttp::Status(rawhttp::ReadAnswer(keep, milliseconds(2000))), 200);
    EXPECT_TRUE(rawhttp::ClosedWithin(keep, milliseconds(3000)));
    ::close(keep);
    EXPECT_EQ(daemon.Stop(), 0);
}

TEST(ServicesFrontEnd, ConnectionsFromOneAddressAreLimited) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string(), {"--max-connections-per-address", "4"});
    ASSERT_TRUE(daemon.Start());
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(rawhttp::Connect(daemon.port(), "127.0.2.2"));
    // Accepted once the earlier ones are (the kernel completes connects on its own).
    std::this_thread::sleep_for(milliseconds(200));
    const int fifth = rawhttp::Connect(daemon.port(), "127.0.2.2");
    ASSERT_GE(fifth, 0);
    EXPECT_TRUE(rawhttp::ClosedWithin(fifth, milliseconds(2000)))
        << "a fifth connection from one address is closed";
    const int other = rawhttp::Connect(daemon.port(), "127.0.2.3");
    ASSERT_TRUE(rawhttp::SendAll(other, "GET /v1/version HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(rawhttp::Status(rawhttp::ReadAnswer(other, milliseconds(2000))), 200)
        << "another address is served";
    for (int fd : held) ::close(fd);
    ::close(fifth);
    ::close(other);
    EXPECT_EQ(daemon.Stop(), 0);
}

// Sends `total` bytes of chunked body after `head`, reading what the server answers while
// it sends; the answer, once the server has answered or closed.
std::string SendChunked(int fd, const std::string& head, std::size_t total) {
    std::string answer;
    std::thread reader([&] { answer = rawhttp::ReadAnswer(fd, milliseconds(30000)); });
    if (rawhttp::SendAll(fd, head)) {
        const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
        for (std::size_t sent = 0; sent < total; sent += 0x10000)
            if (!rawhttp::SendAll(fd, chunk)) break;
        rawhttp::SendAll(fd, "0\r\n\r\n");
    }
    reader.join();
    return answer;
}

TEST(ServicesFrontEnd, BodiesAreBoundedInEveryEncodingBeforeTheyAreHeld) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string());
    ASSERT_TRUE(daemon.Start());
    const std::string head =
        "POST /v1/accounts HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";

    // 100 MB chunked, without a session: refused, and never held.
    const long before = rawhttp::ProcStatusKb(daemon.pid(), "VmRSS");
    ASSERT_TRUE(rawhttp::ResetPeak(daemon.pid()));
    const int big = rawhttp::Connect(daemon.port());
    const std::string answer = SendChunked(big, head, std::size_t{100} << 20);
    ::close(big);
    EXPECT_EQ(rawhttp::Status(answer), 413) << answer.substr(0, 200);
    const long peak = rawhttp::ProcStatusKb(daemon.pid(), "VmHWM");
    EXPECT_LT(peak - before, 48 * 1024)
        << "the server's memory grew by " << (peak - before) / 1024 << " MB for a refused body";

    // 8 MB chunked is over the limit too, whatever the body says.
    const int eight = rawhttp::Connect(daemon.port());
    EXPECT_EQ(rawhttp::Status(SendChunked(eight, head, std::size_t{8} << 20)), 413);
    ::close(eight);
    // A small chunked body is read like any other.
    const int small = rawhttp::Connect(daemon.port());
    ASSERT_TRUE(rawhttp::SendAll(small, head + "1\r\n{\r\n1\r\n}\r\n0\r\n\r\n"));
    EXPECT_EQ(rawhttp::Status(rawhttp::ReadAnswer(small, milliseconds(3000))), 400);
    ::close(small);
    EXPECT_EQ(daemon.Stop(), 0);
}

TEST(ServicesFrontEnd, MalformedFramingIsRefusedAndABodilessPostIsAnsweredAtOnce) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string());
    ASSERT_TRUE(daemon.Start());
    const std::string start = "POST /v1/accounts HTTP/1.1\r\nHost: x\r\n";
    const std::string body = R"({"account":"kim","password":"pw-kim"})";
    struct Case {
        const char* what;
        std::string request;
        int status;
    };
    const std::vector<Case> cases{
        {"two different lengths",
         start + "Content-Length: 5\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body,
         400},
        {"the same length twice",
         start + "Content-Length: " + std::to_string(body.size()) +
             "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         400},
        {"a length beside chunked",
         start + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"a length that is not a number", start + "Content-Length: 1e3\r\n\r\n", 400},
        {"no length and no body", start + "\r\n", 400},
    };
    for (const auto& c : cases) {
        const int fd = rawhttp::Connect(daemon.port());
        ASSERT_TRUE(rawhttp::SendAll(fd, c.request));
        const auto sent = Clock::now();
        const std::string answer = rawhttp::ReadAnswer(fd, milliseconds(3000));
        EXPECT_EQ(rawhttp::Status(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_LT(MsSince(sent), 1000.0) << c.what;
        ::close(fd);
    }
    httplib::Client client("127.0.0.1", daemon.port());
    auto taken = client.Post("/v1/sessions", body, "application/json");
    EXPECT_TRUE(taken && taken->status == 401) << "no account was made by a refused request";
    EXPECT_EQ(daemon.Stop(), 0);
}

TEST(ServicesFrontEnd, CheapRequestsDoNotWaitBehindPasswordHashingAndItsMemoryIsBounded) {
    rt::test::TempDir dir;
    // The real hashing cost: 64 MiB of Argon2id per sign-in.
    ServicesDaemon daemon((dir / "services.db").string(), {"--pwhash-cost", "interactive"});
    ASSERT_TRUE(daemon.Start());
    Player bystander(daemon.port());
    ASSERT_TRUE(bystander.SignUp("lee"));
    // The crowd signs in to an account of its own: 64 sign-ins end all but its newest 20
    // sessions.
    Player crowdAccount(daemon.port());
    ASSERT_TRUE(crowdAccount.SignUp("kim"));
    const long before = rawhttp::ProcStatusKb(daemon.pid(), "VmRSS");
    ASSERT_TRUE(rawhttp::ResetPeak(daemon.pid()));

    constexpr int kSignIns = 64;
    std::atomic<int> accepted{0};
    std::vector<std::thread> crowd;
    for (int i = 0; i < kSignIns; ++i) {
        crowd.emplace_back([&, i] {
            const int fd = rawhttp::Connect(daemon.port(), From(i, 16));
            const std::string body = R"({"account":"kim","password":"pw-kim"})";
            rawhttp::SendAll(fd, "POST /v1/sessions HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                     std::to_string(body.size()) + "\r\n\r\n" + body);
            if (rawhttp::Status(rawhttp::ReadAnswer(fd, milliseconds(60000))) == 201) ++accepted;
            ::close(fd);
        });
    }
    double worst = 0;
    for (int i = 0; i < 20; ++i) {
        const auto start = Clock::now();
        auto r = bystander.http.Get("/v1/me", bystander.auth);
        worst = std::max(worst, MsSince(start));
        EXPECT_TRUE(r && r->status == 200);
        std::this_thread::sleep_for(milliseconds(20));
    }
    for (auto& t : crowd) t.join();
    EXPECT_EQ(accepted, kSignIns) << "every correct sign-in is taken, however many at once";
    EXPECT_LT(worst, 2500.0) << "a profile read waited behind password hashing";
    const long peak = rawhttp::ProcStatusKb(daemon.pid(), "VmHWM");
    EXPECT_LT(peak - before, 512 * 1024)
        << "64 sign-ins at once took " << (peak - before) / 1024 << " MB";
    EXPECT_EQ(daemon.Stop(), 0);
}

TEST(ServicesFrontEnd, StopsWithinFiveSecondsWhateverIsInFlight) {
    rt::test::TempDir dir;
    ServicesDaemon daemon((dir / "services.db").string(), {"--pwhash-cost", "interactive"});
    ASSERT_TRUE(daemon.Start());
    Player player(daemon.port());
    ASSERT_TRUE(player.SignUp("kim"));
    std::vector<int> open;
    for (int i = 0; i < 40; ++i) {
        const int fd = rawhttp::Connect(daemon.port(), From(i, 20));
        const std::string body = R"({"account":"kim","password":"pw-kim"})";
        // Half start a request they never finish; half queue a sign-in.
        rawhttp::SendAll(fd, i % 2 ? "POST /v1/accounts HTTP/1.1\r\nContent-Length: 99\r\n\r\n{"
                                   : "POST /v1/sessions HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                         std::to_string(body.size()) + "\r\n\r\n" + body);
        open.push_back(fd);
    }
    std::this_thread::sleep_for(milliseconds(100));
    const auto start = Clock::now();
    EXPECT_EQ(daemon.Stop(), 0);
    EXPECT_LT(MsSince(start), 5000.0);
    for (int fd : open) ::close(fd);
}

}  // namespace
