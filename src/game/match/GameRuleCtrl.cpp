/*
 * Runs the bouts of a match, from the waiting banner to the verdict, against the computer or
 * online. CoPlayer and CoEnemy point at the fighters in play: they start as the scene's offline
 * pair, and Update puts a network-spawned fighter in CoPlayer once an online match runs. gameOver
 * holds the clock still; offline, Restart refills the pools and RestartRoutine clears the flag,
 * after which Update counts down and ends the bout through GameOver or TimeOver. Dialogs pause
 * play through the engine's time scale, which OnDestroy has to put back.
 */
#include "game/match/GameRuleCtrl.h"

#include <algorithm>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/EnemyCtrl.h"
#include "game/fighter/FighterCommand.h"
#include "game/fighter/PlayerCtrl.h"
#include "game/lobby/ConfigData.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/ChatText.h"
#include "game/match/MatchCamera.h"
#include "game/protocol/MatchProtocol.h"
#include "game/services/GPGSManager.h"
#include "runtime/animation/Animator.h"
#include "runtime/audio/AudioListener.h"
#include "runtime/core/Log.h"
#include "runtime/input/Input.h"
#include "runtime/net/Network.h"
#include "runtime/net/NetworkView.h"
#include "runtime/scene/Engine.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/UiSystem.h"

namespace {
// One null test at the caller covers both a missing fighter and a missing component.
template <class T>
T* Part(const rt::Ref<rt::GameObject>& fighter) {
    rt::GameObject* g = fighter.get();
    return g ? g->GetComponent<T>() : nullptr;
}
template <class T>
T* Part(rt::GameObject* g) {
    return g ? g->GetComponent<T>() : nullptr;
}
}  // namespace

void GameRuleCtrl::Awake() {
    CoPlayer = OffPlayer;
    CoEnemy = OffEnemy;
    NetPlayer = nullptr;
    const rt::Screen& s = engine().screen();
    if (s.displayWidth >= 1920 && s.displayHeight >= 1080) {
        engine().SetResolution(1920, 1080, true);
    } else {
        // Smaller displays get a 16:9 picture worked out from their height. Multiplying before
        // dividing keeps the integer result close: 768 * 16 / 9 is 1365, while 768 / 9 * 16 would
        // give 1360.
        engine().SetResolution(s.displayHeight * 16 / 9, s.displayHeight, true);
    }
}

void GameRuleCtrl::Start() {
    CoPlayer = OffPlayer;
    CoEnemy = OffEnemy;
    rt::PreferenceStore& prefs = engine().prefs();
    m_Sound = prefs.GetInt(prefkeys::Sound);
    m_Mode = prefs.GetInt(prefkeys::Mode);
    m_Hint = prefs.GetInt(prefkeys::Animation);
    m_AL = prefs.GetInt(prefkeys::AL);
    m_AL2 = prefs.GetInt(prefkeys::AL2);

    if (CharacterStatus* st = PlayerStatus()) st->characterName = GetName();
    if (ServicesOrOnlinePlay()) UserName2 = "#Waitor";

    if (rt::GameObject* cam = scene().Find("Main Camera")) {
        if (auto* listener = cam->GetComponent<rt::AudioListener>())
            listener->SetListening(m_Sound != 0);
    }
    LoadScore();
    if (rt::GameObject* host = scene().Find("TouchControl/Host"))
        host->SetActive(playMode() != PlayMode::Single);
    if (rt::GameObject* join = scene().Find("TouchControl/Join"))
        join->SetActive(playMode() != PlayMode::Single);
    GameFirst = 0;
    GameWait();
    // Nothing on the waiting screen says how an online match begins.
    // A match that ended by the other side going is explained here, after the reload.
    if (auto* config = scene().FindObjectOfType<ConfigData>(true);
        config && !config->matchNote.empty()) {
        ChatMsg(">> Disconnected From Server");
        ChatMsg(config->matchNote);
        // Cleared once shown, or the next Start that finds this ConfigData would tell it again.
        config->matchNote.clear();
    }
    if (playMode() == PlayMode::GameServices)
        ChatMsg(">> Press Host or Join to play online; the banner fights the computer meanwhile");
}

// The pause, the network's state and the clock come first, then the verdict. Without a
// CharacterStatus on both fighters the frame ends before the verdict, and the cloud score is not
// looked at either.
void GameRuleCtrl::Update() {
    FollowDialogPause();
    rt::Network& net = engine().network();
    // NetPlayer is null until this side's online fighter exists; setting it below keeps a new one
    // from being spawned every frame. The offline pair is only switched off, so that Restart can
    // bring it back.
    if (!NetPlayer && OnlineMatchRunning()) {
        if (OffPlayer) OffPlayer->SetActive(false);
        if (OffEnemy) OffEnemy->SetActive(false);
        const bool server = net.IsServer();
        // The server's fighter stands at x = -1 looking along +x and the other side's at x = 1
        // looking along -x, so the two face each other.
        const rt::Vector3 pos = server ? rt::Vector3(-1, 0, 0) : rt::Vector3(1, 0, 0);
        const rt::Vector3 look = server ? rt::Vector3(270, 0, 0) : rt::Vector3(-270, 0, 0);
        rt::GameObject* spawned =
            net.Instantiate(scene(), OnPlayer, pos, rt::LookRotation(look), 0);
        CoPlayer = spawned;
        NetPlayer = spawned;
    }

    ResolveCrossedRestart();
    FollowHostRegistration();
    HintOpponentPressed();

    if (!gameOver) {
        // TimeOver further down ends a bout once less than 1 is left, so the test for zero matters
        // when a single frame crosses that whole stretch or when a fighter has no status and the
        // code below is not reached.
        timeRemaining -= engine().time().deltaTime;
        if (timeRemaining <= 0.0f) GameOver();
    }

    CharacterStatus* player = PlayerStatus();
    CharacterStatus* enemy = EnemyStatus();
    if (!player || !enemy) return;

    // Tested before the clock, so a knock-out in the last second is still judged as a knock-out.
    if (player->HP <= 0 || enemy->HP <= 0) {
        if (!gameOver) GameOver();
    } else if (timeRemaining < 1.0f && !gameOver) {
        TimeOver();
    }

    if (engine().input().GetKey("escape")) return;
    if (playMode() != PlayMode::GameServices) return;

    GPGSManager* services = GPGSManager::GetI();
    if (!services) return;
    // The buttons are locked at -1 and 0. At 1 they open and the saved score is taken, once,
    // because the state then moves on to 2 and later frames leave both alone.
    const int load = services->LoadState;
    if (load == -1 || load == 0) {
        if (HostButton) HostButton->interactable = false;
        if (JoinButton) JoinButton->interactable = false;
    } else if (load == 1) {
        if (HostButton) HostButton->interactable = true;
        if (JoinButton) JoinButton->interactable = true;
        TakeCloudScore(services->GameGrade, services->GameTotal, services->GameWin,
                       services->GameLose);
        // The rank rides in the save too: wins of earlier runs stay counted, and the
        // leaderboard, which keeps the best score reported, is never offered less.
        ScoreRank = std::max(ScoreRank, cloudRank_);
        services->LoadState = 2;
    }
}

void GameRuleCtrl::FollowDialogPause() {
    // The queue's dialogs and any other modal window of the scene alike.
    const bool pause =
        CanPause() && (DialogManager::Instance().IsShowing() || engine().ui().ModalOpen());
    // Acts only on a change. BT_GameMenu calls this as well as Update, and a second pass through
    // the pausing branch would save 0 as the scale to return to.
    if (pause == Paused()) return;
    if (pause) {
        pausedFrom_ = engine().timeScale();
        engine().SetTimeScale(0.0f);
    } else {
        // Returns to the scale found at the pause and not to a fixed 1, so a different speed
        // survives a dialog.
        engine().SetTimeScale(pausedFrom_);
        pausedFrom_ = -1.0f;
    }
}

void GameRuleCtrl::OnDestroy() {
    // Every way out of the scene (the Menu, a reload, quitting, the window closing) leaves the
    // network the same way: the opponent hears goodbye and the master drops this host at once.
    LeaveNetwork();
    // The time scale belongs to the engine and outlives this scene; left at 0 it would freeze the
    // next one.
    if (Paused()) engine().SetTimeScale(pausedFrom_);
    pausedFrom_ = -1.0f;
}

std::string GameRuleCtrl::PauseNote() const { return CanPause() ? "" : kNoPauseNote; }

bool GameRuleCtrl::OnlineMatchRunning() const {
    return phase() == OnlinePhase::Running && engine().network().IsNetworked();
}

// Also stores the name in UserName. Without a signed-in services account the player is called
// "#Player".
std::string GameRuleCtrl::GetName() {
    GPGSManager* services = GPGSManager::GetI();
    UserName = (services && services->Authenticated()) ? services->DisplayName() : "#Player";
    rt::Log::Info("GetName : " + UserName);
    return UserName;
}

// Waiting is treated as a bout already over: with gameOver set, Update neither counts down nor
// judges until a restart clears it.
void GameRuleCtrl::GameWait() {
    ShowBanner(true);
    SetBannerText(kBannerStart);
    gameOver = true;
}

// Lose and Win mirror each other: the beaten side falls, and GameScore gets 0 for a loss or 1 for
// a win. Neither sets gameOver; GameOver and TimeOver do that after calling them.
void GameRuleCtrl::Lose() {
    PlayAtController(Sound_Lose);
    SetBannerText(kBannerLose);
    if (CharaAnimation* a = Part<CharaAnimation>(CoPlayer)) a->StandToDownStart();
    GameScore(0);
}

void GameRuleCtrl::Win() {
    PlayAtController(Sound_Win);
    SetBannerText(kBannerWin);
    if (CharaAnimation* a = Part<CharaAnimation>(CoEnemy)) a->StandToDownStart();
    GameScore(1);
}

// When both fighters still have HP, neither branch runs: the bout ends with the banner's text as
// it was and no score is counted.
void GameRuleCtrl::GameOver() {
    ShowBanner(true);
    CharacterStatus* player = PlayerStatus();
    CharacterStatus* enemy = EnemyStatus();
    // The player is judged first, so a double knock-out is a loss.
    if (player && player->HP <= 0) {
        Lose();
    } else if (enemy && enemy->HP <= 0) {
        Win();
    }
    gameOver = true;
    SetGameOverParameter(true);
}

void GameRuleCtrl::TimeOver() {
    ShowBanner(true);
    CharacterStatus* p = PlayerStatus();
    CharacterStatus* e = EnemyStatus();
    int verdict = 0;  // >0 win, <0 loss, 0 draw
    if (p && e) {
        // The pools are compared in this order and the first difference decides. With HP at 40 to
        // 40 and Mantal at 70 to 55 the player wins and Move is not looked at. Three equal pairs,
        // or a missing status, leave a draw.
        const int pairs[3][2] = {{p->HP, e->HP}, {p->Mantal, e->Mantal}, {p->Move, e->Move}};
        for (const auto& pair : pairs) {
            if (pair[0] != pair[1]) {
                verdict = pair[0] > pair[1] ? 1 : -1;
                break;
            }
        }
    }
    if (verdict > 0) {
        Win();
    } else if (verdict < 0) {
        Lose();
    } else {
        // A draw plays the losing sound, but nobody falls and GameScore is not called.
        PlayAtController(Sound_Lose);
        SetBannerText(kBannerOver);
    }
    gameOver = true;
    SetGameOverParameter(true);
}

// While no online match runs, services play included, the offline pair is brought back and
// RestartRoutine begins the bout. In a running online match this readies the fighters and then
// either asks for the start or waits for the other player.
void GameRuleCtrl::Restart() {
    if (!ServicesOrOnlinePlay() || phase() != OnlinePhase::Running) {
        if (OffPlayer) OffPlayer->SetActive(true);
        if (OffEnemy) OffEnemy->SetActive(true);
        if (ServicesOrOnlinePlay()) UserName2 = "#Waitor";
        CoPlayer = OffPlayer;
        CoEnemy = OffEnemy;
        ShowBanner(false);
        // Refilled before RestartRoutine clears gameOver; an HP still at 0 by then would make
        // Update end the new bout at once.
        for (CharacterStatus* st : {PlayerStatus(), EnemyStatus()}) {
            if (st) st->HP = st->Mantal = st->Move = 100;
        }
        for (rt::GameObject* f : {CoPlayer.get(), CoEnemy.get()}) {
            if (auto* anim = Part<rt::Animator>(f)) anim->SetBool("GameOver", false);
            if (auto* ca = Part<CharaAnimation>(f)) ca->DownToStandStart();
        }
        // gameOver stays true until the routine has waited for both fighters, so the clock does
        // not run while they get up.
        StartRoutine(RestartRoutine());
        return;
    }

    // Online bout: both players must ask before it starts.
    for (CharacterStatus* st : {PlayerStatus(), EnemyStatus()}) {
        if (st) st->HP = st->Mantal = st->Move = 100;
    }
    // One press is enough: a second would send the messages below again.
    if (rt::Button* banner = Banner()) banner->interactable = false;
    if (auto* anim = Part<rt::Animator>(CoPlayer)) anim->SetBool("GameOver", false);
    if (CharacterStatus* st = PlayerStatus()) st->died = false;
    if (auto* view = Part<rt::NetworkView>(CoPlayer)) {
        view->Send(matchprotocol::kDownToStand, transform().position(), transform().rotation());
    }
    // This side's flag was cleared just above, so a GameOver still set on CoEnemy's animator is
    // what makes this side wait. With neither set, both have asked and kNetRestart goes out.
    auto* playerAnim = Part<rt::Animator>(CoPlayer);
    auto* enemyAnim = Part<rt::Animator>(CoEnemy);
    const bool playerOver = playerAnim && playerAnim->GetBool("GameOver");
    const bool enemyOver = enemyAnim && enemyAnim->GetBool("GameOver");
    restartAsked_ = playerOver || enemyOver;
    restartClearFor_ = 0;
    if (!restartAsked_) {
        if (auto* view = GetComponent<rt::NetworkView>()) view->Send(matchprotocol::kNetRestart);
    } else {
        ChatMsg(">> Waiting for " + UserName2 + " to press the banner too");
    }
}

// Waits, a frame at a time, until both fighters are back in attack_idle, then sets up the bout. A
// fighter without CharaAnimation counts as idle, so the wait cannot hang on it.
rt::Routine GameRuleCtrl::RestartRoutine() {
    for (;;) {
        // Looked up again on every pass, because Update may put another fighter in CoPlayer during
        // the wait.
        auto* pa = Part<CharaAnimation>(CoPlayer);
        auto* ea = Part<CharaAnimation>(CoEnemy);
        const bool idle = (!pa || pa->action == CharaAnimation::attack_idle) &&
                          (!ea || ea->action == CharaAnimation::attack_idle);
        if (idle) break;
        co_await rt::NextFrame();
    }
    for (CharacterStatus* st : {PlayerStatus(), EnemyStatus()}) {
        if (st) st->died = false;
    }
    // Nothing below suspends the routine, so the flag, the start positions and the new time all
    // change before Update runs again.
    gameOver = false;
    if (auto* pc = Part<PlayerCtrl>(CoPlayer)) pc->StateRestart();
    if (auto* ec = Part<EnemyCtrl>(CoEnemy)) ec->StateRestart();
    for (rt::GameObject* f : {CoPlayer.get(), CoEnemy.get()}) {
        if (auto* mv = Part<CharacterMove>(f)) {
            // Ends a walk left over from the last bout before the fighter is moved to its starting
            // place.
            mv->StopMove();
            mv->arrived = true;
        }
    }
    if (rt::GameObject* p = CoPlayer.get()) p->transform().SetPosition({-1.0f, 0.0f, 0.0f});
    if (rt::GameObject* e = CoEnemy.get()) {
        e->transform().SetPosition({1.0f, 0.0f, 0.0f});
        // The direction runs from this controller, not from the player, to the opponent. With the
        // controller at the origin it is (1, 0, 0): the player faces +x and the opponent -x. A
        // length near 0 cannot be normalized, so +x stands in for it.
        rt::Vector3 d = e->transform().position() - transform().position();
        d = glm::length(d) > 1e-6f ? glm::normalize(d) : rt::Vector3(1.0f, 0.0f, 0.0f);
        if (auto* mv = Part<CharacterMove>(CoPlayer)) mv->SetDirection(d);
        if (auto* mv = Part<CharacterMove>(CoEnemy)) mv->SetDirection(-d);
    }
    PlayAtController(Sound_Start);
    timeRemaining = 300.0f;
    TimeCheck = 0;
}

void GameRuleCtrl::ViewInit() {
    if (MatchCamera* cam = MatchCamera::Get()) cam->SetView(6.0f, 0.0f, 180.0f, 30.0f);
}

void GameRuleCtrl::BT_GameMenu() {
    rt::Log::Info("BT_GameMenu");
    // One question at a time: further presses are ignored until either answer sets confirmOpen
    // back to 0.
    if (confirmOpen == 1) return;
    confirmOpen = 1;
    // The dialog queue is not owned by this scene, so the answer may come after this object is
    // gone. A Ref can be tested for that, a captured this could not.
    rt::Ref<GameRuleCtrl> self(this);
    DialogManager::Instance().Push(
        std::make_shared<DialogDataConfirm>("-  Goto Menu  -", PauseNote(), [self](bool ok) {
            GameRuleCtrl* rule = self.get();
            if (!rule) return;  // the match scene is gone
            if (ok) {
                rt::Log::Info("OK Pressed");
                rule->ShowBanner(false);
                if (rt::Button* banner = rule->Banner()) banner->interactable = true;
                rule->LeaveNetwork();
                rule->confirmOpen = 0;
                rule->engine().LoadScene("Login");
            } else {
                rt::Log::Info("Cancel Pressed");
                rule->confirmOpen = 0;
            }
        }));
    // From the next frame on, not one frame later when Update first sees the dialog.
    FollowDialogPause();
}

void GameRuleCtrl::ChatMsg(const std::string& line) {
    rt::Log::Info("ChatMsg " + line);
    if (ChatObject) chattext::Append(*ChatObject, line);
}

// Overwrites the previous search line instead of piling up new ones, but only while it is still
// the last thing in the panel; once another message follows it, the new line is simply added.
void GameRuleCtrl::SearchLine(const std::string& line) {
    rt::Log::Info("ChatMsg " + line);
    if (!ChatObject) return;
    std::string& text = ChatObject->text;
    // Broken into rows by the same function that Append uses, so the panel's end can be compared
    // byte for byte. After "abc" the panel ends in a line break, a blank and abc, and those 5
    // characters are cut.
    const std::string last = chattext::Rows(*ChatObject, searchLine_);
    if (!searchLine_.empty() && text.size() >= last.size() &&
        text.compare(text.size() - last.size(), last.size(), last) == 0)
        text.erase(text.size() - last.size());
    chattext::Append(*ChatObject, line);
    searchLine_ = line;
}

// Unlike ChatMsg, this drops everything in the panel and does not break a long line into rows.
void GameRuleCtrl::ChatMsgSet(const std::string& line) {
    rt::Log::Info("ChatMsg " + line);
    if (ChatObject) ChatObject->text = "\n " + line;
}

void GameRuleCtrl::OnCommand() {
    if (!Command || !ChatObject) return;
    // Enter ends the line: the next keys are the fighter's again, not more chat.
    if (engine().ui().focus() == Command) engine().ui().SetFocus(nullptr);
    // Entering an empty line wipes the chat panel.
    if (Command->text.empty()) {
        ChatObject->text.clear();
        return;
    }
    chattext::Append(*ChatObject, Command->text);
    Command->text.clear();
}

// The button handlers below all come through here and act on CoPlayer, so the same buttons drive
// the offline fighter and the networked one. The leading :: is needed to reach the free function,
// as the bare name would find this member.
void GameRuleCtrl::Issue(FighterCommand command, rt::Vector3 direction) {
    ::Issue(CoPlayer.get(), command, direction);
}

void GameRuleCtrl::JumpStart() { Issue(FighterCommand::Jump); }
void GameRuleCtrl::DefenceStart() { Issue(FighterCommand::Defence); }
void GameRuleCtrl::LeftPunchStart() { Issue(FighterCommand::LeftPunch); }
void GameRuleCtrl::RightPunchStart() { Issue(FighterCommand::RightPunch); }
void GameRuleCtrl::BackPunchStart() { Issue(FighterCommand::BackPunch); }
void GameRuleCtrl::BackKickStart() { Issue(FighterCommand::BackKick); }
void GameRuleCtrl::LeftKickStart() { Issue(FighterCommand::LeftKick); }
void GameRuleCtrl::RightKickStart() { Issue(FighterCommand::RightKick); }
void GameRuleCtrl::EnergyWindStart() { Issue(FighterCommand::EnergyWind); }
void GameRuleCtrl::JumpPunchStart() { Issue(FighterCommand::JumpPunch); }
void GameRuleCtrl::JumpKickStart() { Issue(FighterCommand::JumpKick); }
void GameRuleCtrl::MoveStart() { Issue(FighterCommand::WalkAt); }
void GameRuleCtrl::RR_Start() { Issue(FighterCommand::TurnRight); }
void GameRuleCtrl::RO_Start() { Issue(FighterCommand::FaceOpponent); }
void GameRuleCtrl::RL_Start() { Issue(FighterCommand::TurnLeft); }

// A banner that is not found is not remembered, so the next call searches again.
rt::GameObject* GameRuleCtrl::BannerObject() const {
    // Looked up once: the banner lives as long as the match scene.
    if (!bannerObject_) bannerObject_ = scene().Find("TouchControl/GameOver");
    return bannerObject_.get();
}

rt::Button* GameRuleCtrl::Banner() const {
    rt::GameObject* g = BannerObject();
    return g ? g->GetComponent<rt::Button>() : nullptr;
}

// The text sits on the banner's first child; a missing banner, child or label reads as "". BoutLog
// compares it with the banner constants to name the result, so changed wording has to go through
// those constants.
std::string GameRuleCtrl::BannerText() const {
    rt::GameObject* g = BannerObject();
    if (!g || g->transform().childCount() == 0) return "";
    auto* label = g->transform().GetChild(0)->gameObject().GetComponent<rt::Label>();
    return label ? label->text : "";
}

// A banner that is itself active still counts as hidden when a parent is switched off.
bool GameRuleCtrl::BannerVisible() const {
    rt::GameObject* g = BannerObject();
    return g && g->activeInHierarchy();
}

void GameRuleCtrl::ShowBanner(bool visible) {
    if (rt::GameObject* g = BannerObject()) g->SetActive(visible);
}

void GameRuleCtrl::SetBannerText(const std::string& text) {
    rt::GameObject* g = BannerObject();
    if (!g || g->transform().childCount() == 0) return;
    if (auto* label = g->transform().GetChild(0)->gameObject().GetComponent<rt::Label>())
        label->text = text;
}

// Also the online restart's signal: Restart reads this parameter back from both animators to
// decide whether to wait.
void GameRuleCtrl::SetGameOverParameter(bool value) {
    for (rt::GameObject* f : {CoPlayer.get(), CoEnemy.get()}) {
        if (auto* anim = Part<rt::Animator>(f)) anim->SetBool("GameOver", value);
    }
}

void GameRuleCtrl::PlayAtController(const rt::AudioClip& clip) {
    engine().audio().PlayClipAtPoint(clip, transform().position());
}

// Looked up through CoPlayer on every call, so the result follows a change of fighter; a pointer
// kept across frames might not.
CharacterStatus* GameRuleCtrl::PlayerStatus() const { return Part<CharacterStatus>(CoPlayer); }
CharacterStatus* GameRuleCtrl::EnemyStatus() const { return Part<CharacterStatus>(CoEnemy); }
