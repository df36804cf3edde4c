// Seeded random sequences of commands on a real fighter in the match scene (the shipped state
// machine, clips, physics and controllers): move starts, attack requests, blows of every kind,
// winds and knock-outs, each at a random moment. Whatever the sequence, the fighter must never
// be trapped:
//   * after the last command it is back in attack_idle, or lies dead, within the longest chain
//     one command can start (a fall, a short rest on the floor and the get-up, with blends);
//   * no state is entered twice without a new command in between, and no move or reel starts
//     itself again (its bool raised all along since it was last entered);
//   * no command bool is raised while neither its state plays nor a transition out of the
//     playing state waits for it;
//   * both fighters are inside the arena box after every frame.
// CI runs a short slice; ZK_STATE_MACHINE_SEQUENCES=5000 runs a long campaign.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "game/fighter/CombatTally.h"
#include "runtime/core/Random.h"
#include "support/FighterFixture.h"

namespace {

constexpr int kDefaultSequences = 60;

int SequenceCount() {
    const char* v = std::getenv("ZK_STATE_MACHINE_SEQUENCES");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : kDefaultSequences;
}

class StateMachineProperty : public FighterFixture {
  protected:
    rt::Animator& anim() { return *playerObject().GetComponent<rt::Animator>(); }
    const rt::AnimatorController& machine() { return *anim().controller; }
    int Current() { return machine().FindState(anim().currentStateName()); }

    // A raised command whose state is not playing must be one the playing state waits for.
    std::string StrandedCommand() {
        const int current = Current();
        const rt::AnimatorState& playing = machine().states[static_cast<size_t>(current)];
        for (const rt::AnimatorState& s : machine().states) {
            if (s.owned < 0 || s.owned == playing.owned) continue;
            const std::string& name = machine().parameters[static_cast<size_t>(s.owned)].name;
            if (!anim().GetBool(name)) continue;
            bool waited = false;
            for (int t : playing.transitions) {
                for (const auto& c : machine().transitions[static_cast<size_t>(t)].conditions) {
                    waited |= c.parameter == s.owned;
                }
            }
            if (!waited) return name + " in " + playing.name;
        }
        return "";
    }

    static bool InBox(rt::GameObject& g) {
        const rt::Vector3 p = g.transform().position();
        constexpr float e = 1e-4f;
        return p.x >= -CharacterMove::kArenaHalfX - e && p.x <= CharacterMove::kArenaHalfX + e &&
               p.z >= -CharacterMove::kArenaHalfZ - e && p.z <= CharacterMove::kArenaHalfZ + e &&
               p.y >= -e;
    }

    // The longest a single command keeps the fighter from rest: the fall, the rest on the
    // floor before the get-up, the get-up, each blend, and a few frames of slack.
    float LongestChain() {
        auto clip = [&](const char* s) {
            return machine().states[static_cast<size_t>(machine().FindState(s))].clip->length;
        };
        return clip("stand2down") + 0.4f * clip("down_idle") + clip("down2stand") + 0.3f +
               6 * HeadlessGame::kFrame;
    }

    // Per state that owns a bool: whether that bool has been seen down since the state was last
    // entered. A start refuses while its bool is raised, so entering again with the bool up all
    // along means the state started itself.
    std::map<int, bool> boolDropped_;
    void NoteDroppedBools() {
        for (size_t i = 0; i < machine().states.size(); ++i) {
            const int owned = machine().states[i].owned;
            if (owned >= 0 &&
                !anim().GetBool(machine().parameters[static_cast<size_t>(owned)].name)) {
                boolDropped_[static_cast<int>(i)] = true;
            }
        }
    }

    // One frame, with the checks that hold after every frame. Counts state entries.
    void Frame(std::map<int, int>& entries, const std::string& where) {
        const int before = Current();
        game.Step();
        const int now = Current();
        const std::string& name = machine().states[static_cast<size_t>(now)].name;
        if (now != before && ++entries[now] > 1)
            ADD_FAILURE() << where << ": " << name << " entered again without a new command";
        if (now != before && machine().states[static_cast<size_t>(now)].owned >= 0) {
            auto it = boolDropped_.find(now);
            if (it != boolDropped_.end() && !it->second)
                ADD_FAILURE() << where << ": " << name << " started itself again";
            boolDropped_[now] = false;
        }
        NoteDroppedBools();
        const std::string stranded = StrandedCommand();
        if (!stranded.empty())
            ADD_FAILURE() << where << ": command outlives its state: " << stranded;
        if (!InBox(playerObject()) || !InBox(enemyObject()))
            ADD_FAILURE() << where << ": a fighter left the box";
    }

    void Command(rt::Random& r) {
        CharaAnimation& a = playerAnim();
        switch (r.Range(0, 10)) {
            case 0:
            case 1:
            case 2: {
                using Start = void (CharaAnimation::*)();
                static constexpr Start kStarts[] = {
                    &CharaAnimation::Punch1Start,  &CharaAnimation::Punch2Start,
                    &CharaAnimation::Punch3Start,  &CharaAnimation::Punch4Start,
                    &CharaAnimation::Punch5Start,  &CharaAnimation::Kick1Start,
                    &CharaAnimation::Kick2Start,   &CharaAnimation::Kick3Start,
                    &CharaAnimation::JumpStart,    &CharaAnimation::JumpPunchStart,
                    &CharaAnimation::JumpKickStart};
                (a.*kStarts[r.Range(0, 11)])();
                break;
            }
            case 3:
                game.player().attacking = true;
                break;  // the controller's attack request
            case 4:
            case 5:
            case 6: {
                AttackArea::AttackInfo hit;
                hit.attackPower = r.Range(1, 9);
                hit.attacker = &enemyObject().transform();
                playerCtrl().Damage(hit);
                break;
            }
            case 7:
                playerCtrl().DamageWind();
                break;
            case 8: {  // a knock-out by a blow of any kind
                game.player().HP = 1;
                AttackArea::AttackInfo hit;
                hit.attackPower =
                    std::array{1, 3, 4, 5, 6, 7, 8}[static_cast<size_t>(r.Range(0, 7))];
                playerCtrl().Damage(hit);
                break;
            }
            default:
                a.LeftRotation();
                break;
        }
    }
};

TEST_F(StateMachineProperty, NoSequenceOfCommandsTrapsTheFighter) {
    const int sequences = SequenceCount();
    const int settleFrames = static_cast<int>(LongestChain() / HeadlessGame::kFrame) + 1;
    int deaths = 0, maxSettle = 0;
    for (int seq = 0; seq < sequences && !HasFailure(); ++seq) {
        rt::Random r(static_cast<uint64_t>(seq) + 1);
        const std::string where = "sequence " + std::to_string(seq + 1);
        // A fresh bout when the last one ended, fresh pools, the clock far from its end and an
        // opponent that cannot lose.
        if (game.rule().gameOver) {
            game.rule().Restart();
            for (int i = 0; i < 600 && game.rule().gameOver; ++i) game.Step();
            ASSERT_FALSE(game.rule().gameOver) << where << ": the restart never finished";
        }
        game.player().HP = game.player().Mantal = game.player().Move = 100;
        game.enemy().HP = 1000000;
        game.rule().timeRemaining = 300.0f;
        std::map<int, int> entries;
        const int commands = r.Range(1, 8);
        for (int c = 0; c < commands; ++c) {
            entries.clear();
            Command(r);
            NoteDroppedBools();
            for (int f = r.Range(0, 40); f > 0; --f) Frame(entries, where);
        }
        // After the last command: rest (or death) within the longest chain, and it stays.
        entries.clear();
        int f = 0;
        auto atRest = [&] {
            const bool idle =
                anim().currentStateName() == "Base Layer.attack_idle" && !anim().IsInTransition();
            const bool dead =
                game.player().HP <= 0 && anim().currentStateName() == "Base Layer.down_idle";
            return idle || dead;
        };
        // At least one frame: a command given just now has not reached the state machine yet.
        do {
            Frame(entries, where);
            ++f;
        } while (f < settleFrames && !atRest());
        ASSERT_TRUE(atRest()) << where << ": still in " << anim().currentStateName() << " after "
                              << f << " frames";
        maxSettle = std::max(maxSettle, f);
        const std::string rest = anim().currentStateName();
        std::string path;
        const int windsBefore = playerObject().GetComponent<CombatTally>()->winds;
        for (int i = 0; i < 60; ++i) {
            const std::string before = anim().currentStateName();
            Frame(entries, where);
            if (anim().currentStateName() != before)
                path += " " + std::to_string(i) + ":" + anim().currentStateName();
        }
        EXPECT_EQ(anim().currentStateName(), rest)
            << where << ": left its rest by itself:" << path << " HP " << game.player().HP
            << " over " << game.rule().gameOver << " winds " << windsBefore << "->"
            << playerObject().GetComponent<CombatTally>()->winds;
        deaths += game.player().HP <= 0 ? 1 : 0;
    }
    std::printf("%d sequences, %d knock-outs, longest settle %d frames (bound %d)\n", sequences,
                deaths, maxSettle, settleFrames);
}

}  // namespace
