/*
 * Switches a fighter's attack colliders on and off as one group. Start gathers them from the whole
 * hierarchy and leaves them disabled, after which the two hit-window messages toggle that same
 * list.
 */
#include "game/fighter/AttackAreaActivator.h"

#include "game/fighter/AttackArea.h"
#include "runtime/core/Log.h"
#include "runtime/physics/Collider.h"

namespace {
void Collect(rt::Transform& t, std::vector<rt::Collider*>& out) {
    // An inactive object hides its whole subtree, so a volume activated after Start is not in the
    // list.
    if (!t.gameObject().activeInHierarchy()) return;
    if (t.gameObject().GetComponent<AttackArea>()) {
        if (auto* c = t.gameObject().GetComponent<rt::Collider>()) out.push_back(c);
    }
    for (rt::Transform* child : t.children()) Collect(*child, out);
}
}  // namespace

void AttackAreaActivator::Start() {
    // The list holds plain pointers gathered once, so the colliders must outlive this component's
    // use of them.
    attackColliders.clear();
    Collect(transform().root(), attackColliders);
    for (rt::Collider* c : attackColliders) c->SetEnabled(false);
}

void AttackAreaActivator::StartAttackHit() {
    rt::Log::Info("Activator StartAttackHit");
    for (rt::Collider* c : attackColliders) c->SetEnabled(true);
}

void AttackAreaActivator::EndAttackHit() {
    rt::Log::Info("Activator EndAttackHit");
    for (rt::Collider* c : attackColliders) c->SetEnabled(false);
}

const rt::MessageTable& AttackAreaActivator::Messages() const {
    static const rt::MessageTable table{
        rt::On<&AttackAreaActivator::StartAttackHit>("StartAttackHit"),
        rt::On<&AttackAreaActivator::EndAttackHit>("EndAttackHit"),
    };
    return table;
}
