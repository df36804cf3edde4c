/*
 * Drives coroutine routines by storing in each promise what it waits for and testing that once per
 * tick. The awaiters write the wait, stamped from the shared clock, as a routine suspends; Tick
 * finds the innermost waiting routine, tests its wait and resumes it. A finishing child hands
 * control straight back to its parent, so the clock must be set before routines run.
 */
#include "runtime/scene/Routine.h"

#include <exception>

#include "runtime/core/Log.h"

namespace rt {

uint64_t RoutineClock::frame = 0;
double RoutineClock::time = 0.0;

namespace {
// Game time adds up float frame times, each a little off (0.02f is just under 0.02): a wait
// that ends within this of its mark counts as over, so 0.1 s at 0.02 s frames is 5 frames. Far
// above the error of minutes of frames, far below any frame.
constexpr double kWaitTolerance = 1e-4;
}  // namespace

// The parent's Child wait is cleared before control passes to it, as that wait holds the handle of
// the finished child.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    Handle parent = h.promise().continuation;
    if (parent) {
        parent.promise().wait = WaitState{};
        return parent;
    }
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() noexcept {
    Log::Error("a routine threw; the game cannot continue");
    std::terminate();
}

Routine& Routine::operator=(Routine&& o) noexcept {
    if (this != &o) {
        // Each handle has one owner, so the old frame is freed before the new one is taken.
        if (handle_) handle_.destroy();
        handle_ = std::exchange(o.handle_, {});
    }
    return *this;
}

Routine::~Routine() {
    if (handle_) handle_.destroy();
}

void Routine::Begin() {
    if (handle_ && !handle_.done()) handle_.resume();
}

bool Routine::Tick(uint64_t frame, double time) {
    if (Done()) return true;
    Handle h = handle_;
    // If A awaits B and B awaits C, only C's wait is tested.
    while (h.promise().wait.kind == WaitState::Kind::Child && h.promise().wait.child &&
           !h.promise().wait.child.done()) {
        h = h.promise().wait.child;
    }
    WaitState& w = h.promise().wait;
    bool ready = false;
    switch (w.kind) {
        case WaitState::Kind::None:
            ready = true;
            break;
        case WaitState::Kind::NextFrame:
            ready = frame > w.frame;
            break;
        case WaitState::Kind::Seconds:
            // The frame test makes even a zero-second wait last until a later frame.
            ready = frame > w.frame && time + kWaitTolerance >= w.until;
            break;
        case WaitState::Kind::Until:
            ready = frame > w.frame && (!w.predicate || w.predicate());
            break;
        case WaitState::Kind::Child:
            ready = true;
            break;  // the child finished already
    }
    if (ready) {
        // Cleared before resuming: the routine may store its next wait here, or its frame may be
        // gone afterwards.
        w = WaitState{};
        h.resume();
    }
    return Done();
}

bool Routine::ChildAwaiter::await_suspend(Handle parent) {
    child.resume();
    if (child.done()) return false;
    // Set only after the first run, so a child that finishes at once cannot resume a parent still
    // suspending; returning false lets that parent carry on.
    child.promise().continuation = parent;
    parent.promise().wait = WaitState{WaitState::Kind::Child, RoutineClock::frame, 0.0, {}, child};
    return true;
}

void NextFrame::await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait =
        Routine::WaitState{Routine::WaitState::Kind::NextFrame, RoutineClock::frame, 0.0, {}, {}};
}

void WaitForSeconds::await_suspend(Routine::Handle h) const noexcept {
    h.promise().wait = Routine::WaitState{Routine::WaitState::Kind::Seconds,
                                          RoutineClock::frame,
                                          RoutineClock::time + seconds,
                                          {},
                                          {}};
}

void WaitUntil::await_suspend(Routine::Handle h) noexcept {
    h.promise().wait = Routine::WaitState{
        Routine::WaitState::Kind::Until, RoutineClock::frame, 0.0, std::move(predicate), {}};
}

}  // namespace rt
