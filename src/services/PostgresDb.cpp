/*
 * Runs the store's SQL on PostgreSQL through libpqxx, behind the SqlDb, SqlQuery and ChangeFeed
 * interfaces. A PgQuery collects parameters as text and, on its first Step, passes them to its
 * PgDb, which translates and prepares the statement once per connection and returns the whole
 * result for the query to walk. PgDb keeps one connection and two flags, inTransaction_ and
 * broken_, that decide whether a lost connection is replaced quietly or fails the transaction.
 * PgFeed listens apart from them, on a connection and thread of its own.
 */
#include "services/PostgresDb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <pqxx/pqxx>
#include <thread>
#include <unordered_map>

namespace svc {

namespace {

// The one channel every instance's score changes travel on.
constexpr const char* kScoresChannel = "zandokai_scores";

// The same tables as on SQLite, in PostgreSQL's types. Names and ids sort byte by byte
// (COLLATE "C") as SQLite's do, whatever the cluster's locale; sessions carry a `rowid`, the
// order SQLite gives its rows, so the oldest session ends first on both.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts(
  id BIGSERIAL PRIMARY KEY,
  name TEXT COLLATE "C" NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  avatar TEXT NOT NULL DEFAULT '',
  pwhash TEXT NOT NULL,
  created BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS friends(
  account BIGINT NOT NULL, friend BIGINT NOT NULL, PRIMARY KEY(account, friend));
CREATE TABLE IF NOT EXISTS sessions(
  rowid BIGSERIAL, token_hash BYTEA PRIMARY KEY, account BIGINT NOT NULL,
  expires BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS signin_failures(key TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS signin_failures_key ON signin_failures(key, at);
CREATE TABLE IF NOT EXISTS signin_pending(
  id BIGSERIAL PRIMARY KEY, key TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS signin_pending_key ON signin_pending(key, at);
CREATE TABLE IF NOT EXISTS leaderboards(
  id TEXT COLLATE "C" PRIMARY KEY, title TEXT NOT NULL, higher_better INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS scores(
  board TEXT COLLATE "C" NOT NULL, account BIGINT NOT NULL, score BIGINT NOT NULL,
  achieved BIGINT NOT NULL, PRIMARY KEY(board, account));
CREATE INDEX IF NOT EXISTS scores_order ON scores(board, score);
CREATE TABLE IF NOT EXISTS signups(address TEXT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS signups_address ON signups(address, at);
CREATE INDEX IF NOT EXISTS sessions_account ON sessions(account, expires);
CREATE TABLE IF NOT EXISTS board_versions(
  board TEXT COLLATE "C" PRIMARY KEY, version BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS achievement_defs(
  id TEXT COLLATE "C" PRIMARY KEY, name TEXT NOT NULL, description TEXT NOT NULL,
  total_steps INTEGER NOT NULL, hidden INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS achievements(
  account BIGINT NOT NULL, id TEXT COLLATE "C" NOT NULL, percent DOUBLE PRECISION NOT NULL,
  steps INTEGER NOT NULL, unlocked_at BIGINT NOT NULL, last_reported BIGINT NOT NULL,
  PRIMARY KEY(account, id));
CREATE TABLE IF NOT EXISTS snapshots(
  account BIGINT NOT NULL, name TEXT COLLATE "C" NOT NULL, description TEXT NOT NULL,
  played_time BIGINT NOT NULL, last_modified BIGINT NOT NULL, version BIGINT NOT NULL,
  data BYTEA NOT NULL, cover BYTEA, PRIMARY KEY(account, name));
)sql";

constexpr unsigned kByteaOid = 17;

// ?N and ? (numbered in order) become $N; quoted text is left alone.
std::string Translate(const char* sql) {
    // Traced: "a=? AND b=?" gives "a=$1 AND b=$2", and "?2" gives "$2", because only the question
    // mark is replaced and the digit is copied on the next turn. A numbered mark does not advance
    // next, so a statement should keep to one style.
    std::string out;
    int next = 0;
    bool quoted = false;
    for (const char* p = sql; *p; ++p) {
        // A doubled quote inside a literal flips the flag twice, so the scan is still inside the
        // literal after it.
        if (*p == '\'') quoted = !quoted;
        if (*p != '?' || quoted) {
            out += *p;
            continue;
        }
        out += '$';
        if (p[1] >= '0' && p[1] <= '9') continue;
        out += std::to_string(++next);
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// PostgreSQL's hex input form for BYTEA: the bytes 0x01 0xFF become \x01ff. Parameters travel as C
// strings, so raw bytes holding a zero would be cut short there.
std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "\\x";
    out.reserve(2 + bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string FromHex(const char* text, std::size_t size) {
    // Without the \x prefix the text is returned as it came. With it, \x4142 skips two characters
    // and pairs the rest into "AB"; an unpaired last digit is ignored.
    if (size < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text, size);
    std::string out;
    out.reserve((size - 2) / 2);
    for (std::size_t i = 2; i + 1 < size; i += 2)
        out += static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1]));
    return out;
}

// These are SQLSTATE codes: 23505 is a unique violation, 53100 a full disk and 53400 an exceeded
// configuration limit. The last two are reported alike as Full.
SqlFault FaultOf(const std::string& sqlstate) {
    if (sqlstate == "23505") return SqlFault::Unique;
    if (sqlstate == "53100" || sqlstate == "53400") return SqlFault::Full;
    return SqlFault::Other;
}

class PgDb;

// One statement and its result. It keeps a reference to the PgDb and the bare sql pointer, so both
// must stay valid until the first Step. Bind before that Step: a later binding is stored, but the
// statement does not run again. Columns can be read only after a Step that returned true.
class PgQuery final : public SqlQuery {
  public:
    PgQuery(PgDb& db, const char* sql) : db_(db), sql_(sql) {}

    void Bind(int i, std::int64_t v) override { Set(i, std::to_string(v)); }
    void Bind(int i, double v) override {
        char buf[32];
        // Seventeen significant digits bring a double back exactly; the longest such text, about
        // 24 characters, fits the buffer.
        std::snprintf(buf, sizeof buf, "%.17g", v);
        Set(i, buf);
    }
    void BindText(int i, std::string_view v) override { Set(i, std::string(v)); }
    void BindBlob(int i, std::string_view v) override { Set(i, ToHex(v)); }
    void BindNull(int i) override { Set(i, std::nullopt); }

    bool Step() override;
    bool ok() const override { return error_.empty(); }
    std::string error() const override { return error_; }
    SqlFault fault() const override { return fault_; }
    std::int64_t Changes() const override {
        return ran_ ? static_cast<std::int64_t>(result_.affected_rows()) : 0;
    }
    std::int64_t Int(int c) const override { return std::strtoll(Field(c).c_str(), nullptr, 10); }
    double Real(int c) const override { return std::strtod(Field(c).c_str(), nullptr); }
    bool IsNull(int c) const override { return Field(c).is_null(); }
    std::string Text(int c) const override {
        const pqxx::field f = Field(c);
        if (f.is_null()) return {};
        if (result_.column_type(c) == kByteaOid) return FromHex(f.c_str(), f.size());
        return std::string(f.c_str(), f.size());
    }

  private:
    // row_ is not checked here: it is -1 before the first Step and past the end after the last
    // row, so callers must go by Step's result.
    pqxx::field Field(int c) const {
        return result_[static_cast<pqxx::result::size_type>(row_)][c];
    }
    // Indexes start at 1. Binding ?3 first grows the vector to three, and a slot left unbound
    // stays nullopt and is sent as NULL.
    void Set(int i, std::optional<std::string> v) {
        if (i < 1) return;
        if (params_.size() < static_cast<std::size_t>(i))
            params_.resize(static_cast<std::size_t>(i));
        params_[static_cast<std::size_t>(i) - 1] = std::move(v);
    }

    PgDb& db_;
    const char* sql_;
    std::vector<std::optional<std::string>> params_;
    pqxx::result result_;
    bool ran_ = false;
    long row_ = -1;
    std::string error_;
    SqlFault fault_ = SqlFault::None;
};

// One connection and its transaction state. Statements go through nontransaction objects, which
// send no BEGIN of their own, so the transaction that Begin opens in SQL spans the statements up
// to Commit or Rollback. No lock guards the members, so one thread at a time may use an instance.
class PgDb final : public SqlDb {
  public:
    explicit PgDb(std::string uri) : uri_(std::move(uri)) {}

    bool Connect(std::string& error) {
        try {
            conn_ = std::make_unique<pqxx::connection>(uri_);
            // CREATE ... IF NOT EXISTS and the like tell of what they skipped; only warnings
            // and errors are worth a log line.
            pqxx::nontransaction w(*conn_);
            w.exec("SET client_min_messages TO warning");
            w.commit();
            // Prepared statements live in the server's session, so the names from the former
            // connection mean nothing on this one and must be prepared again.
            prepared_.clear();
            return true;
        } catch (const std::exception& e) {
            conn_.reset();
            error = "cannot connect to " + RedactUri(uri_) + ": " + Oneline(e.what());
            return false;
        }
    }

    std::unique_ptr<SqlQuery> Query(const char* sql) override {
        return std::make_unique<PgQuery>(*this, sql);
    }

    // Runs `sql` (its text as the store wrote it) with `params`; throws pqxx's errors. Outside
    // a transaction, a connection found cut (the server restarted, an idle connection ended)
    // is made again and the statement sent once more: it never ran.
    pqxx::result Run(const char* sql, const std::vector<std::optional<std::string>>& params) {
        try {
            return RunOnce(sql, params);
        } catch (const pqxx::broken_connection&) {
            // A new connection would not have the transaction's earlier statements or its locks,
            // so the failure goes up to Step, which marks the transaction broken.
            if (inTransaction_) throw;
            conn_.reset();
            return RunOnce(sql, params);
        }
    }

    pqxx::result RunOnce(const char* sql, const std::vector<std::optional<std::string>>& params) {
        Ready();
        // Looked up by the statement's text, not its pointer. Names count up with the map, s0, s1
        // and so on, and stay unique because entries are removed only all at once, in Connect.
        auto it = prepared_.find(sql);
        if (it == prepared_.end()) {
            const std::string name = "s" + std::to_string(prepared_.size());
            conn_->prepare(name, Translate(sql));
            it = prepared_.emplace(sql, name).first;
        }
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        pqxx::nontransaction w(*conn_);
        pqxx::result r = w.exec_prepared(it->second, pqxx::prepare::make_dynamic_params(values));
        w.commit();
        return r;
    }

    // Sends the text as it is, without Translate or parameters, so it may hold several statements,
    // as Begin's does. A lost connection is retried once at most.
    bool Exec(const char* sql, std::string& error) override {
        try {
            for (int attempt = 0;; ++attempt) {
                try {
                    Ready();
                    pqxx::nontransaction w(*conn_);
                    w.exec(sql);
                    w.commit();
                    return true;
                } catch (const pqxx::broken_connection&) {
                    if (inTransaction_ || attempt > 0) throw;
                    conn_.reset();
                }
            }
        } catch (const std::exception& e) {
            Dropped(e);
            error = "database: " + Oneline(e.what());
            return false;
        }
    }

    bool Begin(const std::vector<std::string>& locks, std::string& error) override {
        // Transaction-scoped advisory locks, in one order everywhere so two transactions
        // never wait on each other crosswise; they end with the transaction.
        std::vector<std::int64_t> keys;
        keys.reserve(locks.size());
        // With names whose keys are 7, 3 and 7 the text becomes BEGIN; SELECT
        // pg_advisory_xact_lock(3); SELECT pg_advisory_xact_lock(7).
        for (const auto& name : locks) keys.push_back(LockKey(name));
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::string sql = "BEGIN";
        for (std::int64_t k : keys)
            sql += "; SELECT pg_advisory_xact_lock(" + std::to_string(k) + ")";
        if (!Exec(sql.c_str(), error)) {
            // BEGIN may have succeeded and a lock failed, which leaves the session inside an
            // aborted transaction; ROLLBACK frees it for later statements.
            Rollback();
            return false;
        }
        // Set only now: up to here Exec could reconnect and send BEGIN again, which must not
        // happen once the transaction is open.
        inTransaction_ = true;
        broken_ = false;
        return true;
    }

    bool Commit(std::string& error) override {
        inTransaction_ = false;
        // A transaction a failed statement broke would answer COMMIT with a rollback.
        if (broken_) {
            Rollback();
            error = "database: the transaction was rolled back";
            return false;
        }
        try {
            Ready();
            pqxx::nontransaction w(*conn_);
            w.exec("COMMIT");
            w.commit();
            return true;
        } catch (const std::exception& e) {
            Dropped(e);
            error = "database: " + Oneline(e.what());
            return false;
        }
    }

    // Without a connection there is nothing to undo, since the server ends a transaction together
    // with its session. An error from ROLLBACK itself is dropped.
    void Rollback() override {
        inTransaction_ = false;
        broken_ = false;
        std::string ignored;
        if (conn_) Exec("ROLLBACK", ignored);
    }

    // Goes through PgQuery, so it takes part in an open transaction: PostgreSQL then delivers the
    // notice at commit and discards it on rollback. The channel is spelled out in the SQL and must
    // match kScoresChannel, on which PgFeed listens.
    bool Announce(const std::string& payload, std::string& error) override {
        PgQuery q(*this, "SELECT pg_notify('zandokai_scores', ?1)");
        q.BindText(1, payload);
        q.Step();
        error = q.error();
        return q.ok();
    }

    // A connection lost outside a transaction is made again on the next statement; inside
    // one, the transaction fails as a whole.
    void Dropped(const std::exception& e) {
        // Any failure counts here, not just a lost connection: PostgreSQL refuses further
        // statements in a transaction once one has failed, so Commit must not report success.
        if (inTransaction_) broken_ = true;
        if (dynamic_cast<const pqxx::broken_connection*>(&e)) conn_.reset();
    }

    static std::string Oneline(std::string s) {
        std::replace(s.begin(), s.end(), '\n', ' ');
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }

  private:
    void Ready() {
        if (conn_ && conn_->is_open()) return;
        if (inTransaction_) throw pqxx::broken_connection("the connection was lost");
        std::string error;
        if (!Connect(error)) throw pqxx::broken_connection(error);
    }

    std::string uri_;
    std::unique_ptr<pqxx::connection> conn_;
    std::unordered_map<std::string, std::string> prepared_;
    bool inTransaction_ = false;
    bool broken_ = false;
};

// Defined after PgDb because it calls into it. The first call runs the statement and moves row_
// from -1 to 0; with two rows the calls return true, true, false. False therefore means either the
// end or a failure, and ok() tells which. After a failure the statement is not sent again.
bool PgQuery::Step() {
    if (!ok()) return false;
    if (!ran_) {
        try {
            result_ = db_.Run(sql_, params_);
        } catch (const pqxx::sql_error& e) {
            db_.Dropped(e);
            fault_ = FaultOf(e.sqlstate());
            error_ = PgDb::Oneline(e.what());
            return false;
        } catch (const std::exception& e) {
            db_.Dropped(e);
            fault_ = SqlFault::Other;
            error_ = PgDb::Oneline(e.what());
            // ok() reads an empty error_ as success, so a failure without a message needs some
            // text.
            if (error_.empty()) error_ = "the database failed";
            return false;
        }
        ran_ = true;
    }
    ++row_;
    return row_ < static_cast<long>(result_.size());
}

// Listens on its own connection, in a thread of its own; on a lost connection it says so,
// connects again (once a second at most) and says when it listens again.
class PgFeed final : public ChangeFeed {
  public:
    explicit PgFeed(std::string uri) : uri_(std::move(uri)) {}
    ~PgFeed() override { Stop(); }

    void Start(std::function<void(const std::string&)> message,
               std::function<void(bool)> state) override {
        // Both callbacks are stored before the thread starts, and they run on that thread, so
        // whatever they touch must allow for it.
        message_ = std::move(message);
        state_ = std::move(state);
        thread_ = std::thread([this] { Run(); });
    }

    // The flag is noticed between waits of at most 200 ms, apart from the time a callback or a
    // connection attempt takes. joinable() lets the destructor call this again after an earlier
    // Stop. stop_ is not set back, so a stopped feed cannot be started again.
    void Stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

  private:
    class Receiver final : public pqxx::notification_receiver {
      public:
        Receiver(pqxx::connection_base& c, PgFeed& feed)
            : pqxx::notification_receiver(c, kScoresChannel), feed_(feed) {}
        void operator()(const std::string& payload, int) override { feed_.message_(payload); }

      private:
        PgFeed& feed_;
    };

    void Run() {
        while (!stop_) {
            try {
                // The receiver is declared after the connection, so it is destroyed first and can
                // still unregister from it.
                pqxx::connection conn(uri_);
                Receiver receiver(conn, *this);
                state_(true);
                while (!stop_) conn.await_notification(0, 200000);
                return;
            } catch (const std::exception&) {
                state_(false);
            }
            for (int i = 0; i < 10 && !stop_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    std::string uri_;
    std::function<void(const std::string&)> message_;
    std::function<void(bool)> state_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

bool IsPostgresUri(const std::string& target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::string RedactUri(const std::string& uri) {
    std::string out = uri;
    const std::size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        // The user part ends at the last @ before the path: a password someone forgot to
        // percent-encode may hold an @ of its own.
        const std::size_t start = scheme + 3;
        const std::size_t slash = out.find_first_of("/?", start);
        const std::size_t at =
            out.rfind('@', slash == std::string::npos ? std::string::npos : slash);
        if (at != std::string::npos && at >= start) {
            const std::size_t colon = out.find(':', start);
            if (colon != std::string::npos && colon < at)
                out.replace(colon + 1, at - colon - 1, "***");
        }
    }
    for (std::size_t p = out.find("password="); p != std::string::npos;
         p = out.find("password=", p + 1)) {
        // password= must start a parameter: at the very beginning, or after ?, & or a blank. The
        // last is the keyword form, host=x password=y.
        if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&' && out[p - 1] != ' ') continue;
        const std::size_t end = out.find_first_of("& ", p);
        out.replace(p + 9, (end == std::string::npos ? out.size() : end) - p - 9, "***");
    }
    return out;
}

std::string WithPassword(const std::string& uri, const std::string& password) {
    std::string encoded;
    for (char ch : password) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += ch;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            encoded += buf;
        }
    }
    return uri + (uri.find('?') == std::string::npos ? "?" : "&") + "password=" + encoded;
}

bool OpenPostgres(const std::string& uri, int readers, SqlBackend& out, std::string& error) {
    auto writer = std::make_unique<PgDb>(uri);
    if (!writer->Connect(error)) return false;
    out.readers.clear();
    // At least one reader is made, even for 0 or less. When one fails, out keeps the readers
    // opened before it but is given no writer, so the caller must not use it.
    for (int i = 0; i < std::max(1, readers); ++i) {
        auto reader = std::make_unique<PgDb>(uri);
        if (!reader->Connect(error)) return false;
        out.readers.push_back(std::move(reader));
    }
    out.writer = std::move(writer);
    out.feed = std::make_unique<PgFeed>(uri);
    out.schema = kSchema;
    out.name = "PostgreSQL";
    out.backup = nullptr;
    return true;
}

}  // namespace svc
