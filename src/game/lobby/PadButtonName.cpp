/*
 * Each frame, shows the pad's own name for the button LoginRoom is capturing, or blanks the label
 * when no capture runs or the name is empty.
 */
#include "game/lobby/PadButtonName.h"

#include <string>

#include "game/lobby/LoginRoom.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Label.h"

void PadButtonName::Update() {
    auto* label = gameObject().GetComponent<rt::Label>();
    if (!label) return;
    const LoginRoom* room = LoginRoom::GetI();
    std::string name;
    if (room && room->keyCaptureMode > 0) name = engine().input().GamepadButtonName(room->BT_GET);
    label->text = name.empty() ? std::string() : kPrefix + name;
}
