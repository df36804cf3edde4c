/*
 * Links a component to its owner's scene and engine, and runs its coroutines. StartRoutine runs a
 * routine to its first wait, TickRoutines carries it on, and stopping one sets a flag.
 * SweepRoutines drops stopped and finished entries, and is called only while routineDepth_ is 0,
 * so no entry is freed under a running routine.
 */
#include "runtime/scene/Component.h"

#include <algorithm>

#include "runtime/scene/Engine.h"
#include "runtime/scene/GameObject.h"
#include "runtime/scene/Scene.h"

namespace rt {

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }
Scene& Component::scene() const { return owner_->scene(); }
Engine& Component::engine() const { return owner_->scene().engine(); }

void Component::SetEnabled(bool on) {
    if (on && !enabled_ && owner_) owner_->scene().MarkStartsPending();
    enabled_ = on;
}

bool Component::isActiveAndEnabled() const {
    return enabled_ && owner_->activeInHierarchy() && !owner_->destroyed();
}

const MessageTable& Component::Messages() const {
    static const MessageTable none;
    return none;
}

RoutineId Component::StartRoutine(Routine routine) {
    // Ids count from 1, so 0 means refused. enabled_ is not consulted: a disabled component on an
    // active object can still start routines.
    if (!routine.Valid() || !owner_->activeInHierarchy() || owner_->destroyed()) return 0;
    Engine::Busy busy(engine());
    const RoutineId id = nextRoutineId_++;
    owner_->mayHaveRoutines_ = true;
    routines_.push_back(
        std::make_unique<RoutineEntry>(RoutineEntry{id, std::move(routine), false}));
    // Run it now, up to its first wait. The entry does not move while it runs, whatever the
    // routine starts or stops.
    RoutineEntry* entry = routines_.back().get();
    // A counter, not a flag, because Begin may re-enter StartRoutine: the depth then goes 1, 2, 1,
    // and only the outermost call, back at 0, sweeps.
    ++routineDepth_;
    entry->routine.Begin();
    --routineDepth_;
    if (routineDepth_ == 0) SweepRoutines();
    return id;
}

void Component::StopRoutine(RoutineId id) {
    for (auto& r : routines_) {
        if (r->id == id) r->stopped = true;
    }
    if (routineDepth_ == 0) SweepRoutines();
}

void Component::StopAllRoutines() {
    for (auto& r : routines_) r->stopped = true;
    if (routineDepth_ == 0) SweepRoutines();
}

bool Component::IsRoutineRunning(RoutineId id) const {
    for (const auto& r : routines_) {
        if (r->id == id) return !r->stopped && !r->routine.Done();
    }
    return false;
}

void Component::TickRoutines(uint64_t frame, double time) {
    if (routines_.empty()) return;
    ++routineDepth_;
    const size_t count = routines_.size();  // routines started now wait for the next frame
    for (size_t i = 0; i < count; ++i) {
        RoutineEntry* entry = routines_[i].get();
        // Routines of an inactive object are skipped, not ended, and go on once it is active
        // again.
        if (entry->stopped || owner_->destroyed() || !owner_->activeInHierarchy()) continue;
        entry->routine.Tick(frame, time);
    }
    --routineDepth_;
    if (routineDepth_ == 0) SweepRoutines();
}

void Component::SweepRoutines() {
    // Moved out before they are destroyed: ending a coroutine runs its locals' destructors,
    // which must find the list whole.
    std::vector<std::unique_ptr<RoutineEntry>> ended;
    // Keeps the order: with the first and third of four ended, the second and fourth move to slots
    // 0 and 1, kept is 2, and the rest is erased.
    size_t kept = 0;
    for (size_t i = 0; i < routines_.size(); ++i) {
        if (routines_[i]->stopped || routines_[i]->routine.Done()) {
            ended.push_back(std::move(routines_[i]));
        } else {
            if (kept != i) routines_[kept] = std::move(routines_[i]);
            ++kept;
        }
    }
    routines_.erase(routines_.begin() + static_cast<std::ptrdiff_t>(kept), routines_.end());
}

}  // namespace rt
