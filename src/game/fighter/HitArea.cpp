#include "game/fighter/HitArea.h"

#include "game/match/GameRuleCtrl.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetworkView.h"
#include "runtime/physics/Collider.h"
#include "runtime/scene/Engine.h"

bool HitArea::Networked() const {
    GameRuleCtrl* rule = GameRuleCtrl::GetI();
    return engine().network().IsNetworked() && rule && rule->StartGame == 2;
}

bool HitArea::RootIsMine() const {
    auto* view = transform().root().gameObject().GetComponent<rt::NetworkView>();
    return view && view->isMine;
}

void HitArea::Damage(const AttackArea::AttackInfo& info) {
    rt::GameObject& root = transform().root().gameObject();
    if (!Networked()) {
        rt::Log::Info("HitArea Damage " + gameObject().name());
        root.SendMessage("Damage", info);
        return;
    }
    const bool mine = RootIsMine();
    rt::Log::Info("HitArea Damage " + gameObject().name() + (mine ? "True" : "False"));
    if (!mine) root.SendMessage("Damage", info);
}

void HitArea::OnTriggerEnter(rt::Collider& other) {
    const bool networked = Networked();
    const bool mine = networked && RootIsMine();
    rt::Log::Info("HitArea " + gameObject().name() + (networked ? (mine ? " True" : " False") : ""));
    if (other.gameObject().tag() != "EnergyWind" || gameObject().name() != "Bip001 Head") return;
    if (networked && mine) return;
    transform().root().gameObject().SendMessage("DamageWind");
}

const rt::MessageTable& HitArea::Messages() const {
    static const rt::MessageTable table{rt::On<&HitArea::Damage>("Damage")};
    return table;
}
