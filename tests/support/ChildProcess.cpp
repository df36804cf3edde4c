/*
 * Runs a program or a function in a child process for tests and captures its stdout in a file that
 * is read back on request. Start and StartForked both go through Fork, which ends the previous
 * child, opens the files and redirects the descriptors. While pid_ is positive a child is still to
 * be reaped; Wait and Kill collect its status and Reap turns it into code_. RunToEnd, and Shell on
 * top of it, wrap that sequence into one call.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace zktest {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A program name without a '/' is looked up on PATH here, before the fork, so that the child
// has nothing left to do but exec.
std::string Resolve(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/local/bin:/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An empty PATH entry means the current directory: with "/opt/bin::/bin", the name zk is
        // tried as /opt/bin/zk, ./zk, then /bin/zk.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return program;
}

// Applies the changes in order to a copy of this process's environment: "A=1" sets or replaces A,
// a bare "A" removes it.
std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    for (const std::string& change : changes) {
        const size_t eq = change.find('=');
        // The '=' is part of the compared prefix, so changing PATH leaves a variable such as PATHS
        // alone.
        const std::string name = (eq == std::string::npos ? change : change.substr(0, eq)) + "=";
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        if (eq != std::string::npos) env.push_back(change);
    }
    return env;
}

// The pid keeps test processes running side by side apart, the counter the children of one
// process.
std::string TempOutputPath() {
    static std::atomic<unsigned> count{0};
    return (std::filesystem::temp_directory_path() /
            ("zk-child-" + std::to_string(::getpid()) + "-" + std::to_string(++count) + ".out"))
        .string();
}

// A test ctest runs as quick (labelled unit or scene) has no business starting programs: it
// belongs under the process label, or `make check` would wait for it.
bool LabelAllowsProcesses() {
    const char* label = std::getenv("ZK_TEST_LABEL");
    if (!label || (std::strcmp(label, "unit") != 0 && std::strcmp(label, "scene") != 0))
        return true;
    std::fprintf(stderr,
                 "ChildProcess: this test starts a program but is labelled %s; give it the "
                 "process label in tests/labels.cmake\n",
                 label);
    return false;
}

}  // namespace

ChildProcess::~ChildProcess() {
    Kill();
    if (ownOutput_) std::filesystem::remove(outputPath_);
}

bool ChildProcess::Start(std::vector<std::string> argv, ChildOptions options) {
    if (argv.empty()) return false;
    // Everything the child needs is made before the fork: after it, only system calls.
    const std::string program = Resolve(argv[0]);
    // These pointers refer to the strings in argv and envStrings, which must stay unchanged until
    // the fork; execve needs the closing null in both arrays.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> envStrings = Environment(options.env);
    std::vector<char*> env;
    for (std::string& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
    return Fork(options, [&] { ::execve(program.c_str(), args.data(), env.data()); });
}

// _exit skips exit handlers and stdio flushing inherited from the test process, so body must flush
// what it prints through stdio. Only the low 8 bits of its result arrive: 256 reads as 0.
bool ChildProcess::StartForked(const std::function<int()>& body, ChildOptions options) {
    return Fork(options, [&] { ::_exit(body()); });
}

bool ChildProcess::Fork(const ChildOptions& options, const std::function<void()>& then) {
    // The old child goes first, while outputPath_ still names the file it writes to.
    Kill();
    if (!LabelAllowsProcesses()) return false;
    // Otherwise Wait would report the previous child's code if an open or the fork below fails.
    code_.reset();
    if (ownOutput_) std::filesystem::remove(outputPath_);
    ownOutput_ = options.output.empty();
    outputPath_ = ownOutput_ ? TempOutputPath() : options.output;
    errorsPath_ = options.errors == ChildOptions::Errors::ToFile ? options.errorsFile : "";

    // The dup2 copies made in the child don't inherit close-on-exec, so the program keeps its
    // standard streams but not these extra descriptors.
    const int out = ::open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    int err = -1;
    if (!errorsPath_.empty()) {
        err = ::open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0) {
            ::close(out);
            return false;
        }
    }
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const char* cwd = options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str();
    const bool errorsWithOutput = options.errors == ChildOptions::Errors::WithOutput;
    const pid_t parent = ::getpid();

    pid_ = ::fork();
    if (pid_ == 0) {
        // Killed with the test process, even when it crashes before the destructor runs.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; the changed
        // parent pid reveals that.
        if (::getppid() != parent) ::_exit(127);
        if (in >= 0) ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        if (err >= 0) {
            ::dup2(err, STDERR_FILENO);
        } else if (errorsWithOutput) {
            ::dup2(out, STDERR_FILENO);
        }
        if (cwd && ::chdir(cwd) != 0) ::_exit(127);
        // For Start this returns only when execve failed, and the child then ends with 127, the
        // shell's code for a command not found.
        then();
        ::_exit(127);
    }
    ::close(out);
    if (err >= 0) ::close(err);
    if (in >= 0) ::close(in);
    return pid_ > 0;
}

void ChildProcess::Reap(int status) {
    pid_ = -1;
    // An exit with 3 gives 3; death by SIGKILL (9) gives 137.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Empty when the deadline passes, with the child left running. Once it is reaped, further calls
// return the same code.
std::optional<int> ChildProcess::Wait(Clock::time_point deadline) {
    if (pid_ <= 0) return code_;
    PollUntil(
        deadline,
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                Reap(status);
            } else if (r < 0 && errno != EINTR) {
                // code_ stays empty here, so Wait returns no code although the child is gone.
                pid_ = -1;  // reaped elsewhere: nothing left to wait for
            }
            return pid_ <= 0;
        },
        std::chrono::milliseconds(2));
    return pid_ > 0 ? std::nullopt : code_;
}

// The Running check also keeps a pid_ of -1 from kill, which would take it as every process it may
// signal.
bool ChildProcess::Signal(int sig) { return Running() && ::kill(pid_, sig) == 0; }

// A child that had already ended keeps its own code, since Kill then merely reaps it. One that
// outlasts the grace period gives 137, and -1 means there is no code.
int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (Signal(SIGTERM) && Wait(grace)) return *code_;
    Kill();
    return code_.value_or(-1);
}

void ChildProcess::Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    Reap(status);
}

bool ChildProcess::Running() const {
    if (pid_ <= 0) return false;
    // Zeroed because si_pid remaining 0 is how a child that hasn't ended is recognised below.
    siginfo_t info{};
    // WNOWAIT: an ended child stays a zombie for Wait to collect its code.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    return info.si_pid == 0;
}

std::string ChildProcess::Output() const { return ReadAll(outputPath_); }

// Text after the last newline is left out, so a line still being written isn't returned: "a\nb"
// gives only "a".
std::vector<std::string> ChildProcess::OutputLines() const {
    std::vector<std::string> lines;
    const std::string text = Output();
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        lines.push_back(text.substr(from, nl - from));
    return lines;
}

std::string ChildProcess::Errors() const {
    return errorsPath_.empty() ? std::string() : ReadAll(errorsPath_);
}

Finished RunToEnd(std::vector<std::string> argv, ChildOptions options,
                  std::chrono::seconds within) {
    ChildProcess child;
    Finished f;
    if (!child.Start(std::move(argv), std::move(options))) return f;
    // Taken before Kill, so a timeout leaves the code empty instead of 137. The output must be
    // read before child is destroyed, which removes its temporary file.
    f.code = child.Wait(within);
    child.Kill();
    f.output = child.Output();
    f.errors = child.Errors();
    return f;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(std::move(w));
    return words;
}

std::vector<std::string> ThisTestBinary(const std::string& test) {
    return {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=" + test};
}

bool Shell(const std::string& script, std::chrono::seconds within) {
    // A timeout counts as failure, as an empty code doesn't equal 0.
    return RunToEnd({"/bin/sh", "-c", script}, {}, within).code == 0;
}

}  // namespace zktest
