#pragma once
// The suite's one way to wait for something that happens elsewhere (another thread, another
// process, the network): check, sleep a little, check again, until a deadline.
#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace zktest {

using Clock = std::chrono::steady_clock;

// Wall seconds on the steady clock, for tests that measure how long something took.
inline double WallSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// Calls `done` until it returns true or `deadline` passes, sleeping `every` between calls;
// true when it held. `done` is called once more at the deadline itself, so a condition met
// during the last sleep still counts, and at least once even when the deadline has passed.
// Work that must happen every round (pumping a socket, stepping a game) goes inside `done`.
template <class Done>
bool PollUntil(Clock::time_point deadline, Done&& done,
               std::chrono::microseconds every = std::chrono::milliseconds(1)) {
    for (;;) {
        if (done()) return true;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(every, deadline - now));
    }
}

// The same, with the deadline `within` from now (any duration: `5s`, `duration<double>(x)`).
template <class Rep, class Period, class Done>
bool PollUntil(std::chrono::duration<Rep, Period> within, Done&& done,
               std::chrono::microseconds every = std::chrono::milliseconds(1)) {
    return PollUntil(Clock::now() + std::chrono::duration_cast<Clock::duration>(within),
                     std::forward<Done>(done), every);
}

// Seconds as a double, as most of the suite's bounds are written.
inline std::chrono::duration<double> Seconds(double s) { return std::chrono::duration<double>(s); }

}  // namespace zktest
