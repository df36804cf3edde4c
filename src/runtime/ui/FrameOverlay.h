#pragma once
#include <string>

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

  private:
    float smoothedDelta_ = 0.0f;
};

}  // namespace rt
