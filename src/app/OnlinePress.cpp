#include "app/OnlinePress.h"

#include "game/match/GameRuleCtrl.h"
#include "game/net/NetworkManager.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Button.h"

bool OnlinePress::Ready() const {
    auto* rule = scene().FindObjectOfType<GameRuleCtrl>(true);
    if (!rule || rule->m_Mode != 0) return false;
    auto* net = scene().FindObjectOfType<NetworkManager>(true);
    if (!net || !net->masterAddressKnown()) return false;
    rt::GameObject* target = scene().Find("TouchControl/" + button);
    auto* widget = target ? target->GetComponent<rt::Button>() : nullptr;
    return widget && target->activeInHierarchy() && widget->interactable;
}

// After every Update, so that this frame's GUI pass takes the press.
void OnlinePress::LateUpdate() {
    if (pressed_ || !Ready()) return;
    pressed_ = true;
    rt::GameObject* target = scene().Find("TouchControl/" + button);
    const rt::Vector2 at = target->GetComponent<rt::Button>()->ScreenRect().Center();
    engine().input().FeedPointer(rt::PointerEvent::Type::Down, at);
    engine().input().FeedPointer(rt::PointerEvent::Type::Up, at);
}
