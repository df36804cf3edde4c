#pragma once
// A mapping of this device's game port on its home router, asked for by UPnP-IGD and, where no
// IGD answers, by NAT-PMP (which routers that speak PCP answer too). Discovery and every
// request block for up to seconds, so they all run on a worker thread of the mapper's own; the
// frame only reads what the worker found. The worker renews the mapping before its lease ends
// and removes it when the mapper stops or is destroyed, so a host that leaves by any way
// leaves no open port behind.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "master/MasterProtocol.h"

namespace rt {

class PortMapper {
  public:
    enum class Method { Upnp, NatPmp };
    static const char* MethodName(Method m);

    struct Settings {
        std::string description;  // how the router lists the mapping
        uint32_t leaseSeconds = 3600;
        int discoverMilliseconds = 1500;  // how long UPnP discovery listens for routers
        int natPmpMilliseconds = 2000;    // how long a NAT-PMP request waits for answers
        bool useUpnp = true;
        bool useNatPmp = true;
    };

    struct Mapping {
        Method method = Method::Upnp;
        zkm::Endpoint external;     // where strangers reach the game port
        uint32_t leaseSeconds = 0;  // as the router granted it
        int renewals = 0;
    };

    PortMapper() = default;
    ~PortMapper();
    PortMapper(const PortMapper&) = delete;
    PortMapper& operator=(const PortMapper&) = delete;

    // Asks for UDP port `port` on the router for this device (external port the same where
    // the router allows it). A mapper that runs is stopped first.
    void Start(uint16_t port, Settings settings);
    // The first attempt has ended, with a mapping or without.
    bool Settled() const;
    // The mapping in force, if any.
    std::optional<Mapping> Current() const;
    // Why there is no mapping, once settled without one.
    std::string Failure() const;
    // What the worker did since the last call, a line each, for the caller's log.
    std::vector<std::string> TakeNotes();
    // Removes the mapping and ends the worker. The removal is bounded by the requests'
    // own time-outs.
    void Stop();

  private:
    struct Shared;
    void Run(uint16_t port, Settings settings);

    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace rt
