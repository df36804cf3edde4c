/*
 * Resolves each move's key from the preference store and feeds the result to the input layer.
 * KeysOf settles what is stored into one list, which KeyOf, MoveWithKey and Apply all read, so
 * screens and input agree on conflicts. Bind and RestoreDefaults change the store first, then
 * flush it, then call Apply, which rereads it. The position in Moves() is the index used
 * throughout.
 */
#include "game/lobby/KeyBindings.h"

#include <algorithm>
#include <cctype>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"

namespace keybindings {

const std::vector<Move>& Moves() {
    static const std::vector<Move> moves{
        {"Walk up", "KeyWalkUp", "w"},
        {"Walk down", "KeyWalkDown", "s"},
        {"Walk left", "KeyWalkLeft", "a"},
        {"Walk right", "KeyWalkRight", "d"},
        {"Left punch", "KeyLeftPunch", "j"},
        {"Right punch", "KeyRightPunch", "i"},
        {"Left kick", "KeyLeftKick", "k"},
        {"Right kick", "KeyRightKick", "l"},
        {"Hold: jumps and specials", "KeySpecial", "u"},
        {"Hold: face and turn", "KeyFacing", "o"},
        {"LT action", "KeyLT", "q"},
        {"RT action", "KeyRT", "e"},
    };
    return moves;
}

namespace {
// Every move's key. A key two moves claim (a store edited by hand) stays with the first; the
// other takes its own default when that is free, else no key, so no key does two moves.
std::vector<std::string> KeysOf(const rt::PreferenceStore& prefs) {
    std::vector<std::string> keys;
    for (const Move& m : Moves()) {
        const std::string stored = prefs.GetString(m.preference);
        // A stored reserved key counts as absent, so a hand-edited "escape" falls back to the
        // default.
        keys.push_back(stored.empty() || Reserved(stored) ? std::string(m.defaultKey) : stored);
    }
    // Looks at later moves too, so a fallback never takes a key that a move further down holds.
    auto used = [&](const std::string& key, size_t except) {
        for (size_t j = 0; j < keys.size(); ++j)
            if (j != except && keys[j] == key) return true;
        return false;
    };
    // With "k" stored for Left punch and nothing for Left kick, both start as "k"; the kick comes
    // later, its default is that same "k", so it ends with no key.
    for (size_t i = 0; i < keys.size(); ++i) {
        bool earlier = false;
        for (size_t j = 0; j < i && !earlier; ++j) earlier = keys[j] == keys[i];
        if (!earlier) continue;
        const std::string own = Moves()[i].defaultKey;
        keys[i] = used(own, i) ? std::string() : own;
    }
    return keys;
}
}  // namespace

std::string KeyOf(const rt::PreferenceStore& prefs, size_t index) {
    // Resolves the whole list because another move's entry can change this one; at() throws for an
    // index past the end.
    return KeysOf(prefs).at(index);
}

bool Reserved(std::string_view key) {
    static constexpr const char* kKept[] = {"escape",    "tab",   "return",   "keypad enter",
                                            "backspace", "f1",    "f3",       "f10",
                                            "f11",       "pause", "left alt", "right alt"};
    for (const char* k : kKept)
        if (key == k) return true;
    // The empty name counts as reserved, so Bind refuses it.
    return key.empty();
}

std::string Label(std::string_view key) {
    std::string out(key);
    bool start = true;
    for (char& c : out) {
        // toupper is undefined for negative values, hence the cast to unsigned char.
        if (start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        start = c == ' ';
    }
    return out;
}

namespace {
int MoveWithKey(const rt::PreferenceStore& prefs, std::string_view key) {
    for (size_t i = 0; i < Moves().size(); ++i)
        if (KeyOf(prefs, i) == key) return static_cast<int>(i);
    return -1;
}

// A default key stays its default unless the move is bound elsewhere; a key that is no move's
// own (an arrow, Enter) goes when a move has taken it.
void Store(rt::PreferenceStore& prefs, size_t index, const std::string& key) {
    const Move& m = Moves()[index];
    if (key == m.defaultKey) {
        prefs.DeleteKey(m.preference);
    } else {
        prefs.SetString(m.preference, key);
    }
}
}  // namespace

BindResult Bind(rt::Engine& engine, size_t index, const std::string& key) {
    BindResult result;
    if (index >= Moves().size() || Reserved(key)) return result;
    rt::PreferenceStore& prefs = engine.prefs();
    // Read before any write, since storing changes what KeyOf resolves. Binding Left punch (4,
    // "j") to "k" finds holder 6, stores "j" for Left kick, then "k" for the punch.
    const std::string old = KeyOf(prefs, index);
    const int holder = MoveWithKey(prefs, key);
    if (holder >= 0 && holder != static_cast<int>(index)) {
        Store(prefs, static_cast<size_t>(holder), old);
        result.swappedWith = holder;
    }
    Store(prefs, index, key);
    prefs.Flush();
    Apply(prefs, engine.input());
    result.bound = true;
    return result;
}

void RestoreDefaults(rt::Engine& engine) {
    rt::PreferenceStore& prefs = engine.prefs();
    for (const Move& m : Moves()) prefs.DeleteKey(m.preference);
    prefs.Flush();
    Apply(prefs, engine.input());
}

void Apply(const rt::PreferenceStore& prefs, rt::Input& input) {
    const std::vector<std::string> bound = KeysOf(prefs);
    // With Walk up on "up", asking for "w" gives "up", while "up" itself gives an empty name, so
    // the arrow has no second role. A key no move uses maps to itself.
    input.keyboard().Remap([&](std::string_view defaultKey) {
        for (size_t i = 0; i < Moves().size(); ++i)
            if (defaultKey == Moves()[i].defaultKey) return bound[i];
        const bool taken = std::find(bound.begin(), bound.end(), defaultKey) != bound.end();
        return taken ? std::string() : std::string(defaultKey);
    });
}

}  // namespace keybindings

void BoundKeys::Awake() { keybindings::Apply(engine().prefs(), engine().input()); }
