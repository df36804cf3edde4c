#pragma once
// A real coturn relay for a test, on loopback, with the master's shared-secret scheme, and the
// two ways the game reaches it: a UDP socket and a TCP stream, both pumped by the test.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "master/MasterProtocol.h"
#include "runtime/net/TurnClient.h"
#include "runtime/net/UdpDatagramPort.h"
#include "support/ChildProcess.h"

namespace zktest {

class TurnServerProcess {
  public:
    ~TurnServerProcess();
    // The relay's executable, or empty when it is not installed.
    static std::string Executable();
    // Starts it on 127.0.0.2 with a listening port of this test's own (UDP and TCP) and relay
    // ports from a small private range; `extra` goes on its command line. False when it did
    // not come up. With `config`, the relay reads that file first and the flags here only
    // move it onto loopback.
    bool Start(const std::string& secret, const std::vector<std::string>& extra = {},
               const std::string& config = {});
    void Stop();
    zkm::Endpoint Endpoint() const { return {0x7f000002, port_}; }
    std::string Output() const { return child_.Output(); }

  private:
    ChildProcess child_;
    std::string dir_;
    uint16_t port_ = 0;
};

// A TCP connection to the relay, non-blocking, for the client's stream transport.
class TcpStream {
  public:
    ~TcpStream();
    bool Connect(zkm::Endpoint to, double seconds);
    bool Send(std::span<const uint8_t> bytes);
    // What has arrived, possibly nothing; false once the stream is closed.
    bool Read(std::vector<uint8_t>& into);

  private:
    int fd_ = -1;
};

// One side of a relayed conversation: a socket of its own and a TURN client on it.
struct RelayedPeer {
    rt::UdpDatagramPort udp;
    TcpStream tcp;
    std::unique_ptr<rt::TurnClient> client;
    std::vector<std::pair<zkm::Endpoint, std::vector<uint8_t>>> received;
    bool overTcp = false;

    bool Open(const rt::TurnCredentials& credentials, rt::TurnTransport transport,
              rt::TurnClient::Timing timing = {});
    void Pump(double now);
};

}  // namespace zktest
