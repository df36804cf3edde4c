// The provider contract every game-services provider keeps: each request answered once, from
// Poll, never inside the call; and the embedded store touching the disk only once signed in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "runtime/platform/TempDir.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/services/GameServicesSdk.h"
#include "support/Answers.h"

namespace {

// The sum encodes the outcome: each refusal adds 1, while an accepted request or a non-empty
// achievement list adds 100. Six requests and the picker give 7 when all are refused, and a single
// acceptance pushes the total past that.
TEST(OfflineGameServices, RefusesEveryRequestOnceAndOnlyFromPoll) {
    rt::OfflineGameServices offline;
    int answers = 0;
    offline.ReportScore(5, "board", [&](bool ok) { answers += ok ? 100 : 1; });
    offline.ReportProgress("a", 100.0, [&](bool ok) { answers += ok ? 100 : 1; });
    offline.Unlock("a", [&](bool ok) { answers += ok ? 100 : 1; });
    offline.Increment("a", 2, [&](bool ok) { answers += ok ? 100 : 1; });
    offline.LoadAchievements(
        [&](const std::vector<rt::AchievementRecord>& list) { answers += list.empty() ? 1 : 100; });
    offline.AuthenticateShort([&](bool ok) { answers += ok ? 100 : 1; });
    // Starts at a status the test does not expect, so the later AuthenticationError check passes
    // only if the callback wrote it.
    rt::SelectStatus picked = rt::SelectStatus::SavedGameSelected;
    offline.ShowSavedGamePicker({"t", 4, true, true},
                                [&](rt::SelectStatus s, const rt::SnapshotMetadata&) {
                                    picked = s;
                                    ++answers;
                                });
    // While signed out the picker request opens nothing, yet its refusal is still only queued,
    // which is why the count stays at 0 until Poll.
    EXPECT_FALSE(offline.picker().has_value());
    EXPECT_EQ(answers, 0);
    offline.Poll();
    EXPECT_EQ(answers, 7);
    EXPECT_EQ(picked, rt::SelectStatus::AuthenticationError);
    // A second Poll must find the queue empty. An answer left in it after running would raise the
    // count above 7.
    offline.Poll();
    EXPECT_EQ(answers, 7);
    // Saved games cannot even start while signed out: the caller hears it at once.
    EXPECT_THROW(offline.OpenSnapshot("ScoreData", rt::DataSource::ReadCacheOrNetwork,
                                      rt::ConflictStrategy::UseLongestPlaytime, nullptr),
                 rt::GameServicesError);
}

// A provider that is signed in, to drive the picker.
class AlwaysSignedIn : public rt::OfflineGameServices {
  public:
    // Only the sign-in state is overridden. The picker, the queue and Poll are the inherited ones,
    // so the test below drives the base class's own logic past the signed-out refusal.
    bool SignedIn() const override { return true; }
};

// Opening the second picker queues a UserClosedUI answer for the first, and picking queues the
// second's answer. The one Poll near the end then delivers both in that order.
TEST(GameServicesPicker, ASecondPickerClosesTheFirstAndEachHearsOnce) {
    AlwaysSignedIn sdk;
    std::vector<std::string> heard;
    sdk.ShowSavedGamePicker(
        {"first", 4, true, true}, [&](rt::SelectStatus s, const rt::SnapshotMetadata& m) {
            heard.push_back(std::string("first ") + rt::ToString(s) + " " + m.filename);
        });
    sdk.ShowSavedGamePicker(
        {"second", 4, false, false}, [&](rt::SelectStatus s, const rt::SnapshotMetadata& m) {
            heard.push_back(std::string("second ") + rt::ToString(s) + " " + m.filename);
        });
    // The picker state changes inside the call, before any Poll; only the callbacks wait.
    ASSERT_TRUE(sdk.picker().has_value());
    EXPECT_EQ(sdk.picker()->title, "second");
    rt::SnapshotMetadata chosen;
    chosen.filename = "slot";
    // The first pick closes the picker, so the repeated pick and ClosePicker have no callback left
    // to answer. An extra answer would show up as a third entry in the list.
    sdk.PickSnapshot(chosen);
    sdk.PickSnapshot(chosen);  // nothing open any more
    sdk.ClosePicker();
    sdk.Poll();
    // The first entry ends in a space because a picker closed without a choice passes metadata
    // with an empty filename.
    EXPECT_EQ(heard,
              (std::vector<std::string>{"first UserClosedUI ", "second SavedGameSelected slot"}));
    EXPECT_FALSE(sdk.picker().has_value());
}

TEST(EmbeddedGameServices, LeavesNoFileBehindUntilASignIn) {
    rt::test::TempDir dir;
    // The test creates neither of the two nested directories, so finding the parent later would
    // mean the provider had made it.
    const std::filesystem::path db = dir / "data" / "zandokai" / "services.db";
    {
        rt::EmbeddedServicesOptions options;
        options.dbPath = db.string();
        rt::EmbeddedGameServices services(options);
        // No SetCredentials call comes before this, which is what makes Authenticate fail with the
        // message checked below.
        services.Configure(true);
        int answers = 0;
        services.Authenticate([&](bool ok, const std::string& message) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(message, "no account to sign in with");
            ++answers;
        });
        services.ReportScore(3, "local-leaderboard", [&](bool ok) { answers += ok ? 100 : 1; });
        services.Poll();
        // One Poll with no waiting must deliver both refusals, 1 + 1. An accepted score would make
        // it 101.
        EXPECT_EQ(answers, 2);
        EXPECT_FALSE(services.SignedIn());
    }
    // Checked after the block has destroyed the provider, so a file written during shutdown would
    // be caught as well.
    EXPECT_FALSE(std::filesystem::exists(db));
    EXPECT_FALSE(std::filesystem::exists(db.parent_path()));
}

using zktest::AnswerUntil;

// What a headless frame waits for: once AwaitAnswers returns, every request asked so far has
// its answer queued, and the next Poll runs them all, in order; until then none has run.
TEST(EmbeddedGameServices, AwaitAnswersReturnsWithEveryAnswerQueuedForTheNextPoll) {
    rt::test::TempDir dir;
    rt::EmbeddedServicesOptions options;
    options.dbPath = (dir / "services.db").string();
    options.boards = {{"local-leaderboard", "Ranking", true}};
    rt::EmbeddedGameServices services(options);  // the shipped password cost: it takes a while
    services.SetCredentials({"kim", "secret-pw", "Kim"});
    services.Configure(true);
    std::vector<std::string> heard;
    services.Authenticate([&](bool ok, const std::string&) { heard.push_back(ok ? "in" : "out"); });
    // The minute is only an upper bound on the wait. A false result ends the test here, because
    // the Poll below could then run with the sign-in still unanswered.
    ASSERT_TRUE(services.AwaitAnswers(std::chrono::seconds(60)));
    EXPECT_TRUE(heard.empty()) << "answers run from Poll only";
    services.Poll();
    ASSERT_EQ(heard, std::vector<std::string>{"in"});
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the callbacks run from Poll, after the loop
        // variable is gone.
        services.ReportScore(100 + i, "local-leaderboard", [&, i](bool ok) {
            heard.push_back(std::to_string(i) + (ok ? " ok" : " refused"));
        });
    }
    ASSERT_TRUE(services.AwaitAnswers(std::chrono::seconds(60)));
    // Still just the "in" entry: the three score answers are queued but have not run.
    EXPECT_EQ(heard.size(), 1u);
    services.Poll();
    EXPECT_EQ(heard, (std::vector<std::string>{"in", "0 ok", "1 ok", "2 ok"}));
    // With no request outstanding even a zero timeout succeeds, so an idle frame pays nothing for
    // the wait.
    EXPECT_TRUE(services.AwaitAnswers(std::chrono::milliseconds(0))) << "nothing asked since";

    // The offline provider has its answer queued by the time Authenticate returns, so it needs no
    // waiting time even though nothing has polled it.
    rt::OfflineGameServices offline;
    offline.Authenticate([](bool, const std::string&) {});
    EXPECT_TRUE(offline.AwaitAnswers(std::chrono::milliseconds(0)));
}

// A save committed just before the game quits reaches the store: the provider carries out the
// requests already asked for before it goes away.
TEST(EmbeddedGameServices, ACommitAskedForJustBeforeTheExitIsKept) {
    // Declared before both providers, so it is destroyed after them and outlives their use of the
    // store.
    rt::test::TempDir dir;
    rt::EmbeddedServicesOptions options;
    options.dbPath = (dir / "services.db").string();
    // A low password-hash cost keeps the sign-ins short. Both providers are built from these same
    // options, and so open the same store.
    options.store.pwhashOpsLimit = 1;
    options.store.pwhashMemLimit = 8192;
    const std::vector<uint8_t> record = {'K', 'i', 'm', ',', '2', ',',
                                         '1', '5', ',', '9', ',', '6'};
    {
        rt::EmbeddedGameServices services(options);
        services.SetCredentials({"kim", "secret-pw", "Kim"});
        services.Configure(true);
        bool signedIn = false;
        services.Authenticate([&](bool ok, const std::string&) { signedIn = ok; });
        ASSERT_TRUE(AnswerUntil(services, [&] { return signedIn; }));
        // Filled only on Success, so a failed open leaves it empty and the wait below fails
        // instead of committing with unusable metadata.
        std::optional<rt::SnapshotMetadata> opened;
        services.OpenSnapshot("ScoreData", rt::DataSource::ReadCacheOrNetwork,
                              rt::ConflictStrategy::UseLongestPlaytime,
                              [&](rt::RequestStatus status, const rt::SnapshotMetadata& m) {
                                  if (status == rt::RequestStatus::Success) opened = m;
                              });
        ASSERT_TRUE(AnswerUntil(services, [&] { return opened.has_value(); }));
        // Earlier saves keep the store busy, so the last one is still waiting when the game
        // quits, before any frame polls an answer. Each plays longer, so the last one wins.
        for (int i = 1; i <= 30; ++i) {
            // Commit 1 carries 1000 ms and the single byte 'x'; commit 30 carries 30000 ms and the
            // real record. If the last commit were lost, an earlier 'x' would be read back
            // instead.
            rt::SnapshotUpdate update;
            update.playedTime = std::chrono::milliseconds(1000 * i);
            const std::vector<uint8_t> bytes = i == 30 ? record : std::vector<uint8_t>{'x'};
            // The callback is empty and captures nothing, since no Poll follows and the provider
            // is destroyed at the end of this block.
            services.CommitSnapshot(*opened, update, bytes,
                                    [](rt::RequestStatus, const rt::SnapshotMetadata&) {});
        }
    }
    // A fresh provider shares no memory with the first, so whatever it reads must have come
    // through the database file.
    rt::EmbeddedGameServices again(options);
    again.SetCredentials({"kim", "secret-pw", "Kim"});
    again.Configure(true);
    bool signedIn = false;
    again.Authenticate([&](bool ok, const std::string&) { signedIn = ok; });
    ASSERT_TRUE(AnswerUntil(again, [&] { return signedIn; }));
    std::optional<rt::SnapshotMetadata> opened;
    again.OpenSnapshot("ScoreData", rt::DataSource::ReadCacheOrNetwork,
                       rt::ConflictStrategy::UseLongestPlaytime,
                       [&](rt::RequestStatus status, const rt::SnapshotMetadata& m) {
                           if (status == rt::RequestStatus::Success) opened = m;
                       });
    ASSERT_TRUE(AnswerUntil(again, [&] { return opened.has_value(); }));
    std::optional<std::vector<uint8_t>> bytes;
    // The status is ignored and the bytes are copied whatever it says, so a failed read shows up
    // in the final comparison, not as a wait that runs out.
    again.ReadSnapshot(*opened,
                       [&](rt::RequestStatus, const std::vector<uint8_t>& b) { bytes = b; });
    ASSERT_TRUE(AnswerUntil(again, [&] { return bytes.has_value(); }));
    EXPECT_EQ(*bytes, record);
}

}  // namespace
