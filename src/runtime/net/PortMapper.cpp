/*
 * Asks the router for a UDP port mapping on a worker thread and renews it until told to stop.
 * Start launches Run, which tries UPnP and then NAT-PMP, publishes the outcome in Shared, and
 * sleeps until renewal is due or Stop wakes it. The getters hold the lock only for a copy or a
 * swap, so the frame does not wait for a router. The lock does not cover the shared_ pointer
 * itself, so Start must not overlap with the other calls.
 */
#include "runtime/net/PortMapper.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace rt {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Gives the address in host byte order, so a first octet of 10 ends up in the top byte. Text that
// is not a full dotted IPv4 address gives nothing.
std::optional<uint32_t> ParseDottedIp(const char* text) {
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

// One NAT-PMP exchange: the request already sent, its answer (or the library's verdict)
// within `budgetMs`. The library re-sends on its own schedule meanwhile.
bool NatPmpAnswer(natpmp_t& n, natpmpresp_t& out, int budgetMs) {
    const SteadyTime end = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    for (int round = 0; round < 64; ++round) {
        timeval wait{};
        if (getnatpmprequesttimeout(&n, &wait) < 0) return false;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        const long asked = wait.tv_sec * 1000000L + wait.tv_usec;
        const long slice = std::clamp<long>(asked, 1000, left);
        wait.tv_sec = slice / 1000000L;
        wait.tv_usec = slice % 1000000L;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(n.s, &fds);
        select(n.s + 1, &fds, nullptr, nullptr, &wait);
        const int r = readnatpmpresponseorretry(&n, &out);
        // Nothing usable has come yet, so wait for another slice. Any other result ends the
        // exchange, a negative one as a failure.
        if (r == NATPMP_TRYAGAIN) continue;
        return r >= 0;
    }
    return false;
}

// The IPv4 default gateway of this thread's network namespace. The library's own look-up reads
// the process's table, which is another one for a thread that entered a namespace of its own.
std::optional<uint32_t> DefaultGateway() {
    std::ifstream routes("/proc/thread-self/net/route");
    std::string line;
    std::getline(routes, line);  // the heading
    for (int i = 0; i < 4096 && std::getline(routes, line); ++i) {
        std::istringstream fields(line);
        std::string iface, destination, gateway;
        if (!(fields >> iface >> destination >> gateway)) continue;
        if (destination != "00000000") continue;
        // The kernel prints the address as the bytes in memory, read as one host-order word.
        const unsigned long raw = std::stoul(gateway, nullptr, 16);
        const uint32_t network = static_cast<uint32_t>(raw);
        // On a little-endian machine the text 0100000A is stored as bytes 0A 00 00 01, which ntohl
        // turns into 0x0A000001. A default route without a gateway shows zero and is passed over
        // for a later one.
        if (network != 0) return ntohl(network);
    }
    return std::nullopt;
}

}  // namespace

// What the worker and the frame's thread share. The lock guards the flags, the result and the
// notes; wake is signalled only by Stop, to cut the renewal sleep short.
struct PortMapper::Shared {
    mutable std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    bool settled = false;
    std::optional<Mapping> mapping;
    std::string failure;
    std::vector<std::string> notes;  // for the log, which belongs to the frame's thread
};

const char* PortMapper::MethodName(Method m) { return m == Method::Upnp ? "UPnP" : "NAT-PMP"; }

PortMapper::~PortMapper() { Stop(); }

void PortMapper::Start(uint16_t port, Settings settings) {
    // The old worker must end before shared_ is replaced, as it holds a reference into it, and
    // assigning over a joinable thread would terminate the program.
    Stop();
    shared_ = std::make_shared<Shared>();
    worker_ = std::thread([this, port, settings = std::move(settings)] { Run(port, settings); });
}

bool PortMapper::Settled() const {
    if (!shared_) return false;
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->settled;
}

std::optional<PortMapper::Mapping> PortMapper::Current() const {
    if (!shared_) return std::nullopt;
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->mapping;
}

// Leaves an empty list behind, so each line is given out once. It still works after Stop, which
// lets the removal note reach the log.
std::vector<std::string> PortMapper::TakeNotes() {
    if (!shared_) return {};
    std::lock_guard<std::mutex> hold(shared_->lock);
    return std::exchange(shared_->notes, {});
}

std::string PortMapper::Failure() const {
    if (!shared_) return {};
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->failure;
}

void PortMapper::Stop() {
    if (shared_) {
        std::lock_guard<std::mutex> hold(shared_->lock);
        // Set under the lock so the change cannot fall between the worker's test of the flag and
        // its going to sleep, where the wake-up would be lost.
        shared_->stop = true;
    }
    if (shared_) shared_->wake.notify_all();
    // The state stays for its last notes; Start makes a new one.
    if (worker_.joinable()) worker_.join();
}

void PortMapper::Run(uint16_t port, Settings settings) {
    Shared& s = *shared_;
    const std::string portText = std::to_string(port);
    const std::string desc = settings.description.empty() ? "game" : settings.description;

    // The router found by discovery, kept for renewals and the removal.
    bool haveIgd = false;
    UPNPUrls urls{};
    IGDdatas data{};
    char lanAddress[64] = {};
    bool haveNatPmp = false;
    natpmp_t natpmp{};

    // Finds the router on first use, then maps the port. An empty result means success; otherwise
    // it is the reason, and m is left as it was.
    auto upnpMap = [&](Mapping& m) -> std::string {
        if (!haveIgd) {
            int error = 0;
            // Every IGD answers a search for the first version, so one search, one wait.
            static const char* const kTypes[] = {
                "urn:schemas-upnp-org:device:InternetGatewayDevice:1", nullptr};
            UPNPDev* devices = upnpDiscoverDevices(kTypes, settings.discoverMilliseconds, nullptr,
                                                   nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 0);
            const int found =
                devices ? UPNP_GetValidIGD(devices, &urls, &data, lanAddress, sizeof lanAddress)
                        : 0;
            freeUPNPDevlist(devices);
            // A non-zero result other than 1 has still filled urls. They are freed here because
            // haveIgd stays false and the clean-up ending Run goes by that flag.
            if (found != 1) {
                if (found != 0) FreeUPNPUrls(&urls);
                return found == 0 ? "no UPnP router answered" : "the UPnP router is not connected";
            }
            haveIgd = true;
        }
        char external[40] = {};
        if (UPNP_GetExternalIPAddress(urls.controlURL, data.first.servicetype, external) != 0)
            return "the UPnP router gave no external address";
        const auto ip = ParseDottedIp(external);
        if (!ip || *ip == 0) return "the UPnP router gave no external address";
        const std::string lease = std::to_string(settings.leaseSeconds);
        const int r = UPNP_AddPortMapping(urls.controlURL, data.first.servicetype, portText.c_str(),
                                          portText.c_str(), lanAddress, desc.c_str(), "UDP",
                                          nullptr, lease.c_str());
        if (r != 0) return "the UPnP router refused the mapping (" + std::to_string(r) + ")";
        m.method = Method::Upnp;
        m.external = {*ip, port};
        m.leaseSeconds = settings.leaseSeconds;
        return {};
    };
    auto natPmpMap = [&](Mapping& m, uint32_t lifetime) -> std::string {
        if (!haveNatPmp) {
            const auto gateway = DefaultGateway();
            if (!gateway || initnatpmp(&natpmp, 1, htonl(*gateway)) < 0)
                return "no gateway for NAT-PMP";
            haveNatPmp = true;
        }
        natpmpresp_t answer{};
        if (sendpublicaddressrequest(&natpmp) < 0 ||
            !NatPmpAnswer(natpmp, answer, settings.natPmpMilliseconds) ||
            answer.type != NATPMP_RESPTYPE_PUBLICADDRESS) {
            return "no NAT-PMP answer";
        }
        // Read the address out now: the mapping exchange below reuses the same answer, whose
        // fields for the two replies overlap.
        const uint32_t ip = ntohl(answer.pnu.publicaddress.addr.s_addr);
        if (sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_UDP, port, port, lifetime) < 0 ||
            !NatPmpAnswer(natpmp, answer, settings.natPmpMilliseconds) ||
            answer.type != NATPMP_RESPTYPE_UDPPORTMAPPING) {
            return "the NAT-PMP router refused the mapping";
        }
        m.method = Method::NatPmp;
        // The router may grant another public port than the one asked for, say 40001 for 40000, so
        // the port comes from its answer, as does the lease.
        m.external = {ip, answer.pnu.newportmapping.mappedpublicport};
        m.leaseSeconds = answer.pnu.newportmapping.lifetime;
        return {};
    };
    // Makes one attempt and returns either a mapping with an empty reason or no mapping with the
    // reasons, joined when both ways failed: "no UPnP router answered; no NAT-PMP answer".
    auto map = [&](std::optional<Mapping> previous) {
        Mapping m;
        if (previous) m.renewals = previous->renewals + 1;
        std::string why;
        // A renewal asks the same router the same way; a first attempt tries both.
        if (settings.useUpnp && (!previous || previous->method == Method::Upnp)) {
            why = upnpMap(m);
            if (why.empty()) return std::make_pair(std::optional<Mapping>(m), why);
        }
        if (settings.useNatPmp && (!previous || previous->method == Method::NatPmp)) {
            const std::string natWhy = natPmpMap(m, settings.leaseSeconds);
            if (natWhy.empty()) return std::make_pair(std::optional<Mapping>(m), natWhy);
            why = why.empty() ? natWhy : why + "; " + natWhy;
        }
        return std::make_pair(std::optional<Mapping>(), why);
    };
    auto unmap = [&](const Mapping& m) {
        if (m.method == Method::Upnp && haveIgd) {
            UPNP_DeletePortMapping(urls.controlURL, data.first.servicetype, portText.c_str(), "UDP",
                                   nullptr);
        } else if (m.method == Method::NatPmp && haveNatPmp) {
            natpmpresp_t answer{};
            // A lifetime of zero takes the mapping away.
            if (sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_UDP, port, 0, 0) >= 0)
                NatPmpAnswer(natpmp, answer, settings.natPmpMilliseconds);
        }
    };

    std::optional<Mapping> current;
    for (;;) {
        auto [got, why] = map(current);
        std::string note;
        if (got) {
            note = std::string(current ? "Port mapping renewed: " : "Port mapping: ") +
                   MethodName(got->method) + " " + zkm::ToString(got->external) + " for " +
                   std::to_string(got->leaseSeconds) + " s";
        } else {
            note = std::string(current ? "Port mapping lost: " : "Port mapping: none (") + why +
                   (current ? "" : ")");
        }
        {
            // One lock for all four, so a reader that sees settled also finds the matching result.
            // A success overwrites failure with an empty string, and a lost renewal clears the
            // mapping.
            std::lock_guard<std::mutex> hold(s.lock);
            s.mapping = got;
            s.failure = why;
            s.settled = true;
            s.notes.push_back(std::move(note));
        }
        current = got;
        if (!current) break;  // no router maps ports here: nothing to renew or remove
        // Renew at half the lease, as a DHCP client does, so one lost answer costs nothing.
        const auto renewIn =
            std::chrono::milliseconds(std::max<uint32_t>(1, current->leaseSeconds) * 1000 / 2);
        std::unique_lock<std::mutex> hold(s.lock);
        // The flag is tested before sleeping too, so a Stop that came during the requests ends the
        // loop at once. A time-out goes round to renew.
        if (s.wake.wait_for(hold, renewIn, [&s] { return s.stop; })) break;
    }
    if (current) {
        // Only a stop leads here with a mapping still held. The removal request can block, so it
        // goes out before the lock is taken and readers are not held up.
        unmap(*current);
        std::lock_guard<std::mutex> hold(s.lock);
        s.mapping.reset();
        s.notes.push_back(std::string("Port mapping removed: ") + MethodName(current->method) +
                          " " + zkm::ToString(current->external));
    }
    if (haveIgd) FreeUPNPUrls(&urls);
    if (haveNatPmp) closenatpmp(&natpmp);
}

}  // namespace rt
