#include "runtime/ui/UiSystem.h"

#include <algorithm>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"

namespace rt {
namespace {
void Collect(GameObject& o, std::vector<Widget*>& out) {
    if (!o.activeInHierarchy() || o.destroyed()) return;
    for (const auto& c : o.components()) {
        if (auto* w = dynamic_cast<Widget*>(c.get()); w && w->enabled()) out.push_back(w);
    }
    for (Transform* child : o.transform().children()) Collect(child->gameObject(), out);
}
}  // namespace

std::vector<Widget*> UiSystem::ActiveWidgets() const {
    std::vector<Widget*> out;
    for (GameObject* root : engine_->scene().Roots()) Collect(*root, out);
    return out;
}

Widget* UiSystem::HitTest(Vector2 p) const {
    const std::vector<Widget*> widgets = ActiveWidgets();
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        if ((*it)->raycastTarget && (*it)->ScreenRect().Contains(p)) return *it;
    }
    return nullptr;
}

void UiSystem::SetFocus(Widget* w) {
    Widget* old = focus_.get();
    if (old == w) return;
    if (old) old->OnFocusChanged(false);
    focus_.Reset(w && w->Focusable() ? w : nullptr);
    if (focus_) focus_->OnFocusChanged(true);
}

void UiSystem::ProcessInput() {
    Input& in = engine_->input();
    for (const PointerEvent& e : in.pointerEvents()) {
        PointerEventInfo info{e.pointerId, e.position, e.position};
        switch (e.type) {
            case PointerEvent::Type::Down: {
                Widget* w = HitTest(e.position);
                presses_.erase(std::remove_if(presses_.begin(), presses_.end(),
                                              [&](const Press& p) { return p.pointerId == e.pointerId; }),
                               presses_.end());
                if (!w) {
                    if (e.pointerId == -1) SetFocus(nullptr);
                    break;
                }
                presses_.push_back(Press{e.pointerId, Ref<Widget>(w), e.position});
                w->OnPointerDown(info);
                break;
            }
            case PointerEvent::Type::Move: {
                for (Press& p : presses_) {
                    if (p.pointerId == e.pointerId && p.widget) {
                        info.pressPosition = p.pressPosition;
                        p.widget->OnDrag(info);
                    }
                }
                break;
            }
            case PointerEvent::Type::Up: {
                auto it = std::find_if(presses_.begin(), presses_.end(),
                                       [&](const Press& p) { return p.pointerId == e.pointerId; });
                if (it == presses_.end()) break;
                Press press = *it;
                presses_.erase(it);
                Widget* w = press.widget.get();
                if (!w) break;
                info.pressPosition = press.pressPosition;
                w->OnPointerUp(info);
                if (press.widget && HitTest(e.position) == press.widget.get()) {
                    if (w->Focusable()) SetFocus(w);
                    w->OnPointerClick(info);
                }
                break;
            }
        }
    }
    if (Widget* f = focus_.get(); f && f->gameObject().activeInHierarchy()) {
        if (!in.textTyped().empty()) f->OnText(in.textTyped());
        for (const char* key : {"backspace", "return", "keypad enter", "escape"}) {
            if (focus_ && in.GetKeyDown(key)) focus_->OnKey(key);
        }
    }
}

void UiSystem::Draw() {
    if (!painter_) return;
    for (Widget* w : ActiveWidgets()) w->Draw(*painter_);
}

}  // namespace rt
