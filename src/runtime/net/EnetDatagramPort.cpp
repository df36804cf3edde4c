/*
 * Shares an ENet host's socket with another protocol. Sends bypass ENet's peers, and incoming
 * datagrams reach the port through a hook that looks it up by host in a global map, then offers
 * the bytes to the receiver before ENet handles them.
 */
#include "runtime/net/EnetDatagramPort.h"

#include <enet/enet.h>

#include <mutex>
#include <unordered_map>

namespace rt {

namespace {

// ENet's host has no user pointer, so the intercept finds its port here. Hosts are serviced
// on the main thread, but the lock keeps a port made on another thread safe.
std::mutex g_portsLock;
// Callers hold g_portsLock while they use the map.
std::unordered_map<ENetHost*, EnetDatagramPort*>& Ports() {
    static std::unordered_map<ENetHost*, EnetDatagramPort*> ports;
    return ports;
}

// Returning 1 tells ENet the datagram is dealt with; 0 lets it carry on as usual. The lock is
// released before Offer, so the receiver does not run under it.
int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent* /*event*/) {
    EnetDatagramPort* port = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_portsLock);
        auto it = Ports().find(host);
        if (it != Ports().end()) port = it->second;
    }
    if (!port) return 0;
    // ENet keeps the address in network byte order but the port in host order, so only the address
    // is converted.
    zkm::Endpoint from{ENET_NET_TO_HOST_32(host->receivedAddress.host), host->receivedAddress.port};
    return port->Offer(from, {host->receivedData, host->receivedDataLength}) ? 1 : 0;
}

}  // namespace

EnetDatagramPort::EnetDatagramPort(ENetHost* host) : host_(host) {
    std::lock_guard<std::mutex> lock(g_portsLock);
    Ports()[host_] = this;
    host_->intercept = Intercept;
}

// The host must still exist here, because its hook is cleared. Destroy the port before the host.
EnetDatagramPort::~EnetDatagramPort() {
    std::lock_guard<std::mutex> lock(g_portsLock);
    Ports().erase(host_);
    host_->intercept = nullptr;
}

bool EnetDatagramPort::Send(zkm::Endpoint to, std::span<const uint8_t> bytes) {
    ENetAddress address;
    address.host = ENET_HOST_TO_NET_32(to.ip);
    address.port = to.port;
    ENetBuffer buffer;
    // ENetBuffer has no const form; sending only reads the bytes.
    buffer.data = const_cast<uint8_t*>(bytes.data());
    buffer.dataLength = bytes.size();
    return enet_socket_send(host_->socket, &address, &buffer, 1) == static_cast<int>(bytes.size());
}

// Asks the socket itself, so a port number chosen by the system is reported too. Returns 0 on
// failure.
uint16_t EnetDatagramPort::LocalPort() const {
    ENetAddress address{};
    if (enet_socket_get_address(host_->socket, &address) != 0) return 0;
    return address.port;
}

bool EnetDatagramPort::Offer(zkm::Endpoint from, std::span<const uint8_t> bytes) const {
    return receiver_ && receiver_(from, bytes);
}

}  // namespace rt
