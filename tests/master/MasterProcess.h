#pragma once
// Starts a real zandokai-master for a test, reads its output lines, and stops it with SIGTERM.
#include <string>
#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/DatagramPort.h"
#include "support/ChildProcess.h"
#include "support/PollUntil.h"

namespace zkm::test {

class MasterProcess {
  public:
    MasterProcess() = default;
    ~MasterProcess() { Stop(); }
    MasterProcess(const MasterProcess&) = delete;
    MasterProcess& operator=(const MasterProcess&) = delete;

    // Runs `prefix` (for example "ip netns exec NS") + the daemon + `args`, and waits up to
    // five seconds for its listening line. False when it did not come up.
    bool Start(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {});
    // SIGTERM, then a bounded wait; SIGKILL if it hangs. Returns the exit status (-1: killed).
    int Stop();
    bool Running() const { return child_.Running(); }
    int Pid() const { return child_.Pid(); }

    uint16_t port = 0, natPort = 0;
    // The daemon to run: the build's own unless a test points at another copy.
    std::string executable = ZK_MASTER_EXE;
    std::vector<std::string> Lines() const;
    bool WaitForLine(const std::string& part, double seconds) const;
    size_t CountLines(const std::string& part) const;
    long RssKb() const;

  private:
    zktest::ChildProcess child_;
    int status_ = 0;
};

// Runs `step` (poll ports, update clients) every few milliseconds until `done` or the timeout.
template <class Step, class Done>
bool PumpUntil(Step step, Done done, double seconds) {
    return zktest::PollUntil(
        zktest::Seconds(seconds),
        [&] {
            step();
            return done();
        },
        std::chrono::milliseconds(3));
}

inline double Now() { return zktest::WallSeconds(); }

// A datagram port wrapper that drops what arrives from anywhere but the listed endpoints: a
// firewall in front of a host.
class FilteredPort final : public rt::DatagramPort {
  public:
    FilteredPort(rt::DatagramPort& inner, std::vector<Endpoint> allowed)
        : inner_(inner), allowed_(std::move(allowed)) {}
    bool Send(Endpoint to, std::span<const uint8_t> bytes) override {
        return inner_.Send(to, bytes);
    }
    void SetReceiver(Receiver r) override;
    uint16_t LocalPort() const override { return inner_.LocalPort(); }
    void Poll() override { inner_.Poll(); }

  private:
    rt::DatagramPort& inner_;
    std::vector<Endpoint> allowed_;
};

}  // namespace zkm::test
