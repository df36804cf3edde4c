#pragma once
#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace rt {

// A stable id for this machine: 32 lower-case hex digits, a keyed hash of the machine id
// (/etc/machine-id, else /var/lib/dbus/machine-id, else the host name). The raw machine id
// is never exposed, since other programs use it to track the machine. The id is computed
// once per process.
//
// When it cannot be computed (no machine id and no host name, or the hash fails) the id is
// empty, with a Notice. An empty id is never a configured one, so a failure can never make a
// player's device pass for a developer's.
std::string DeviceUniqueIdentifier();

// Fills `out` with the 16-byte keyed hash of `source`; false when hashing failed.
using DeviceIdHash =
    std::function<bool(std::string_view source, std::array<unsigned char, 16>& out)>;

// The id that a given machine id gives; surrounding whitespace (the file's newline) is
// ignored. Empty when the hash fails or the machine id is empty. `hash` replaces the real
// one in tests.
std::string DeviceIdFromMachineId(std::string_view machineId, const DeviceIdHash& hash = {});

// Makes DeviceUniqueIdentifier return `id` until called again; an empty `id` restores the
// real one. For tests that play as a developer device or a player's.
void SetDeviceIdForTesting(const std::string& id);

}  // namespace rt
