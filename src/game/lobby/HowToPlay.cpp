/*
 * Builds the help page's text and opens or closes the page with a toggle key. The controls text is
 * put together from the current key bindings and pad button names, while the pools text is fixed.
 * Update rewrites the controls label as long as the page is open, and Open fills it once before
 * showing the window.
 */
#include "game/lobby/HowToPlay.h"

#include "game/lobby/KeyBindings.h"
#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/UiSystem.h"

namespace {
// Without a pad to ask, the names most pads and most guides use.
constexpr const char* kXboxNames[] = {"A", "B", "X", "Y", "LB", "RB", "LT", "RT", "Back", "Start"};

// Prefers the name the input reports for the button. The fallback table has ten entries, so button
// must be 0 to 9; button 2 without a reported name gives "X".
std::string Pad(const rt::Input& input, int button) {
    const std::string own = input.GamepadButtonName(rt::Input::kFirstGamepadCode + button);
    return own.empty() ? kXboxNames[button] : own;
}

// Takes an action's default key and returns the label of the key now bound to it, or "-" when
// there is none.
std::string Key(const rt::Input& input, const char* defaultKey) {
    const std::string bound = input.keyboard().KeyFor(defaultKey);
    return bound.empty() ? "-" : keybindings::Label(bound);
}
}  // namespace

std::string HowToPlay::ControlsText(const rt::Input& input) {
    auto k = [&](const char* key) { return Key(input, key); };
    // The arrows are mentioned only if all four still have their default binding; one rebound
    // arrow drops the phrase.
    const bool arrows =
        input.keyboard().KeyFor("up") == "up" && input.keyboard().KeyFor("down") == "down" &&
        input.keyboard().KeyFor("left") == "left" && input.keyboard().KeyFor("right") == "right";
    // Line breaks are placed by hand, so longer key labels make longer lines.
    std::string t =
        "Keyboard: " + k("w") + " " + k("a") + " " + k("s") + " " + k("d") +
        (arrows ? " or the arrows" : "") + " walk. " + k("j") + " left punch, " + k("i") +
        " right punch, " + k("k") + " left kick,\n" + k("l") + " right kick. Hold " + k("u") +
        " with " + k("w") + " jump, " + k("a") + " defence, " + k("d") + " energy wind, " + k("s") +
        " walk at the opponent,\n" + k("k") + " back punch, " + k("l") + " back kick, " + k("j") +
        " jump punch, " + k("i") + " jump kick. Hold " + k("o") + " with " + k("w") +
        " face the\nopponent, " + k("a") + " / " + k("d") + " turn. " + k("q") + " and " + k("e") +
        ": the LT and RT actions chosen in the lobby.\n"
        "Enter starts the next bout. F1 opens this page; Settings rebinds the keys.\n";
    auto p = [&](int button) { return Pad(input, button); };
    // The order 2, 3, 0, 1 reads as X, Y, A, B with the fallback names.
    t += "Pad: the left stick walks; " + p(2) + " " + p(3) + " " + p(0) + " " + p(1) +
         " are the four punches and kicks; " + p(4) + " and " + p(5) + "\nact as " + k("u") +
         " and " + k("o") + "; " + p(6) + " and " + p(7) + " run the lobby's chosen actions; " +
         p(9) + " starts a bout.\n";
    t += "Touch or mouse: the stick at the lower left walks; push the pad at the lower right\n"
         "towards a move; tap the floor to walk there or the opponent to attack; slide\n"
         "across the top of the screen to turn the camera.";
    return t;
}

// Built once and returned by reference, since no binding appears in it. The costs are plain text
// here, so a change to the fighting rules needs the same change in these lines.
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
    // A pad plugged in or a key rebound while the page is open shows at once.
    if (IsOpen() && controls) controls->text = ControlsText(engine().input());
    if (!engine().input().GetKeyDown(kToggleKey)) return;
    // Closing is tested first and needs no modal check; opening is refused while a modal is up.
    if (IsOpen()) {
        Close();
    } else if (!engine().ui().ModalOpen()) {
        Open();
    }
}

void HowToPlay::Open() {
    // Filled before the window shows, so the page never appears with old bindings.
    if (controls) controls->text = ControlsText(engine().input());
    if (window) window->SetActive(true);
}

void HowToPlay::Close() {
    if (window) window->SetActive(false);
}

// Without a window the page counts as closed.
bool HowToPlay::IsOpen() const { return window && window->activeSelf(); }
