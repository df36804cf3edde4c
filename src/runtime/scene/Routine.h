#pragma once
#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace rt {

// Routines are coroutines owned by a component: started with Component::StartRoutine they run
// at once up to their first wait, then resume in the routine phase of later frames. Every wait
// lasts at least until the next frame. They die with their component (or when its object is
// deactivated), and a routine awaiting another routine resumes in the same frame the inner
// one finishes.
class Routine {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct WaitState {
        enum class Kind { None, NextFrame, Seconds, Until, Child };
        Kind kind = Kind::None;
        uint64_t frame = 0;  // frame in which the routine suspended
        double until = 0.0;
        std::function<bool()> predicate;
        Handle child;
    };

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        WaitState wait;
        Handle continuation;
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
    };

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept;
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine();

    bool Valid() const { return static_cast<bool>(handle_); }
    bool Done() const { return !handle_ || handle_.done(); }

    // Runs the routine up to its first wait.
    void Begin();
    // Resumes the innermost waiting routine when its wait is over. Returns true when the
    // whole routine has finished.
    bool Tick(uint64_t frame, double time);

    struct ChildAwaiter {
        Handle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        bool await_suspend(Handle parent);
        void await_resume() noexcept {}
    };
    ChildAwaiter operator co_await() & { return ChildAwaiter{handle_}; }
    ChildAwaiter operator co_await() && { return ChildAwaiter{handle_}; }

  private:
    Handle handle_;
};

// The clock routines read when they suspend; the engine sets it at the start of each frame.
struct RoutineClock {
    static uint64_t frame;
    static double time;
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

// Ends in the routine phase of the first later frame whose game time reaches the mark (within
// a tenth of a millisecond). Started in a scene builder, it counts from the first frame of the
// new scene. Game time follows the engine's time scale.
struct WaitForSeconds {
    double seconds;
    explicit WaitForSeconds(double s) : seconds(s) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) const noexcept;
    void await_resume() const noexcept {}
};

struct WaitUntil {
    std::function<bool()> predicate;
    explicit WaitUntil(std::function<bool()> p) : predicate(std::move(p)) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) noexcept;
    void await_resume() const noexcept {}
};

}  // namespace rt
