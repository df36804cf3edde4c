/*
 * Reads the engine's present state into one JSON object for the run's report, and into a single
 * text line for progress printing. BuildReport starts with what any scene has, adds the lobby and
 * game services if their objects are found, and goes on to the match only when the scene has a
 * GameRuleCtrl; NetReport and Fighter fill in its connection and fighter parts. Parts that do not
 * apply are mostly left out, so a reader of the report must treat many keys as optional. The text
 * line finds the same controller by itself and does not go through the JSON.
 */
#include "app/MatchReport.h"

#include <cstdio>

#include "app/MatchReportUi.h"
#include "game/fighter/AttackPower.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterStatus.h"
#include "game/fighter/CombatTally.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/LoginRoom.h"
#include "game/match/BoutLog.h"
#include "game/match/GameRuleCtrl.h"
#include "game/net/CharaSynchronizer.h"
#include "game/net/NetworkManager.h"
#include "game/services/GPGSManager.h"
#include "runtime/audio/Audio.h"
#include "runtime/core/Log.h"
#include "runtime/net/NetSession.h"
#include "runtime/net/RelayPath.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/Toggle.h"

namespace {

nlohmann::json Fighter(rt::GameObject* g) {
    nlohmann::json j = nlohmann::json::object();
    // A missing fighter becomes an empty object, not null, so "player" and "enemy" exist in every
    // match report. Likewise a missing component just leaves its keys out.
    if (!g) return j;
    if (auto* s = g->GetComponent<CharacterStatus>()) {
        j["HP"] = s->HP;
        j["MaxHP"] = s->MaxHP;
        j["Mantal"] = s->Mantal;
        j["MaxMantal"] = s->MaxMantal;
        j["Move"] = s->Move;
        j["MaxMove"] = s->MaxMove;
        j["Power"] = s->Power;
        j["characterName"] = s->characterName;
        j["attacking"] = s->attacking;
        j["died"] = s->died;
    }
    if (auto* t = g->GetComponent<CombatTally>()) {
        nlohmann::json hits = nlohmann::json::object();
        // Powers count from 1, so slot 0 of the tally is skipped and the array must reach index 8.
        // The counts are keyed by name, and the JSON object sorts them by that name, not by power.
        for (int p = 1; p <= 8; ++p) hits[PowerToName(p)] = t->hitsByPower[static_cast<size_t>(p)];
        j["hitsReceived"] = hits;
        j["windsReceived"] = t->winds;
        j["blocks"] = t->blocks;
    }
    if (auto* a = g->GetComponent<CharaAnimation>()) {
        j["action"] = a->action;
        j["actionName"] = CharaAnimation::ActionName(a->action);
    }
    const rt::Vector3 p = g->transform().position();
    j["position"] = {p.x, p.y, p.z};
    j["active"] = g->activeInHierarchy();
    return j;
}

// The peer connection as this device sees it: who it is, what it sent and took in, what it
// refused, and how its clock stands against the host's.
nlohmann::json NetReport(rt::Engine& engine, GameRuleCtrl& rule) {
    // Goes from what the match and the NetworkManager know to what only a real session can count.
    // The first part is reported offline too; the second is added after the session test further
    // down.
    nlohmann::json n;
    n["n_Mode"] = rule.n_Mode.get();
    n["StartGame"] = rule.StartGame.get();
    if (auto* manager = engine.scene().FindObjectOfType<NetworkManager>(true)) {
        n["status"] = NetworkManager::StatusName(manager->status());
        n["statusCode"] = static_cast<int>(manager->status());
        // The id is drawn afresh each run: kept out of an offline report, which must replay.
        if (manager->status() != NetworkManager::Status::NoError) n["guid"] = manager->guid();
        if (!manager->connectionTest.empty()) n["connectionTest"] = manager->connectionTest;
        if (!manager->path().empty()) n["path"] = manager->path();
        // What went through the relay server, its own messages and framing included.
        if (const rt::RelayPath* relay = manager->relay()) {
            n["relay"] = {
                {"transport", relay->transport() == rt::TurnTransport::Tcp ? "tcp" : "udp"},
                {"ready", relay->ready()},
                {"payloadIn", relay->bytesIn()},
                {"payloadOut", relay->bytesOut()},
                {"wireIn", relay->wireIn()},
                {"wireOut", relay->wireOut()}};
        }
    }
    // Null when the engine's network is of some other kind. The parts up to the role do without
    // it.
    auto* session = dynamic_cast<rt::NetSession*>(&engine.network());
    // The opponent's copy, mirrored from its owner: how far it stood from the owner's true place.
    rt::GameObject* theirs = rule.CoEnemy.get();
    if (auto* sync = theirs ? theirs->GetComponent<CharaSynchronizer>() : nullptr) {
        const MirrorPositionError::Stats e = sync->MirrorError();
        // Without samples a mean and a maximum would say nothing, so the key is left out instead
        // of showing zeros.
        if (e.count > 0)
            n["positionError"] = {{"samples", e.count}, {"mean", e.mean}, {"max", e.max}};
        // Against where the owner had it one replay delay earlier, in metres; and the winds
        // this device made for each fighter, which the other device's report must match.
        const MirrorPositionError::Stats m = sync->Mirror();
        nlohmann::json mirror = {{"samples", m.count},
                                 {"median", m.median},
                                 {"p99", m.p99},
                                 {"max", m.max},
                                 {"maxAt", m.maxAt},
                                 {"unjudged", m.unjudged},
                                 {"outsideArenaFrames", sync->outsideArenaFrames()},
                                 {"stateDelay", sync->stateDelay()},
                                 {"replayDelay", sync->replayDelay()}};
        // Gives 0 for a missing fighter or animation as well, so a 0 does not prove that the
        // fighter was there.
        const auto winds = [](rt::GameObject* g) {
            auto* a = g ? g->GetComponent<CharaAnimation>() : nullptr;
            return a ? a->windsMade : 0;
        };
        mirror["ownWinds"] = winds(rule.NetPlayer.get());
        mirror["opponentWinds"] = winds(theirs);
        // A networked match reports this even with no samples, since the wind counts and delays
        // still matter. Offline with no samples it is dropped, although it was built.
        if (m.count > 0 || engine.network().IsNetworked()) n["mirror"] = mirror;
    }
    // The server question comes first, so a device answering yes to both is reported as the host.
    n["role"] = engine.network().IsServer()   ? "host"
                : engine.network().IsClient() ? "client"
                                              : "none";
    // Everything below is asked of the session itself, so without one the report has no
    // "connections", call counts, "dropped" or clock keys.
    if (!session) return n;
    n["connections"] = session->connections();
    // Made an object explicitly: a default JSON value is null, and a session without calls should
    // give {}.
    nlohmann::json sent = nlohmann::json::object();
    for (const auto& [name, count] : session->callsSent()) sent[name] = count;
    nlohmann::json received = nlohmann::json::object();
    for (const auto& [name, count] : session->callsReceived()) received[name] = count;
    n["callsSent"] = sent;
    n["callsReceived"] = received;
    nlohmann::json dropped = nlohmann::json::object();
    // Kind 0 is skipped and Count serves as the upper bound, so a refusal kind added before Count
    // is picked up here by itself. Kinds with a zero total are left out: an absent name means none
    // were refused.
    for (size_t k = 1; k < static_cast<size_t>(rt::Refusal::Count); ++k) {
        const uint64_t total = session->RefusedOfKind(static_cast<rt::Refusal>(k));
        if (total > 0) dropped[std::string(rt::RefusalName(static_cast<rt::Refusal>(k)))] = total;
    }
    // The session counts these two apart from the refusal kinds, but they land in the same object,
    // so their keys must not equal a refusal's name.
    if (session->staleStates() > 0) dropped["StaleState"] = session->staleStates();
    if (session->statesWithoutObject() > 0)
        dropped["StateWithoutObject"] = session->statesWithoutObject();
    n["dropped"] = dropped;
    const rt::NetClock& clock = session->clock();
    // Null tells "no estimate yet" apart from a true offset of 0. Both branches are wrapped as
    // JSON because the conditional operator needs a common type.
    n["clockOffset"] =
        clock.HasEstimate() ? nlohmann::json(clock.offset()) : nlohmann::json(nullptr);
    n["clockRoundTrip"] =
        clock.HasEstimate() ? nlohmann::json(clock.roundTrip()) : nlohmann::json(nullptr);
    if (engine.network().IsNetworked()) n["networkTime"] = session->NetworkTime();
    return n;
}

// Splits chat text into its non-empty lines, taking at most one leading space off each. "\n
// a\n\nb" gives "a" and "b": the empty pieces vanish, and so would a line holding a single space.
std::vector<std::string> ChatLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t next = text.find('\n', pos);
        std::string line =
            text.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
        if (!line.empty() && line.front() == ' ') line.erase(0, 1);
        if (!line.empty()) lines.push_back(line);
        // The last line has no newline after it. Without this break, npos + 1 would wrap round to
        // 0 and the loop would start over for ever.
        if (next == std::string::npos) break;
        pos = next + 1;
    }
    return lines;
}

}  // namespace

// Meant to observe without changing anything. Sections are added in order and the function may
// return before the match part, so whatever every scene should report belongs above that return.
nlohmann::json BuildReport(rt::Engine& engine) {
    nlohmann::json r;
    r["scene"] = engine.scene().name();
    r["frames"] = engine.time().frameCount;
    r["gameTime"] = engine.time().time;
    r["seed"] = engine.seed();
    nlohmann::json sounds = nlohmann::json::array();
    for (const rt::PlayedSound& s : engine.audio().Played()) {
        // Frames are reported one lower than recorded: a sound noted with frame 61 appears as 60.
        sounds.push_back({{"clip", s.clip}, {"frame", s.frame - 1}, {"audible", s.audible}});
    }
    r["sounds"] = sounds;
    DialogManager& dialogs = DialogManager::Instance();
    r["dialogShowing"] = dialogs.IsShowing();
    // The cast gives null both when no dialog is up and when it is of another kind, so
    // "dialogShowing" can be true with no "dialogTitle" beside it.
    if (auto* confirm = dynamic_cast<DialogControllerConfirm*>(dialogs.current());
        confirm && confirm->LabelTitle) {
        r["dialogTitle"] = confirm->LabelTitle->text;
    }

    if (LoginRoom* lobby = engine.scene().FindObjectOfType<LoginRoom>(true)) {
        nlohmann::json l;
        // A missing toggle reads as off, the same as one that is switched off.
        l["sound"] = lobby->m_Sound && lobby->m_Sound->isOn;
        l["animation"] = lobby->m_Animation && lobby->m_Animation->isOn;
        // Here -1 marks a missing dropdown, which keeps it apart from a choice of 0.
        l["AL"] = lobby->m_Drop ? lobby->m_Drop->value() : -1;
        l["AL2"] = lobby->m_Drop2 ? lobby->m_Drop2->value() : -1;
        l["BT_LT"] = lobby->BT_LT;
        l["BT_RT"] = lobby->BT_RT;
        l["versionState"] = lobby->versionState;
        r["lobby"] = l;
    }

    r["ui"] = BuildUiReport(engine);

    // Looked up quietly too: the report must not create the gateway it describes.
    if (GPGSManager* services = engine.scene().FindObjectOfType<GPGSManager>(true)) {
        nlohmann::json s;
        s["signedIn"] = services->Authenticated();
        s["userName"] = services->DisplayName();
        s["LoginState"] = services->LoginState;
        s["LoadState"] = services->LoadState;
        s["GameGrade"] = services->GameGrade;
        s["GameTotal"] = services->GameTotal;
        s["GameWin"] = services->GameWin;
        s["GameLose"] = services->GameLose;
        // Why the last sign-in failed, as the lobby shows it beside its "Sign in" prompt.
        if (const auto* provider =
                dynamic_cast<const rt::BackedGameServices*>(&engine.service<rt::GameServicesSdk>());
            provider && !provider->signInError().empty())
            s["signInError"] = provider->signInError();
        r["services"] = s;
    }

    // The controller is looked up quietly: a lobby scene has none, and that is no error.
    GameRuleCtrl* rule = engine.scene().FindObjectOfType<GameRuleCtrl>(true);
    // Outside a match the report ends here, with no "bouts", "net", "player" or "enemy". NetReport
    // takes the controller by reference, so it can be called only after this test.
    if (!rule) return r;
    r["timeRemaining"] = rule->timeRemaining;
    r["gameOver"] = rule->gameOver;
    r["gameClear"] = rule->gameClear;
    r["m_Mode"] = rule->m_Mode.get();
    r["m_Sound"] = rule->m_Sound;
    r["m_Hint"] = rule->m_Hint;
    r["m_AL"] = rule->m_AL;
    r["m_AL2"] = rule->m_AL2;
    r["n_Mode"] = rule->n_Mode.get();
    r["StartGame"] = rule->StartGame.get();
    r["UserName"] = rule->UserName;
    r["UserName2"] = rule->UserName2;
    r["GameStatus"] = rule->GameStatus.get();
    r["ScoreTotal"] = rule->ScoreTotal;
    r["ScoreWin"] = rule->ScoreWin;
    r["ScoreLose"] = rule->ScoreLose;
    r["ScoreGrade"] = rule->ScoreGrade;
    r["ScoreRank"] = rule->ScoreRank;
    r["uScoreTotal"] = rule->uScoreTotal;
    r["uScoreWin"] = rule->uScoreWin;
    r["uScoreLose"] = rule->uScoreLose;
    r["uScoreGrade"] = rule->uScoreGrade;
    r["TimeCheck"] = rule->TimeCheck.get();
    r["GameFirst"] = rule->GameFirst;
    r["confirmOpen"] = rule->confirmOpen.get();
    r["banner"] = rule->BannerText();
    r["bannerVisible"] = rule->BannerVisible();
    // No chat label gives an empty list, so the key is there in every match report.
    r["chat"] = rule->ChatObject ? ChatLines(rule->ChatObject->text) : std::vector<std::string>{};
    // Starts as an array so that a match with no log, or no finished bout, reports [] and not
    // null.
    nlohmann::json bouts = nlohmann::json::array();
    if (auto* log = rule->GetComponent<BoutLog>()) {
        for (const BoutLog::Entry& e : log->bouts) {
            bouts.push_back({{"result", e.result},
                             {"by", e.by},
                             {"banner", e.banner},
                             {"timeRemaining", e.timeRemaining},
                             {"online", e.online}});
        }
    }
    r["bouts"] = bouts;
    r["net"] = NetReport(engine, *rule);
    r["player"] = Fighter(rule->CoPlayer.get());
    r["enemy"] = Fighter(rule->CoEnemy.get());
    return r;
}

// The headless demo prints this once every 60 frames. Each snprintf is bounded by its buffer, so
// an overlong scene name or banner is cut short instead of running past the end.
std::string MatchStateLine(rt::Engine& engine) {
    GameRuleCtrl* rule = engine.scene().FindObjectOfType<GameRuleCtrl>(true);
    char buf[512];
    if (!rule) {
        std::snprintf(buf, sizeof buf, "t=%5.1fs  scene %s", engine.time().time,
                      engine.scene().name().c_str());
        return buf;
    }
    // A fighter that is missing or has no status shows as "-", so the line keeps its shape.
    auto pools = [](rt::GameObject* g) {
        auto* s = g ? g->GetComponent<CharacterStatus>() : nullptr;
        char b[96];
        if (!s) return std::string("-");
        std::snprintf(b, sizeof b, "HP %3d Mantal %3d Move %3d", s->HP, s->Mantal, s->Move);
        return std::string(b);
    };
    // Fractions are dropped, not rounded: 83.9 seconds left becomes 83 and prints as 1:23.
    const int secs = static_cast<int>(rule->timeRemaining);
    std::string banner = "(hidden)";
    if (rule->BannerVisible()) {
        banner = rule->BannerText();
        // The quotes keep a banner's own words apart from the bare (hidden). They count towards
        // the 22 columns the banner is padded to, so 20 characters fill it exactly and longer text
        // pushes the fighters to the right.
        banner.insert(banner.begin(), '"');
        banner.push_back('"');
    }
    std::snprintf(buf, sizeof buf, "t=%5.1fs  clock %d:%02d  banner %-22s  player %s  |  enemy %s",
                  engine.time().time, secs / 60, secs % 60, banner.c_str(),
                  pools(rule->CoPlayer.get()).c_str(), pools(rule->CoEnemy.get()).c_str());
    return buf;
}
