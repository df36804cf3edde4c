#pragma once
#include <cstdint>
#include <string_view>

namespace rt {

// Why connecting, or starting a server, did not work.
enum class ConnectError : uint8_t {
    NoError,
    ConnectionFailed,
    CreateSocketFailure,
    AlreadyConnected,
    IncorrectParameters,
    TooManyConnectedPlayers,
    IncompatibleVersion,
    IncompatibleCatalogue,
};
std::string_view ConnectErrorName(ConnectError e);
// What the player reads when a host refuses this device.
std::string_view ConnectErrorText(ConnectError e);

// Why a connection to the server ended.
enum class DisconnectReason : uint8_t { Disconnected, LostConnection, TooManyBadDatagrams };
std::string_view DisconnectReasonName(DisconnectReason r);

// A connected player as the events name it. The host is player 0.
struct NetPlayer {
    int id = 0;
    // Why a player that left went: it closed its connection, or the connection died (only
    // OnPlayerDisconnected sets it).
    DisconnectReason reason = DisconnectReason::LostConnection;
};

// Names of the networking messages the runtime sends to every object of the scene.
inline constexpr std::string_view kOnServerInitialized = "OnServerInitialized";
inline constexpr std::string_view kOnConnectedToServer = "OnConnectedToServer";
inline constexpr std::string_view kOnFailedToConnect = "OnFailedToConnect";        // ConnectError
inline constexpr std::string_view kOnPlayerConnected = "OnPlayerConnected";        // NetPlayer
inline constexpr std::string_view kOnPlayerDisconnected = "OnPlayerDisconnected";  // NetPlayer
inline constexpr std::string_view kOnDisconnectedFromServer =
    "OnDisconnectedFromServer";  // DisconnectReason
// Sent to an object made by network instantiation, on the owner and on every peer, once its
// identities are set (so `isMine` tells which copy it is).
inline constexpr std::string_view kOnNetworkInstantiate = "OnNetworkInstantiate";

}  // namespace rt
