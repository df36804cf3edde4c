#pragma once
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/net/Call.h"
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

    // Sends a declared call in its declared delivery mode; the arguments must have exactly the
    // declared types.
    template <class... A, class... B>
    void Send(const Call<A...>& call, B&&... args) {
        SendValues(call.name, call.mode, CallValues(call, std::forward<B>(args)...));
    }
    // Sends a declared call to one player only: a call declared for one peer, or one declared
    // for the other peers that goes to just one of them.
    template <class... A, class... B>
    void SendTo(const Call<A...>& call, int player, B&&... args) {
        SendValuesTo(call.name, player, CallValues(call, std::forward<B>(args)...));
    }

  private:
    void SendValues(std::string_view name, RpcMode mode, const std::vector<RpcValue>& args);
    void SendValuesTo(std::string_view name, int player, const std::vector<RpcValue>& args);
};

}  // namespace rt
