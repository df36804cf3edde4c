// Music and interface sounds as the headless game plays them: which loop each scene asks
// for and at what volume, what a press and a window opening play, and the Sound switch
// silencing all of it at once.
#include <gtest/gtest.h>

#include "game/lobby/PrefKeys.h"
#include "runtime/audio/MusicSource.h"
#include "runtime/ui/InterfaceSounds.h"
#include "runtime/ui/UiSystem.h"
#include "support/HeadlessGame.h"

namespace {

float InterfaceVolume(HeadlessGame& g) {
    rt::InterfaceSounds* s = g.engine().ui().sounds();
    EXPECT_NE(s, nullptr) << "the scene has no interface sounds";
    return s ? s->Volume() : -1.0f;
}

// The lobby's loop plays at the default music volume; the Sound switch clicked off silences
// the music and the interface within the frame, and on again brings both back. The press
// itself and the key dialog opening are heard as the interface's sounds.
TEST(Soundtrack, TheLobbyLoopFollowsTheSoundSwitch) {
    HeadlessGame g("Login");
    g.Step(2);
    rt::Audio& audio = g.engine().audio();
    EXPECT_EQ(audio.music(), "lobby_music");
    EXPECT_FLOAT_EQ(audio.musicVolume(), rt::MusicSource::kDefaultVolume / 100.0f);
    EXPECT_GT(InterfaceVolume(g), 0.0f);

    const int presses = g.Played("button");
    g.Click("Lobby/Sound");
    g.Step(2);
    ASSERT_EQ(g.prefs().GetInt(prefkeys::Sound), 0);
    EXPECT_EQ(audio.musicVolume(), 0.0f);
    EXPECT_EQ(audio.music(), "lobby_music") << "silenced, not stopped: it carries on in time";
    EXPECT_EQ(InterfaceVolume(g), 0.0f);
    EXPECT_EQ(g.Played("button"), presses + 1) << "the press that switched it off";

    g.Click("Lobby/Sound");
    g.Step(2);
    EXPECT_FLOAT_EQ(audio.musicVolume(), rt::MusicSource::kDefaultVolume / 100.0f);
    const int opened = g.Played("dialog");
    g.Click("Lobby/LT");
    g.Step(2);
    EXPECT_TRUE(g.engine().ui().ModalOpen());
    EXPECT_EQ(g.Played("dialog"), opened + 1);
}

// The stored volumes are the player's; the match swaps the lobby's loop for its own, once.
TEST(Soundtrack, StoredVolumesAndTheMatchLoop) {
    HeadlessGame g("Login", [](rt::PreferenceStore& p) {
        p.SetInt(rt::MusicSource::kVolumePreference, 25);
        p.SetInt(rt::InterfaceSounds::kVolumePreference, 140);  // beyond the scale: full
    });
    g.Step(2);
    EXPECT_FLOAT_EQ(g.engine().audio().musicVolume(), 0.25f);
    EXPECT_FLOAT_EQ(InterfaceVolume(g), 1.0f);
    g.engine().LoadScene("Game");
    g.Step(3);
    EXPECT_EQ(g.engine().audio().music(), "match_music");
    EXPECT_FLOAT_EQ(g.engine().audio().musicVolume(), 0.25f);
    EXPECT_EQ(g.Played("match_music"), 1);
    EXPECT_EQ(g.Played("lobby_music"), 1);
}

}  // namespace
