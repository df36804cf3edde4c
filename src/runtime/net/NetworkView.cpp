/*
 * Forwards an identity's calls to the engine's network service with its viewId as the address, so
 * what is sent depends on that service.
 */
#include "runtime/net/NetworkView.h"

#include "runtime/scene/Engine.h"

namespace rt {

void NetworkView::SendValues(std::string_view name, RpcMode mode,
                             const std::vector<RpcValue>& args) {
    engine().network().SendRpc(viewId, name, mode, args);
}

void NetworkView::SendValuesTo(std::string_view name, int player,
                               const std::vector<RpcValue>& args) {
    engine().network().SendRpcTo(viewId, name, player, args);
}

}  // namespace rt
