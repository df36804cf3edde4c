/*
 * Builds the catalogue of the match's remote calls and state streams from the declared constants.
 * The work happens once, on the first call to Catalogue, and later calls return the same object.
 */
#include "game/protocol/MatchProtocol.h"

#include <vector>

namespace matchprotocol {

const rt::RemoteCallCatalogue& Catalogue() {
    static const rt::RemoteCallCatalogue catalogue = [] {
        // The order is part of the handshake's hash: a new call goes at the end.
        std::vector<rt::CallDecl> calls{
            kJump.Decl(),
            kJumpPunch.Decl(),
            kJumpKick.Decl(),
            kPunch1.Decl(),
            kPunch2.Decl(),
            kPunch4.Decl(),
            kPunch5.Decl(),
            kKick1.Decl(),
            kKick2.Decl(),
            kKick3.Decl(),
            kDown.Decl(),
            kDownToStand.Decl(),
            kPunch3.Decl(),
            kDamage1.Decl(),
            kDamage2.Decl(),
            kStandToDown.Decl(),
            kDamage.Decl(),
            kDamageWind.Decl(),
            kGameStat.Decl(),
            kSetRemainTime.Decl(),
            kNetRestart.Decl(),
            kSetPosition.Decl(),
            kChatMsg.Decl(),
            kChatMsgSet.Decl(),
            kGameOverOnNetwork.Decl(),
            kGameClearOnNetwork.Decl(),
            kEnergyWind.Decl(),
        };
        using F = rt::StreamField;
        // Each stream lists its field types in the order they are serialized, so an entry must
        // change together with its serializer: the single UInt16 of kSyncAnimationStream is the
        // one value NetworkSyncAnimation passes to the stream.
        std::vector<rt::StreamDecl> streams{
            {kCharaSynchronizerStream, {F::Vector, F::Rotation, F::Int, F::Int, F::Int, F::Int}, 2},
            {kInterpolatedTransformStream, {F::Vector, F::Rotation}, 2},
            {kSyncAnimationStream, {F::UInt16}, 1},
        };
        return rt::RemoteCallCatalogue(std::move(calls), std::move(streams));
    }();
    // The reference stays valid until static objects are destroyed at exit, so callers need not
    // copy the catalogue.
    return catalogue;
}

}  // namespace matchprotocol
