/*
 * While a collider tagged "Player" stays inside, keeps passing its transform to the EnemyCtrl on
 * the root object, if there is one.
 */
#include "game/fighter/SearchArea.h"

#include "game/fighter/EnemyCtrl.h"
#include "runtime/physics/Collider.h"

void SearchArea::Start() { enemyCtrl = transform().root().gameObject().GetComponent<EnemyCtrl>(); }

void SearchArea::OnTriggerStay(rt::Collider& other) {
    if (enemyCtrl && other.gameObject().tag() == "Player")
        enemyCtrl->SetAttackTarget(&other.gameObject().transform());
}
