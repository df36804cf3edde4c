#include "game/fighter/EnemyCtrl.h"

void EnemyCtrl::StateRestart() {
    state = Walking;
    nextState = Walking;
}
