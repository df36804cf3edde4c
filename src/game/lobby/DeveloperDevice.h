#pragma once

namespace rt {
class Config;
}

// The developer devices are the ones the configuration lists by id ("developerDeviceIds"). Only
// there does the log run and does the lobby offer the game-services test panel.
bool IsDeveloperDevice(const rt::Config& config);

// Switches the log for the whole process: on exactly on a developer device. Decided once, where
// the configuration is loaded; nothing later switches it again.
void DecideLogSwitch(const rt::Config& config);
