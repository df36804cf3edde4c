#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rt {

// The signed-in player as the provider knows them.
struct LocalUser {
    std::string id;
    std::string displayName;
    std::string avatarImage;
    std::vector<std::string> friends;
};

// What the game asks of a game-services provider: the account and the leaderboard screen.
// Every request is answered exactly once, through its callback, and callbacks run only from
// Poll, which the engine calls on the main thread at the start of every frame.
class GameServicesSdk {
  public:
    using SignInDone = std::function<void(bool success, const std::string& message)>;

    virtual ~GameServicesSdk() = default;

    // One-time set-up, with cloud saves on or off.
    virtual void Configure(bool savedGames) = 0;
    // The board the leaderboard screen opens on when it is given no id.
    virtual void SetDefaultLeaderboard(const std::string& id) = 0;
    virtual void Authenticate(SignInDone done) = 0;
    virtual bool SignedIn() const = 0;
    // The local user while signed in.
    virtual std::optional<LocalUser> User() const = 0;
    virtual void SignOut() = 0;
    // Opens the leaderboard screen on the board `id`, or on the default board when it is empty.
    virtual void ShowLeaderboard(const std::string& id) = 0;

    // Runs the callbacks of the answers that have arrived.
    void Poll();

  protected:
    // Queues a callback for the next Poll.
    void Answer(std::function<void()> callback) { answers_.push_back(std::move(callback)); }

  private:
    std::vector<std::function<void()>> answers_;
};

// The provider of a build without game services: nobody can sign in, so every sign-in is
// answered with a failure and the screens never open.
class OfflineGameServices : public GameServicesSdk {
  public:
    static constexpr const char* kNoServices = "no game services on this device";

    void Configure(bool /*savedGames*/) override {}
    void SetDefaultLeaderboard(const std::string& /*id*/) override {}
    void Authenticate(SignInDone done) override;
    bool SignedIn() const override { return false; }
    std::optional<LocalUser> User() const override { return std::nullopt; }
    void SignOut() override {}
    void ShowLeaderboard(const std::string& /*id*/) override {}
};

}  // namespace rt
