#include "game/fighter/PlayerCtrl.h"

void PlayerCtrl::StateRestart() {
    state = Walking;
    nextState = Walking;
}

void PlayerCtrl::MoveAt() {}
void PlayerCtrl::LookAt() {}
