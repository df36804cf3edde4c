/*
 * Runs the master's UDP sockets and its clock from one loop. The constructor picks the host table,
 * in memory or in Redis, and gives the MasterServer two callbacks, one for sending and one for
 * logging. Open then binds the sockets, and Run hands each datagram it reads to the server and
 * calls its Tick between reads. Answers come back through Send, which finds the descriptor in the
 * table that Open fills and the destructor closes. Open has to succeed before Run has anything to
 * poll.
 */
#include "master/MasterDaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "master/MemoryHostRegistry.h"
#include "master/RedisHostRegistry.h"

namespace zkm {

// The steady clock does not jump when the system time is set, so intervals measured with it hold.
// Its starting point is arbitrary: only the difference between two readings means anything.
double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

namespace {

// Takes ip and port in host byte order. Returns -1 on failure, with nothing left open and
// boundPort untouched.
int OpenSocket(uint32_t ip, uint16_t port, uint16_t& boundPort) {
    // Run reads a socket until recvfrom has nothing more; a blocking socket would stall the loop
    // there and hold up Tick and the stop flag.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(ip);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // For port 0 the system chose a free port at bind, and this is how the daemon learns which.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    boundPort = ntohs(a.sin_port);
    return fd;
}

// Each entry starts with a space because StatsLine appends the result straight after its label: 3
// dropped registers and 1 dropped list give " register 3 list 1".
std::string DroppedByKind(const MasterStats& s) {
    static const std::pair<uint8_t, const char*> kNames[] = {
        {0, "unknown"},      {1, "register"}, {2, "unregister"}, {3, "list"},
        {4, "introduction"}, {5, "test"},     {6, "probe-ack"},  {7, "mapping-check"}};
    std::string out;
    uint64_t other = 0;
    for (size_t k = 0; k < 256; ++k) {
        if (s.droppedByKind[k] == 0) continue;
        const char* name = nullptr;
        for (const auto& [kind, n] : kNames) {
            if (kind == k) name = n;
        }
        if (name) {
            out += std::string(" ") + name + " " + std::to_string(s.droppedByKind[k]);
        } else {
            other += s.droppedByKind[k];
        }
    }
    if (other) out += " other " + std::to_string(other);
    return out.empty() ? " none" : out;
}

}  // namespace

MasterDaemon::MasterDaemon(DaemonOptions options, LineFn out)
    : options_(std::move(options)),
      // Whatever a line holds, it stays one line: fields from outside are quoted and escaped
      // where they are logged, and this catches anything that was not.
      out_([write = std::move(out)](const std::string& line) { write(EscapeControls(line)); }) {
    std::unique_ptr<HostRegistry> registry;
    if (options_.redis.empty()) {
        registry = std::make_unique<MemoryHostRegistry>();
    } else {
        RedisHostRegistry::Settings rs;
        // The last colon divides host from port: "cache:6379" gives "cache" and 6379. The option
        // must already have that form here, since std::stoul throws when it finds no number.
        size_t colon = options_.redis.rfind(':');
        rs.host = options_.redis.substr(0, colon);
        rs.port = static_cast<uint16_t>(std::stoul(options_.redis.substr(colon + 1)));
        rs.prefix = options_.redisPrefix;
        rs.hostTimeout = options_.settings.hostTimeout;
        auto shared = std::make_unique<RedisHostRegistry>(
            rs, [this](std::string_view line) { out_(std::string(line)); });
        // Taken before the move empties shared; Open needs the concrete type to call Connect.
        redis_ = shared.get();
        registry = std::move(shared);
    }
    server_ = std::make_unique<MasterServer>(
        options_.settings, std::move(registry),
        [this](Socket s, Endpoint to, std::span<const uint8_t> b) { return Send(s, to, b); },
        [this](std::string_view line) { out_(std::string(line)); });
}

MasterDaemon::~MasterDaemon() {
    for (int fd : fds_) {
        if (fd >= 0) ::close(fd);
    }
}

// The store is connected before any socket is bound, so a master without its registry never takes
// the ports. After a failure halfway, the sockets already in fds_ stay open until the destructor.
bool MasterDaemon::Open() {
    if (redis_) {
        std::string error;
        if (!redis_->Connect(error)) {
            out_(error);
            return false;
        }
    }
    // The addresses are dereferenced unchecked, so they must have been validated as dotted quads
    // before they reach the options.
    uint32_t listen = *ParseIp(options_.listen);
    struct Want {
        Socket s;
        uint32_t ip;
        uint16_t port;
        const char* what;
    };
    std::vector<Want> wants = {{Socket::Main, listen, options_.port, "master"},
                               {Socket::Facilitator, listen, options_.natPort, "facilitator"},
                               {Socket::TesterPort, listen, options_.testerPort, "tester"}};
    if (!options_.testerAddress.empty()) {
        wants.push_back({Socket::TesterAddress, *ParseIp(options_.testerAddress),
                         options_.testerAddressPort, "tester second address"});
    }
    if (!options_.testerOutside.empty()) {
        wants.push_back({Socket::Outside, *ParseIp(options_.testerOutside),
                         options_.testerOutsidePort, "tester outside"});
    }
    std::string ports;
    for (const auto& w : wants) {
        uint16_t bound = 0;
        int fd = OpenSocket(w.ip, w.port, bound);
        if (fd < 0) {
            out_(std::string("cannot open the ") + w.what + " socket on " +
                 ToString({w.ip, w.port}) + ": " + std::strerror(errno));
            return false;
        }
        fds_[static_cast<size_t>(w.s)] = fd;
        bound_[static_cast<size_t>(w.s)] = bound;
        // Uses the bound port, not the requested one, which may be 0.
        if (w.s == Socket::Outside) server_->SetOutsideEndpoint({w.ip, bound});
        ports += std::string(ports.empty() ? "" : ", ") + w.what + " " + ToString({w.ip, bound});
    }
    if (redis_) {
        ports += ", registry redis " + options_.redis + " prefix " + options_.redisPrefix + " as " +
                 server_->InstanceId();
    }
    if (options_.settings.relayServer && !options_.settings.relaySecret.empty()) {
        ports += ", relay " + ToString(*options_.settings.relayServer) + " credentials for " +
                 std::to_string(options_.settings.relayTtl) + " s";
    }
    out_("zandokai-master listening: " + ports);
    return true;
}

// False when that socket was never opened or the system did not take the whole datagram, for
// instance because a non-blocking send found its buffer full. Nothing is queued or retried.
bool MasterDaemon::Send(Socket s, Endpoint to, std::span<const uint8_t> bytes) {
    int fd = fds_[static_cast<size_t>(s)];
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
           static_cast<ssize_t>(bytes.size());
}

std::string MasterDaemon::StatsLine() const {
    const MasterStats& s = server_->Stats();
    uint64_t in = 0, out = 0;
    for (size_t k = 0; k < 256; ++k) {
        in += s.unverifiedIn[k];
        out += s.unverifiedOut[k];
    }
    return "stats: hosts " + std::to_string(server_->Registry().Size()) + ", clients served " +
           std::to_string(s.clientsServed) + ", datagrams " + std::to_string(s.datagramsIn) +
           ", dropped malformed " + std::to_string(s.droppedMalformed) + " rate-limited " +
           std::to_string(s.droppedRateLimited) + " unknown-host " +
           std::to_string(s.droppedUnknownHost) + " too-many-hosts " +
           std::to_string(s.droppedTooManyHosts) + " id-taken " + std::to_string(s.droppedIdTaken) +
           " unmatched " + std::to_string(s.droppedUnmatched) + " oversized-answer " +
           std::to_string(s.droppedOversizedAnswer) + " registry-down " +
           std::to_string(s.registryUnavailable) + ", dropped by kind" + DroppedByKind(s) +
           ", unverified bytes in " + std::to_string(in) + " out " + std::to_string(out);
}

int MasterDaemon::Run(const std::atomic<bool>& stop) {
    std::vector<pollfd> pfds;
    // Runs parallel to pfds, because unopened sockets are left out: if only socket 3 is missing,
    // pfds[3] belongs to socket 4.
    std::vector<Socket> which;
    for (size_t i = 0; i < kSocketCount; ++i) {
        if (fds_[i] >= 0) {
            pfds.push_back({fds_[i], POLLIN, 0});
            which.push_back(static_cast<Socket>(i));
        }
    }
    double nextStats = MonotonicSeconds() + options_.statsEvery;
    uint8_t buf[2048];
    while (!stop.load()) {
        // The 50 ms limit keeps Tick and the stop flag served when no traffic arrives. A signal
        // makes poll return -1 with EINTR; the n > 0 test below then skips the sockets, but the
        // clock part still runs.
        int n = ::poll(pfds.data(), pfds.size(), 50);
        if (n < 0 && errno != EINTR) {
            out_(std::string("poll failed: ") + std::strerror(errno));
            return 1;
        }
        for (size_t i = 0; n > 0 && i < pfds.size(); ++i) {
            if (!(pfds[i].revents & POLLIN)) continue;
            // Bounded per wake-up so that one busy socket cannot starve the clock.
            for (int k = 0; k < 256; ++k) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                ssize_t got = ::recvfrom(pfds[i].fd, buf, sizeof buf, 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
                // Normally this means the queue is empty. An empty datagram gives 0, not an error,
                // and is passed on like the rest.
                if (got < 0) break;
                server_->OnDatagram(which[i], {ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)},
                                    {buf, static_cast<size_t>(got)}, MonotonicSeconds());
            }
        }
        double now = MonotonicSeconds();
        server_->Tick(now);
        if (options_.statsEvery > 0 && now >= nextStats) {
            out_(StatsLine());
            // Counted from now rather than from the missed time, so a long delay leads to one line
            // and not a burst.
            nextStats = now + options_.statsEvery;
        }
    }
    out_("zandokai-master stopping: " + StatsLine());
    return 0;
}

}  // namespace zkm
