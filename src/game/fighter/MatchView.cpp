/*
 * Finds the scene's match controller on the first call and hands out the cached reference after
 * that, searching again once the cached one reads null.
 */
#include "game/fighter/MatchView.h"

#include "runtime/core/Log.h"
#include "runtime/scene/Component.h"
#include "runtime/scene/Engine.h"

MatchView* MatchView::Get() {
    // The controller is a component; the reference follows its object's life.
    static rt::Ref<rt::Component> cached;
    if (rt::Component* c = cached.get()) return dynamic_cast<MatchView*>(c);
    rt::Engine* engine = rt::Engine::Current();
    MatchView* found = engine ? engine->scene().FindObjectOfType<MatchView>(true) : nullptr;
    if (!found) {
        rt::Log::Error("GameRuleCtrl Null Val : ");
        return nullptr;
    }
    // The reference holds a Component, so the found interface is cast across to that base.
    cached.Reset(dynamic_cast<rt::Component*>(found));
    return found;
}
