#include "game/controls/InputManager.h"

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/UiSystem.h"

namespace {
constexpr float kSlideDistance = 0.1f;     // of the screen width
constexpr float kSlideStartHeight = 0.7f;  // of the screen height
}  // namespace

rt::Vector2 InputManager::GetCursorPosition() const {
    return const_cast<InputManager*>(this)->engine().input().primaryPosition();
}

bool InputManager::Clicked() const {
    rt::Engine& e = const_cast<InputManager*>(this)->engine();
    const rt::Input& in = e.input();
    if (blocked_ || dragging || !in.GetFire1Up()) return false;
    // A press and release within one frame may be asked about before this frame's Update.
    const bool onWidget =
        in.GetFire1Down() ? e.ui().IsPointerOverWidget(in.primaryPosition()) : pressOnWidget_;
    return !onWidget;
}

void InputManager::Update() {
    rt::Input& in = engine().input();
    // Behind an open dialog the pointer neither taps the arena nor turns the camera.
    if (engine().ui().ModalOpen()) {
        dragging = false;
        delta = rt::Vector2(0.0f);
        blocked_ = true;
        return;
    }
    blocked_ = false;
    const rt::Screen& screen = engine().screen();
    const float w = static_cast<float>(screen.width);
    const float h = static_cast<float>(screen.height);
    const rt::Vector2 c = GetCursorPosition();
    if (in.GetFire1Down()) {
        slideStartPosition = c;
        // A finger that lands on the stick, the pad or a button and lifts off elsewhere is
        // working that control, not tapping the arena.
        pressOnWidget_ = engine().ui().IsPointerOverWidget(c);
    }
    if (in.GetFire1()) {
        if (glm::distance(slideStartPosition, c) >= kSlideDistance * w &&
            slideStartPosition.y > kSlideStartHeight * h) {
            dragging = true;
        }
    }
    if (!in.GetFire1Up() && !in.GetFire1()) dragging = false;
    delta = dragging ? c - prevPosition : rt::Vector2(0.0f);
    prevPosition = c;
}
