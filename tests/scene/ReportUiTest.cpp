// The report's "ui" section lists what a player could read and press: the lobby's version
// line and fields, the match's clock and result banner, and an open dialog.
#include <gtest/gtest.h>

#include "app/MatchReport.h"
#include "game/match/GameRuleCtrl.h"
#include "runtime/ui/InputField.h"
#include "support/HeadlessGame.h"

namespace {

// Scans the list in order and returns the first entry whose path matches, or null when none does,
// so callers check the result before reading it. The pointer leads into the report passed in and
// is good just as long as that report is neither reassigned nor destroyed.
const nlohmann::json* Widget(const nlohmann::json& report, const std::string& path) {
    for (const nlohmann::json& w : report["ui"]["widgets"]) {
        if (w["path"] == path) return &w;
    }
    return nullptr;
}

TEST(ReportUi, TheLobbyListsItsVersionLineFieldsAndAnOpenDialog) {
    HeadlessGame game("Login", [](rt::PreferenceStore& p) { p.SetString("ID", "mika"); });
    game.Step(2);
    nlohmann::json r = BuildReport(game.engine());
    const nlohmann::json* version = Widget(r, "Lobby/Version");
    // ASSERT rather than EXPECT, because the lines below dereference the pointer; a failure prints
    // the whole ui section to show what was listed instead.
    ASSERT_NE(version, nullptr) << r["ui"].dump(1);
    EXPECT_EQ((*version)["kind"], "label");
    EXPECT_EQ((*version)["text"], "Zandokai 1.12.112");
    EXPECT_EQ((*version)["visible"], true);
    EXPECT_EQ((*version)["interactable"], false);

    const nlohmann::json* single = Widget(r, "Lobby/SingleGame");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ((*single)["kind"], "button");
    EXPECT_EQ((*single)["interactable"], true);
    // Signed out: the leaderboard button is there to see but cannot be pressed.
    const nlohmann::json* rank = Widget(r, "Lobby/Rank");
    ASSERT_NE(rank, nullptr);
    EXPECT_EQ((*rank)["text"], "Ranking");
    EXPECT_EQ((*rank)["visible"], true);
    EXPECT_EQ((*rank)["interactable"], false);
    ASSERT_NE(Widget(r, "Lobby/ID"), nullptr);
    EXPECT_EQ((*Widget(r, "Lobby/ID"))["kind"], "textField");
    EXPECT_EQ((*Widget(r, "Lobby/Sound"))["kind"], "toggle");
    EXPECT_EQ((*Widget(r, "Lobby/Drop"))["kind"], "dropdown");
    EXPECT_TRUE(r["ui"]["dialogs"].empty());

    game.Click("Lobby/LT");
    game.Step(2);
    // Assigning a new report ends the life of the old widgets, so version, single and rank must
    // not be read past this point.
    r = BuildReport(game.engine());
    // Stops the test here unless there is exactly one dialog, which keeps the [0] lookups below in
    // range.
    ASSERT_EQ(r["ui"]["dialogs"].size(), 1u) << r["ui"]["dialogs"].dump();
    EXPECT_EQ(r["ui"]["dialogs"][0]["kind"], "confirm");
    EXPECT_EQ(r["ui"]["dialogs"][0]["title"], " JoyStick LT key = JoystickButton6");
    EXPECT_EQ(r["ui"]["dialogs"][0]["message"], "Do you want to save key ?");
}

// A password is listed masked, never in the clear.
TEST(ReportUi, APasswordFieldIsMasked) {
    HeadlessGame game("Login");
    game.Step(2);
    // Set straight on the component with no step afterwards: the report has to pick the text up
    // from the scene as it is built.
    game.engine().scene().Find("Lobby/PW")->GetComponent<rt::InputField>()->text = "hunter2";
    const nlohmann::json r = BuildReport(game.engine());
    const nlohmann::json* pw = Widget(r, "Lobby/PW");
    ASSERT_NE(pw, nullptr);
    // One asterisk for each character: the seven of "hunter2" give seven, so the length still
    // shows.
    EXPECT_EQ((*pw)["text"], "*******");
    // Searches the whole serialized report, so a copy of the text under some other key would fail
    // too.
    EXPECT_EQ(r.dump().find("hunter2"), std::string::npos);
}

TEST(ReportUi, TheMatchListsItsClockAndItsBanner) {
    HeadlessGame game("Game");
    game.Step(2);
    nlohmann::json r = BuildReport(game.engine());
    const nlohmann::json* banner = Widget(r, "TouchControl/GameOver");
    ASSERT_NE(banner, nullptr) << r["ui"].dump(1);
    EXPECT_EQ((*banner)["kind"], "button");
    EXPECT_EQ((*banner)["text"], GameRuleCtrl::kBannerStart);
    EXPECT_EQ((*banner)["visible"], true);
    EXPECT_EQ((*banner)["interactable"], true);
    const nlohmann::json* clock = Widget(r, "HUD");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ((*clock)["kind"], "hudLabel");
    EXPECT_EQ((*clock)["text"], "00:05:00");

    game.StartBout();
    game.Step(120);
    r = BuildReport(game.engine());
    // The 120 steps take the last field from 00 to 58 with a borrow from the middle one, two
    // counts at 60 steps apiece.
    EXPECT_EQ((*Widget(r, "HUD"))["text"], "00:04:58");
    // Looked up again because the earlier pointer led into the report just replaced.
    banner = Widget(r, "TouchControl/GameOver");
    // Either form of hiding passes, left out of the list or listed as not visible; the null test
    // comes first so that a missing entry is not dereferenced.
    EXPECT_TRUE(banner == nullptr || (*banner)["visible"] == false)
        << "the banner hides while a bout runs";
}

}  // namespace
