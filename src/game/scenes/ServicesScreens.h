#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/scene/Component.h"
#include "runtime/scene/Scene.h"
#include "runtime/services/GameServicesSdk.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Image.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Toggle.h"

namespace rt {
class BackedGameServices;
}

// The game-services provider's own screens: the sign-in dialog (with account creation), a
// small "Sign in" prompt while nobody is signed in (the dialog opens from it, never by itself
// at the start of the game), the leaderboard, the achievements and the
// saved-game picker. They follow the provider's state every
// frame: the dialog is open exactly while a sign-in waits for the player. Each screen is a
// modal window, so nothing behind it acts on keys while it is open, and Escape closes it.
class ServicesScreens : public rt::Component {
  public:
    rt::GameObject* signInWindow = nullptr;
    rt::InputField* account = nullptr;
    rt::InputField* password = nullptr;
    rt::InputField* displayName = nullptr;
    rt::Toggle* remember = nullptr;
    rt::Widget* signInButton = nullptr;
    rt::Label* message = nullptr;
    rt::GameObject* prompt = nullptr;
    // Under the prompt: why the last sign-in failed, while that is why nobody is signed in.
    rt::Label* promptReason = nullptr;

    static constexpr int kBoardRows = 10;
    static constexpr int kAchievementRows = 6;
    static constexpr int kPickerRows = 6;
    struct BoardRow {
        rt::Label* rank = nullptr;
        rt::Label* name = nullptr;
        rt::Label* score = nullptr;
    };
    rt::GameObject* boardWindow = nullptr;
    rt::Label* boardTitle = nullptr;
    rt::Label* boardStatus = nullptr;
    std::vector<BoardRow> boardRows;
    rt::GameObject* achievementWindow = nullptr;
    rt::Label* achievementStatus = nullptr;
    std::vector<rt::Label*> achievementRows;
    rt::GameObject* pickerWindow = nullptr;
    rt::Label* pickerTitle = nullptr;
    rt::Label* pickerStatus = nullptr;
    std::vector<rt::Button*> pickerRows;
    std::vector<rt::Button*> pickerDeletes;
    // Each row's cover thumbnail: the snapshot's picture, or a plain placeholder.
    std::vector<rt::Image*> pickerCovers;
    // A cover claiming a larger side is not decoded (a small file may declare a huge picture).
    static constexpr int kMaxCoverSide = 2048;
    static constexpr rt::Color kCoverPlaceholder{0.22f, 0.26f, 0.34f, 1.0f};
    rt::Button* pickerCreate = nullptr;

    // "1:02:03" for a played time.
    static std::string PlayedText(std::chrono::milliseconds played);
    // The local date and time of a moment in milliseconds since the epoch, "-" for 0.
    static std::string DateText(int64_t epochMillis);

    static constexpr const char* kNameRule =
        "Display names: Latin-1 letters, digits and symbols only, no commas.";

    void Awake() override;
    void Start() override;
    // Enter in the lobby's ID or password field while signed out.
    void OnLobbyFieldSubmit();
    void Update() override;
    void OnDestroy() override;

    void OnSignIn();
    void OnCreateAccount();
    void OnCancel();
    void OnPrompt();
    void CloseBoard();
    void CloseAchievements();
    void OnPick(int row);
    void OnDelete(int row);
    void OnCreateSave();
    void OnClosePicker();

  private:
    rt::BackedGameServices* Provider();
    void DropRequests();
    void CloseAllBut(const rt::GameObject* keep);
    void Submit(bool create);
    void FollowSignIn(rt::BackedGameServices* p);
    void OpenBoard(const std::string& board);
    void OpenAchievements();
    void OpenPicker(const rt::GameServicesSdk::PickerRequest& request);
    void ListPicker();
    void ShowCover(size_t row, const std::vector<uint8_t>& png);
    void DropCovers();
    void ShowRows(const std::vector<rt::ScoreRow>& rows);
    bool pickerShown_ = false;
    unsigned pickerMax_ = 0;
    // Bumped by every listing and on close, so a cover that arrives late for an old list is
    // dropped.
    uint64_t listing_ = 0;
    std::vector<rt::SnapshotMetadata> listed_;
    bool dialogShown_ = false;
    std::string missing_;
    // Enter in the lobby's own ID or password field asked for a sign-in with them: the dialog
    // submits them as soon as it opens.
    bool submitOnShow_ = false;
    // What the dialog copied from the lobby's fields, said on its message line.
    std::string taken_;
};

// Builds the screens on a canvas of their own, above the scene's other canvases.
void BuildServicesScreens(rt::Scene& scene);
