#include "runtime/platform/DeviceInfo.h"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <optional>

#include "runtime/core/Log.h"
#include "runtime/storage/AtomicFile.h"

namespace rt {
namespace {

// Keys the hash so this game's id cannot be matched against another program's hash of the
// same machine id.
constexpr std::string_view kHashKey = "zandokai-device-identifier";

std::optional<std::string>& TestOverride() {
    static std::optional<std::string> id;
    return id;
}

std::string_view TrimView(std::string_view s) {
    const char* space = " \t\r\n\f\v";
    auto first = s.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    auto last = s.find_last_not_of(space);
    return s.substr(first, last - first + 1);
}

// Empty when the machine offers nothing to derive an id from: a fixed stand-in would give
// every such machine the same id, and a developer's id could then match them all.
std::string MachineIdSource() {
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string bytes, error;
        if (ReadProfileFile(file, bytes, error, true, 4096) == ReadStatus::Ok &&
            !TrimView(bytes).empty()) {
            return bytes;
        }
    }
    std::array<char, HOST_NAME_MAX + 1> host{};
    if (gethostname(host.data(), host.size() - 1) == 0 && host[0] != '\0') {
        Log::Warning("No machine id found; the device id comes from the host name");
        return host.data();
    }
    return {};
}

bool KeyedHash(std::string_view source, std::array<unsigned char, 16>& out) {
    if (sodium_init() < 0) return false;
    return crypto_generichash(out.data(), out.size(),
                              reinterpret_cast<const unsigned char*>(source.data()), source.size(),
                              reinterpret_cast<const unsigned char*>(kHashKey.data()),
                              kHashKey.size()) == 0;
}

}  // namespace

std::string DeviceIdFromMachineId(std::string_view machineId, const DeviceIdHash& hash) {
    const std::string_view source = TrimView(machineId);
    if (source.empty()) return {};
    std::array<unsigned char, 16> digest{};
    if (!(hash ? hash(source, digest) : KeyedHash(source, digest))) return {};
    std::array<char, 33> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), 32);
}

std::string DeviceUniqueIdentifier() {
    if (TestOverride()) return *TestOverride();
    static const std::string id = [] {
        std::string derived = DeviceIdFromMachineId(MachineIdSource());
        if (derived.empty()) {
            Log::Notice("This device's id could not be worked out; it counts as a player's device");
        }
        return derived;
    }();
    return id;
}

void SetDeviceIdForTesting(const std::string& id) {
    if (id.empty()) {
        TestOverride().reset();
    } else {
        TestOverride() = id;
    }
}

}  // namespace rt
