#include "runtime/platform/GameServicesSdk.h"

#include <utility>

namespace rt {

void GameServicesSdk::Poll() {
    // A callback may ask again; its answer waits for the next frame.
    std::vector<std::function<void()>> due;
    due.swap(answers_);
    for (auto& callback : due) callback();
}

void OfflineGameServices::Authenticate(SignInDone done) {
    if (!done) return;
    Answer([done = std::move(done)] { done(false, kNoServices); });
}

}  // namespace rt
