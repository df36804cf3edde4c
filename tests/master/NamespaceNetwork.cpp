/*
 * Builds a small internet out of Linux network namespaces by running ip, nft and sysctl commands,
 * and composes the nftables rule texts and miniupnpd settings its routers run with. Switch() comes
 * first, since public hosts and routers plug into its bridge; a router must exist before the
 * devices or inner routers on its LAN. The building steps are chained with &&, so the first
 * failing command ends the build with false and leaves what was made so far in place. AddNs()
 * records that in made_, from which Clear() deletes it. The rule builders run nothing: they return
 * text that Router() and InnerRouter() load through Nft().
 */
#include "master/NamespaceNetwork.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/ChildProcess.h"

namespace zkm::test {

bool Sh(const std::string& cmd) { return zktest::Shell(cmd, std::chrono::seconds(10)); }

// In process 4242 the namespace "sw" is called "zkn4242-sw"; RemoveStale() relies on this shape,
// with the id between "zkn" and the dash. Two networks alive in one process share the prefix, so
// they cannot both hold a namespace of the same short name.
NamespaceNetwork::NamespaceNetwork() : prefix_("zkn" + std::to_string(getpid()) + "-") {}

std::string NamespaceNetwork::Unavailable() {
    if (geteuid() != 0) return "network namespaces need root";
    if (!Sh("ip netns list")) return "no ip netns";
    return "";
}

// Namespaces whose names carry a process id that no longer runs were left by a killed run.
void NamespaceNetwork::RemoveStale() {
    std::error_code ec;
    // With the error code given, a missing directory (no namespace was ever made) yields an empty
    // loop instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator("/var/run/netns", ec)) {
        std::string name = e.path().filename();
        if (name.rfind("zkn", 0) != 0) continue;
        size_t dash = name.find('-');
        if (dash == std::string::npos) continue;
        // For "zkn4242-isp" the dash is at index 7, so four characters from index 3 give "4242".
        // If that id now belongs to another running process, the namespace stays until a later
        // run.
        std::string pid = name.substr(3, dash - 3);
        if (!std::filesystem::exists("/proc/" + pid)) Sh("ip netns del " + name);
    }
}

bool NamespaceNetwork::AddNs(const std::string& n) {
    if (!Sh("ip netns add " + Ns(n))) return false;
    // Recorded before loopback is brought up, so that Clear() deletes the namespace even if the
    // next command fails. A new namespace starts with its loopback down.
    made_.push_back(Ns(n));
    return Sh("ip -n " + Ns(n) + " link set lo up");
}

bool NamespaceNetwork::Switch() {
    // The internet router sends no redirects: the machines must keep going through it.
    return AddNs("sw") && Sh("ip -n " + Ns("sw") + " link add br0 type bridge") &&
           Sh("ip -n " + Ns("sw") + " link set br0 up") && AddNs("isp") &&
           Sh("ip netns exec " + Ns("isp") +
              " sysctl -qw net.ipv4.ip_forward=1 net.ipv4.conf.all.send_redirects=0 "
              "net.ipv4.conf.default.send_redirects=0") &&
           Cable("isp", "eth0", "sw", "br0", "pisp") &&
           Sh("ip netns exec " + Ns("isp") + " sysctl -qw net.ipv4.conf.eth0.send_redirects=0") &&
           Addr("isp", "eth0", std::string(kIspIp) + "/24");
}

// Needs `ifc` to be cabled and up already, as the routes below are bound to it.
bool NamespaceNetwork::PublicSide(const std::string& n, const std::string& ifc,
                                  const std::vector<std::string>& cidrs) {
    bool ok = true;
    for (const std::string& c : cidrs) {
        const std::string ip = c.substr(0, c.find('/'));
        ok = ok && Addr(n, ifc, ip + "/32");
        // An address off the switch's own block is reached through the internet router too.
        if (ip.rfind("203.0.113.", 0) != 0)
            ok = ok && Sh("ip -n " + Ns("isp") + " route add " + ip + "/32 dev eth0");
    }
    // With /32 addresses no gateway is on-link, so the route to the internet router's address has
    // to come first; without it the kernel refuses the default route as having an unreachable
    // gateway.
    return ok && Sh("ip -n " + Ns(n) + " route add " + kIspIp + "/32 dev " + ifc) &&
           Sh("ip -n " + Ns(n) + " route add default via " + kIspIp + " dev " + ifc);
}

// Both namespaces and the bridge must exist beforehand. `port` has to be unique within `sw`, which
// is why callers use "p" plus the machine's name; Linux limits interface names to 15 characters,
// so that name can have 14 at most.
bool NamespaceNetwork::Cable(const std::string& a, const std::string& ifa, const std::string& sw,
                             const std::string& bridge, const std::string& port) {
    return Sh("ip link add name " + ifa + " netns " + Ns(a) + " type veth peer name " + port +
              " netns " + Ns(sw)) &&
           Sh("ip -n " + Ns(sw) + " link set " + port + " master " + bridge + " up") &&
           Sh("ip -n " + Ns(a) + " link set " + ifa + " up");
}

bool NamespaceNetwork::Addr(const std::string& n, const std::string& ifc, const std::string& cidr) {
    return Sh("ip -n " + Ns(n) + " addr add " + cidr + " dev " + ifc);
}

bool NamespaceNetwork::Nft(const std::string& n, const std::string& rules) {
    std::string file = "/tmp/" + Ns(n) + ".nft";
    { std::ofstream(file) << rules; }
    // The stream above is a temporary that is closed at the end of its statement, so nft reads the
    // complete text. nft applies a file as a whole: one bad rule means none of it is loaded.
    bool ok = Sh("ip netns exec " + Ns(n) + " nft -f " + file);
    std::remove(file.c_str());
    return ok;
}

bool NamespaceNetwork::PublicHost(const std::string& n, const std::vector<std::string>& cidrs) {
    return AddNs(n) && Cable(n, "eth0", "sw", "br0", "p" + n) && PublicSide(n, "eth0", cidrs);
}

// The interface names "wan" and "lan" are fixed because the rule texts match on them, and "lan" is
// also the bridge that Device() and InnerRouter() plug into. `wan` ends up as a /32, while `lan`
// keeps its prefix length so that the devices are on-link.
bool NamespaceNetwork::Router(const std::string& r, const std::string& wan, const std::string& lan,
                              const std::string& natRules) {
    return AddNs(r) && Cable(r, "wan", "sw", "br0", "p" + r) && PublicSide(r, "wan", {wan}) &&
           Sh("ip netns exec " + Ns(r) + " sysctl -qw net.ipv4.ip_forward=1") &&
           Sh("ip -n " + Ns(r) + " link add lan type bridge") &&
           Sh("ip -n " + Ns(r) + " link set lan up") && Addr(r, "lan", lan) && Nft(r, natRules);
}

// Unlike in Router(), `wan` keeps its prefix length here, and `gw` must lie inside that subnet for
// the default route to be accepted.
bool NamespaceNetwork::InnerRouter(const std::string& r, const std::string& outer,
                                   const std::string& wan, const std::string& gw,
                                   const std::string& lan, const std::string& natRules) {
    return AddNs(r) && Cable(r, "wan", outer, "lan", "p" + r) && Addr(r, "wan", wan) &&
           Sh("ip -n " + Ns(r) + " route add default via " + gw) &&
           Sh("ip netns exec " + Ns(r) + " sysctl -qw net.ipv4.ip_forward=1") &&
           Sh("ip -n " + Ns(r) + " link add lan type bridge") &&
           Sh("ip -n " + Ns(r) + " link set lan up") && Addr(r, "lan", lan) && Nft(r, natRules);
}

bool NamespaceNetwork::Device(const std::string& d, const std::string& router,
                              const std::string& cidr, const std::string& gw) {
    return AddNs(d) && Cable(d, "eth0", router, "lan", "p" + d) && Addr(d, "eth0", cidr) &&
           Sh("ip -n " + Ns(d) + " route add default via " + gw);
}

void NamespaceNetwork::Clear() {
    // made_ already holds full names, so Ns() is not applied again. Emptying the list makes a
    // second call, such as the destructor's after an explicit Clear(), do nothing.
    for (const auto& n : made_) Sh("ip netns del " + n);
    made_.clear();
}

// setns moves only the calling thread. The descriptor of the old namespace is kept as the way back
// and must be handed to LeaveNs(), which closes it.
int NamespaceNetwork::EnterNs(const std::string& n) {
    const int self = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/var/run/netns/" + Ns(n)).c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = self >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    // The target descriptor is no longer needed once the thread has joined: membership itself
    // keeps the namespace alive.
    if (target >= 0) close(target);
    if (!ok) {
        if (self >= 0) close(self);
        // InNs() takes values below -1 as failure and then does not run its function; the thread
        // is still in its old namespace.
        return -2;
    }
    return self;
}

void NamespaceNetwork::LeaveNs(int self) {
    if (self < 0) return;
    setns(self, CLONE_NEWNET);
    close(self);
}

std::string NamespaceNetwork::Masquerade(bool random, const std::string& forward, uint16_t gamePort,
                                         bool dropStrangers) {
    std::string rules =
        "table ip nat {\n  chain post {\n    type nat hook postrouting priority 100;\n"
        "    oifname \"wan\" masquerade" +
        std::string(random ? " random" : "") + "\n  }\n";
    if (!forward.empty()) {
        rules +=
            "  chain pre {\n    type nat hook prerouting priority -100;\n    iifname \"wan\" udp "
            "dport " +
            std::to_string(gamePort) + " dnat to " + forward + "\n  }\n";
    }
    if (!dropStrangers) return rules + "}\n";
    // Like a home router, drop what strangers send to the router itself: the dropped
    // datagram then leaves no connection-tracking entry that would steal the port its own
    // device is about to punch from.
    return rules +
           "}\ntable ip filter {\n  chain in {\n    type filter hook input priority 0;\n"
           "    iifname \"wan\" ct state new drop\n  }\n}\n";
}

// Neither rule names a port or protocol, so only addresses change and ports stay as they were.
// Only `device` gets its source rewritten; another machine on the LAN would leave with its private
// address.
std::string NamespaceNetwork::OneToOne(const std::string& device, const std::string& wanIp) {
    return "table ip nat {\n  chain post {\n    type nat hook postrouting priority 100;\n"
           "    oifname \"wan\" ip saddr " +
           device + " snat to " + wanIp +
           "\n  }\n  chain pre {\n    type nat hook prerouting priority -100;\n"
           "    iifname \"wan\" dnat to " +
           device + "\n  }\n}\n";
}

std::string NamespaceNetwork::UdpBlocked(const std::vector<std::string>& udpTo,
                                         const std::string& tcpTo) {
    std::string allowed;
    for (const std::string& a : udpTo) allowed += (allowed.empty() ? "" : ", ") + a;
    const size_t colon = tcpTo.rfind(':');
    // The accepts have to precede the final drop, as the first verdict decides within the chain.
    // UDP is matched by address alone, so any port at a listed address is open, whereas TCP needs
    // both address and port. The separate table "block" adds to the filter table that Masquerade()
    // already contributes.
    return Masquerade(false) +
           "table ip block {\n  chain through {\n    type filter hook forward priority 0;\n"
           "    ct state established,related accept\n"
           "    oifname \"wan\" ip daddr { " +
           allowed +
           " } meta l4proto udp accept\n"
           "    oifname \"wan\" ip daddr " +
           tcpTo.substr(0, colon) + " tcp dport " + tcpTo.substr(colon + 1) +
           " accept\n"
           "    oifname \"wan\" drop\n  }\n}\n";
}

// The forward policy is drop and the miniupnpd chains start empty, so a new flow from "wan" gets
// through only after a mapping fills them. In postrouting the jump stands before the masquerade,
// which would otherwise settle the source address first.
std::string NamespaceNetwork::UpnpRouter() {
    // One inet table named "filter" holds miniupnpd's chains, as its defaults expect.
    return "table inet filter {\n"
           "  chain forward {\n    type filter hook forward priority 0; policy drop;\n"
           "    ct state established,related accept\n    iifname \"lan\" accept\n"
           "    jump miniupnpd\n  }\n"
           "  chain miniupnpd {\n  }\n"
           "  chain prerouting {\n    type nat hook prerouting priority -100; policy accept;\n"
           "    jump prerouting_miniupnpd\n  }\n"
           "  chain postrouting {\n    type nat hook postrouting priority 100; policy accept;\n"
           "    jump postrouting_miniupnpd\n    oifname \"wan\" masquerade\n  }\n"
           "  chain prerouting_miniupnpd {\n  }\n  chain postrouting_miniupnpd {\n  }\n"
           "  chain in {\n    type filter hook input priority 0;\n"
           "    iifname \"wan\" ct state new drop\n  }\n}\n";
}

std::string NamespaceNetwork::MiniupnpdConfig(const std::string& leaseFile) {
    // miniupnpd maps nothing for a router whose WAN address is in a reserved block (the
    // documentation blocks included): its router takes kUpnpWanIp.
    return "ext_ifname=wan\nlistening_ip=lan\nhttp_port=0\nenable_natpmp=yes\n"
           "enable_upnp=yes\nsecure_mode=yes\nsystem_uptime=no\n"
           "upnp_table_name=filter\nupnp_nat_table_name=filter\nmin_lifetime=2\n"
           "uuid=3d3cec3a-8cf0-11e0-98ee-001a6bd2d07b\n"
           "lease_file=" +
           leaseFile +
           "\nallow 1024-65535 10.0.0.0/8 1024-65535\n"
           "deny 0-65535 0.0.0.0/0 0-65535\n";
}

std::vector<std::string> NamespaceNetwork::Miniupnpd(const std::string& r,
                                                     const std::string& config) const {
    std::vector<std::string> argv = Exec(r);
    for (const char* a : {"miniupnpd", "-d", "-f"}) argv.push_back(a);
    argv.push_back(config);
    argv.push_back("-P");
    argv.push_back("/tmp/" + Ns(r) + "-miniupnpd.pid");
    return argv;
}

std::string NamespaceNetwork::StaticMapping(const std::string& device, const std::string& wanIp,
                                            bool restrictToContacted) {
    // The rule for source port 26004 comes before the general masquerade, which would otherwise
    // claim the game traffic and lose the fixed public port 30000. Other traffic from the LAN is
    // masqueraded.
    std::string rules =
        "table ip nat {\n  chain post {\n    type nat hook postrouting priority 100;\n"
        "    oifname \"wan\" ip saddr " +
        device + " udp sport 26004 snat to " + wanIp +
        ":30000\n"
        "    oifname \"wan\" masquerade\n  }\n  chain pre {\n"
        "    type nat hook prerouting priority -100;\n"
        "    iifname \"wan\" udp dport 30000 dnat to " +
        device +
        ":26004\n  }\n}\n"
        "table ip filter {\n";
    if (restrictToContacted) {
        rules +=
            "  set contacted {\n    type ipv4_addr\n    flags dynamic,timeout\n    timeout 60s\n  "
            "}\n"
            "  chain through {\n    type filter hook forward priority 0;\n"
            "    oifname \"wan\" add @contacted { ip daddr }\n"
            "    iifname \"wan\" ct state new ip saddr != @contacted drop\n  }\n";
    }
    return rules +
           "  chain in {\n    type filter hook input priority 0;\n"
           "    iifname \"wan\" ct state new drop\n  }\n}\n";
}

}  // namespace zkm::test
