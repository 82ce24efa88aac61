/*
 * Checks the skinning side of a mesh: bone weights and their reduced forms, bind poses, per-bone
 * boxes and blend shapes. Reduced weights and bone boxes are computed on request and cached, and
 * the weights and blend shapes live in a record that can be shared, so several tests hold a
 * reference to that record while the mesh changes and check that the held one stays as it was.
 * Others feed in bad indices, ranges or sizes and check what is refused or dropped. A held record
 * must be released, and a listening user unlinked, before the test ends.
 */
#include "Runtime/meshes/Mesh.h"

#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/meshes/tests/MeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/CopySerialized.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
class MeshSkinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mesh = NewMeshTestObject<Mesh>();
        // Three vertices, so weight and delta arrays need three entries throughout. Vertex 0 alone
        // has y and z above 0 and vertex 2 alone has a negative x, which lets a box show who
        // contributed to it.
        const Vector3f positions[3] = {{1, 2, 3}, {0, 0, 0}, {-1, 0, 0}};
        mesh->SetVertices(positions, 3);
    }
    void TearDown() override { DeleteObject(mesh); }

    // Builds one vertex's weights as given, without normalizing them. Slot k refers to bone k
    // unless told otherwise, so a slot with weight 0 still names a bone.
    static BoneWeights4 Weights(float a, float b, float c, float d, int32_t i0 = 0, int32_t i1 = 1, int32_t i2 = 2, int32_t i3 = 3)
    {
        BoneWeights4 w;
        w.weight[0] = a, w.weight[1] = b, w.weight[2] = c, w.weight[3] = d;
        w.boneIndex[0] = i0, w.boneIndex[1] = i1, w.boneIndex[2] = i2, w.boneIndex[3] = i3;
        return w;
    }

    Mesh* mesh = nullptr;
};
}

TEST_F(MeshSkinTest, TwoAndOneBoneForms)
{
    const BoneWeights4 weights[3] = {Weights(0.6f, 0.2f, 0.2f, 0, 4, 5), Weights(0, 0, 0.5f, 0.5f, 2, 3), Weights(1, 0, 0, 0, 1, 0)};
    // Position and colour share one stream at first, so the split into two streams below is the
    // work of SetBoneWeights.
    mesh->ResizeVertices(3, kShaderChannelMaskVertex | kShaderChannelMaskColor);
    EXPECT_EQ(1, mesh->GetVertexData().GetStreamCount());
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 3));
    // Skinned meshes split positions from the rest, data kept.
    EXPECT_EQ(kShaderChannelMaskVertex, mesh->GetVertexData().GetStream(0).channelMask);
    EXPECT_EQ(kShaderChannelMaskColor, mesh->GetVertexData().GetStream(1).channelMask);
    EXPECT_EQ(3.0f, reinterpret_cast<const float*>(mesh->GetVertexData().GetChannelPointer(kShaderChannelVertex))[2]);
    // The argument decides the type behind the returned pointer: 2 gives a BoneWeights2 per
    // vertex, 1 a bare bone index per vertex, and 3 gives null.
    const BoneWeights2* two = static_cast<const BoneWeights2*>(mesh->GetBoneWeights(2));
    ASSERT_NE(nullptr, two);
    // The third bone is dropped and the rest scaled back to a sum of 1: 0.6 / 0.8 = 0.75 and 0.2 /
    // 0.8 = 0.25.
    EXPECT_FLOAT_EQ(0.75f, two[0].weight[0]);
    EXPECT_FLOAT_EQ(0.25f, two[0].weight[1]);
    EXPECT_EQ(4, two[0].boneIndex[0]);
    EXPECT_EQ(5, two[0].boneIndex[1]);
    // No weight on the first two bones: all on the first, not NaN.
    EXPECT_EQ(1.0f, two[1].weight[0]);
    EXPECT_EQ(0.0f, two[1].weight[1]);
    const int32_t* one = static_cast<const int32_t*>(mesh->GetBoneWeights(1));
    EXPECT_EQ(1, one[2]);
    EXPECT_EQ(nullptr, mesh->GetBoneWeights(3));
}

TEST_F(MeshSkinTest, CachesAreNeverFilledInAHeldRecord)
{
    const BoneWeights4 one = Weights(1, 0, 0, 0, 0, 0, 0, 0);
    const BoneWeights4 weights[3] = {one, one, one};
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 3));
    // Adds a reference that the test must give back with Release. While it is held, the mesh may
    // not write to this record.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    // The first request builds the two-bone cache. As the record is held, the mesh moves to its
    // own copy and fills the cache there.
    ASSERT_NE(nullptr, mesh->GetBoneWeights(2));
    EXPECT_TRUE(held->m_BoneWeights2.empty());
    EXPECT_NE(held, &mesh->GetSharedMeshData());
    held->Release();

    // Now the record with the filled cache is held, and clearing must not empty it under its
    // holder.
    held = mesh->AcquireSharedMeshData();
    mesh->ClearSkinCaches();
    EXPECT_FALSE(held->m_BoneWeights2.empty());
    held->Release();
}

// Bind poses, bone weights and the two-bone cache are "VertexData" memory, 16-byte
// aligned, in the mesh's record, in a copy made on write and in a mesh read from the
// stored form.
TEST_F(MeshSkinTest, SkinArraysAreAlignedVertexDataMemory)
{
    // Checks the alignment the array types promise at compile time; the lambda below checks the
    // addresses they really get.
    static_assert(decltype(SharedMeshData::m_Bindposes)::GetAlignment() == 16 && decltype(SharedMeshData::m_BoneWeights)::GetAlignment() == 16 &&
        decltype(SharedMeshData::m_BoneWeights2)::GetAlignment() == 16);
    const auto check = [](const SharedMeshData& data) {
        const struct
        {
            const char* name;
            const void* storage;
            MemoryLabel label;
        } arrays[] = {{"bind poses", data.m_Bindposes.data(), data.m_Bindposes.get_memory_label()},
            {"bone weights", data.m_BoneWeights.data(), data.m_BoneWeights.get_memory_label()},
            {"two-bone weights", data.m_BoneWeights2.data(), data.m_BoneWeights2.get_memory_label()}};
        for (const auto& array : arrays)
        {
            SCOPED_TRACE(array.name);
            // Comes before the alignment check because a null address would pass it, 0 % 16 being
            // 0. A failed ASSERT leaves only the lambda, not the test.
            ASSERT_NE(nullptr, array.storage);
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(array.storage) % 16);
            EXPECT_EQ(kMemVertexData, array.label);
        }
    };
    const BoneWeights4 weights[3] = {Weights(0.5f, 0.5f, 0, 0, 0, 1), Weights(1, 0, 0, 0, 1, 0), Weights(1, 0, 0, 0, 1, 0)};
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetTranslate(Vector3f(0, 1, 0));
    mesh->SetBindposes(poses, 2);
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 3));
    // Builds the two-bone cache; without it that array would have no storage for check to look at.
    ASSERT_NE(nullptr, mesh->GetBoneWeights(2));
    check(mesh->GetSharedMeshData());

    // Written while held: the mesh's own copy.
    SharedMeshData* held = mesh->AcquireSharedMeshData();
    // This write makes the mesh leave the held record. The cache is then requested again so that
    // the new record surely has one, and both records are checked.
    mesh->SetBindposes(poses, 1);
    ASSERT_NE(held, &mesh->GetSharedMeshData());
    ASSERT_NE(nullptr, mesh->GetBoneWeights(2));
    check(mesh->GetSharedMeshData());
    check(*held);
    held->Release();

    Mesh* read = NewMeshTestObject<Mesh>();
    CopySerialized(*mesh, *read);
    // One, not two: the mesh was cut down to a single bind pose while its record was held.
    ASSERT_EQ(1u, read->GetBindposeCount());
    ASSERT_NE(nullptr, read->GetBoneWeights(2));
    check(read->GetSharedMeshData());
    EXPECT_EQ(0, memcmp(mesh->GetSharedMeshData().m_BoneWeights.data(), read->GetSharedMeshData().m_BoneWeights.data(), sizeof(weights)));
    DeleteObject(read);
}

TEST_F(MeshSkinTest, ValidationAndBoneBounds)
{
    MeshLogCapture log;
    const BoneWeights4 weights[3] = {Weights(0.5f, 0.5f, 0, 0, 0, 5), Weights(1, 0, 0, 0, 1, 0), Weights(1, 0, 0, 0, 1, 0)};
    EXPECT_FALSE(mesh->SetBoneWeights(weights, 2));
    EXPECT_EQ(1, log.Count("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array."));
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 3));
    // The highest bone used is 5, so six bones are enough and five are not.
    EXPECT_TRUE(mesh->ValidateBoneIndices(6));
    EXPECT_FALSE(mesh->ValidateBoneIndices(5));

    std::vector<Matrix4x4f> bindposes(5, Matrix4x4f::identity);
    mesh->SetBindposes(bindposes.data(), 5);
    // Five bind poses cannot serve bone 5: the result is an empty array and a logged message, not
    // a partial set of boxes.
    EXPECT_TRUE(mesh->GetCachedBonesBounds().empty());
    EXPECT_EQ(1, log.Count("Bone index is not within the number of bones."));

    bindposes.resize(7, Matrix4x4f::identity);
    // A box is kept in its bone's space. This bind pose takes vertex 0 from (1, 2, 3) to (11, 2,
    // 3), while bone 0, with an identity pose, sees it unmoved.
    bindposes[5].SetTranslate(Vector3f(10, 0, 0));
    mesh->SetBindposes(bindposes.data(), 7);
    const dynamic_array<MinMaxAABB>& bounds = mesh->GetCachedBonesBounds();
    ASSERT_EQ(7u, bounds.size());
    EXPECT_EQ(Vector3f(1, 2, 3), bounds[0].min);
    EXPECT_EQ(Vector3f(11, 2, 3), bounds[5].max);
    // Vertices 1 and 2 hang on bone 1, at x = 0 and x = -1.
    EXPECT_EQ(Vector3f(-1, 0, 0), bounds[1].min);
    EXPECT_FALSE(bounds[2].IsValid()); // weight 0 adds nothing

    // A blend shape that moves vertex 0 widens its bones' boxes.
    mesh->ClearSkinCaches();
    const Vector3f deltas[3] = {{0, 2, 0}, {0, 0, 0}, {0, 0, 0}};
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("up", 100, deltas, nullptr, nullptr, 3));
    // Vertex 0 rests at y = 2 and the full frame adds 2.
    EXPECT_EQ(4.0f, mesh->GetCachedBonesBounds()[0].max.y);

    BoneWeights4 negative[3] = {Weights(1, 0, 0, 0, -1), weights[1], weights[2]};
    // SetBoneWeights checks the array size but accepts a negative bone index. ValidateBoneIndices
    // is what rejects it, however many bones there are.
    ASSERT_TRUE(mesh->SetBoneWeights(negative, 3));
    EXPECT_FALSE(mesh->ValidateBoneIndices(100));
}

TEST_F(MeshSkinTest, BlendShapeFramesAndChannels)
{
    // Vertex 2 moves by just 1e-6, too little to be stored. The frame keeps two entries: vertex 0
    // for its position and vertex 1 for its normal alone.
    const Vector3f deltas[3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1e-6f}};
    const Vector3f normals[3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 0}};
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("smile", 50, deltas, normals, nullptr, 3));
    BlendShapeData& shapes = mesh->GetBlendShapeData();
    ASSERT_EQ(1, shapes.GetChannelCount());
    EXPECT_EQ(0, shapes.channels[0].frameIndex);
    EXPECT_EQ(1, shapes.channels[0].frameCount);
    EXPECT_EQ(2u, shapes.shapes[0].vertexCount);
    EXPECT_TRUE(shapes.shapes[0].hasNormals);
    EXPECT_FALSE(shapes.shapes[0].hasTangents);
    EXPECT_EQ(ComputeBlendShapeNameHash("smile"), shapes.channels[0].nameHash);
    EXPECT_EQ(0, FindBlendShapeChannelByHash(shapes, ComputeBlendShapeNameHash("smile")));

    // Frame weights within a channel must rise strictly, so a second 50 is refused and 100 is
    // accepted.
    EXPECT_STREQ("Blend shape frame weight must be greather than previous frame weight",
        mesh->AddBlendShapeFrame("smile", 50, deltas, nullptr, nullptr, 3));
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("smile", 100, deltas, nullptr, nullptr, 3));
    EXPECT_EQ(2, shapes.channels[0].frameCount);
    const Vector3f zero[3] = {};
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("blink", 100, zero, nullptr, nullptr, 3));
    // The frames of all channels lie in one list; "smile" holds 0 and 1, so "blink" starts at 2.
    // Its frame moves nothing and has no entries, but it still exists.
    EXPECT_EQ(2, shapes.channels[1].frameIndex);
    EXPECT_EQ(0u, shapes.shapes[2].vertexCount);

    // Refused calls change nothing.
    const size_t vertexEntries = shapes.vertices.size();
    // Frames can be added only to the last channel, because a channel's frames are contiguous.
    // "smile" took a second frame earlier, but now "blink" follows it and the name counts as
    // taken.
    EXPECT_STREQ("Blend shape name already exists", mesh->AddBlendShapeFrame("smile", 200, deltas, nullptr, nullptr, 3));
    EXPECT_STREQ("AddBlendShape() input arrays size must match mesh vertex count",
        mesh->AddBlendShapeFrame("new", 1, deltas, nullptr, nullptr, 2));
    EXPECT_EQ(vertexEntries, shapes.vertices.size());
    EXPECT_EQ(3u, shapes.shapes.size());

    Vector3f outPositions[3];
    Vector3f outNormals[3];
    // Expands the sparse entries of channel 0, frame 1 into one value per vertex, with zeros where
    // nothing is stored. Tangents are not wanted, so null is passed.
    shapes.GetFrameVertices(0, 1, outPositions, outNormals, nullptr, 3);
    EXPECT_EQ(Vector3f(1, 0, 0), outPositions[0]);
    EXPECT_EQ(Vector3f::zero, outNormals[1]); // frame 1 has no normals

    // Bounds hold every fully applied frame.
    mesh->RecalculateBounds();
    // Vertex 0 moves from x = 1 to 2 under "smile", so x spans -1 to 2, y 0 to 2 and z 0 to 3.
    EXPECT_EQ(Vector3f(0.5f, 1, 1.5f), mesh->GetLocalAABB().m_Center);
}

TEST_F(MeshSkinTest, StoredFramesOutsideTheVerticesAreDropped)
{
    const Vector3f deltas[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("a", 1, deltas, nullptr, nullptr, 3));
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("a", 2, deltas, nullptr, nullptr, 3));
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("b", 1, deltas, nullptr, nullptr, 3));
    BlendShapeData& shapes = mesh->GetBlendShapeData();
    // All three deltas are non-zero in each frame, giving nine entries, three per frame, and
    // nothing to drop yet.
    EXPECT_TRUE(shapes.DropFramesOutside(3));
    // As a bad file could leave it: one entry past the vertices, one range past the entries.
    shapes.vertices[4].index = 3;
    // Entry 4 belongs to the second frame of "a", entries 3 to 5, and shape 2 is the only frame of
    // "b". One frame of "a" is left, and "b" disappears as a channel without frames.
    shapes.shapes[2].vertexCount = 40;
    EXPECT_FALSE(shapes.DropFramesOutside(3));
    ASSERT_EQ(1, shapes.GetChannelCount());
    EXPECT_EQ(1, shapes.channels[0].frameCount);
    EXPECT_EQ(1u, shapes.shapes.size());
    EXPECT_EQ(1.0f, shapes.fullWeights[0]);
}

TEST_F(MeshSkinTest, BlendShapeDataIsCopiedInAndTheUsersTold)
{
    const Vector3f deltas[3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    Mesh* source = NewMeshTestObject<Mesh>();
    const Vector3f positions[3] = {};
    // The source needs its own three vertices first, because AddBlendShapeFrame compares the array
    // size with the vertex count.
    source->SetVertices(positions, 3);
    ASSERT_EQ(nullptr, source->AddBlendShapeFrame("smile", 100, deltas, nullptr, nullptr, 3));
    TestMeshUser* user = NewMeshTestObject<TestMeshUser>();
    mesh->AddUser(user->node);
    SharedMeshData* held = mesh->AcquireSharedMeshData();

    mesh->SetBlendShapeData(source->GetBlendShapeData());
    EXPECT_EQ(1, mesh->GetBlendShapeData().GetChannelCount());
    // Only vertex 0 has a non-zero delta, so the copy holds one entry.
    EXPECT_EQ(1u, mesh->GetBlendShapeData().vertices.size());
    EXPECT_NE(held, &mesh->GetSharedMeshData()); // the held record was not written
    EXPECT_EQ(std::vector<std::string>{"modify"}, user->received);

    mesh->SetBlendShapeData(mesh->GetBlendShapeData()); // its own record: only the message
    EXPECT_EQ(1, mesh->GetBlendShapeData().GetChannelCount());
    // Passing the mesh its own data must not clear it before copying; the channel survives and the
    // user gets a second message.
    EXPECT_EQ(2u, user->received.size());
    held->Release();
    user->node.Unlink();
    DeleteObject(user);
    DeleteObject(source);
}

TEST_F(MeshSkinTest, EachBlendShapeFrameWidensTheBoneBoxFromTheRestPosition)
{
    const BoneWeights4 one = Weights(1, 0, 0, 0, 0, 0, 0, 0);
    const BoneWeights4 weights[3] = {one, one, one};
    ASSERT_TRUE(mesh->SetBoneWeights(weights, 3));
    // An identity bind pose makes bone space equal mesh space, so the expected box can be read
    // from the positions.
    const Matrix4x4f bindpose = Matrix4x4f::identity;
    mesh->SetBindposes(&bindpose, 1);
    // Vertex 0 rests at (1, 2, 3); its frames move it by -2 and by -1 in y, and by +1 in x.
    const Vector3f down2[3] = {{0, -2, 0}, {0, 0, 0}, {0, 0, 0}};
    const Vector3f down1[3] = {{0, -1, 0}, {0, 0, 0}, {0, 0, 0}};
    const Vector3f right[3] = {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("down", 50, down2, nullptr, nullptr, 3));
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("down", 100, down1, nullptr, nullptr, 3));
    ASSERT_EQ(nullptr, mesh->AddBlendShapeFrame("right", 100, right, nullptr, nullptr, 3));
    const dynamic_array<MinMaxAABB>& bounds = mesh->GetCachedBonesBounds();
    ASSERT_EQ(1u, bounds.size());
    // Every fully applied frame, none on top of another: the lowest y is 2 - 2, and the
    // x move does not come with a y move.
    EXPECT_EQ(Vector3f(-1, 0, 0), bounds[0].min);
    // If the two "down" frames were added up, the lowest y would be 2 - 2 - 1 = -1 instead of 0.
    // The highest x is 1 + 1 = 2, from "right" alone, and the lowest, -1, is vertex 2 at rest.
    EXPECT_EQ(Vector3f(2, 2, 3), bounds[0].max);
}
