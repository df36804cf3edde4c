#pragma once
#include <string>

#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"

// The lobby's settings record. The first one made in the process survives every scene load;
// any later copy (the lobby scene loaded again) destroys itself at once.
class ConfigData : public rt::Component, public rt::SceneSingleton<ConfigData, false> {
  public:
    static constexpr const char* kClassName = "ConfigData";

    ConfigData() { config_ID = "guest"; }

    std::string config_ID;
    std::string config_PW;
    bool config_Sound = false;
    bool config_Animation = false;
    int config_AL = 0;
    int config_AL2 = 0;
    int config_Mode = 0;
    int config_LT = 0;
    int config_RT = 0;
    // A line the next match scene's chat panel opens with: why the last one ended (the other
    // player left, or the connection died), which the scene's reload would otherwise wipe.
    std::string matchNote;

    static int instanceCount;
    int instanceIndex = 0;

    void Awake() override;
    void Start() override;
};
