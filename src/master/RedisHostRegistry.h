#pragma once
// The host table kept in Redis, so that several master processes (on one machine or many)
// answer with the same host list and any of them can introduce a client to any host.
//
// Each host is a hash `<prefix>h:<id>` that expires on its own when the host stops refreshing;
// sorted sets by game type, by public address and of every id (scored by expiry time in
// Redis's clock) find them, and a hash of last-known records lets one master log each expiry
// once. Every change is one Lua script, so two masters never interleave halfway. Introductions
// for a host that refreshes through another master are queued for that master
// (`<prefix>q:<master id>`), which sends them from the port the host's router lets through.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "master/HostRegistry.h"

struct redisContext;
struct redisReply;

namespace zkm {

// The record as stored: the fields a master needs, without the time it was last seen (Redis
// keeps that as the key's expiry).
Bytes EncodeStoredHost(const HostRecord& r);
std::optional<HostRecord> DecodeStoredHost(std::span<const uint8_t> bytes);

class RedisHostRegistry final : public HostRegistry {
  public:
    using LogFn = std::function<void(std::string_view)>;
    struct Settings {
        std::string host = "127.0.0.1";
        uint16_t port = 6379;
        std::string prefix = "zkm:";
        double hostTimeout = 45.0;
        double ioTimeout = 1.0;  // seconds a command may take before the store counts as down
    };
    RedisHostRegistry(Settings settings, LogFn log);
    ~RedisHostRegistry() override;
    RedisHostRegistry(const RedisHostRegistry&) = delete;
    RedisHostRegistry& operator=(const RedisHostRegistry&) = delete;

    // Connects now; false and a reason when the store does not answer.
    bool Connect(std::string& error);

    PutResult Put(const HostRecord& record, int maxPerIp) override;
    bool Remove(uint64_t guid, Endpoint owner) override;
    std::optional<HostRecord> Find(uint64_t guid) const override;
    std::vector<HostEntry> List(std::string_view gameType) const override;
    // Redis expires the keys by its own clock and the host timeout given in the settings;
    // this finds the ones gone since, for exactly one master to log.
    std::vector<HostRecord> Expire(double cutoff) override;
    size_t Size() const override;
    bool Shared() const override { return true; }
    bool Relay(const std::string& via, Endpoint to, std::span<const uint8_t> datagram) override;
    std::vector<std::pair<Endpoint, Bytes>> TakeRelayed(const std::string& self) override;

  private:
    struct ReplyFree {
        void operator()(redisReply* r) const;
    };
    using Reply = std::unique_ptr<redisReply, ReplyFree>;
    Reply Command(const std::vector<std::string>& args) const;
    Reply Script(const char* body, std::vector<std::string> args) const;
    void Drop() const;

    Settings settings_;
    LogFn log_;
    mutable redisContext* ctx_ = nullptr;
    mutable double retryAt_ = 0;
    mutable bool down_ = false;
    mutable std::unordered_map<const char*, std::string> shas_;
};

}  // namespace zkm
