#pragma once
#include <string>
#include <vector>

#include "runtime/core/Rect.h"
#include "runtime/scene/Component.h"

namespace rt {

// Frames per second and where the last frame's milliseconds went, toggled with F3. Drawn
// through the immediate-mode GUI, so a headless run keeps the toggle and the numbers.
class FrameOverlay : public Component {
  public:
    static constexpr const char* kToggleKey = "f3";

    bool visible = false;

    void Update() override;
    void OnGUI() override;

    // Smoothed over the last frames so the figure can be read while it changes.
    float FramesPerSecond() const;
    // The lines the overlay shows, one per phase, top to bottom.
    std::string Text() const;

    // Where a box of `box` GUI units goes on a screen of `screenPixels` at `scale` pixels per
    // GUI unit (GUI units run from the top left): the first of a few places (top middle, the
    // middle of either side, bottom middle, the corners) that covers none of the controls
    // (screen pixels, origin bottom-left); the top middle when every place covers one.
    static Rect Placement(Vector2 box, Vector2 screenPixels, float scale,
                          const std::vector<Rect>& controls);

  private:
    float smoothedDelta_ = 0.0f;
};

}  // namespace rt
