#pragma once

namespace rt {

// The clock that network time, connection timeouts and the master server's retries read:
// the process's steady clock in seconds, run `scale` times faster when a run asks for a time
// scale (two processes given the same scale agree on how fast network time passes, so a
// whole online match can be played in a fraction of its length). It only ever moves forward,
// also across a change of scale.
double SteadySeconds();
void SetSteadyClockScale(double scale);
double SteadyClockScale();

}  // namespace rt
