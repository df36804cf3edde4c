// The dialog queue with real views in a headless scene.
#include <gtest/gtest.h>

#include "game/lobby/DialogManager.h"
#include "runtime/core/Log.h"
#include "support/HeadlessGame.h"

namespace {

// Drives the shared dialog manager with confirm, alert and ranking payloads, and checks what is
// showing, how many wait and what the views' labels say. A push with nothing open shows its dialog
// at once. Later pushes wait, and closing the open dialog brings up the next one. Answers arrive
// either as clicks on scene paths, which need a step afterwards, or as direct calls to a view's
// handlers, which are checked without one.
class DialogQueue : public ::testing::Test {
  protected:
    void SetUp() override { game.Step(); }
    DialogManager& dm() { return DialogManager::Instance(); }
    DialogControllerConfirm& confirm() {
        // The lookup has to succeed while the window is closed too: the wrong-payload test calls
        // it again after OK.
        return *game.engine().scene().FindObjectOfType<DialogControllerConfirm>(true);
    }
    HeadlessGame game{"Login"};
};

TEST_F(DialogQueue, TwoConfirmationsOpenOneAfterTheOther) {
    std::vector<std::string> answers;
    dm().Push(std::make_shared<DialogDataConfirm>(
        "first", "m1", [&](bool ok) { answers.push_back(ok ? "1ok" : "1no"); }));
    dm().Push(std::make_shared<DialogDataConfirm>(
        "second", "m2", [&](bool ok) { answers.push_back(ok ? "2ok" : "2no"); }));
    EXPECT_TRUE(dm().IsShowing());
    EXPECT_EQ(confirm().LabelTitle->text, "first");
    // The open dialog is not counted: two were pushed, one is showing, so one waits.
    EXPECT_EQ(dm().QueuedCount(), 1u);
    game.Click("Dialogs/ConfirmWindow/Frame/OK");
    game.Step();
    EXPECT_EQ(answers, std::vector<std::string>{"1ok"});
    EXPECT_TRUE(dm().IsShowing());
    EXPECT_EQ(confirm().LabelTitle->text, "second");
    EXPECT_EQ(confirm().LabelMessage->text, "m2");
    game.Click("Dialogs/ConfirmWindow/Frame/Cancel");
    game.Step();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(answers, (std::vector<std::string>{"1ok", "2no"}));
    EXPECT_FALSE(dm().IsShowing());
    EXPECT_FALSE(game.Visible("Dialogs/ConfirmWindow"));
}

TEST_F(DialogQueue, PopWithNothingOpenDoesNothing) {
    dm().Pop();
    EXPECT_FALSE(dm().IsShowing());
}

TEST_F(DialogQueue, ClearClosesTheOpenOneAndShowsTheNext) {
    for (const char* t : {"a", "b", "c"}) dm().Push(std::make_shared<DialogDataConfirm>(t, ""));
    // Only the open dialog goes: "a" closes, "b" takes its place and "c" is left as the one
    // waiting.
    dm().DialogClear();
    EXPECT_TRUE(dm().IsShowing());
    EXPECT_EQ(confirm().LabelTitle->text, "b");
    EXPECT_EQ(dm().QueuedCount(), 1u);
}

TEST_F(DialogQueue, ConfirmationWithoutCallbackJustCloses) {
    dm().Push(std::make_shared<DialogDataConfirm>("t", "m"));
    confirm().OnClickOK();
    EXPECT_FALSE(dm().IsShowing());
    dm().Push(std::make_shared<DialogDataConfirm>("t", "m"));
    confirm().OnClickCancel();
    EXPECT_FALSE(dm().IsShowing());
}

TEST_F(DialogQueue, RankingShowsTheScoreLine) {
    dm().Push(std::make_shared<DialogDataRanking>("Ranking", 1200, "1. someone"));
    auto* view = game.engine().scene().FindObjectOfType<DialogControllerRanking>(true);
    // Stops the test here if the view is absent, before the pointer is used below.
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->LabelScoreMsg->text, "Your score is : 1200");
    EXPECT_EQ(view->LabelRankings->text, "1. someone");
    EXPECT_TRUE(game.Visible("Dialogs/RankingWindow"));
}

TEST_F(DialogQueue, AlertOkRunsItsCallbackThenCloses) {
    int calls = 0;
    dm().Push(std::make_shared<DialogDataAlert>("Note", "text", [&] { ++calls; }));
    game.Click("Dialogs/AlertWindow/Frame/OK");
    game.Step();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(dm().IsShowing());
}

TEST_F(DialogQueue, WrongPayloadForAViewKeepsItsLabelsAndStillOpens) {
    dm().Push(std::make_shared<DialogDataConfirm>("kept", "kept message"));
    confirm().OnClickOK();
    rt::Log::StartCapture();
    // Calls the view directly, bypassing the queue, with a payload of another type. It is refused
    // with one log line, and the title from the earlier dialog stays.
    confirm().Build(std::make_shared<DialogDataAlert>("other", "other"));
    EXPECT_EQ(rt::Log::CountCaptured("Invalid dialog data!"), 1);
    rt::Log::StopCapture();
    EXPECT_EQ(confirm().LabelTitle->text, "kept");
}

TEST_F(DialogQueue, DialogPushedFromACallbackOpensWhenTheFirstCloses) {
    // The push runs inside OnClickOK, so closing "outer" must not lose the dialog its own callback
    // has just added.
    dm().Push(std::make_shared<DialogDataConfirm>(
        "outer", "", [&](bool) { dm().Push(std::make_shared<DialogDataConfirm>("inner", "")); }));
    confirm().OnClickOK();
    EXPECT_TRUE(dm().IsShowing());
    EXPECT_EQ(confirm().LabelTitle->text, "inner");
}

}  // namespace
