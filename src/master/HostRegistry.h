#pragma once
// The master's table of listed hosts. It is soft state: a restarted master (or store) fills up
// again from the hosts' refreshes. It sits behind this interface so that several master
// processes can share one store (RedisHostRegistry); one process alone keeps it in memory.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "master/MasterProtocol.h"

namespace zkm {

struct HostRecord {
    uint64_t guid = 0;
    std::string gameType, gameName, comment;
    Endpoint publicEndpoint;  // as the master sees the host's game socket
    std::array<Endpoint, kMaxLanEndpoints> lan{};
    uint8_t lanCount = 0;
    uint16_t players = 0;
    std::optional<Endpoint> relayed;  // the host's allocation on the relay, when it has one
    double lastSeen = 0;
    std::string via;  // the master process the host refreshes through (shared tables only)

    std::vector<Endpoint> LanEndpoints() const { return {lan.begin(), lan.begin() + lanCount}; }
};

enum class PutResult { Added, Refreshed, Changed, TooManyHosts, IdTaken, Unavailable };

class HostRegistry {
  public:
    virtual ~HostRegistry() = default;
    // Adds a host or refreshes it. An id belongs to the endpoint (address and port) that
    // registered it: from any other endpoint, even another port of the same address, it is
    // refused. An address may hold at most maxPerIp hosts.
    virtual PutResult Put(const HostRecord& record, int maxPerIp) = 0;
    // Removes the host when it is held by exactly that endpoint.
    virtual bool Remove(uint64_t guid, Endpoint owner) = 0;
    virtual std::optional<HostRecord> Find(uint64_t guid) const = 0;
    // The hosts of one game type, in no particular order; its cost grows with them alone.
    virtual std::vector<HostEntry> List(std::string_view gameType) const = 0;
    // Drops every host last seen before `cutoff` and returns them.
    virtual std::vector<HostRecord> Expire(double cutoff) = 0;
    virtual size_t Size() const = 0;
    // Whether other processes change the table too: then this master cannot know when its
    // built host lists go stale, and rebuilds them on a clock instead.
    virtual bool Shared() const { return false; }
    // Shared tables: hands a datagram for a host to the master `via` that the host refreshes
    // through, which sends it from its own port (the one the host's router lets through).
    virtual bool Relay(const std::string& /*via*/, Endpoint /*to*/,
                       std::span<const uint8_t> /*datagram*/) {
        return false;
    }
    // The datagrams other masters handed to the master `self` since the last call.
    virtual std::vector<std::pair<Endpoint, Bytes>> TakeRelayed(const std::string& /*self*/) {
        return {};
    }
};

}  // namespace zkm
