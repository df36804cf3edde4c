// The match's calls and streams: the rows the game relies on, and the handshake hash that a
// peer of an earlier build must still agree with.
#include <gtest/gtest.h>

#include "game/protocol/MatchProtocol.h"

namespace {

namespace mp = matchprotocol;

TEST(MatchProtocol, DeclaresTheRowsTheGameReliesOn) {
    const auto& c = mp::Catalogue();
    // Spot checks of the rows other parts of the game rely on.
    const rt::CallDecl* damage = c.FindCall("RPC_Damage");
    ASSERT_NE(damage, nullptr);
    EXPECT_EQ(damage->mode, rt::RpcMode::Others);
    EXPECT_EQ(damage->args[0].min, 1);
    EXPECT_EQ(damage->args[0].max, 8);
    EXPECT_EQ(c.FindCall("SetRemainTime")->mode, rt::RpcMode::One);
    EXPECT_EQ(c.FindCall("SetRemainTime")->sender, rt::CallSender::Host);
    EXPECT_EQ(c.FindCall("GameStat")->sender, rt::CallSender::AnyPeer);
    EXPECT_EQ(c.FindCall("RPC_Punch3")->args.size(), 3u);
    EXPECT_EQ(c.FindCall("RPC_Kick2")->sender, rt::CallSender::Owner);
    // Hits count where they strike a copy: the copy's reaction, the loser's fall and the
    // damage report come from the device that does not own the fighter.
    for (const char* name :
         {"RPC_Damage1", "RPC_Damage2", "RPC_StandToDown", "RPC_Damage", "RPC_DamageWind"}) {
        EXPECT_EQ(c.FindCall(name)->sender, rt::CallSender::AnyPeer) << name;
    }
    EXPECT_EQ(c.FindCall("RPC_Explode"), nullptr);
    ASSERT_NE(c.FindStream("CharaSynchronizer"), nullptr);
    EXPECT_EQ(c.FindStream("CharaSynchronizer")->fields.size(), 6u);
    EXPECT_EQ(c.FindStream("NetworkSyncAnimation")->fields[0], rt::StreamField::UInt16);
}

// Both devices compare this at the handshake: a change here would refuse every peer of an
// earlier build. Change it only with the wire format, and raise the protocol version with it.
TEST(MatchProtocol, CatalogueHashIsPinned) {
    EXPECT_EQ(mp::Catalogue().Hash(), 0x3736c4561f84d88dull);
}

// Every constant is a row of the catalogue, declared the same; every row has its constant.
TEST(MatchProtocol, ConstantsAreTheCatalogueRows) {
    const std::vector<rt::CallDecl> constants{
        mp::kJump.Decl(),
        mp::kJumpPunch.Decl(),
        mp::kJumpKick.Decl(),
        mp::kPunch1.Decl(),
        mp::kPunch2.Decl(),
        mp::kPunch3.Decl(),
        mp::kPunch4.Decl(),
        mp::kPunch5.Decl(),
        mp::kKick1.Decl(),
        mp::kKick2.Decl(),
        mp::kKick3.Decl(),
        mp::kDown.Decl(),
        mp::kDownToStand.Decl(),
        mp::kDamage1.Decl(),
        mp::kDamage2.Decl(),
        mp::kStandToDown.Decl(),
        mp::kDamage.Decl(),
        mp::kDamageWind.Decl(),
        mp::kGameStat.Decl(),
        mp::kSetRemainTime.Decl(),
        mp::kNetRestart.Decl(),
        mp::kSetPosition.Decl(),
        mp::kChatMsg.Decl(),
        mp::kChatMsgSet.Decl(),
        mp::kGameOverOnNetwork.Decl(),
        mp::kGameClearOnNetwork.Decl(),
        mp::kEnergyWind.Decl(),
    };
    const auto& c = mp::Catalogue();
    ASSERT_EQ(c.calls().size(), constants.size());
    for (const rt::CallDecl& d : constants) {
        SCOPED_TRACE(d.name);
        const rt::CallDecl* row = c.FindCall(d.name);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->mode, d.mode);
        EXPECT_EQ(row->sender, d.sender);
        ASSERT_EQ(row->args.size(), d.args.size());
        for (size_t i = 0; i < d.args.size(); ++i) {
            EXPECT_EQ(row->args[i].type, d.args[i].type);
            EXPECT_EQ(row->args[i].min, d.args[i].min);
            EXPECT_EQ(row->args[i].max, d.args[i].max);
        }
    }
}

}  // namespace
