#include "game/controls/InputManager.h"

#include "runtime/input/Input.h"
#include "runtime/scene/Engine.h"

namespace {
constexpr float kSlideDistance = 0.1f;  // of the screen width
constexpr float kSlideStartHeight = 0.7f;  // of the screen height
}  // namespace

rt::Vector2 InputManager::GetCursorPosition() const {
    return const_cast<InputManager*>(this)->engine().input().mousePosition();
}

bool InputManager::Clicked() const {
    return const_cast<InputManager*>(this)->engine().input().GetMouseButtonUp() && !dragging;
}

void InputManager::Update() {
    rt::Input& in = engine().input();
    const rt::Screen& screen = engine().screen();
    const float w = static_cast<float>(screen.width);
    const float h = static_cast<float>(screen.height);
    const rt::Vector2 c = GetCursorPosition();
    if (in.GetMouseButtonDown()) slideStartPosition = c;
    if (in.GetMouseButton()) {
        if (glm::distance(slideStartPosition, c) >= kSlideDistance * w && slideStartPosition.y > kSlideStartHeight * h) {
            dragging = true;
        }
    }
    if (!in.GetMouseButtonUp() && !in.GetMouseButton()) dragging = false;
    delta = dragging ? c - prevPosition : rt::Vector2(0.0f);
    prevPosition = c;
}
