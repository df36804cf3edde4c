/*
 * Turns clicks on the test panel into calls on GPGSManager, and first reads the panel's text
 * fields into numbers where an operation needs one. Handlers that need the manager look it up
 * through GetI() on each click and do nothing when that gives null, so the panel keeps no pointer
 * to it. Input that is not a number ends in ReportError. The user line has two writers:
 * UpdateLoginBTN goes through the manager, while UpdateLoginDatas takes a sign-in's answer and
 * asks the provider for the user itself.
 */
#include "game/services/GPGSUILayer.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "game/services/GPGSManager.h"
#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"
#include "runtime/services/EmbeddedGameServices.h"

namespace {

constexpr const char* kNotANumber = "FormatException: Input string was not in a correct format.";

// Returns a view into the field's own text, so the result must not outlive the field or a change
// to that text. An unassigned field reads as empty, which both parsers refuse.
std::string_view Trimmed(const rt::InputField* field) {
    if (!field) return {};
    std::string_view text = field->text;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A whole 64-bit number with an optional sign and blanks around it.
std::optional<int64_t> ParseInt64(const rt::InputField* field) {
    std::string_view text = Trimmed(field);
    // from_chars accepts '-' but not '+', so a leading plus is dropped by hand: " +42 " gives 42.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "12a" stops at the 'a' and is refused. A number too large
    // for 64 bits is refused through `error`.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A finite decimal number ("12.5", "-3", "1e2") with blanks around it.
std::optional<double> ParseDecimal(const rt::InputField* field) {
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    const std::string text(Trimmed(field));
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // strtod sets errno on a range error but never resets it, so an old value must be cleared
    // first. "1e999" then fails by ERANGE, "inf" and "nan" by isfinite, and "12.5x" by the end
    // pointer.
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The runtime's error line, also shown in the panel's log where the tester reads the answers.
void ReportError(const std::string& line) {
    rt::Log::Error(line);
    if (GPGSManager* g = GPGSManager::GetI()) g->AddLog(line);
}

}  // namespace

void GPGSUILayer::Start() {
    _On_ShowLayer_LeardBoard();
    UpdateLoginBTN();
}

// Pages are compared by pointer, so the one passed in is switched on and the others off. A null
// `page` would hide every assigned page.
void GPGSUILayer::ShowOnly(rt::GameObject* page) {
    for (rt::GameObject* p : {LeaderBoardTrans, AchievementTrans, CloudSaveNLoadTrans})
        if (p) p->SetActive(p == page);
}

// NOLINTBEGIN(bugprone-reserved-identifier): the handlers' wired names
void GPGSUILayer::_On_ShowLayer_LeardBoard() { ShowOnly(LeaderBoardTrans); }
void GPGSUILayer::_On_ShowLayer_Achievement() { ShowOnly(AchievementTrans); }
void GPGSUILayer::_On_ShowLayer_SaveNLoad() { ShowOnly(CloudSaveNLoadTrans); }

// With no account given to the game, the provider's own sign-in screen asks for one.
void GPGSUILayer::_On_GooglePlayLogin() {
    // The cast gives null when the service in use is not the backed one. This has to come before
    // LogIn, which starts the sign-in that is meant to ask.
    if (auto* p = dynamic_cast<rt::BackedGameServices*>(&engine().service<rt::GameServicesSdk>()))
        p->AskOnNextSignIn();
    if (GPGSManager* g = GPGSManager::GetI()) g->LogIn();
}

void GPGSUILayer::_On_GooglePlayLogout() {
    if (GPGSManager* g = GPGSManager::GetI()) g->LogOut();
    // The line can be redrawn at once here; the login handler has no such call because a sign-in
    // is answered on a later frame.
    UpdateLoginBTN();
}

void GPGSUILayer::_On_ShowLeaderboard() {
    GPGSManager* g = GPGSManager::GetI();
    if (g && g->Authenticated()) g->ShowLeaderboardUI();
}

void GPGSUILayer::_On_LeaderScoreClick() {
    const auto score = ParseInt64(Score1Input);
    // This tests whether a number was read, not its value: a typed 0 is a valid score and is
    // reported.
    if (!score) {
        ReportError(kNotANumber);
        return;
    }
    if (GPGSManager* g = GPGSManager::GetI()) g->SetReportScore(*score);
}

void GPGSUILayer::_On_Leader2ScroreClick() {
    // The second score is only parsed: no board takes it yet.
    if (!ParseInt64(Score2Input)) ReportError(kNotANumber);
}

void GPGSUILayer::_On_ShowAchieveUI() {
    GPGSManager* g = GPGSManager::GetI();
    if (g && g->Authenticated()) g->ShowAchievementsUI();
}

void GPGSUILayer::_On_LoadAchieveDataClick() {
    if (GPGSManager* g = GPGSManager::GetI()) g->LoadAchievement();
}

void GPGSUILayer::_On_UnlockAchievement(const std::string& id) {
    if (GPGSManager* g = GPGSManager::GetI()) g->UnlockAchievement(id);
}

void GPGSUILayer::_On_DirectUnLockAchievement(const std::string& id) {
    const auto percent = ParseDecimal(AchievementInput);
    if (!percent) {
        ReportError(kNotANumber);
        return;
    }
    if (GPGSManager* g = GPGSManager::GetI())
        g->DirectAchievementData(id, static_cast<float>(*percent));
}

void GPGSUILayer::_On_SaveGameData() {
    if (GPGSManager* g = GPGSManager::GetI()) g->AutoSaveData();
}

void GPGSUILayer::_On_LoadGameData() {
    if (GPGSManager* g = GPGSManager::GetI()) g->AutoLoadData();
}

void GPGSUILayer::_On_SelectSaveGameData() {
    if (GPGSManager* g = GPGSManager::GetI()) g->SaveToCloud("");
}

void GPGSUILayer::_On_SelectLoadGameData() {
    if (GPGSManager* g = GPGSManager::GetI()) g->LoadSelectFromCloud();
}

// NOLINTEND(bugprone-reserved-identifier)

void GPGSUILayer::UpdateLoginBTN() {
    GPGSManager* g = GPGSManager::GetI();
    if (!g || !g->Authenticated()) {
        if (UserInfoLabel) UserInfoLabel->text = "Logout";
        return;
    }
    // The user data is checked separately from the sign-in state; when it is absent the label
    // keeps its former text and only the log tells.
    const auto user = g->GetUserInfoData();
    if (!user) {
        ReportError("UpdateLoginBTN Null MainPlayer Data : ");
        return;
    }
    // The third value is the number of friends, as in "UserData : u1, Player, 3, avatar".
    if (UserInfoLabel)
        UserInfoLabel->text = "UserData : " + user->id + ", " + user->displayName + ", " +
                              std::to_string(user->friends.size()) + ", " + user->avatarImage;
}

void GPGSUILayer::UpdateLoginDatas(bool ok, const std::string& /*message*/) {
    if (!ok) {
        if (UserInfoLabel) UserInfoLabel->text = "Not Login";
        return;
    }
    const auto user = engine().service<rt::GameServicesSdk>().User();
    if (!user) {
        ReportError("!! Error Null MainPlayer Data : ");
        return;
    }
    if (UserInfoLabel) UserInfoLabel->text = "UserData : " + user->displayName;
}
