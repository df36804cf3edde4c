#pragma once
#include <string>

#include "runtime/net/Matchmaker.h"
#include "runtime/net/NetEvents.h"

// What the connection manager tells the match about the connection, and the little it asks of
// it: the network fighter's template, the greeting's name and score, the chat panel. The match
// controller is the one implementation and decides what each event means for the match; the
// manager only reports them, so the match builds on the connection and never the other way.
class MatchLink {
  public:
    virtual ~MatchLink() = default;

    virtual const std::string& NetworkFighterTemplate() const = 0;
    virtual const std::string& GreetingName() const = 0;
    virtual std::string ScoreText() const = 0;
    virtual void ChatMsg(const std::string& line) = 0;
    // The join's one changing line: each step of a join replaces the last.
    virtual void SearchLine(const std::string& line) = 0;

    // A connection to a host was made; the manager's greeting follows.
    virtual void OnConnectedToHost() = 0;
    // A step of the attempt under way began (or it failed, and this says why).
    virtual void OnJoinStep(rt::Matchmaker::JoinStep step) = 0;
    virtual void OnConnectFailed(rt::ConnectError error) = 0;
    // This device could not open its host (the manager has said why in the chat).
    virtual void OnHostLaunchFailed() = 0;
    // A player left this host. The manager has dropped its calls and objects already.
    virtual void OnPlayerLeft(rt::NetPlayer player) = 0;
    // This client lost its host: it closed the connection, or the connection died.
    virtual void OnHostLost(rt::DisconnectReason reason) = 0;
};
