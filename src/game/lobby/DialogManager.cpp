#include "game/lobby/DialogManager.h"

#include "runtime/core/Log.h"

const std::function<void()> DialogManager::noopCallback = [] {};

DialogManager& DialogManager::Instance() {
    static DialogManager* instance = new DialogManager();  // lives as long as the process
    return *instance;
}

void DialogManager::Regist(DialogType type, DialogController* view) {
    controllers_[type].Reset(view);
}

void DialogManager::Push(std::shared_ptr<DialogData> data) {
    if (!data) return;
    queue_.push_back(std::move(data));
    if (!current_.get()) ShowNext();
}

void DialogManager::ShowNext() {
    // A payload whose kind has no view in this scene could never be answered: drop it so the
    // other kinds keep working.
    while (!queue_.empty()) {
        std::shared_ptr<DialogData> data = queue_.front();
        auto it = controllers_.find(data->Type);
        DialogController* view = it == controllers_.end() ? nullptr : it->second.get();
        if (!view) {
            rt::Log::Error("no dialog view registered for this kind of dialog; dropped");
            queue_.pop_front();
            continue;
        }
        current_.Reset(view);
        view->Build(data);
        view->Show(noopCallback);
        queue_.pop_front();
        return;
    }
}

void DialogManager::Pop() {
    DialogController* view = current_.get();
    if (!view) return;
    view->Close([this] {
        current_.Reset(nullptr);
        if (!queue_.empty()) ShowNext();
    });
}

void DialogManager::ResetForTesting() {
    queue_.clear();
    controllers_.clear();
    current_.Reset(nullptr);
}
