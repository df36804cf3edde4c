#include "master/MasterProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace zkm::test {

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool MasterProcess::Start(const std::vector<std::string>& args,
                          const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.push_back(executable);
    argv.insert(argv.end(), args.begin(), args.end());
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        _exit(127);
    }
    close(fds[1]);
    outFd_ = fds[0];
    reader_ = std::thread([this] {
        std::string partial;
        char buf[4096];
        for (;;) {
            ssize_t n = read(outFd_, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> g(lock_);
                lines_.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
            }
        }
    });
    if (!WaitForLine("listening:", 5.0)) return false;
    std::smatch m;
    for (const auto& line : Lines()) {
        static const std::regex re(R"(master [0-9.]+:(\d+), facilitator [0-9.]+:(\d+))");
        if (std::regex_search(line, m, re)) {
            port = static_cast<uint16_t>(std::stoi(m[1]));
            natPort = static_cast<uint16_t>(std::stoi(m[2]));
        }
    }
    return port != 0;
}

bool MasterProcess::Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

int MasterProcess::Stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    int st = 0;
    bool exited = false;
    for (int i = 0; i < 500 && !exited; ++i) {
        exited = waitpid(pid_, &st, WNOHANG) == pid_;
        if (!exited) usleep(10000);
    }
    if (!exited) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &st, 0);
        status_ = -1;
    } else {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    pid_ = -1;
    if (reader_.joinable()) reader_.join();
    if (outFd_ >= 0) close(outFd_);
    outFd_ = -1;
    return status_;
}

std::vector<std::string> MasterProcess::Lines() const {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
}

size_t MasterProcess::CountLines(const std::string& part) const {
    auto lines = Lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

bool MasterProcess::WaitForLine(const std::string& part, double seconds) const {
    double end = Now() + seconds;
    while (Now() < end) {
        if (CountLines(part) > 0) return true;
        usleep(5000);
    }
    return false;
}

long MasterProcess::RssKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

void FilteredPort::SetReceiver(Receiver r) {
    if (!r) {
        inner_.SetReceiver(nullptr);
        return;
    }
    inner_.SetReceiver([this, r](Endpoint from, std::span<const uint8_t> bytes) {
        if (std::find(allowed_.begin(), allowed_.end(), from) == allowed_.end()) return true;
        return r(from, bytes);
    });
}

}  // namespace zkm::test
