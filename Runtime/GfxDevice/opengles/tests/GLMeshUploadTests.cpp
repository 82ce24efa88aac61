#include "Runtime/GfxDevice/opengles/tests/GLDrawTestFixture.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/meshes/MeshGPUBuffers.h"

// A mesh uploads through the GL device on the software driver: one vertex stream and
// an index buffer holding the quad's own indices and their triangle-list copy.
TEST_F(GLDrawTest, AMeshUploadsItsStreamAndIndicesToGL)
{
    Mesh* mesh = QUARN_NEW(Mesh, kMemBaseObject)(kMemBaseObject, CreationMode::Default);
    const Vector3f positions[] = {Vector3f(-1, -1, 0), Vector3f(1, -1, 0), Vector3f(1, 1, 0), Vector3f(-1, 1, 0)};
    mesh->SetVertices(positions, 4);
    const uint16_t quad[] = {0, 1, 2, 3};
    ASSERT_TRUE(mesh->SetTriangles(quad, 4, 0, kPrimitiveQuads, Mesh::kSource16Bit, 0));
    mesh->CreateGPUMesh();
    const MeshGPUBuffers& gpu = mesh->GetGPUBuffers();
    ASSERT_NE(nullptr, gpu.GetVertexStream(0).buffer);
    ASSERT_NE(nullptr, gpu.GetIndexBuffer());
    EXPECT_EQ(48u, gpu.GetVertexStream(0).buffer->GetDesc().size);
    EXPECT_EQ(20u, gpu.GetIndexBuffer()->GetDesc().size); // 4 + 6 indices
    EXPECT_EQ(8u, mesh->GetSubMeshDrawRange(0, false).firstIndexByte);

    // Dynamic: the second upload of the same size rewrites the GL buffers in place.
    mesh->MarkDynamic();
    mesh->CreateGPUMesh();
    GfxBuffer* stream = gpu.GetVertexStream(0).buffer;
    mesh->SetVertices(positions, 4);
    mesh->CreateGPUMesh();
    EXPECT_EQ(stream, mesh->GetGPUBuffers().GetVertexStream(0).buffer);
    mesh->CleanupOnMainThread();
    QuarnDelete(mesh, kMemBaseObject);
}
