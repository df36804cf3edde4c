#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "runtime/core/MathTypes.h"

namespace rt {

class GameObject;
class Scene;

// How a remote call is delivered: to every peer including the sender, to the other peers
// only, or to one peer.
enum class RpcMode { All, Others, One };

using RpcValue = std::variant<int32_t, float, std::string, Vector3, Quaternion>;

// The peer-networking service. The offline implementation is neither server nor client, so
// every networked path of the game stays inert until a transport is plugged in.
class Network {
  public:
    virtual ~Network() = default;
    virtual bool IsServer() const { return false; }
    virtual bool IsClient() const { return false; }
    bool IsNetworked() const { return IsServer() || IsClient(); }
    virtual void Disconnect() {}
    // Creates a template on every peer; offline it is a plain local copy.
    virtual GameObject* Instantiate(Scene& scene, std::string_view templateName, Vector3 position,
                                    Quaternion rotation, int group);
    // Sends a remote call addressed to a network identity. Offline nothing is sent.
    virtual void SendRpc(uint32_t /*viewId*/, std::string_view /*name*/, RpcMode /*mode*/,
                         const std::vector<RpcValue>& /*args*/) {}
    // Sends a remote call to one player only (delivery mode One).
    virtual void SendRpcTo(uint32_t /*viewId*/, std::string_view /*name*/, int /*player*/,
                           const std::vector<RpcValue>& /*args*/) {}
    // Called once a frame, in the input phase: takes in what peers sent and raises the
    // networking events on the scene's objects. Offline there is nothing to do.
    virtual void Poll(Scene& /*scene*/) {}
    // Called once a frame once the scene has moved (after LateUpdate, before drawing): sends
    // the states of this device's objects as the frame leaves them, stamped with the time the
    // frame shows them.
    virtual void EndFrame() {}
};

}  // namespace rt
