#pragma once
#include <functional>
#include <string>
#include <vector>

#include "runtime/scene/GameObject.h"
#include "runtime/ui/Widget.h"

namespace rt {

// A choice among text options. It shows the chosen option with an arrow; a click opens the
// list of options below it, one child widget per option named "Item 0", "Item 1", ...
//
// While open, a full-screen layer (a root object named kBlockerName, made last so that it is
// drawn over and hit before every other widget) paints the list and takes every click: a
// click on an item chooses it and closes the list, a click anywhere else only closes it and
// reaches nothing underneath. The list closes on its own when the dropdown goes inactive.
class Dropdown : public Widget {
  public:
    static constexpr const char* kBlockerName = "Dropdown Blocker";

    Dropdown() { raycastTarget = true; }

    std::vector<std::string> options;
    bool interactable = true;
    std::function<void()> onValueChanged;
    float fontSize = 28.0f;   // canvas units
    float itemHeight = 0.0f;  // canvas units; 0 uses the dropdown's own height
    Color normalColor{0.12f, 0.14f, 0.20f, 0.9f};
    Color pressedColor{0.30f, 0.36f, 0.50f, 0.95f};
    // Opaque: what lies under the open list must not show through it.
    Color listColor{0.08f, 0.09f, 0.13f, 1.0f};
    Color selectedColor{0.30f, 0.36f, 0.50f, 1.0f};
    Color outline{0.85f, 0.85f, 0.90f, 0.9f};
    Color textColor = Color::White();

    // The chosen option's index, always within the options (0 when there are none).
    int value() const;
    // Clamps to the options. The handler hears of it only when the choice changes and
    // `notify` is set.
    void SetValue(int v, bool notify = true);
    // The chosen option's text, or empty when there are no options.
    std::string CaptionText() const;

    bool expanded() const { return static_cast<bool>(blocker_); }
    void Show();
    void Hide();
    // The item widget of option `index` while the list has been built, else null.
    Widget* Item(int index) const;

    void Draw(UiPainter& painter) override;
    void OnPointerDown(const PointerEventInfo& e) override;
    void OnPointerUp(const PointerEventInfo& e) override;
    void OnPointerClick(const PointerEventInfo& e) override;
    void OnDestroy() override;
    bool Interactable() const override { return interactable; }
    bool Focusable() const override { return interactable; }
    // From the keyboard or pad: Enter opens the list and chooses the highlighted option, up
    // and down move the highlight while it is open, Escape closes it.
    bool OnSubmit() override;
    bool OnNavigate(int step) override;
    bool OnCancel() override;
    // The option the keyboard would choose while the list is open.
    int highlighted() const { return highlight_; }

  private:
    class ListLayer;

    Widget& MakeItem(int index);
    void DrawList(UiPainter& painter);
    void OnListClick(Vector2 position);

    int value_ = 0;
    int highlight_ = 0;
    bool pressed_ = false;
    std::vector<Ref<Widget>> items_;
    Ref<GameObject> blocker_;
};

}  // namespace rt
