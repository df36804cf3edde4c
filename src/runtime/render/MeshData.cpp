#include "runtime/render/MeshData.h"

#include <algorithm>
#include <cmath>

namespace rt {
namespace {
constexpr float kPi = 3.14159265358979323846f;

// Joins consecutive rings of `columns` + 1 vertices (the seam is duplicated) into quads,
// skipping the triangles that would collapse onto a pole.
void StitchRings(MeshData& m, uint32_t first, int rows, int columns, bool firstIsPole,
                 bool lastIsPole) {
    const uint32_t stride = static_cast<uint32_t>(columns + 1);
    for (int r = 0; r < rows - 1; ++r) {
        for (int c = 0; c < columns; ++c) {
            const uint32_t a = first + static_cast<uint32_t>(r) * stride + static_cast<uint32_t>(c);
            const uint32_t b = a + stride;
            // Rows run from +y downwards and columns turn from +z towards +x, so (a, b, a+1)
            // winds counter-clockwise when seen from outside.
            if (!(firstIsPole && r == 0)) m.indices.insert(m.indices.end(), {a, b, a + 1});
            if (!(lastIsPole && r == rows - 2))
                m.indices.insert(m.indices.end(), {a + 1, b, b + 1});
        }
    }
}

Vector3 RingDirection(float polar, float azimuth) {
    return {std::sin(polar) * std::sin(azimuth), std::cos(polar),
            std::sin(polar) * std::cos(azimuth)};
}
}  // namespace

MeshData MeshData::Box() {
    MeshData m;
    // Each face: its normal and two in-plane axes whose cross product is the normal.
    const Vector3 faces[6][3] = {
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
    };
    m.vertices.reserve(24);
    m.indices.reserve(36);
    for (const auto& f : faces) {
        const Vector3 n = f[0], u = f[1], v = f[2];
        const auto base = static_cast<uint32_t>(m.vertices.size());
        for (const Vector2 corner :
             {Vector2(-1, -1), Vector2(1, -1), Vector2(1, 1), Vector2(-1, 1)}) {
            m.vertices.push_back({0.5f * (n + corner.x * u + corner.y * v), n});
        }
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return m;
}

MeshData MeshData::Plane() {
    MeshData m;
    const Vector3 n{0, 1, 0};
    m.vertices = {
        {{-0.5f, 0, -0.5f}, n}, {{0.5f, 0, -0.5f}, n}, {{0.5f, 0, 0.5f}, n}, {{-0.5f, 0, 0.5f}, n}};
    m.indices = {0, 2, 1, 0, 3, 2};
    return m;
}

MeshData MeshData::Sphere(int segments, int rings) {
    segments = std::max(segments, 3);
    rings = std::max(rings, 2);
    MeshData m;
    m.vertices.reserve(static_cast<size_t>(rings + 1) * static_cast<size_t>(segments + 1));
    for (int r = 0; r <= rings; ++r) {
        const float polar = kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (int c = 0; c <= segments; ++c) {
            const Vector3 n = RingDirection(
                polar, 2.0f * kPi * static_cast<float>(c) / static_cast<float>(segments));
            m.vertices.push_back({0.5f * n, n});
        }
    }
    StitchRings(m, 0, rings + 1, segments, true, true);
    return m;
}

MeshData MeshData::Capsule(float radius, float height, int segments, int capRings) {
    segments = std::max(segments, 3);
    capRings = std::max(capRings, 1);
    radius = std::max(radius, 0.0f);
    const float halfCylinder = std::max(0.0f, height * 0.5f - radius);
    MeshData m;
    // Pole to equator of the top cap, then equator to pole of the bottom one; the band
    // between the two equators is the cylinder and shares their horizontal normals.
    const int rows = 2 * (capRings + 1);
    m.vertices.reserve(static_cast<size_t>(rows) * static_cast<size_t>(segments + 1));
    for (int row = 0; row < rows; ++row) {
        const bool top = row <= capRings;
        const int step = top ? row : row - 1;
        const float polar = 0.5f * kPi * static_cast<float>(step) / static_cast<float>(capRings);
        const float lift = top ? halfCylinder : -halfCylinder;
        for (int c = 0; c <= segments; ++c) {
            const Vector3 n = RingDirection(
                polar, 2.0f * kPi * static_cast<float>(c) / static_cast<float>(segments));
            m.vertices.push_back({radius * n + Vector3(0, lift, 0), n});
        }
    }
    StitchRings(m, 0, rows, segments, true, true);
    return m;
}

}  // namespace rt
