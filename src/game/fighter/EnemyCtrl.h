#pragma once
#include "runtime/scene/Component.h"

// The computer opponent's controller.
class EnemyCtrl : public rt::Component {
public:
    enum State { Walking, Chasing, Attacking, Died };
    State state = Walking;
    State nextState = Walking;

    // Puts both state fields back to Walking.
    void StateRestart();
};
