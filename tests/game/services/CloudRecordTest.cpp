// What the game makes of the snapshot metadata a provider hands it: every field comes from the
// store, which another machine may fill, so times at the ends of their range are shown, not
// overflowed.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "game/services/GPGSManager.h"

namespace {

TEST(CloudRecordMetadata, TimesAtTheEndsOfTheirRangeAreShownWithoutOverflow) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    for (const int64_t t :
         {kMin, kMin + 1, int64_t{-1}, int64_t{0}, int64_t{9300000000000}, kMax}) {
        rt::SnapshotMetadata m;
        m.filename = "ScoreData";
        m.description = "d";
        m.lastModified = t;
        m.totalTimePlayed = std::chrono::milliseconds(t);
        const std::string line = GPGSManager::MetadataFields(m);
        EXPECT_EQ(line.rfind("ScoreData, d, , False, ", 0), 0u) << line;
        EXPECT_TRUE(line.ends_with(" AM") || line.ends_with(" PM")) << line;
    }
}

}  // namespace
