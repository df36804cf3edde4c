/*
 * Fills and shows the dialog windows and reports the user's answer. Each concrete view registers
 * itself with DialogManager in Start; the manager then calls Build with the payload and Show to
 * open the window. A click runs the payload's callback and then Pop, which closes the view and
 * brings up the next waiting dialog.
 */
#include "game/lobby/DialogController.h"

#include "game/lobby/DialogManager.h"
#include "runtime/core/Log.h"
#include "runtime/scene/GameObject.h"

bool DialogController::Visible() const { return window && window->gameObject().activeSelf(); }

void DialogController::SetVisible(bool visible) {
    if (window) window->gameObject().SetActive(visible);
}

void DialogController::Show(const std::function<void()>& callback) {
    SetVisible(true);
    if (callback) callback();
}

// The window is hidden before the callback runs. DialogManager shows the next dialog from that
// callback, possibly in this same view, and hiding afterwards would close it again.
void DialogController::Close(const std::function<void()>& callback) {
    SetVisible(false);
    if (callback) callback();
}

void DialogController::Build(const std::shared_ptr<DialogData>& /*data*/) {}

namespace {
void SetText(rt::Label* label, const std::string& text) {
    if (label) label->text = text;
}
}  // namespace

void DialogControllerAlert::Start() { DialogManager::Instance().Regist(DialogType::Alert, this); }

void DialogControllerAlert::Build(const std::shared_ptr<DialogData>& data) {
    // The payload arrives as the base type; the cast gives null for another kind or a null
    // pointer, and the labels then stay unchanged.
    auto typed = std::dynamic_pointer_cast<DialogDataAlert>(data);
    if (!typed) {
        rt::Log::Error("Invalid dialog data!");
        return;
    }
    Data = typed;
    SetText(LabelTitle, Data->Title);
    SetText(LabelMessage, Data->Message);
}

// The callback runs before Pop because Pop may build the next alert into this view and replace
// Data. A dialog pushed by the callback waits in the queue, as this one is still current, and Pop
// then shows it.
void DialogControllerAlert::OnClickOK() {
    if (Data && Data->Callback) Data->Callback();
    DialogManager::Instance().Pop();
}

void DialogControllerConfirm::Start() {
    DialogManager::Instance().Regist(DialogType::Confirm, this);
}

void DialogControllerConfirm::Build(const std::shared_ptr<DialogData>& data) {
    auto typed = std::dynamic_pointer_cast<DialogDataConfirm>(data);
    if (!typed) {
        rt::Log::Error("Invalid dialog data!");
        return;
    }
    Data = typed;
    SetText(LabelTitle, Data->Title);
    SetText(LabelMessage, Data->Message);
}

void DialogControllerConfirm::OnClickOK() {
    if (Data && Data->Callback) Data->Callback(true);
    rt::Log::Info("OnClickOK");
    DialogManager::Instance().Pop();
}

// Cancel differs from OK only in passing false to the callback.
void DialogControllerConfirm::OnClickCancel() {
    if (Data && Data->Callback) Data->Callback(false);
    DialogManager::Instance().Pop();
}

void DialogControllerRanking::Start() {
    DialogManager::Instance().Regist(DialogType::Ranking, this);
}

void DialogControllerRanking::Build(const std::shared_ptr<DialogData>& data) {
    auto typed = std::dynamic_pointer_cast<DialogDataRanking>(data);
    if (!typed) {
        rt::Log::Error("Invalid dialog data!");
        return;
    }
    Data = typed;
    SetText(LabelTitle, Data->Title);
    SetText(LabelScoreMsg, "Your score is : " + std::to_string(Data->Score));
    // The rankings text is shown exactly as the payload carries it.
    SetText(LabelRankings, Data->rankings);
}

void DialogControllerRanking::OnClickOK() {
    if (Data && Data->Callback) Data->Callback(true);
    rt::Log::Info("OnClickOK");
    DialogManager::Instance().Pop();
}

void DialogControllerRanking::OnClickCancel() {
    if (Data && Data->Callback) Data->Callback(false);
    DialogManager::Instance().Pop();
}
