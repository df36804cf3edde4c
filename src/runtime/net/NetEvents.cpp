/*
 * Turns the connect and disconnect enums into fixed text: short names that match the enumerators,
 * and for connect errors also a sentence for the player. The functions keep no state and return
 * views of string literals, so a result stays valid for the whole run. NetSession logs the name
 * when it refuses a peer and the sentence when its own connect fails.
 */
#include "runtime/net/NetEvents.h"

namespace rt {

std::string_view ConnectErrorName(ConnectError e) {
    switch (e) {
        case ConnectError::NoError:
            return "NoError";
        case ConnectError::ConnectionFailed:
            return "ConnectionFailed";
        case ConnectError::CreateSocketFailure:
            return "CreateSocketFailure";
        case ConnectError::AlreadyConnected:
            return "AlreadyConnected";
        case ConnectError::IncorrectParameters:
            return "IncorrectParameters";
        case ConnectError::TooManyConnectedPlayers:
            return "TooManyConnectedPlayers";
        case ConnectError::IncompatibleVersion:
            return "IncompatibleVersion";
        case ConnectError::IncompatibleCatalogue:
            return "IncompatibleCatalogue";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler that warns about unhandled enumerators can point out a new one.
    return "ConnectionFailed";
}

std::string_view ConnectErrorText(ConnectError e) {
    switch (e) {
        case ConnectError::NoError:
            return "Connected.";
        case ConnectError::ConnectionFailed:
            return "The host did not answer.";
        case ConnectError::CreateSocketFailure:
            return "This device could not open its network port.";
        case ConnectError::AlreadyConnected:
            return "This device is already in a network game.";
        case ConnectError::IncorrectParameters:
            return "The connection settings are not valid.";
        case ConnectError::TooManyConnectedPlayers:
            return "The host takes no more players.";
        case ConnectError::IncompatibleVersion:
            return "The host runs another version of the game.";
        case ConnectError::IncompatibleCatalogue:
            return "The host speaks another version of the network protocol.";
    }
    // The same fallback as in ConnectErrorName, so that the name and the sentence agree.
    return "The host did not answer.";
}

std::string_view DisconnectReasonName(DisconnectReason r) {
    switch (r) {
        case DisconnectReason::Disconnected:
            return "Disconnected";
        case DisconnectReason::LostConnection:
            return "LostConnection";
        case DisconnectReason::TooManyBadDatagrams:
            return "TooManyBadDatagrams";
    }
    return "Disconnected";
}

}  // namespace rt
