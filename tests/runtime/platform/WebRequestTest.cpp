// The background fetch against a small HTTP server the test runs on 127.0.0.1: every way an
// answer can be good or bad must end the fetch, and only a whole 2xx answer within the limit
// counts as one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/WebRequest.h"
#include "support/PollUntil.h"

namespace {

// What the server does with one connection.
struct Answer {
    // Reply sends the bytes, CloseAtOnce hangs up after reading the request, and Silent keeps the
    // connection open without sending anything.
    enum class Kind { Reply, CloseAtOnce, Silent } kind = Kind::Reply;
    std::string bytes;
};

// Builds a whole HTTP/1.1 answer. Each extra header must bring its own "\r\n", because the blank
// line that ends the head is added straight after.
Answer Reply(int status, const std::string& body, const std::string& extraHeaders = {},
             bool withLength = true) {
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " X\r\nConnection: close\r\n" + extraHeaders;
    // Without a length the client learns where the body ends only from the connection closing,
    // which Serve does once Handle returns.
    if (withLength) head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return Answer{Answer::Kind::Reply, head + "\r\n" + body};
}

// The location may be a bare path such as "/b", which leaves the client to resolve it against the
// address it asked.
Answer Redirect(const std::string& location) {
    return Reply(302, "", "Location: " + location + "\r\n");
}

// Serves one connection at a time on an ephemeral port until it is destroyed. Every wait is
// bounded, so a broken client cannot hang the test.
class TinyHttpServer {
  public:
    using Handler = std::function<Answer(const std::string& path)>;

    // `readHead` off answers as soon as the first bytes arrive (a TLS hello has no blank line).
    explicit TinyHttpServer(Handler handler, bool readHead = true)
        : handler_(std::move(handler)), readHead_(readHead) {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free one; getsockname reads the choice back so that Url
        // can name it.
        addr.sin_port = 0;
        EXPECT_EQ(bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listen_, 8), 0);
        socklen_t len = sizeof addr;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, when the socket is listening and the port is known, so a client can
        // connect as soon as the constructor returns.
        thread_ = std::thread([this] { Serve(); });
    }
    ~TinyHttpServer() {
        // The order matters: the flag lets the loops in Serve and Handle end, join waits for them,
        // and only then is the listening socket closed, since the thread polls it until it leaves.
        stop_ = true;
        thread_.join();
        close(listen_);
    }

    // The scheme can be changed to "https" to point a TLS client at this plain-text port.
    std::string Url(const std::string& path, const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests() const { return requests_.load(); }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // Waking every 20 ms is what lets the loop notice stop_ when no client connects.
            if (poll(&p, 1, 20) <= 0) continue;
            const int c = accept(listen_, nullptr, nullptr);
            if (c < 0) continue;
            // Limits a blocked send to two seconds, in case a client stops reading a large body
            // but keeps the connection open.
            timeval tv{2, 0};
            setsockopt(c, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            Handle(c);
            close(c);
        }
    }

    void Handle(int c) {
        std::string request;
        // At most 100 rounds, so about two seconds for a client that sends nothing; after that the
        // handler runs with whatever has arrived.
        for (int waits = 0; waits < 100 && !stop_; ++waits) {
            pollfd p{c, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = recv(c, buf, sizeof buf, 0);
            // The client left before its request was complete, so it is neither counted nor
            // answered.
            if (n <= 0) return;
            request.append(buf, static_cast<size_t>(n));
            // A request may arrive in several pieces, so the search covers all the text gathered
            // so far and not just the latest piece.
            if (!readHead_ || request.find("\r\n\r\n") != std::string::npos) break;
        }
        ++requests_;
        // Takes the text between the first two spaces: in "GET /a HTTP/1.1" sp is 3 and the next
        // space is at 6, so two characters from index 4 give "/a". With no space at all the path
        // is empty.
        const size_t sp = request.find(' ');
        const std::string path = sp == std::string::npos
                                     ? ""
                                     : request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
        // Runs on the server's thread, so anything a handler captures by reference must outlive
        // the server.
        const Answer a = handler_(path);
        if (a.kind == Answer::Kind::CloseAtOnce) return;
        if (a.kind == Answer::Kind::Silent) {
            // Holds the line open until the client gives up or the test ends.
            while (!stop_) {
                // Input is read and thrown away; a recv result of zero or less means the client
                // has gone, and the wait can end early.
                pollfd p{c, POLLIN, 0};
                if (poll(&p, 1, 20) > 0) {
                    char buf[256];
                    if (recv(c, buf, sizeof buf, 0) <= 0) return;
                }
            }
            return;
        }
        size_t sent = 0;
        while (sent < a.bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
            // SIGPIPE would end the whole test process. A send may take only part of the bytes,
            // hence the running offset.
            const ssize_t n = send(c, a.bytes.data() + sent, a.bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;  // the client hung up, as it should on an oversized body
            sent += static_cast<size_t>(n);
        }
    }

    Handler handler_;
    bool readHead_;
    int listen_ = -1;
    int port_ = 0;
    // Atomic, like requests_, because the test's thread and the server's thread both use it.
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Polls as a frame loop would; the bound (about ten seconds) is only a safety net.
bool FinishesWithinPolls(const rt::WebRequest& r, int polls = 1000) {
    // 1000 polls of 10 ms make the ten seconds. Tests that set a 60000 ms limit rely on this being
    // shorter.
    return zktest::PollUntil(
        std::chrono::milliseconds(10) * polls, [&] { return r.done(); },
        std::chrono::milliseconds(10));
}

struct AnswerCase {
    const char* name;
    Answer answer;
    // Given in order as body bytes, redirects and milliseconds. Empty braces take the defaults,
    // which the oversized cases below expect to allow 8192 bytes.
    rt::WebRequest::Limits limits;
    bool ok;
    long status;
    std::string text;
    // Part of the expected error text, looked at only when ok is false; a successful case must
    // have no error at all.
    const char* errorHas;
};

// GoogleTest finds this overload by argument type and uses it to show the parameter, in place of
// dumping the object's raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class WebRequestAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(WebRequestAnswers, EndsAsExpected) {
    const AnswerCase& c = GetParam();
    TinyHttpServer server([&](const std::string&) { return c.answer; });
    auto r = rt::WebRequest::Get(server.Url("/version.txt"), c.limits);
    ASSERT_TRUE(FinishesWithinPolls(*r));
    // ok, status and text are checked apart because they can disagree: an oversized body fails
    // with status 200 and no text, while a 404 fails with its text kept.
    EXPECT_EQ(r->ok(), c.ok) << r->error();
    EXPECT_EQ(r->status(), c.status);
    EXPECT_EQ(r->text(), c.text);
    if (c.ok) {
        EXPECT_EQ(r->error(), "");
    } else {
        EXPECT_NE(r->error().find(c.errorHas), std::string::npos) << r->error();
    }
}

// 1 << 20 is 1048576 bytes, 128 times the 8192 that the error messages name as the limit.
const std::string kMegabyte(1 << 20, 'x');
const std::string kErrorPage = "<html><body><h1>500 Internal Server Error</h1></body></html>";

// ExactlyAtLimit and OneOverLimit pin the edge: 16 bytes pass a limit of 16 and 17 do not. Both
// leave out the length, so the count of received bytes has to decide.
INSTANTIATE_TEST_SUITE_P(
    WebRequestBodies, WebRequestAnswers,
    ::testing::Values(
        AnswerCase{"VersionNumber", Reply(200, "1.12"), {}, true, 200, "1.12", ""},
        AnswerCase{"VersionWithWhiteSpace", Reply(200, " 1.12\n"), {}, true, 200, " 1.12\n", ""},
        AnswerCase{"EmptyBody", Reply(200, ""), {}, true, 200, "", ""},
        AnswerCase{"NoContent", Reply(204, "", "", false), {}, true, 204, "", ""},
        // An error page is a whole answer: its text is kept so the caller can show what came.
        AnswerCase{"ServerErrorPage",
                   Reply(500, kErrorPage, "Content-Type: text/html\r\n"),
                   {},
                   false,
                   500,
                   kErrorPage,
                   "HTTP 500"},
        AnswerCase{"NotFound", Reply(404, "missing"), {}, false, 404, "missing", "HTTP 404"},
        // Declared too long: refused before the body is read.
        AnswerCase{
            "MegabyteWithLength", Reply(200, kMegabyte), {}, false, 200, "", "larger than 8192"},
        // Undeclared length: cut off as soon as the body passes the limit.
        AnswerCase{"MegabyteStreamed",
                   Reply(200, kMegabyte, "", false),
                   {},
                   false,
                   200,
                   "",
                   "larger than 8192"},
        AnswerCase{"ExactlyAtLimit",
                   Reply(200, std::string(16, 'a'), "", false),
                   {16, 3, 5000},
                   true,
                   200,
                   std::string(16, 'a'),
                   ""},
        AnswerCase{"OneOverLimit",
                   Reply(200, std::string(17, 'a'), "", false),
                   {16, 3, 5000},
                   false,
                   200,
                   "",
                   "larger than 16"},
        AnswerCase{"MalformedAnswer",
                   Answer{Answer::Kind::Reply, "nonsense\r\n\r\n"},
                   {},
                   false,
                   0,
                   "",
                   ""}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

TEST(WebRequest, AServerThatAcceptsAndClosesFails) {
    TinyHttpServer server([](const std::string&) { return Answer{Answer::Kind::CloseAtOnce, {}}; });
    auto r = rt::WebRequest::Get(server.Url("/"));
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_FALSE(r->ok());
    // No status line ever arrived, so the status keeps its zero.
    EXPECT_EQ(r->status(), 0);
    EXPECT_EQ(r->text(), "");
    EXPECT_FALSE(r->error().empty());
}

TEST(WebRequest, ARefusedConnectionFails) {
    int port = 0;
    {
        // A port that was free a moment ago and has nobody listening now.
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Bound but never put into listening, then closed, so a connection to this port should be
        // refused.
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        socklen_t len = sizeof addr;
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        close(s);
    }
    auto r = rt::WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_FALSE(r->ok());
    EXPECT_FALSE(r->error().empty());
}

TEST(WebRequest, ARedirectLoopStopsAfterTheLimit) {
    TinyHttpServer server([](const std::string&) { return Redirect("/loop"); });
    auto r = rt::WebRequest::Get(server.Url("/loop"), {8192, 3, 5000});
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_FALSE(r->ok());
    // The message names the limit passed to Get, so the 3 here has to follow the second number in
    // the braces above.
    EXPECT_NE(r->error().find("more than 3 redirects"), std::string::npos) << r->error();
    EXPECT_EQ(server.requests(), 4);  // the first request and the three redirects allowed
}

TEST(WebRequest, RedirectsWithinTheLimitAreFollowed) {
    TinyHttpServer server([](const std::string& path) {
        if (path == "/a") return Redirect("/b");
        if (path == "/b") return Redirect("/version.txt");
        return Reply(200, "1.12");
    });
    // Two redirects, /a to /b and /b to /version.txt, use up the limit of 2 exactly; reaching the
    // limit is still a success.
    auto r = rt::WebRequest::Get(server.Url("/a"), {8192, 2, 5000});
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_TRUE(r->ok()) << r->error();
    EXPECT_EQ(r->text(), "1.12");
}

TEST(WebRequest, ARedirectToAnotherSchemeIsRefused) {
    TinyHttpServer server([](const std::string&) { return Redirect("file:///etc/hostname"); });
    auto r = rt::WebRequest::Get(server.Url("/"));
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_FALSE(r->ok());
    // Empty text shows that the local file named in the redirect was not read into the result.
    EXPECT_EQ(r->text(), "");
    EXPECT_FALSE(r->error().empty());
}

TEST(WebRequest, OnlyHttpAndHttpsAreAcceptedAndOthersFailAtOnce) {
    // "httpx" catches a check that only compares the first letters, and the address without a
    // scheme catches one that assumes http.
    for (const char* url :
         {"ftp://127.0.0.1/version.txt", "file:///etc/hostname", "gopher://127.0.0.1/",
          "127.0.0.1/version.txt", "", "javascript:alert(1)", "httpx://127.0.0.1/"}) {
        auto r = rt::WebRequest::Get(url);
        ASSERT_TRUE(r->done()) << url;  // no worker, no poll needed
        EXPECT_FALSE(r->ok()) << url;
        EXPECT_NE(r->error().find("scheme"), std::string::npos) << url << ": " << r->error();
    }
}

TEST(WebRequest, SchemesAreMatchedWithoutRegardToCase) {
    TinyHttpServer server([](const std::string&) { return Reply(200, "1.12"); });
    std::string url = server.Url("/v");
    // Swaps the four letters of "http" at the front, leaving the host, port and path as they were.
    url.replace(0, 4, "HTTP");
    auto r = rt::WebRequest::Get(url);
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_TRUE(r->ok()) << r->error();
}

TEST(WebRequest, ASilentServerTimesOut) {
    TinyHttpServer server([](const std::string&) { return Answer{Answer::Kind::Silent, {}}; });
    auto r = rt::WebRequest::Get(server.Url("/"), {8192, 3, 200});
    // Has to come straight after Get, well inside the 200 ms, to show that Get returned before the
    // fetch ended.
    EXPECT_FALSE(r->done());  // the caller is never held up waiting
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_FALSE(r->ok());
    EXPECT_NE(r->error().find("no answer within 200 ms"), std::string::npos) << r->error();
}

TEST(WebRequest, ATlsFailureFails) {
    // Answers a TLS hello with plain text.
    TinyHttpServer server([](const std::string&) { return Reply(400, "not TLS"); }, false);
    // The https URL makes the client open with a TLS hello, which the server answers with an
    // ordinary HTTP reply, so the handshake cannot succeed.
    auto r = rt::WebRequest::Get(server.Url("/", "https"));
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_FALSE(r->ok());
    EXPECT_EQ(r->text(), "");
    EXPECT_NE(r->error().find("TLS"), std::string::npos) << r->error();
}

TEST(WebRequest, CancelEndsARunningFetch) {
    TinyHttpServer server([](const std::string&) { return Answer{Answer::Kind::Silent, {}}; });
    // The 60-second limit is far longer than the polling bound, so only Cancel can end this fetch
    // in time.
    auto r = rt::WebRequest::Get(server.Url("/"), {8192, 3, 60000});
    r->Cancel();
    ASSERT_TRUE(FinishesWithinPolls(*r));
    EXPECT_FALSE(r->ok());
    EXPECT_EQ(r->error(), "cancelled");
    // A second call must leave the finished result, error text included, as it was.
    r->Cancel();  // once done, nothing changes
    EXPECT_EQ(r->error(), "cancelled");
}

TEST(WebRequest, DroppingTheLastReferenceWhileRunningIsSafe) {
    TinyHttpServer server([](const std::string&) { return Answer{Answer::Kind::Silent, {}}; });
    for (int i = 0; i < 5; ++i) {
        auto r = rt::WebRequest::Get(server.Url("/"), {8192, 3, 60000});
        // Odd rounds pause so the worker may already be connected, while rounds 0, 2 and 4 drop
        // the request at once, possibly before it has got that far.
        if (i % 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // sometimes mid-transfer
        r.reset();  // must cancel and wind the worker down without touching freed memory
    }
    // There is no result left to inspect; the test passes by getting here without a crash or a
    // hang.
    SUCCEED();
}

TEST(WebRequest, ResultsReadEmptyUntilDone) {
    TinyHttpServer server([](const std::string&) { return Answer{Answer::Kind::Silent, {}}; });
    // Declared after the server, so it is destroyed first: the running fetch is dropped while the
    // server is still up.
    auto r = rt::WebRequest::Get(server.Url("/"), {8192, 3, 60000});
    EXPECT_FALSE(r->done());
    EXPECT_FALSE(r->ok());
    // A status of 0 and empty strings are also what some failed fetches give, so callers must ask
    // done() before reading meaning into them.
    EXPECT_EQ(r->status(), 0);
    EXPECT_EQ(r->text(), "");
    EXPECT_EQ(r->error(), "");
}

}  // namespace
