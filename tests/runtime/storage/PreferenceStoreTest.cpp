/*
 * Runs one set of behaviour tests twice through the PreferenceStore interface, once on each
 * implementation. The bool parameter decides in SetUp which one is built: false gives the memory
 * store, true the JSON store on a file in a temporary folder. The flush counter belongs to the
 * memory store alone, so it is tested apart from the shared suite.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "runtime/platform/TempDir.h"
#include "runtime/storage/JsonPreferenceStore.h"
#include "runtime/storage/MemoryPreferenceStore.h"

namespace rt {
namespace {

// The behaviours every store shares, run against each store so the in-memory double used
// by game tests cannot drift from the file store players get.
class PreferenceStoreContract : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        if (GetParam()) {
            store_ = std::make_unique<JsonPreferenceStore>(dir_ / "prefs.json");
        } else {
            store_ = std::make_unique<MemoryPreferenceStore>();
        }
    }
    test::TempDir dir_;
    // Declared after dir_ so that it is destroyed first, while the folder still exists.
    std::unique_ptr<PreferenceStore> store_;
};

TEST_P(PreferenceStoreContract, AbsentKeysReadAsNeutralValues) {
    EXPECT_FALSE(store_->HasKey("volume"));
    EXPECT_EQ(store_->GetInt("volume"), 0);
    EXPECT_EQ(store_->GetString("volume"), "");
}

TEST_P(PreferenceStoreContract, KeysAreCaseSensitive) {
    store_->SetInt("Volume", 7);
    store_->SetString("name", "lower");
    store_->SetString("NAME", "upper");
    EXPECT_EQ(store_->GetInt("Volume"), 7);
    EXPECT_FALSE(store_->HasKey("volume"));
    EXPECT_EQ(store_->GetInt("volume"), 0);
    EXPECT_EQ(store_->GetString("name"), "lower");
    EXPECT_EQ(store_->GetString("NAME"), "upper");
}

TEST_P(PreferenceStoreContract, ReadingTheOtherTypeGivesTheNeutralValue) {
    store_->SetString("level", "12");
    store_->SetInt("score", 12);
    // Nothing is converted between types: the text "12" reads as 0 through GetInt, and the number
    // 12 reads as an empty string.
    EXPECT_EQ(store_->GetInt("level"), 0);
    EXPECT_EQ(store_->GetString("score"), "");
    EXPECT_TRUE(store_->HasKey("level"));
}

TEST_P(PreferenceStoreContract, SettingReplacesValueAndTypeAndDeleteRemoves) {
    store_->SetInt("k", 5);
    store_->SetString("k", "text");
    EXPECT_EQ(store_->GetString("k"), "text");
    // A key holds one value, so the string has displaced the 5, which must not show through again.
    EXPECT_EQ(store_->GetInt("k"), 0);
    store_->SetInt("k", -3);
    EXPECT_EQ(store_->GetInt("k"), -3);
    EXPECT_EQ(store_->GetString("k"), "");
    store_->DeleteKey("k");
    EXPECT_FALSE(store_->HasKey("k"));
    store_->DeleteKey("never-set");  // harmless
    // Both deletes are done, so this flush must succeed on a store with no keys left.
    EXPECT_TRUE(store_->Flush());
}

INSTANTIATE_TEST_SUITE_P(Stores, PreferenceStoreContract, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Json" : "Memory"; });

TEST(MemoryPreferenceStore, CountsFlushes) {
    MemoryPreferenceStore store;
    EXPECT_EQ(store.FlushCount(), 0);
    store.Flush();
    store.Flush();
    EXPECT_EQ(store.FlushCount(), 2);
}

}  // namespace
}  // namespace rt
