#pragma once
// zandokai-master's sockets and loop around MasterServer.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "master/MasterServer.h"

namespace zkm {

class RedisHostRegistry;

struct DaemonOptions {
    std::string listen = "0.0.0.0";
    uint16_t port = 23466;
    uint16_t natPort = 50005;
    uint16_t testerPort = 0;    // second port on the listen address (0: any free one)
    std::string testerAddress;  // second address of this machine (empty: none)
    uint16_t testerAddressPort = 0;
    std::string testerOutside;  // an address for the outside check (empty: none)
    uint16_t testerOutsidePort = 0;
    double statsEvery = 0;  // seconds between counter lines (0: never)
    std::string redis;      // HOST:PORT of a Redis registry shared with other masters (empty: none)
    std::string redisPrefix = "zkm:";
    std::string turnSecretFile;  // the relay's shared secret, read at start (never logged)
    MasterSettings settings;
};

class MasterDaemon {
  public:
    using LineFn = std::function<void(const std::string&)>;
    explicit MasterDaemon(DaemonOptions options, LineFn out);
    ~MasterDaemon();
    MasterDaemon(const MasterDaemon&) = delete;
    MasterDaemon& operator=(const MasterDaemon&) = delete;

    // Binds every socket; false and a line on failure.
    bool Open();
    // Serves until `stop` becomes true; returns 0 on a clean stop.
    int Run(const std::atomic<bool>& stop);
    std::string StatsLine() const;
    const MasterServer& Server() const { return *server_; }
    // The port a socket was bound to (useful when asked for any free one).
    uint16_t BoundPort(Socket s) const { return bound_[static_cast<size_t>(s)]; }

  private:
    bool Send(Socket s, Endpoint to, std::span<const uint8_t> bytes);

    DaemonOptions options_;
    LineFn out_;
    std::unique_ptr<MasterServer> server_;
    RedisHostRegistry* redis_ = nullptr;  // owned by server_, when the registry is shared
    std::array<int, kSocketCount> fds_{-1, -1, -1, -1, -1};
    std::array<uint16_t, kSocketCount> bound_{};
};

double MonotonicSeconds();

}  // namespace zkm
