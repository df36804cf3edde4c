/*
 * Checks the generated meshes by measuring their geometry instead of comparing them with stored
 * vertex lists. Two helpers do the shared work: one finds the bounding box, the other checks
 * indices, normals and winding. Each test builds a shape and compares its extent, counts or
 * surface with values worked out from the arguments.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/render/MeshData.h"

namespace rt {
namespace {

// The corners start inside out, so the first vertex sets both.
struct Bounds {
    Vector3 min{1e9f}, max{-1e9f};
};

Bounds BoundsOf(const MeshData& m) {
    Bounds b;
    for (const MeshVertex& v : m.vertices) {
        b.min = glm::min(b.min, v.position);
        b.max = glm::max(b.max, v.position);
    }
    return b;
}

// Every index is in range, every normal has unit length, and every triangle is wound
// counter-clockwise as seen from the side its normals point to (back-face culling keeps it).
void ExpectWellFormed(const MeshData& m) {
    // A failed ASSERT leaves just this helper, not the test that called it. The index checks below
    // must stay ahead of the vertex lookups they protect.
    ASSERT_FALSE(m.vertices.empty());
    ASSERT_EQ(m.indices.size() % 3, 0u);
    for (const MeshVertex& v : m.vertices) EXPECT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
    for (size_t i = 0; i < m.indices.size(); i += 3) {
        ASSERT_LT(m.indices[i], m.vertices.size());
        ASSERT_LT(m.indices[i + 1], m.vertices.size());
        ASSERT_LT(m.indices[i + 2], m.vertices.size());
        const MeshVertex& a = m.vertices[m.indices[i]];
        const MeshVertex& b = m.vertices[m.indices[i + 1]];
        const MeshVertex& c = m.vertices[m.indices[i + 2]];
        // The cross product points to the side from which a, b, c run counter-clockwise, and its
        // length is twice the triangle's area, so zero means a collapsed triangle.
        const Vector3 face = glm::cross(b.position - a.position, c.position - a.position);
        ASSERT_GT(glm::length(face), 0.0f) << "degenerate triangle " << i / 3;
        const Vector3 n = a.normal + b.normal + c.normal;
        EXPECT_GT(glm::dot(face, n), 0.0f) << "triangle " << i / 3 << " faces inwards";
    }
}

TEST(MeshDataTest, CapsuleHasRequestedRadiusAndHeight) {
    const MeshData m = MeshData::Capsule(0.3f, 1.8f, 24, 8);
    // 2 * 9 * 25 = 450 vertices: both counts have one more row or column than they have segments.
    EXPECT_EQ(m.vertices.size(), static_cast<size_t>(2 * (8 + 1) * (24 + 1)));
    ExpectWellFormed(m);
    const Bounds b = BoundsOf(m);
    EXPECT_NEAR(b.max.y, 0.9f, 1e-5f);
    EXPECT_NEAR(b.min.y, -0.9f, 1e-5f);
    EXPECT_NEAR(b.max.x, 0.3f, 1e-5f);
    EXPECT_NEAR(b.min.x, -0.3f, 1e-5f);
    EXPECT_NEAR(b.max.z, 0.3f, 1e-5f);
    EXPECT_NEAR(b.min.z, -0.3f, 1e-5f);
}

TEST(MeshDataTest, CapsuleCapsAreRoundNotSquashed) {
    const float radius = 0.25f, height = 2.0f;
    const MeshData m = MeshData::Capsule(radius, height);
    // Here 1.0 - 0.25 = 0.75. The tip at y = 1 is clamped to 0.75 on the axis and lies 0.25 away,
    // exactly the radius.
    const float halfCylinder = height * 0.5f - radius;
    for (const MeshVertex& v : m.vertices) {
        // Every point lies at `radius` from the capsule's axis segment, and its normal points
        // straight away from that segment.
        const Vector3 onAxis{0.0f, glm::clamp(v.position.y, -halfCylinder, halfCylinder), 0.0f};
        const Vector3 out = v.position - onAxis;
        ASSERT_NEAR(glm::length(out), radius, 1e-5f);
        EXPECT_NEAR(glm::dot(glm::normalize(out), v.normal), 1.0f, 1e-4f);
    }
}

TEST(MeshDataTest, ShortCapsuleBecomesASphere) {
    // A height of 0.4 is less than the diameter of 1.0, so the radius wins and the shape is 1.0
    // tall.
    const Bounds b = BoundsOf(MeshData::Capsule(0.5f, 0.4f));
    EXPECT_NEAR(b.max.y, 0.5f, 1e-5f);
    EXPECT_NEAR(b.min.y, -0.5f, 1e-5f);
}

TEST(MeshDataTest, UnitPrimitivesSpanOneUnit) {
    for (const MeshData& m : {MeshData::Box(), MeshData::Sphere()}) {
        ExpectWellFormed(m);
        const Bounds b = BoundsOf(m);
        EXPECT_NEAR(b.max.x - b.min.x, 1.0f, 1e-5f);
        EXPECT_NEAR(b.max.y - b.min.y, 1.0f, 1e-5f);
        EXPECT_NEAR(b.max.z - b.min.z, 1.0f, 1e-5f);
    }
    const MeshData box = MeshData::Box();
    // Six faces with four vertices each, not eight shared corners, because each face needs its own
    // normal. Two triangles per face give 6 * 2 * 3 = 36 indices.
    EXPECT_EQ(box.vertices.size(), 24u);
    EXPECT_EQ(box.indices.size(), 36u);
}

TEST(MeshDataTest, PlaneFacesUp) {
    const MeshData m = MeshData::Plane();
    // Together with the upward normals checked below, this proves that the triangles are wound to
    // be seen from above.
    ExpectWellFormed(m);
    for (const MeshVertex& v : m.vertices) {
        EXPECT_EQ(v.normal, Vector3(0, 1, 0));
        EXPECT_EQ(v.position.y, 0.0f);
    }
    const Bounds b = BoundsOf(m);
    EXPECT_NEAR(b.max.x - b.min.x, 1.0f, 1e-6f);
    EXPECT_NEAR(b.max.z - b.min.z, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace rt
