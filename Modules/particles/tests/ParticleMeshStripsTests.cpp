/*
 * Checks that a triangle strip comes out as a plain triangle list, with vertex indices above 65535
 * kept intact as well as small ones.
 */
#include "Modules/particles/renderer/ParticleMeshStrips.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ParticleMeshStrips, StripsAreReadInTheirOwnIndexWidth)
{
    struct Case
    {
        const char* name;
        uint32_t vertices;
        std::vector<uint32_t> strip;
        std::vector<uint32_t> triangles;
    };
    // Strip 0 1 2 3 3 4 gives (0, 1, 2), then (1, 2, 3) with its first two swapped to keep the
    // winding; (2, 3, 3) and (3, 3, 4) repeat an index and vanish.
    const Case cases[] = {
        // Odd triangles flipped, the degenerate joint dropped.
        { "16-bit", 8, { 0, 1, 2, 3, 3, 4 }, { 0, 1, 2, 2, 1, 3 } },
        { "32-bit", 70002, { 70000, 70001, 2, 3 }, { 70000, 70001, 2, 2, 70001, 3 } },
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = NewTestObject<Mesh>();
        std::vector<Vector3f> positions(c.vertices, Vector3f(0, 0, 0));
        mesh->SetVertices(positions.data(), c.vertices);
        ASSERT_TRUE(mesh->SetTriangles(c.strip.data(), uint32_t(c.strip.size()), 0, kPrimitiveTriangleStrip, 0, 0)) << c.name;
        dynamic_array<uint32_t> out;
        // The 99 must be gone afterwards: the call replaces what the array held.
        out.push_back(99);
        BuildParticleMeshStripIndices(*mesh, 0, out);
        EXPECT_EQ(c.triangles, std::vector<uint32_t>(out.begin(), out.end())) << c.name;
        DeleteObject(mesh);
    }
}
