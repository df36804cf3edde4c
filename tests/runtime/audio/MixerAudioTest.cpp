/*
 * Checks how MixerAudio turns positions into an angle and a distance, and which sounds come out
 * audible. The placement tests call a static function and need no device. The others open one
 * through SDL's dummy driver, which has to be chosen in the environment before Init, and they skip
 * themselves if that fails. Results are read from the list of plays with their audible flags and
 * from the captured log, so nobody has to listen.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "runtime/audio/MixerAudio.h"
#include "runtime/core/Log.h"
#include "runtime/core/MathTypes.h"

namespace rt {
namespace {

// Angles run clockwise as seen from above: 0 ahead, 90 right, 180 behind, 270 left.
TEST(MixerAudioPlacement, PansByDirectionInTheListenersFrame) {
    struct Case {
        const char* label;
        glm::quat listenerRotation;
        glm::vec3 sound;
        int angle;
    };
    // The same sound changes its angle with the listener: at +x it is at 90 for one facing +z and
    // at 0 for this one. A sound straight above has no horizontal direction and is expected at 0.
    const glm::quat facingRight = glm::angleAxis(glm::radians(90.0f), kUp);  // +z turns to +x
    const Case cases[] = {
        {"ahead", IdentityRotation(), {0, 0, 5}, 0},
        {"right", IdentityRotation(), {5, 0, 0}, 90},
        {"behind", IdentityRotation(), {0, 0, -5}, 180},
        {"left", IdentityRotation(), {-5, 0, 0}, 270},
        {"aheadOfTurnedListener", facingRight, {5, 0, 0}, 0},
        {"leftOfTurnedListener", facingRight, {0, 0, 5}, 270},
        {"straightAbove", IdentityRotation(), {0, 5, 0}, 0},
    };
    for (const auto& c : cases) {
        auto p = MixerAudio::ComputePlacement({0, 0, 0}, c.listenerRotation, c.sound);
        EXPECT_EQ(p.angle, c.angle) << c.label;
    }
}

TEST(MixerAudioPlacement, FartherSoundsAreQuieterAndCloseOnesFull) {
    // Away from the origin, so a distance measured from the world's centre instead of the listener
    // would not give 0 for a sound at the listener's own place.
    const glm::vec3 listener{10, 0, 10};
    auto at = [&](float d) {
        return MixerAudio::ComputePlacement(listener, IdentityRotation(),
                                            listener + glm::vec3(0, 0, d))
            .distance;
    };
    EXPECT_EQ(MixerAudio::ComputePlacement(listener, IdentityRotation(), listener).distance, 0);
    EXPECT_EQ(at(MixerAudio::kFullVolumeDistance * 0.5f), 0);
    EXPECT_LT(at(4), at(8));
    EXPECT_LT(at(8), at(40));
    EXPECT_LT(at(40), 255);  // far, but still heard
}

class MixerAudioTest : public ::testing::Test {
  protected:
    // A skip here keeps the test body from running, but TearDown is still called and ends the
    // capture.
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        Log::StartCapture();
        if (!audio_.Init()) GTEST_SKIP() << "no dummy audio driver here";
    }
    void TearDown() override { Log::StopCapture(); }
    MixerAudio audio_;
};

TEST_F(MixerAudioTest, PlaysShippedClipsAndSkipsABrokenOneLoggingItOnce) {
    const AudioClip punch{"punch",
                          (std::filesystem::path(ZK_ASSET_DIR) / "sounds/punch.wav").string()};
    const AudioClip broken{"broken", "/nonexistent/broken.wav"};
    audio_.SetListenerPose({0, 0, 0}, IdentityRotation());
    audio_.PlayClipAtPoint(punch, {3, 0, 0});
    audio_.PlayClipAtPoint(broken, {0, 0, 0});
    // The second request for the broken clip must still be recorded as inaudible without a second
    // log line. The good clip after it shows that a failed load does not block later plays.
    audio_.PlayClipAtPoint(broken, {0, 0, 0});
    audio_.PlayClipAtPoint(punch, {0, 0, 3});

    const auto& played = audio_.Played();
    // Ends the test if the count is off, since the entries are indexed below.
    ASSERT_EQ(played.size(), 4u);
    EXPECT_TRUE(played[0].audible);
    EXPECT_FALSE(played[1].audible);
    EXPECT_FALSE(played[2].audible);
    EXPECT_TRUE(played[3].audible);
    int loadErrors = 0;
    for (const auto& line : Log::Captured())
        loadErrors += line.find("broken.wav") != std::string::npos;
    EXPECT_EQ(loadErrors, 1);
}

TEST_F(MixerAudioTest, WithTheListenerOffNothingIsHeardButPlaysAreRecorded) {
    const AudioClip coin{"coin",
                         (std::filesystem::path(ZK_ASSET_DIR) / "sounds/coin.wav").string()};
    // The flag reflects the listener at the moment of the play: turning it back on leaves the
    // first entry inaudible.
    audio_.SetListenerEnabled(false);
    audio_.PlayClipAtPoint(coin, {});
    audio_.SetListenerEnabled(true);
    audio_.PlayClipAtPoint(coin, {});
    ASSERT_EQ(audio_.Played().size(), 2u);
    EXPECT_FALSE(audio_.Played()[0].audible);
    EXPECT_TRUE(audio_.Played()[1].audible);
}

TEST_F(MixerAudioTest, ASecondMixerCannotTakeTheDevice) {
    // The fixture's mixer already holds the device. A mixer whose Init failed must still accept
    // plays and record them as inaudible.
    MixerAudio second;
    EXPECT_FALSE(second.Init());
    second.PlayClipAtPoint(AudioClip{"coin", "x.wav"}, {});
    ASSERT_EQ(second.Played().size(), 1u);
    EXPECT_FALSE(second.Played()[0].audible);
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// The music loop through the real mixer: it plays, the listener off silences it without
// stopping it, asking for it again only changes its volume, and a loop that cannot be loaded
// is logged and never heard.
TEST(MixerAudioMusic, PlaysSilencesAndStops) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // There is no fixture to clean up here, so both the skip and the normal end must stop the
    // capture themselves.
    Log::StartCapture();
    MixerAudio audio;
    if (!audio.Init()) {
        Log::StopCapture();
        GTEST_SKIP() << "no dummy audio driver here";
    }
    const AudioClip loop{"lobby_music", std::string(ZK_ASSET_DIR) + "/sounds/lobby_music.wav"};
    audio.PlayMusic(loop, 0.5f);
    EXPECT_EQ(audio.music(), "lobby_music");
    EXPECT_TRUE(audio.MusicHeard());
    audio.SetListenerEnabled(false);
    EXPECT_FALSE(audio.MusicHeard());
    EXPECT_EQ(audio.music(), "lobby_music");
    audio.SetListenerEnabled(true);
    EXPECT_TRUE(audio.MusicHeard());
    // Volume 0 silences the loop through a different route than the listener, and the single entry
    // in the list shows that it was not started again.
    audio.PlayMusic(loop, 0.0f);
    EXPECT_FALSE(audio.MusicHeard()) << "volume 0";
    EXPECT_EQ(audio.Played().size(), 1u) << "the same loop again is no new start";
    audio.StopMusic();
    EXPECT_TRUE(audio.music().empty());
    EXPECT_FALSE(audio.MusicHeard());

    audio.PlayMusic(AudioClip{"missing", "/nonexistent/missing.wav"}, 1.0f);
    EXPECT_FALSE(audio.MusicHeard());
    bool logged = false;
    for (const auto& line : Log::Captured())
        logged = logged || line.find("/nonexistent/missing.wav") != std::string::npos;
    EXPECT_TRUE(logged);
    Log::StopCapture();
}

}  // namespace
}  // namespace rt
