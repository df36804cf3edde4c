// Trigger volumes on fighters' bones: when they report, to whom, and that nothing reports
// after a volume is switched off, hidden or destroyed.
#include <gtest/gtest.h>

#include <ostream>

#include "PhysicsTestScene.h"

namespace physics_test {
namespace {

class PhysicsTriggers : public PhysicsScene {
  protected:
    void SetUp() override {
        Floor();
        a = MakeFighter("A", {0.0f, 0.0f, 0.0f});
        b = MakeFighter("B", {2.0f, 0.0f, 0.0f}, "Enemy");
        Step();  // nothing touches yet
    }
    // Places A's hand bone `reach` metres in front of A's hips, as a punch pose would. At 1.75
    // the hand (radius 0.1) is inside B's controller capsule (surface at 1.7) and B's spine
    // (surface at 1.8).
    void Reach(float reach) { a.hand->transform().SetLocalPosition({reach, 0.3f, 0.0f}); }
    void ClearLogs() {
        for (Fighter* f : {&a, &b}) {
            for (ContactLog* log : {f->handLog, f->spineLog, f->rootLog}) {
                if (log) log->Clear();
            }
        }
    }

    Fighter a, b;
};

TEST_F(PhysicsTriggers, NothingReportsBeforeAnyoneTouches) {
    Step(3);
    for (Fighter* f : {&a, &b}) {
        EXPECT_TRUE(f->handLog->events.empty()) << f->root->name();
        EXPECT_TRUE(f->spineLog->events.empty()) << f->root->name();
        EXPECT_TRUE(f->rootLog->events.empty()) << f->root->name();
    }
}

TEST_F(PhysicsTriggers, PunchEntersOnceStaysThenExitsOnBothSides) {
    Reach(1.75f);
    Step();
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
    EXPECT_EQ(b.spineLog->Count("enter", "A.Hand"), 1);
    // The controller capsule is a collider too: the hand entered it, and B's root heard.
    EXPECT_EQ(a.handLog->Count("enter", "B"), 1);
    EXPECT_EQ(b.rootLog->Count("enter", "A.Hand"), 1);
    EXPECT_EQ(a.handLog->Count("stay"), 0);

    // The pose keeps moving a little while it overlaps: stays, never a second enter.
    for (int i = 0; i < 4; ++i) {
        Reach(1.75f + 0.01f * static_cast<float>(i % 2));
        Step();
    }
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
    EXPECT_EQ(a.handLog->Count("stay", "B.Spine"), 4);
    EXPECT_EQ(b.spineLog->Count("stay", "A.Hand"), 4);
    EXPECT_EQ(a.handLog->Count("exit"), 0);

    Reach(0.0f);
    Step();
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 1);
    EXPECT_EQ(b.spineLog->Count("exit", "A.Hand"), 1);
    EXPECT_EQ(a.handLog->Count("exit", "B"), 1);
    ClearLogs();
    Step(3);
    EXPECT_TRUE(a.handLog->events.empty());
    EXPECT_TRUE(b.spineLog->events.empty());
}

TEST_F(PhysicsTriggers, MovingTheRootCarriesTheBonesIntoTheOtherFighter) {
    Reach(0.5f);
    // Root motion: the whole fighter slides toward B; the bones follow untouched.
    for (int i = 0; i < 17; ++i) {
        a.root->transform().Translate({0.1f, 0.0f, 0.0f});
        Step();
    }
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
    EXPECT_GT(a.handLog->Count("stay", "B.Spine"), 0);
    EXPECT_EQ(b.spineLog->Count("enter", "A.Hand"), 1);
    // Spine against spine: two triggers meet as well.
    EXPECT_EQ(a.spineLog->Count("enter", "B.Spine"), 1);
    EXPECT_EQ(b.spineLog->Count("enter", "A.Spine"), 1);
}

TEST_F(PhysicsTriggers, ASlowFrameRunsAStepAndReportsForEachFixedStep) {
    Reach(1.75f);
    engine.Step(3.0f * kStep);  // three fixed steps in one frame
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
    EXPECT_EQ(a.handLog->Count("stay", "B.Spine"), 2);
}

TEST_F(PhysicsTriggers, VolumesOfOneBodyNeverReportEachOther) {
    // The hand sweeps right through its own spine and controller capsule.
    for (float reach : {0.0f, 0.1f, -0.1f, 0.2f, 0.0f}) {
        Reach(reach);
        Step();
    }
    EXPECT_TRUE(a.handLog->events.empty());
    EXPECT_TRUE(a.spineLog->events.empty());
    EXPECT_TRUE(a.rootLog->events.empty());
}

// The body a volume belongs to follows its place in the hierarchy, however long it sat
// still: handed to the fighter it touches, the hand stops meeting that fighter's spine.
TEST_F(PhysicsTriggers, AVolumeHandedToTheOtherBodyStopsMeetingIt) {
    Reach(1.75f);
    Step(3);
    ASSERT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
    ClearLogs();
    a.hand->transform().SetParent(&b.root->transform());
    Step();
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 1);
    ClearLogs();
    Step(2);
    EXPECT_TRUE(a.handLog->events.empty());
    a.hand->transform().SetParent(&a.hips->transform());  // and back: it meets B again
    Step();
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
}

// Ways an overlap ends without the volumes moving apart.
struct Ending {
    const char* name;
    void (*end)(Fighter& b);
    bool spineSideHears;  // whether B.Spine's own components are still there to hear the exit
};
void PrintTo(const Ending& c, std::ostream* os) { *os << c.name; }

class PhysicsTriggerEndings : public PhysicsTriggers,
                              public ::testing::WithParamInterface<Ending> {};

TEST_P(PhysicsTriggerEndings, ExitOnceThenSilence) {
    Reach(1.75f);
    Step(2);
    ASSERT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
    ClearLogs();

    GetParam().end(b);
    Step();
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 1);
    if (b.spineLog) {
        EXPECT_EQ(b.spineLog->Count("exit", "A.Hand"), GetParam().spineSideHears ? 1 : 0);
    }
    EXPECT_EQ(a.handLog->Count("stay", "B"), 1);  // the rest of B is untouched and still reports
    ClearLogs();
    Step(3);
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine") + a.handLog->Count("stay", "B.Spine") +
                  a.handLog->Count("exit", "B.Spine"),
              0);
    if (b.spineLog) {
        EXPECT_TRUE(b.spineLog->events.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    , PhysicsTriggerEndings,
    ::testing::Values(
        Ending{"ColliderDisabled",
               [](Fighter& f) { f.spine->GetComponent<rt::Collider>()->SetEnabled(false); }, true},
        Ending{"ObjectDeactivated", [](Fighter& f) { f.spine->SetActive(false); }, false},
        Ending{"ParentDeactivated", [](Fighter& f) { f.hips->SetActive(false); }, false},
        Ending{"MovedToALayerSwitchedOff",
               [](Fighter& f) {
                   rt::PhysicsWorld::Of(f.root->scene()).SetLayerCollision(0, 5, false);
                   f.spine->SetLayer(rt::PhysicsWorld::LayerIndex("UI"));
               },
               true},
        Ending{"Destroyed",
               [](Fighter& f) {
                   f.root->scene().Destroy(*f.spine);
                   f.spineLog = nullptr;  // freed at the end of the next frame
               },
               false}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST_F(PhysicsTriggers, AVolumeTurningSolidKeepsItsTriggerPair) {
    // Hand (trigger) against spine: the pair is a trigger pair whichever the spine is.
    Reach(1.75f);
    Step();
    b.spine->GetComponent<rt::Collider>()->isTrigger = false;
    ClearLogs();
    Step();
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 0);
    EXPECT_EQ(a.handLog->Count("stay", "B.Spine"), 1);
}

TEST_F(PhysicsTriggers, ReenablingAVolumeEntersAgain) {
    Reach(1.75f);
    Step();
    auto* spine = b.spine->GetComponent<rt::Collider>();
    spine->SetEnabled(false);
    Step();
    spine->SetEnabled(true);
    Step();
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 2);
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 1);
}

TEST_F(PhysicsTriggers, LayerTableSwitchesThePairOffAndOnWhileOverlapping) {
    a.hand->SetLayer(Layer("PlayerHit"));
    b.spine->SetLayer(Layer("EnemyHit"));
    world().SetLayerCollision(Layer("PlayerHit"), Layer("EnemyHit"), false);
    EXPECT_FALSE(world().LayersCollide(Layer("EnemyHit"), Layer("PlayerHit")));
    EXPECT_TRUE(world().LayersCollide(Layer("PlayerHit"), Layer("Enemy")));

    Reach(1.75f);
    Step(2);
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 0);
    EXPECT_TRUE(b.spineLog->events.empty());
    EXPECT_EQ(a.handLog->Count("enter", "B"), 1);  // hand against B's capsule (Enemy) still meets

    // Switched back on mid-overlap: the pair is found without anything moving.
    world().SetLayerCollision(Layer("EnemyHit"), Layer("PlayerHit"), true);
    Step();
    EXPECT_EQ(a.handLog->Count("enter", "B.Spine"), 1);
    // And off again: it ends as a separation would.
    world().SetLayerCollision(Layer("PlayerHit"), Layer("EnemyHit"), false);
    Step();
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 1);
    Step();
    EXPECT_EQ(a.handLog->Count("stay", "B.Spine"), 0);
}

TEST_F(PhysicsTriggers, EveryEnabledComponentOfBothObjectsHears) {
    auto& muted = b.spine->AddComponent<ContactLog>();
    muted.SetEnabled(false);
    auto& second = b.spine->AddComponent<ContactLog>();
    Reach(1.75f);
    Step();
    EXPECT_TRUE(muted.events.empty());
    EXPECT_EQ(second.Count("enter", "A.Hand"), 1);
    EXPECT_EQ(b.spineLog->Count("enter", "A.Hand"), 1);
    // Hips has no collider of its own: events go to the colliders' objects, not their parents.
    auto& hipsLog = b.hips->AddComponent<ContactLog>();
    Step();
    EXPECT_TRUE(hipsLog.events.empty());
}

// Reacts to the first hit the way game code does: takes the attacker's hand away at once.
class DestroyOtherOnEnter : public rt::Component {
  public:
    int enters = 0;
    void OnTriggerEnter(rt::Collider& other) override {
        ++enters;
        if (other.gameObject().name() == "A.Hand") {
            scene().Destroy(other.gameObject());
            GetComponent<rt::Collider>()->SetEnabled(false);
        }
    }
};

TEST_F(PhysicsTriggers, HandlersMayDestroyAndDisableDuringDelivery) {
    auto& reaction = b.spine->AddComponent<DestroyOtherOnEnter>();
    Reach(1.75f);
    Step();
    EXPECT_EQ(reaction.enters, 1);
    // The hand died in that step; B's capsule, which the hand was also in, heard it leave.
    EXPECT_EQ(b.rootLog->Count("exit", "A.Hand"), 1);
    b.rootLog->Clear();
    Step(3);
    EXPECT_EQ(reaction.enters, 1);
    EXPECT_TRUE(b.rootLog->events.empty());
    EXPECT_EQ(scene().Find("A/A.Hips/A.Hand"), nullptr);
}

// Destroys its target in Update, after the frame's physics has run.
class DestroyInUpdate : public rt::Component {
  public:
    rt::GameObject* target = nullptr;
    void Update() override {
        if (target) scene().Destroy(*target);
        target = nullptr;
    }
};

TEST_F(PhysicsTriggers, VolumesDestroyedOutsideTheFixedPhaseEndTheirPairsOnce) {
    Reach(1.75f);
    Step();
    a.root->AddComponent<DestroyInUpdate>().target = b.spine;
    a.handLog->Clear();
    Step();
    b.spineLog = nullptr;  // freed at the end of that frame
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 1);
    ClearLogs();
    Step(3);
    EXPECT_EQ(a.handLog->Count("stay", "B.Spine") + a.handLog->Count("enter", "B.Spine"), 0);
    EXPECT_EQ(a.handLog->Count("stay", "B"), 3);
}

TEST_F(PhysicsTriggers, AWholeFighterDestroyedMidOverlapLeavesTheOtherWorking) {
    Reach(1.75f);
    Step();
    scene().Destroy(*b.root);
    Step();
    EXPECT_EQ(a.handLog->Count("exit", "B"), 1);
    EXPECT_EQ(a.handLog->Count("exit", "B.Spine"), 1);
    a.handLog->Clear();
    Step(3);
    EXPECT_TRUE(a.handLog->events.empty());
    // A new opponent is found as before.
    MakeFighter("C", {2.0f, 0.0f, 0.0f}, "Enemy");
    Step();
    EXPECT_EQ(a.handLog->Count("enter", "C.Spine"), 1);
}

}  // namespace
}  // namespace physics_test
