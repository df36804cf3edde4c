#pragma once
// A throw-away redis-server for a test: on a free loopback port, in a temporary folder, with
// nothing saved to disk, stopped (and its folder removed) when the object goes.
#include <string>

#include "support/ChildProcess.h"

namespace zkm::test {

class RedisProcess {
  public:
    RedisProcess() = default;
    ~RedisProcess() { Stop(); }
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    // The server to run, from PATH or /usr/bin; empty when it is not installed.
    static std::string Executable();
    // Starts it and waits up to five seconds until it answers; false and `error` otherwise.
    bool Start(std::string& error);
    void Stop();
    uint16_t Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    zktest::ChildProcess process_;
    uint16_t port_ = 0;
    std::string dir_;
};

}  // namespace zkm::test
