#pragma once

// What the copy of another player's fighter needs from its mirror to play the owner's moves
// on the same timeline as the owner's pose: the mirror shows the pose a fixed time late, so a
// call is held until the pose has caught up with the moment the owner played it. The moves
// and reels then follow each other on the copy in the order, and at the places, the owner
// played them.
class MoveReplay {
  public:
    virtual ~MoveReplay() = default;
    // The clock the replay runs on, in seconds.
    virtual double ReplayNow() const = 0;
    // How long a call waits before it plays, in seconds of that clock: one from the owner,
    // or one this device made on the copy (a reel of the copy it struck), which the owner
    // plays only once it arrives there.
    virtual double CallHold(bool fromOwner) const = 0;
};
