#pragma once
// Another program run by a test: the game, a daemon, a shell tool or this test binary again.
// Its output goes to a file (read at any time, while it runs too), it is waited for with a
// deadline, and nothing it started outlives the object: the destructor kills and reaps it, and
// the kernel kills it if the test process dies first.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/PollUntil.h"

namespace zktest {

struct ChildOptions {
    // "NAME=value" entries added to this process's environment, or replacing its NAME; a bare
    // "NAME" takes NAME out.
    std::vector<std::string> env;
    // Where standard output goes (made empty first). Empty: a file of the object's own in the
    // temporary folder, deleted with it.
    std::string output;
    // Where standard error goes: with the output, into a file of its own, or to the test's own
    // standard error (ctest shows it with a failure).
    enum class Errors { WithOutput, ToFile, Inherit } errors = Errors::WithOutput;
    std::string errorsFile;  // for Errors::ToFile
    // Run in the given working folder instead of the test's.
    std::string workingDirectory;
};

class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (looked up on PATH when it has no '/') with `argv`. False when it could
    // not be started; a program that cannot be run at all exits 127. Start it from the thread
    // that also ends it: the kernel's kill-on-exit follows the starting thread.
    bool Start(std::vector<std::string> argv, ChildOptions options = {});
    // Runs `body` in a fork of this process, which exits with what it returns: the same code
    // working from two processes at once. `options.env` does not apply.
    bool StartForked(const std::function<int()>& body, ChildOptions options = {});

    // Waits until it has ended by itself or `deadline` passes: its exit code (128 + the signal
    // when a signal ended it), or nothing while it still runs. Once ended, the same code again.
    std::optional<int> Wait(Clock::time_point deadline);
    template <class Rep, class Period>
    std::optional<int> Wait(std::chrono::duration<Rep, Period> within) {
        return Wait(Clock::now() + std::chrono::duration_cast<Clock::duration>(within));
    }
    // Sends `sig`; false when it is not running.
    bool Signal(int sig);
    // SIGTERM, up to `grace` for it to end, then SIGKILL: its exit code (137 when killed).
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(10));
    // SIGKILL and reap; nothing happens when it has already ended.
    void Kill();

    // Started and not yet ended (an ended one is noticed without being reaped).
    bool Running() const;
    pid_t Pid() const { return pid_; }
    std::optional<int> ExitCode() const { return code_; }

    // What it has written so far.
    std::string Output() const;
    std::vector<std::string> OutputLines() const;  // complete lines only
    std::string Errors() const;                    // Errors::ToFile only
    const std::string& OutputPath() const { return outputPath_; }

  private:
    // Forks with the output in place; in the child, `then` runs and must not return.
    bool Fork(const ChildOptions& options, const std::function<void()>& then);
    void Reap(int status);

    pid_t pid_ = -1;
    std::optional<int> code_;
    std::string outputPath_, errorsPath_;
    bool ownOutput_ = false;
};

// Runs a program to its end, for at most `within` (then kills it): its exit code (nothing
// when it had to be killed) and what it wrote. Standard error goes with the output unless
// `options` say otherwise.
struct Finished {
    std::optional<int> code;
    std::string output, errors;
};
Finished RunToEnd(std::vector<std::string> argv, ChildOptions options = {},
                  std::chrono::seconds within = std::chrono::seconds(120));

// A command line written as one string, split at its blanks (no quoting: the paths tests make
// have none).
std::vector<std::string> Words(const std::string& line);

// The command line that runs one test of this very binary in a process of its own (the second
// device of a network test, say): its path and a filter naming `test`.
std::vector<std::string> ThisTestBinary(const std::string& test);

// Runs `script` with /bin/sh to its end, for at most `within`: true on exit code 0.
bool Shell(const std::string& script, std::chrono::seconds within = std::chrono::seconds(10));

}  // namespace zktest
