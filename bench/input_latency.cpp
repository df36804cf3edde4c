// Input latency through the scripted input path: the frames from a key going down (J: right
// punch, L: right kick, each from standing) to the first frame whose report shows the move in
// the player's `action`. The presses fall on every phase of the 50 Hz physics step against the
// 60 Hz frame. Run by `make bench`.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/fighter/CharaAnimation.h"
#include "game/fighter/EnemyCtrl.h"
#include "game/lobby/DialogManager.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/GameRuleCtrl.h"
#include "game/scenes/GameScene.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/frame/InputScript.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/MemoryPreferenceStore.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr uint64_t kFirstPress = 120;
constexpr uint64_t kSpacing = 121;  // 121 frames: each press one frame later in the 6-frame cycle
constexpr int kPresses = 24;

struct Trial {
    uint64_t pressFrame = 0;
    int frames = -1;  // -1: the move never showed
    int action = -1;
};

std::vector<Trial> Measure(const std::string& key) {
    DialogManager::Instance().ResetForTesting();
    rt::EngineServices services;
    services.prefs = std::make_unique<rt::MemoryPreferenceStore>();
    services.audio = std::make_unique<rt::SilentAudio>();
    services.config = std::make_unique<rt::Config>();
    services.config->LoadDefaults(rt::Assets::Path("config.json"));
    rt::Engine engine(std::move(services), 1);
    RegisterGameContent(engine);
    engine.prefs().SetInt(prefkeys::Mode, 2);
    engine.LoadScene("Game");

    // The script a player's session would give: start the bout, then press and release the key.
    std::string text = "5 click TouchControl/GameOver\n";
    std::vector<uint64_t> presses;
    for (int i = 0; i < kPresses; ++i) {
        const uint64_t at = kFirstPress + kSpacing * static_cast<uint64_t>(i);
        presses.push_back(at);
        text += std::to_string(at) + " key down " + key + "\n" + std::to_string(at + 6) +
                " key up " + key + "\n";
    }
    rt::InputScript script;
    std::string error;
    if (!script.Parse(text, &error)) {
        std::fprintf(stderr, "input_latency: %s\n", error.c_str());
        return {};
    }
    engine.SetInputFeeder([&script](rt::Engine& e) { script.Feed(e); });

    std::vector<Trial> trials;
    const uint64_t end = presses.back() + kSpacing;
    size_t next = 0;
    Trial* open = nullptr;
    for (uint64_t f = 0; f < end; ++f) {
        // Script frame f is fed in the step that ends with frameCount f + 1.
        const bool pressNow = next < presses.size() && presses[next] == f;
        GameRuleCtrl* rule = GameRuleCtrl::GetI();
        CharaAnimation* me =
            rule && rule->CoPlayer.get() ? rule->CoPlayer->GetComponent<CharaAnimation>() : nullptr;
        // The opponent stands still, so every press starts from standing.
        if (rule && rule->CoEnemy.get()) {
            if (auto* ai = rule->CoEnemy->GetComponent<EnemyCtrl>()) ai->SetEnabled(false);
        }
        if (pressNow) {
            ++next;
            trials.push_back({f, -1, -1});
            open = me && me->action == CharaAnimation::attack_idle ? &trials.back() : nullptr;
        }
        engine.Step(kFrame);
        if (open && me && me->action != CharaAnimation::attack_idle) {
            open->frames = static_cast<int>(f - open->pressFrame);
            open->action = me->action;
            open = nullptr;
        }
    }
    return trials;
}

}  // namespace

int main() {
    for (const char* key : {"j", "l"}) {
        const std::vector<Trial> trials = Measure(key);
        std::map<int, int> histogram;
        int worst = -1, missed = 0;
        std::string move;
        for (const Trial& t : trials) {
            if (t.frames < 0) {
                ++missed;
                continue;
            }
            ++histogram[t.frames];
            worst = std::max(worst, t.frames);
            move = CharaAnimation::ActionName(t.action);
        }
        std::printf("input latency, key %s (%s): %zu presses from standing,", key, move.c_str(),
                    trials.size());
        for (auto [frames, n] : histogram) std::printf(" %d frame(s) x%d", frames, n);
        std::printf("; worst %d frames (target <= 2)%s\n", worst,
                    missed ? (", " + std::to_string(missed) + " not shown").c_str() : "");
    }
    return 0;
}
