/*
 * Picks the time source for each read: the caller's clock, then the peer session, then local game
 * time.
 */
#include "game/net/NetworkClock.h"

#include "runtime/net/NetSession.h"
#include "runtime/scene/Engine.h"

double NetworkClock::Read(rt::Engine& engine, const NetworkClock* clock) {
    if (clock) return clock->NetworkTime();
    if (const auto* session = dynamic_cast<const rt::NetSession*>(&engine.network()))
        return session->NetworkTime();
    return engine.time().time;
}
