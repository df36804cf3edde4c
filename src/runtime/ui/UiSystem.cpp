/*
 * Finds the scene's active widgets and routes pointer, key and pad input to them, keeping track of
 * the focus, the open modal window and the pointer presses in progress. ProcessKeys first settles
 * the modal and the focus, then offers keys to a capturing widget, a text field, a focus ring or
 * menu navigation, consuming those that were used so the game does not act on them too.
 * ProcessInput pairs each press with its release to make clicks. Both sides, and Draw, rest on the
 * order of ActiveWidgets: later widgets lie on top.
 */
#include "runtime/ui/UiSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/InterfaceSounds.h"
#include "runtime/ui/ModalWindow.h"

namespace rt {
namespace {

// Walks depth first, parents before children, which makes the list the drawing order. An inactive
// or destroyed object cuts off its whole subtree, whereas a disabled widget drops only itself.
void Collect(GameObject& o, std::vector<Widget*>& out) {
    if (!o.activeInHierarchy() || o.destroyed()) return;
    for (const auto& c : o.components()) {
        if (auto* w = dynamic_cast<Widget*>(c.get()); w && w->enabled()) out.push_back(w);
    }
    for (Transform* child : o.transform().children()) Collect(child->gameObject(), out);
}

// Also sweeps out references that have become empty, so the lists do not gather dead entries.
template <class T>
void Forget(std::vector<Ref<T>>& list, const T* gone) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const Ref<T>& r) { return !r || r.get() == gone; }),
               list.end());
}

// The root object itself counts as inside.
bool Inside(const Component& c, const GameObject& root) {
    for (const Transform* t = &c.transform(); t; t = t->parent()) {
        if (&t->gameObject() == &root) return true;
    }
    return false;
}

bool Usable(const Widget* w) { return w && w->gameObject().activeInHierarchy() && w->enabled(); }

// Keys a focused text field hears, repeats included.
constexpr const char* kEditKeys[] = {"backspace", "delete", "left", "right", "home",
                                     "end",       "a",      "c",    "x",     "v"};
constexpr const char* kSubmitKeys[] = {"return", "keypad enter", "space"};

// Hands everything on to the real painter greyed, darkened and faded, so a control that
// cannot be used reads as such whatever colours it was given, its label included.
class DimmedPainter : public UiPainter {
  public:
    explicit DimmedPainter(UiPainter& to) : to_(to) {}
    void FillRect(const Rect& r, Color c, float rounding) override {
        to_.FillRect(r, UiSystem::Dim(c), rounding);
    }
    void StrokeRect(const Rect& r, Color c, float thickness, float rounding) override {
        to_.StrokeRect(r, UiSystem::Dim(c), thickness, rounding);
    }
    void Text(const Rect& r, const std::string& text, float pixelSize, Color c, TextAlign align,
              bool vCenter) override {
        to_.Text(r, text, pixelSize, UiSystem::Dim(c), align, vCenter);
    }
    void Texture(const Rect& r, const std::string& name, Color tint) override {
        to_.Texture(r, name, UiSystem::Dim(tint));
    }
    void Picture(const Rect& r, const std::shared_ptr<const ImageFile>& picture,
                 Color tint) override {
        to_.Picture(r, picture, UiSystem::Dim(tint));
    }
    void Circle(Vector2 center, float radius, Color c, bool filled) override {
        to_.Circle(center, radius, UiSystem::Dim(c), filled);
    }
    // Only colours are altered; measuring and clipping pass straight through, so a dimmed widget
    // is laid out exactly like a normal one.
    float TextWidth(const std::string& text, float pixelSize) override {
        return to_.TextWidth(text, pixelSize);
    }
    void PushClip(const Rect& r) override { to_.PushClip(r); }
    void PopClip() override { to_.PopClip(); }
    void SetTopLayer(bool top) override { to_.SetTopLayer(top); }

  private:
    UiPainter& to_;
};

}  // namespace

Color UiSystem::Dim(Color c) {
    // The weights add up to 1, so white has a grey of 1 and is darkened and faded but not shifted
    // in hue. Colours are pulled towards their own brightness before they are darkened.
    const float grey = 0.30f * c.r + 0.59f * c.g + 0.11f * c.b;
    auto toward = [&](float v) { return (v + (grey - v) * kDimGreying) * kDimDarkening; };
    return Color{toward(c.r), toward(c.g), toward(c.b), c.a * kDimFading};
}

std::vector<Widget*> UiSystem::ActiveWidgets() const {
    std::vector<Widget*> out;
    for (GameObject* root : engine_->scene().Roots()) Collect(*root, out);
    // An open modal window lies over everything and takes the pointer first, widgets built
    // after it included.
    if (const ModalWindow* modal = TopModal()) {
        // Moves the window's widgets to the end, where they are drawn last and hit first. The
        // partition has to be stable, as the order within each half is still the drawing order.
        std::stable_partition(out.begin(), out.end(),
                              [&](const Widget* w) { return !Inside(*w, modal->gameObject()); });
    }
    return out;
}

void UiSystem::SetSounds(InterfaceSounds* sounds) { sounds_.Reset(sounds); }
InterfaceSounds* UiSystem::sounds() const { return sounds_.get(); }

void UiSystem::NotePress() {
    if (InterfaceSounds* s = sounds_.get()) s->PlayPress();
}

void UiSystem::Register(ModalWindow* modal) { modals_.emplace_back(modal); }
void UiSystem::Unregister(ModalWindow* modal) { Forget(modals_, modal); }
void UiSystem::Register(MenuNavigation* menu) { menus_.emplace_back(menu); }
void UiSystem::Unregister(MenuNavigation* menu) { Forget(menus_, menu); }
void UiSystem::Register(FocusRing* ring) { rings_.emplace_back(ring); }
void UiSystem::Unregister(FocusRing* ring) { Forget(rings_, ring); }

// Searches from the latest registration backwards, so a ring added later takes over while it is
// active and an earlier one resumes after it.
FocusRing* UiSystem::ActiveRing() const {
    for (auto it = rings_.rbegin(); it != rings_.rend(); ++it) {
        FocusRing* r = it->get();
        if (r && r->enabled() && r->gameObject().activeInHierarchy()) return r;
    }
    return nullptr;
}

// At most one thing happens per call: a step, else Escape, else a press.
void UiSystem::RingKeys(FocusRing& ring) {
    Input& in = engine_->input();
    // Built afresh from the members that can take the focus now, so stepping skips disabled ones
    // without remembering a position.
    std::vector<Widget*> usable;
    for (const Ref<Widget>& m : ring.members) {
        if (Usable(m.get()) && m->Focusable()) usable.push_back(m.get());
    }
    const auto at = std::find(usable.begin(), usable.end(), focus_.get());
    const bool onMember = at != usable.end();

    int step = 0;
    if (in.GetKeyDownOrRepeat("tab")) {
        step = in.ShiftHeld() ? -1 : 1;
        in.ConsumeKey("tab");
    }
    // Backspace and the step button walk and still reach the game, which may hold them with
    // another button for a meaning of its own.
    if (in.GetKeyDownOrRepeat("backspace")) step = 1;
    if (ring.stepButton >= 0 && in.GetButtonDown(ring.stepButton)) step = 1;
    if (step != 0 && !usable.empty()) {
        const int n = static_cast<int>(usable.size());
        // The remainder of a negative number is negative in C++, hence the added n. With three
        // members, stepping back from 0 gives (-1 % 3 + 3) % 3 = 2. With no member focused, a
        // forward step starts at the first and a backward one at the last.
        const int next = onMember ? ((static_cast<int>(at - usable.begin()) + step) % n + n) % n
                                  : (step > 0 ? 0 : n - 1);
        SetFocus(usable[next], true);
        return;
    }

    if (in.GetKeyDown("escape")) {
        in.ConsumeKey("escape");
        if (onMember) {
            SetFocus(nullptr);
        } else if (ring.onEscape) {
            auto escape = ring.onEscape;  // it may open a window that changes the rings
            escape();
        }
        return;
    }

    // Only a member the keys put the focus on answers Enter: one the pointer pressed last
    // leaves Enter to the game.
    if (!onMember || !focusShown_) return;
    bool press = in.GetKeyDown("return") || in.GetKeyDown("keypad enter");
    if (ring.pressButton >= 0 && in.GetButtonDown(ring.pressButton)) press = true;
    if (!press) return;
    // Both Enter keys and the button are used up before the member acts, so the game does not take
    // the same press as its own.
    in.ConsumeKey("return");
    in.ConsumeKey("keypad enter");
    if (ring.pressButton >= 0) in.ConsumeButton(ring.pressButton);
    (*at)->OnSubmit();
}

// Looks at the scene as it is now, while modal_ holds what TrackModal last saw; a difference
// between the two is how it notices a change of window.
ModalWindow* UiSystem::TopModal() const {
    for (auto it = modals_.rbegin(); it != modals_.rend(); ++it) {
        ModalWindow* m = it->get();
        if (m && m->enabled() && m->gameObject().activeInHierarchy()) return m;
    }
    return nullptr;
}

bool UiSystem::InMenu() const {
    return std::any_of(menus_.begin(), menus_.end(), [](const Ref<MenuNavigation>& m) {
        return m && m->enabled() && m->gameObject().activeInHierarchy();
    });
}

std::vector<Rect> UiSystem::ControlRects() const {
    std::vector<Rect> out;
    for (const Widget* w : ActiveWidgets()) {
        if (!w->raycastTarget && !w->Focusable()) continue;
        // A stretched or full-screen widget would cover all the places an overlay could go, so it
        // is not counted as something to avoid.
        if (w->stretch || w->fullScreen) continue;
        out.push_back(w->ScreenRect());
    }
    return out;
}

Widget* UiSystem::HitTest(Vector2 p) const {
    const std::vector<Widget*> widgets = ActiveWidgets();
    // Goes backwards because the last drawn widget is the one on top under the pointer.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        if ((*it)->raycastTarget && (*it)->ScreenRect().Contains(p)) return *it;
    }
    return nullptr;
}

void UiSystem::SetFocus(Widget* w, bool shown) {
    Widget* old = focus_.get();
    // Set before the early return, so that focusing the same widget again can still show or hide
    // its outline.
    focusShown_ = w && shown;
    if (old == w) return;
    if (old) old->OnFocusChanged(false);
    // A widget that cannot take the focus clears it instead. The old widget has been told by then,
    // and the new one is told only once focus_ points to it.
    focus_.Reset(w && w->Focusable() ? w : nullptr);
    if (focus_) focus_->OnFocusChanged(true);
}

bool UiSystem::ModalOpen() const {
    // Reads the tracked window, so one that opens counts from the next TrackModal, while one that
    // turns inactive stops counting at once.
    const ModalWindow* m = modal_.get();
    return m && m->gameObject().activeInHierarchy();
}

bool UiSystem::TakesKeys() const {
    if (ModalOpen() || navigating_) return true;
    const Widget* f = focus_.get();
    return Usable(f) && f->TakesText();
}

std::vector<Widget*> UiSystem::Candidates(bool textOnly) const {
    const ModalWindow* modal = TopModal();
    std::vector<Widget*> out;
    for (Widget* w : ActiveWidgets()) {
        if (!w->Focusable() || (textOnly && !w->TakesText())) continue;
        // While a window is open, Tab, the arrows and the first focus are confined to its widgets.
        if (modal && !Inside(*w, modal->gameObject())) continue;
        out.push_back(w);
    }
    return out;
}

Widget* UiSystem::FirstFocus() const {
    const std::vector<Widget*> candidates = Candidates(false);
    // A preferred widget is accepted only if it can take the focus now; a disabled one falls
    // through to the first candidate.
    auto listed = [&](Widget* w) {
        return w && std::find(candidates.begin(), candidates.end(), w) != candidates.end();
    };
    if (ModalWindow* modal = TopModal()) {
        if (Widget* w = modal->defaultFocus.get(); listed(w)) return w;
    } else {
        for (const Ref<MenuNavigation>& m : menus_) {
            if (Widget* w = m ? m->firstFocus.get() : nullptr; listed(w)) return w;
        }
    }
    return candidates.empty() ? nullptr : candidates.front();
}

// A modal window that opens takes the focus; the one it took it from gets it back after.
void UiSystem::TrackModal() {
    ModalWindow* top = TopModal();
    if (top != modal_.get()) {
        // Remembers the focus only when no window was open before. A second window over the first
        // would otherwise store a widget of the first as the place to return to.
        if (top && !modal_) {
            focusBehindModal_ = focus_;
            focusBehindShown_ = focusShown_;
        }
        modal_.Reset(top);
        if (top) {
            if (InterfaceSounds* s = sounds_.get()) s->PlayOpen();
            SetFocus(FirstFocus(), true);
        } else {
            Widget* back = focusBehindModal_.get();
            // The widget behind may have been disabled or removed in the meantime, in which case
            // nothing gets the focus.
            SetFocus(Usable(back) ? back : nullptr, focusBehindShown_);
            focusBehindModal_.Reset(nullptr);
        }
    }
    // Reads as two cases: a focus that exists must still be usable, and a missing one needs
    // filling only while a window is open. An empty focus with a window open thus takes this
    // branch, so the next one never dereferences an empty focus_.
    if (focus_ ? !Usable(focus_.get()) || !focus_->Focusable() : top != nullptr) {
        SetFocus(top ? FirstFocus() : nullptr, top != nullptr);
    } else if (top && !Inside(*focus_, top->gameObject())) {
        SetFocus(FirstFocus(), true);
    }
}

// Escape, B or Back: the innermost thing open gives way first.
bool UiSystem::Back() {
    const std::vector<Widget*> widgets = ActiveWidgets();
    // Asks from the topmost widget down and stops at the first that had something to close.
    for (auto it = widgets.rbegin(); it != widgets.rend(); ++it) {
        if ((*it)->OnCancel()) return true;  // an open list closes
    }
    Widget* f = focus_.get();
    // Outside a window Escape leaves the text field; inside one it goes on to cancel the window.
    if (f && f->TakesText() && !modal_) {
        SetFocus(nullptr);
        return true;
    }
    if (ModalWindow* m = modal_.get()) {
        if (m->onCancel) {
            auto cancel = m->onCancel;  // the answer closes the window and may open the next
            cancel();
        }
        // A window without onCancel still reports the key as used, so Escape does not reach what
        // lies behind it.
        return true;
    }
    return false;
}

void UiSystem::Tab(int step, bool textOnly) {
    const std::vector<Widget*> candidates = Candidates(textOnly);
    if (candidates.empty()) return;
    const auto at = std::find(candidates.begin(), candidates.end(), focus_.get());
    const int n = static_cast<int>(candidates.size());
    int next = 0;
    if (at == candidates.end()) {
        // The focus may be on a widget that is not in the list, so the step enters from the
        // matching end.
        next = step > 0 ? 0 : n - 1;
    } else {
        // Wraps both ways: with four candidates, a step on from 3 gives 4 % 4 = 0 and a step back
        // from 0 gives 3.
        next = ((static_cast<int>(at - candidates.begin()) + step) % n + n) % n;
    }
    SetFocus(candidates[next], true);
}

// First to the nearest widget in the same row (or column) that way; with none there, to the
// nearest one whose centre lies within a narrow cone that way. Never to one far off to the
// side: from the end of a row the focus stays rather than leap to a corner of the screen.
void UiSystem::Move(Vector2 direction) {
    Widget* from = focus_.get();
    // The first push in any direction only brings the focus in, so there is a visible place to
    // move from.
    if (!from) {
        SetFocus(FirstFocus(), true);
        return;
    }
    const Rect fromRect = from->ScreenRect();
    const Vector2 origin = fromRect.Center();
    const bool sideways = direction.x != 0.0f;
    // The extent across the move, as (start, end).
    auto span = [&](const Rect& r) {
        return sideways ? Vector2(r.y, r.y + r.h) : Vector2(r.x, r.x + r.w);
    };
    const Vector2 fromSpan = span(fromRect);
    Widget* bestInLine = nullptr;
    Widget* bestInCone = nullptr;
    float inLineScore = std::numeric_limits<float>::max();
    float inConeScore = std::numeric_limits<float>::max();
    for (Widget* w : Candidates(false)) {
        if (w == from) continue;
        const Rect r = w->ScreenRect();
        const Vector2 d = r.Center() - origin;
        const float along = glm::dot(d, direction);
        // Drops what lies behind or level with the start; a centre must be more than one pixel
        // ahead.
        if (along <= 1.0f) continue;
        // The direction is a unit vector along one axis, so this cross product is the distance to
        // the side.
        const float across = std::fabs(d.x * direction.y - d.y * direction.x);
        // Sideways distance costs double. Going right, a centre 100 ahead scores 100, while one 60
        // ahead and 30 aside scores 60 + 2 * 30 = 120 and loses to it within the same group.
        const float score = along + 2.0f * across;
        const Vector2 s = span(r);
        // The extents must truly overlap; rows that only touch do not count as one.
        const bool inLine = s.x < fromSpan.y && s.y > fromSpan.x;
        if (inLine && score < inLineScore) {
            inLineScore = score;
            bestInLine = w;
        } else if (!inLine && across <= kMoveCone * along && score < inConeScore) {
            inConeScore = score;
            bestInCone = w;
        }
    }
    // A widget in line wins over one in the cone whatever their scores.
    Widget* best = bestInLine ? bestInLine : bestInCone;
    SetFocus(best ? best : from, true);
}

// Reports a direction only when it changes, so a stick held over moves the focus once. Coming back
// to the centre yields zero, which arms the next push; an exact diagonal counts as vertical.
Vector2 UiSystem::StickStep() {
    const Input& in = engine_->input();
    const Vector2 stick(in.GetAxisRaw("Horizontal"), in.GetAxisRaw("Vertical"));
    auto dir = [](Vector2 v) {
        if (std::fabs(v.x) < kStickStep && std::fabs(v.y) < kStickStep) return Vector2(0.0f);
        return std::fabs(v.x) > std::fabs(v.y) ? Vector2(v.x > 0 ? 1.0f : -1.0f, 0.0f)
                                               : Vector2(0.0f, v.y > 0 ? 1.0f : -1.0f);
    };
    const Vector2 now = dir(stick), before = dir(lastStick_);
    lastStick_ = stick;
    return now != before ? now : Vector2(0.0f);
}

void UiSystem::ProcessKeys() {
    Input& in = engine_->input();
    // Has to run first: whether keys navigate, and which widget hears them, both depend on the
    // window and focus it settles.
    TrackModal();
    navigating_ = modal_ || InMenu();
    Widget* f = focus_.get();
    if (f && f->CapturesKeys()) {
        for (const std::string& key : in.KeysDown()) {
            in.ConsumeKey(key);
            f->OnCapturedKey(key);
            // A key may end the capture or move the focus, and the keys after it then belong to
            // normal handling, not to this widget.
            if (focus_.get() != f || !f->CapturesKeys()) break;
        }
        // The pad cannot be bound here; its B lets go of the capture as Escape does.
        if (focus_.get() == f && f->CapturesKeys() && in.GetButtonDown(kPadCancel)) {
            in.ConsumeButton(kPadCancel);
            f->OnCancel();
        }
        return;
    }
    const bool text = f && f->TakesText();

    if (text) {
        if (!in.textTyped().empty()) f->OnText(in.textTyped());
        for (const char* key : kEditKeys) {
            // Consumed only if the field used it, so a key that OnKey declines stays available to
            // the rest.
            if (in.GetKeyDownOrRepeat(key) && f->OnKey(key)) in.ConsumeKey(key);
        }
    }

    const bool padBack = in.GetButtonDown(kPadCancel);
    if (navigating_ || text) {
        if (in.GetKeyDown("escape") || (navigating_ && padBack)) {
            // When nothing gives way, the key is left unconsumed for the game.
            if (Back()) {
                in.ConsumeKey("escape");
                in.ConsumeButton(kPadCancel);
            }
        }
        if (in.GetKeyDownOrRepeat("tab")) {
            // Outside a menu or window, Tab visits text fields only, leaving the other controls
            // alone.
            Tab(in.ShiftHeld() ? -1 : 1, !navigating_);
            in.ConsumeKey("tab");
        }
    }
    // Back and Tab may have moved or cleared the focus.
    f = focus_.get();
    if (!navigating_) {
        // Still tells whether a field had the focus at the start, so the Escape or Tab that just
        // left it does not drive the ring as well.
        if (!text) {
            if (FocusRing* ring = ActiveRing()) RingKeys(*ring);
            f = focus_.get();
        }
        if (f && f->TakesText() && (in.GetKeyDown("return") || in.GetKeyDown("keypad enter"))) {
            f->OnSubmit();
            in.ConsumeKey("return");
            in.ConsumeKey("keypad enter");
        }
        // Kept current while not navigating, so a stick already held over when a menu opens is not
        // taken for a new push.
        lastStick_ = Vector2(in.GetAxisRaw("Horizontal"), in.GetAxisRaw("Vertical"));
        return;
    }

    const bool inField = f && f->TakesText();
    Vector2 direction = StickStep();
    struct Way {
        const char* key;
        int button;
        Vector2 direction;
        bool sideways;
    };
    const Way ways[] = {{"up", kPadUp, {0, 1}, false},
                        {"down", kPadDown, {0, -1}, false},
                        {"left", kPadLeft, {-1, 0}, true},
                        {"right", kPadRight, {1, 0}, true}};
    // A modal window leaves the d-pad alone: the key capture must see every button but the
    // two that answer it (the stick still moves between its buttons).
    const bool dpad = !modal_;
    // A key or button overrides the stick, and when several are down the last one in the table
    // decides the direction; each one used is consumed.
    for (const Way& w : ways) {
        // In a field Left and Right move the cursor; the pad still moves the focus.
        const bool key = !(inField && w.sideways) && in.GetKeyDownOrRepeat(w.key);
        const bool button = dpad && in.GetButtonDown(w.button);
        if (key || button) {
            direction = w.direction;
            if (key) in.ConsumeKey(w.key);
            if (button) in.ConsumeButton(w.button);
        }
    }
    if (direction != Vector2(0.0f)) {
        // Up has a positive y but means the previous entry, hence -1.
        const int step = direction.y > 0 ? -1 : 1;
        // The focused widget is offered the direction first, so a slider can change its value;
        // only if it declines does the focus move.
        const bool used = f && (direction.x == 0.0f ? f->OnNavigate(step)
                                                    : f->OnSlide(direction.x > 0.0f ? 1 : -1));
        if (!used) Move(direction);
        // Shows the outline even when the widget used the key itself, since a focus taken by a
        // click is unshown until then.
        focusShown_ = focus_ != nullptr;
    }

    bool submit = in.GetButtonDown(kPadSubmit);
    for (const char* key : kSubmitKeys) {
        if (inField && std::string_view(key) == "space") continue;  // a field types it
        if (in.GetKeyDown(key)) {
            submit = true;
            in.ConsumeKey(key);
        }
    }
    if (submit) {
        in.ConsumeButton(kPadSubmit);
        // Fetched again because Move may have shifted the focus in this same call; the press goes
        // to the new widget. With no focus, the press merely brings it in.
        f = focus_.get();
        if (!f) {
            SetFocus(FirstFocus(), true);
        } else {
            focusShown_ = true;
            f->OnSubmit();
        }
    }
}

void UiSystem::ProcessInput() {
    Input& in = engine_->input();
    for (const PointerEvent& e : in.pointerEvents()) {
        PointerEventInfo info{e.pointerId, e.position, e.position};
        switch (e.type) {
            case PointerEvent::Type::Down: {
                focusShown_ = false;  // back to the pointer: the keyboard's outline goes
                Widget* w = HitTest(e.position);
                // Forgets an earlier press of this pointer whose release never arrived, so a
                // pointer has one press at most and Up finds the right one.
                presses_.erase(
                    std::remove_if(presses_.begin(), presses_.end(),
                                   [&](const Press& p) { return p.pointerId == e.pointerId; }),
                    presses_.end());
                if (!w) {
                    if (e.pointerId == -1 && !ModalOpen()) SetFocus(nullptr);
                    break;
                }
                presses_.push_back(Press{e.pointerId, Ref<Widget>(w), e.position});
                w->OnPointerDown(info);
                break;
            }
            case PointerEvent::Type::Move: {
                // The pressed widget keeps getting the drag after the pointer leaves its
                // rectangle, which lets a slider follow a pointer that strays off it.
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
                // Copied because the erase invalidates the iterator, and removed before the
                // callbacks so the press is already over when they run.
                Press press = *it;
                presses_.erase(it);
                Widget* w = press.widget.get();
                if (!w) break;
                info.pressPosition = press.pressPosition;
                w->OnPointerUp(info);
                // OnPointerUp may have removed the widget, so the reference is tested again. A
                // click also needs the release to land on the widget that was pressed; sliding off
                // it first cancels the click.
                if (press.widget && HitTest(e.position) == press.widget.get()) {
                    // In a menu a clicked control takes the (unshown) focus too, so the
                    // keyboard carries on from where the mouse left off.
                    if (w->TakesText() || (navigating_ && w->Focusable())) SetFocus(w);
                    w->OnPointerClick(info);
                }
                break;
            }
        }
    }
}

void UiSystem::Draw() {
    if (!painter_) return;
    DimmedPainter dimmed(*painter_);
    for (Widget* w : ActiveWidgets()) w->Draw(w->Dimmed() ? dimmed : *painter_);
    // The outline comes after all the widgets, so no neighbour covers it.
    Widget* f = focus_.get();
    if (focusShown_ && Usable(f)) {
        const float k = f->CanvasScale();
        const Rect r = f->ScreenRect();
        // The outline stands 6 canvas units off on all sides: at k 1, a control of 100 x 40 gets
        // one of 112 x 52.
        const float pad = 6.0f * k;
        painter_->StrokeRect(Rect{r.x - pad, r.y - pad, r.w + 2 * pad, r.h + 2 * pad},
                             Color{1.0f, 0.85f, 0.2f, 1.0f}, 5.0f * k, 14.0f * k);
    }
}

}  // namespace rt
