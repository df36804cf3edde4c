#pragma once
#include <string>
#include <vector>

#include "game/fighter/FighterCommand.h"
#include "game/fighter/MatchView.h"
#include "game/match/ScoreBook.h"
#include "game/net/MatchLink.h"
#include "game/services/CloudScoreOwner.h"
#include "runtime/audio/Audio.h"
#include "runtime/net/NetEvents.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"

class CharacterStatus;

// A field the whole match reads and only its owner writes: it reads as a `T` anywhere, and
// assigning it compiles only inside `Owner`.
template <class T, class Owner>
class OwnedField {
  public:
    operator const T&() const { return value_; }  // NOLINT(google-explicit-constructor)
    const T& get() const { return value_; }

  private:
    friend Owner;
    OwnedField(T v = T{}) : value_(v) {}  // NOLINT(google-explicit-constructor)
    OwnedField& operator=(T v) {
        value_ = v;
        return *this;
    }
    T value_;
};

// Where this device stands in an online match; published as the int `StartGame`.
enum class OnlinePhase : int { None = 0, Connecting = 1, Running = 2 };
// The network role the player chose with the host and join buttons; published as `n_Mode`.
enum class NetRole : int { None = 0, Hosting = 1, Joining = 2 };
// How the match scene is played; published as `m_Mode`. The stored "Mode" is taken as it is,
// so a value outside these three is kept (and scores as single play without being saved).
enum class PlayMode : int { GameServices = 0, OnlineMatch = 1, Single = 2 };

// The centre of the match scene: who fights, bout start and restart, the clock, the end of a
// bout and its result, the score, the action relays and the chat panel.
class GameRuleCtrl : public rt::Component,
                     public rt::RemoteCallable,
                     public rt::SceneSingleton<GameRuleCtrl>,
                     public ScoreBook,
                     public MatchView,
                     public MatchLink,
                     public CloudScoreOwner {
  public:
    static constexpr const char* kClassName = "GameRuleCtrl";
    static constexpr const char* kBannerStart = "-    Game Start    -";
    static constexpr const char* kBannerWin = "-    You Win    -";
    static constexpr const char* kBannerLose = "-    You Lose    -";
    static constexpr const char* kBannerOver = "-    Game Over    -";

    rt::Ref<rt::GameObject> CoPlayer;
    rt::Ref<rt::GameObject> CoEnemy;
    std::string OnPlayer = "OnPlayer";  // network fighter template
    std::string OnEnemy;
    rt::GameObject* OffPlayer = nullptr;
    rt::GameObject* OffEnemy = nullptr;
    rt::Ref<rt::GameObject> NetPlayer;
    rt::Button* HostButton = nullptr;
    rt::Button* JoinButton = nullptr;
    float timeRemaining = 300.0f;
    bool gameOver = false;
    bool gameClear = false;
    float sceneChangeTime = 3.0f;
    rt::Label* ChatObject = nullptr;
    rt::InputField* Command = nullptr;
    rt::AudioClip Sound_Start, Sound_Win, Sound_Lose, Sound_End, Sound_Coin;
    OwnedField<int, GameRuleCtrl> m_Mode{0};  // a PlayMode
    int m_Sound = 1;
    int m_Hint = 0;
    int m_AL = 0;
    int m_AL2 = 0;
    std::vector<std::string> m_Button;           // host/join faces: idle, searching, match running
    OwnedField<int, GameRuleCtrl> n_Mode{0};     // a NetRole
    OwnedField<int, GameRuleCtrl> StartGame{0};  // an OnlinePhase
    int scanCount = 0;  // kept: the search's log line prints it, though nothing advances it
    std::string LoginName;
    std::string UserName = "user01";
    std::string UserName2 = "#Android";
    OwnedField<int, GameRuleCtrl> GameStatus{0};
    OwnedField<int, GameRuleCtrl> TimeCheck{0};  // 1 once the running bout is counted
    int GameFirst = 1;
    OwnedField<int, GameRuleCtrl> confirmOpen{0};  // 1 while a confirmation of ours is open
    std::vector<std::string> triedHosts;
    rt::RoutineId findRoutine = 0;

    void Awake() override;
    void Start() override;
    void Update() override;
    // Counts the bout ten seconds in and asks for the cloud save: after every Update of the
    // frame, where the clock the HUD draws this frame already stands.
    void LateUpdate() override;
    // Hands back a time scale the pause took, so the next scene runs at the player's own.
    void OnDestroy() override;
    const rt::MessageTable& Messages() const override;
    const rt::MessageTable& RemoteCalls() const override;

    OnlinePhase phase() const { return static_cast<OnlinePhase>(StartGame.get()); }
    NetRole netRole() const { return static_cast<NetRole>(n_Mode.get()); }
    PlayMode playMode() const { return static_cast<PlayMode>(m_Mode.get()); }
    // The one test every fighter part makes: this device is a network server or client and
    // an online match runs, so moves and damage travel as remote calls.
    bool OnlineMatchRunning() const override;
    // Game-services play or an online match, as opposed to single play: the opponent is
    // "#Waitor" until a greeting names one, and the score lives in the cloud save.
    bool ServicesOrOnlinePlay() const { return m_Mode <= 1; }

    // What the connection manager reports, and the rule decides what follows: a connection
    // to a host was made (the greeting goes next), an attempt failed, a player left, this
    // client lost its host.
    void OnConnectedToHost() override;
    void OnJoinStep(rt::Matchmaker::JoinStep step) override;
    void OnConnectFailed(rt::ConnectError error) override;
    void OnPlayerLeft(rt::NetPlayer player) override;
    void OnHostLost(rt::DisconnectReason reason) override;
    void OnHostLaunchFailed() override;

    // The network fighter's instantiation step seats it: its own in `CoPlayer`, the other
    // device's copy in `CoEnemy`.
    std::string SeatNetworkFighter(rt::GameObject& fighter, bool mine) override;

    // The rest of what the fighters and the connection manager read.
    bool BoutOver() const override { return gameOver; }
    bool OnlineMatchMode() const override { return playMode() == PlayMode::OnlineMatch; }
    bool HintsOn() const override { return m_Hint == 1; }
    rt::GameObject* Opponent() const override { return CoEnemy.get(); }
    const std::string& NetworkFighterTemplate() const override { return OnPlayer; }
    const std::string& GreetingName() const override { return UserName; }
    std::string ScoreText() const override { return ScoreBook::ScoreText(); }
    // The cloud save is the local player's, under `UserName`.
    std::string CloudSavePayload() const override { return CloudSaveText(UserName); }
    bool ReadCloudSavePayload(const std::string& payload, int& grade, int& total, int& win,
                              int& lose) const override;

    std::string GetName();
    void GameWait();
    void GameOver();
    void TimeOver();
    void Restart();
    void ViewInit();
    void BT_GameMenu();
    // Single play stops for any open dialog: game time stands still, so the clock, both
    // fighters, the computer and the winds wait while the dialog and the UI run on real time.
    // An online match goes on; its dialogs carry `PauseNote()` to say so.
    bool Paused() const { return pausedFrom_ >= 0.0f; }
    bool CanPause() const { return playMode() == PlayMode::Single; }
    std::string PauseNote() const;
    static constexpr const char* kNoPauseNote = "The match goes on while this is open.";

    void ChatMsg(const std::string& line) override;
    void ChatMsgSet(const std::string& line);
    // The one line of the join search or of a host waiting alone: it replaces its previous
    // line while that is still the newest, so that the panel shows the state of the search or
    // the registration instead of a stack of them.
    void SearchLine(const std::string& line) override;
    void OnCommand();

    // Online match flow: the host and join buttons, the host search, the greeting, the clock
    // hand-over, the agreed restart and the network game over.
    void Host();
    void Join();
    // A press on Host or Join while they are dimmed: the chat says what online play waits for.
    void ExplainOnlineUnavailable();
    rt::Routine FindGame();
    void StopFindGame();
    void GameStat(int kind, const std::string& name, const std::string& scoreText);
    void SetRemainTime(float seconds);
    void RPC_NetRestart();
    void GameOverOnNetwork();
    void GameClearOnNetwork();
    void OnPlayerConnected(rt::NetPlayer player);
    void NetGameOver();
    void GameClear();
    // Shows one of the `m_Button` faces (0 idle, 1 hosting or searching, 2 match running) on the
    // host or join button, with the matching label.
    void SetButtonFace(rt::Button* button, int face);
    // The player id of the opponent whose greeting started the running match; -1 when none.
    int opponentPlayer() const { return opponentPlayer_; }

    // Scores, grades and rank (the rules are the ScoreBook's).
    void GameScore(int result);
    void SaveScore();
    void LoadScore();
    void GameMode(int mode);

    // Commands to the local fighter (`CoPlayer`): the one way every control moves it.
    void Issue(FighterCommand command, rt::Vector3 direction = {});
    // The action relays the match scene's buttons are bound to, each one command.
    void JumpStart();
    void DefenceStart();
    void LeftPunchStart();
    void RightPunchStart();
    void BackPunchStart();
    void BackKickStart();
    void LeftKickStart();
    void RightKickStart();
    void EnergyWindStart();
    void JumpPunchStart();
    void JumpKickStart();
    void MoveStart();
    void RR_Start();
    void RO_Start();
    void RL_Start();

    // The banner button ("TouchControl/GameOver") and its text.
    rt::Button* Banner() const;
    std::string BannerText() const;
    bool BannerVisible() const;

  private:
    void SetPhase(OnlinePhase p) { StartGame = static_cast<int>(p); }
    std::string searchLine_;
    void SetNetRole(NetRole r) { n_Mode = static_cast<int>(r); }
    void SetPlayMode(PlayMode m) { m_Mode = static_cast<int>(m); }
    void OnGameStatCall(const rt::RemoteCall& call, int kind, const std::string& name,
                        const std::string& scoreText);
    // A chat line from the other device; the opponent's "left the match" is its goodbye, and
    // its disconnect follows.
    void OnChatCall(const rt::RemoteCall& call, const std::string& line);
    // Tells the opponent of a running match that this side is leaving, before the disconnect.
    void SayGoodbye();
    // What the remaining player reads about the one who went: left on purpose or lost.
    std::string DepartureLine(bool left) const;
    // The host's one line while it waits alone: listed at the master, or still trying it.
    void FollowHostRegistration();
    // Sends this side's score to the opponent whenever it has changed since last sent, so
    // both screens show the same four score lines after every bout.
    void ShareScore();
    // Tells this player once per bout that the opponent has pressed the banner.
    void HintOpponentPressed();
    // The opponent's fighter and score are gone: the offline fighters stand in the arena again
    // and the opponent's name and score are the waiting ones.
    void SeatOfflineFighters();
    void PostMatchLines(const char* startLine);
    void MatchStart();
    void LeaveNetwork();
    void ConfirmQuit(const char* title, rt::Button* GameRuleCtrl::*button, bool restart);
    void ResolveCrossedRestart();
    rt::GameObject* BannerObject() const;
    rt::Routine RestartRoutine();
    void ShowBanner(bool visible);
    // Pauses or resumes to match whether a dialog shows now.
    void FollowDialogPause();
    void SetBannerText(const std::string& text);
    void Lose();
    void Win();
    void SetGameOverParameter(bool value);
    void PlayAtController(const rt::AudioClip& clip);
    CharacterStatus* PlayerStatus() const;
    CharacterStatus* EnemyStatus() const;

    mutable rt::Ref<rt::GameObject> bannerObject_;
    int greetingSender_ = -1;  // who sent the greeting being handled; -1 for a local call
    int opponentPlayer_ = -1;
    int searchScans_ = 0;            // scans shown on the join button since the search began
    std::string joinHost_;           // the name of the host the attempt under way tries
    bool joinFailureShown_ = false;  // the attempt's failure has its line already
    // How an attempt's step reads on the join line.
    std::string JoinStepLine(rt::Matchmaker::JoinStep step) const;

    // This side asked for an online restart and waits for the other; how long (in real
    // seconds) both fighters have been back on their feet with no agreed restart.
    bool restartAsked_ = false;
    bool opponentSaidGoodbye_ = false;
    bool leaving_ = false;  // this side is closing its connection
    bool opponentPressedHinted_ = false;
    std::string hostLine_;       // the host's registration line last posted
    std::string lastSentScore_;  // the score text the opponent has from this side
    mutable int cloudRank_ = 0;  // the rank the loaded cloud save carried
    double restartClearFor_ = 0;
    float pausedFrom_ = -1.0f;  // the time scale the pause replaced; negative when running
};
