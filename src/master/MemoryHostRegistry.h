#pragma once
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "master/HostRegistry.h"

namespace zkm {

// The registry of one master process, in memory.
class MemoryHostRegistry final : public HostRegistry {
  public:
    PutResult Put(const HostRecord& record, int maxPerIp) override;
    bool Remove(uint64_t guid, Endpoint owner) override;
    std::optional<HostRecord> Find(uint64_t guid) const override;
    std::vector<HostEntry> List(std::string_view gameType) const override;
    std::vector<HostRecord> Expire(double cutoff) override;
    size_t Size() const override { return hosts_.size(); }

  private:
    void Drop(std::unordered_map<uint64_t, HostRecord>::iterator it);
    void Unindex(const HostRecord& h);

    std::unordered_map<uint64_t, HostRecord> hosts_;
    // The ids of each game type's hosts, so that a list never looks at other games' hosts.
    std::unordered_map<std::string, std::unordered_set<uint64_t>> byType_;
    // Hosts held per address; an entry that reaches zero is erased.
    std::unordered_map<uint32_t, uint16_t> perIp_;
};

}  // namespace zkm
