#include "runtime/scene/Component.h"

#include <algorithm>

#include "runtime/scene/GameObject.h"
#include "runtime/scene/Scene.h"

namespace rt {

Component::~Component() = default;

Transform& Component::transform() const { return owner_->transform(); }
Scene& Component::scene() const { return owner_->scene(); }
Engine& Component::engine() const { return owner_->scene().engine(); }

bool Component::isActiveAndEnabled() const {
    return enabled_ && owner_->activeInHierarchy() && !owner_->destroyed();
}

const MessageTable& Component::Messages() const {
    static const MessageTable none;
    return none;
}

RoutineId Component::StartRoutine(Routine routine) {
    if (!routine.Valid() || !owner_->activeInHierarchy() || owner_->destroyed()) return 0;
    const RoutineId id = nextRoutineId_++;
    routines_.push_back(RoutineEntry{id, std::move(routine), false});
    // Run it now, up to its first wait. Index, not reference: the routine may start others.
    const size_t index = routines_.size() - 1;
    ++routineDepth_;
    routines_[index].routine.Begin();
    --routineDepth_;
    if (routineDepth_ == 0) SweepRoutines();
    return id;
}

void Component::StopRoutine(RoutineId id) {
    for (auto& r : routines_) {
        if (r.id == id) r.stopped = true;
    }
    if (routineDepth_ == 0) SweepRoutines();
}

void Component::StopAllRoutines() {
    for (auto& r : routines_) r.stopped = true;
    if (routineDepth_ == 0) SweepRoutines();
}

bool Component::IsRoutineRunning(RoutineId id) const {
    for (const auto& r : routines_) {
        if (r.id == id) return !r.stopped && !r.routine.Done();
    }
    return false;
}

void Component::TickRoutines(uint64_t frame, double time) {
    if (routines_.empty()) return;
    ++routineDepth_;
    const size_t count = routines_.size();  // routines started now wait for the next frame
    for (size_t i = 0; i < count && i < routines_.size(); ++i) {
        if (routines_[i].stopped || owner_->destroyed() || !owner_->activeInHierarchy()) continue;
        routines_[i].routine.Tick(frame, time);
    }
    --routineDepth_;
    SweepRoutines();
}

void Component::SweepRoutines() {
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(),
                                   [](const RoutineEntry& r) { return r.stopped || r.routine.Done(); }),
                    routines_.end());
}

}  // namespace rt
