#pragma once
// Network namespaces for tests: a "public" switch (a bridge in its own namespace) with an
// internet router on it, hosts and home routers made with nftables, and devices on the
// routers' LANs. Every machine on the switch holds its public addresses alone (/32) and
// reaches every other one through the internet router, so two home routers are a hop apart
// as they are on the internet: a datagram with a time-to-live of 2 leaves its own router and
// dies before the next. Every namespace carries
// this process's id in its name, so a run that was killed is cleaned up by the next one, and
// every namespace made is deleted by Clear() (and by the destructor).
#include <cstdint>
#include <string>
#include <vector>

namespace zkm::test {

// Runs `cmd` through sh with a 10 s bound, output discarded. True on exit status 0.
bool Sh(const std::string& cmd);

class NamespaceNetwork {
  public:
    NamespaceNetwork();
    ~NamespaceNetwork() { Clear(); }
    NamespaceNetwork(const NamespaceNetwork&) = delete;
    NamespaceNetwork& operator=(const NamespaceNetwork&) = delete;

    // Why namespaces cannot be made here (not root, no `ip netns`), or empty when they can.
    static std::string Unavailable();
    // Deletes the namespaces left by runs whose process no longer runs.
    static void RemoveStale();

    // The full name of namespace `n`.
    std::string Ns(const std::string& n) const { return prefix_ + n; }
    // The command prefix that runs a program inside namespace `n`.
    std::vector<std::string> Exec(const std::string& n) const {
        return {"ip", "netns", "exec", Ns(n)};
    }

    bool AddNs(const std::string& n);
    // The switch: namespace "sw" with bridge "br0", and the internet router "isp" on it at
    // kIspIp, which forwards between the machines on the switch.
    bool Switch();
    static constexpr const char* kIspIp = "203.0.113.254";
    // A cable from `a`'s interface `ifa` to port `port` of bridge `bridge` in namespace `sw`.
    bool Cable(const std::string& a, const std::string& ifa, const std::string& sw,
               const std::string& bridge, const std::string& port);
    bool Addr(const std::string& n, const std::string& ifc, const std::string& cidr);
    bool Nft(const std::string& n, const std::string& rules);
    // A machine on the switch with the given addresses on its eth0.
    bool PublicHost(const std::string& n, const std::vector<std::string>& cidrs);
    // A home router: its WAN side on the switch, a LAN bridge, forwarding on, and NAT rules.
    bool Router(const std::string& r, const std::string& wan, const std::string& lan,
                const std::string& natRules);
    // A router whose WAN side is a device on router `outer`'s LAN (a home router behind a
    // carrier-grade NAT), reaching out through `gw`.
    bool InnerRouter(const std::string& r, const std::string& outer, const std::string& wan,
                     const std::string& gw, const std::string& lan, const std::string& natRules);
    bool Device(const std::string& d, const std::string& router, const std::string& cidr,
                const std::string& gw);

    // Runs `f` with this thread in namespace `n`: sockets opened meanwhile live there.
    template <typename F>
    bool InNs(const std::string& n, F f) {
        const int self = EnterNs(n);
        if (self < -1) return false;
        const bool ok = f();
        LeaveNs(self);
        return ok;
    }

    // Deletes every namespace made so far.
    void Clear();

    // Rules for a router: masquerade out of "wan" (port-preserving, or `random`: a new port per
    // destination, as a symmetric router does), optionally with `gamePort` forwarded to
    // `forward` ("10.3.0.2:26004"); strangers' new flows to the router itself are dropped.
    // `dropStrangers` off makes the plain masquerade router: what a stranger sends it first
    // reaches the router itself and leaves a connection-tracking entry behind.
    static std::string Masquerade(bool random, const std::string& forward = "",
                                  uint16_t gamePort = 26004, bool dropStrangers = true);
    // Every port of `device` is `wanIp`'s and the other way round (a one-to-one NAT).
    static std::string OneToOne(const std::string& device, const std::string& wanIp);
    // A port-restricted router that lets UDP out only to `udpTo` and TCP only to `tcpTo`
    // ("ADDR:PORT"), as a network that blocks UDP but for a few services does.
    static std::string UdpBlocked(const std::vector<std::string>& udpTo, const std::string& tcpTo);
    // A port-restricted router with the tables and chains miniupnpd fills (its nftables
    // back end): strangers reach the LAN only through the mappings it adds.
    static std::string UpnpRouter();
    // miniupnpd's configuration for an UpnpRouter: UPnP-IGD and NAT-PMP on its LAN side,
    // mappings only for the asking device's own address, nothing for ports below 1024.
    static std::string MiniupnpdConfig(const std::string& leaseFile);
    // The WAN address for such a router: outside every block miniupnpd takes for private.
    static constexpr const char* kUpnpWanIp = "11.0.0.21";
    // The command that runs miniupnpd in the foreground inside router `r` with `config`.
    std::vector<std::string> Miniupnpd(const std::string& r, const std::string& config) const;
    // A fixed mapping of `device`:26004 to public port 30000 and back; with
    // `restrictToContacted`, strangers are let in only from addresses the device has sent to.
    static std::string StaticMapping(const std::string& device, const std::string& wanIp,
                                     bool restrictToContacted);

  private:
    // Public addresses (/32) on `ifc` and the way out through the internet router.
    bool PublicSide(const std::string& n, const std::string& ifc,
                    const std::vector<std::string>& cidrs);
    // This thread's own namespace as a descriptor (-1 when none was needed), or < -1 on failure.
    int EnterNs(const std::string& n);
    static void LeaveNs(int self);

    std::string prefix_;
    std::vector<std::string> made_;
};

}  // namespace zkm::test
