#pragma once
#include <string>

#include "runtime/scene/Component.h"

namespace rt {
class GameServicesSdk;
}

// The game's gateway to the game-services provider: sign-in, the player's profile, the
// leaderboard and the cloud score. The provider is the engine's; on a build without one
// nobody signs in and nothing loads.
class GPGSManager : public rt::Component {
public:
    static constexpr const char* kClassName = "GPGSManager";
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

    void Awake() override;

    void InitializeGPGS();
    // Starts a sign-in; SignInCallback gets its answer on a later frame.
    void LogIn();
    void LogOut();
    void SignInCallback(bool success, const std::string& message);
    bool Authenticated() const;
    // The signed-in player's display name, empty when signed out.
    std::string DisplayName() const;
    // Opens the leaderboard screen on the default board; nothing happens when signed out.
    void ShowLeaderboardUI();
    void ShowLeaderboardUI(const std::string& id);

    void SetReportScore(int rank);
    void AutoSaveData();
    void AutoLoadData();

private:
    rt::GameServicesSdk& Sdk() const;
};
