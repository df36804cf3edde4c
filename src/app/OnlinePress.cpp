/*
 * On each LateUpdate, asks Ready for the path of a button that can be tapped now and feeds a
 * pointer press and release at its centre. Ready takes a scene with a LoginRoom for the lobby and
 * otherwise needs a GameRuleCtrl; an empty path means waiting for a later frame. Once the match's
 * button has been tapped, pressed_ ends the work.
 */
#include "app/OnlinePress.h"

#include "game/lobby/LoginRoom.h"
#include "game/match/GameRuleCtrl.h"
#include "game/net/NetworkManager.h"
#include "game/services/GPGSManager.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Button.h"

namespace {

// Accepts null, so the result of Find can be passed in unchecked.
bool Tappable(rt::GameObject* target) {
    auto* widget = target ? target->GetComponent<rt::Button>() : nullptr;
    return widget && target->activeInHierarchy() && widget->interactable;
}

}  // namespace

std::string OnlinePress::Ready() const {
    if (auto* lobby = scene().FindObjectOfType<LoginRoom>(true)) {
        auto* services = scene().FindObjectOfType<GPGSManager>(true);
        if (lobby->versionState != 0 || !services || !services->Authenticated()) return {};
        return Tappable(scene().Find("Lobby/OnlineGame")) ? "Lobby/OnlineGame" : "";
    }
    auto* rule = scene().FindObjectOfType<GameRuleCtrl>(true);
    if (!rule || rule->m_Mode != 0) return {};
    auto* net = scene().FindObjectOfType<NetworkManager>(true);
    if (!net || !net->masterAddressKnown()) return {};
    const std::string path = "TouchControl/" + button;
    return Tappable(scene().Find(path)) ? path : "";
}

// After every Update, so that this frame's GUI pass takes the tap.
void OnlinePress::LateUpdate() {
    if (pressed_) return;
    const std::string path = Ready();
    if (path.empty()) return;
    // The lobby's tap leads on to the match, where this one's successor presses the button.
    if (path.rfind("TouchControl/", 0) == 0) pressed_ = true;
    // Needs no null checks: Ready has just found this object and its Button in the same call.
    const rt::Vector2 at = scene().Find(path)->GetComponent<rt::Button>()->ScreenRect().Center();
    engine().input().FeedPointer(rt::PointerEvent::Type::Down, at);
    engine().input().FeedPointer(rt::PointerEvent::Type::Up, at);
}
