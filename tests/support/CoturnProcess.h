#pragma once
// Debian's coturn (turnserver) for a test or a bench: on loopback, with the shared secret a
// master signs its relay credentials with (the TURN REST scheme), on a listening port (UDP and
// TCP) and a relay port range of its own, its database, pid file and log in the caller's
// folder. It is stopped with the object.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/PollUntil.h"

namespace zktest {

class CoturnProcess {
  public:
    static bool Installed() { return access("/usr/bin/turnserver", X_OK) == 0; }

    // False when it did not come up on any of a few ports tried.
    bool Start(const std::filesystem::path& dir, const std::string& secret) {
        std::mt19937 pick{std::random_device{}()};
        // Below the kernel's ephemeral range, where nothing bound to port 0 lands, and away from
        // the ports FreeUdpPort hands out (which it keeps a TCP listener on).
        std::uniform_int_distribution<int> base(5000, 9800);
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto listen = static_cast<uint16_t>(base(pick));
            const auto low = static_cast<uint16_t>(listen + 1);
            if (!BothFree(listen)) continue;
            std::vector<std::string> argv{"/usr/bin/turnserver",
                                          "-n",
                                          "--listening-ip=127.0.0.1",
                                          "--relay-ip=127.0.0.1",
                                          "--listening-port=" + std::to_string(listen),
                                          "--min-port=" + std::to_string(low),
                                          "--max-port=" + std::to_string(low + 60),
                                          "--use-auth-secret",
                                          "--static-auth-secret=" + secret,
                                          "--realm=zandokai",
                                          "--allow-loopback-peers",
                                          "--no-cli",
                                          "--no-tls",
                                          "--no-dtls",
                                          "--relay-threads=1",
                                          "--pidfile=" + (dir / "turn.pid").string(),
                                          "--userdb=" + (dir / "turn.db").string(),
                                          "--log-file=stdout",
                                          "--simple-log"};
            ChildOptions options;
            options.output = (dir / "turn.log").string();
            child_ = std::make_unique<ChildProcess>();
            if (!child_->Start(argv, options)) return false;
            const bool up =
                PollUntil(Seconds(5), [&] { return !child_->Running() || TcpAnswers(listen); });
            if (up && child_->Running()) {
                port = listen;
                return true;
            }
            child_.reset();
        }
        return false;
    }
    uint16_t port = 0;

  private:
    static sockaddr_in Loopback(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(0x7f000001);
        a.sin_port = htons(port);
        return a;
    }
    // Whether a TCP and a UDP socket can both take `port` on loopback just now.
    static bool BothFree(uint16_t port) {
        bool ok = true;
        for (int type : {SOCK_STREAM, SOCK_DGRAM}) {
            const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
            const sockaddr_in a = Loopback(port);
            ok = ok && fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
            if (fd >= 0) close(fd);
        }
        return ok;
    }
    static bool TcpAnswers(uint16_t port) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = Loopback(port);
        const bool ok =
            fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        if (fd >= 0) close(fd);
        return ok;
    }

    std::unique_ptr<ChildProcess> child_;
};

}  // namespace zktest
