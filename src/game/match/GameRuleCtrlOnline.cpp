// The match controller's side of an online match: the host and join buttons with their
// confirmations, the host search, the greeting that starts the match, the clock hand-over,
// the agreed restart and the network game over.
#include <algorithm>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/PlayerCtrl.h"
#include "game/lobby/ConfigData.h"
#include "game/lobby/DialogManager.h"
#include "game/match/GameRuleCtrl.h"
#include "game/net/NetworkManager.h"
#include "game/protocol/MatchProtocol.h"
#include "game/services/GPGSManager.h"
#include "runtime/animation/Animator.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/NetworkView.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Image.h"

namespace mp = matchprotocol;

namespace {
constexpr const char* kGameName = "zandokai";
constexpr float kBoutSeconds = 300.0f;
constexpr double kCrossedRestartWait = 1.5;
// The greeting's kinds: a client's greeting, the host's acceptance and refusal, and a score
// update sent during the match whenever a side's score has changed.
constexpr int kGreeting = 0;
constexpr int kRefused = -2;
constexpr int kScoreUpdate = 2;
// Players who press Host and Join together meet as soon as the host is listed: the scans of
// the first ten seconds come half a second apart (the master lets an address ask
// twenty times a second), the rest every five seconds.
constexpr int kEagerScans = 20;
constexpr double kEagerScanSeconds = 0.5;
constexpr double kScanSeconds = 5.0;
// What the buttons say beside their face, per face: idle, busy, match running.
constexpr const char* kHostLabels[3] = {"Host", "Hosting", "In match"};
constexpr const char* kJoinLabels[3] = {"Join", "Search", "In match"};

}  // namespace

const rt::MessageTable& GameRuleCtrl::Messages() const {
    static const rt::MessageTable table{
        rt::On<&GameRuleCtrl::OnPlayerConnected>(rt::kOnPlayerConnected),
    };
    return table;
}

const rt::MessageTable& GameRuleCtrl::RemoteCalls() const {
    static const rt::MessageTable table{
        rt::Remote<&GameRuleCtrl::OnGameStatCall>(mp::kGameStat),
        rt::Remote<&GameRuleCtrl::SetRemainTime>(mp::kSetRemainTime),
        rt::Remote<&GameRuleCtrl::RPC_NetRestart>(mp::kNetRestart),
        rt::Remote<&GameRuleCtrl::OnChatCall>(mp::kChatMsg),
        rt::Remote<&GameRuleCtrl::ChatMsgSet>(mp::kChatMsgSet),
        rt::Remote<&GameRuleCtrl::GameOverOnNetwork>(mp::kGameOverOnNetwork),
        rt::Remote<&GameRuleCtrl::GameClearOnNetwork>(mp::kGameClearOnNetwork),
    };
    return table;
}

// ---------------------------------------------------------------- buttons

void GameRuleCtrl::SetButtonFace(rt::Button* button, int face) {
    if (!button || face < 0 || face > 2) return;
    rt::Transform& t = button->transform();
    if (rt::Transform* faceObj = t.Find("Face")) {
        auto* image = faceObj->gameObject().GetComponent<rt::Image>();
        if (image && face < static_cast<int>(m_Button.size()))
            image->texture = m_Button[static_cast<size_t>(face)];
    }
    if (t.childCount() > 0) {
        if (auto* label = t.GetChild(0)->gameObject().GetComponent<rt::Label>()) {
            label->text = (button == HostButton ? kHostLabels : kJoinLabels)[face];
        }
    }
}

void GameRuleCtrl::LeaveNetwork() {
    rt::Network& net = engine().network();
    SayGoodbye();
    // The disconnect below reports the connection closed; it is this side that left.
    leaving_ = true;
    // The sibling first: while the scene is torn down, the scene-wide look-up may find nothing.
    NetworkManager* nm = GetComponent<NetworkManager>();
    if (!nm) nm = NetworkManager::GetI();
    if (nm) nm->StopConnecting();
    if (net.IsServer()) {
        if (nm) nm->UnregisterHost();
        net.Disconnect();
    } else if (net.IsClient()) {
        net.Disconnect();
    } else if (auto* session = dynamic_cast<rt::NetSession*>(&net);
               session && session->connecting()) {
        // An attempt still under way is dropped too, so the search's host cannot greet later.
        session->Disconnect();
    }
    leaving_ = false;
}

void GameRuleCtrl::Host() {
    if (netRole() == NetRole::Joining) return;
    if (netRole() == NetRole::None) {
        if (NetworkManager* nm = NetworkManager::GetI()) nm->LaunchServer(kGameName);
        SetButtonFace(HostButton, 1);
        SetNetRole(NetRole::Hosting);
        return;
    }
    if (phase() == OnlinePhase::None) {
        LeaveNetwork();
        SetNetRole(NetRole::None);
        SetButtonFace(HostButton, 0);
        return;
    }
    ConfirmQuit("-  Host Quit  -", &GameRuleCtrl::HostButton, true);
}

void GameRuleCtrl::Join() {
    if (netRole() == NetRole::Hosting) return;
    if (netRole() == NetRole::None) {
        SetButtonFace(JoinButton, 1);
        SetNetRole(NetRole::Joining);
        triedHosts.clear();
        SetPhase(OnlinePhase::None);
        scanCount = 0;
        searchScans_ = 0;
        StopFindGame();
        findRoutine = StartRoutine(FindGame());
        return;
    }
    if (phase() == OnlinePhase::None) {
        LeaveNetwork();
        SetNetRole(NetRole::None);
        SetButtonFace(JoinButton, 0);
        triedHosts.clear();
        SetPhase(OnlinePhase::None);
        scanCount = 0;
        StopFindGame();
        return;
    }
    ConfirmQuit("-  Join Quit  -", &GameRuleCtrl::JoinButton, false);
}

void GameRuleCtrl::ExplainOnlineUnavailable() {
    GPGSManager* services = GPGSManager::GetI();
    if (!services || !services->Authenticated()) {
        ChatMsg(">> Signed out: sign in from the lobby to play online");
    } else if (services->LoadState == -1) {
        ChatMsg(">> Your record could not be loaded: back to the lobby to try again");
    } else if (services->LoadState == 0) {
        ChatMsg(">> Your record is still loading: Host and Join open once it has");
    }
}

// Leaving a running online match asks first; `confirmOpen` keeps the question single. A host
// that leaves starts an offline bout at once; a client's leaving reloads the match scene.
void GameRuleCtrl::ConfirmQuit(const char* title, rt::Button* GameRuleCtrl::*button, bool restart) {
    rt::Log::Info("BT_HostMenu");
    if (confirmOpen == 1) return;
    confirmOpen = 1;
    rt::Ref<GameRuleCtrl> self(this);
    DialogManager::Instance().Push(
        std::make_shared<DialogDataConfirm>(title, PauseNote(), [self, button, restart](bool ok) {
            GameRuleCtrl* rule = self.get();
            if (!rule) return;  // the match scene is gone
            if (!ok) {
                rt::Log::Info("Cancel Pressed");
                rule->confirmOpen = 0;
                return;
            }
            rt::Log::Info("OK Pressed");
            rule->ShowBanner(false);
            if (rt::Button* banner = rule->Banner()) banner->interactable = true;
            rule->LeaveNetwork();
            rule->confirmOpen = 0;
            rule->SetNetRole(NetRole::None);
            rule->SetButtonFace(rule->*button, 0);
            rule->CoPlayer = rule->OffPlayer;
            rule->CoEnemy = rule->OffEnemy;
            if (restart) rule->Restart();
        }));
}

void GameRuleCtrl::SayGoodbye() {
    if (!OnlineMatchRunning()) return;
    // A chat line, reliable and ahead of the disconnect, which flushes it: the other side shows
    // it at once and can tell a player who left from a connection that died.
    if (auto* view = GetComponent<rt::NetworkView>())
        view->Send(mp::kChatMsg, ">> " + UserName + " left the match");
}

void GameRuleCtrl::OnChatCall(const rt::RemoteCall& call, const std::string& line) {
    ChatMsg(line);
    // The opponent of the running match saying it leaves is its goodbye.
    if (phase() != OnlinePhase::Running || line != DepartureLine(true)) return;
    if (engine().network().IsServer() ? call.sender != opponentPlayer_ : call.sender != 0) return;
    opponentSaidGoodbye_ = true;
}

std::string GameRuleCtrl::DepartureLine(bool left) const {
    return ">> " + UserName2 + (left ? " left the match" : ": connection lost");
}

void GameRuleCtrl::FollowHostRegistration() {
    if (netRole() != NetRole::Hosting || phase() != OnlinePhase::None) {
        hostLine_.clear();
        return;
    }
    NetworkManager* nm = NetworkManager::GetI();
    if (!nm || nm->GetStatus() != NetworkManager::Status::ServerLaunched) return;
    std::string line;
    if (nm->hostListed()) {
        line = ">> Hosting: listed at the master, waiting for an opponent";
    } else if (nm->hostRegistrationUnanswered()) {
        line = ">> Hosting: no answer from the master, still trying";
    } else {
        return;
    }
    if (line == hostLine_) return;
    hostLine_ = line;
    SearchLine(line);
}

void GameRuleCtrl::ShareScore() {
    if (!OnlineMatchRunning()) return;
    const std::string text = ScoreText();
    if (text == lastSentScore_) return;
    lastSentScore_ = text;
    auto* view = GetComponent<rt::NetworkView>();
    if (!view) return;
    if (engine().network().IsServer() && opponentPlayer_ > 0) {
        view->SendTo(mp::kGameStat, opponentPlayer_, kScoreUpdate, UserName, text);
    } else {
        view->Send(mp::kGameStat, kScoreUpdate, UserName, text);
    }
}

void GameRuleCtrl::HintOpponentPressed() {
    if (!OnlineMatchRunning() || !gameOver || opponentPressedHinted_ || restartAsked_) return;
    auto over = [](const rt::Ref<rt::GameObject>& f) {
        auto* a = f ? f->GetComponent<rt::Animator>() : nullptr;
        return a && a->GetBool("GameOver");
    };
    // The opponent's get-up arrives as its fighter leaving the bout's end while this side's
    // own fighter is still down.
    if (!CoEnemy || over(CoEnemy) || !over(CoPlayer)) return;
    opponentPressedHinted_ = true;
    ChatMsg(">> " + UserName2 + " pressed the banner: press it to start the next bout");
}

void GameRuleCtrl::SeatOfflineFighters() {
    CoPlayer = OffPlayer;
    CoEnemy = OffEnemy;
    // Where a bout starts, apart: they were hidden wherever the match found them.
    const rt::Vector3 starts[2] = {{-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};
    int seat = 0;
    for (rt::GameObject* f : {OffPlayer, OffEnemy}) {
        const rt::Vector3 at = starts[seat++];
        if (!f) continue;
        f->SetActive(true);
        if (auto* move = f->GetComponent<CharacterMove>()) {
            move->StopMove();
            move->arrived = true;
        }
        f->transform().SetPosition(at);
    }
    UserName2 = "#Waitor";
    uScoreTotal = uScoreWin = uScoreLose = uScoreGrade = uScoreRank = 0;
    lastSentScore_.clear();
    for (CharacterStatus* st : {PlayerStatus(), EnemyStatus()}) {
        if (st) st->HP = st->Mantal = st->Move = 100;
    }
}

// ---------------------------------------------------------------- host search

void GameRuleCtrl::StopFindGame() {
    if (findRoutine != 0) StopRoutine(findRoutine);
    findRoutine = 0;
}

namespace {

// The eligible host to try next: one not tried yet, else the one tried longest ago.
const NetworkManager::HostData* NextHost(const std::vector<NetworkManager::HostData>& hosts,
                                         std::vector<std::string>& triedHosts) {
    const NetworkManager::HostData* retry = nullptr;
    long retryAt = 0;
    for (const NetworkManager::HostData& h : hosts) {
        const auto tried = std::find(triedHosts.begin(), triedHosts.end(), h.gameName);
        const long triedAt = tried == triedHosts.end() ? -1 : tried - triedHosts.begin();
        rt::Log::Info("FindGame : " + h.gameName + " " + std::to_string(hosts.size()) +
                      " host.connectedPlayers " + std::to_string(h.connectedPlayers) +
                      " trysearch " + std::to_string(triedAt));
        if (h.comment != "Open" || h.connectedPlayers != 1) continue;
        if (triedAt == -1) return &h;
        if (!retry || triedAt < retryAt) {
            retry = &h;
            retryAt = triedAt;
        }
    }
    // Every open host failed once: the player has been told, and the one tried longest ago
    // gets another go (a host's router or the master may have been busy a moment).
    if (retry) triedHosts.erase(triedHosts.begin() + retryAt);
    return retry;
}

}  // namespace

rt::Routine GameRuleCtrl::FindGame() {
    std::vector<NetworkManager::HostData> hosts;
    for (;;) {
        if (phase() != OnlinePhase::None) co_return;
        // Each scan reads a list asked for just now, not the one from the scan before: a host
        // that registered meanwhile is joined at once.
        const double asked = engine().time().time;
        const double every = searchScans_ < kEagerScans ? kEagerScanSeconds : kScanSeconds;
        if (NetworkManager* m = NetworkManager::GetI()) {
            m->UpdateHostList();
            if (!m->hostListAnswered())
                co_await rt::WaitUntil([this, asked, every] {
                    NetworkManager* n = NetworkManager::GetI();
                    return !n || n->hostListAnswered() || engine().time().time - asked >= every;
                });
        }
        if (phase() != OnlinePhase::None) co_return;
        // Scan.
        NetworkManager* nm = NetworkManager::GetI();
        hosts = nm ? nm->GetHostList() : std::vector<NetworkManager::HostData>{};
        rt::Log::Info("Join " + std::to_string(scanCount));
        ++searchScans_;
        // The search has no end: the button and the chat panel show that it is still going.
        if (JoinButton && JoinButton->transform().childCount() > 0) {
            if (auto* label =
                    JoinButton->transform().GetChild(0)->gameObject().GetComponent<rt::Label>()) {
                label->text = std::string(kJoinLabels[1]) +
                              std::string(static_cast<size_t>(searchScans_ % 3 + 1), '.');
            }
        }
        const NetworkManager::HostData* pick = NextHost(hosts, triedHosts);
        if (!pick) {
            // No limit on the search; its line says what it is waiting for.
            const std::string scan = " (" + std::to_string(searchScans_) + ")";
            SearchLine(nm && !nm->hostListAnswered()
                           ? ">> Searching: no answer from the master yet" + scan
                           : ">> Searching: no open host yet" + scan);
            co_await rt::WaitUntil(
                [this, asked, every] { return engine().time().time - asked >= every; });
            continue;
        }
        rt::Log::Info("Connect Game");
        joinHost_ = pick->gameName;
        joinFailureShown_ = false;
        SearchLine(">> Host found: " + joinHost_ + ", connecting");
        SetPhase(OnlinePhase::Connecting);
        triedHosts.push_back(pick->gameName);
        if (nm) nm->ConnectToServer(pick->guid);
        // Wait for the attempt to end.
        while (phase() == OnlinePhase::Connecting) co_await rt::WaitForSeconds(1.0);
        if (phase() != OnlinePhase::None) co_return;
        // It failed and the line says why: long enough to read before the next scan's line.
        co_await rt::WaitForSeconds(2.0);
    }
}

// ---------------------------------------------------------------- greeting and match start

void GameRuleCtrl::OnGameStatCall(const rt::RemoteCall& call, int kind, const std::string& name,
                                  const std::string& scoreText) {
    greetingSender_ = call.sender;
    GameStat(kind, name, scoreText);
    greetingSender_ = -1;
}

void GameRuleCtrl::PostMatchLines(const char* startLine) {
    if (ChatObject) ChatObject->text.clear();
    ChatMsg(startLine);
    ChatMsg("# 1: " + std::to_string(uScoreTotal) + " - " + std::to_string(uScoreWin) + " - " +
            std::to_string(uScoreLose));
    ChatMsg("# 2: " + std::to_string(ScoreTotal) + " - " + std::to_string(ScoreWin) + " - " +
            std::to_string(ScoreLose));
}

void GameRuleCtrl::GameStat(int kind, const std::string& name, const std::string& scoreText) {
    rt::Network& net = engine().network();
    if (kind == kScoreUpdate) {
        // Only the opponent of the running match updates its score here.
        const int from = net.IsServer() ? opponentPlayer_ : 0;
        if (phase() != OnlinePhase::Running || (greetingSender_ >= 0 && greetingSender_ != from))
            return;
        ReadScoreText(scoreText);
        return;
    }
    // A greeting (kind 0) is for the host, an answer for a client: a peer cannot make the host
    // drop its connections with a refusal, nor make a client register itself as a host.
    if (greetingSender_ >= 0 && (kind == kGreeting) != net.IsServer()) {
        rt::Log::Info("GameStat " + std::to_string(kind) + " ignored: wrong side");
        return;
    }
    auto* view = GetComponent<rt::NetworkView>();
    auto answer = [&](int answerKind) {
        if (!view) return;
        // The answer goes to the client that greeted: a refusal must not reach the opponent of
        // the running match, and an acceptance must not start a match on a bystander.
        if (greetingSender_ > 0) {
            view->SendTo(mp::kGameStat, greetingSender_, answerKind, UserName, ScoreText());
        } else {
            view->Send(mp::kGameStat, answerKind, UserName, ScoreText());
        }
    };
    if (kind == 0 && phase() != OnlinePhase::None) {
        // Already in a match: the newcomer is refused, and the opponent's name, score and the
        // chat panel of the running match stay as they are.
        rt::Log::Info("GameStat " + std::to_string(kind) + " : " + name + "StartGame " +
                      std::to_string(StartGame.get()));
        answer(-2);
        return;
    }
    UserName2 = name;
    ReadScoreText(scoreText);
    rt::Log::Info("GameStat " + std::to_string(kind) + " : " + name + "StartGame " +
                  std::to_string(StartGame.get()));
    if (kind == kRefused) {
        rt::Log::Info("stat disconnect");
        net.Disconnect();
        return;
    }
    if (kind != 0) {
        SetButtonFace(JoinButton, 2);
        SetPhase(OnlinePhase::Running);
        ShowBanner(false);
        gameOver = false;
        PostMatchLines("# Start Game  ( j )");
        opponentPlayer_ = greetingSender_ >= 0 ? greetingSender_ : 0;
        MatchStart();
        return;
    }
    // A client greets this host.
    SetButtonFace(HostButton, 2);
    PostMatchLines("# Start Game  ( h )");
    if (auto* session = dynamic_cast<rt::NetSession*>(&net)) {
        session->SetAllowedConnections(rt::NetSession::kOnlyConnected);
    }
    if (NetworkManager* nm = NetworkManager::GetI()) nm->RegisterHost(GetName(), "Close");
    SetPhase(OnlinePhase::Running);
    ShowBanner(false);
    gameOver = false;
    opponentPlayer_ = greetingSender_;
    answer(1);
    MatchStart();
}

void GameRuleCtrl::MatchStart() {
    SetPlayMode(PlayMode::OnlineMatch);
    // Both greetings carried the scores; updates follow only when one changes.
    lastSentScore_ = ScoreText();
    opponentSaidGoodbye_ = false;
    opponentPressedHinted_ = false;
    GameStatus = 1;
    PlayAtController(Sound_Start);
    timeRemaining = kBoutSeconds;
    TimeCheck = 0;
}

// ---------------------------------------------------------------- the connection's events

void GameRuleCtrl::OnConnectedToHost() {
    StopFindGame();
    SetPhase(OnlinePhase::Connecting);
    if (netRole() == NetRole::Joining && !joinHost_.empty())
        SearchLine(">> Connected to " + joinHost_ + ", greeting");
}

std::string GameRuleCtrl::JoinStepLine(rt::Matchmaker::JoinStep step) const {
    using Step = rt::Matchmaker::JoinStep;
    const std::string& host = joinHost_;
    switch (step) {
        case Step::Introduction:
            return ">> Host found: " + host + ", asking the master to introduce us";
        case Step::PunchThrough:
            return ">> " + host + ": trying punch-through";
        case Step::Lan:
            return ">> " + host + ": on this network, connecting";
        case Step::Direct:
            return ">> " + host + ": trying direct";
        case Step::Punched:
            return ">> " + host + ": punched through, connecting";
        case Step::Relay:
            return ">> " + host + ": trying the relay";
        case Step::NotIntroduced:
            return ">> Could not reach " + host +
                   ": the master did not introduce it (it may "
                   "have left)";
        case Step::NoWayThrough:
            return ">> Could not reach " + host + ": no way through the routers";
    }
    return ">> " + host;
}

void GameRuleCtrl::OnJoinStep(rt::Matchmaker::JoinStep step) {
    if (netRole() != NetRole::Joining) return;
    SearchLine(JoinStepLine(step));
    joinFailureShown_ = step == rt::Matchmaker::JoinStep::NotIntroduced ||
                        step == rt::Matchmaker::JoinStep::NoWayThrough;
}

void GameRuleCtrl::OnConnectFailed(rt::ConnectError error) {
    if (netRole() == NetRole::Joining && !joinFailureShown_) {
        SearchLine(">> Could not reach " +
                   (joinHost_.empty() ? std::string("that host") : joinHost_) + ": " +
                   std::string(rt::ConnectErrorText(error)));
    }
    joinFailureShown_ = false;
    SetPhase(OnlinePhase::None);
}

// The launch failed: the button goes back to its idle face, so that a press tries again.
void GameRuleCtrl::OnHostLaunchFailed() {
    if (netRole() != NetRole::Hosting) return;
    SetNetRole(NetRole::None);
    SetButtonFace(HostButton, 0);
}

void GameRuleCtrl::OnPlayerLeft(rt::NetPlayer player) {
    // A bystander that leaves (a second client the host refused) does not end the match with
    // the opponent.
    if (phase() == OnlinePhase::Running && opponentPlayer_ >= 0 && player.id != opponentPlayer_)
        return;
    const bool wasRunning = phase() == OnlinePhase::Running;
    // The goodbye line can be overtaken by the disconnect itself, which says the same.
    const std::string departure =
        DepartureLine(opponentSaidGoodbye_ || player.reason == rt::DisconnectReason::Disconnected);
    GameStatus = 0;
    SetPhase(OnlinePhase::None);
    auto* session = dynamic_cast<rt::NetSession*>(&engine().network());
    if (session) session->SetAllowedConnections(2);
    if (NetworkManager* nm = NetworkManager::GetI()) nm->RegisterHost(GetName(), "Open");
    SetButtonFace(HostButton, 1);
    if (rt::GameObject* netPlayer = NetPlayer.get()) {
        if (auto* view = netPlayer->GetComponent<rt::NetworkView>(); view && session) {
            session->RemoveRPCsOfView(view->viewId);
            session->NetworkDestroy(*view);
        }
        NetPlayer = nullptr;
    }
    PlayAtController(Sound_End);
    NetGameOver();
    if (!wasRunning) return;
    // The match's lines (the opponent's name and score) go; what happened and what this host
    // does now stay.
    SeatOfflineFighters();
    SetGameOverParameter(true);
    if (ChatObject) ChatObject->text.clear();
    searchLine_.clear();
    hostLine_.clear();
    ChatMsg(">> Disconnected From Network");
    ChatMsg(departure);
    opponentSaidGoodbye_ = false;
}

void GameRuleCtrl::OnHostLost(rt::DisconnectReason reason) {
    // A running match ends with the match scene loaded afresh; before one runs there is
    // nothing to undo. The fresh scene's chat says why.
    if (phase() != OnlinePhase::Running) return;
    const bool left = opponentSaidGoodbye_ || reason == rt::DisconnectReason::Disconnected;
    auto* config = scene().FindObjectOfType<ConfigData>(true);
    if (config && !leaving_) config->matchNote = DepartureLine(left);
    engine().LoadScene("Game");
}

std::string GameRuleCtrl::SeatNetworkFighter(rt::GameObject& fighter, bool mine) {
    (mine ? CoPlayer : CoEnemy) = &fighter;
    return mine ? UserName : UserName2;
}

void GameRuleCtrl::SetRemainTime(float seconds) { timeRemaining = seconds; }

void GameRuleCtrl::OnPlayerConnected(rt::NetPlayer player) {
    if (auto* view = GetComponent<rt::NetworkView>())
        view->SendTo(mp::kSetRemainTime, player.id, timeRemaining);
}

// ---------------------------------------------------------------- restart and game over

// When both players ask at the same moment, each sees the other's fighter still down and
// neither sends the agreed restart; both banners would stay locked for good. Once both fighters
// are up again and no agreed restart has come for a while, the host sends it. The wait is in
// real time, as long as a resend of the other's call may take, so the usual order (the other
// side's get-up followed at once by its restart) never yields a second restart.
void GameRuleCtrl::ResolveCrossedRestart() {
    if (!restartAsked_) return;
    rt::Network& net = engine().network();
    if (phase() != OnlinePhase::Running || !net.IsServer()) return;
    auto over = [](const rt::Ref<rt::GameObject>& f) {
        auto* a = f ? f->GetComponent<rt::Animator>() : nullptr;
        return a && a->GetBool("GameOver");
    };
    if (over(CoPlayer) || over(CoEnemy)) {
        restartClearFor_ = 0;
        return;
    }
    restartClearFor_ += engine().time().unscaledDeltaTime;
    if (restartClearFor_ < kCrossedRestartWait) return;
    restartAsked_ = false;
    if (auto* view = GetComponent<rt::NetworkView>()) view->Send(mp::kNetRestart);
}

void GameRuleCtrl::RPC_NetRestart() {
    restartAsked_ = false;
    opponentPressedHinted_ = false;
    if (rt::Button* banner = Banner()) banner->interactable = true;
    ShowBanner(false);
    if (CharacterStatus* st = PlayerStatus()) st->HP = st->Mantal = st->Move = 100;
    // The opponent's copy too: its gauges still show the last bout until its owner's next state
    // arrives, and a copy at 0 HP would end the new bout on this side before it began.
    if (rt::GameObject* theirs = CoEnemy.get()) {
        if (auto* st = theirs->GetComponent<CharacterStatus>())
            st->HP = st->Mantal = st->Move = 100;
    }
    gameOver = false;
    rt::GameObject* own = CoPlayer.get();
    if (auto* pc = own ? own->GetComponent<PlayerCtrl>() : nullptr) pc->StateRestart();
    auto* move = own ? own->GetComponent<CharacterMove>() : nullptr;
    if (move) {
        move->StopMove();
        move->arrived = true;
    }
    const bool server = engine().network().IsServer();
    const rt::Vector3 left(-1.0f, 0.0f, 0.0f), right(1.0f, 0.0f, 0.0f);
    if (own) own->transform().SetPosition(server ? left : right);
    if (rt::GameObject* enemy = CoEnemy.get()) {
        enemy->transform().SetPosition(server ? right : left);
        const rt::Vector3 d = enemy->transform().position() - transform().position();
        if (move && glm::length(d) > 1e-6f) move->SetDirection(glm::normalize(d));
    }
    PlayAtController(Sound_Start);
    timeRemaining = kBoutSeconds;
    TimeCheck = 0;
}

void GameRuleCtrl::NetGameOver() {
    restartAsked_ = false;
    PlayAtController(Sound_End);
    ShowBanner(true);
    SetBannerText(kBannerOver);
    gameOver = true;
    SetGameOverParameter(true);
    opponentPlayer_ = -1;
}

void GameRuleCtrl::GameOverOnNetwork() {}

void GameRuleCtrl::GameClearOnNetwork() { gameClear = true; }

void GameRuleCtrl::GameClear() {}
