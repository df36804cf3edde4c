/*
 * Payloads for the modal dialogs: what to show and whom to call with the answer. Each subclass
 * fixes its own DialogType, by which DialogManager picks the registered view, and that view casts
 * the payload back to the subclass.
 */
#pragma once
#include <functional>
#include <string>

enum class DialogType { Alert = 0, Confirm = 1, Ranking = 2 };

class DialogData {
  public:
    explicit DialogData(DialogType type) : Type(type) {}
    /* The virtual destructor also makes the type polymorphic, which the views' dynamic casts
       require. */
    virtual ~DialogData() = default;
    DialogType Type;
};

class DialogDataAlert : public DialogData {
  public:
    DialogDataAlert(std::string title, std::string message, std::function<void()> callback = {})
        : DialogData(DialogType::Alert),
          Title(std::move(title)),
          Message(std::move(message)),
          Callback(std::move(callback)) {}
    std::string Title;
    std::string Message;
    /* May be empty; the view checks it before calling. */
    std::function<void()> Callback;
};

class DialogDataConfirm : public DialogData {
  public:
    DialogDataConfirm(std::string title, std::string message,
                      std::function<void(bool)> callback = {})
        : DialogData(DialogType::Confirm),
          Title(std::move(title)),
          Message(std::move(message)),
          Callback(std::move(callback)) {}
    std::string Title;
    std::string Message;
    /* Receives true for OK and false for Cancel. */
    std::function<void(bool)> Callback;
};

class DialogDataRanking : public DialogData {
  public:
    DialogDataRanking(std::string title, int score, std::string rankings,
                      std::function<void(bool)> callback = {})
        : DialogData(DialogType::Ranking),
          Title(std::move(title)),
          Score(score),
          Callback(std::move(callback)),
          rankings(std::move(rankings)) {}
    std::string Title;
    int Score;
    std::function<void(bool)> Callback;
    std::string rankings;
};
