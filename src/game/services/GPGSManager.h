#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/services/GPGSUILayer.h"
#include "runtime/core/ImageFile.h"
#include "runtime/scene/Component.h"
#include "runtime/services/GameServicesSdk.h"
#include "runtime/ui/Label.h"

// The game's one leaderboard and one achievement, as the game-services console issued them
// (configuration values, so a deployment changes them without a build).
struct GPGSIds {
    static std::string leaderboard_ranking();
    static std::string achievement_level();
};

// The game's gateway to the game-services provider: sign-in, the player's profile, the
// leaderboard, the achievement and the cloud score. The provider is the engine's; on a build
// without one nobody signs in and nothing loads.
class GPGSManager : public rt::Component {
  public:
    static constexpr const char* kClassName = "GPGSManager";
    // The object a missing manager is created on carries the configuration object's name, as
    // the game's scenes expect; the configuration object itself is recognised by its component,
    // never by this name, so the two live side by side.
    static constexpr const char* kObjectName = "ConfigData";
    static constexpr const char* kAutoSaveName = "ScoreData";
    // The scene's instance; one is created on a new object when the scene has none.
    static GPGSManager* GetI();

    int LoadState = 0;
    int LoginState = 0;
    int GameTotal = 0;
    int GameWin = 0;
    int GameLose = 0;
    int GameGrade = 0;
    std::string UserName;
    bool isInitialized = false;
    std::map<std::string, bool> unlockedAchievements;
    std::map<std::string, int> pendingIncrements;
    // The branch the snapshot operation started last takes; each operation's own callbacks
    // follow the branch it started with, so overlapping operations do not swap branches.
    bool isSaving = false;
    std::string saveFileName = kAutoSaveName;
    std::optional<rt::ImageFile> coverImage;
    std::string saveText;

    // The test panel and its log label, when the scene has them. Every line the manager logs
    // is kept in `logText` (the latest kLogLines lines) and shown on the label, whether or not
    // the runtime log is on, since the panel is where a tester reads the answers.
    rt::Ref<GPGSUILayer> LinkGPGSUILayer;
    rt::Ref<rt::Label> LogLabel;
    std::string logText;
    static constexpr size_t kLogLines = 30;

    void Awake() override;
    void OnDestroy() override;

    void AddLog(const std::string& line);
    void ClearLog();
    void _On_ClearLogClick();  // NOLINT(bugprone-reserved-identifier): the panel's wired name

    void InitializeGPGS();
    // Starts a sign-in; SignInCallback gets its answer on a later frame.
    void LogIn();
    void LogOut();
    void SignInCallback(bool success, const std::string& message);
    bool Authenticated() const;
    bool ISLogin() const;
    std::optional<rt::LocalUser> GetUserInfoData() const;
    // The signed-in player's display name, empty when signed out.
    std::string DisplayName() const;

    // Opens the leaderboard screen on the default board; nothing happens when signed out.
    void ShowLeaderboardUI();
    void ShowLeaderboardUI(const std::string& id);
    void SetReportScore(int64_t score);
    void SetReportLeaderBoard(const std::string& id, int64_t score);
    void PostToLeaderBoard(int64_t score, const std::string& id,
                           const rt::GameServicesSdk::Done& callback);
    void SetLeaderBoardCallFN(bool ok);

    void ShowAchievementsUI();
    void LoadAchievement();
    void LoadAchievementDatas(const std::vector<rt::AchievementRecord>& records);
    void UnlockAchievement(const std::string& id);
    void DirectSetUnLockAchievement(const std::string& id);
    void DirectAchievementData(const std::string& id, float percent);
    void IncrementAchievement(const std::string& id, int steps);
    void FlushAchievements();
    void SetAchievementCallFN(const std::string& id, bool ok);

    void AutoSaveData();
    void AutoLoadData();
    void SaveToCloud(const std::string& name);
    void LoadFromCloud(const std::string& name);
    void LoadSelectFromCloud();
    // The provider's answers. These forms take the branch from `isSaving`; the operations
    // above bind the branch they started with instead.
    void SavedGameSelected(rt::SelectStatus status, const rt::SnapshotMetadata& metadata);
    void SavedGameOpened(rt::RequestStatus status, const rt::SnapshotMetadata& metadata);
    void SavedGameLoaded(rt::RequestStatus status, const std::vector<uint8_t>& bytes);
    void SavedGameWritten(rt::RequestStatus status, const rt::SnapshotMetadata& metadata);

    void CaptureScreenshot();
    // The local time of day, which the longest-played-time conflict rule compares.
    std::chrono::milliseconds TotalPlayingTime() const;

    // A snapshot's metadata as the log shows it: name, description, cover, whether open, the
    // played time and the local modification time.
    static std::string MetadataFields(const rt::SnapshotMetadata& metadata);

    // "save" followed by the signed 64-bit local-time stamp of `utcNow`.
    static std::string NewSnapshotName(std::chrono::system_clock::time_point utcNow);
    // "Saved Game at " and the local date and time in the general date-time form.
    static std::string SaveDescription(std::chrono::system_clock::time_point now);

  private:
    rt::GameServicesSdk& Sdk() const;
    void OpenSnapshot(const std::string& name, bool writing);
    void OnSelected(bool writing, rt::SelectStatus status, const rt::SnapshotMetadata& metadata);
    void OnOpened(bool writing, rt::RequestStatus status, const rt::SnapshotMetadata& metadata);
    void WriteOpened(const rt::SnapshotMetadata& metadata);
};
