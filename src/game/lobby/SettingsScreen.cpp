/*
 * Moves the player's settings between the preference store and the screen's controls. Open fills
 * the controls from the store and from the engine's screen state before the window shows; the
 * On... handlers carry a changed control the other way and store it. A volume step is only set in
 * the store and is flushed by Close or OnDestroy, and its preview sounds share one time gap kept
 * in lastPreview_ and due_. A KeyBindingButton knows nothing of the store: it runs the capture and
 * hands the key to its callbacks, while OnKeyChosen binds it and shows all the keys again.
 */
#include "game/lobby/SettingsScreen.h"

#include <algorithm>
#include <cstdlib>

#include "game/fighter/Difficulty.h"
#include "game/lobby/KeyBindings.h"
#include "game/lobby/LoginRoom.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/audio/Audio.h"
#include "runtime/audio/AudioLevels.h"
#include "runtime/audio/AudioListener.h"
#include "runtime/audio/MusicSource.h"
#include "runtime/platform/SdlWindow.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/InterfaceSounds.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Slider.h"
#include "runtime/ui/Toggle.h"
#include "runtime/ui/UiSystem.h"

namespace {
// A drag through the effects level would otherwise play a sound every frame.
constexpr double kPreviewGap = 0.2;

// An absent entry has to be told apart from a stored 0, because GetInt reads 0 for both and a new
// player would start silent. A stored 250 comes back as 100 and -5 as 0; the fallback is returned
// as it is.
int StoredPercent(const rt::PreferenceStore& prefs, const char* key, int fallback) {
    return prefs.HasKey(key) ? std::clamp(prefs.GetInt(key), 0, 100) : fallback;
}
}  // namespace

// ---- KeyBindingButton

void KeyBindingButton::Show(const std::string& key) {
    // The text is kept even while a capture runs, so that Stop can put it back; the caption itself
    // is left alone then and goes on asking.
    shown_ = key.empty() ? std::string("-") : keybindings::Label(key);
    if (caption && !capturing_) caption->text = shown_;
}

// A press toggles the capture: the first one starts it and a second one ends it with the old key
// still shown. A button that is not interactable reports the press as unused.
bool KeyBindingButton::OnSubmit() {
    if (!interactable) return false;
    engine().ui().NotePress();
    if (capturing_) {
        Stop();
        return true;
    }
    // Update drops a capture whose button lacks the focus, so the SetFocus below also keeps this
    // one alive past the next Update.
    capturing_ = true;
    // The keys reach a capture only through the focus, so a click gives it the focus too.
    engine().ui().SetFocus(this, true);
    if (caption) caption->text = kAsk;
    return true;
}

// Escape ends the capture with no callback, a reserved key goes to onRefused with the capture
// still running, and any other key ends it and goes to onChosen.
void KeyBindingButton::OnCapturedKey(std::string_view key) {
    if (key == "escape") {
        Stop();
        return;
    }
    const std::string k(key);
    if (keybindings::Reserved(k)) {
        if (onRefused) onRefused(k);
        return;
    }
    // The capture ends first, so a Show reached from onChosen finds capturing_ false and writes
    // the new key to the caption at once.
    Stop();
    if (onChosen) onChosen(k);
}

// True only when there was a capture to end, so the caller can tell whether the cancel was used up
// here.
bool KeyBindingButton::OnCancel() {
    if (!capturing_) return false;
    Stop();
    return true;
}

// The focus moved on (a click elsewhere, the pad's stick): the question is no longer asked.
void KeyBindingButton::Update() {
    if (capturing_ && engine().ui().focus() != this) Stop();
}

// Each way out of a capture passes through here, which keeps the caption and capturing_ in step.
void KeyBindingButton::Stop() {
    capturing_ = false;
    if (caption) caption->text = shown_;
}

// ---- SettingsScreen

std::vector<std::pair<int, int>> SettingsScreen::WindowSizes(int displayWidth, int displayHeight) {
    // Listed by rising width, so the filtered list needs no sorting. A 1366 x 768 display is
    // offered the first four.
    static constexpr std::pair<int, int> kCommon[] = {{800, 600},   {1024, 768}, {1280, 720},
                                                      {1366, 768},  {1600, 900}, {1920, 1080},
                                                      {2560, 1440}, {3840, 2160}};
    std::vector<std::pair<int, int>> fit;
    for (const auto& s : kCommon)
        if (s.first <= displayWidth && s.second <= displayHeight) fit.push_back(s);
    // A 640 x 480 display fits none of the common sizes and is offered its own. When a dimension
    // is 0 or less the list stays empty, which OnWindowSize has to expect.
    if (fit.empty() && displayWidth > 0 && displayHeight > 0)
        fit.emplace_back(displayWidth, displayHeight);
    return fit;
}

std::string SettingsScreen::SizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

void SettingsScreen::Open() {
    if (!window) return;
    // Filled at each opening, since F11 or the lobby may have changed a value while the screen was
    // closed.
    Fill();
    if (message) message->text.clear();
    window->SetActive(true);
}

// Closing a screen that is already closed does nothing, so the store is not flushed a second time.
void SettingsScreen::Close() {
    if (!window || !window->activeSelf()) return;
    window->SetActive(false);
    // The volumes are stored as they move and written out once, here, not on every step.
    engine().prefs().Flush();
    // The lobby's own list of levels shows what was chosen here.
    if (LoginRoom* room = scene().FindObjectOfType<LoginRoom>(); room && room->m_Difficulty)
        room->m_Difficulty->SetValue(engine().prefs().GetInt(prefkeys::Difficulty) + 1, false);
}

bool SettingsScreen::IsOpen() const { return window && window->activeSelf(); }

// A scene can go away with the screen still open; the volume steps set since it opened are flushed
// here instead of in Close.
void SettingsScreen::OnDestroy() {
    if (IsOpen()) engine().prefs().Flush();
}

void SettingsScreen::Fill() {
    const rt::PreferenceStore& prefs = engine().prefs();
    const struct {
        rt::Slider* slider;
        const char* preference;
        int fallback;
    } levels[] = {
        {master, rt::AudioLevels::kMasterPreference, rt::AudioLevels::kDefaultVolume},
        {effects, rt::AudioLevels::kEffectsPreference, rt::AudioLevels::kDefaultVolume},
        {music, rt::MusicSource::kVolumePreference, rt::MusicSource::kDefaultVolume},
        {interfaceVolume, rt::InterfaceSounds::kVolumePreference,
         rt::InterfaceSounds::kDefaultVolume},
    };
    for (const auto& l : levels)
        if (l.slider) l.slider->SetValue(StoredPercent(prefs, l.preference, l.fallback), false);
    const rt::Screen& screen = engine().screen();
    // forceWindowed overrides the full screen wish, so the toggle reads off while it is set.
    if (fullScreen) fullScreen->SetIsOn(screen.fullScreen && !screen.forceWindowed, false);
    // sizes_ and the dropdown's options keep the same order, because OnWindowSize uses the chosen
    // option's index to look up the size here.
    sizes_ = WindowSizes(screen.displayWidth, screen.displayHeight);
    if (windowSize) {
        windowSize->options.clear();
        for (const auto& [w, h] : sizes_) windowSize->options.push_back(SizeText(w, h));
        // The chosen size, else the one nearest the window's present size.
        const int wantW = screen.windowWidth > 0 ? screen.windowWidth : screen.width;
        const int wantH = screen.windowHeight > 0 ? screen.windowHeight : screen.height;
        int best = 0;
        // -1 means nothing has been compared yet. The gap is the width difference plus the height
        // difference: for a 1300 x 700 window, 1280 x 720 scores 20 + 20 = 40 and 1366 x 768
        // scores 66 + 68 = 134, so index 2 wins. On a tie the earlier, smaller size stays.
        long bestGap = -1;
        for (size_t i = 0; i < sizes_.size(); ++i) {
            const long gap = std::labs(static_cast<long>(sizes_[i].first - wantW)) +
                             std::labs(static_cast<long>(sizes_[i].second - wantH));
            if (bestGap < 0 || gap < bestGap) {
                bestGap = gap;
                best = static_cast<int>(i);
            }
        }
        windowSize->SetValue(best, false);
    }
    // Stored levels start at -1 and list entries at 0, hence the + 1: Normal, stored as 0, selects
    // entry 1.
    if (difficulty)
        difficulty->SetValue(
            static_cast<int>(DifficultyFromStored(prefs.GetInt(prefkeys::Difficulty))) + 1, false);
    ShowKeys();
}

// Shows all the keys again, not just one, since a swap changes two moves. The loop stops at the
// shorter of the two lists.
void SettingsScreen::ShowKeys() {
    const rt::PreferenceStore& prefs = engine().prefs();
    for (size_t i = 0; i < keys.size() && i < keybindings::Moves().size(); ++i)
        if (keys[i]) keys[i]->Show(keybindings::KeyOf(prefs, i));
}

void SettingsScreen::OnVolume(rt::Slider* slider, const char* preference, Preview preview) {
    if (!slider) return;
    // Stored before the preview, because PlayPreview brings the audio levels up to date and then
    // plays.
    engine().prefs().SetInt(preference, slider->value());
    if (preview != Preview::None) PlayPreview(preview);
}

void SettingsScreen::Update() {
    // F11 and Alt+Enter switch the window while the screen is open too.
    if (IsOpen() && fullScreen) {
        const rt::Screen& s = engine().screen();
        fullScreen->SetIsOn(s.fullScreen && !s.forceWindowed, false);
    }
    // A change too soon after the last sound waited for the gap, so that the last level of a
    // drag is heard too.
    if (due_ != Preview::None && engine().time().sinceStartup - lastPreview_ >= kPreviewGap)
        PlayPreview(due_);
}

// Plays at once when the last sound is at least kPreviewGap old, else leaves the kind in due_ for
// Update; a later request replaces a waiting one. After a sound at 10.00, changes at 10.05 and
// 10.15 stay silent and one sound follows in the first frame from 10.20 on. The starting value of
// -1 lets the very first preview through.
void SettingsScreen::PlayPreview(Preview kind) {
    const double now = engine().time().sinceStartup;
    if (lastPreview_ >= 0.0 && now - lastPreview_ < kPreviewGap) {
        due_ = kind;
        return;
    }
    // Cleared before anything plays, or Update would repeat the preview after every gap.
    due_ = Preview::None;
    lastPreview_ = now;
    // The level takes effect before the sound, so the sound is heard at the new level.
    if (auto* levels = scene().FindObjectOfType<rt::AudioLevels>()) levels->Update();
    if (kind == Preview::Menu) {
        engine().ui().NotePress();
        return;
    }
    if (preview.path.empty()) return;
    // Placed at the listener so that distance does not change the loudness being judged; with no
    // listener the origin serves.
    rt::Vector3 at(0.0f);
    if (auto* ear = scene().FindObjectOfType<rt::AudioListener>()) at = ear->transform().position();
    engine().audio().PlayClipAtPoint(preview, at);
}

void SettingsScreen::OnFullScreen() {
    if (!fullScreen) return;
    rt::PreferenceStore& prefs = engine().prefs();
    const bool full = fullScreen->isOn;
    prefs.SetInt(rt::SdlWindow::kFullScreenPreference, full ? 1 : 0);
    prefs.Flush();
    // The window's size goes along in both cases, so switching full screen off returns to the size
    // chosen before.
    const rt::Screen& s = engine().screen();
    engine().SetWindowMode(full, s.windowWidth, s.windowHeight);
}

// A size is a window's: choosing one leaves full screen for a window of that size.
void SettingsScreen::OnWindowSize() {
    if (!windowSize || sizes_.empty()) return;
    const auto [w, h] = sizes_[static_cast<size_t>(
        std::clamp(windowSize->value(), 0, static_cast<int>(sizes_.size()) - 1))];
    rt::PreferenceStore& prefs = engine().prefs();
    prefs.SetInt(rt::SdlWindow::kWindowWidthPreference, w);
    prefs.SetInt(rt::SdlWindow::kWindowHeightPreference, h);
    prefs.SetInt(rt::SdlWindow::kFullScreenPreference, 0);
    prefs.Flush();
    // The stored full screen wish has just become 0, and the toggle has to agree with it.
    if (fullScreen) fullScreen->SetIsOn(false, false);
    engine().SetWindowMode(false, w, h);
}

void SettingsScreen::OnDifficulty() {
    if (!difficulty) return;
    // The reverse of the shift in Fill: entries 0, 1 and 2 become -1, 0 and 1.
    const Difficulty level = DifficultyFromStored(difficulty->value() - 1);
    engine().prefs().SetInt(prefkeys::Difficulty, static_cast<int>(level));
    engine().prefs().Flush();
}

void SettingsScreen::OnKeyChosen(size_t move, const std::string& key) {
    // Read before Bind overwrites it, since the swap message needs it. If one move held J and
    // takes K from another, the message says that the other now takes J.
    const std::string before = keybindings::KeyOf(engine().prefs(), move);
    const keybindings::BindResult r = keybindings::Bind(engine(), move, key);
    ShowKeys();
    if (!message || !r.bound) return;
    const auto& moves = keybindings::Moves();
    // A negative swappedWith means that no other move held the key.
    if (r.swappedWith >= 0) {
        message->text = keybindings::Label(key) + " was " +
                        moves[static_cast<size_t>(r.swappedWith)].name +
                        "'s key: " + moves[static_cast<size_t>(r.swappedWith)].name +
                        " now takes " + keybindings::Label(before) + ".";
    } else {
        message->text = std::string(moves[move].name) + ": " + keybindings::Label(key) + ".";
    }
}

void SettingsScreen::OnKeyRefused(const std::string& key) {
    if (message)
        message->text = keybindings::Label(key) +
                        " is kept for the menus and the window; press another key, or Escape.";
}

void SettingsScreen::OnRestoreDefaults() {
    keybindings::RestoreDefaults(engine());
    // The buttons hold their own copy of the text and would go on showing the old keys without
    // this.
    ShowKeys();
    if (message) message->text = "Every move has its first key again.";
}
