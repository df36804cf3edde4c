// The window's loop: frames on the wall clock, or fixed ones while a screenshot is taken.
#include <chrono>
#include <cstdio>

#include "app/GameSession.h"
#include "app/RunSupport.h"
#include "runtime/frame/InputScript.h"
#include "runtime/platform/SdlBackend.h"
#include "runtime/storage/PreferenceStore.h"
#include "runtime/ui/UiSystem.h"

// Returns 1 when no window opens, otherwise the result of writing the report. The backend lives on
// this stack frame while the engine belongs to the session, which sets the order of the clean-up
// at the end.
int RunWindowed(const AppOptions& o, GameSession& session, rt::InputScript& script) {
    rt::Engine& engine = *session.engine;
    rt::SdlBackend backend;
    if (!backend.Open(engine.screen())) {
        std::fprintf(stderr, "zandokai: cannot open a window; try --headless\n");
        return 1;
    }
    engine.SetBackend(&backend);
    engine.ui().SetPainter(&backend.painter());
    OpenScene(o, engine);
    std::vector<std::string> scenesLoaded{engine.scene().name()};
    LoadWatch loads;
    loads.Note(o, engine, scenesLoaded);
    OnlineDriver online;
    online.Note(o, engine);
    auto last = std::chrono::steady_clock::now();
    while (!engine.quitRequested()) {
        const auto now = std::chrono::steady_clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        if (dt > 0.1f) dt = 0.1f;  // a stall (a dragged window) must not skip the match ahead
        if (!o.screenshot.empty())
            dt = kHeadlessFrameTime;  // screenshots show the same frame every time
        // The request goes in before the step that draws the frame: for screenshotFrame 10 it is
        // made at frameCount 9, the step brings the count to 10, and the loop then ends below.
        if (!o.screenshot.empty() && engine.time().frameCount + 1 == o.screenshotFrame) {
            backend.RequestScreenshot(o.screenshot);
        }
        engine.Step(dt);
        NoteFirstFrame(engine);
        loads.Note(o, engine, scenesLoaded);
        online.Note(o, engine);
        if (!o.screenshot.empty() && engine.time().frameCount >= o.screenshotFrame) break;
        // Tested after the step, so a limit of 0 still lets one frame run.
        if (o.frames && engine.time().frameCount >= *o.frames) break;
    }
    for (const std::string& p : script.problems())
        std::fprintf(stderr, "zandokai: input: %s\n", p.c_str());
    engine.prefs().Flush();
    const int rc = WriteReportNow(ReportOf(engine), o.reportFile);
    // The engine outlives `backend`, so both pointers into it are cleared before it is destroyed
    // on return.
    engine.ui().SetPainter(nullptr);
    engine.SetBackend(nullptr);
    return rc;
}
