#pragma once
#include <optional>
#include <string>
#include <vector>

#include "runtime/services/GameServicesSdk.h"

// A provider with one account: a sign-in is answered on the next frame, and succeeds unless
// the player is set to refuse it. Counts what the game asked of it.
class AccountServices : public rt::OfflineGameServices {
  public:
    explicit AccountServices(bool signedIn) : signedIn_(signedIn) {}

    void Configure(bool savedGames) override {
        ++configured;
        savedGamesOn = savedGames;
    }
    void SetDefaultLeaderboard(const std::string& id) override { defaultBoard = id; }
    void Authenticate(SignInDone done) override {
        ++signIns;
        Answer([this, done] {
            signedIn_ = accepts;
            done(accepts, accepts ? "" : "cancelled");
        });
    }
    bool SignedIn() const override { return signedIn_; }
    std::optional<rt::LocalUser> User() const override {
        if (!signedIn_) return std::nullopt;
        return rt::LocalUser{"p-17", "Kim", "", {}};
    }
    void SignOut() override {
        ++signOuts;
        signedIn_ = false;
    }
    void ShowLeaderboard(const std::string& id) override { boardsShown.push_back(id); }
    void ShowAchievements() override { ++achievementsShown; }

    bool accepts = true;
    int configured = 0, signIns = 0, signOuts = 0, achievementsShown = 0;
    bool savedGamesOn = false;
    std::string defaultBoard;
    std::vector<std::string> boardsShown;

  private:
    bool signedIn_;
};
