/*
 * Writes meshes to byte streams, reads them back and compares, covering raw and compressed
 * storage, copies between live objects, old layouts read through a type tree, and damaged input.
 * Most round trips fill one mesh with a fixed set of data, stream it, read it into a second mesh
 * and often write that again, so that equal bytes stand for equal content. The packing helpers are
 * also tested directly with small values. Log captures are opened late, just before the step whose
 * messages matter.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/math/Vector2.h"
#include "Runtime/meshes/CompressedMesh.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Owns one mesh and deletes it at scope end, which also covers a test that leaves early through a
// failed ASSERT.
struct MeshHolder
{
    Mesh* mesh = NewMeshTestObject<Mesh>();
    ~MeshHolder() { DeleteObject(mesh); }
    Mesh* operator->() { return mesh; }
};

// Streams the mesh into memory with the given transfer flags. InitWrite must come before the
// transfer and FinishWriting after it, before the bytes are used, because the writer goes through
// a cache.
std::vector<uint8_t> WriteMesh(Mesh& mesh, uint32_t flags = 0)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(flags, -2, 0, 0, false);
    transfer.GetCachedWriter().InitWrite(&cache);
    mesh.VirtualTransfer(transfer);
    transfer.GetCachedWriter().FinishWriting();
    return ToVector(bytes);
}

// The counterpart of WriteMesh; the flags must match those the stream was written with. The reader
// gets the exact byte count as its limit, so an empty stream gives a reader with nothing to read.
void ReadMesh(Mesh& mesh, const std::vector<uint8_t>& stream, uint32_t flags = 0)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(flags, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    mesh.VirtualTransfer(transfer);
}

// A skinned, blend-shaped mesh with normals, tangents, colours and two UV sets.
void FillMesh(Mesh& mesh, int indexFormat)
{
    const uint32_t n = 6;
    std::vector<Vector3f> positions;
    for (uint32_t i = 0; i < n; ++i)
        positions.push_back(Vector3f(float(i) * 0.5f - 1, float(i % 3), std::sin(float(i))));
    // Set before any indices exist, because a change of index format discards them.
    mesh.SetIndexFormat(indexFormat);
    mesh.SetVertices(positions.data(), n);
    // The channels must exist before the loop below writes through their pointers. The second UV
    // set gets storage here but no values from the loop.
    mesh.ResizeVertices(n, 0x9F | kShaderChannelMaskTexCoord1);
    VertexData& vertexData = mesh.GetWritableSharedMeshData().m_VertexData;
    for (uint32_t v = 0; v < n; ++v)
    {
        // Unit length, since 0.36 + 0.64 = 1, with z changing sign from vertex to vertex so that a
        // lost sign shows up. The tangent below does the same with its w. Each write steps by the
        // channel's stride because channels can be interleaved.
        const float normal[3] = {0.6f, 0.0f, v % 2 ? 0.8f : -0.8f};
        memcpy(vertexData.GetChannelPointer(kShaderChannelNormal) + v * vertexData.GetChannelStride(kShaderChannelNormal), normal, 12);
        const float tangent[4] = {0.0f, 0.6f, 0.8f, v % 2 ? 1.0f : -1.0f};
        memcpy(vertexData.GetChannelPointer(kShaderChannelTangent) + v * vertexData.GetChannelStride(kShaderChannelTangent), tangent, 16);
        const uint8_t color[4] = {uint8_t(v * 40), 255, 0, 128};
        memcpy(vertexData.GetChannelPointer(kShaderChannelColor) + v * vertexData.GetChannelStride(kShaderChannelColor), color, 4);
        const float uv[2] = {float(v) / 8, 0.25f};
        memcpy(vertexData.GetChannelPointer(kShaderChannelTexCoord0) + v * vertexData.GetChannelStride(kShaderChannelTexCoord0), uv, 8);
    }
    const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
    // The source is 32-bit for both formats, as no 16-bit flag is passed; the mesh stores the
    // indices in the format set above.
    mesh.SetTriangles(indices, 6, 0, kPrimitiveTriangles, 0, 0);
    std::vector<BoneWeights4> weights(n);
    for (uint32_t v = 0; v < n; ++v)
    {
        weights[v].weight[0] = 0.5f, weights[v].weight[1] = 0.5f;
        // Even vertices have both halves on bone 0, odd ones are split between bones 0 and 1, so
        // two bind poses are enough.
        weights[v].boneIndex[0] = 0, weights[v].boneIndex[1] = int32_t(v % 2);
    }
    mesh.SetBoneWeights(weights.data(), n);
    const Matrix4x4f bindposes[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
    mesh.SetBindposes(bindposes, 2);
    std::vector<Vector3f> deltas(n, Vector3f(0, 1, 0));
    mesh.AddBlendShapeFrame("lift", 100, deltas.data(), nullptr, nullptr, n);
    mesh.SetName("fixture");
    // Runs last, once the blend shape is in place, because the bounds also take in the blend shape
    // frames.
    mesh.RecalculateBounds();
}
}

TEST(MeshSerialization, WriteReadWriteIsStableAtEveryCompressionLevel)
{
    for (int indexFormat = 0; indexFormat < 2; ++indexFormat)
        for (int level = 0; level <= 3; ++level)
        {
            SCOPED_TRACE(testing::Message() << "level " << level << " format " << indexFormat);
            MeshHolder original;
            FillMesh(*original.mesh, indexFormat);
            original->SetMeshCompression(uint8_t(level));
            const std::vector<uint8_t> first = WriteMesh(*original.mesh);
            MeshHolder copy;
            // Opened after the first write, so only messages from reading the stream and later are
            // caught.
            MeshLogCapture log;
            ReadMesh(*copy.mesh, first);
            EXPECT_TRUE(log.Messages().empty());
            // The strongest check: values that went through lossy packing must pack to the same
            // bytes again. It also proves that the compression level itself was stored, since the
            // copy writes with the level it has read.
            EXPECT_EQ(first, WriteMesh(*copy.mesh));
            EXPECT_EQ(6u, copy->GetVertexCount());
            EXPECT_EQ(6u, copy->GetTotalIndexCount());
            EXPECT_EQ(indexFormat, copy->GetIndexFormat());
            EXPECT_TRUE(copy->IsSkinned());
            EXPECT_EQ(1, copy->GetBlendShapeData().GetChannelCount());
            EXPECT_STREQ("fixture", copy->GetName());
            const float* p = reinterpret_cast<const float*>(copy->GetVertexData().GetChannelPointer(kShaderChannelVertex));
            // Vertex 0 has x = 0 * 0.5 - 1 = -1. Only level 0 must return it exactly, and the
            // bounds are compared bit for bit at that level alone.
            EXPECT_NEAR(-1.0f, p[0], level == 0 ? 0 : 0.01f);
            if (level == 0)
            {
                EXPECT_EQ(0, memcmp(&original->GetLocalAABB(), &copy->GetLocalAABB(), sizeof(AABB)));
            }
        }
}

TEST(MeshSerialization, CopyBetweenLiveObjectsKeepsRawData)
{
    MeshHolder original;
    FillMesh(*original.mesh, 0);
    // The highest level used here would change the vertex bytes if it were applied. With
    // kCopyBetweenLiveObjects they must arrive unchanged, while the level is still carried over as
    // a setting.
    original->SetMeshCompression(3);
    const std::vector<uint8_t> stream = WriteMesh(*original.mesh, kCopyBetweenLiveObjects);
    MeshHolder copy;
    ReadMesh(*copy.mesh, stream, kCopyBetweenLiveObjects);
    const VertexData& a = original->GetVertexData();
    const VertexData& b = copy->GetVertexData();
    // Must stop the test on a mismatch, or memcmp would read past the smaller block.
    ASSERT_EQ(a.GetDataSize(), b.GetDataSize());
    EXPECT_EQ(0, memcmp(a.GetDataPtr(), b.GetDataPtr(), a.GetDataSize()));
    EXPECT_EQ(3, copy->GetMeshCompression());
}

// Cooked collision data a file holds goes to the physics module (or is dropped
// without one), and a mesh never writes any back.
TEST(MeshSerialization, BakedCollisionDataGoesToPhysicsAndIsNeverWritten)
{
    MeshHolder original;
    FillMesh(*original.mesh, 0);
    std::vector<uint8_t> stream = WriteMesh(*original.mesh);
    // The stream ends with the two cooked arrays, both written with count 0.
    ASSERT_GE(stream.size(), 8u);
    ASSERT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(stream.end() - 8, stream.end()));
    // Two byte arrays, each a 4-byte little-endian count, the bytes, then zeros up to a multiple
    // of four: 3 bytes plus 1 of padding, then 2 bytes plus 2. They replace the eight zero bytes
    // of the two empty arrays.
    const std::vector<uint8_t> withBaked = {3, 0, 0, 0, 'c', 'v', 'x', 0, 2, 0, 0, 0, 't', 'r', 0, 0};
    const std::vector<uint8_t> written = stream;
    stream.resize(stream.size() - 8);
    stream.insert(stream.end(), withBaked.begin(), withBaked.end());

    // Swaps the global physics module and puts the former one back at scope end. The former module
    // is saved in the initializer list, before the constructor body replaces it.
    struct PhysicsModuleScope
    {
        explicit PhysicsModuleScope(PhysicsModuleInterface* module) : previous(GetPhysicsModule()) { SetPhysicsModule(module); }
        ~PhysicsModuleScope() { SetPhysicsModule(previous); }
        PhysicsModuleInterface* previous;
    };
    {
        CountingPhysicsModule physics;
        // The order of these three locals matters: they are destroyed in reverse, so the mesh goes
        // while the counting module is still installed, and the module is uninstalled before it
        // dies.
        PhysicsModuleScope scope(&physics);
        MeshHolder read;
        ReadMesh(*read.mesh, stream);
        // The first array in the stream is the convex one and arrives in slot 1; the second is the
        // triangle one in slot 0.
        EXPECT_EQ((std::vector<uint8_t>{'c', 'v', 'x'}), physics.baked[1]);
        EXPECT_EQ((std::vector<uint8_t>{'t', 'r'}), physics.baked[0]);
        EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(0x2010)), read->GetCollisionData().convexMesh);
        EXPECT_EQ(reinterpret_cast<void*>(uintptr_t(0x2000)), read->GetCollisionData().triangleMesh);
        // Equal to the stream from before the arrays were swapped in: the mesh has used the cooked
        // data but writes two empty arrays again.
        EXPECT_EQ(written, WriteMesh(*read.mesh));
    }
    PhysicsModuleScope scope(nullptr);
    MeshHolder withoutPhysics;
    ReadMesh(*withoutPhysics.mesh, stream);
    EXPECT_EQ(nullptr, withoutPhysics->GetCollisionData().convexMesh);
    EXPECT_EQ(nullptr, withoutPhysics->GetCollisionData().triangleMesh);
    EXPECT_EQ(6u, withoutPhysics->GetVertexCount());
}

TEST(MeshSerialization, SkinCoding)
{
    struct Case
    {
        float weights[4];
        std::vector<uint32_t> stored;
        size_t boneIndices;
    };
    // Weights are stored in steps of 1/31 and a vertex ends once its sum reaches 31. Halves become
    // 15 + 16 = 31, so two values do; a full weight is 31 alone. Quarters are 7.75 and stored as
    // 7, 7, 7, and the fourth weight is left out because it is the rest, 31 - 21 = 10. Its bone
    // index is still stored, hence 4.
    const Case cases[] = {
        {{0.5f, 0.5f, 0, 0}, {15, 16}, 2},
        {{1, 0, 0, 0}, {31}, 1},
        {{0.25f, 0.25f, 0.25f, 0.25f}, {7, 7, 7}, 4},
    };
    for (const Case& c : cases)
    {
        BoneWeights4 in;
        for (int k = 0; k < 4; ++k)
            in.weight[k] = c.weights[k], in.boneIndex[k] = k + 1;
        dynamic_array<uint32_t> weights(kMemTempAlloc), bones(kMemTempAlloc);
        EncodeSkinWeights(&in, 1, weights, bones);
        EXPECT_EQ(c.stored, std::vector<uint32_t>(weights.begin(), weights.end()));
        EXPECT_EQ(c.boneIndices, bones.size());
        BoneWeights4 out;
        DecodeSkinWeights(weights.data(), uint32_t(weights.size()), bones.data(), uint32_t(bones.size()), &out, 1);
        if (c.boneIndices == 4)
        {
            EXPECT_FLOAT_EQ(10.0f / 31.0f, out.weight[3]);
            EXPECT_EQ(4, out.boneIndex[3]);
        }
    }
}

TEST(MeshSerialization, CorruptCompressedDataLeavesTheMesh)
{
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*corrupt)(CompressedMesh&);
    };
    const Case cases[] = {
        {"position count 10", [](CompressedMesh& c) { c.m_Vertices.m_NumItems = 10; }},
        {"data short of its count", [](CompressedMesh& c) { c.m_Triangles.m_Data.resize_uninitialized(1); }},
        {"bit size above 24 with range", [](CompressedMesh& c) { c.m_Normals.m_BitSize = 25; }},
        {"bit size above 32", [](CompressedMesh& c) { c.m_Weights.m_BitSize = 33; }},
        {"a count no data backs", [](CompressedMesh& c) {
             c.m_Vertices.Clear();
             // (1 << 24) + 2 = 16777218 = 3 * 5592406, a whole number of positions, unlike the 10
             // in the first case. The other vertex channels are cleared so that their counts do
             // not contradict it.
             c.m_Vertices.m_NumItems = (1u << 24) + 2;
             c.m_Normals.Clear();
             c.m_NormalSigns.Clear();
             c.m_Tangents.Clear();
             c.m_TangentSigns.Clear();
             c.m_FloatColors.Clear();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshHolder source;
        FillMesh(*source.mesh, 0);
        CompressedMesh compressed;
        compressed.Compress(*source.mesh, 2);
        // Proves the data was good before the damage, so the refusal below can only come from the
        // corruption.
        ASSERT_TRUE(compressed.IsValid());
        c.corrupt(compressed);
        MeshHolder target;
        const Vector3f one(1, 2, 3);
        // One vertex, unlike the six in the compressed data, shows whether a refused Decompress
        // has already touched the target.
        target->SetVertices(&one, 1);
        MeshLogCapture log;
        EXPECT_FALSE(compressed.Decompress(*target.mesh));
        EXPECT_EQ(1, log.Count("Corrupt compressed mesh"));
        EXPECT_EQ(1u, target->GetVertexCount());
    }
}

TEST(MeshSerialization, PackedBitVectors)
{
    PackedBitVector equal;
    const float same[3] = {2, 2, 2};
    equal.PackFloats(same, 3, 0, 1, 16, false);
    // With no spread between the values the start value says it all: zero bits per item, no data,
    // and unpacking returns 2.
    EXPECT_EQ(0, equal.m_BitSize);
    EXPECT_TRUE(equal.m_Data.empty());
    float out[3];
    equal.UnpackFloats(out, 3, 0, 0, 1);
    EXPECT_EQ(2.0f, out[1]);

    PackedBitVector span;
    const float values[3] = {-1, 3, 0.5f};
    span.PackFloats(values, 3, 0, 1, 20, false);
    span.UnpackFloats(out, 3, 0, 0, 1);
    // The values span 4, from -1 to 3, and 20 bits give (1 << 20) - 1 steps, so the allowed error
    // is one step.
    EXPECT_NEAR(0.5f, out[2], 4.0 / ((1 << 20) - 1));

    PackedBitVector uvs;
    const float quarter[2] = {0, 0.25f};
    uvs.PackFloats(quarter, 2, 0, 1, 10, true);
    // With the last argument true the bit size follows the range, so precision per unit stays
    // about the same. A range of 0.25 is two halvings of 1 and gives 10 - 2 = 8 bits; a range of 5
    // rounds up to 8, three doublings, and gives 10 + 3 = 13.
    EXPECT_EQ(8, uvs.m_BitSize);
    const float five[2] = {0, 5};
    uvs.PackFloats(five, 2, 0, 1, 10, true);
    EXPECT_EQ(13, uvs.m_BitSize);

    PackedBitVector ints;
    const uint32_t items[3] = {1, 31, 0x12345678};
    ints.PackInts(items, 2);
    // The width comes from the largest item: 31 needs 5 bits. Packing again with 0x12345678, which
    // needs 29, must choose a new width or the value would be cut off.
    EXPECT_EQ(5, ints.m_BitSize);
    ints.PackInts(items, 3);
    uint32_t back[3];
    ints.UnpackInts(back);
    EXPECT_EQ(0x12345678u, back[2]);
}

namespace
{
// The oldest stored forms, as test-only type trees: separate vertex arrays (version
// 5) and submeshes that said "isTriStrip" (version 1).
struct OldSubMesh
{
    uint32_t firstByte = 0;
    uint32_t indexCount = 3;
    uint32_t isTriStrip = 1;
    static const char* GetTypeString() { return "SubMesh"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        transfer.Transfer(firstByte, "firstByte");
        transfer.Transfer(indexCount, "indexCount");
        transfer.Transfer(isTriStrip, "isTriStrip");
    }
};

struct OldMesh
{
    dynamic_array<OldSubMesh> subMeshes{kMemTempAlloc};
    dynamic_array<uint8_t> indexBuffer{kMemTempAlloc};
    dynamic_array<Vector3f> vertices{kMemTempAlloc};
    dynamic_array<Vector2f> uv{kMemTempAlloc};
    dynamic_array<Vector3f> normals{kMemTempAlloc};

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(5);
        transfer.Transfer(subMeshes, "m_SubMeshes");
        transfer.Transfer(indexBuffer, "m_IndexBuffer");
        // The index buffer is a byte array whose length need not be a multiple of four; the test's
        // 6 bytes need 2 of padding before the vertices.
        transfer.Align();
        transfer.Transfer(vertices, "m_Vertices");
        transfer.Transfer(uv, "m_UV");
        transfer.Transfer(normals, "m_Normals");
    }
};
}

TEST(MeshSerialization, OldVertexArraysAndTriStripSubmeshes)
{
    for (uint32_t strip = 0; strip < 2; ++strip)
    {
        OldMesh old;
        old.subMeshes.resize_initialized(1);
        old.subMeshes[0].isTriStrip = strip;
        const uint16_t indices[3] = {0, 1, 2};
        old.indexBuffer.assign(reinterpret_cast<const uint8_t*>(indices), reinterpret_cast<const uint8_t*>(indices) + 6);
        for (int i = 0; i < 3; ++i)
        {
            old.vertices.push_back(Vector3f(float(i), 1, 2));
            old.uv.push_back(Vector2f(0.5f, float(i)));
        }
        // A single normal for three vertices. The reader must fill the missing ones with zero,
        // which the check on the second vertex's normal confirms.
        old.normals.push_back(Vector3f(0, 0, 1));
        // Tree and stream come from the same object, so the tree describes exactly the bytes that
        // the current mesh class then reads by name.
        const TypeTree tree = GenerateTree(old, "Mesh");
        const std::vector<uint8_t> stream = WriteDirect(old);

        MeshHolder mesh;
        ReadThroughTree(*mesh.mesh, "Mesh", tree, stream);
        EXPECT_EQ(3u, mesh->GetVertexCount());
        EXPECT_EQ(kShaderChannelMaskVertex | kShaderChannelMaskNormal | kShaderChannelMaskTexCoord0, mesh->GetAvailableChannels());
        // The old flag carries over by value: 0 gives topology 0 and 1 gives topology 1.
        EXPECT_EQ(int32_t(strip), mesh->GetSubMesh(0).topology);
        const VertexData& v = mesh->GetVertexData();
        const float* normals = reinterpret_cast<const float*>(v.GetChannelPointer(kShaderChannelNormal));
        EXPECT_EQ(1.0f, normals[2]);
        EXPECT_EQ(0.0f, reinterpret_cast<const float*>(v.GetChannelPointer(kShaderChannelNormal) + v.GetChannelStride(kShaderChannelNormal))[2]);
        EXPECT_EQ(2.0f, reinterpret_cast<const float*>(v.GetChannelPointer(kShaderChannelVertex) + 2 * v.GetChannelStride(kShaderChannelVertex))[0]);
    }
}

TEST(MeshSerialization, ReadRepairsIndicesPastTheVertices)
{
    MeshHolder original;
    FillMesh(*original.mesh, 0);
    // Indices that pass the writer but not a reader: one past the vertex count.
    original->GetWritableSharedMeshData().m_IndexBuffer[10] = 6;
    const std::vector<uint8_t> stream = WriteMesh(*original.mesh);
    MeshHolder copy;
    MeshLogCapture log;
    ReadMesh(*copy.mesh, stream);
    EXPECT_EQ(1, log.Count("has indices referencing vertices it does not have"));
    EXPECT_EQ(6u, copy->GetVertexCount());
    // The repair empties the submesh and keeps the vertices.
    EXPECT_EQ(0u, copy->GetSubMesh(0).indexCount);
}

TEST(MeshSerialization, TypeTreeReadMatchesTheStreamedRead)
{
    for (int level : {0, 2})
    {
        MeshHolder original;
        FillMesh(*original.mesh, 1);
        original->SetMeshCompression(uint8_t(level));
        const std::vector<uint8_t> stream = WriteMesh(*original.mesh);
        TypeTree tree;
        {
            // The tree is generated from the mesh that wrote the stream, with its compression
            // level already set, so both describe the same state.
            TypeTreeGenerateTransfer transfer(tree, 0, original.mesh, int32_t(sizeof(Mesh)));
            original->VirtualTransfer(transfer);
        }
        MeshHolder copy;
        MeshLogCapture log;
        ReadThroughTree(*copy.mesh, "Mesh", tree, stream);
        EXPECT_TRUE(log.Messages().empty());
        EXPECT_EQ(stream, WriteMesh(*copy.mesh)) << level;
    }
}

TEST(MeshSerialization, AMeshReadFromNoBytesIsReportedAndStaysEmpty)
{
    // The stream reader over a byte array without storage: no arithmetic on its null
    // block, every value read as zero.
    MeshHolder copy;
    MeshLogCapture log;
    ReadMesh(*copy.mesh, std::vector<uint8_t>());
    // One report is enough; the test does not fix how many reads run past the end.
    EXPECT_LE(1, log.Count("[Position out of bounds!]"));
    EXPECT_EQ(0u, copy->GetVertexCount());
    EXPECT_EQ(0u, copy->GetTotalIndexCount());
}
