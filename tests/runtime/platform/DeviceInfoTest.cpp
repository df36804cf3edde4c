/*
 * Checks the derivation of the device id from the machine id, once through the running machine's
 * own id and otherwise through DeviceIdFromMachineId with fixed text. A swapped-in hash lets one
 * test drive the failure path and compare its result with the ids listed in the default config.
 * The last test sets an override that outlives a single call, so it has to clear it again before
 * ending.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/core/Log.h"
#include "runtime/platform/DeviceInfo.h"
#include "runtime/platform/TempDir.h"
#include "runtime/storage/Config.h"

namespace rt {
namespace {

bool IsDeviceIdShape(const std::string& id) {
    // The length check is needed beside all_of, which is true for an empty range and would let the
    // empty id pass.
    return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

TEST(DeviceInfo, IdIsStable32LowerHexAndNotTheRawMachineId) {
    const std::string id = DeviceUniqueIdentifier();
    EXPECT_TRUE(IsDeviceIdShape(id)) << id;
    EXPECT_EQ(DeviceUniqueIdentifier(), id);
    for (const char* file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string raw = test::ReadBytes(file);
        // ReadBytes gives an empty string for a file that cannot be opened, so a machine lacking
        // one of the two paths skips it.
        if (raw.empty()) continue;
        EXPECT_EQ(raw.find(id), std::string::npos);
        // Finding just the first 16 raw characters inside the id is enough to fail, which catches
        // a shortened copy as well.
        EXPECT_EQ(id.find(raw.substr(0, 16)), std::string::npos);
    }
}

TEST(DeviceInfo, DerivationIgnoresTheFilesNewlineAndSeparatesMachines) {
    const std::string a = DeviceIdFromMachineId("4c4c4544004a3510804bb2c04f4e5a31\n");
    EXPECT_TRUE(IsDeviceIdShape(a)) << a;
    EXPECT_EQ(a, DeviceIdFromMachineId("4c4c4544004a3510804bb2c04f4e5a31"));
    EXPECT_NE(a, "4c4c4544004a3510804bb2c04f4e5a31");
    EXPECT_NE(a, DeviceIdFromMachineId("4c4c4544004a3510804bb2c04f4e5a32"));
}

// A failure yields the empty id, which is never a developer's: no shipped id is one that a
// failure could ever produce, and the log stays off.
TEST(DeviceInfo, AFailedHashGivesAnIdThatMatchesNoDeveloperDevice) {
    const DeviceIdHash failing = [](std::string_view, std::array<unsigned char, 16>& out) {
        // Filling the output with zeros makes an ignored return value visible: the id would become
        // 32 zeros instead of empty.
        out.fill(0);
        return false;
    };
    const std::string failed = DeviceIdFromMachineId("4c4c4544004a3510804bb2c04f4e5a31", failing);
    EXPECT_EQ(failed, "");
    EXPECT_EQ(DeviceIdFromMachineId(" \n"), "");  // nothing to derive an id from

    Log::StartCapture();
    Config config;
    ASSERT_TRUE(config.LoadDefaults(std::filesystem::path(ZK_ASSET_DIR) / "config.json"));
    Log::StopCapture();
    const std::vector<std::string> developers = config.GetStringList("developerDeviceIds");
    EXPECT_FALSE(developers.empty());
    for (const auto& id : developers) {
        EXPECT_TRUE(IsDeviceIdShape(id)) << id;
        EXPECT_NE(id, failed);
        EXPECT_NE(id, std::string(32, '0')) << "the id an old failure path gave";
    }
}

TEST(DeviceInfo, TestOverrideReplacesAndRestores) {
    const std::string real = DeviceUniqueIdentifier();
    SetDeviceIdForTesting("0123456789abcdef0123456789abcdef");
    EXPECT_EQ(DeviceUniqueIdentifier(), "0123456789abcdef0123456789abcdef");
    // The empty string removes the override; left in place, it would reach later tests in the same
    // process.
    SetDeviceIdForTesting("");
    EXPECT_EQ(DeviceUniqueIdentifier(), real);
}

}  // namespace
}  // namespace rt
