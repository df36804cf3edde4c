#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/net/Network.h"
#include "runtime/scene/Component.h"

namespace rt {

// The network identity of an object: remote calls and state streams are addressed through
// it. `owner` is the player that created the object over the network (the host, player 0,
// for objects placed in the scene); `isMine` is true on the owner's device.
class NetworkView : public Component {
  public:
    uint32_t viewId = 0;
    bool isMine = true;
    int owner = 0;
    int group = 0;
    // The component whose state stream this identity carries (it implements StreamObserved),
    // or none.
    Component* observed = nullptr;

    void RPC(std::string_view name, RpcMode mode, const std::vector<RpcValue>& args = {});
    void RPC(std::string_view name, int player, const std::vector<RpcValue>& args = {});
};

}  // namespace rt
