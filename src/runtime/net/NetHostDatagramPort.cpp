#include "runtime/net/NetHostDatagramPort.h"

namespace rt {

NetHostDatagramPort::~NetHostDatagramPort() {
    // The handler refers to the receiver's owner, which goes with this port.
    if (NetHost* host = source_ ? source_() : nullptr) host->SetRawHandler({});
}

bool NetHostDatagramPort::Send(zkm::Endpoint to, std::span<const uint8_t> bytes) {
    Poll();
    NetHost* host = source_();
    return host != nullptr && host->SendRaw(NetAddress{to.ip, to.port}, bytes);
}

bool NetHostDatagramPort::SendWithTtl(zkm::Endpoint to, std::span<const uint8_t> bytes, int ttl) {
    Poll();
    NetHost* host = source_();
    return host != nullptr && host->SendRawWithTtl(NetAddress{to.ip, to.port}, bytes, ttl);
}

void NetHostDatagramPort::SetReceiver(Receiver receiver) {
    receiver_ = std::move(receiver);
    attached_ = nullptr;
    Poll();
}

uint16_t NetHostDatagramPort::LocalPort() const {
    NetHost* host = source_();
    return host ? host->LocalAddress().port : 0;
}

void NetHostDatagramPort::Poll() {
    NetHost* host = source_();
    // A closed host may be followed by a new one at the same address, so the handler is put
    // on whenever the host in use is not known to carry it.
    if (host == nullptr) {
        attached_ = nullptr;
        return;
    }
    if (host == attached_) return;
    attached_ = host;
    Receiver receiver = receiver_;
    host->SetRawHandler([receiver](const NetAddress& from, std::span<const uint8_t> bytes) {
        return receiver && receiver(zkm::Endpoint{from.ip, from.port}, bytes);
    });
}

}  // namespace rt
