/*
 * Builds a running bout in the "Game" scene for tests about fighting, and gives them short ways to
 * reach both fighters. The headless game is built first, then the constructor starts the bout,
 * switches the opponent's controller off if asked and steps until both fighters rest. Tests then
 * place the fighters and step the game, and can read what a HitRecorder collected.
 */
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "game/fighter/AttackArea.h"
#include "game/fighter/CharaAnimation.h"
#include "game/fighter/CharacterMove.h"
#include "game/fighter/EnemyCtrl.h"
#include "game/fighter/PlayerCtrl.h"
#include "game/lobby/PrefKeys.h"
#include "runtime/physics/Collider.h"
#include "support/HeadlessGame.h"

// Records every hit record that reaches a fighter's root.
class HitRecorder : public rt::Component {
  public:
    // Attack powers in order of arrival, so a test can check both the number of hits and their
    // sequence.
    std::vector<int> powers;
    int winds = 0;
    void Damage(const AttackArea::AttackInfo& info) { powers.push_back(info.attackPower); }
    void DamageWind() { ++winds; }
    const rt::MessageTable& Messages() const override {
        // Messages are matched to handlers by these names; the table is static, so it is built
        // once and shared by all recorders.
        static const rt::MessageTable table{rt::On<&HitRecorder::Damage>("Damage"),
                                            rt::On<&HitRecorder::DamageWind>("DamageWind")};
        return table;
    }
};

// The match scene in single play with a running bout, both fighters at rest and the computer
// opponent's controller switched off unless a test wants it.
class FighterFixture : public ::testing::Test {
  protected:
    explicit FighterFixture(bool opponentThinks = false) {
        game.StartBout();
        if (!opponentThinks) enemyCtrl().SetEnabled(false);
        SettleToIdle();
    }

    // Action 0 counts as rest. It gives up after 240 frames without failing the test, so a fighter
    // may still be busy on return.
    void SettleToIdle() {
        for (int i = 0; i < 240 && (playerAnim().action != 0 || enemyAnim().action != 0); ++i)
            game.Step();
    }

    // Looked up through the rule object on every call, so no reference is cached here.
    rt::GameObject& playerObject() { return *game.rule().CoPlayer; }
    rt::GameObject& enemyObject() { return *game.rule().CoEnemy; }
    CharaAnimation& playerAnim() { return *playerObject().GetComponent<CharaAnimation>(); }
    CharaAnimation& enemyAnim() { return *enemyObject().GetComponent<CharaAnimation>(); }
    CharacterMove& playerMove() { return *playerObject().GetComponent<CharacterMove>(); }
    CharacterMove& enemyMove() { return *enemyObject().GetComponent<CharacterMove>(); }
    PlayerCtrl& playerCtrl() { return *playerObject().GetComponent<PlayerCtrl>(); }
    EnemyCtrl& enemyCtrl() { return *enemyObject().GetComponent<EnemyCtrl>(); }
    rt::Transform& Bone(rt::GameObject& fighter, const char* name) {
        return *fighter.transform().FindDeep(name);
    }

    // Puts the fighters `gap` apart along x, facing each other, and lets physics see it.
    void FaceOff(float gap) {
        // A gap of 2 puts the player at x = -1 looking along +x and the enemy at x = 1 looking
        // along -x.
        playerObject().transform().SetPosition({-gap * 0.5f, 0.0f, 0.0f});
        playerObject().transform().SetRotation(rt::LookRotation({1, 0, 0}));
        enemyObject().transform().SetPosition({gap * 0.5f, 0.0f, 0.0f});
        enemyObject().transform().SetRotation(rt::LookRotation({-1, 0, 0}));
        playerMove().StopMove();
        enemyMove().StopMove();
        game.Step();
    }

    // Being a member, it is complete before the constructor's body uses it, although it is
    // declared last.
    HeadlessGame game{"Game", [](rt::PreferenceStore& p) {
                          p.SetInt(prefkeys::Mode, 2);
                          p.SetInt(prefkeys::Animation, 1);
                      }};
};
