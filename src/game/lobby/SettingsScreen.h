#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/audio/AudioClip.h"
#include "runtime/scene/Component.h"
#include "runtime/ui/Button.h"

namespace rt {
class Dropdown;
class Label;
class Slider;
class Toggle;
}  // namespace rt

// A button that binds a key: pressed, it asks for a key and the next one pressed is chosen.
// Escape (or the pad's B, or a press elsewhere) lets go without a change.
class KeyBindingButton : public rt::Button {
  public:
    static constexpr const char* kAsk = "Press a key...";
    rt::Label* caption = nullptr;
    std::function<void(const std::string& key)> onChosen;
    // A key that cannot be bound was pressed; the capture goes on.
    std::function<void(const std::string& key)> onRefused;

    bool capturing() const { return capturing_; }
    // The key shown while not capturing.
    void Show(const std::string& key);

    bool OnSubmit() override;
    bool CapturesKeys() const override { return capturing_; }
    void OnCapturedKey(std::string_view key) override;
    bool OnCancel() override;
    void Update() override;

  private:
    void Stop();
    bool capturing_ = false;
    std::string shown_;
};

// The settings screen over the lobby: the overall, effects, music and interface volumes, full
// screen or a window and the window's size, the computer's level, and a key for every move.
// Each change is stored at once and heard, seen or played with on the next frame.
class SettingsScreen : public rt::Component {
  public:
    rt::GameObject* window = nullptr;  // a modal window, inactive while closed
    rt::Slider* master = nullptr;
    rt::Slider* effects = nullptr;
    rt::Slider* music = nullptr;
    rt::Slider* interfaceVolume = nullptr;
    rt::Toggle* fullScreen = nullptr;
    rt::Dropdown* windowSize = nullptr;
    rt::Dropdown* difficulty = nullptr;
    std::vector<KeyBindingButton*> keys;  // in the order of keybindings::Moves()
    rt::Label* message = nullptr;
    // The world sound a change of the overall or effects level plays.
    rt::AudioClip preview;

    // The window sizes offered on a display of this size: the common ones that fit inside it,
    // smallest first; the display's own size when none does.
    static std::vector<std::pair<int, int>> WindowSizes(int displayWidth, int displayHeight);
    static std::string SizeText(int width, int height);

    void Open();
    void Close();
    bool IsOpen() const;
    void Update() override;
    void OnDestroy() override;

    // The sound a level's change plays, so that the player hears the new level: a world sound
    // (the overall and effects levels), the menus' press, or none (the music is heard anyway).
    enum class Preview { None, World, Menu };
    void OnVolume(rt::Slider* slider, const char* preference, Preview preview);
    void OnFullScreen();
    void OnWindowSize();
    void OnDifficulty();
    void OnKeyChosen(size_t move, const std::string& key);
    void OnKeyRefused(const std::string& key);
    void OnRestoreDefaults();

  private:
    void Fill();
    void ShowKeys();
    void PlayPreview(Preview kind);
    std::vector<std::pair<int, int>> sizes_;
    double lastPreview_ = -1.0;
    Preview due_ = Preview::None;  // a preview waiting for the gap after the last one
};
