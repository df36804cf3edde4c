/*
 * Keeps the hosts in a hash map by id, with two side tables derived from it: the ids under each
 * game type, and a count of hosts per public address. Put and Drop change the tables together, and
 * Remove and Expire both erase through Drop, so the side tables stay in step with the main one.
 * Nothing here takes a lock, so calls must not overlap.
 */
#include "master/MemoryHostRegistry.h"

namespace zkm {

PutResult MemoryHostRegistry::Put(const HostRecord& record, int maxPerIp) {
    auto it = hosts_.find(record.guid);
    if (it != hosts_.end()) {
        HostRecord& held = it->second;
        // Another socket behind the same address is another party (a second program, or
        // another device behind the same router): it may not take the id over. A host whose
        // router gave it a new port registers again once its old entry has expired.
        if (held.publicEndpoint != record.publicEndpoint) return PutResult::IdTaken;
        bool changed = held.gameType != record.gameType || held.gameName != record.gameName ||
                       held.comment != record.comment || held.players != record.players ||
                       held.publicEndpoint != record.publicEndpoint ||
                       held.lanCount != record.lanCount || held.lan != record.lan ||
                       held.relayed != record.relayed;
        // The index moves while `held` still has its old type, since Unindex looks the set up by
        // that type.
        if (held.gameType != record.gameType) {
            Unindex(held);
            byType_[record.gameType].insert(record.guid);
        }
        held = record;
        return changed ? PutResult::Changed : PutResult::Refreshed;
    }
    uint16_t& count = perIp_[record.publicEndpoint.ip];
    if (count >= maxPerIp) {
        // A zero count gets here only when the limit is zero or less. The lookup above has just
        // created that entry, and erasing it keeps refused addresses from piling up.
        if (count == 0) perIp_.erase(record.publicEndpoint.ip);
        return PutResult::TooManyHosts;
    }
    ++count;
    hosts_.emplace(record.guid, record);
    byType_[record.gameType].insert(record.guid);
    return PutResult::Added;
}

void MemoryHostRegistry::Unindex(const HostRecord& h) {
    auto t = byType_.find(h.gameType);
    if (t == byType_.end()) return;
    t->second.erase(h.guid);
    if (t->second.empty()) byType_.erase(t);
}

// Erasing the host comes last, because both side tables are found through its record.
void MemoryHostRegistry::Drop(std::unordered_map<uint64_t, HostRecord>::iterator it) {
    auto c = perIp_.find(it->second.publicEndpoint.ip);
    if (c != perIp_.end() && --c->second == 0) perIp_.erase(c);
    Unindex(it->second);
    hosts_.erase(it);
}

bool MemoryHostRegistry::Remove(uint64_t guid, Endpoint owner) {
    auto it = hosts_.find(guid);
    if (it == hosts_.end() || it->second.publicEndpoint != owner) return false;
    Drop(it);
    return true;
}

std::optional<HostRecord> MemoryHostRegistry::Find(uint64_t guid) const {
    auto it = hosts_.find(guid);
    if (it == hosts_.end()) return std::nullopt;
    return it->second;
}

std::vector<HostEntry> MemoryHostRegistry::List(std::string_view gameType) const {
    std::vector<HostEntry> out;
    auto t = byType_.find(std::string(gameType));
    if (t == byType_.end()) return out;
    out.reserve(t->second.size());
    for (uint64_t guid : t->second) {
        // Throws if an indexed id has no host, so byType_ must never name an id that hosts_ lacks.
        const HostRecord& h = hosts_.at(guid);
        out.push_back({guid, h.players, h.gameName, h.comment, h.relayed});
    }
    return out;
}

std::vector<HostRecord> MemoryHostRegistry::Expire(double cutoff) {
    std::vector<HostRecord> dropped;
    for (auto it = hosts_.begin(); it != hosts_.end();) {
        // Drop invalidates `it`, so the successor is taken first. With a cutoff of 55, a host last
        // seen at 55 stays and one at 54.9 goes.
        auto next = std::next(it);
        if (it->second.lastSeen < cutoff) {
            dropped.push_back(it->second);
            Drop(it);
        }
        it = next;
    }
    return dropped;
}

}  // namespace zkm
