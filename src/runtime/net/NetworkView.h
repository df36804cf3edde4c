#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/net/Network.h"
#include "runtime/scene/Component.h"

namespace rt {

// The network identity of an object: remote calls and state streams are addressed through
// it. `isMine` is true on the device that created the object.
class NetworkView : public Component {
public:
    uint32_t viewId = 0;
    bool isMine = true;

    void RPC(std::string_view name, RpcMode mode, const std::vector<RpcValue>& args = {});
};

}  // namespace rt
