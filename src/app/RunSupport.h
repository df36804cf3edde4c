#pragma once
// What the headless and the windowed loop share: opening the scene, noting the first frame and
// each scene load, pressing Host or Join for --online, and writing the report.
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/AppOptions.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/GameObject.h"

class PlayerBot;
struct GameSession;
namespace rt {
class InputScript;
}

// Game time of one unpaced frame.
inline constexpr float kHeadlessFrameTime = 1.0f / 60.0f;

// What this run of the program notes about itself for its report.
struct RunRecord {
    // When the process reached main(), and how long it took to finish its first frame.
    std::chrono::steady_clock::time_point launch = std::chrono::steady_clock::now();
    double firstFrameMs = -1.0;
    bool reportStartup = false;
    // Scene loads of this run (a client that loses its host reloads the match), in order.
    std::vector<std::string>* scenesLoaded = nullptr;
};
RunRecord& ThisRun();

void NoteFirstFrame(rt::Engine& engine);
// What every run does once its engine stands: the play mode the lobby would have stored, the
// scene, and the bot.
void OpenScene(const AppOptions& o, rt::Engine& engine);
// Writes the report through a temporary file, so that a reader polling it mid-run never sees
// half of one.
int WriteReportNow(const nlohmann::json& report, const std::string& path);
PlayerBot* FindBot(rt::Engine& engine);
// The match report with what the run noted (scene loads, the first frame's time).
nlohmann::json ReportOf(rt::Engine& engine);
bool OnlineMatchRunning(rt::Engine& engine);

// Notes each scene load (a client that loses its host reloads the match), and keeps the player
// a bot in a reloaded match scene. A marker object of its own tells a new scene from the old:
// it goes with the scene it was made in.
class LoadWatch {
  public:
    void Note(const AppOptions& o, rt::Engine& engine, std::vector<std::string>& loaded);

  private:
    rt::Ref<rt::GameObject> marker_;
    bool started_ = false;
};

// Keeps an OnlinePress in every scene the run opens until it has pressed the match's button.
class OnlineDriver {
  public:
    void Note(const AppOptions& o, rt::Engine& engine);

  private:
    rt::Ref<rt::GameObject> holder_;
    bool done_ = false;
};

// The two loops of the game; each returns the process's exit code.
int RunHeadless(const AppOptions& o, GameSession& session, rt::InputScript& script);
int RunWindowed(const AppOptions& o, GameSession& session, rt::InputScript& script);
