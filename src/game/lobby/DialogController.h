#pragma once
#include <functional>
#include <memory>

#include "game/lobby/DialogData.h"
#include "runtime/scene/Component.h"
#include "runtime/ui/Label.h"

// The view of one kind of dialog: a window object it shows and hides, and the labels it fills.
class DialogController : public rt::Component {
  public:
    rt::Transform* window = nullptr;

    bool Visible() const;
    void SetVisible(bool visible);
    // Both finish within the call: a dialog opens and closes in the frame it is asked to.
    void Show(const std::function<void()>& callback);
    void Close(const std::function<void()>& callback);

    virtual void Build(const std::shared_ptr<DialogData>& data);
};

class DialogControllerAlert : public DialogController {
  public:
    rt::Label* LabelTitle = nullptr;
    rt::Label* LabelMessage = nullptr;
    std::shared_ptr<DialogDataAlert> Data;

    void Start() override;
    void Build(const std::shared_ptr<DialogData>& data) override;
    void OnClickOK();
};

class DialogControllerConfirm : public DialogController {
  public:
    rt::Label* LabelTitle = nullptr;
    rt::Label* LabelMessage = nullptr;
    std::shared_ptr<DialogDataConfirm> Data;

    void Start() override;
    void Build(const std::shared_ptr<DialogData>& data) override;
    void OnClickOK();
    void OnClickCancel();
};

class DialogControllerRanking : public DialogController {
  public:
    rt::Label* LabelTitle = nullptr;
    rt::Label* LabelScoreMsg = nullptr;
    rt::Label* LabelRankings = nullptr;
    std::shared_ptr<DialogDataRanking> Data;

    void Start() override;
    void Build(const std::shared_ptr<DialogData>& data) override;
    void OnClickOK();
    void OnClickCancel();
};
