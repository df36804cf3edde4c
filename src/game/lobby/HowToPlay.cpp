#include "game/lobby/HowToPlay.h"

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

const std::string& HowToPlay::ControlsText() {
    static const std::string text =
        "Keyboard: W A S D or the arrows walk. J left punch, I right punch, K left kick,\n"
        "L right kick. Hold U with W jump, A defence, D energy wind, S walk at the opponent,\n"
        "K back punch, L back kick, J jump punch, I jump kick. Hold O with W face the\n"
        "opponent, A / D turn. Q and E: the LT and RT actions chosen in the lobby.\n"
        "Enter starts the next bout. F1 opens this page.\n"
        "Pad: the left stick walks; X Y A B are the four punches and kicks; LB and RB\n"
        "act as U and O; LT and RT run the lobby's chosen actions; Start starts a bout.\n"
        "Touch or mouse: the stick at the lower left walks; push the pad at the lower right\n"
        "towards a move; tap the floor to walk there or the opponent to attack; slide\n"
        "across the top of the screen to turn the camera.";
    return text;
}

const std::string& HowToPlay::PoolsText() {
    static const std::string text =
        "Three pools, shown in each fighter's panel: HP is life, and a fighter at 0 HP is\n"
        "knocked out. Mantal and Move fuel moves, and each refills by one a second while the\n"
        "fighter stands. Every move costs the one who makes it: the left punch is free, the\n"
        "right punch costs 1 HP, the left kick 2 HP, the right kick 3 HP; the back punch\n"
        "costs 15 Mantal, the back kick 10 Mantal and the energy wind 20 Mantal; the jump\n"
        "costs 10 Move, the jump punch 15 Move and the jump kick 20 Move. The energy wind\n"
        "flies the way the fighter faces: turn towards the opponent before you throw it.\n"
        "When the clock runs out, the higher HP wins, then Mantal, then Move.";
    return text;
}

void HowToPlay::Update() {
    if (!engine().input().GetKeyDown(kToggleKey)) return;
    if (IsOpen()) {
        Close();
    } else if (!engine().ui().ModalOpen()) {
        Open();
    }
}

void HowToPlay::Open() {
    if (window) window->SetActive(true);
}

void HowToPlay::Close() {
    if (window) window->SetActive(false);
}

bool HowToPlay::IsOpen() const { return window && window->activeSelf(); }
