/*
 * Enters the three marker components in the UI system's lists from Awake to OnDestroy. The order
 * of registration matters, as the latest active modal window or ring is the one preferred.
 */
#include "runtime/ui/ModalWindow.h"

#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

void ModalWindow::Awake() { engine().ui().Register(this); }
void ModalWindow::OnDestroy() { engine().ui().Unregister(this); }
void MenuNavigation::Awake() { engine().ui().Register(this); }
void MenuNavigation::OnDestroy() { engine().ui().Unregister(this); }
void FocusRing::Awake() { engine().ui().Register(this); }
void FocusRing::OnDestroy() { engine().ui().Unregister(this); }

}  // namespace rt
