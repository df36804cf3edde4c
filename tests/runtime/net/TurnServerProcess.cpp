#include "runtime/net/TurnServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "support/FreePort.h"
#include "support/PollUntil.h"

namespace zktest {

TurnServerProcess::~TurnServerProcess() { Stop(); }

std::string TurnServerProcess::Executable() {
    for (const char* p : {"/usr/bin/turnserver", "/usr/sbin/turnserver"})
        if (access(p, X_OK) == 0) return p;
    return {};
}

bool TurnServerProcess::Start(const std::string& secret, const std::vector<std::string>& extra,
                              const std::string& config) {
    const std::string exe = Executable();
    if (exe.empty()) return false;
    // The port is held on 127.0.0.1 by this process (FreeUdpPort's TCP listener keeps other
    // tests off it); the relay listens on 127.0.0.2, so the number is ours on both transports.
    port_ = FreeUdpPort();
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char dirTemplate[] = "/tmp/zk-turn-XXXXXX";
    if (!mkdtemp(dirTemplate)) return false;
    dir_ = dirTemplate;
    // Relay ports above the kernel's ephemeral range and away from what FreeUdpPort hands out;
    // the relay skips any that happen to be taken.
    const int relayLow = 61000 + (port_ % 390) * 10;
    // The relay range follows from the listening port: for 40000, 40000 % 390 is 220, giving ports
    // 63200 to 63209. The highest possible range ends at 64899, still a valid port.
    std::vector<std::string> argv = {exe,
                                     "--listening-ip=127.0.0.2",
                                     "--relay-ip=127.0.0.2",
                                     "--listening-port=" + std::to_string(port_),
                                     "--min-port=" + std::to_string(relayLow),
                                     "--max-port=" + std::to_string(relayLow + 9),
                                     "--use-auth-secret",
                                     "--static-auth-secret=" + secret,
                                     "--realm=zandokai",
                                     "--allow-loopback-peers",
                                     "--no-cli",
                                     "--no-tls",
                                     "--no-dtls",
                                     "--relay-threads=1",
                                     "--pidfile=" + dir_ + "/turnserver.pid",
                                     "--userdb=" + dir_ + "/turndb",
                                     "--log-file=stdout",
                                     "--simple-log",
                                     "-v"};
    if (config.empty()) {
        // Both branches insert after the first element because argv[0] must remain the executable;
        // -n makes the relay run without a configuration file.
        argv.insert(argv.begin() + 1, "-n");
    } else {
        argv.insert(argv.begin() + 1, {"-c", config});
    }
    // A shipped configuration keeps loopback out of reach of peers; the tests' peers live there.
    if (!config.empty()) argv.push_back("--allowed-peer-ip=127.0.0.0-127.255.255.255");
    argv.insert(argv.end(), extra.begin(), extra.end());
    if (!child_.Start(argv)) return false;
    return PollUntil(
               Seconds(10),
               [&] {
                   // An early exit also ends the wait, so a relay that rejects its arguments
                   // doesn't cost the full ten seconds; the Running() check after the poll turns
                   // that case into false.
                   return !child_.Running() ||
                          child_.Output().find("TCP listener opened on") != std::string::npos;
               },
               std::chrono::milliseconds(10)) &&
           child_.Running();
}

void TurnServerProcess::Stop() {
    // The child goes first, since its pid file and database live in the directory removed below.
    if (child_.Pid() > 0 && child_.Running()) child_.Stop(std::chrono::seconds(5));
    if (!dir_.empty()) {
        // The error_code overload keeps a failed removal from throwing, which matters because the
        // destructor runs this too. Clearing dir_ lets a second call skip the removal.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
}

TcpStream::~TcpStream() {
    if (fd_ >= 0) close(fd_);
}

// On failure the descriptor stays in fd_ and the destructor closes it.
bool TcpStream::Connect(zkm::Endpoint to, double seconds) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(to.ip);
    a.sin_port = htons(to.port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
        return false;
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(seconds * 1000)) != 1) return false;
    // A socket also becomes writable when its connection attempt fails, so only SO_ERROR tells
    // success from refusal.
    int err = 0;
    socklen_t len = sizeof err;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    return err == 0;
}

// Waits at most about a second in total, 100 rounds of 10 ms. After a false return, part of the
// bytes may already have gone out.
bool TcpStream::Send(std::span<const uint8_t> bytes) {
    size_t sent = 0;
    // Small frames on loopback: the socket's buffer takes them at once, but a partial write is
    // finished within a bounded number of waits.
    for (int round = 0; round < 100 && sent < bytes.size(); ++round) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would kill the test process.
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    return sent == bytes.size();
}

// Appends to the vector, at most 64 * 4096 = 262144 bytes per call. Bytes read before the close
// was noticed are kept even though the result is false.
bool TcpStream::Read(std::vector<uint8_t>& into) {
    uint8_t buf[4096];
    for (int round = 0; round < 64; ++round) {
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n > 0) {
            into.insert(into.end(), buf, buf + n);
            continue;
        }
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

bool RelayedPeer::Open(const rt::TurnCredentials& credentials, rt::TurnTransport transport,
                       rt::TurnClient::Timing timing) {
    overTcp = transport == rt::TurnTransport::Tcp;
    if (!udp.Open(0x7f000001, 0)) return false;
    if (overTcp && !tcp.Connect(credentials.server, 5)) return false;
    zkm::Endpoint server = credentials.server;
    // The callbacks capture this, so the peer must stay at the same address while they're in use.
    // This one is installed before the client exists, hence its null check.
    udp.SetReceiver([this, server](zkm::Endpoint from, std::span<const uint8_t> bytes) {
        if (from == server && client) client->OnServerBytes(bytes, WallSeconds());
        return true;
    });
    client = std::make_unique<rt::TurnClient>(
        credentials, transport,
        [this, server](std::span<const uint8_t> bytes) {
            if (overTcp)
                tcp.Send(bytes);
            else
                udp.Send(server, bytes);
        },
        [this](zkm::Endpoint peer, std::span<const uint8_t> bytes) {
            // The span is only a view, so the bytes are copied to outlast the callback.
            received.emplace_back(peer, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        },
        timing);
    return true;
}

void RelayedPeer::Pump(double now) {
    udp.Poll();
    if (overTcp) {
        std::vector<uint8_t> chunk;
        tcp.Read(chunk);
        // A chunk is whatever stretch of the stream has arrived, so it may hold part of a message
        // or several.
        if (!chunk.empty()) client->OnServerBytes(chunk, now);
    }
    client->Tick(now);
}

}  // namespace zktest
