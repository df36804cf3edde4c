#include "services/ServicesServer.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "services/HttpMessage.h"
#include "services/ServicesApi.h"
#include "services/WorkerPool.h"

namespace svc {

namespace {

using Clock = std::chrono::steady_clock;

// A body refused for its announced length is read and dropped up to this size, so the client
// gets to read the refusal; beyond it the connection is closed at once.
constexpr std::size_t kMaxDroppedBytes = std::size_t{64} << 20;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : std::string();
}

std::string AddressText(const sockaddr* sa) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (sa == nullptr) return "unknown";
    if (sa->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
        return buf;
    }
    if (sa->sa_family == AF_INET6) {
        const auto* a6 = reinterpret_cast<const sockaddr_in6*>(sa);
        if (IN6_IS_ADDR_V4MAPPED(&a6->sin6_addr)) {
            inet_ntop(AF_INET, &a6->sin6_addr.s6_addr[12], buf, sizeof buf);
        } else {
            inet_ntop(AF_INET6, &a6->sin6_addr, buf, sizeof buf);
        }
        return buf;
    }
    return "unknown";
}

// Where a connection stands, for its deadlines.
enum class Phase {
    Waiting,   // for the next request's headers (since connect or the previous answer)
    Reading,   // the request's body
    Handling,  // in a worker; no deadline of the client's
    Sending,   // the answer
};

struct Connection {
    int fd = -1;
    Phase phase = Phase::Waiting;
    Clock::time_point since;  // start of the phase (Waiting, Sending) or request (Reading)
    bool cut = false;
};

// One request on a connection, from its first line to the last byte of its answer.
struct Exchange {
    std::string target;
    bool started = false;
    HttpRequest request;
    std::size_t held = 0;  // body bytes counted against the server's budget
    // Set by the worker before it resumes the connection.
    std::atomic<bool> answered{false};
    HttpResponse response;
    bool closeAfter = false;
    bool dropping = false;  // refused mid-body: the rest goes by unread
    bool queued = false;    // an answer is on its way
};

}  // namespace

class ServicesServer::Impl {
  public:
    Impl(ServicesStore& store, ServerOptions o)
        : options(std::move(o)),
          api(store, ApiOptions{options.publishedVersion, options.adsFolder}) {
        if (!options.tlsCertFile.empty()) {
            cert = ReadFile(options.tlsCertFile);
            key = ReadFile(options.tlsKeyFile);
        }
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned workers = options.workers ? options.workers : std::max(4u, cores);
        pool = std::make_unique<WorkerPool>(workers, options.maxQueued);
        const std::size_t perHash = std::max<std::size_t>(store.PasswordHashBytes(), 1);
        const auto byMemory = static_cast<unsigned>(
            std::clamp<std::size_t>(options.hashMemoryBytes / perHash, 1, std::size_t{4} * cores));
        hashPool = std::make_unique<WorkerPool>(std::min(byMemory, std::max(2u, 2 * cores)),
                                                options.maxHashesQueued);
    }

    ~Impl() { Shutdown(); }

    ServerOptions options;
    ServicesApi api;
    std::string cert;
    std::string key;
    std::unique_ptr<WorkerPool> pool;
    std::unique_ptr<WorkerPool> hashPool;
    MHD_Daemon* daemon = nullptr;
    int listenFd = -1;

    std::mutex mutex;  // the connection set and every Connection's fields
    std::unordered_set<Connection*> connections;
    std::atomic<std::size_t> bodyBytesHeld{0};
    std::atomic<int> suspended{0};

    std::mutex stopMutex;
    std::condition_variable stopWake;
    bool stopping = false;
    bool stopped = false;
    std::thread reaper;

    bool Ready() const { return options.tlsCertFile.empty() || (!cert.empty() && !key.empty()); }

    int Bind(const std::string& address, int port);
    void Shutdown();
    void Reap();

    static Connection* ConnectionOf(MHD_Connection* c) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        return info ? static_cast<Connection*>(info->socket_context) : nullptr;
    }

    void SetPhase(MHD_Connection* c, Phase phase) {
        Connection* conn = ConnectionOf(c);
        if (!conn) return;
        std::lock_guard lock(mutex);
        conn->phase = phase;
        conn->since = Clock::now();
    }

    // --- libmicrohttpd's callbacks, all on its one event thread ---
    static void OnConnection(void* cls, MHD_Connection* c, void** socketContext,
                             MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* conn = new Connection;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            conn->fd = info ? info->connect_fd : -1;
            conn->since = Clock::now();
            *socketContext = conn;
            std::lock_guard lock(self->mutex);
            self->connections.insert(conn);
        } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
            auto* conn = static_cast<Connection*>(*socketContext);
            if (!conn) return;
            {
                std::lock_guard lock(self->mutex);
                self->connections.erase(conn);
            }
            delete conn;
            *socketContext = nullptr;
        }
    }

    static void* OnRequestLine(void* cls, const char* uri, MHD_Connection* c) {
        auto* self = static_cast<Impl*>(cls);
        auto* ex = new Exchange;
        (void)self;
        (void)c;
        ex->target = uri ? uri : "";
        return ex;
    }

    static void OnCompleted(void* cls, MHD_Connection* c, void** requestContext,
                            MHD_RequestTerminationCode) {
        auto* self = static_cast<Impl*>(cls);
        auto* ex = static_cast<Exchange*>(*requestContext);
        if (ex) {
            self->bodyBytesHeld -= ex->held;
            delete ex;
            *requestContext = nullptr;
        }
        self->SetPhase(c, Phase::Waiting);
    }

    static MHD_Result OnRequest(void* cls, MHD_Connection* c, const char* /*url*/,
                                const char* method, const char* /*version*/, const char* uploadData,
                                size_t* uploadSize, void** requestContext) {
        auto* self = static_cast<Impl*>(cls);
        auto* ex = static_cast<Exchange*>(*requestContext);
        if (!ex) return MHD_NO;
        if (!ex->started) return self->Begin(c, *ex, method);
        if (ex->dropping) {
            if (*uploadSize == 0) return self->Answer(c, *ex);
            *uploadSize = 0;
            return MHD_YES;
        }
        if (ex->queued) {
            *uploadSize = 0;
            return MHD_YES;
        }
        if (*uploadSize > 0) {
            const std::size_t n = *uploadSize;
            *uploadSize = 0;
            // Counted as it arrives, in whatever encoding it came: a chunked body is held
            // to the same bound as one with a length.
            if (ex->request.body.size() + n > kMaxBodyBytes)
                return self->RefuseMidBody(*ex, 413, "too_large", "the body is too large");
            if (!self->Hold(*ex, n))
                return self->RefuseMidBody(*ex, 503, "busy", "the server is busy; try again");
            ex->request.body.append(uploadData, n);
            return MHD_YES;
        }
        if (ex->answered) {
            --self->suspended;
            return self->Answer(c, *ex);
        }
        return self->Dispatch(c, *ex);
    }

    // The headers are in: the request is filled in and checked before any body is read.
    MHD_Result Begin(MHD_Connection* c, Exchange& ex, const char* method) {
        ex.started = true;
        SetPhase(c, Phase::Reading);
        HttpRequest& req = ex.request;
        req.method = method ? method : "";
        SetTarget(req, ex.target);
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* k, const char* v) -> MHD_Result {
                static_cast<HttpRequest*>(cls)->headers.emplace_back(k ? k : "", v ? v : "");
                return MHD_YES;
            },
            &req);
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        req.remoteAddress = ClientAddress(AddressText(info ? info->client_addr : nullptr), req);

        int lengths = 0;
        bool chunked = false;
        std::string length;
        for (const auto& [k, v] : req.headers) {
            if (EqualsIgnoreCase(k, "Content-Length")) {
                ++lengths;
                length = v;
            } else if (EqualsIgnoreCase(k, "Transfer-Encoding")) {
                chunked = true;
            }
        }
        // Two lengths, or a length beside a transfer coding, read differently by a proxy in
        // front could split one request into two: refused, as HTTP/1.1 asks.
        if (lengths > 1 || (lengths == 1 && chunked))
            return Refuse(c, ex, 400, "bad_request", "conflicting Content-Length");
        if (lengths == 1) {
            const bool digits = !length.empty() && length.size() <= 19 &&
                                std::all_of(length.begin(), length.end(),
                                            [](char ch) { return ch >= '0' && ch <= '9'; });
            if (!digits) return Refuse(c, ex, 400, "bad_request", "bad Content-Length");
            const auto declared = std::stoull(length);
            if (declared > kMaxBodyBytes) {
                // A client already sending would meet a closed connection and never read the
                // answer, so a body of moderate size is let go by and answered at its end; one
                // announced with Expect: 100-continue, or larger, is refused at once.
                const std::string* expect = req.Header("Expect");
                if (declared <= kMaxDroppedBytes && !expect)
                    return RefuseMidBody(ex, 413, "too_large", "the body is too large");
                return Refuse(c, ex, 413, "too_large", "the body is too large");
            }
        }
        return MHD_YES;
    }

    bool Trusted(std::string_view address) const {
        return std::find(options.trustedProxies.begin(), options.trustedProxies.end(), address) !=
               options.trustedProxies.end();
    }

    // The address the sign-in limits count against: the peer's, or behind a trusted proxy
    // the client the proxy names. Each proxy appends the address it heard from, so the list is
    // read from its end and the first address that is not a trusted proxy is the client.
    std::string ClientAddress(std::string peer, const HttpRequest& req) const {
        if (!Trusted(peer)) return peer;
        const std::string* forwarded = nullptr;
        for (const auto& [k, v] : req.headers)
            if (EqualsIgnoreCase(k, "X-Forwarded-For")) forwarded = &v;
        if (!forwarded) return peer;
        std::string_view list = *forwarded;
        while (!list.empty()) {
            const std::size_t comma = list.rfind(',');
            std::string_view item = comma == std::string_view::npos ? list : list.substr(comma + 1);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(0, comma);
            while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
                item.remove_prefix(1);
            while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
                item.remove_suffix(1);
            if (item.empty() || item.size() > 64) break;
            if (!Trusted(item)) return EscapeForLog(item);
        }
        return peer;
    }

    bool Hold(Exchange& ex, std::size_t n) {
        std::size_t held = bodyBytesHeld.load();
        do {
            if (held + n > options.maxBodyBytesHeld) return false;
        } while (!bodyBytesHeld.compare_exchange_weak(held, held + n));
        ex.held += n;
        return true;
    }

    // An answer before (or instead of) reading the rest of the request: the connection
    // closes after it, since what follows on it cannot be trusted to be a new request.
    MHD_Result Refuse(MHD_Connection* c, Exchange& ex, int status, const char* code,
                      const char* message) {
        ex.response = HttpResponse{};
        ex.response.status = status;
        ex.response.contentType = "application/json";
        ex.response.body =
            std::string(R"({"error":")") + code + R"(","message":")" + message + "\"}";
        ex.closeAfter = true;
        return Answer(c, ex);
    }

    // libmicrohttpd answers only before a body is read or after all of it is, so a body found
    // too large on the way is let go by as it arrives, never held, and refused at its end;
    // the request deadline bounds how long that may take.
    MHD_Result RefuseMidBody(Exchange& ex, int status, const char* code, const char* message) {
        bodyBytesHeld -= ex.held;
        ex.held = 0;
        std::string().swap(ex.request.body);
        ex.response = ErrorResponse(status, code, message);
        ex.closeAfter = true;
        ex.dropping = true;
        return MHD_YES;
    }

    static HttpResponse ErrorResponse(int status, const char* code, const char* message) {
        HttpResponse r;
        r.status = status;
        r.contentType = "application/json";
        r.body = std::string(R"({"error":")") + code + R"(","message":")" + message + "\"}";
        return r;
    }

    MHD_Result Dispatch(MHD_Connection* c, Exchange& ex) {
        WorkerPool& target = ServicesApi::HashesPassword(ex.request) ? *hashPool : *pool;
        SetPhase(c, Phase::Handling);
        ++suspended;
        MHD_suspend_connection(c);
        Exchange* job = &ex;
        const bool queued = target.Submit([this, c, job](bool run) {
            if (run) {
                job->response = api.Handle(job->request);
            } else {
                job->response = ErrorResponse(503, "busy", "the server is stopping");
            }
            job->answered = true;
            MHD_resume_connection(c);
        });
        if (!queued) {
            ex.response = ErrorResponse(503, "busy", "the server is busy; try again");
            ex.answered = true;
            MHD_resume_connection(c);
        }
        return MHD_YES;
    }

    MHD_Result Answer(MHD_Connection* c, Exchange& ex) {
        const HttpResponse& r = ex.response;
        // The exchange lives until the request completes, so the body is sent from where it
        // lies instead of being copied.
        MHD_Response* response = MHD_create_response_from_buffer(
            r.body.size(), const_cast<char*>(r.body.data()), MHD_RESPMEM_PERSISTENT);
        if (!response) return MHD_NO;
        if (!r.contentType.empty())
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
        for (const auto& [k, v] : r.headers)
            MHD_add_response_header(response, k.c_str(), v.c_str());
        if (ex.closeAfter) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        ex.queued = true;
        const MHD_Result queued = MHD_queue_response(c, static_cast<unsigned>(r.status), response);
        MHD_destroy_response(response);
        SetPhase(c, Phase::Sending);
        if (options.log)
            options.log(EscapeForLog(ex.request.method) + " " + EscapeForLog(ex.request.path) +
                        " " + std::to_string(r.status));
        return queued;
    }
};

int ServicesServer::Impl::Bind(const std::string& address, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found) return -1;
    int fd = -1;
    int family = AF_INET;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // A backlog of a handful drops a burst of new players at the door; the kernel caps
        // this at net.core.somaxconn.
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 ||
            ::listen(fd, options.listenBacklog) != 0) {
            ::close(fd);
            fd = -1;
            continue;
        }
        family = a->ai_family;
    }
    freeaddrinfo(found);
    if (fd < 0) return -1;
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    const int boundPort = family == AF_INET6
                              ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                              : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    if (family == AF_INET6) flags |= MHD_USE_IPv6;
    if (!options.tlsCertFile.empty()) flags |= MHD_USE_TLS;
    const unsigned timeoutSeconds =
        static_cast<unsigned>(std::max(1, (options.requestTimeoutMs + 999) / 1000));
    std::vector<MHD_OptionItem> opts{
        {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(options.maxConnections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT,
         static_cast<intptr_t>(options.maxConnectionsPerAddress), nullptr},
        // Idle time without a byte either way; the deadlines below are the real bound.
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(timeoutSeconds), nullptr},
        // Request line and headers must fit here; beyond it the request is refused (431).
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(64 * 1024), nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::OnRequestLine), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::OnCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::OnConnection), this},
    };
    if (!options.tlsCertFile.empty()) {
        opts.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, cert.data()});
        opts.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, key.data()});
    }
    opts.push_back({MHD_OPTION_END, 0, nullptr});
    daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::OnRequest, this, MHD_OPTION_ARRAY,
                              opts.data(), MHD_OPTION_END);
    if (!daemon) {
        ::close(fd);
        return -1;
    }
    listenFd = fd;
    reaper = std::thread([this] { Reap(); });
    return boundPort;
}

// Cuts every connection past its phase's deadline. shutdown() rather than close(): the
// event thread still owns the descriptor, sees the end of the stream and closes it itself,
// and the connection set's lock keeps a closed (and perhaps reused) descriptor from being cut.
void ServicesServer::Impl::Reap() {
    const auto header = std::chrono::milliseconds(options.headerTimeoutMs);
    const auto request = std::chrono::milliseconds(options.requestTimeoutMs);
    std::unique_lock stopLock(stopMutex);
    while (!stopping) {
        stopWake.wait_for(stopLock, std::chrono::milliseconds(100));
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        for (Connection* conn : connections) {
            if (conn->cut || conn->fd < 0) continue;
            bool late = false;
            switch (conn->phase) {
                case Phase::Waiting:
                    late = now - conn->since > header;
                    break;
                case Phase::Reading:
                case Phase::Sending:
                    late = now - conn->since > request;
                    break;
                case Phase::Handling:
                    break;
            }
            if (late) {
                ::shutdown(conn->fd, SHUT_RDWR);
                conn->cut = true;
            }
        }
    }
}

void ServicesServer::Impl::Shutdown() {
    {
        std::lock_guard lock(stopMutex);
        if (stopped) return;
        stopping = true;
        stopped = true;
    }
    stopWake.notify_all();
    if (reaper.joinable()) reaper.join();
    if (!daemon) return;
    const int fd = MHD_quiesce_daemon(daemon);
    if (fd >= 0) ::close(fd);
    // Queued requests are answered 503 at once; running ones get a moment to finish, and
    // every suspended connection must be resumed before the daemon may stop.
    pool->Stop();
    hashPool->Stop();
    const auto deadline = Clock::now() + std::chrono::seconds(3);
    while ((suspended > 0 || pool->Busy() > 0 || hashPool->Busy() > 0) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (suspended > 0) {
        // A request still running past the deadline holds its connection: the process is
        // ending, so the daemon is left to it rather than stopped under that request.
        daemon = nullptr;
        return;
    }
    MHD_stop_daemon(daemon);
    daemon = nullptr;
}

ServicesServer::ServicesServer(ServicesStore& store, ServerOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(options))) {}

// Defined after Impl because destroying the owned object needs its complete type.
ServicesServer::~ServicesServer() = default;

bool ServicesServer::Ready() const { return impl_->Ready(); }

int ServicesServer::Bind(const std::string& address, int port) {
    if (!Ready() || impl_->daemon) return -1;
    return impl_->Bind(address, port);
}

bool ServicesServer::Serve() {
    if (!impl_->daemon) return false;
    {
        std::unique_lock lock(impl_->stopMutex);
        impl_->stopWake.wait(lock, [this] { return impl_->stopping; });
    }
    impl_->Shutdown();
    return true;
}

void ServicesServer::Stop() {
    {
        std::lock_guard lock(impl_->stopMutex);
        impl_->stopping = true;
    }
    impl_->stopWake.notify_all();
}

}  // namespace svc
