#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

class Input;

// Lets a desktop player fight with no pad: keys press the same gamepad codes and push the same
// named axes that a pad does, so everything that reads a pad reads the keyboard too.
//
//   W A S D, arrows   "Vertical" and "Horizontal" (up and right are +1)
//   K  button 0 (330)   L  button 1 (331)   J  button 2 (332)   I  button 3 (333)
//   U  button 4 (334, left shoulder)        O  button 5 (335, right shoulder)
//   Q  button 6 (336, left trigger)         E  button 7 (337, right trigger)
//   Backspace  button 8 (338, back)         Enter, keypad Enter  button 9 (339, start)
//
// The face keys sit as a pad's face buttons do (I on top, K below, J left, L right) under the
// right hand, away from the movement keys of the left; Q and E sit beside W for the triggers.
// Those are the defaults: each input layer holds its own map, which the player may rebind.
class KeyboardMap {
  public:
    struct KeyButton {
        std::string key;
        int code;
    };
    struct KeyAxis {
        std::string key;
        std::string axis;
        float value;
    };

    KeyboardMap();

    static const std::vector<KeyButton>& DefaultButtons();
    static const std::vector<KeyAxis>& DefaultAxes();
    const std::vector<KeyButton>& Buttons() const { return buttons_; }
    const std::vector<KeyAxis>& Axes() const { return axes_; }

    // Rebuilds the map from the defaults, each default key replaced by what `keyFor` answers
    // for it; an empty answer drops that key. Every entry of a default key moves together (Q
    // presses the left trigger's button and pushes its axis), so a rebinding never splits one.
    void Remap(const std::function<std::string(std::string_view defaultKey)>& keyFor);
    // The map's key that stands in for `defaultKey` now, empty when it was dropped.
    std::string KeyFor(std::string_view defaultKey) const;

    // Presses and releases the mapped gamepad codes on this frame's key edges only, so that a
    // pad button held at the same time is not let go by an idle key. Without `presses` (the
    // keys are typing into a text field) only releases pass, so no button is left held.
    static void Apply(Input& input, bool presses = true);
    // The keyboard's share of a named axis from the keys held now: -1, 0 or +1.
    static float AxisFromKeys(const Input& input, std::string_view axis);

  private:
    std::vector<KeyButton> buttons_;
    std::vector<KeyAxis> axes_;
    // Default key and the key standing in for it, in the defaults' order.
    std::vector<std::pair<std::string, std::string>> remapped_;
};

}  // namespace rt
