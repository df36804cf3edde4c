#pragma once
#include <cstdint>
#include <vector>

#include "runtime/core/MathTypes.h"

namespace rt {

struct MeshVertex {
    Vector3 position{0.0f};
    Vector3 normal{0.0f, 1.0f, 0.0f};
};

// Triangle lists of the lit primitives, counter-clockwise when seen from outside, built on
// the CPU so their shape can be checked without a GL context.
struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<uint32_t> indices;

    // Cube of edge 1 centred on the origin, flat-shaded faces.
    static MeshData Box();
    // Sphere of diameter 1 centred on the origin.
    static MeshData Sphere(int segments = 32, int rings = 16);
    // 1 x 1 square in the x-z plane facing +y.
    static MeshData Plane();
    // Along y, centred on the origin, `height` from pole to pole. A height below the diameter
    // gives a sphere. Built at its real size: scaling a unit capsule would squash the caps.
    static MeshData Capsule(float radius, float height, int segments = 24, int capRings = 8);
};

}  // namespace rt
