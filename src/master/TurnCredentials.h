#pragma once
// Short-lived credentials for the relay (a TURN server run beside the master, such as coturn
// with use-auth-secret): the user name is "<unix expiry>:<id>" and the password is the
// base64 of HMAC-SHA1(secret, user name). The relay checks both with the same secret and
// refuses a name whose expiry has passed, so nobody can use it without asking the master.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "master/MasterProtocol.h"

namespace zkm {

std::string TurnPassword(std::string_view secret, std::string_view username);

// Credentials for `id` (a host id in hex, say) valid for `ttl` seconds from `nowUnix`.
RelayCredentials IssueRelayCredentials(std::string_view secret, Endpoint server,
                                       std::string_view id, uint64_t nowUnix, uint32_t ttl);

// Reads the shared secret from `path`: its first line, without the line break. Refuses a file
// that others than its owner and group may read (the secret would be anyone's on the machine)
// or an empty one; `error` says why.
std::optional<std::string> ReadTurnSecret(const std::string& path, std::string& error);

}  // namespace zkm
