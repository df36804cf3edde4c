#include "runtime/ui/Dropdown.h"

#include <algorithm>

#include "runtime/scene/Engine.h"
#include "runtime/scene/Scene.h"
#include "runtime/ui/UiSystem.h"

namespace rt {

// The open list's stand-in at the top of the draw order: it paints the owner's items and
// hands it every click.
class Dropdown::ListLayer : public Widget {
  public:
    ListLayer() {
        stretch = true;
        raycastTarget = true;
    }

    // Reads null once the dropdown is destroyed, so each use checks it first.
    Ref<Dropdown> owner;

    // Late in the frame, so a list whose dropdown was hidden this frame is gone before the
    // GUI pass could swallow a click meant for what is now visible.
    void LateUpdate() override {
        Dropdown* d = owner.get();
        if (d && d->isActiveAndEnabled()) return;
        // A living but inactive dropdown still has items to deactivate, so it closes itself; if it
        // is gone, only this layer is left to remove.
        if (d) {
            d->Hide();
        } else {
            scene().Destroy(gameObject());
        }
    }

    void Draw(UiPainter& painter) override {
        if (Dropdown* d = owner.get()) d->DrawList(painter);
    }

    void OnPointerClick(const PointerEventInfo& e) override {
        if (Dropdown* d = owner.get()) {
            d->OnListClick(e.position);
        } else {
            scene().Destroy(gameObject());
        }
    }
};

// Clamped on every read because options is public and may shrink after a choice: a stored 4 with
// three options reads as 2.
int Dropdown::value() const {
    if (options.empty()) return 0;
    return std::clamp(value_, 0, static_cast<int>(options.size()) - 1);
}

void Dropdown::SetValue(int v, bool notify) {
    const int next = options.empty() ? 0 : std::clamp(v, 0, static_cast<int>(options.size()) - 1);
    const bool changed = next != value();
    // Stored before the handler runs, so the handler reads the new choice from value().
    value_ = next;
    if (changed && notify && onValueChanged) {
        auto callback = onValueChanged;  // the handler may replace onValueChanged while it runs
        callback();
    }
}

std::string Dropdown::CaptionText() const {
    return options.empty() ? std::string() : options[value()];
}

Widget* Dropdown::Item(int index) const {
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[index].get();
}

Widget& Dropdown::MakeItem(int index) {
    GameObject& o = scene().CreateObject("Item " + std::to_string(index), &transform());
    Widget& w = o.AddComponent<Widget>();
    w.raycastTarget = true;
    return w;
}

void Dropdown::Show() {
    if (expanded()) return;
    const int count = static_cast<int>(options.size());
    // items_ grows but never shrinks. After an opening with five options, one with three reuses
    // items 0 to 2 and the loop deactivates 3 and 4.
    if (static_cast<int>(items_.size()) < count) items_.resize(count);
    const float h = itemHeight > 0.0f ? itemHeight : size.y;
    for (int i = 0; i < static_cast<int>(items_.size()); ++i) {
        if (i >= count) {
            if (items_[i]) items_[i]->gameObject().SetActive(false);
            continue;
        }
        // Covers both a slot just added and an item whose widget has been destroyed since.
        if (!items_[i]) items_[i].Reset(&MakeItem(i));
        Widget& w = *items_[i];
        w.anchor = {0.5f, 0.0f};  // hangs from the dropdown's lower edge (y grows upwards)
        w.pivot = {0.5f, 1.0f};
        // With h at 40, item 2 starts 80 units below the dropdown's lower edge.
        w.offset = {0.0f, -h * static_cast<float>(i)};
        w.size = {size.x, h};
        w.gameObject().SetActive(true);
    }
    // Keyboard movement starts from the current choice, not from where the highlight was left last
    // time.
    highlight_ = value();
    GameObject& layer = scene().CreateObject(kBlockerName);
    layer.AddComponent<ListLayer>().owner.Reset(this);
    blocker_.Reset(&layer);
}

void Dropdown::Hide() {
    for (const Ref<Widget>& item : items_) {
        if (item) item->gameObject().SetActive(false);
    }
    if (GameObject* layer = blocker_.get()) layer->scene().Destroy(*layer);
    blocker_.Reset(nullptr);
}

void Dropdown::OnListClick(Vector2 position) {
    int chosen = -1;
    for (int i = 0; i < static_cast<int>(options.size()) && i < static_cast<int>(items_.size());
         ++i) {
        if (items_[i] && items_[i]->ScreenRect().Contains(position)) {
            chosen = i;
            break;
        }
    }
    Hide();
    engine().ui().NotePress();
    if (chosen >= 0) SetValue(chosen, true);
}

void Dropdown::Draw(UiPainter& painter) {
    const Rect r = ScreenRect();
    const float k = CanvasScale();
    const Color fill = pressed_ || expanded() ? pressedColor : normalColor;
    painter.FillRect(r, fill, 8.0f * k);
    if (outline.a > 0) painter.StrokeRect(r, outline, 2.0f * k, 8.0f * k);
    const float pad = 14.0f * k;
    const float arrowWidth = r.h;
    const Rect caption{r.x + pad, r.y, std::max(0.0f, r.w - arrowWidth - pad), r.h};
    const float textSize = TextPixels(fontSize);
    painter.Text(caption, CaptionText(), textSize, textColor, TextAlign::Left);
    const Rect arrow{r.x + r.w - arrowWidth, r.y, arrowWidth, r.h};
    painter.Text(arrow, expanded() ? "^" : "v", textSize, textColor, TextAlign::Center);
}

void Dropdown::DrawList(UiPainter& painter) {
    const float k = CanvasScale();
    const int count = std::min(static_cast<int>(options.size()), static_cast<int>(items_.size()));
    const float pad = 14.0f * k;
    // One opaque panel under all the items, so no seam between two of them shows what lies
    // below, whatever colours the items are given.
    Rect panel{};
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (Widget* item = items_[i].get()) {
            const Rect r = item->ScreenRect();
            if (first) {
                panel = r;
                first = false;
            } else {
                const float x0 = std::min(panel.x, r.x), y0 = std::min(panel.y, r.y);
                const float x1 = std::max(panel.x + panel.w, r.x + r.w);
                const float y1 = std::max(panel.y + panel.h, r.y + r.h);
                panel = Rect{x0, y0, x1 - x0, y1 - y0};
            }
        }
    }
    if (!first) {
        Color back = listColor;
        back.a = 1.0f;
        painter.FillRect(panel, back);
    }
    const float textSize = TextPixels(fontSize);
    for (int i = 0; i < count; ++i) {
        Widget* item = items_[i].get();
        if (!item) continue;
        const Rect r = item->ScreenRect();
        painter.FillRect(r, i == value() ? selectedColor : listColor);
        if (i == highlight_) painter.StrokeRect(r, Color{1.0f, 0.85f, 0.2f, 1.0f}, 3.0f * k);
        painter.Text(Rect{r.x + pad, r.y, std::max(0.0f, r.w - 2 * pad), r.h}, options[i], textSize,
                     textColor, TextAlign::Left);
    }
    if (!first) painter.StrokeRect(panel, outline, 2.0f * k);
}

void Dropdown::OnPointerDown(const PointerEventInfo&) { pressed_ = interactable; }
void Dropdown::OnPointerUp(const PointerEventInfo&) { pressed_ = false; }

void Dropdown::OnPointerClick(const PointerEventInfo&) {
    if (!interactable) return;
    engine().ui().NotePress();
    if (expanded()) {
        Hide();
    } else {
        Show();
    }
}

bool Dropdown::OnSubmit() {
    if (!interactable) return false;
    engine().ui().NotePress();
    if (!expanded()) {
        Show();
        return true;
    }
    const int chosen = highlight_;
    Hide();
    SetValue(chosen, true);
    return true;
}

bool Dropdown::OnNavigate(int step) {
    if (!expanded() || options.empty()) return false;
    // The highlight stops at the ends and does not wrap: on the last of three options, a step of 1
    // stays at 2. The step still counts as handled.
    highlight_ = std::clamp(highlight_ + step, 0, static_cast<int>(options.size()) - 1);
    return true;
}

bool Dropdown::OnCancel() {
    if (!expanded()) return false;
    Hide();
    return true;
}

void Dropdown::OnDestroy() {
    // The items are children and die with the dropdown, but the layer is a root object and has to
    // be destroyed separately.
    if (GameObject* layer = blocker_.get()) layer->scene().Destroy(*layer);
    blocker_.Reset(nullptr);
}

}  // namespace rt
