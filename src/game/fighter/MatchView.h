#pragma once
#include <string>

namespace rt {
class GameObject;
}

// The match as the fighters see it: whether a bout runs, whether it is played over the
// network, the hint switch, the chat panel, the opponent, and the seats a network fighter
// takes. The match controller is the one implementation; the fighter folder knows nothing else
// of it, so the match builds on the fighters and never the other way round.
class MatchView {
  public:
    // The scene's match controller, found and cached like its own GetI (with the same line in
    // the log when the scene has none).
    static MatchView* Get();

    virtual ~MatchView() = default;

    // No bout is running: before the first start and after a result (`gameOver`).
    virtual bool BoutOver() const = 0;
    // This device is a network server or client and an online match runs.
    virtual bool OnlineMatchRunning() const = 0;
    // The play mode is the online match's (set once a greeting started one).
    virtual bool OnlineMatchMode() const = 0;
    virtual bool HintsOn() const = 0;
    virtual void ChatMsg(const std::string& line) = 0;
    // The fighter the local player fights (`CoEnemy`); null between matches.
    virtual rt::GameObject* Opponent() const = 0;
    // A network fighter's instantiation seats it: this device's own as the player, the other
    // device's copy as the opponent. Returns the name it fights under.
    virtual std::string SeatNetworkFighter(rt::GameObject& fighter, bool mine) = 0;
};
