#include "runtime/net/TurnClient.h"

#include <utility>

namespace rt {

TurnClient::TurnClient(TurnCredentials credentials, TurnTransport transport, ToServer toServer,
                       FromPeer fromPeer)
    : TurnClient(std::move(credentials), transport, std::move(toServer), std::move(fromPeer),
                 Timing{}) {}

TurnClient::TurnClient(TurnCredentials credentials, TurnTransport transport, ToServer toServer,
                       FromPeer fromPeer, Timing timing)
    : credentials_(std::move(credentials)),
      transport_(transport),
      toServer_(std::move(toServer)),
      fromPeer_(std::move(fromPeer)),
      timing_(timing) {}

TurnClient::~TurnClient() = default;

void TurnClient::Start(double now) {
    now_ = now;
    state_ = State::Failed;
    failure_ = "the relay is not available yet";
}
void TurnClient::OnServerBytes(std::span<const uint8_t>, double now) { now_ = now; }
void TurnClient::Tick(double now) { now_ = now; }
void TurnClient::Permit(zkm::Endpoint) {}
bool TurnClient::Permitted(zkm::Endpoint) const { return false; }
bool TurnClient::SendTo(zkm::Endpoint, std::span<const uint8_t>) { return false; }
void TurnClient::Close() { state_ = State::Closed; }

}  // namespace rt
