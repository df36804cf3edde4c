/*
 * Declares the match state that other code reads and writes directly: the scoring code, the clock
 * and the network code meet in these public fields. GameMode chooses the kind of play, which
 * decides how GameScore counts and where SaveScore and LoadScore keep the numbers. GameTimerGui
 * reads timeRemaining and counts a bout in ScoreTotal, while NetworkManager moves StartGame and
 * GameStatus as connections succeed, fail or end.
 */
#pragma once
#include <string>
#include <vector>

#include "runtime/audio/Audio.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Singleton.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"

class CharacterStatus;
class CharaAnimation;

// The centre of the match scene: who fights, bout start and restart, the clock, the end of a
// bout and its result, the score, the action relays and the chat panel.
class GameRuleCtrl : public rt::Component, public rt::SceneSingleton<GameRuleCtrl> {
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
    // In seconds: 300 reads 00:05:00 on the clock. The bout is counted at 00:04:50, so a bout
    // started below 290 would never be counted.
    float timeRemaining = 300.0f;
    bool gameOver = false;
    bool gameClear = false;
    float sceneChangeTime = 3.0f;
    rt::Label* ChatObject = nullptr;
    rt::InputField* Command = nullptr;
    rt::AudioClip Sound_Start, Sound_Win, Sound_Lose, Sound_End, Sound_Coin;
    // Above 1, GameScore grades blocks of bouts; exactly 2 keeps the score in the preference
    // store, and 1 or less hands it to the game services.
    int m_Mode = 0;
    int m_Sound = 1;
    int m_Hint = 0;
    int m_AL = 0;
    int m_AL2 = 0;
    std::vector<std::string> m_Button;  // host/join faces: idle, searching, match running
    int n_Mode = 0;
    // 0 when idle, after a failed connect or when the peer leaves; 1 once a host is joined. At 2,
    // GameScore counts bouts even with m_Mode at 1 or less.
    int StartGame = 0;
    int scanCount = 0;
    std::string LoginName;
    std::string UserName = "user01";
    std::string UserName2 = "#Android";
    int GameStatus = 0;
    int UserLevel = 0;
    int TurnCount = 0;
    int ScoreTotal = 0, ScoreWin = 0, ScoreLose = 0, ScoreGrade = 0, ScoreRank = 0;
    // A win raises ScoreRank only while ScoreGrade is at least uScoreGrade.
    int uScoreTotal = 0, uScoreWin = 0, uScoreLose = 0, uScoreGrade = 0, uScoreRank = 0;
    // Latch for the bout count: the clock sets it to 1, and it must be 0 again before another bout
    // can count.
    int TimeCheck = 0;
    int GameFirst = 1;
    int confirmOpen = 0;
    std::vector<std::string> triedHosts;
    rt::RoutineId findRoutine = 0;

    void Awake() override;
    void Start() override;
    void Update() override;

    std::string GetName();
    void GameWait();
    void GameOver();
    void TimeOver();
    void Restart();
    void ViewInit();
    void BT_GameMenu();

    void ChatMsg(const std::string& line);
    // The online match flow fills these in; connecting and disconnecting work without them.
    void StopFindGame() {}
    void NetGameOver() {}
    void ChatMsgSet(const std::string& line);
    void OnCommand();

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
};
