#pragma once
#include <string>
#include <vector>

#include "runtime/audio/Audio.h"
#include "runtime/net/NetEvents.h"
#include "runtime/net/RemoteCallable.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"

class CharacterStatus;
class CharaAnimation;

// The centre of the match scene: who fights, bout start and restart, the clock, the end of a
// bout and its result, the score, the action relays and the chat panel.
class GameRuleCtrl : public rt::Component,
                     public rt::RemoteCallable,
                     public rt::SceneSingleton<GameRuleCtrl> {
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
    int m_Mode = 0;
    int m_Sound = 1;
    int m_Hint = 0;
    int m_AL = 0;
    int m_AL2 = 0;
    std::vector<std::string> m_Button;  // host/join faces: idle, searching, match running
    int n_Mode = 0;
    int StartGame = 0;
    int scanCount = 0;  // kept: the search's log line prints it, though nothing advances it
    std::string LoginName;
    std::string UserName = "user01";
    std::string UserName2 = "#Android";
    int GameStatus = 0;
    int ScoreTotal = 0, ScoreWin = 0, ScoreLose = 0, ScoreGrade = 0, ScoreRank = 0;
    int uScoreTotal = 0, uScoreWin = 0, uScoreLose = 0, uScoreGrade = 0, uScoreRank = 0;
    int TimeCheck = 0;
    int GameFirst = 1;
    int confirmOpen = 0;
    std::vector<std::string> triedHosts;
    rt::RoutineId findRoutine = 0;

    void Awake() override;
    void Start() override;
    void Update() override;
    const rt::MessageTable& Messages() const override;
    const rt::MessageTable& RemoteCalls() const override;

    std::string GetName();
    void GameWait();
    void GameOver();
    void TimeOver();
    void Restart();
    void ViewInit();
    void BT_GameMenu();

    void ChatMsg(const std::string& line);
    void ChatMsgSet(const std::string& line);
    void OnCommand();

    // Online match flow: the host and join buttons, the host search, the greeting, the clock
    // hand-over, the agreed restart and the network game over.
    void Host();
    void Join();
    rt::Routine FindGame();
    void StopFindGame();
    void GameStat(int kind, const std::string& name, const std::string& scoreText);
    void SetRemainTime(float seconds);
    void RPC_NetRestart();
    void GameOverOnNetwork();
    void GameClearOnNetwork();
    void OnPlayerConnected(rt::NetPlayer player);
    // What a lost peer does to the match: the host's opponent (not a bystander) leaving ends
    // the online match and opens the host again; the clip plays where the connection's owner is.
    void PlayerDisconnected(int player, rt::Vector3 soundAt);
    // A client that loses its host while an online match runs starts the match scene afresh.
    void DisconnectedFromServer();
    void NetGameOver();
    void GameClear();
    // The own score as the greeting carries it: total, wins, losses, grade joined by ":".
    std::string ScoreText() const;
    // Reads a greeting's score text into the opponent's fields. Parts that are missing or not
    // a decimal integer read 0, so a garbled greeting cannot leave an earlier opponent's
    // numbers behind.
    void ReadScoreText(const std::string& scoreText);
    // Shows one of the `m_Button` faces (0 idle, 1 hosting or searching, 2 match running) on the
    // host or join button, with the matching label.
    void SetButtonFace(rt::Button* button, int face);
    // The player id of the opponent whose greeting started the running match; -1 when none.
    int opponentPlayer() const { return opponentPlayer_; }

    // Scores, grades and rank.
    void GameScore(int result);
    static std::string GradeToColor(int grade);
    void SaveScore();
    void LoadScore();
    void GameMode(int mode);

    // Action relays to the local fighter.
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
    void OnGameStatCall(const rt::RemoteCall& call, int kind, const std::string& name,
                        const std::string& scoreText);
    void PostMatchLines(const char* startLine);
    void MatchStart();
    void LeaveNetwork();
    void ConfirmQuit(const char* title, rt::Button* GameRuleCtrl::*button, bool restart);
    void ResolveCrossedRestart();
    rt::GameObject* BannerObject() const;
    rt::Routine RestartRoutine();
    void ShowBanner(bool visible);
    void SetBannerText(const std::string& text);
    void Lose();
    void Win();
    void SetGameOverParameter(bool value);
    void PlayAtController(const rt::AudioClip& clip);
    CharacterStatus* PlayerStatus() const;
    CharacterStatus* EnemyStatus() const;
    CharaAnimation* PlayerAnimation() const;

    mutable rt::Ref<rt::GameObject> bannerObject_;
    int greetingSender_ = -1;  // who sent the greeting being handled; -1 for a local call
    int opponentPlayer_ = -1;
    int searchScans_ = 0;  // scans shown on the join button since the search began
    // This side asked for an online restart and waits for the other; how long (in real
    // seconds) both fighters have been back on their feet with no agreed restart.
    bool restartAsked_ = false;
    double restartClearFor_ = 0;
};
