// The built-in primitives' geometry as the fixture tool writes it: every triangle winds
// clockwise seen from outside (the front face), so back-face culling keeps the outside.

#include "tools/quarn-fixture/PrimitiveMeshes.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(PrimitiveMeshTest, EveryTriangleFacesAlongItsNormals)
{
    for (const char* name : {"Cube", "Cylinder", "Sphere", "Capsule", "Plane", "Quad"})
    {
        Mesh* mesh = MakeBuiltinPrimitiveMesh(name);
        // Leaves the whole test at the first name that yields no mesh, since the reads below would
        // dereference it.
        ASSERT_NE(mesh, nullptr) << name;
        std::vector<Vector3f> positions(mesh->GetVertexCount());
        std::vector<Vector3f> normals(mesh->GetVertexCount());
        mesh->GetVertices(positions.data());
        mesh->GetNormals(normals.data());
        dynamic_array<uint32_t> indices(kMemTempAlloc);
        mesh->GetIndices(indices, 0, true);
        int inward = 0;
        int degenerate = 0;
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            // The two edges leaving the first corner give a cross product along the side the
            // winding faces. The three vertex normals are summed, not averaged, because the sign
            // of the dot product is all that matters.
            const Vector3f& a = positions[indices[t]];
            const Vector3f face = Cross(positions[indices[t + 1]] - a, positions[indices[t + 2]] - a);
            const Vector3f normal = normals[indices[t]] + normals[indices[t + 1]] + normals[indices[t + 2]];
            // The limit is on the squared length, so a cross product shorter than 1e-6 counts as
            // degenerate. Its direction is mostly rounding noise, so such triangles are reported
            // in the message but do not fail the test.
            if (SqrMagnitude(face) < 1e-12f)
                ++degenerate;
            else if (Dot(face, normal) <= 0.0f)
                ++inward;
        }
        EXPECT_EQ(inward, 0) << name << ": " << indices.size() / 3 << " triangles, " << degenerate << " degenerate";
        DestroyObjectImmediate(mesh);
    }
    EXPECT_EQ(MakeBuiltinPrimitiveMesh("Teapot"), nullptr);
}
} // namespace
