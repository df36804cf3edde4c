#pragma once
// Polling a game-services provider outside a game, the way frames do: each poll comes after
// the provider has answered what was asked, so a loop needs no sleeps and counts polls, not
// wall time.
#include <chrono>
#include <functional>

#include "runtime/services/GameServicesSdk.h"

namespace zktest {

// Polls `sdk` until `done` holds, at most `polls` times; true when it held. A provider that
// does not answer at all holds each poll for at most `patience`.
inline bool AnswerUntil(rt::GameServicesSdk& sdk, const std::function<bool()>& done,
                        int polls = 1000,
                        std::chrono::milliseconds patience = std::chrono::seconds(30)) {
    for (int i = 0; i < polls && !done(); ++i) {
        sdk.AwaitAnswers(patience);
        sdk.Poll();
    }
    return done();
}

}  // namespace zktest
