#pragma once
#include <algorithm>
#include <string>

#include "runtime/storage/PreferenceStore.h"

namespace rt {

// A volume the player keeps in the preferences: silent while the sound switch (when one is
// named) reads 0, else the stored percent (0 to 100), or `defaultPercent` when none is stored.
inline float StoredVolume(const PreferenceStore& prefs, const std::string& switchPreference,
                          const char* volumePreference, int defaultPercent) {
    if (!switchPreference.empty() && prefs.HasKey(switchPreference) &&
        prefs.GetInt(switchPreference) == 0)
        return 0.0f;
    const int percent =
        prefs.HasKey(volumePreference) ? prefs.GetInt(volumePreference) : defaultPercent;
    return static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
}

}  // namespace rt
