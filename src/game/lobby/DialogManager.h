#pragma once
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "game/lobby/DialogController.h"
#include "game/lobby/DialogData.h"
#include "runtime/scene/GameObject.h"

// The process-wide queue of modal dialogs: one shows at a time, the rest wait in order.
class DialogManager {
  public:
    static DialogManager& Instance();

    void Regist(DialogType type, DialogController* view);
    void Push(std::shared_ptr<DialogData> data);
    void ShowNext();
    void Pop();
    bool IsShowing() const { return current_.get() != nullptr; }
    void DialogClear() { Pop(); }

    size_t QueuedCount() const { return queue_.size(); }
    DialogController* current() const { return current_.get(); }
    // Forgets everything; for tests that start from a clean process state.
    void ResetForTesting();

  private:
    DialogManager() = default;

    std::deque<std::shared_ptr<DialogData>> queue_;
    std::map<DialogType, rt::Ref<DialogController>> controllers_;
    rt::Ref<DialogController> current_;
    static const std::function<void()> noopCallback;
};
