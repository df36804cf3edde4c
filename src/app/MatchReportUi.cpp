/*
 * Turns the live scene into JSON: an array of widgets and an array of open dialogs. BuildUiReport
 * asks the scene for its widgets, Entry makes an object of each or null for a kind that is left
 * out, and the clock's drawn text is appended after them. Dialogs come from two sources, first the
 * queue's current one and then the services windows. Both arrays name an object by the path PathOf
 * builds, so a reader can match a dialog with the widgets below it by prefix.
 */
#include "app/MatchReportUi.h"

#include <algorithm>
#include <string>

#include "game/lobby/DialogController.h"
#include "game/lobby/DialogManager.h"
#include "game/match/GameTimerGui.h"
#include "game/scenes/ServicesScreens.h"
#include "runtime/ui/Button.h"
#include "runtime/ui/Dropdown.h"
#include "runtime/ui/InputField.h"
#include "runtime/ui/Label.h"
#include "runtime/ui/Toggle.h"

namespace {

// Built from the object upwards, each parent's name put in front. Siblings of the same name give
// equal paths, so a path need not be unique.
std::string PathOf(const rt::Transform& t) {
    std::string path = t.gameObject().name();
    for (const rt::Transform* p = t.parent(); p; p = p->parent())
        path = p->gameObject().name() + "/" + path;
    return path;
}

// A button's text is the first label among its children.
std::string ButtonText(const rt::Button& b) {
    // Direct children only: a label deeper down is not found, and the text is then empty.
    for (const rt::Transform* c : b.transform().children()) {
        if (const auto* l = c->gameObject().GetComponent<rt::Label>()) return l->text;
    }
    return {};
}

// Partial overlap is enough. The comparisons are strict, so a widget that only touches an edge is
// off the screen: with x = -50 and w = 50, x + w is 0 and the test fails. A rect without area
// fails too.
bool OnScreen(const rt::Widget& w, const rt::Screen& screen) {
    const rt::Rect r = w.ScreenRect();
    return r.w > 0.0f && r.h > 0.0f && r.x < static_cast<float>(screen.width) && r.x + r.w > 0.0f &&
           r.y < static_cast<float>(screen.height) && r.y + r.h > 0.0f;
}

nlohmann::json Entry(const rt::Widget& w, const rt::Screen& screen) {
    nlohmann::json j;
    std::string kind, text;
    bool interactable = false;
    if (const auto* l = dynamic_cast<const rt::Label*>(&w)) {
        kind = "label";
        text = l->text;
    } else if (const auto* b = dynamic_cast<const rt::Button*>(&w)) {
        kind = "button";
        text = ButtonText(*b);
        interactable = b->interactable;
    } else if (const auto* f = dynamic_cast<const rt::InputField*>(&w)) {
        kind = "textField";
        // One star per byte of the text, so the report gives away the length but not the
        // characters.
        text = f->password ? std::string(f->text.size(), '*') : f->text;
        interactable = f->interactable;
        j["password"] = f->password;
    } else if (const auto* t = dynamic_cast<const rt::Toggle*>(&w)) {
        kind = "toggle";
        text = t->text;
        interactable = t->interactable;
        j["isOn"] = t->isOn;
    } else if (const auto* d = dynamic_cast<const rt::Dropdown*>(&w)) {
        kind = "dropdown";
        text = d->CaptionText();
        interactable = d->interactable;
        j["value"] = d->value();
    } else {
        return nullptr;  // images and panels carry nothing to read or press
    }
    j["path"] = PathOf(w.transform());
    j["kind"] = kind;
    j["text"] = text;
    const rt::Rect r = w.ScreenRect();
    j["rect"] = {r.x, r.y, r.w, r.h};  // pixels, origin bottom-left
    // The two flags can differ: a widget moved off the screen stays enabled and may still be
    // interactable, yet is not visible. A label keeps the initial false for interactable.
    j["visible"] = w.enabled() && OnScreen(w, screen);
    j["interactable"] = interactable && w.enabled();
    return j;
}

// The first label called `name` under `t`, searched depth first.
const rt::Label* LabelNamed(const rt::Transform& t, const std::string& name) {
    // Each child is tested before its own subtree, and that subtree before the next sibling. `t`
    // itself is not tested.
    for (const rt::Transform* c : t.children()) {
        const auto* l = c->gameObject().GetComponent<rt::Label>();
        if (l && c->gameObject().name() == name) return l;
        if (const rt::Label* below = LabelNamed(*c, name)) return below;
    }
    return nullptr;
}

// The game-services provider's own windows are dialogs too, though the dialog queue does not
// hold them: the sign-in dialog, the leaderboard, the achievements and the saved-game picker.
void AddServicesWindows(rt::Engine& engine, nlohmann::json& list) {
    for (const ServicesScreens* s : engine.scene().FindObjectsOfType<ServicesScreens>()) {
        // One row per window, pairing it with the label that holds its message, so the loop below
        // can treat them alike.
        const struct {
            const rt::GameObject* window;
            const char* kind;
            const rt::Label* message;
        } windows[] = {
            {s->signInWindow, "signIn", s->message},
            {s->boardWindow, "leaderboard", s->boardStatus},
            {s->achievementWindow, "achievements", s->achievementStatus},
            {s->pickerWindow, "picker", s->pickerStatus},
        };
        for (const auto& w : windows) {
            // activeInHierarchy is also false when a parent is inactive, so a window inside a
            // hidden panel counts as closed.
            if (!w.window || !w.window->activeInHierarchy()) continue;
            const rt::Label* title = LabelNamed(w.window->transform(), "Title");
            // Braced pairs that each start with a string become a JSON object. A missing label
            // gives an empty string, so the keys are there in every entry.
            list.push_back({{"kind", w.kind},
                            {"path", PathOf(w.window->transform())},
                            {"title", title ? title->text : std::string()},
                            {"message", w.message ? w.message->text : std::string()}});
        }
    }
}

// The dialog the queue shows, if any.
void AddQueuedDialog(nlohmann::json& list) {
    const DialogController* c = DialogManager::Instance().current();
    if (!c || !c->Visible()) return;
    nlohmann::json d;
    const rt::Label* title = nullptr;
    const rt::Label* message = nullptr;
    // The label fields belong to the concrete classes, so the class has to be found first. A
    // controller of another class is still listed, with empty title and message and no "kind".
    if (const auto* a = dynamic_cast<const DialogControllerAlert*>(c)) {
        d["kind"] = "alert";
        title = a->LabelTitle;
        message = a->LabelMessage;
    } else if (const auto* f = dynamic_cast<const DialogControllerConfirm*>(c)) {
        d["kind"] = "confirm";
        title = f->LabelTitle;
        message = f->LabelMessage;
    } else if (const auto* r = dynamic_cast<const DialogControllerRanking*>(c)) {
        d["kind"] = "ranking";
        title = r->LabelTitle;
        message = r->LabelScoreMsg;
    }
    d["path"] = PathOf(c->transform());
    d["title"] = title ? title->text : std::string();
    d["message"] = message ? message->text : std::string();
    list.push_back(d);
}

nlohmann::json OpenDialogs(rt::Engine& engine) {
    // An explicit array, so that no open dialog comes out as [] and not as null.
    nlohmann::json list = nlohmann::json::array();
    AddQueuedDialog(list);
    AddServicesWindows(engine, list);
    return list;
}

}  // namespace

nlohmann::json BuildUiReport(rt::Engine& engine) {
    nlohmann::json widgets = nlohmann::json::array();
    for (const rt::Widget* w : engine.scene().FindObjectsOfType<rt::Widget>()) {
        nlohmann::json e = Entry(*w, engine.screen());
        // Null is Entry's answer for a kind it does not report; the widget is dropped and leaves
        // no gap in the array.
        if (!e.is_null()) widgets.push_back(std::move(e));
    }
    // The match clock is drawn by the immediate-mode HUD, not by a widget: listed as the text
    // its last pass drew.
    for (const GameTimerGui* clock : engine.scene().FindObjectsOfType<GameTimerGui>()) {
        // These entries carry no "rect", unlike the widgets' ones.
        widgets.push_back({{"path", PathOf(clock->transform())},
                           {"kind", "hudLabel"},
                           {"text", clock->shownText},
                           {"visible", clock->enabled() && !clock->shownText.empty()},
                           {"interactable", false}});
    }
    return {{"widgets", widgets}, {"dialogs", OpenDialogs(engine)}};
}
