#pragma once
// A throwaway PostgreSQL cluster for the tests of one test process: made with Debian's
// initdb in a temporary folder, served by pg_ctl on a unix socket in that folder (no TCP
// port at all, so nothing outside the machine can reach it), stopped and removed when the
// process ends. PostgreSQL refuses to run as root: then the cluster runs as the `postgres`
// system user (or `nobody`), who owns the folder. Each test takes a database of its own.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <pqxx/pqxx>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace zktest {

class PostgresCluster {
  public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    // The process's cluster, started on first use; null with `why` set where it cannot run.
    static PostgresCluster* Shared(std::string* why = nullptr) {
        static std::unique_ptr<PostgresCluster> cluster = [] {
            auto c = std::unique_ptr<PostgresCluster>(new PostgresCluster());
            c->Start();
            return c;
        }();
        if (why) *why = cluster->why_;
        return cluster->ok_ ? cluster.get() : nullptr;
    }

    ~PostgresCluster() {
        if (started_) RunToEnd(As({Bin("pg_ctl"), "-D", data_, "-m", "immediate", "-w", "stop"}));
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // The URI of database `name` on the cluster (over its socket).
    std::string Uri(const std::string& name) const {
        return "postgresql://zk@/" + name + "?host=" + dir_ + "&port=" + std::to_string(port_);
    }

    // A fresh, empty database: its URI, or "" with `error` set.
    std::string NewDatabase(std::string& error) {
        static std::atomic<int> serial{0};
        const std::string name =
            "zk_" + std::to_string(::getpid()) + "_" + std::to_string(serial.fetch_add(1));
        try {
            pqxx::connection c(Uri("postgres"));
            pqxx::nontransaction w(c);
            w.exec("CREATE DATABASE " + name);
            w.commit();
        } catch (const std::exception& e) {
            error = e.what();
            return "";
        }
        return Uri(name);
    }

    const std::string& folder() const { return dir_; }

  private:
    PostgresCluster() = default;

    static std::string Bin(const char* tool) { return std::string(kBin) + "/" + tool; }

    // The command line, run as the cluster's user when this process is root.
    std::vector<std::string> As(std::vector<std::string> argv) const {
        if (user_.empty()) return argv;
        std::vector<std::string> out{"setpriv", "--reuid=" + user_, "--regid=" + group_,
                                     "--clear-groups"};
        out.insert(out.end(), argv.begin(), argv.end());
        return out;
    }

    void Start() {
        namespace fs = std::filesystem;
        if (!fs::exists(Bin("initdb")) || !fs::exists(Bin("pg_ctl"))) {
            why_ = std::string("PostgreSQL 15 is not installed (no ") + kBin +
                   "/initdb; scripts/install-deps test installs it)";
            return;
        }
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (uid == 0) {
            for (const char* name : {"postgres", "nobody"}) {
                if (const passwd* pw = ::getpwnam(name)) {
                    user_ = std::to_string(pw->pw_uid);
                    group_ = std::to_string(pw->pw_gid);
                    uid = pw->pw_uid;
                    gid = pw->pw_gid;
                    break;
                }
            }
            if (user_.empty()) {
                why_ =
                    "running as root, and there is no postgres or nobody user to run "
                    "PostgreSQL as";
                return;
            }
        }
        // A short path: the socket's name must fit in 107 bytes.
        char tmpl[] = "/tmp/zk-pg-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            why_ = "cannot make a temporary folder";
            return;
        }
        dir_ = tmpl;
        if (::chown(dir_.c_str(), uid, gid) != 0 || ::chmod(dir_.c_str(), 0700) != 0) {
            why_ = "cannot hand " + dir_ + " to the cluster's user";
            return;
        }
        data_ = dir_ + "/data";
        auto init = RunToEnd(As({Bin("initdb"), "-D", data_, "-U", "zk", "--auth=trust", "-E",
                                 "UTF8", "--locale=C.UTF-8", "--no-sync"}),
                             {}, std::chrono::seconds(60));
        if (init.code != 0) {
            why_ = "initdb failed: " + init.output;
            return;
        }
        // The socket's name carries the port; a unique one per process avoids a clash of
        // lock files in /tmp between clusters of parallel test processes.
        port_ = 20000 + static_cast<int>(::getpid() % 40000);
        const std::string server = "-p " + std::to_string(port_) + " -k " + dir_ +
                                   " -c listen_addresses='' -c fsync=off -c max_connections=200";
        auto start = RunToEnd(As({Bin("pg_ctl"), "-D", data_, "-l", dir_ + "/log", "-w", "-t", "30",
                                  "-o", server, "start"}),
                              {}, std::chrono::seconds(60));
        if (start.code != 0) {
            why_ = "pg_ctl start failed: " + start.output;
            return;
        }
        started_ = true;
        ok_ = true;
    }

    bool ok_ = false;
    bool started_ = false;
    std::string why_;
    std::string user_, group_;
    std::string dir_, data_;
    int port_ = 0;
};

}  // namespace zktest
