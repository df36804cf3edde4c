#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "runtime/scene/Component.h"

namespace rt {
class Engine;
class Input;
class PreferenceStore;
}  // namespace rt

// The keyboard's keys for each move, as the player bound them. Each move has one key, stored
// under its own preference; an absent entry is the move's default key, so a store from before
// the bindings plays as it always did. The arrows walk as well as the four walking keys until
// one of them is bound to a move, and Enter and Backspace stay the pad's Start and Back.
namespace keybindings {

struct Move {
    const char* name;        // as the settings screen lists it
    const char* preference;  // the stored key's name
    const char* defaultKey;  // the input layer's name of the key
};

const std::vector<Move>& Moves();

// The key bound to move `index` now.
std::string KeyOf(const rt::PreferenceStore& prefs, size_t index);
// Keys the menus, the window and the pages keep for themselves: never bound to a move.
bool Reserved(std::string_view key);
// A key's name as the screens write it: "J", "Left Shift", "Up".
std::string Label(std::string_view key);

// What a binding did, for the settings screen to say: the move that had the key before and
// now takes the bound move's old key, or none.
struct BindResult {
    bool bound = false;
    int swappedWith = -1;
};
// Binds `key` to move `index`, stores it and puts it to use at once. A key another move held
// passes to this one, and that move takes this one's old key, so no key ever does two moves
// and no move is left without a key.
BindResult Bind(rt::Engine& engine, size_t index, const std::string& key);
// Every move back to its default key: the entries are removed, as on a first start.
void RestoreDefaults(rt::Engine& engine);
// Makes the input layer read the stored bindings.
void Apply(const rt::PreferenceStore& prefs, rt::Input& input);

}  // namespace keybindings

// Puts the stored key bindings to use when its scene starts, whichever scene the game began in.
class BoundKeys : public rt::Component {
  public:
    void Awake() override;
};
