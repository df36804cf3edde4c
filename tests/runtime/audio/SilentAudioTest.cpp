/*
 * Exercises the audio backend that plays nothing and only keeps a record of what was asked. A play
 * is stamped with the frame last given to SetFrame and with the listener's state at that moment,
 * so the tests set both first and then compare Played() with what they expect.
 */
#include <gtest/gtest.h>

#include "runtime/audio/SilentAudio.h"

namespace rt {
namespace {

const AudioClip kPunch{"punch", "sounds/punch.wav"};
const AudioClip kCoin{"coin", "sounds/coin.wav"};

TEST(SilentAudio, RecordsEveryPlayWithFramePositionAndWhetherItWasHeard) {
    SilentAudio audio;
    EXPECT_TRUE(audio.ListenerEnabled());
    audio.SetFrame(10);
    audio.PlayClipAtPoint(kPunch, {1, 2, 3});
    audio.SetListenerEnabled(false);
    audio.SetFrame(11);
    audio.PlayClipAtPoint(kCoin, {0, 0, 0});
    // The frame is not set again here, so the third play is still stamped 11.
    audio.SetListenerEnabled(true);
    audio.PlayClipAtPoint(kPunch, {4, 5, 6});

    const auto& played = audio.Played();
    ASSERT_EQ(played.size(), 3u);
    struct Expected {
        const char* clip;
        uint64_t frame;
        glm::vec3 position;
        bool audible;
    };
    const Expected expected[] = {{"punch", 10, {1, 2, 3}, true},
                                 {"coin", 11, {0, 0, 0}, false},
                                 {"punch", 11, {4, 5, 6}, true}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(played[i].clip, expected[i].clip) << i;
        EXPECT_EQ(played[i].frame, expected[i].frame) << i;
        EXPECT_EQ(played[i].position, expected[i].position) << i;
        EXPECT_EQ(played[i].audible, expected[i].audible) << i;
    }
}

// With no name given, the folder and the extension are cut from the path: "assets/sounds/kick.wav"
// becomes "kick".
TEST(SilentAudio, AnUnnamedClipIsRecordedByItsFileName) {
    SilentAudio audio;
    audio.PlayClipAtPoint(AudioClip{"", "assets/sounds/kick.wav"}, {});
    ASSERT_EQ(audio.Played().size(), 1u);
    EXPECT_EQ(audio.Played()[0].clip, "kick");
}

TEST(SilentAudio, TheRecordStaysBoundedAndKeepsTheNewestPlays) {
    SilentAudio audio;
    // Filling the record three times over, plus 17, forces it to drop old entries repeatedly and
    // to end away from a multiple of the capacity.
    const uint64_t total = Audio::kPlayedCapacity * 3 + 17;
    for (uint64_t i = 0; i < total; ++i) {
        audio.SetFrame(i);
        audio.PlayClipAtPoint(kPunch, {});
        ASSERT_LE(audio.Played().size(), Audio::kPlayedCapacity);
    }
    const auto& played = audio.Played();
    // The record may drop old plays in blocks, but at least three quarters of the capacity must
    // remain, ending with the newest and with no frame missing between.
    ASSERT_GE(played.size(), Audio::kPlayedCapacity * 3 / 4);
    EXPECT_EQ(played.back().frame, total - 1);
    for (size_t i = 1; i < played.size(); ++i) {
        ASSERT_EQ(played[i].frame, played[i - 1].frame + 1) << "gap or reorder at " << i;
    }
}

}  // namespace
}  // namespace rt
