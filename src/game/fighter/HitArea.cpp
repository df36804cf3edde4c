/*
 * Passes hits on a fighter's volumes up to its root object as Damage or DamageWind messages, which
 * the controller there books. Outside an online match every blow is forwarded; during one, a
 * volume whose root is locally owned drops it.
 */
#include "game/fighter/HitArea.h"

#include "game/fighter/MatchView.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetworkView.h"
#include "runtime/physics/Collider.h"
#include "runtime/scene/Engine.h"

bool HitArea::Networked(const rt::GameObject& /*volume*/) {
    MatchView* match = MatchView::Get();
    return match && match->OnlineMatchRunning();
}

bool HitArea::RootIsMine(const rt::GameObject& volume) {
    auto* view = volume.transform().root().gameObject().GetComponent<rt::NetworkView>();
    // A root without a NetworkView counts as not mine, so its hits are still forwarded.
    return view && view->isMine;
}

void HitArea::Damage(const AttackArea::AttackInfo& info) { Forward(gameObject(), info); }

void HitArea::Forward(rt::GameObject& volume, const AttackArea::AttackInfo& info) {
    rt::GameObject& root = volume.transform().root().gameObject();
    if (!Networked(volume)) {
        rt::Log::Info("HitArea Damage " + volume.name());
        root.SendMessage("Damage", info);
        return;
    }
    const bool mine = RootIsMine(volume);
    rt::Log::Info("HitArea Damage " + volume.name() + (mine ? "True" : "False"));
    if (!mine) root.SendMessage("Damage", info);
}

void HitArea::OnTriggerEnter(rt::Collider& other) {
    const bool networked = Networked(gameObject());
    const bool mine = networked && RootIsMine(gameObject());
    rt::Log::Info("HitArea " + gameObject().name() +
                  (networked ? (mine ? " True" : " False") : ""));
    // Only the volume with this exact name reacts, so a wind crossing several of the fighter's
    // volumes doesn't count once for each.
    if (other.gameObject().tag() != "EnergyWind" || gameObject().name() != "Bip001 Head") return;
    if (networked && mine) return;
    transform().root().gameObject().SendMessage("DamageWind");
}

const rt::MessageTable& HitArea::Messages() const {
    static const rt::MessageTable table{rt::On<&HitArea::Damage>("Damage")};
    return table;
}
