/*
 * Builds the settings window in code and connects its controls to a SettingsScreen component.
 * Small row helpers create a caption and a control at fixed page coordinates, and BuildSettings
 * keeps pointers to the controls in the screen, then points their callbacks back at it. A change
 * made by the player therefore runs from the control through a lambda to a screen method. The
 * builder leaves the window hidden and gives the sliders no starting value; the button it adds
 * outside the window calls Open.
 */
#include "game/scenes/SettingsBuild.h"

#include <string>
#include <vector>

#include "game/fighter/Difficulty.h"
#include "game/lobby/KeyBindings.h"
#include "game/lobby/SettingsScreen.h"
#include "runtime/audio/AudioLevels.h"
#include "runtime/audio/MusicSource.h"
#include "runtime/core/Assets.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/InterfaceSounds.h"
#include "runtime/ui/ModalWindow.h"
#include "runtime/ui/Slider.h"
#include "runtime/ui/Toggle.h"

using uibuild::Place;

namespace {
constexpr rt::Color kHeading = uibuild::kPageOutline;
constexpr rt::Color kNote{1.0f, 0.85f, 0.3f, 1.0f};

// Two columns on the frame, measured from its top-left corner: the sound, the screen and the
// computer on the left, the keys on the right.
constexpr float kLeft = 60.0f;
// Captions run from kLeft to 10 units short of this, so they are 310 wide. The controls end at 380
// + 420 = 800, which leaves 100 units before the right column at kRight.
constexpr float kLeftControl = 380.0f;
constexpr float kLeftControlWidth = 420.0f;
constexpr float kRight = 900.0f;
constexpr float kKeyX = 1350.0f;
constexpr float kKeyWidth = 290.0f;
constexpr float kRowHeight = 60.0f;
// The step from one key row to the next. The label and button are 6 units shorter, 48, and that
// difference is the gap between rows.
constexpr float kKeyRow = 54.0f;
constexpr float kKeyTop = 160.0f;

// Takes y as a distance down from the top edge and negates it, because the layout's own y axis
// points up. At(60, 110, ...) lies 110 units below the top.
Place At(float x, float y, float w, float h) { return Place{{0, 1}, {0, 1}, {x, -y}, {w, h}}; }

rt::Label& Text(rt::Scene& scene, rt::Transform& parent, const std::string& name, const Place& p,
                const std::string& text, float fontSize) {
    auto& l = uibuild::AddLabel(scene, parent, name, p, text, fontSize);
    l.align = rt::TextAlign::Left;
    return l;
}

rt::Label& Heading(rt::Scene& scene, rt::Transform& parent, const std::string& name, float x,
                   float y, const std::string& text) {
    auto& l = Text(scene, parent, name, At(x, y, 700, 50), text, 34);
    l.color = kHeading;
    return l;
}

rt::Slider& VolumeRow(rt::Scene& scene, rt::Transform& parent, const std::string& name, float y,
                      const std::string& text) {
    Text(scene, parent, name + "Label", At(kLeft, y, kLeftControl - kLeft - 10, kRowHeight), text,
         28);
    auto& s = scene.CreateObject(name, &parent).AddComponent<rt::Slider>();
    uibuild::Apply(s, At(kLeftControl, y, kLeftControlWidth, kRowHeight));
    // One character, not a literal: GCC 12 at -O2 warns falsely (-Wrestrict) on assigning a
    // literal here once this is inlined.
    s.suffix.assign(1, '%');
    return s;
}

// The options may be empty, as for the window size, and the row is still built. The list is taken
// by value so that a caller can move its own in.
rt::Dropdown& ChoiceRow(rt::Scene& scene, rt::Transform& parent, const std::string& name, float y,
                        const std::string& text, std::vector<std::string> options) {
    Text(scene, parent, name + "Label", At(kLeft, y, kLeftControl - kLeft - 10, kRowHeight), text,
         28);
    auto& d = scene.CreateObject(name, &parent).AddComponent<rt::Dropdown>();
    uibuild::Apply(d, At(kLeftControl, y, kLeftControlWidth, kRowHeight));
    d.options = std::move(options);
    d.itemHeight = 44.0f;
    d.fontSize = 26.0f;
    return d;
}

// The move number indexes keybindings::Moves() directly, so it must be below that list's size. It
// also makes the object names unique, such as Key0 and Key0Label.
KeyBindingButton& KeyRow(rt::Scene& scene, rt::Transform& parent, size_t move, float y) {
    const keybindings::Move& m = keybindings::Moves()[move];
    const std::string name = std::string("Key") + std::to_string(move);
    Text(scene, parent, name + "Label", At(kRight, y, kKeyX - kRight - 10, kKeyRow - 6), m.name,
         26);
    rt::GameObject& g = scene.CreateObject(name, &parent);
    auto& b = g.AddComponent<KeyBindingButton>();
    uibuild::Apply(b, At(kKeyX, y, kKeyWidth, kKeyRow - 6));
    b.rounding = 8.0f;
    auto& caption = scene.CreateObject("Text", &g.transform()).AddComponent<rt::Label>();
    caption.stretch = true;
    caption.fontSize = 26.0f;
    // The button gets a pointer to its caption, a child object stretched over it, and the text is
    // left unset here.
    b.caption = &caption;
    return b;
}
}  // namespace

// The screen component sits on the canvas, not on the window, so hiding the window does not
// deactivate the object that owns the callbacks' target.
SettingsScreen& BuildSettings(rt::Scene& scene, rt::Transform& buttonParent, const Place& place,
                              float fontSize) {
    rt::GameObject& canvas = uibuild::Canvas(scene, "Settings");
    auto& screen = canvas.AddComponent<SettingsScreen>();
    screen.preview = rt::AudioClip{"punch", rt::Assets::Path("sounds/punch.wav")};

    rt::GameObject& w = scene.CreateObject("Window", &canvas.transform());
    rt::Transform& f = uibuild::AddPage(scene, w, {1700, 1000}).transform();
    uibuild::AddLabel(scene, f, "Title", Place{{0.5f, 1}, {0.5f, 1}, {0, -20}, {1500, 64}},
                      "Settings", 48);

    Heading(scene, f, "SoundHeading", kLeft, 110, "Sound");
    screen.master = &VolumeRow(scene, f, "Master", 170, "Master volume");
    screen.effects = &VolumeRow(scene, f, "Effects", 240, "Effects");
    screen.music = &VolumeRow(scene, f, "Music", 310, "Music");
    screen.interfaceVolume = &VolumeRow(scene, f, "Interface", 380, "Menus");
    // The lambdas copy this pointer, so the screen must outlive every control that can still call
    // back.
    SettingsScreen* s = &screen;
    screen.master->onValueChanged = [s] {
        s->OnVolume(s->master, rt::AudioLevels::kMasterPreference, SettingsScreen::Preview::World);
    };
    screen.effects->onValueChanged = [s] {
        s->OnVolume(s->effects, rt::AudioLevels::kEffectsPreference,
                    SettingsScreen::Preview::World);
    };
    screen.music->onValueChanged = [s] {
        s->OnVolume(s->music, rt::MusicSource::kVolumePreference, SettingsScreen::Preview::None);
    };
    screen.interfaceVolume->onValueChanged = [s] {
        s->OnVolume(s->interfaceVolume, rt::InterfaceSounds::kVolumePreference,
                    SettingsScreen::Preview::Menu);
    };

    Heading(scene, f, "ScreenHeading", kLeft, 470, "Screen");
    auto& full = scene.CreateObject("FullScreen", &f).AddComponent<rt::Toggle>();
    uibuild::Apply(full, At(kLeft, 530, 500, kRowHeight));
    full.text = "Full screen";
    full.onValueChanged = [s] { s->OnFullScreen(); };
    screen.fullScreen = &full;
    screen.windowSize = &ChoiceRow(scene, f, "WindowSize", 600, "Window size", {});
    screen.windowSize->onValueChanged = [s] { s->OnWindowSize(); };

    Heading(scene, f, "ComputerHeading", kLeft, 690, "Computer");
    std::vector<std::string> levels;
    // The order fixes the dropdown's indices: Easy is 0, Normal 1 and Hard 2. Code that turns an
    // index into a Difficulty depends on it.
    for (Difficulty d : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard})
        levels.emplace_back(DifficultyName(d));
    screen.difficulty = &ChoiceRow(scene, f, "Difficulty", 750, "Level", std::move(levels));
    screen.difficulty->onValueChanged = [s] { s->OnDifficulty(); };

    Heading(scene, f, "KeysHeading", kRight, 110, "Keys");
    // Row i, the callback's captured i and screen.keys[i] all refer to Moves()[i], so the buttons
    // must be added in that order. Row 3, for example, starts at 160 + 3 * 54 = 322.
    for (size_t i = 0; i < keybindings::Moves().size(); ++i) {
        KeyBindingButton& b = KeyRow(scene, f, i, kKeyTop + static_cast<float>(i) * kKeyRow);
        b.onChosen = [s, i](const std::string& key) { s->OnKeyChosen(i, key); };
        b.onRefused = [s](const std::string& key) { s->OnKeyRefused(key); };
        screen.keys.push_back(&b);
    }
    // Placed below twelve key rows, at 160 + 12 * 54 + 10 = 818. A thirteenth row would start at
    // 808 and overlap it, so a longer list of moves needs this button moved.
    uibuild::AddButton(scene, f, "RestoreDefaults",
                       At(kKeyX, kKeyTop + 12 * kKeyRow + 10, kKeyWidth, 60), "Restore defaults",
                       26, [s] { s->OnRestoreDefaults(); });

    // Starts empty and is 1260 wide, ending at 1320, 30 units before the key buttons. Its bottom
    // at 890 stays just above the Close button, whose top is at 1000 - 24 - 76 = 900.
    auto& note = Text(scene, f, "Message", At(kLeft, 840, kKeyX - kLeft - 30, 50), "", 26);
    note.color = kNote;
    screen.message = &note;

    uibuild::AddButton(scene, f, "Close", Place{{0.5f, 0}, {0.5f, 0}, {0, 24}, {260, 76}}, "Close",
                       34, [s] { s->Close(); });
    auto& modal = w.AddComponent<rt::ModalWindow>();
    // The master slider has to exist by now, since its pointer is handed over as the first control
    // to take focus.
    modal.defaultFocus.Reset(screen.master);
    modal.onCancel = [s] { s->Close(); };
    w.SetActive(false);
    screen.window = &w;

    // Goes under the caller's parent, because a button inside the hidden window could not open it.
    uibuild::AddButton(scene, buttonParent, "Settings", place, "Settings", fontSize,
                       [s] { s->Open(); });
    return screen;
}
