/*
 * Finds the scene's score owner through the current engine and logs an error when there is none to
 * return.
 */
#include "game/services/CloudScoreOwner.h"

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

CloudScoreOwner* CloudScoreOwner::Get() {
    rt::Engine* engine = rt::Engine::Current();
    CloudScoreOwner* found =
        engine ? engine->scene().FindObjectOfType<CloudScoreOwner>(true) : nullptr;
    if (!found) rt::Log::Error("GameRuleCtrl Null Val : ");
    return found;
}
