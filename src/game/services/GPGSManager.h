#pragma once
#include <string>

#include "runtime/scene/Component.h"

// The game-services account: sign-in, the player's profile, the leaderboard and the cloud
// score. Until a provider is plugged in it reports nobody signed in and nothing loaded.
class GPGSManager : public rt::Component {
public:
    static constexpr const char* kClassName = "GPGSManager";
    // The scene's instance; one is created on a new object when the scene has none.
    static GPGSManager* GetI();

    int LoginState = 0;
    int LoadState = 0;
    int GameGrade = 0;
    int GameTotal = 0;
    int GameWin = 0;
    int GameLose = 0;

    bool Authenticated() const { return authenticated_; }
    std::string DisplayName() const { return displayName_; }

    // Sign-in, sign-out and the leaderboard screen. Until a provider is plugged in they change
    // nothing: nobody signs in.
    void LogIn();
    void LogOut();
    void ShowLeaderboard();
    // Tests stand in for a provider's sign-in result.
    void SetSignedInForTesting(bool signedIn, std::string displayName);

    void SetReportScore(int rank);
    void AutoSaveData();
    void AutoLoadData();

private:
    bool authenticated_ = false;
    std::string displayName_;
};
