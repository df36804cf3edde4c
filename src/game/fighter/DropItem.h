#pragma once
#include "runtime/scene/Component.h"

// An item thrown up into the air when it is created.
class DropItem : public rt::Component {
  public:
    enum ItemKind : int32_t { Attack = 0, Heal = 1 };
    ItemKind kind = Attack;

    void Start() override;
};
