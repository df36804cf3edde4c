/*
 * Keeps the host table in Redis, where several masters can share it. Each change to the table runs
 * as one Lua script, which Redis executes atomically, and hosts are stored as the compact records
 * that EncodeStoredHost writes and DecodeStoredHost checks. Script runs a script by its digest
 * through Command, which opens the connection again after a failure. While the store is out of
 * reach, methods answer with an empty result, false, zero or Unavailable. Relay and TakeRelayed
 * pass datagrams between masters through one list per master.
 */
#include "master/RedisHostRegistry.h"

#include <hiredis/hiredis.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zkm {

namespace {

// High byte first, as In::Uint reads it back: 0x1234 is written as 0x12, 0x34.
void PutU16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, static_cast<uint16_t>(v >> 16));
    PutU16(b, static_cast<uint16_t>(v));
}
// The length takes one byte, so a cap must not exceed 255.
void PutStr(Bytes& b, const std::string& s, size_t cap) {
    size_t n = std::min(s.size(), cap);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), s.begin(), s.begin() + static_cast<long>(n));
}

// A reader whose failure sticks: once a read falls short, `ok` stays false and later reads give
// zero or empty text. A caller can therefore read a run of fields and check `ok` once at the end.
struct In {
    std::span<const uint8_t> b;
    size_t pos = 0;
    bool ok = true;
    bool Need(size_t n) {
        // `pos` never passes the end, so the subtraction cannot wrap around.
        if (!ok || b.size() - pos < n) ok = false;
        return ok;
    }
    uint64_t Uint(size_t n) {
        uint64_t v = 0;
        if (!Need(n)) return 0;
        for (size_t i = 0; i < n; ++i) v = (v << 8) | b[pos++];
        return v;
    }
    std::string Str(size_t cap) {
        size_t n = Uint(1);
        if (n > cap || !Need(n)) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(b.data() + pos), n);
        pos += n;
        if (!IsValidUtf8(s)) ok = false;
        return s;
    }
};

// The width is fixed, so 255 gives 00000000000000ff. The buffer holds the sixteen digits and the
// closing zero.
std::string GuidKey(uint64_t guid) {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(guid));
    return buf;
}

// A steady clock, so that setting the system time neither shortens nor stretches the wait between
// reconnects.
double Seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Every script reads the time from Redis itself, so masters on machines whose clocks differ
// agree on when a host expires.
constexpr const char* kNow =
    "local t = redis.call('TIME')\n"
    "local now = tonumber(t[1]) * 1000 + math.floor(tonumber(t[2]) / 1000)\n";

// The `h:` hash expires by itself, but members of a sorted set cannot, so `t:`, `i:` and `x` carry
// the expiry time as the score: a ttl of 45000 at time 1000000 scores 1045000. The `m`, `mt` and
// `mi` hashes outlive the host's own hash, so that kExpire can still report the host and clear its
// index entries. Expired ids are pruned before the count, so dead hosts do not use up an address's
// limit. An unchanged owner means an unchanged address, so only the type index may need a move.
constexpr const char* kPut = R"(
local p, g, blob, gt, ip, owner = ARGV[1], ARGV[2], ARGV[3], ARGV[4], ARGV[5], ARGV[6]
local maxPerIp, ttl, via = tonumber(ARGV[7]), tonumber(ARGV[8]), ARGV[9]
local hk = p .. 'h:' .. g
local cur = redis.call('HMGET', hk, 'owner', 'type', 'rec')
local status
if cur[1] then
  if cur[1] ~= owner then return 'taken' end
  if cur[3] == blob then status = 'refreshed' else status = 'changed' end
  if cur[2] ~= gt then redis.call('ZREM', p .. 't:' .. cur[2], g) end
else
  local ik = p .. 'i:' .. ip
  redis.call('ZREMRANGEBYSCORE', ik, '-inf', now)
  if redis.call('ZCOUNT', ik, now, '+inf') >= maxPerIp then return 'toomany' end
  status = 'added'
end
local exp = now + ttl
redis.call('HSET', hk, 'rec', blob, 'type', gt, 'owner', owner, 'via', via)
redis.call('PEXPIRE', hk, ttl)
redis.call('ZADD', p .. 't:' .. gt, exp, g)
redis.call('ZADD', p .. 'i:' .. ip, exp, g)
redis.call('PEXPIRE', p .. 'i:' .. ip, ttl)
redis.call('ZADD', p .. 'x', exp, g)
redis.call('HSET', p .. 'm', g, blob)
redis.call('HSET', p .. 'mt', g, gt)
redis.call('HSET', p .. 'mi', g, ip)
return status
)";

// Only the exact owner endpoint may remove a host. If the hash has already expired there is no
// owner to compare, so the script returns 0 and leaves the remaining entries to kExpire.
constexpr const char* kRemove = R"(
local p, g, owner = ARGV[1], ARGV[2], ARGV[3]
local hk = p .. 'h:' .. g
local cur = redis.call('HMGET', hk, 'owner', 'type')
if not cur[1] or cur[1] ~= owner then return 0 end
local ip = redis.call('HGET', p .. 'mi', g)
redis.call('DEL', hk)
redis.call('ZREM', p .. 't:' .. cur[2], g)
if ip then redis.call('ZREM', p .. 'i:' .. ip, g) end
redis.call('ZREM', p .. 'x', g)
redis.call('HDEL', p .. 'm', g)
redis.call('HDEL', p .. 'mt', g)
redis.call('HDEL', p .. 'mi', g)
return 1
)";

// The `x` set only proposes ids; the time left on the hash decides. A positive PTTL puts the id
// back with its real deadline, while a missing hash gives a negative one and is cleared. At most
// 1000 ids are handled per run, which bounds how long Redis is blocked, and later runs take the
// rest. A dropped host is reported only to the master whose run removed it.
constexpr const char* kExpire = R"(
local p = ARGV[1]
local gone = redis.call('ZRANGEBYSCORE', p .. 'x', '-inf', now, 'LIMIT', 0, 1000)
local out = {}
for _, g in ipairs(gone) do
  local left = redis.call('PTTL', p .. 'h:' .. g)
  if left > 0 then
    redis.call('ZADD', p .. 'x', now + left, g)
  else
    redis.call('ZREM', p .. 'x', g)
    local blob = redis.call('HGET', p .. 'm', g)
    local gt = redis.call('HGET', p .. 'mt', g)
    local ip = redis.call('HGET', p .. 'mi', g)
    if gt then redis.call('ZREM', p .. 't:' .. gt, g) end
    if ip then redis.call('ZREM', p .. 'i:' .. ip, g) end
    redis.call('HDEL', p .. 'm', g)
    redis.call('HDEL', p .. 'mt', g)
    redis.call('HDEL', p .. 'mi', g)
    if blob then out[#out + 1] = blob end
  end
end
return out
)";

// The type set may still name a host whose hash is gone or now has another type, so each hash is
// checked before its record is returned.
constexpr const char* kList = R"(
local p, gt = ARGV[1], ARGV[2]
local tk = p .. 't:' .. gt
redis.call('ZREMRANGEBYSCORE', tk, '-inf', now)
local out = {}
for _, g in ipairs(redis.call('ZRANGEBYSCORE', tk, now, '+inf')) do
  local r = redis.call('HMGET', p .. 'h:' .. g, 'rec', 'type')
  if r[1] and r[2] == gt then out[#out + 1] = r[1] end
end
return out
)";

// Bounds the work of one TakeRelayed call; anything beyond it stays queued for the next.
constexpr size_t kMaxRelayedPerTick = 256;

}  // namespace

// kPut compares these bytes whole to tell a change from a refresh, so equal hosts must encode
// equally. For that reason `lastSeen` is left out and `via` is stored as a separate field. The
// field order must match DecodeStoredHost: 16 fixed bytes, the LAN count, 6 bytes per LAN
// endpoint, then the strings.
Bytes EncodeStoredHost(const HostRecord& r) {
    Bytes b;
    PutU32(b, static_cast<uint32_t>(r.guid >> 32));
    PutU32(b, static_cast<uint32_t>(r.guid));
    PutU32(b, r.publicEndpoint.ip);
    PutU16(b, r.publicEndpoint.port);
    PutU16(b, r.players);
    uint8_t n = std::min<uint8_t>(r.lanCount, kMaxLanEndpoints);
    b.push_back(n);
    for (uint8_t i = 0; i < n; ++i) {
        PutU32(b, r.lan[i].ip);
        PutU16(b, r.lan[i].port);
    }
    PutStr(b, r.gameType, kMaxGameType);
    PutStr(b, r.gameName, kMaxGameName);
    PutStr(b, r.comment, kMaxComment);
    // Records written before hosts had relayed endpoints end here; so do those without one.
    if (r.relayed && *r.relayed != Endpoint{}) {
        PutU32(b, r.relayed->ip);
        PutU16(b, r.relayed->port);
    }
    return b;
}

std::optional<HostRecord> DecodeStoredHost(std::span<const uint8_t> bytes) {
    In in{bytes};
    HostRecord r;
    r.guid = in.Uint(8);
    r.publicEndpoint.ip = static_cast<uint32_t>(in.Uint(4));
    r.publicEndpoint.port = static_cast<uint16_t>(in.Uint(2));
    r.players = static_cast<uint16_t>(in.Uint(2));
    size_t n = in.Uint(1);
    // Checked before the loop, because the count bounds the writes into `lan`.
    if (n > kMaxLanEndpoints) return std::nullopt;
    r.lanCount = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) {
        r.lan[i].ip = static_cast<uint32_t>(in.Uint(4));
        r.lan[i].port = static_cast<uint16_t>(in.Uint(2));
    }
    r.gameType = in.Str(kMaxGameType);
    r.gameName = in.Str(kMaxGameName);
    r.comment = in.Str(kMaxComment);
    // Leftover bytes must be exactly one relayed endpoint: five fail the read, and seven leave
    // `pos` short of the end. An all-zero endpoint is refused because the encoder never writes
    // one.
    if (in.ok && in.pos != bytes.size()) {
        Endpoint relayed;
        relayed.ip = static_cast<uint32_t>(in.Uint(4));
        relayed.port = static_cast<uint16_t>(in.Uint(2));
        if (relayed == Endpoint{}) return std::nullopt;
        r.relayed = relayed;
    }
    if (!in.ok || in.pos != bytes.size()) return std::nullopt;
    return r;
}

// hiredis allocated the reply, nested elements included, so it must also free it.
void RedisHostRegistry::ReplyFree::operator()(redisReply* r) const { freeReplyObject(r); }

RedisHostRegistry::RedisHostRegistry(Settings settings, LogFn log)
    : settings_(std::move(settings)), log_(std::move(log)) {}

RedisHostRegistry::~RedisHostRegistry() { Drop(); }

void RedisHostRegistry::Drop() const {
    if (ctx_) redisFree(ctx_);
    // Null tells Command to reconnect, and makes a second Drop harmless.
    ctx_ = nullptr;
}

bool RedisHostRegistry::Connect(std::string& error) {
    Drop();
    auto micros = static_cast<long>(settings_.ioTimeout * 1e6);
    // Splits the timeout into whole seconds and the rest: 1.5 s becomes {1, 500000}.
    timeval tv{micros / 1000000, micros % 1000000};
    ctx_ = redisConnectWithTimeout(settings_.host.c_str(), settings_.port, tv);
    // A null context means that allocation failed. One with `err` set still has to be freed, and
    // its message is read before Drop does so.
    if (!ctx_ || ctx_->err) {
        error = "cannot reach the Redis registry at " + settings_.host + ":" +
                std::to_string(settings_.port) + ": " + (ctx_ ? ctx_->errstr : "out of memory");
        Drop();
        return false;
    }
    // The connect timeout does not cover later reads and writes, so they get the same limit here;
    // otherwise a hung store could block the caller.
    redisSetTimeout(ctx_, tv);
    // An open connection does not prove the store is usable: one that wants a password answers
    // PING with an error. As `ctx_` is set by now, Command does not call back into Connect.
    Reply pong = Command({"PING"});
    if (!pong || pong->type == REDIS_REPLY_ERROR) {
        error = "the Redis registry at " + settings_.host + ":" + std::to_string(settings_.port) +
                " does not answer: " + (pong ? std::string(pong->str, pong->len) : "no reply");
        Drop();
        return false;
    }
    return true;
}

// Null means that no reply came. An error reply from Redis is returned like any other, so callers
// must check its type.
RedisHostRegistry::Reply RedisHostRegistry::Command(const std::vector<std::string>& args) const {
    if (!ctx_) {
        // Reconnect at most every few seconds while the store is away, so an unreachable store
        // costs the loop one connect timeout now and then rather than one per datagram.
        double now = Seconds();
        if (now < retryAt_) return nullptr;
        // Set before the attempt, so that after a failure at 10.0 calls return null at once until
        // 13.0.
        retryAt_ = now + 3.0;
        std::string error;
        if (!const_cast<RedisHostRegistry*>(this)->Connect(error)) {
            // `down_` limits the log to one line per outage, however many attempts fail.
            if (!down_ && log_) log_(error);
            down_ = true;
            return nullptr;
        }
        if (down_ && log_) {
            log_("the Redis registry at " + settings_.host + ":" + std::to_string(settings_.port) +
                 " answers again");
        }
        down_ = false;
    }
    // Lengths are passed separately because records and datagrams may contain zero bytes. The
    // pointers refer to `args`, which must stay unchanged until the call returns.
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    auto* r = static_cast<redisReply*>(
        redisCommandArgv(ctx_, static_cast<int>(argv.size()), argv.data(), lens.data()));
    // hiredis cannot reuse a context after such an error, so it is dropped and a later call
    // reconnects. The message is logged first, as it lives in the context.
    if (!r) {
        if (!down_ && log_) {
            log_("lost the Redis registry at " + settings_.host + ":" +
                 std::to_string(settings_.port) + ": " + ctx_->errstr);
        }
        down_ = true;
        Drop();
        return nullptr;
    }
    return Reply(r);
}

RedisHostRegistry::Reply RedisHostRegistry::Script(const char* body,
                                                   std::vector<std::string> args) const {
    // Loaded once and run by its digest: a refresh then sends its fields, not the script.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string& sha = shas_[body];
        if (sha.empty()) {
            Reply loaded = Command({"SCRIPT", "LOAD", std::string(kNow) + body});
            if (!loaded || loaded->type != REDIS_REPLY_STRING) return nullptr;
            sha.assign(loaded->str, loaded->len);
        }
        // The "0" says that no KEYS follow; the scripts build their key names from the prefix in
        // ARGV.
        std::vector<std::string> argv = {"EVALSHA", sha, "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        Reply r = Command(argv);
        if (!r) return nullptr;
        if (r->type != REDIS_REPLY_ERROR) return r;
        std::string why(r->str, r->len);
        // A restarted or flushed store forgets its scripts.
        if (why.rfind("NOSCRIPT", 0) == 0) {
            sha.clear();
            continue;
        }
        if (log_) log_("the Redis registry refused a script: " + why);
        return nullptr;
    }
    return nullptr;
}

PutResult RedisHostRegistry::Put(const HostRecord& record, int maxPerIp) {
    Bytes blob = EncodeStoredHost(record);
    // PEXPIRE takes whole milliseconds, so 45.0 s becomes 45000. Rounding up keeps a tiny positive
    // timeout from becoming 0, which would delete the key at once.
    auto ttl = static_cast<long long>(std::ceil(settings_.hostTimeout * 1000));
    Reply r = Script(kPut, {settings_.prefix, GuidKey(record.guid),
                            std::string(blob.begin(), blob.end()), record.gameType,
                            IpToString(record.publicEndpoint.ip), ToString(record.publicEndpoint),
                            std::to_string(maxPerIp), std::to_string(ttl), record.via});
    if (!r || r->type != REDIS_REPLY_STRING) return PutResult::Unavailable;
    std::string status(r->str, r->len);
    if (status == "added") return PutResult::Added;
    if (status == "changed") return PutResult::Changed;
    if (status == "refreshed") return PutResult::Refreshed;
    if (status == "toomany") return PutResult::TooManyHosts;
    if (status == "taken") return PutResult::IdTaken;
    return PutResult::Unavailable;
}

// False covers an unknown id, another owner and an unreachable store alike. The owner is compared
// as text, so Put and Remove must format it the same way.
bool RedisHostRegistry::Remove(uint64_t guid, Endpoint owner) {
    Reply r = Script(kRemove, {settings_.prefix, GuidKey(guid), ToString(owner)});
    return r && r->type == REDIS_REPLY_INTEGER && r->integer == 1;
}

std::optional<HostRecord> RedisHostRegistry::Find(uint64_t guid) const {
    Reply r = Command({"HMGET", settings_.prefix + "h:" + GuidKey(guid), "rec", "via"});
    // HMGET answers with one element per field even when the hash is missing, so an unknown host
    // shows up as a nil `rec`, not as an empty array.
    if (!r || r->type != REDIS_REPLY_ARRAY || r->elements != 2 ||
        r->element[0]->type != REDIS_REPLY_STRING) {
        return std::nullopt;
    }
    auto rec = DecodeStoredHost(
        {reinterpret_cast<const uint8_t*>(r->element[0]->str), r->element[0]->len});
    if (rec && rec->guid == guid && r->element[1]->type == REDIS_REPLY_STRING) {
        rec->via.assign(r->element[1]->str, r->element[1]->len);
    }
    // A record must carry the id it was looked up by, or it counts as not found.
    if (rec && rec->guid != guid) return std::nullopt;
    return rec;
}

std::vector<HostEntry> RedisHostRegistry::List(std::string_view gameType) const {
    std::vector<HostEntry> out;
    Reply r = Script(kList, {settings_.prefix, std::string(gameType)});
    // An empty list can mean either no hosts or no answer from the store.
    if (!r || r->type != REDIS_REPLY_ARRAY) return out;
    out.reserve(r->elements);
    for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        if (e->type != REDIS_REPLY_STRING) continue;
        auto rec = DecodeStoredHost({reinterpret_cast<const uint8_t*>(e->str), e->len});
        // A record that does not decode, or whose own type differs, is skipped without spoiling
        // the rest of the list.
        if (rec && rec->gameType == gameType) {
            out.push_back({rec->guid, rec->players, rec->gameName, rec->comment, rec->relayed});
        }
    }
    return out;
}

// The cutoff is ignored: the ttl given in Put and the clock of Redis decide, so masters need not
// agree on the time.
std::vector<HostRecord> RedisHostRegistry::Expire(double /*cutoff*/) {
    std::vector<HostRecord> out;
    Reply r = Script(kExpire, {settings_.prefix});
    if (!r || r->type != REDIS_REPLY_ARRAY) return out;
    for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        if (e->type != REDIS_REPLY_STRING) continue;
        if (auto rec = DecodeStoredHost({reinterpret_cast<const uint8_t*>(e->str), e->len})) {
            out.push_back(std::move(*rec));
        }
    }
    return out;
}

// Counts the `x` set, which still includes expired hosts until Expire clears them. An unreachable
// store counts as 0.
size_t RedisHostRegistry::Size() const {
    Reply r = Command({"ZCARD", settings_.prefix + "x"});
    return r && r->type == REDIS_REPLY_INTEGER ? static_cast<size_t>(r->integer) : 0;
}

// Queues the address, the port and then the raw datagram for the master named by `via`. True means
// queued, not delivered, and each push renews the queue's ten seconds.
bool RedisHostRegistry::Relay(const std::string& via, Endpoint to,
                              std::span<const uint8_t> datagram) {
    Bytes item;
    PutU32(item, to.ip);
    PutU16(item, to.port);
    item.insert(item.end(), datagram.begin(), datagram.end());
    std::string queue = settings_.prefix + "q:" + via;
    Reply r = Command({"RPUSH", queue, std::string(item.begin(), item.end())});
    if (!r || r->type != REDIS_REPLY_INTEGER) return false;
    // A queue whose master died empties itself.
    Command({"PEXPIRE", queue, "10000"});
    return true;
}

// Relay pushes at the tail and LPOP takes from the head, so the oldest datagrams come first.
// Popping removes them, so a reply lost on the way loses its datagrams too.
std::vector<std::pair<Endpoint, Bytes>> RedisHostRegistry::TakeRelayed(const std::string& self) {
    std::vector<std::pair<Endpoint, Bytes>> out;
    Reply r = Command({"LPOP", settings_.prefix + "q:" + self, std::to_string(kMaxRelayedPerTick)});
    if (!r || r->type != REDIS_REPLY_ARRAY) return out;
    for (size_t i = 0; i < r->elements; ++i) {
        const redisReply* e = r->element[i];
        // Six bytes of address and port must be present before the datagram is cut out behind
        // them; exactly six give an empty datagram.
        if (e->type != REDIS_REPLY_STRING || e->len < 6) continue;
        In in{{reinterpret_cast<const uint8_t*>(e->str), e->len}};
        // Braces guarantee left-to-right evaluation, so the address is read before the port;
        // function-call parentheses would not promise that order.
        Endpoint to{static_cast<uint32_t>(in.Uint(4)), static_cast<uint16_t>(in.Uint(2))};
        out.emplace_back(to, Bytes(in.b.begin() + 6, in.b.end()));
    }
    return out;
}

}  // namespace zkm
