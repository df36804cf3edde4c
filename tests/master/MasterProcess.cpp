/*
 * Runs the daemon as a child process and learns its state from the text it prints. Start launches
 * it and takes both ports from its output; later waits and counts read the captured lines again. A
 * receiver wrapper that filters datagrams by sender is defined here too.
 */
#include "master/MasterProcess.h"

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <regex>

namespace zkm::test {

bool MasterProcess::Start(const std::vector<std::string>& args,
                          const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.push_back(executable);
    argv.insert(argv.end(), args.begin(), args.end());
    // Cleared first, so a failed start cannot leave the ports of an earlier run.
    port = natPort = 0;
    if (!child_.Start(std::move(argv))) return false;
    if (!WaitForLine("listening:", 5.0)) return false;
    std::smatch m;
    // There is no break, so the last matching line decides.
    for (const auto& line : Lines()) {
        static const std::regex re(R"(master [0-9.]+:(\d+), facilitator [0-9.]+:(\d+))");
        if (std::regex_search(line, m, re)) {
            port = static_cast<uint16_t>(std::stoi(m[1]));
            natPort = static_cast<uint16_t>(std::stoi(m[2]));
        }
    }
    return port != 0;
}

int MasterProcess::Stop() {
    if (child_.Pid() <= 0) return status_;
    const int code = child_.Stop(std::chrono::seconds(5));
    // Codes above 128 follow the shell convention of 128 plus the signal number: SIGKILL would
    // give 137, reported as -1.
    status_ = code > 128 ? -1 : code;
    return status_;
}

std::vector<std::string> MasterProcess::Lines() const { return child_.OutputLines(); }

size_t MasterProcess::CountLines(const std::string& part) const {
    auto lines = Lines();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(part) != std::string::npos;
    }));
}

bool MasterProcess::WaitForLine(const std::string& part, double seconds) const {
    return zktest::PollUntil(
        zktest::Seconds(seconds), [&] { return CountLines(part) > 0; },
        std::chrono::milliseconds(5));
}

long MasterProcess::RssKb() const {
    std::ifstream in("/proc/" + std::to_string(child_.Pid()) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // rfind at position 0 matches a prefix only; stol then skips the blanks and stops at the
        // unit.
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
