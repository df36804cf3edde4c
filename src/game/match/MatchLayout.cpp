#include "game/match/MatchLayout.h"

#include <algorithm>

#include "game/match/HudLayout.h"
#include "runtime/scene/Engine.h"
#include "runtime/ui/Widget.h"

namespace {

struct Spot {
    rt::Vector2 anchor, pivot, offset, size;
};

void Put(rt::Widget* w, const Spot& s) {
    if (!w) return;
    w->anchor = s.anchor;
    w->pivot = s.pivot;
    w->offset = s.offset;
    w->size = s.size;
}

constexpr float kChatWidth = 620.0f, kChatHeight = 200.0f, kCommandHeight = 52.0f;
constexpr float kEdge = 20.0f;  // from the left edge of the safe area
constexpr rt::Vector2 kRowButton{170.0f, 70.0f};
constexpr rt::Vector2 kBanner{1000.0f, 170.0f};

}  // namespace

void MatchLayout::Start() { LayOut(); }

void MatchLayout::Update() {
    const rt::Screen& s = engine().screen();
    const std::array<float, 6> now{static_cast<float>(s.width),
                                   static_cast<float>(s.height),
                                   s.safeArea.left,
                                   s.safeArea.right,
                                   s.safeArea.top,
                                   s.safeArea.bottom};
    if (now != laidOutFor_) LayOut();
}

rt::Widget* MatchLayout::Find(const char* path) {
    rt::GameObject* o = scene().Find(path);
    return o ? o->GetComponent<rt::Widget>() : nullptr;
}

float MatchLayout::BelowHud(const rt::Rect& canvasRect) {
    const rt::Screen& s = engine().screen();
    const rt::Rect safe = rt::Widget::SafeRect(s);
    const rt::Rect hud = hudlayout::OnScreen(canvasRect, s);
    return std::max(0.0f, (safe.y + safe.h - hud.y) / rt::Widget::CanvasScale(s));
}

void MatchLayout::LayOut() {
    const rt::Screen& s = engine().screen();
    laidOutFor_ = {static_cast<float>(s.width),
                   static_cast<float>(s.height),
                   s.safeArea.left,
                   s.safeArea.right,
                   s.safeArea.top,
                   s.safeArea.bottom};

    const float chatTop = std::max(BelowHud(hudlayout::kPlayerPanel), 0.0f) + kGap;
    Put(Find("Chat/ChatPanel"), {{0, 1}, {0, 1}, {kEdge, -chatTop}, {kChatWidth, kChatHeight}});
    const float commandTop = chatTop + kChatHeight + 10.0f;
    Put(Find("Chat/Command"), {{0, 1}, {0, 1}, {kEdge, -commandTop}, {kChatWidth, kCommandHeight}});

    // Host, join and menu: a row centred under the clock, the how-to-play button at its end.
    const float rowTop = BelowHud(hudlayout::kClock) + kGap;
    const float step = kRowButton.x + 15.0f;
    Put(Find("TouchControl/Join"), {{0.5f, 1}, {0.5f, 1}, {0, -rowTop}, kRowButton});
    Put(Find("TouchControl/Host"), {{0.5f, 1}, {0.5f, 1}, {step, -rowTop}, kRowButton});
    Put(Find("TouchControl/Menu"), {{0.5f, 1}, {0.5f, 1}, {-step, -rowTop}, kRowButton});
    Put(Find("TouchControl/HowToPlay"), {{0.5f, 1}, {0.5f, 1}, {2 * step, -rowTop}, kRowButton});

    // The banner is wider than the gap between the chat panel and the right-hand panel, so it
    // goes under the chat block and the row, still clear of the stick and the pad below.
    const float bannerTop = std::max(rowTop + kRowButton.y, commandTop + kCommandHeight) + kGap;
    Put(Find("TouchControl/GameOver"), {{0.5f, 1}, {0.5f, 1}, {0, -bannerTop}, kBanner});
}
