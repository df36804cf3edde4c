// Over 100 seeded matches of five bouts, the bot against the computer with the result banner
// pressed through the pointer, samples every half second of game time whether both fighters'
// heads are inside the camera's picture at 16:9, and prints the share. Run by `make bench`.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/CameraSurvey.h"
#include "game/lobby/DialogManager.h"

int main(int argc, char** argv) {
    int matches = 100;
    int bouts = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--matches") matches = std::atoi(argv[++i]);
        if (a == "--bouts") bouts = std::atoi(argv[++i]);
    }
    long samples = 0, inView = 0, boutsDone = 0;
    int stalled = 0;
    float worst = 1.0f;
    std::string worstAt;
    for (int seed = 1; seed <= matches; ++seed) {
        const CameraSurveyResult r = SurveyCamera(static_cast<uint64_t>(seed), bouts);
        DialogManager::Instance().ResetForTesting();
        samples += r.samples;
        inView += r.bothInView;
        boutsDone += r.bouts;
        stalled += r.stalled ? 1 : 0;
        if (r.worstMargin < worst) {
            worst = r.worstMargin;
            worstAt = "seed " + std::to_string(seed) + " " + r.worstAt;
        }
        if (r.samples > r.bothInView || r.stalled) {
            std::printf("seed %3d: %d bouts, %ld/%ld samples with both heads in view%s\n", seed,
                        r.bouts, r.bothInView, r.samples,
                        r.stalled ? ", stalled after a result" : "");
        }
    }
    const double share =
        samples > 0 ? 100.0 * static_cast<double>(inView) / static_cast<double>(samples) : 0.0;
    std::printf("camera: %d matches, %ld bouts with a result, %d stalled\n", matches, boutsDone,
                stalled);
    std::printf("camera: both heads in view in %ld of %ld samples (%.2f %%), target >= 99 %%\n",
                inView, samples, share);
    std::printf("camera: closest to the edge: %.3f of the picture at %s\n", worst, worstAt.c_str());
    return 0;
}
