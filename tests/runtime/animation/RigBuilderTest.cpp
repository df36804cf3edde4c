// The fighter's skeleton and mannequin as built from the shipped rig file, and a broken rig.
#include <gtest/gtest.h>

#include "AnimTestSupport.h"
#include "runtime/render/MeshRenderer.h"

namespace {

// These names must be present. The rig may hold more bones, because the tests look up each name
// and do not compare counts.
const char* kRequiredBones[] = {"Bip001",
                                "Bip001 Pelvis",
                                "Bip001 Spine",
                                "Bip001 Spine1",
                                "Bip001 Spine2",
                                "Bip001 Neck",
                                "Bip001 Head",
                                "Bip001 L Clavicle",
                                "Bip001 L UpperArm",
                                "Bip001 L Forearm",
                                "Bip001 L Hand",
                                "Bip001 R Clavicle",
                                "Bip001 R UpperArm",
                                "Bip001 R Forearm",
                                "Bip001 R Hand",
                                "Bip001 L Thigh",
                                "Bip001 L Calf",
                                "Bip001 L Foot",
                                "Bip001 R Thigh",
                                "Bip001 R Calf",
                                "Bip001 R Foot"};

class RigBuilderTest : public ::testing::Test {
  protected:
    // Capture starts before the build so that problems in the rig reach the first test. Build gets
    // no path here and falls back on its default rig file.
    RigBuilderTest() : engine(rt::EngineServices{}) {
        rt::Log::StartCapture();
        root = &engine.scene().CreateObject("Fighter");
        material = std::make_shared<rt::Material>();
        bones = rt::RigBuilder::Build(engine.scene(), root->transform(), material);
    }
    ~RigBuilderTest() override { rt::Log::StopCapture(); }

    // A bone's shapes hang on child objects, not on the bone itself, so this looks at the direct
    // children of each bone. A child that is itself a bone has no renderer and drops out. Each
    // object has one parent, so no mesh is listed twice.
    std::vector<rt::MeshRenderer*> Meshes() const {
        std::vector<rt::MeshRenderer*> meshes;
        for (const auto& [name, t] : bones) {
            for (rt::Transform* c : t->children()) {
                if (auto* m = c->gameObject().GetComponent<rt::MeshRenderer>()) meshes.push_back(m);
            }
        }
        return meshes;
    }

    rt::Engine engine;
    rt::GameObject* root = nullptr;
    std::shared_ptr<rt::Material> material;
    rt::BoneMap bones;
};

TEST_F(RigBuilderTest, HasEveryBoneUnderTheGivenParentAndNoProblems) {
    EXPECT_TRUE(rt::Log::Captured().empty()) << rt::Log::Captured().front();
    for (const char* name : kRequiredBones) {
        // A missing name has to end the test here, because at() on the next line would throw.
        ASSERT_TRUE(bones.count(name)) << name;
        EXPECT_TRUE(bones.at(name)->IsChildOf(root->transform())) << name;
        // The search goes by object name, so a mesh child that carried its bone's name could be
        // found in its place.
        EXPECT_EQ(root->transform().FindDeep(name), bones.at(name))
            << name << " is found as itself, not its mesh";
    }
    EXPECT_EQ(bones.at("Bip001")->parent(), &root->transform());
    EXPECT_EQ(bones.at("Bip001 L Hand")->parent(), bones.at("Bip001 L Forearm"));
    EXPECT_EQ(bones.at("Bip001 R Foot")->parent(), bones.at("Bip001 R Calf"));
}

TEST_F(RigBuilderTest, StandsOnTheFloorFacingForwardWithItsLeftAtPlusX) {
    EXPECT_GT(bones.at("Bip001 L UpperArm")->position().x, 0.1f);
    EXPECT_LT(bones.at("Bip001 R UpperArm")->position().x, -0.1f);
    EXPECT_GT(bones.at("Bip001 L Thigh")->position().x, 0.0f);
    EXPECT_NEAR(bones.at("Bip001 Spine2")->position().y, 1.25f, 0.03f);
    EXPECT_NEAR(bones.at("Bip001 Pelvis")->position().y, 0.95f, 0.03f);
    // The starting values lie on the wrong side of what is expected. If no sphere or no foot mesh
    // is found, top stays 0, bottom 10 and toes -10, and the checks below fail.
    float top = 0.0f, bottom = 10.0f, toes = -10.0f;
    for (const rt::MeshRenderer* m : Meshes()) {
        const rt::Transform& t = m->transform();
        const rt::Vector3 c = t.TransformPoint(m->center);
        // A box is measured by its height and other shapes by their width, taken as a diameter.
        // Adding this to a world height is right only while the mesh is upright and unscaled.
        const float half = m->shape == rt::MeshShape::Box ? m->size.y * 0.5f : m->size.x * 0.5f;
        // Only spheres count towards the top, so a box cannot stand in for the head.
        if (m->shape == rt::MeshShape::Sphere) top = std::max(top, c.y + half);
        if (t.parent()->gameObject().name().find("Foot") != std::string::npos) {
            bottom = std::min(bottom, c.y - half);
            toes = std::max(toes, c.z + m->size.z * 0.5f);
        }
    }
    EXPECT_NEAR(top, 1.75f, 0.03f);     // head
    EXPECT_NEAR(bottom, 0.0f, 0.005f);  // soles
    EXPECT_GT(toes, 0.1f);              // the feet point forward (+z)
}

// The shared pointer itself is compared, not equal contents, since recolouring the fighter depends
// on there being one material.
TEST_F(RigBuilderTest, EveryMeshSharesTheMaterialAndIsNotNamedLikeABone) {
    const auto meshes = Meshes();
    EXPECT_GE(meshes.size(), 20u);
    for (const rt::MeshRenderer* m : meshes) {
        EXPECT_EQ(m->material, material);
        EXPECT_EQ(bones.count(m->gameObject().name()), 0u) << m->gameObject().name();
        EXPECT_EQ(m->gameObject().name().find("Bip001"), std::string::npos)
            << m->gameObject().name();
    }
    // Changed after the build: each mesh must show the new colour, so a renderer that had copied
    // it while being built would fail.
    material->color = rt::Color{1.0f, 0.0f, 0.0f, 1.0f};
    for (const rt::MeshRenderer* m : meshes) EXPECT_EQ(m->DrawColor().g, 0.0f);
    for (const char* name :
         {"Bip001 Head", "Bip001 L Hand", "Bip001 R Hand", "Bip001 L Foot", "Bip001 R Foot",
          "Bip001 Spine2", "Bip001 L Forearm", "Bip001 R Calf"}) {
        bool drawn = false;
        for (rt::Transform* c : bones.at(name)->children())
            drawn |= c->gameObject().GetComponent<rt::MeshRenderer>() != nullptr;
        EXPECT_TRUE(drawn) << name;
    }
}

// Two kinds of damage with different results. Arm names a parent that does not exist and is left
// out whole; Leg has an unknown mesh shape and loses only the mesh. Root, Leg and Hand remain,
// which makes three bones.
TEST(RigBuilderProblems, ABrokenBoneIsReportedOnceAndTheRestIsBuilt) {
    animtest::ScratchDir dir;
    dir.Write("rig.json", R"({ "bones": [ { "name": "Root" },
        { "name": "Arm", "parent": "Missing", "position": [0, 1, 0] },
        { "name": "Leg", "parent": "Root", "mesh": { "shape": "cone" } },
        { "name": "Hand", "parent": "Root" } ] })");
    rt::Log::StartCapture();
    rt::Engine engine(rt::EngineServices{});
    auto& a = engine.scene().CreateObject("A");
    auto& b = engine.scene().CreateObject("B");
    const auto bonesA =
        rt::RigBuilder::Build(engine.scene(), a.transform(), nullptr, dir / "rig.json");
    // The second build from the same file returns the same bones but logs nothing new, so the log
    // holds two lines in total and not four.
    const auto bonesB =
        rt::RigBuilder::Build(engine.scene(), b.transform(), nullptr, dir / "rig.json");
    rt::Log::StopCapture();
    EXPECT_EQ(bonesA.size(), 3u);
    EXPECT_EQ(bonesB.size(), 3u);
    EXPECT_FALSE(bonesA.count("Arm"));
    EXPECT_EQ(animtest::CountContaining(rt::Log::Captured(), "\"Missing\""), 1);
    EXPECT_EQ(animtest::CountContaining(rt::Log::Captured(), "\"cone\""), 1);
    EXPECT_EQ(rt::Log::Captured().size(), 2u);

    // The array is never closed, so the file does not parse. Build must then return an empty map
    // and log a line that names the file.
    dir.Write("bad.json", "[1, 2");
    rt::Log::StartCapture();
    EXPECT_TRUE(
        rt::RigBuilder::Build(engine.scene(), a.transform(), nullptr, dir / "bad.json").empty());
    rt::Log::StopCapture();
    EXPECT_EQ(animtest::CountContaining(rt::Log::Captured(), "bad.json"), 1);
}

}  // namespace
