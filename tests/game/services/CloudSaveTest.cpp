// The game-services gateway against real providers: accounts, the leaderboard, the
// achievement and the cloud saved games, each case run against every provider in the list at
// the bottom, so they give the same answers to the same calls.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "game/lobby/PrefKeys.h"
#include "game/services/CloudProviders.h"
#include "game/services/GPGSManager.h"
#include "runtime/core/Log.h"
#include "runtime/platform/TempDir.h"
#include "runtime/services/EmbeddedGameServices.h"
#include "runtime/services/RemoteGameServices.h"
#include "services/ServicesDaemon.h"
#include "support/Answers.h"
#include "support/HeadlessGame.h"

namespace {

class CloudServices : public ::testing::TestWithParam<CloudKind> {
  protected:
    void SetUp() override {
        rt::Log::StartCapture();
        // Made once per test, so the Remote case starts its own server and the Embedded case uses
        // its own directory; nothing stored by one of their tests reaches the next.
        backend_ = GetParam().make();
    }
    void TearDown() override {
        // The game goes while the backend still stands, because its device may still be using the
        // backend's server or database file.
        game_.reset();
        rt::Log::StopCapture();
    }

    // A fresh game (single play, so the scene itself loads nothing) on a device of `account`.
    GPGSManager& Open(const std::string& account = "kim", const std::string& displayName = "Kim",
                      int mode = 2) {
        game_.reset();
        game_ = std::make_unique<HeadlessGame>(
            "Game", [mode](rt::PreferenceStore& p) { p.SetInt(prefkeys::Mode, mode); });
        game_->engine().SetService<rt::GameServicesSdk>(backend_->Device(account, displayName));
        game_->Step();
        return *GPGSManager::GetI();
    }
    rt::GameServicesSdk& sdk() { return game_->engine().service<rt::GameServicesSdk>(); }
    // Steps until `done` holds. Each frame starts once the provider has answered, from
    // whichever thread or process, so frames are counted, not wall time.
    bool StepUntil(const std::function<bool()>& done, int frames = 600) {
        for (int i = 0; i < frames && !done(); ++i) game_->Step();
        return done();
    }
    void Settle(int frames = 20) { game_->Step(frames); }
    bool SignIn(GPGSManager& g) {
        g.LoginState = 0;
        g.LogIn();
        if (StepUntil([&] { return g.LoginState == 1; })) return true;
        for (const auto& l : rt::Log::Captured())
            if (l.rfind("SignInCallback : ", 0) == 0) ADD_FAILURE() << l;
        return false;
    }
    // Stores `text` under `name` through the gateway's own save.
    void Store(GPGSManager& g, const std::string& text,
               const std::string& name = GPGSManager::kAutoSaveName) {
        g.saveText = text;
        const size_t logged = rt::Log::Captured().size();
        g.SaveToCloud(name);
        ASSERT_TRUE(StepUntil([&] { return Written(logged); })) << text;
    }
    static bool Written(size_t from) {
        const auto& lines = rt::Log::Captured();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind("Game Saved Game at ", 0) == 0 && lines[i].size() > 8 &&
                lines[i].compare(lines[i].size() - 8, 8, " written") == 0)
                return true;
        return false;
    }
    bool Load(GPGSManager& g) {
        g.LoadState = 0;
        g.AutoLoadData();
        return StepUntil([&] { return g.LoadState == 1; });
    }
    int Count(const std::string& line) const { return rt::Log::CountCaptured(line); }
    int CountStartingWith(const std::string& prefix) const {
        int n = 0;
        for (const auto& l : rt::Log::Captured()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    // Declared before game_, so it is also destroyed after it.
    std::unique_ptr<CloudBackend> backend_;
    std::unique_ptr<HeadlessGame> game_;
};

TEST_P(CloudServices, SignsInOnceConfiguredAndRefusesACommaInTheName) {
    GPGSManager& g = Open();
    ASSERT_TRUE(SignIn(g));
    ASSERT_TRUE(SignIn(g));  // a second sign-in is answered again but configures nothing
    EXPECT_EQ(Count("InitializeGPGS:EnableSavedGames()"), 1);
    EXPECT_EQ(g.UserName, "Kim");
    EXPECT_EQ(g.DisplayName(), "Kim");

    // Success reported with nobody signed in: logged, the state is left alone.
    g.LogOut();
    EXPECT_FALSE(g.Authenticated());
    EXPECT_FALSE(g.GetUserInfoData().has_value());
    // Neither the 0 of a failed sign-in nor the 1 of a good one, so a write of either would show.
    g.LoginState = 2;
    // Called by hand, to produce a reported success while no user is signed in.
    g.SignInCallback(true, "");
    EXPECT_EQ(g.LoginState, 2);
    EXPECT_EQ(Count("!! SignInCallback Error Null : "), 1);

    // An account whose display name holds a comma could never get its record back.
    GPGSManager& other = Open("kim-jr", "Kim, Jr.");
    // Not the SignIn helper, which waits for a 1 and records a failure when none comes; here the
    // refusal is the expected result.
    other.LogIn();
    EXPECT_TRUE(StepUntil([&] { return Count("Login Fail ") == 1; }));
    EXPECT_EQ(other.LoginState, 0);
    EXPECT_FALSE(other.Authenticated());
}

TEST_P(CloudServices, ScoresGoToTheBoardOnlyWhileSignedIn) {
    GPGSManager& g = Open();
    g.PostToLeaderBoard(5, GPGSIds::leaderboard_ranking(),
                        [](bool) { ADD_FAILURE() << "called while signed out"; });
    EXPECT_EQ(Count("Leader Set Not Login : False, " + GPGSIds::leaderboard_ranking() + " "), 1);
    Settle();
    ASSERT_TRUE(SignIn(g));
    g.SetReportScore(3);
    EXPECT_TRUE(StepUntil([&] { return Count("ReportScore Ok") == 1; }));
    EXPECT_EQ(Count("Authenticate Ok"), 1);
    g.SetReportLeaderBoard(GPGSIds::leaderboard_ranking(), 4);
    EXPECT_TRUE(StepUntil([&] { return Count("SetLeaderBoard Save Succecd : ") == 1; }));
}

TEST_P(CloudServices, AnAchievementIsReportedCompleteOncePerProcess) {
    GPGSManager& g = Open();
    const std::string level = GPGSIds::achievement_level();
    ASSERT_FALSE(level.empty());
    g.UnlockAchievement(level);  // signed out: ignored, and not remembered
    EXPECT_TRUE(g.unlockedAchievements.empty());
    ASSERT_TRUE(SignIn(g));
    g.UnlockAchievement(level);
    g.UnlockAchievement(level);
    g.DirectAchievementData("other", 40.0f);
    g.UnlockAchievement("other");  // reported already through the direct form
    // Answers come in the order asked, so once the direct report's is in, every unlock's is.
    ASSERT_TRUE(
        StepUntil([&] { return CountStartingWith("DirectAchievementData Result : ") == 1; }));
    Settle();
    EXPECT_EQ(Count("UnlockAchievement : " + level), 3);
    EXPECT_EQ(CountStartingWith("UnlockAchievement Result : "), 1);
    EXPECT_EQ(Count("UnlockAchievement Result : " + level + ", True"), 1);
    EXPECT_EQ(Count("DirectAchievementData Result : other, 40, True"), 1);

    g.LoadAchievement();
    ASSERT_TRUE(StepUntil([&] { return CountStartingWith("Data 0 : ") == 1; }));
    const auto& lines = rt::Log::Captured();
    const auto list = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Data 0 : ", 0) == 0;
    });
    EXPECT_NE(list->find(level + ", True, False, "), std::string::npos) << *list;
    EXPECT_NE(list->find("other, False, False, "), std::string::npos) << *list;
    EXPECT_EQ(CountStartingWith("UnlockAchievement Result : "), 1);
}

TEST_P(CloudServices, IncrementsWaitForASignedInFlushAndGoAsOne) {
    GPGSManager& g = Open();
    const std::string level = GPGSIds::achievement_level();
    g.IncrementAchievement(level, 2);
    g.IncrementAchievement(level, 3);
    EXPECT_EQ(g.pendingIncrements.at(level), 5);
    EXPECT_EQ(Count("IncrementAchievement : " + level + ", 5, 5"), 1);
    g.FlushAchievements();  // signed out: kept
    EXPECT_EQ(Count(" FlushAchievements Fail : False"), 1);
    EXPECT_EQ(g.pendingIncrements.at(level), 5);

    ASSERT_TRUE(SignIn(g));
    g.FlushAchievements();
    EXPECT_TRUE(g.pendingIncrements.empty());
    EXPECT_EQ(Count(" FlushAchievements : 1"), 1);
    ASSERT_TRUE(
        StepUntil([&] { return Count("SetAchievementCallFN Succeced : " + level + " ") == 1; }));

    int steps = -1;
    sdk().LoadAchievements([&](const std::vector<rt::AchievementRecord>& records) {
        for (const auto& r : records)
            if (r.id == level) steps = r.currentSteps;
    });
    ASSERT_TRUE(StepUntil([&] { return steps != -1; }));
    EXPECT_EQ(steps, 5);
}

// What a stored payload does to the four cloud values, read under a given player name.
struct PayloadCase {
    // The text put in the snapshot, in the order name, grade, total, win, lose.
    const char* stored;
    // The player name in force when the text is loaded; it must equal the stored name for the
    // numbers to be taken.
    const char* reader;
    // Expected after the load. 70, 71, 72 and 73 are the starting marks, so such a value means the
    // field was left alone.
    int grade, total, win, lose;
    bool exceptionLogged;
};

TEST_P(CloudServices, StoredPayloadsReadBackByName) {
    const PayloadCase cases[] = {
        {"Kim,2,15,9,6", "Kim", 2, 15, 9, 6, false},
        {"Kim,2,15,9,6", "#Player", 70, 71, 72, 73, false},  // someone else's record
        {"Kim,2,15", "Kim", 2, 15, 72, 73, true},            // short: the rest keep their values
        {"Kim, Jr.,1,2,3,4", "Kim, Jr.", 70, 71, 72, 73,
         false},  // a comma in the name never matches
        {"Kim, 3 ,-4,x,1", "Kim", 3, -4, 72, 73, true},
        {"", "Kim", 0, 0, 0, 0, false},  // a new, empty snapshot
    };
    GPGSManager& g = Open();
    ASSERT_TRUE(SignIn(g));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored + std::string(" read as ") + c.reader);
        Store(g, c.stored);
        game_->rule().UserName = c.reader;
        g.GameGrade = 70, g.GameTotal = 71, g.GameWin = 72, g.GameLose = 73;
        const int exceptions = CountStartingWith("SavedGameLoaded Exception ");
        ASSERT_TRUE(Load(g));
        EXPECT_EQ(g.GameGrade, c.grade);
        EXPECT_EQ(g.GameTotal, c.total);
        EXPECT_EQ(g.GameWin, c.win);
        EXPECT_EQ(g.GameLose, c.lose);
        EXPECT_EQ(CountStartingWith("SavedGameLoaded Exception ") - exceptions,
                  c.exceptionLogged ? 1 : 0);
    }
}

// The rank rides in the record, so a restarted game counts on from it; a record from before
// the rank was kept reads none, and a loaded rank never lowers the one the match has.
TEST_P(CloudServices, TheRankRidesInTheRecordAndIsNeverLowered) {
    struct RankCase {
        const char* stored;
        int rankBefore, rankAfter;
    } const cases[] = {
        {"Kim,0,3,2,1,5", 0, 5},
        {"Kim,0,3,2,1", 0, 0},
        {"Kim,0,3,2,1,2", 4, 4},
    };
    GPGSManager& g = Open();
    ASSERT_TRUE(SignIn(g));
    GameRuleCtrl& rule = game_->rule();
    rule.GameMode(0);  // game-services play, where the match takes the loaded record
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        rule.UserName = "Kim";
        Store(g, c.stored);
        rule.ScoreRank = c.rankBefore;
        rule.ScoreWin = 0;
        g.LoadState = 0;
        g.AutoLoadData();
        // The match's load watch takes the record in the frame it arrives.
        ASSERT_TRUE(StepUntil([&] { return g.LoadState == 2; }));
        EXPECT_EQ(rule.ScoreWin, 2);
        EXPECT_EQ(rule.ScoreRank, c.rankAfter);
    }
    rule.ScoreRank = 7;
    EXPECT_EQ(rule.CloudSavePayload(), "Kim,0,3,2,1,7");
}

TEST_P(CloudServices, SavesOnlyAfterALoadSucceededOrFailedToStart) {
    GPGSManager& g = Open();
    ASSERT_TRUE(SignIn(g));
    GameRuleCtrl& rule = game_->rule();
    rule.UserName = "Kim";
    rule.ScoreGrade = 1, rule.ScoreTotal = 4, rule.ScoreWin = 3, rule.ScoreLose = 1;
    g.LoadState = 0;
    g.AutoSaveData();
    Settle();
    EXPECT_EQ(Count("Saving progress to the cloud..."), 0);
    EXPECT_EQ(g.saveText, "");

    // A load that cannot start (signed out) leaves -1, which allows the next save.
    g.LogOut();
    g.AutoLoadData();
    EXPECT_EQ(g.LoadState, -1);
    ASSERT_TRUE(SignIn(g));
    const size_t logged = rt::Log::Captured().size();
    g.AutoSaveData();
    EXPECT_EQ(Count("AutoSaveData Kim,1,4,3,1,0"), 1);
    ASSERT_TRUE(StepUntil([&] { return Written(logged); }));
    ASSERT_TRUE(Load(g));
    EXPECT_EQ(g.GameTotal, 4);
    EXPECT_EQ(g.GameWin, 3);
}

TEST_P(CloudServices, TheCoverIsCapturedOnceAndReused) {
    GPGSManager& g = Open();
    ASSERT_TRUE(SignIn(g));
    Store(g, "Kim,0,1,1,0");
    Store(g, "Kim,0,2,1,1");
    // One capture but two images sent: the second save reuses the kept cover.
    EXPECT_EQ(CountStartingWith("Captured screen: "), 1);
    EXPECT_EQ(CountStartingWith("Save image of len "), 2);
    ASSERT_TRUE(g.coverImage.has_value());
    EXPECT_EQ(g.coverImage->width, 1);
    EXPECT_EQ(g.coverImage->height, 1);
    // One black, opaque pixel, four bytes in RGBA order.
    EXPECT_EQ(g.coverImage->rgba, (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST_P(CloudServices, ThePickersNewSnapshotIsNamedByTheClockAndIsNotTheAutomaticName) {
    GPGSManager& g = Open();
    ASSERT_TRUE(SignIn(g));
    // An empty name opens the picker instead of writing to a named snapshot.
    g.SaveToCloud("");  // nothing saved yet in this process: the empty payload
    ASSERT_TRUE(sdk().picker().has_value());
    EXPECT_EQ(sdk().picker()->title, "Save game progress");
    EXPECT_EQ(sdk().picker()->maxShown, 4u);
    EXPECT_TRUE(sdk().picker()->allowCreate);
    sdk().PickNewSnapshot();
    const size_t logged = rt::Log::Captured().size();
    ASSERT_TRUE(StepUntil([&] { return Written(logged); }));
    std::string created;
    // One log entry holding two lines, so the pattern contains the line break. The group takes the
    // generated name, which the test has no other way to know.
    const std::regex named("SavedGameOpened : True\nSuccess, (save-[0-9]{19}), .*");
    for (const auto& l : rt::Log::Captured()) {
        std::smatch m;
        if (std::regex_match(l, m, named)) created = m[1];
    }
    ASSERT_FALSE(created.empty());
    // Saving to a picked snapshot leaves the automatic name as it was; picking one to load, below,
    // changes it.
    EXPECT_EQ(g.saveFileName, GPGSManager::kAutoSaveName);

    // Picking it for reading makes it the automatic name; it holds no bytes, so four zeros.
    g.GameWin = 9;
    g.LoadSelectFromCloud();
    ASSERT_TRUE(sdk().picker().has_value());
    EXPECT_EQ(sdk().picker()->title, "Select saved game to load");
    EXPECT_FALSE(sdk().picker()->allowCreate);
    rt::SnapshotMetadata chosen;
    // Only the name is filled in, so the provider has to find the snapshot by that alone.
    chosen.filename = created;
    sdk().PickSnapshot(chosen);
    // No load has run earlier in this test, so a 1 can only come from this one.
    ASSERT_TRUE(StepUntil([&] { return g.LoadState == 1; }));
    EXPECT_EQ(g.saveFileName, created);
    // The 9 set beforehand has gone, which shows that the empty snapshot was really applied and
    // not skipped.
    EXPECT_EQ(g.GameWin, 0);

    // A closed picker is a warning and nothing else.
    g.LoadSelectFromCloud();
    sdk().ClosePicker();
    EXPECT_TRUE(StepUntil([&] { return Count("Error selecting save game: UserClosedUI") == 1; }));
}

TEST_P(CloudServices, ANewSnapshotNameIsSaveAMinusAnd19Digits) {
    const auto name = GPGSManager::NewSnapshotName(
        std::chrono::system_clock::time_point(std::chrono::seconds(1'798'070'400)));
    EXPECT_TRUE(std::regex_match(name, std::regex("save-[0-9]{19}"))) << name;
}

// A load and a save in flight together: each keeps its own branch, so the stored record is
// read before the save replaces it.
TEST_P(CloudServices, OverlappingLoadAndSaveKeepTheirBranches) {
    GPGSManager& g = Open();
    ASSERT_TRUE(SignIn(g));
    Store(g, "Kim,2,15,9,6");
    GameRuleCtrl& rule = game_->rule();
    rule.UserName = "Kim";
    // Differs from the stored 15, so the totals below tell which record was read.
    rule.ScoreTotal = 16;
    // Not 0, which would hold the save back, and not 1, which the wait below is looking for.
    g.LoadState = 2;
    g.AutoLoadData();
    g.AutoSaveData();  // isSaving is now true, yet the load must still read
    EXPECT_TRUE(g.isSaving);
    ASSERT_TRUE(StepUntil([&] { return g.LoadState == 1; }));
    EXPECT_EQ(g.GameGrade, 2);
    EXPECT_EQ(g.GameTotal, 15);
    // One line from Store and one from the automatic save.
    EXPECT_TRUE(StepUntil([&] { return CountStartingWith("Game Saved Game at ") == 2; }));
    ASSERT_TRUE(Load(g));
    EXPECT_EQ(g.GameTotal, 16);
}

// Profile A saves, profile B (another device) signs into the same account and reads it.
TEST_P(CloudServices, TheRecordFollowsTheAccountToAnotherDevice) {
    {
        GPGSManager& a = Open("kim", "Kim");
        ASSERT_TRUE(SignIn(a));
        Store(a, "Kim,3,20,14,6");
    }
    // Replaces the first game and its device, so the record can come only from what the backend
    // keeps.
    GPGSManager& b = Open("kim", "Kim");
    ASSERT_TRUE(SignIn(b));
    // The record is taken only when its name matches this one; otherwise the four values would
    // stay untouched.
    game_->rule().UserName = "Kim";
    ASSERT_TRUE(Load(b));
    EXPECT_EQ(b.GameGrade, 3);
    EXPECT_EQ(b.GameTotal, 20);
    EXPECT_EQ(b.GameWin, 14);
    EXPECT_EQ(b.GameLose, 6);
}

// Two devices commit to one snapshot opened at the same version: the longer played time stays,
// and the shorter one's answer carries the kept copy rather than claiming its own.
TEST_P(CloudServices, ConcurrentCommitsKeepTheLongerPlayedTime) {
    Open();
    auto phone = backend_->Device("kim", "Kim");
    auto tablet = backend_->Device("kim", "Kim");
    auto pump = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            phone->AwaitAnswers(std::chrono::seconds(30));
            tablet->AwaitAnswers(std::chrono::seconds(30));
            phone->Poll();
            tablet->Poll();
        }
        return done();
    };
    int signedIn = 0;
    phone->Authenticate([&](bool ok, const std::string&) { signedIn += ok; });
    tablet->Authenticate([&](bool ok, const std::string&) { signedIn += ok; });
    ASSERT_TRUE(pump([&] { return signedIn == 2; }));
    std::optional<rt::SnapshotMetadata> onPhone, onTablet;
    phone->OpenSnapshot("Race", rt::DataSource::ReadCacheOrNetwork,
                        rt::ConflictStrategy::UseLongestPlaytime,
                        [&](rt::RequestStatus, const rt::SnapshotMetadata& m) { onPhone = m; });
    tablet->OpenSnapshot("Race", rt::DataSource::ReadCacheOrNetwork,
                         rt::ConflictStrategy::UseLongestPlaytime,
                         [&](rt::RequestStatus, const rt::SnapshotMetadata& m) { onTablet = m; });
    ASSERT_TRUE(pump([&] { return onPhone && onTablet; }));
    auto commit = [&](rt::GameServicesSdk& device, const rt::SnapshotMetadata& at,
                      std::chrono::hours played, const std::string& text,
                      std::optional<rt::SnapshotMetadata>& answer) {
        rt::SnapshotUpdate update;
        update.playedTime = played;
        update.description = text;
        device.CommitSnapshot(at, update, std::vector<uint8_t>(text.begin(), text.end()),
                              [&](rt::RequestStatus s, const rt::SnapshotMetadata& m) {
                                  EXPECT_EQ(s, rt::RequestStatus::Success);
                                  answer = m;
                              });
    };
    std::optional<rt::SnapshotMetadata> longDone, shortDone;
    commit(*tablet, *onTablet, std::chrono::hours(10), "Kim,1,10,5,5", longDone);
    ASSERT_TRUE(pump([&] { return longDone.has_value(); }));
    commit(*phone, *onPhone, std::chrono::hours(5), "Kim,1,4,2,2", shortDone);
    ASSERT_TRUE(pump([&] { return shortDone.has_value(); }));
    EXPECT_EQ(shortDone->description, "Kim,1,10,5,5");
    EXPECT_EQ(shortDone->totalTimePlayed, std::chrono::hours(10));

    std::vector<uint8_t> stored;
    bool read = false;
    phone->ReadSnapshot(*shortDone, [&](rt::RequestStatus, const std::vector<uint8_t>& bytes) {
        stored = bytes;
        read = true;
    });
    ASSERT_TRUE(pump([&] { return read; }));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), "Kim,1,10,5,5");
}

INSTANTIATE_TEST_SUITE_P(Providers, CloudServices, ::testing::ValuesIn(CloudKinds()),
                         [](const ::testing::TestParamInfo<CloudKind>& info) {
                             return info.param.name;
                         });

}  // namespace

namespace {

// Every device is a client of one server, as phones of one account are.
class RemoteBackend : public CloudBackend {
  public:
    RemoteBackend()
        : daemon_((dir_ / "services.db").string(),
                  {"--leaderboard", "local-leaderboard", "--achievement",
                   "local-achievement-level:100", "--achievement", "other"}) {
        EXPECT_TRUE(daemon_.Start()) << "the server did not start";
        url_ = "http://127.0.0.1:" + std::to_string(daemon_.port());
    }
    std::unique_ptr<rt::GameServicesSdk> Device(const std::string& account,
                                                const std::string& displayName) override {
        auto provider = std::make_unique<rt::RemoteGameServices>(url_);
        provider->SetCredentials({account, "password of " + account, displayName});
        // The server makes accounts only when asked; a refused name stays refused.
        if (created_.insert(account).second) {
            bool done = false;
            provider->CreateAccount([&](bool, const std::string&) { done = true; });
            zktest::AnswerUntil(*provider, [&] { return done; });
            provider->SignOut();
        }
        return provider;
    }

  private:
    rt::test::TempDir dir_;
    ServicesDaemon daemon_;
    std::string url_;
    // Accounts already asked for, refused ones included, so each is requested once per backend.
    std::set<std::string> created_;
};

// Every device opens the same SQLite file, as two profiles of one user do.
class EmbeddedBackend : public CloudBackend {
  public:
    std::unique_ptr<rt::GameServicesSdk> Device(const std::string& account,
                                                const std::string& displayName) override {
        rt::EmbeddedServicesOptions options;
        options.dbPath = (dir_ / "zandokai" / "services.db").string();
        options.boards = {{"local-leaderboard", "Ranking", true}};
        options.achievements = {{"local-achievement-level", "Level", "", 100, false},
                                {"other", "Other", "", 0, false}};
        options.store.pwhashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
        options.store.pwhashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
        auto provider = std::make_unique<rt::EmbeddedGameServices>(options);
        provider->SetCredentials({account, "password of " + account, displayName});
        return provider;
    }

  private:
    // One directory per backend, so its devices share a file and other tests do not see it.
    rt::test::TempDir dir_;
};

}  // namespace

// Each entry holds a function, not a backend: SetUp calls it, so listing the kinds starts no
// server. Another entry would run the whole suite against another provider, and its name must
// differ from the others.
std::vector<CloudKind> CloudKinds() {
    return {
        CloudKind{"Memory", [] { return std::make_unique<MemoryCloudBackend>(); }},
        CloudKind{"Embedded", [] { return std::make_unique<EmbeddedBackend>(); }},
        CloudKind{"Remote", [] { return std::make_unique<RemoteBackend>(); }},
    };
}
