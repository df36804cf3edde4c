/*
 * Compares this device's identifier with the configured list and sets the log switch from the
 * result.
 */
#include "game/lobby/DeveloperDevice.h"

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/Log.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/storage/Config.h"

bool IsDeveloperDevice(const rt::Config& config) {
    const std::string id = rt::DeviceUniqueIdentifier();
    const std::vector<std::string> developers = config.GetStringList("developerDeviceIds");
    // An empty identifier never matches, even if the list contains an empty entry.
    return !id.empty() && std::find(developers.begin(), developers.end(), id) != developers.end();
}

void DecideLogSwitch(const rt::Config& config) { rt::Log::SetEnabled(IsDeveloperDevice(config)); }
