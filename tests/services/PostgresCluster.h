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
#include <cstdio>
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

    // The cluster of this test run: the one ctest's fixture started in $ZK_TEST_PG_DIR (see
    // tests/labels.cmake), or else one of this process's own, started on first use and
    // stopped at its end. Null with `why` set where PostgreSQL cannot run.
    static PostgresCluster* Shared(std::string* why = nullptr) {
        static std::unique_ptr<PostgresCluster> cluster = [] {
            auto c = std::unique_ptr<PostgresCluster>(new PostgresCluster());
            const char* shared = std::getenv("ZK_TEST_PG_DIR");
            if (!shared || !c->Attach(shared)) c->Start("");
            return c;
        }();
        if (why) *why = cluster->why_;
        return cluster->ok_ ? cluster.get() : nullptr;
    }

    // A fresh database on the run's cluster: its URI, or "" with `why` set, and `missing`
    // when the cluster itself cannot run (a skip, not a failure).
    static std::string FreshDatabase(std::string& why, bool& missing) {
        PostgresCluster* cluster = Shared(&why);
        missing = cluster == nullptr;
        if (missing) {
            why = "no PostgreSQL cluster: " + why;
            return "";
        }
        return cluster->NewDatabase(why);
    }

    // For ctest's fixture: a cluster in `dir` that outlives this process, and its end.
    static bool StartShared(const std::string& dir, std::string& why) {
        PostgresCluster c;
        c.Start(dir);
        c.started_ = false;  // left running for the run's other tests
        c.dir_.clear();
        why = c.why_;
        return c.ok_;
    }
    static void StopShared(const std::string& dir) {
        PostgresCluster c;
        if (c.Attach(dir)) c.started_ = true;
        c.dir_ = dir;
    }

    ~PostgresCluster() {
        if (started_) RunToEnd(As({Bin("pg_ctl"), "-D", data_, "-m", "immediate", "-w", "stop"}));
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // The URI of database `name` on the cluster (over its socket).
    std::string Uri(const std::string& name) const {
        return "postgresql://zk@/" + name + "?host=" + socketDir_ +
               "&port=" + std::to_string(port_);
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

    // A running cluster in `dir`, not this object's to stop.
    bool Attach(const std::string& dir) {
        FILE* f = std::fopen((dir + "/port").c_str(), "r");
        if (!f) return false;
        int port = 0;
        const bool read = std::fscanf(f, "%d", &port) == 1;
        std::fclose(f);
        if (!read || !std::filesystem::exists(dir + "/.s.PGSQL." + std::to_string(port)))
            return false;
        if (!FindUser()) return false;
        dir_.clear();  // someone else's to remove
        socketDir_ = dir;
        data_ = dir + "/data";
        port_ = port;
        ok_ = true;
        return true;
    }

    // Under root, the user to run the cluster as.
    bool FindUser() {
        if (::geteuid() != 0) return true;
        for (const char* name : {"postgres", "nobody"}) {
            if (const passwd* pw = ::getpwnam(name)) {
                user_ = std::to_string(pw->pw_uid);
                group_ = std::to_string(pw->pw_gid);
                uid_ = pw->pw_uid;
                gid_ = pw->pw_gid;
                return true;
            }
        }
        why_ = "running as root, and there is no postgres or nobody user to run PostgreSQL as";
        return false;
    }

    // Starts a cluster in `dir` (made afresh), or in a temporary folder of its own.
    void Start(const std::string& dir) {
        namespace fs = std::filesystem;
        if (!fs::exists(Bin("initdb")) || !fs::exists(Bin("pg_ctl"))) {
            why_ = std::string("PostgreSQL 15 is not installed (no ") + kBin +
                   "/initdb; scripts/install-deps test installs it)";
            return;
        }
        uid_ = ::geteuid();
        gid_ = ::getegid();
        if (!FindUser()) return;
        if (dir.empty()) {
            // A short path: the socket's name must fit in 107 bytes.
            char tmpl[] = "/tmp/zk-pg-XXXXXX";
            if (!::mkdtemp(tmpl)) {
                why_ = "cannot make a temporary folder";
                return;
            }
            dir_ = tmpl;
        } else {
            std::error_code ec;
            fs::remove_all(dir, ec);
            if (::mkdir(dir.c_str(), 0700) != 0) {
                why_ = "cannot make " + dir;
                return;
            }
            dir_ = dir;
        }
        socketDir_ = dir_;
        if (::chown(dir_.c_str(), uid_, gid_) != 0 || ::chmod(dir_.c_str(), 0700) != 0) {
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
        if (FILE* f = std::fopen((dir_ + "/port").c_str(), "w")) {
            std::fprintf(f, "%d\n", port_);
            std::fclose(f);
        }
        ok_ = true;
    }

    bool ok_ = false;
    bool started_ = false;
    std::string why_;
    std::string user_, group_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    std::string dir_, socketDir_, data_;
    int port_ = 0;
};

}  // namespace zktest
