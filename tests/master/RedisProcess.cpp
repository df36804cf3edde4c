/*
 * Runs a private redis-server as a child process for as long as a test needs it. Start finds the
 * program, makes a temporary folder, picks a port, launches the server and sends PING until it
 * answers. Process, port and folder belong together: a Start that fails once the folder exists
 * cleans up through Stop, as the destructor does.
 */
#include "master/RedisProcess.h"

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "support/PollUntil.h"

namespace zkm::test {

namespace {

// With port 0 in the address the kernel chooses, and getsockname reads back its choice; 0 is
// returned if either call fails. The socket is closed before returning so that redis-server can
// bind the port itself.
uint16_t FreeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

bool Answers(uint16_t port) {
    timeval tv{0, 200000};
    redisContext* c = redisConnectWithTimeout("127.0.0.1", port, tv);
    bool ok = false;
    if (c && !c->err) {
        auto* r = static_cast<redisReply*>(redisCommand(c, "PING"));
        // An error reply has another type, so a server that answers with one counts as not ready.
        ok = r && r->type == REDIS_REPLY_STATUS;
        if (r) freeReplyObject(r);
    }
    if (c) redisFree(c);
    return ok;
}

}  // namespace

std::string RedisProcess::Executable() {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/usr/sbin"}) {
        std::string p = std::string(dir) + "/redis-server";
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return {};
}

bool RedisProcess::Start(std::string& error) {
    std::string exe = Executable();
    if (exe.empty()) {
        error = "redis-server is not installed";
        return false;
    }
    // mkdtemp writes the chosen name over the Xs, so this must be a writable array.
    char tmpl[] = "/tmp/zk-redis-XXXXXX";
    if (!mkdtemp(tmpl)) {
        error = "cannot make a temporary folder";
        return false;
    }
    dir_ = tmpl;
    port_ = FreeTcpPort();
    std::vector<std::string> args = {exe,
                                     "--port",
                                     std::to_string(port_),
                                     "--bind",
                                     "127.0.0.1",
                                     "--save",
                                     "",
                                     "--appendonly",
                                     "no",
                                     "--dir",
                                     dir_,
                                     "--daemonize",
                                     "no",
                                     "--loglevel",
                                     "warning",
                                     "--logfile",
                                     dir_ + "/redis.log"};
    if (!process_.Start(std::move(args))) {
        error = "cannot start " + exe;
        Stop();
        return false;
    }
    // The child's exit ends the wait too, so a server that dies at once does not cost five
    // seconds. Running must then be asked again to tell the two endings apart.
    const bool up = zktest::PollUntil(
        std::chrono::seconds(5), [&] { return !process_.Running() || Answers(port_); },
        std::chrono::milliseconds(20));
    if (up && process_.Running()) return true;
    error = "redis-server did not answer on port " + std::to_string(port_);
    Stop();
    return false;
}

// The process ends before its folder goes, since it logs there. Clearing dir_ makes a second call
// skip the removal, and the error_code keeps a failed removal from throwing out of the destructor.
void RedisProcess::Stop() {
    if (process_.Pid() > 0) process_.Stop(std::chrono::seconds(3));
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
}

}  // namespace zkm::test
