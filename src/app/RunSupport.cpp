/*
 * Holds the steps a game loop takes around the engine: opening the scene, noting what happens as
 * frames pass, and building and storing the report. One RunRecord for the process collects the
 * run's own figures, and ReportOf merges them into the match report. LoadWatch and OnlineDriver
 * are written for repeated calls: each keeps a reference to an object it made in the current scene
 * and acts afresh once that object has gone.
 */
#include "app/RunSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "app/MatchReport.h"
#include "app/OnlinePress.h"
#include "game/controls/PlayerBot.h"
#include "game/fighter/Difficulty.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/GameRuleCtrl.h"
#include "game/services/GPGSManager.h"
#include "runtime/storage/PreferenceStore.h"

namespace {
RunRecord g_run;
}  // namespace

RunRecord& ThisRun() { return g_run; }

void NoteFirstFrame(rt::Engine& engine) {
    // A negative time means not yet noted. If frame 1 is missed, the value stays at -1.
    if (g_run.firstFrameMs < 0.0 && engine.time().frameCount == 1) {
        g_run.firstFrameMs = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - g_run.launch)
                                 .count();
        // At once, so a launcher timing the start-up from outside stops its clock here.
        if (g_run.reportStartup) {
            std::printf("first frame after %.1f ms\n", g_run.firstFrameMs);
            std::fflush(stdout);
        }
    }
}

void OpenScene(const AppOptions& o, rt::Engine& engine) {
    // Stored before LoadScene, so that whatever reads the preferences while the scene loads finds
    // the new values. An empty option leaves the stored mode alone.
    if (!o.mode.empty()) engine.prefs().SetInt(prefkeys::Mode, o.mode == "single" ? 2 : 0);
    Difficulty level = Difficulty::Normal;
    if (!o.difficulty.empty() && ParseDifficulty(o.difficulty, level))
        engine.prefs().SetInt(prefkeys::Difficulty, static_cast<int>(level));
    engine.LoadScene(o.scene);
    rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
    if (o.playerBot && rule) rule->AddComponent<PlayerBot>();
}

int WriteReportNow(const nlohmann::json& report, const std::string& path) {
    if (path.empty()) return 0;
    // Beside the target, so that the rename stays within one file system.
    const std::string temp = path + ".tmp";
    {
        // The block around the stream closes it, and so flushes it, before the file is renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) {
            std::fprintf(stderr, "zandokai: cannot write the report %s\n", path.c_str());
            return 1;
        }
        out << report.dump(2) << '\n';
        if (!out.good()) return 1;
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    return ec ? 1 : 0;
}

PlayerBot* FindBot(rt::Engine& engine) {
    rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
    return rule ? rule->GetComponent<PlayerBot>() : nullptr;
}

void LoadWatch::Note(const AppOptions& o, rt::Engine& engine, std::vector<std::string>& loaded) {
    // The marker still stands, so the scene is the one seen at the last call.
    if (marker_) return;
    // The run's first scene is not noted: a match opened once and reloaded once gives a list of
    // one name.
    if (started_) loaded.push_back(engine.scene().name());
    // --account signs in as the run opens the test panel, as the lobby does by itself.
    if (!started_ && !o.account.empty() && engine.scene().name() == "GPGSTest")
        if (GPGSManager* services = GPGSManager::GetI()) services->LogIn();
    started_ = true;
    marker_ = &engine.scene().CreateObject("LoadWatch");
    rt::GameObject* rule = engine.scene().Find("GameRuleCtrl");
    if (o.playerBot && rule && rule->GetComponent<PlayerBot>() == nullptr)
        rule->AddComponent<PlayerBot>();
}

void OnlineDriver::Note(const AppOptions& o, rt::Engine& engine) {
    if (o.online.empty() || done_) return;
    if (holder_) {
        auto* press = holder_->GetComponent<OnlinePress>();
        // Remembered here because the component goes with its scene; without done_, the next scene
        // would get a new one and press again.
        done_ = press && press->pressed();
        return;
    }
    auto& press = engine.scene().CreateObject("OnlinePress").AddComponent<OnlinePress>();
    press.button = o.online == "host" ? "Host" : "Join";
    holder_ = &press.gameObject();
}

nlohmann::json ReportOf(rt::Engine& engine) {
    nlohmann::json report = BuildReport(engine);
    // The pointer stays null unless a loop sets it, and the key is then left out.
    if (g_run.scenesLoaded) report["scenesLoaded"] = *g_run.scenesLoaded;
    // Wall time, so it varies between runs: kept out of the replayable part of the report.
    if (g_run.reportStartup) report["firstFrameMs"] = g_run.firstFrameMs;
    return report;
}

bool OnlineMatchRunning(rt::Engine& engine) {
    auto* rule = engine.scene().FindObjectOfType<GameRuleCtrl>(true);
    return rule && rule->OnlineMatchRunning();
}
