#pragma once
#include <string>

#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"

// A fighter's stats: the three pools with their full scales, the attack in progress and the
// two status flags. The fighter's other components keep its rules.
class CharacterStatus : public rt::Component, public rt::SceneSingleton<CharacterStatus> {
  public:
    static constexpr const char* kClassName = "CharacterStatus";

    int32_t HP = 100;
    int32_t MaxHP = 100;
    int32_t Mantal = 100;
    int32_t MaxMantal = 100;
    int32_t Move = 100;
    int32_t MaxMove = 100;
    int32_t Power = 10;  // no attack: attack volumes deliver nothing for it
    rt::Ref<rt::GameObject> lastAttackTarget;
    std::string characterName = "Player";
    bool attacking = false;
    bool died = false;
    bool powerBoost = false;

  private:
    float statusTimer = 0.0f;
};
