/*
 * Looks the camera up anew on each call; with no engine or no camera it logs and returns null.
 */
#include "game/match/MatchCamera.h"

#include "runtime/core/Log.h"
#include "runtime/scene/Engine.h"

MatchCamera* MatchCamera::Get() {
    rt::Engine* engine = rt::Engine::Current();
    MatchCamera* found = engine ? engine->scene().FindObjectOfType<MatchCamera>(true) : nullptr;
    if (!found) rt::Log::Error("FollowCamera Null Val : ");
    return found;
}
