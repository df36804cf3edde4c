#pragma once
#include <string>
#include <string_view>

namespace rt {

// A stable id for this machine: 32 lower-case hex digits, a keyed hash of the machine id
// (/etc/machine-id, else /var/lib/dbus/machine-id, else the host name). The raw machine id
// is never exposed, since other programs use it to track the machine. The id is computed
// once per process.
std::string DeviceUniqueIdentifier();

// The id that a given machine id gives; surrounding whitespace (the file's newline) is
// ignored.
std::string DeviceIdFromMachineId(std::string_view machineId);

// Makes DeviceUniqueIdentifier return `id` until called again; an empty `id` restores the
// real one. For tests that play as a developer device or a player's.
void SetDeviceIdForTesting(const std::string& id);

}  // namespace rt
