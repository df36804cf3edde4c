/*
 * Carries the game's sign-in, leaderboards, achievements and cloud saves to the game services SDK,
 * and mirrors its log lines into a buffer shown on a label. Requests go out through Sdk(), and
 * callbacks that need the manager reach it through an rt::Ref, so an answer that outlives it is
 * dropped. Saving and loading share one path, OpenSnapshot and then OnOpened, which splits into
 * WriteOpened and SavedGameWritten for a save, or a read and SavedGameLoaded for a load.
 * AutoSaveData stays idle until LoadState has left 0, so a load has to be tried first.
 */
#include "game/services/GPGSManager.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string_view>

#include "game/services/CloudScoreOwner.h"
#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"
#include "runtime/scene/Singleton.h"
#include "runtime/storage/Config.h"

namespace {

// The manager whose log buffer the lines go to: the scene's, once it is awake.
rt::Ref<GPGSManager>& Current() {
    // A function-local static, made on first use, so the helpers and members here share one
    // reference with no start-up order to respect. GetI and Awake fill it, and OnDestroy empties
    // it.
    static rt::Ref<GPGSManager> instance;
    return instance;
}

// The runtime log, mirrored into the manager's log buffer for the test panel.
struct Trace {
    static void Info(const std::string& line) { Mirror(line), rt::Log::Info(line); }
    static void Warning(const std::string& line) { Mirror(line), rt::Log::Warning(line); }
    static void Error(const std::string& line) { Mirror(line), rt::Log::Error(line); }
    static void Mirror(const std::string& line) {
        if (GPGSManager* g = Current().get()) g->AddLog(line);
    }
};

const char* TrueFalse(bool b) { return b ? "True" : "False"; }

// A decimal as the logs show it: no trailing zeros, "100" rather than "100.000000".
std::string Number(double v) {
    char buf[32];
    // %g keeps six significant digits, which also keeps the text far shorter than the buffer:
    // 33.333333 becomes "33.3333".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::tm LocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // localtime_r fills the caller's own struct, where plain localtime would share one static
    // buffer between calls.
    localtime_r(&secs, &tm);
    return tm;
}

// The general date-time form: 12/24/2026 4:05:09 PM.
std::string GeneralDateTime(std::chrono::system_clock::time_point t) {
    const std::tm tm = LocalTime(t);
    // Hours 0 and 12 both leave remainder 0 and are shown as 12: 0 gives 12 AM, 12 gives 12 PM and
    // 16 gives 4 PM. Below, tm_mon counts from 0 and tm_year from 1900, hence the additions.
    const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_year + 1900, hour12, tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

// Hours do not wrap at a day: 3723004 ms gives 01:02:03.004 and 90000000 ms gives 25:00:00.000.
std::string Duration(std::chrono::milliseconds d) {
    const long long ms = d.count();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return buf;
}

}  // namespace

// The id is read from the configuration at each call. Without a current engine it is empty.
std::string GPGSIds::leaderboard_ranking() {
    rt::Engine* engine = rt::Engine::Current();
    return engine ? engine->config().GetString("services.leaderboardId") : std::string();
}

std::string GPGSIds::achievement_level() {
    rt::Engine* engine = rt::Engine::Current();
    return engine ? engine->config().GetString("services.achievementLevelId") : std::string();
}

// Tries the cached reference, then the scene, and at last creates an object, so a caller gets a
// manager whenever an engine exists. Without an engine the result is null, which callers must
// check for.
GPGSManager* GPGSManager::GetI() {
    rt::Ref<GPGSManager>& instance = Current();
    if (GPGSManager* g = instance.get()) return g;
    rt::Engine* engine = rt::Engine::Current();
    if (!engine) return nullptr;
    GPGSManager* found = engine->scene().FindObjectOfType<GPGSManager>(true);
    if (!found) found = &engine->scene().CreateObject(kObjectName).AddComponent<GPGSManager>();
    instance.Reset(found);
    return found;
}

rt::GameServicesSdk& GPGSManager::Sdk() const { return engine().service<rt::GameServicesSdk>(); }

void GPGSManager::Awake() {
    // The first manager to wake keeps the role, and a second one does not displace it. This
    // precedes InitializeGPGS so that its log line already reaches the buffer.
    if (!Current().get()) Current().Reset(this);
    InitializeGPGS();
    LoadState = 0;
}

void GPGSManager::OnDestroy() {
    // Only the current manager clears the reference, so destroying a spare one leaves the working
    // one in place.
    if (Current().get() == this) Current().Reset(nullptr);
}

void GPGSManager::AddLog(const std::string& line) {
    logText += line;
    // Each entry must end in a newline, since trimming counts newlines. A line that brings its own
    // gets no second one, and an empty line adds nothing to a filled buffer.
    if (logText.empty() || logText.back() != '\n') logText += '\n';
    // Only the latest lines stay: the buffer never grows with a long session.
    size_t lines = static_cast<size_t>(std::count(logText.begin(), logText.end(), '\n'));
    size_t cut = 0;
    // Moves cut past one line for each line too many, so that a single erase is enough. With a
    // limit of 3 and the lines a, b, c, d, one pass sets cut to 2 and b, c, d remain. find cannot
    // miss, because lines was counted from the same newlines.
    while (lines > kLogLines) {
        cut = logText.find('\n', cut) + 1;
        --lines;
    }
    if (cut > 0) logText.erase(0, cut);
    if (rt::Label* label = LogLabel.get()) label->text = logText;
}

void GPGSManager::ClearLog() {
    logText.clear();
    if (rt::Label* label = LogLabel.get()) label->text.clear();
}

// NOLINTNEXTLINE(bugprone-reserved-identifier): the panel's wired name
void GPGSManager::_On_ClearLogClick() { ClearLog(); }

void GPGSManager::InitializeGPGS() {
    if (isInitialized) return;
    Trace::Info("InitializeGPGS:EnableSavedGames()");
    Sdk().Configure(true);
    Sdk().SetDebugLog(true);
    isInitialized = true;
}

void GPGSManager::LogIn() {
    InitializeGPGS();
    Sdk().SetDefaultLeaderboard(GPGSIds::leaderboard_ranking());
    // The answer may come after this object is gone (a scene change); then nobody is told.
    rt::Ref<GPGSManager> self(this);
    Sdk().Authenticate([self](bool success, const std::string& message) {
        if (GPGSManager* g = self.get()) g->SignInCallback(success, message);
    });
}

void GPGSManager::LogOut() { Sdk().SignOut(); }

// The panel hears of either outcome first. A failure sets LoginState to 0. A reported success
// counts only if the SDK also says it is signed in and gives a user; otherwise LoginState and
// UserName keep their earlier values.
void GPGSManager::SignInCallback(bool success, const std::string& message) {
    const auto user = Sdk().User();
    Trace::Info("SignInCallback : " + std::string(TrueFalse(success)) + ", " + message + ", " +
                (user ? user->displayName : std::string()) + " ");
    if (GPGSUILayer* panel = LinkGPGSUILayer.get()) panel->UpdateLoginDatas(success, message);
    if (!success) {
        LoginState = 0;
        Trace::Info("Login Fail ");
        return;
    }
    if (!Authenticated() || !user) {
        Trace::Error("!! SignInCallback Error Null : ");
        return;
    }
    std::string friends;
    for (const auto& f : user->friends) friends += (friends.empty() ? "" : ";") + f;
    Trace::Info("SignInCallback Data : UserData : " + user->id + ", " + user->displayName + ", " +
                user->avatarImage + ", " + friends + " ");
    LoginState = 1;
    UserName = user->displayName;
}

bool GPGSManager::Authenticated() const { return Sdk().SignedIn(); }
bool GPGSManager::ISLogin() const { return Sdk().SignedIn(); }

// An empty optional covers both being signed out and the SDK having no user, so callers need one
// test.
std::optional<rt::LocalUser> GPGSManager::GetUserInfoData() const {
    if (!Authenticated()) return std::nullopt;
    return Sdk().User();
}

std::string GPGSManager::DisplayName() const {
    const auto user = GetUserInfoData();
    return user ? user->displayName : std::string();
}

void GPGSManager::ShowLeaderboardUI() { ShowLeaderboardUI(std::string()); }

void GPGSManager::ShowLeaderboardUI(const std::string& id) {
    if (Authenticated()) Sdk().ShowLeaderboard(id);
}

// Works in two steps, a short authentication and then the report from inside its answer, where
// PostToLeaderBoard instead refuses when signed out. The inner callback captures nothing, because
// Trace finds the current manager itself.
void GPGSManager::SetReportScore(int64_t score) {
    rt::Ref<GPGSManager> self(this);
    Sdk().AuthenticateShort([self, score](bool ok) {
        GPGSManager* g = self.get();
        if (!g) return;
        if (!ok) {
            Trace::Info("Authenticate No");
            return;
        }
        Trace::Info("Authenticate Ok");
        g->Sdk().ReportScore(score, GPGSIds::leaderboard_ranking(), [](bool reported) {
            Trace::Info(reported ? "ReportScore Ok" : "ReportScore No");
        });
    });
}

void GPGSManager::SetReportLeaderBoard(const std::string& id, int64_t score) {
    rt::Ref<GPGSManager> self(this);
    PostToLeaderBoard(score, id, [self](bool ok) {
        if (GPGSManager* g = self.get()) g->SetLeaderBoardCallFN(ok);
    });
}

void GPGSManager::PostToLeaderBoard(int64_t score, const std::string& id,
                                    const rt::GameServicesSdk::Done& callback) {
    // While signed out the callback is not called, so a caller must not wait for it.
    if (!Authenticated()) {
        Trace::Error("Leader Set Not Login : " + std::string(TrueFalse(ISLogin())) + ", " + id +
                     " ");
        return;
    }
    Sdk().ReportScore(score, id, callback);
}

void GPGSManager::SetLeaderBoardCallFN(bool ok) {
    if (ok)
        Trace::Info("SetLeaderBoard Save Succecd : ");
    else
        Trace::Error("SetLeaderBoard Save Fail : ");
}

void GPGSManager::ShowAchievementsUI() {
    if (Authenticated()) Sdk().ShowAchievements();
}

// Requests the unlock first, then the list. When signed out, both steps end after their log lines
// and nothing reaches the SDK.
void GPGSManager::LoadAchievement() {
    UnlockAchievement(GPGSIds::achievement_level());
    Trace::Info("LoadAchievement : " + std::string(TrueFalse(ISLogin())));
    if (!Authenticated()) return;
    rt::Ref<GPGSManager> self(this);
    Sdk().LoadAchievements([self](const std::vector<rt::AchievementRecord>& records) {
        if (GPGSManager* g = self.get()) g->LoadAchievementDatas(records);
    });
}

void GPGSManager::LoadAchievementDatas(const std::vector<rt::AchievementRecord>& records) {
    std::string text;
    for (size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        text += "Data " + std::to_string(i) + " : " + r.id + ", " + TrueFalse(r.completed) + ", " +
                TrueFalse(r.hidden) + ", " +
                GeneralDateTime(std::chrono::system_clock::time_point(
                    std::chrono::milliseconds(r.lastReported))) +
                ", " + Number(r.percentCompleted) + "\n";
    }
    Trace::Info(text);
}

void GPGSManager::UnlockAchievement(const std::string& id) {
    Trace::Info("UnlockAchievement : " + id);
    // An id already in the map is not sent again. DirectSetUnLockAchievement neither reads nor
    // fills this map, so it sends on each call.
    if (!Authenticated() || unlockedAchievements.count(id) != 0) return;
    Sdk().ReportProgress(id, 100.0, [id](bool ok) {
        Trace::Info("UnlockAchievement Result : " + id + ", " + TrueFalse(ok));
    });
    unlockedAchievements[id] = true;
}

void GPGSManager::DirectSetUnLockAchievement(const std::string& id) {
    Trace::Info("DirectSetUnLockAchievement : " + id);
    Sdk().Unlock(id, [id](bool ok) {
        Trace::Info("DirectSetUnLockAchievement : " + std::string(TrueFalse(ok)) + ", " + id);
    });
}

void GPGSManager::DirectAchievementData(const std::string& id, float percent) {
    const std::string values = id + ", " + Number(percent) + ", " +
                               std::to_string(unlockedAchievements.size()) + ", " +
                               TrueFalse(ISLogin());
    Trace::Info("DirectAchievementData : " + values);
    if (!Authenticated()) {
        Trace::Info("DirectAchievementData Fail : " + values);
        return;
    }
    Sdk().ReportProgress(id, percent, [id, percent](bool ok) {
        Trace::Info("DirectAchievementData Result : " + id + ", " + Number(percent) + ", " +
                    TrueFalse(ok));
    });
    unlockedAchievements[id] = true;
}

// Steps only add up here, and FlushAchievements sends them. Calls with 2 and then 3 for one id
// leave 5 pending.
void GPGSManager::IncrementAchievement(const std::string& id, int steps) {
    const auto it = pendingIncrements.find(id);
    const int total = steps + (it == pendingIncrements.end() ? 0 : it->second);
    pendingIncrements[id] = total;
    Trace::Info("IncrementAchievement : " + id + ", " + std::to_string(total) + ", " +
                std::to_string(pendingIncrements[id]));
}

void GPGSManager::FlushAchievements() {
    // Returning before the clear keeps the pending steps for a flush after sign-in.
    if (!Authenticated()) {
        Trace::Error(" FlushAchievements Fail : " + std::string(TrueFalse(ISLogin())));
        return;
    }
    Trace::Info(" FlushAchievements : " + std::to_string(pendingIncrements.size()));
    rt::Ref<GPGSManager> self(this);
    for (const auto& [id, steps] : pendingIncrements) {
        // The callback needs its own copy of the key, which has to outlive the clear below. The
        // form id = id is used because C++17 does not let a lambda capture a structured binding by
        // its plain name.
        Sdk().Increment(id, steps, [self, id = id](bool ok) {
            if (GPGSManager* g = self.get()) g->SetAchievementCallFN(id, ok);
        });
    }
    // The totals have just been sent, so keeping them would send the same steps again on the next
    // flush.
    pendingIncrements.clear();
}

void GPGSManager::SetAchievementCallFN(const std::string& id, bool ok) {
    if (ok)
        Trace::Info("SetAchievementCallFN Succeced : " + id + " ");
    else
        Trace::Error("SetAchievementCallFN Fail : " + id + " ");
}

// ---- Cloud saved games ----

void GPGSManager::AutoSaveData() {
    // LoadState leaves 0 in SavedGameLoaded, or when AutoLoadData catches an exception, so no
    // automatic save goes out before a load has got that far.
    if (LoadState == 0) return;
    CloudScoreOwner* owner = CloudScoreOwner::Get();
    if (!owner) return;
    // The payload is fixed here although the write comes later: WriteOpened reads saveText once
    // the snapshot is open.
    saveText = owner->CloudSavePayload();
    Trace::Info("AutoSaveData " + saveText);
    SaveToCloud(saveFileName);
}

void GPGSManager::AutoLoadData() {
    // LoadFromCloud does not test for sign-in as SaveToCloud does, so an exception from opening
    // the snapshot is caught here and marked by a LoadState of -1.
    try {
        LoadFromCloud(saveFileName);
    } catch (const std::exception& e) {
        LoadState = -1;
        Trace::Info(e.what());
    }
}

void GPGSManager::SaveToCloud(const std::string& name) {
    if (!Authenticated()) return;
    Trace::Info("Saving progress to the cloud...");
    // The SDK callbacks carry their own direction; this flag serves SavedGameSelected and
    // SavedGameOpened, which are not given one.
    isSaving = true;
    // A known name is opened directly. An empty one lets the player choose in the picker, and
    // OnSelected carries on from there.
    if (!name.empty()) {
        OpenSnapshot(name, true);
        return;
    }
    rt::Ref<GPGSManager> self(this);
    Sdk().ShowSavedGamePicker(
        {"Save game progress", 4, true, true},
        [self](rt::SelectStatus status, const rt::SnapshotMetadata& metadata) {
            if (GPGSManager* g = self.get()) g->OnSelected(true, status, metadata);
        });
}

void GPGSManager::LoadFromCloud(const std::string& name) {
    isSaving = false;
    OpenSnapshot(name, false);
}

void GPGSManager::LoadSelectFromCloud() {
    Trace::Info("Loading game progress from the cloud.");
    isSaving = false;
    rt::Ref<GPGSManager> self(this);
    Sdk().ShowSavedGamePicker(
        {"Select saved game to load", 4, false, false},
        [self](rt::SelectStatus status, const rt::SnapshotMetadata& metadata) {
            if (GPGSManager* g = self.get()) g->OnSelected(false, status, metadata);
        });
}

// The direction travels inside the callback, so a load begun while a save is still opening cannot
// turn that save into a load.
void GPGSManager::OpenSnapshot(const std::string& name, bool writing) {
    rt::Ref<GPGSManager> self(this);
    Sdk().OpenSnapshot(
        name, rt::DataSource::ReadCacheOrNetwork, rt::ConflictStrategy::UseLongestPlaytime,
        [self, writing](rt::RequestStatus status, const rt::SnapshotMetadata& metadata) {
            if (GPGSManager* g = self.get()) g->OnOpened(writing, status, metadata);
        });
}

void GPGSManager::SavedGameSelected(rt::SelectStatus status, const rt::SnapshotMetadata& metadata) {
    OnSelected(isSaving, status, metadata);
}

void GPGSManager::SavedGameOpened(rt::RequestStatus status, const rt::SnapshotMetadata& metadata) {
    OnOpened(isSaving, status, metadata);
}

void GPGSManager::OnSelected(bool writing, rt::SelectStatus status,
                             const rt::SnapshotMetadata& metadata) {
    Trace::Info("SavedGameSelected : " + std::string(rt::ToString(status)) + "\n" +
                MetadataFields(metadata));
    if (status != rt::SelectStatus::SavedGameSelected) {
        Trace::Warning("Error selecting save game: " + std::string(rt::ToString(status)));
        return;
    }
    std::string name = metadata.filename;
    Trace::Info("opening saved game:  " + rt::Describe(metadata));
    // A save picked without a file name gets a generated one, while a load keeps the name as
    // picked.
    if (writing && name.empty()) name = NewSnapshotName(std::chrono::system_clock::now());
    try {
        OpenSnapshot(name, writing);
    } catch (const std::exception& e) {
        // Signed out between the pick and its answer: nothing can be opened.
        Trace::Warning("Error opening game: " + std::string(e.what()));
    }
}

void GPGSManager::OnOpened(bool writing, rt::RequestStatus status,
                           const rt::SnapshotMetadata& metadata) {
    Trace::Info("SavedGameOpened : " + std::string(TrueFalse(writing)) + "\n" +
                rt::ToString(status) + ", " + MetadataFields(metadata));
    if (status != rt::RequestStatus::Success) {
        Trace::Warning("Error opening game: " + std::string(rt::ToString(status)));
        return;
    }
    if (writing) {
        WriteOpened(metadata);
        return;
    }
    // Remembering the loaded file's name makes a later AutoSaveData write back to that same file.
    saveFileName = metadata.filename;
    rt::Ref<GPGSManager> self(this);
    Sdk().ReadSnapshot(metadata,
                       [self](rt::RequestStatus readStatus, const std::vector<uint8_t>& bytes) {
                           if (GPGSManager* g = self.get()) g->SavedGameLoaded(readStatus, bytes);
                       });
}

void GPGSManager::WriteOpened(const rt::SnapshotMetadata& metadata) {
    // The cover is captured once and kept for later saves. If encoding yields nothing, the save
    // still goes ahead without a cover.
    if (!coverImage) CaptureScreenshot();
    std::optional<std::vector<uint8_t>> png;
    if (coverImage)
        png = rt::ImageFile::EncodePng(coverImage->width, coverImage->height,
                                       coverImage->rgba.data());
    Trace::Info("Saving to " + rt::Describe(metadata));
    const std::vector<uint8_t> bytes(saveText.begin(), saveText.end());
    rt::SnapshotUpdate update;
    update.playedTime = TotalPlayingTime();
    update.description = SaveDescription(std::chrono::system_clock::now());
    if (png && !png->empty()) {
        Trace::Info("Save image of len " + std::to_string(png->size()));
        update.coverPng = std::move(png);
    } else {
        Trace::Info("No image avail");
    }
    rt::Ref<GPGSManager> self(this);
    Sdk().CommitSnapshot(metadata, update, bytes,
                         [self](rt::RequestStatus status, const rt::SnapshotMetadata& written) {
                             if (GPGSManager* g = self.get()) g->SavedGameWritten(status, written);
                         });
}

void GPGSManager::SavedGameLoaded(rt::RequestStatus status, const std::vector<uint8_t>& bytes) {
    if (status != rt::RequestStatus::Success) {
        Trace::Warning("Error reading game: " + std::string(rt::ToString(status)));
        return;
    }
    // Set before the payload is read, so an empty, foreign or malformed one still counts as loaded
    // and AutoSaveData may write from now on.
    LoadState = 1;
    // A snapshot with no bytes holds no score to parse, so the four numbers become 0.
    if (bytes.empty()) {
        GameLose = GameGrade = GameTotal = GameWin = 0;
        return;
    }
    const std::string text(bytes.begin(), bytes.end());
    Trace::Info("SavedGameLoad  " + text);
    const CloudScoreOwner* owner = CloudScoreOwner::Get();
    if (!owner) return;
    // An exception from a malformed number is logged here and does not travel up into the SDK's
    // callback.
    try {
        owner->ReadCloudSavePayload(text, GameGrade, GameTotal, GameWin, GameLose);
    } catch (const std::exception& e) {
        Trace::Info("SavedGameLoaded Exception " + std::string(e.what()));
    }
}

void GPGSManager::SavedGameWritten(rt::RequestStatus status, const rt::SnapshotMetadata& metadata) {
    if (status == rt::RequestStatus::Success)
        Trace::Info("Game " + metadata.description + " written");
    else
        Trace::Warning("Error saving game: " + std::string(rt::ToString(status)));
}

void GPGSManager::CaptureScreenshot() {
    // The cover is one pixel of the screen. The game draws no picture it could read back
    // between frames, so that pixel is the cleared background: black.
    rt::ImageFile image;
    image.width = 1;
    image.height = 1;
    // Red, green, blue and alpha of the single pixel. The buffer must hold four bytes for each
    // pixel, so it has to change together with width and height.
    image.rgba = {0, 0, 0, 255};
    coverImage = std::move(image);
    Trace::Info("Captured screen: Texture2D 1x1 RGBA32");
}

// Gives the local time of day as a duration: at 16:05:09.250 it is 57909250 ms. The milliseconds
// come from the clock's own count, because std::tm holds whole seconds only.
std::chrono::milliseconds GPGSManager::TotalPlayingTime() const {
    const auto now = std::chrono::system_clock::now();
    const std::tm tm = LocalTime(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    return std::chrono::hours(tm.tm_hour) + std::chrono::minutes(tm.tm_min) +
           std::chrono::seconds(tm.tm_sec) + std::chrono::milliseconds(ms);
}

std::string GPGSManager::MetadataFields(const rt::SnapshotMetadata& m) {
    // The clock counts finer than milliseconds, so a time past its range (a stored value from
    // anywhere) is shown at the range's end rather than overflowing it.
    using Clock = std::chrono::system_clock;
    constexpr int64_t kMaxMillis =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()).count();
    // The lower bound mirrors the upper one, so the conversion to the clock's unit below fits on
    // both sides. For a clock counting nanoseconds the bound is 9223372036854 ms.
    const int64_t modified = std::clamp<int64_t>(m.lastModified, -kMaxMillis, kMaxMillis);
    return m.filename + ", " + m.description + ", " + m.coverImageUrl + ", " + TrueFalse(m.isOpen) +
           ", " + Duration(m.totalTimePlayed) + ", " +
           GeneralDateTime(Clock::time_point(std::chrono::milliseconds(modified)));
}

std::string GPGSManager::NewSnapshotName(std::chrono::system_clock::time_point utcNow) {
    // 100-nanosecond ticks from 1 January of year 1 to the Unix epoch.
    constexpr uint64_t kEpochTicks = 621355968000000000ULL;
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::nanoseconds>(utcNow.time_since_epoch()).count();
    // Dividing nanoseconds by 100 gives ticks, so one second adds 10000000. The mask keeps the low
    // 62 bits, which leaves the top two free for the mark set next.
    const uint64_t ticks =
        (kEpochTicks + static_cast<uint64_t>(sinceEpoch / 100)) & ((1ULL << 62) - 1);
    // With the top bit set the signed value is negative, so the name contains a minus sign: the
    // Unix epoch itself gives save-8602016068854775808. Two names differ only if their ticks do.
    const auto stamp = static_cast<int64_t>(ticks | (1ULL << 63));
    return "save" + std::to_string(stamp);
}

std::string GPGSManager::SaveDescription(std::chrono::system_clock::time_point now) {
    return "Saved Game at " + GeneralDateTime(now);
}
