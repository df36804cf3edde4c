/*
 * Plays a match without a window and measures how well the camera keeps both fighters' heads in
 * the picture. SurveyCamera steps the engine in fixed frames, lets a PlayerBot fight, and taps the
 * result banner through an input feeder to get the next bout. On every thirtieth frame it takes
 * the smaller ViewMargin of the two heads and keeps the worst. The run ends at the wanted number
 * of results, at a stall, at the frame limit, or when the match rule is gone.
 */
#include "app/CameraSurvey.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "game/controls/FollowCamera.h"
#include "game/controls/PlayerBot.h"
#include "game/lobby/PrefKeys.h"
#include "game/match/BoutLog.h"
#include "game/match/GameRuleCtrl.h"
#include "game/scenes/GameScene.h"
#include "runtime/audio/SilentAudio.h"
#include "runtime/core/Assets.h"
#include "runtime/input/Input.h"
#include "runtime/render/Camera.h"
#include "runtime/render/Renderer.h"
#include "runtime/storage/Config.h"
#include "runtime/storage/MemoryPreferenceStore.h"
#include "runtime/ui/Button.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kSampleEvery = 30;                  // frames: half a second
constexpr int kPressAfter = 120;                  // frames a result is shown before the press
constexpr int kPressEvery = 60;                   // frames between presses while no new bout starts
constexpr int kGiveUpAfter = 15 * 60;             // frames after a result with no new bout
// 19200 frames, or 320 s at 60 frames a second; SurveyCamera multiplies it by the number of bouts
// wanted.
constexpr uint64_t kBoutLimit = 300 * 60 + 1200;  // a full clock, the start and the last fall
const rt::Vector2 kView{1920.0f, 1080.0f};

// Null when the fighter is missing or has no such bone; the survey then skips the sample and does
// not count it as out of view.
rt::Transform* Head(rt::GameObject* fighter) {
    return fighter ? fighter->transform().FindDeep("Bip001 Head") : nullptr;
}

}  // namespace

// Each edge distance is a share of its own axis. In a 1920x1080 view a point at (960, 270) gives
// 0.5, 0.5, 0.25 and 0.75, so the margin is 0.25; at x = -96 it is -0.05. The depth test along the
// camera's forward axis also rejects points at or before the near plane, which have no usable
// place in the picture.
float ViewMargin(const rt::Camera& camera, rt::Vector3 point, rt::Vector2 view) {
    rt::Vector2 p;
    if (!rt::Renderer::WorldToScreen(camera, point, view, p)) return -1.0f;
    const rt::Vector3 toPoint = point - camera.transform().position();
    if (glm::dot(toPoint, camera.transform().forward()) <= camera.nearClip) return -1.0f;
    return std::min({p.x / view.x, 1.0f - p.x / view.x, p.y / view.y, 1.0f - p.y / view.y});
}

CameraSurveyResult SurveyCamera(uint64_t seed, int bouts) {
    rt::EngineServices services;
    services.prefs = std::make_unique<rt::MemoryPreferenceStore>();
    services.audio = std::make_unique<rt::SilentAudio>();
    services.config = std::make_unique<rt::Config>();
    services.config->LoadDefaults(rt::Assets::Path("config.json"));
    rt::Engine engine(std::move(services), seed);
    // The screen has the same size as kView, so the margins are worked out for the aspect ratio
    // the engine itself uses.
    engine.screen().width = engine.screen().displayWidth = static_cast<int>(kView.x);
    engine.screen().height = engine.screen().displayHeight = static_cast<int>(kView.y);
    RegisterGameContent(engine);
    // Stored before the scene loads, the same order and value that OpenScene uses for single play.
    engine.prefs().SetInt(prefkeys::Mode, 2);
    engine.LoadScene("Game");
    // The bot fights and starts the first bout; the banner after each result is pressed here.
    if (rt::GameObject* ruleObj = engine.scene().Find("GameRuleCtrl"))
        ruleObj->AddComponent<PlayerBot>();

    bool press = false;
    // The loop below raises the flag and the feeder spends it, so one request gives at most one
    // tap. It is lowered before the banner is looked up: a request made while no banner shows is
    // dropped, and the next one comes kPressEvery frames later.
    engine.SetInputFeeder([&press](rt::Engine& e) {
        if (!press) return;
        press = false;
        GameRuleCtrl* rule = GameRuleCtrl::GetI();
        rt::Button* banner = rule ? rule->Banner() : nullptr;
        if (!banner || !banner->gameObject().activeInHierarchy()) return;
        const rt::Vector2 at = banner->ScreenRect().Center();
        e.input().FeedPointer(rt::PointerEvent::Type::Down, at);
        e.input().FeedPointer(rt::PointerEvent::Type::Up, at);
    });

    CameraSurveyResult out;
    size_t results = 0;
    uint64_t resultFrame = 0;
    const uint64_t limit = kBoutLimit * static_cast<uint64_t>(bouts);
    for (uint64_t f = 1; f <= limit; ++f) {
        engine.Step(kFrame);
        out.frames = f;
        GameRuleCtrl* rule = GameRuleCtrl::GetI();
        if (!rule) break;
        const auto* log = engine.scene().Find("GameRuleCtrl")->GetComponent<BoutLog>();
        // A longer log means a new result; its frame becomes the zero point for both the press
        // times and the stall check.
        if (log->bouts.size() > results) {
            results = log->bouts.size();
            resultFrame = f;
            out.bouts = static_cast<int>(results);
            if (out.bouts >= bouts) break;
        }
        if (results > 0 && rule->gameOver) {
            const uint64_t since = f - resultFrame;
            if (since >= kGiveUpAfter) {
                out.stalled = true;
                break;
            }
            // With the values above, presses fall 120, 180, 240 and so on frames after the result,
            // up to the stall at 900.
            if (since >= kPressAfter && (since - kPressAfter) % kPressEvery == 0) press = true;
        }
        if (f % kSampleEvery != 0) continue;
        const FollowCamera* follow = FollowCamera::GetI();
        const rt::Camera* camera = follow ? follow->GetComponent<rt::Camera>() : nullptr;
        rt::Transform* a = Head(rule->CoPlayer.get());
        rt::Transform* b = Head(rule->CoEnemy.get());
        if (!camera || !a || !b) continue;
        const float margin = std::min(ViewMargin(*camera, a->position(), kView),
                                      ViewMargin(*camera, b->position(), kView));
        ++out.samples;
        if (margin >= 0.0f) ++out.bothInView;
        // No point in the picture has a margin above 0.5, so the first sample always replaces the
        // starting 1.0 and fills worstAt.
        if (margin < out.worstMargin) {
            out.worstMargin = margin;
            char at[160];
            std::snprintf(at, sizeof at, "t=%.1fs heads (%.2f,%.2f,%.2f) (%.2f,%.2f,%.2f)",
                          engine.time().time, a->position().x, a->position().y, a->position().z,
                          b->position().x, b->position().y, b->position().z);
            out.worstAt = at;
        }
    }
    return out;
}
