/*
 * Sends runtime log lines to a stderr logger, to an in-memory capture, or to both, as two
 * independent switches in one process-wide state decide. The logger is built for the first line
 * actually sent to it, so a run with the log off creates none. Neither the state nor the
 * single-threaded logger takes a lock, so calls from several threads must not overlap.
 */
#include "runtime/core/Log.h"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdio>

namespace rt {
namespace {

struct LogState {
    bool enabled = false;
    bool capturing = false;
    std::vector<std::string> captured;
    std::shared_ptr<spdlog::logger> logger;
};

LogState& State() {
    static LogState state;
    return state;
}

spdlog::logger& Logger() {
    LogState& s = State();
    if (!s.logger) {
        s.logger = spdlog::stderr_color_st("zandokai");
        s.logger->set_pattern("[%H:%M:%S.%e] [%^%l%$] %v");
    }
    return *s.logger;
}

}  // namespace

void Log::Write(Level level, std::string_view line) {
    LogState& s = State();
    // Captured before the enabled check, so lines can be read back while output is off; the level
    // is not kept.
    if (s.capturing) s.captured.emplace_back(line);
    if (!s.enabled) return;
    switch (level) {
        case Level::Info:
            Logger().info("{}", line);
            break;
        case Level::Warning:
            Logger().warn("{}", line);
            break;
        case Level::Error:
            Logger().error("{}", line);
            break;
    }
}

void Log::Info(std::string_view line) { Write(Level::Info, line); }
void Log::Warning(std::string_view line) { Write(Level::Warning, line); }
void Log::Error(std::string_view line) { Write(Level::Error, line); }

void Log::Notice(std::string_view line) {
    LogState& s = State();
    // Write would drop the line while the log is off, so the capture is repeated here.
    if (s.capturing) s.captured.emplace_back(line);
    if (s.enabled) {
        Logger().warn("{}", line);
    } else {
        // A string_view need not end in a null byte, so its length bounds the print.
        std::fprintf(stderr, "zandokai: %.*s\n", static_cast<int>(line.size()), line.data());
    }
}

void Log::SetEnabled(bool on) { State().enabled = on; }
bool Log::Enabled() { return State().enabled; }

void Log::StartCapture() {
    State().captured.clear();
    State().capturing = true;
}
void Log::StopCapture() { State().capturing = false; }
const std::vector<std::string>& Log::Captured() { return State().captured; }

int Log::CountCaptured(std::string_view exactLine) {
    int n = 0;
    for (const auto& l : State().captured) n += (l == exactLine) ? 1 : 0;
    return n;
}

}  // namespace rt
