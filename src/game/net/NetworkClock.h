#pragma once

namespace rt {
class Engine;
}

// Where the mirroring components read network time: seconds on a clock that both devices of a
// match share. A component with no clock of its own reads the engine's peer session; tests
// hand it a clock they drive themselves.
class NetworkClock {
  public:
    virtual ~NetworkClock() = default;
    virtual double NetworkTime() const = 0;

    // The peer session's shared clock, or this device's game time when no session is plugged
    // in (then nothing is mirrored and the value only has to be steady).
    static double Read(rt::Engine& engine, const NetworkClock* clock);
};
