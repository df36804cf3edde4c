// Reading clips: keys built from shared poses, both rotation notations, sorted events, and
// values held outside the keys.
#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "runtime/animation/AnimationClip.h"

namespace {

// Writes small clip files to a scratch folder, loads them and compares sampled values with ones
// worked out by hand. The helper below turns each problem the loader reports into a test failure,
// so a test also proves that its JSON reads without complaint. Each test checks the returned
// pointer before it looks up tracks, then samples them at, between or outside the keys. Rotations
// are mostly compared as a single yaw angle.
std::shared_ptr<rt::AnimationClip> Load(const animtest::ScratchDir& dir, const std::string& file,
                                        std::vector<std::string>* problems = nullptr) {
    return rt::AnimationClip::Load(dir / file, [&](const std::string& line) {
        if (problems) problems->push_back(line);
        ADD_FAILURE() << "unexpected problem: " << line;
    });
}

// Turns the forward axis and measures where it points: 0 along +z, 90 along +x, within -180 to
// 180. It describes the full rotation only for turns about y.
float Yaw(const rt::Quaternion& q) {
    const rt::Vector3 f = q * rt::kForward;
    return glm::degrees(std::atan2(f.x, f.z));
}

TEST(AnimationClipTest, AKeysOwnValueReplacesItsPosesForThatBone) {
    animtest::ScratchDir dir;
    dir.Write("poses.json",
              R"({ "poses": { "base": { "rotations": { "Arm": [0, 10, 0], "Leg": [0, 20, 0] },
                                                        "positions": { "Hip": [0, 1, 0] } } } })");
    // The poses path is resolved from the clip's own folder, so "../poses.json" climbs out of
    // clips/.
    dir.Write("clips/c.json", R"({ "length": 1, "poses": "../poses.json", "keys": [
        { "time": 0, "pose": "base" },
        { "time": 1, "pose": "base", "rotations": { "Arm": [0, 50, 0] }, "positions": { "Hip": [0, 2, 0] } } ] })");
    auto clip = Load(dir, "clips/c.json");
    ASSERT_TRUE(clip);
    const rt::BoneTrack* arm = clip->FindTrack("Arm");
    ASSERT_NE(arm, nullptr);
    ASSERT_EQ(arm->rotations.size(), 2u);  // one key per bone per time
    // Halfway between 10 and 50 is 30; had the pose's own 10 survived in the second key, this
    // would not hold.
    EXPECT_NEAR(Yaw(rt::AnimationClip::SampleRotation(*arm, 0.5f, rt::IdentityRotation())), 30.0f,
                0.01f);
    // The second key overrides only the arm, so the leg keeps the pose's 20 at both ends.
    EXPECT_NEAR(Yaw(rt::AnimationClip::SampleRotation(*clip->FindTrack("Leg"), 0.5f,
                                                      rt::IdentityRotation())),
                20.0f, 0.01f);
    // A quarter of the way from 1 to 2 gives 1.25.
    EXPECT_NEAR(rt::AnimationClip::SamplePosition(*clip->FindTrack("Hip"), 0.25f, rt::Vector3(0)).y,
                1.25f, 1e-5f);
}

TEST(AnimationClipTest, EulerDegreesAndQuaternionsMeanTheSameTurn) {
    animtest::ScratchDir dir;
    // A 90 degree turn about y has w and y equal to the cosine and sine of 45 degrees, both about
    // 0.7071. The four numbers are written w first.
    const float s = std::sqrt(0.5f);
    dir.Write(
        "c.json",
        "{ \"length\": 1, \"keys\": [ { \"time\": 0, \"rotations\": { \"A\": [0, 90, 0], \"B\": [" +
            std::to_string(s) + ", 0, " + std::to_string(s) + ", 0] } } ] }");
    auto clip = Load(dir, "c.json");
    ASSERT_TRUE(clip);
    const rt::Quaternion a = clip->FindTrack("A")->rotations[0].value;
    const rt::Quaternion b = clip->FindTrack("B")->rotations[0].value;
    // A quaternion and its negative are the same turn, so a dot product of -1 counts as equal too.
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, 1e-5f);
    EXPECT_NEAR(Yaw(a), 90.0f, 0.01f);
}

TEST(AnimationClipTest, EventsAreSortedByTimeAndValuesHoldOutsideTheKeys) {
    animtest::ScratchDir dir;
    dir.Write("c.json",
              R"({ "length": 1, "keys": [ { "time": 0.2, "rotations": { "A": [0, 10, 0] } },
                                                    { "time": 0.6, "rotations": { "A": [0, 40, 0] } } ],
        "events": [ { "time": 0.9, "name": "Last" }, { "time": 0.1, "name": "First" }, { "time": 0.9, "name": "AlsoLast" } ] })");
    auto clip = Load(dir, "c.json");
    ASSERT_TRUE(clip);
    ASSERT_EQ(clip->events.size(), 3u);
    EXPECT_EQ(clip->events[0].name, "First");
    EXPECT_EQ(clip->events[1].name, "Last");  // equal times keep file order
    EXPECT_EQ(clip->events[2].name, "AlsoLast");
    EXPECT_EQ(clip->events[0].id, rt::MessageId("First"));
    const rt::BoneTrack& a = *clip->FindTrack("A");
    // The keys span 0.2 to 0.6 s: time 0 holds the first value, time 1 the last, and 0.4, midway,
    // gives 25.
    EXPECT_NEAR(Yaw(rt::AnimationClip::SampleRotation(a, 0.0f, rt::IdentityRotation())), 10.0f,
                0.01f);
    EXPECT_NEAR(Yaw(rt::AnimationClip::SampleRotation(a, 1.0f, rt::IdentityRotation())), 40.0f,
                0.01f);
    EXPECT_NEAR(Yaw(rt::AnimationClip::SampleRotation(a, 0.4f, rt::IdentityRotation())), 25.0f,
                0.01f);
}

TEST(AnimationClipTest, SlerpTakesTheShortWayBetweenKeys) {
    animtest::ScratchDir dir;
    dir.Write("c.json",
              R"({ "length": 1, "keys": [ { "time": 0, "rotations": { "A": [0, 170, 0] } },
                                                    { "time": 1, "rotations": { "A": [0, -170, 0] } } ] })");
    auto clip = Load(dir, "c.json");
    ASSERT_TRUE(clip);
    // The short way from 170 to -170 is 20 degrees through 180; the long way would pass through 0.
    // The sign at 180 can fall either way, hence the absolute value.
    EXPECT_NEAR(std::abs(Yaw(rt::AnimationClip::SampleRotation(*clip->FindTrack("A"), 0.5f,
                                                               rt::IdentityRotation()))),
                180.0f, 0.01f);
}

}  // namespace
