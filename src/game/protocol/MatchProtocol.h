#pragma once
#include <cstdint>
#include <string>

#include "runtime/net/Call.h"
#include "runtime/net/RemoteCallCatalogue.h"

// Every remote call and state stream the two devices of a match exchange. A call is sent and
// handled through its constant here, never by a name typed again:
//   view->Send(matchprotocol::kJump, position, rotation);
//   rt::Remote<&CharaAnimation::RPC_Jump>(matchprotocol::kJump)
namespace matchprotocol {

using rt::CallSender;
using rt::RpcMode;
using PlacedCall = rt::Call<rt::Vector3, rt::Quaternion>;

// Move calls travel through the moving fighter's own identity, to both devices.
inline constexpr PlacedCall kJump{"RPC_Jump", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kJumpPunch{"RPC_JumpPunch", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kJumpKick{"RPC_JumpKick", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kPunch1{"RPC_Punch1", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kPunch2{"RPC_Punch2", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kPunch4{"RPC_Punch4", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kPunch5{"RPC_Punch5", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kKick1{"RPC_Kick1", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kKick2{"RPC_Kick2", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kKick3{"RPC_Kick3", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kDown{"RPC_Down", RpcMode::All, CallSender::Owner};
inline constexpr PlacedCall kDownToStand{"RPC_DownToStand", RpcMode::All, CallSender::Owner};
// HP, Mantal and Move after the move's cost, in place of a position.
inline constexpr rt::Call<int32_t, int32_t, int32_t> kPunch3{"RPC_Punch3", RpcMode::All,
                                                             CallSender::Owner};
// A blow counts where it strikes a copy, on the attacker's device: the copy's hit reaction and
// the fall of a beaten opponent start there, so either peer sends them.
inline constexpr PlacedCall kDamage1{"RPC_Damage1", RpcMode::All, CallSender::AnyPeer};
inline constexpr PlacedCall kDamage2{"RPC_Damage2", RpcMode::All, CallSender::AnyPeer};
inline constexpr PlacedCall kStandToDown{"RPC_StandToDown", RpcMode::All, CallSender::AnyPeer};
// The struck copy reports the hit to the device that owns the fighter, which books it.
inline constexpr rt::Call<int32_t> kDamage{
    "RPC_Damage", RpcMode::Others, CallSender::AnyPeer, {rt::ArgRange{1, 8}}};
inline constexpr rt::Call<> kDamageWind{"RPC_DamageWind", RpcMode::Others, CallSender::AnyPeer};
// An energy wind exists because its thrower's owner made one: the owner's device tells the
// other where, and the other makes its own there. Its own replay of the throw makes none, so a
// throw cut short on one device and not the other never leaves a wind on one screen only.
inline constexpr PlacedCall kEnergyWind{"RPC_EnergyWind", RpcMode::Others, CallSender::Owner};

// Match controller: both sides greet and restart; only the host sets the clock. The greeting
// carries its kind, the sender's user name and its score text.
inline constexpr rt::Call<int32_t, std::string, std::string> kGameStat{"GameStat", RpcMode::Others,
                                                                       CallSender::AnyPeer};
inline constexpr rt::Call<float> kSetRemainTime{"SetRemainTime", RpcMode::One, CallSender::Host};
inline constexpr rt::Call<> kNetRestart{"RPC_NetRestart", RpcMode::All, CallSender::AnyPeer};

// Kept although no device of this game sends them: a peer may, and each has its handler.
inline constexpr rt::Call<rt::Vector3> kSetPosition{"SetPosition", RpcMode::Others,
                                                    CallSender::Owner};
inline constexpr rt::Call<std::string> kChatMsg{"ChatMsg", RpcMode::Others, CallSender::AnyPeer};
inline constexpr rt::Call<std::string> kChatMsgSet{"ChatMsgSet", RpcMode::Others,
                                                   CallSender::AnyPeer};
inline constexpr rt::Call<> kGameOverOnNetwork{"GameOverOnNetwork", RpcMode::Others,
                                               CallSender::Host};
inline constexpr rt::Call<> kGameClearOnNetwork{"GameClearOnNetwork", RpcMode::Others,
                                                CallSender::Host};

// The names of the state streams, as the observed components report them.
inline constexpr const char* kCharaSynchronizerStream = "CharaSynchronizer";
inline constexpr const char* kInterpolatedTransformStream = "NetworkInterpolatedTransform";
inline constexpr const char* kSyncAnimationStream = "NetworkSyncAnimation";

// The catalogue both devices check every call and state against; its hash must agree at the
// handshake.
const rt::RemoteCallCatalogue& Catalogue();

// How many fighters each player may have alive at once, on either device.
inline constexpr int kFightersPerPlayer = 1;

}  // namespace matchprotocol
