#pragma once
#include "runtime/scene/Component.h"

// The player's fighter controller.
class PlayerCtrl : public rt::Component {
public:
    enum State { Walking, Attacking, Died };
    State state = Walking;
    State nextState = Walking;

    void StateRestart();
    void MoveAt();
    void LookAt();
};
