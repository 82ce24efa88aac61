/*
 * Checks how instanced draws are cut into chunks, filled and sent, with a recording device in
 * place of a real one. The fixture builds a layout with a chosen instance limit, then draws either
 * from an array of matrices or from queued nodes. Matrix i is a translation by i, so an uploaded
 * slot tells which instance filled it. The tests compare the recorded draws, constant uploads and
 * buffer switches with the expected split. Two tests put a local device in place of the fixture's
 * and must set the fixture's device again before they end.
 */
#include "Runtime/renderers/InstancedDraw.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/renderers/InstanceDataFill.h"
#include "Runtime/GfxDevice/instancing/tests/InstancingTestSupport.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/MeshRenderingData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// What a test node points to: whether its geometry can be drawn and its vertex count.
struct TestGeometry
{
    // Returned by the setup callback; false makes the draw code skip each range that uses this
    // geometry.
    bool drawable;
    uint32_t vertexCount;
};

// customData is the pointer AddNodes stored in the node, so it must not be null. The entries use
// sub-mesh 0, which leaves the vertex counts at 3 for A and 6 for B and lets a draw be traced to
// its geometry.
bool SetupTestGeometry(void* customData, uint32_t, uint32_t subMesh, MeshBuffers&, DrawBuffersRange& range, uint32_t&, uint32_t&)
{
    const TestGeometry& geometry = *static_cast<const TestGeometry*>(customData);
    range.vertexCount = geometry.vertexCount + subMesh;
    return geometry.drawable;
}

// Reads the x translation of the matrix that starts at offset: element 12 of 16 floats, 12 x 4 =
// 48 bytes in. The copy avoids reading a float through a byte pointer.
float MatrixTranslationAt(const std::vector<uint8_t>& block, size_t offset)
{
    float value;
    memcpy(&value, block.data() + offset + 48, sizeof(value));
    return value;
}

// The draws' jobs run on the job system the binary's engine start made.
class InstancedDrawTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        SetGfxDeviceForThread(&device);
        layout.SetMaterialSheet(&material);
    }
    // The instancing capabilities are reset so that those set for one test's device do not carry
    // over into the next test.
    void TearDown() override
    {
        ResetInstancingCapabilities();
        GfxDeviceTest::TearDown();
    }
    // A fixed layout: matrices and a tint, arrays of `limit` elements.
    void BuildFixed(uint32_t limit)
    {
        // One instance takes 64 bytes of matrix and 16 of tint. With a limit of 4 the buffer has
        // 320 bytes and the tints start at 256. The buffer is added to the fixture's program, so a
        // test calls this once at most.
        GpuConstantBuffer& buffer = AddInstancingBuffer(program, "QuarnInstancingProps", int32_t(limit * 80));
        AddValue(buffer, "quarn_ObjectToWorldArray", 0, int32_t(limit), kTestParamFloat, 4, 4);
        AddValue(buffer, "_Tint", int32_t(limit * 64), int32_t(limit), kTestParamFloat, 1, 4);
        // A value outside the instancing buffer, so it is shared by the instances of a draw and
        // does not count towards the instance size.
        GpuValueParameter shared{};
        shared.nameId = TestName("_Shared");
        program.valueParams.push_back(shared);
        const GpuProgramParameters* programs[] = {&program};
        layout.FillFromPrograms(programs, 1);
        layout.SetMaterialSheet(&material);
    }
    // Adds one node and one entry for each character, so entry i refers to node i. Equal
    // neighbours can share a draw; a change of character starts a new range.
    void AddNodes(const char* keys)
    {
        for (const char* key = keys; *key != 0; ++key)
        {
            RenderNode& node = queue.GetNodeArray().emplace_back();
            node.typeWord = uint32_t(*key);
            // The node keeps a pointer, so a test can still change geometryA or geometryB after
            // adding the nodes and the draw sees the change.
            node.customData = *key == 'B' ? &geometryB : &geometryA;
            node.rendererData.transformInfo.worldMatrix = Translation(float(queue.GetNodeArray().size() - 1));
            entries.push_back({uint32_t(entries.size()), 0});
        }
    }
    void DrawNodes() { DrawInstancedNodes(layout, queue, entries.data(), uint32_t(entries.size()), 1, SetupTestGeometry); }
    void DrawArrays(uint32_t count)
    {
        std::vector<Matrix4x4f> matrices;
        for (uint32_t i = 0; i < count; ++i)
            matrices.push_back(Translation(float(i)));
        // The array's length is what sets the number of instances; the index range says nothing
        // about it.
        arraySheet.SetArrayProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix, matrices.data(), int32_t(count));
        DrawBuffersRange range;
        range.indexCount = 36;
        DrawInstancedFromArrays(layout, arraySheet, MeshBuffers(), range, 1);
    }

    InstancingRecordingDevice device;
    GpuProgramParameters program;
    InstancingProps layout;
    ShaderPropertySheet material{kMemTempAlloc};
    ShaderPropertySheet arraySheet{kMemTempAlloc};
    RenderNodeQueue queue{kMemTempAlloc};
    std::vector<DrawBatcherItem> entries;
    TestGeometry geometryA{true, 3};
    TestGeometry geometryB{true, 6};
};

TEST_F(InstancedDrawTest, ArrayInstancesGoOutInChunksOfTheLimit)
{
    BuildFixed(500);
    DrawArrays(1000);
    ASSERT_EQ(device.draws.size(), 2u);
    for (const RecordedDraw& draw : device.draws)
    {
        EXPECT_EQ(draw.ranges[0].instanceCount, 500u);
        EXPECT_EQ(draw.ranges[0].indexCount, 36u);
    }
    ASSERT_EQ(device.constantUpdates.size(), 2u);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[0].bytes, 0), 0.0f);
    // The last slot of a full chunk starts at 499 x 64 = 31936. The second upload begins again at
    // slot 0, with instance 500.
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[0].bytes, 499 * 64), 499.0f);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[1].bytes, 0), 500.0f);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[1].bytes, 499 * 64), 999.0f);
    // References the draw may have taken on the sheet are given back by now; the one left is the
    // fixture's own.
    EXPECT_EQ(arraySheet.GetReferenceCount(), 1);
}

TEST_F(InstancedDrawTest, NodeRangesSplitAtGeometryAndChunksAndCarryTheirBaseInstance)
{
    // With a limit of 4 the six entries make the chunks AABB and BA, so the run of three Bs is cut
    // into 2 and 1.
    BuildFixed(4);
    AddNodes("AABBBA");
    DrawNodes();
    // {0, 2, base 0, setup}, {2, 2, base 2, setup}, {4, 1, base 0, no setup}, {5, 1, base 1, setup}.
    ASSERT_EQ(device.draws.size(), 4u);
    const uint32_t counts[4] = {2, 2, 1, 1};
    const uint32_t bases[4] = {0, 2, 0, 1};
    const uint32_t vertices[4] = {3, 6, 6, 3};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(device.draws[size_t(i)].ranges[0].instanceCount, counts[i]) << i;
        EXPECT_EQ(device.draws[size_t(i)].ranges[0].baseInstance, bases[i]) << i;
        EXPECT_EQ(device.draws[size_t(i)].ranges[0].vertexCount, vertices[i]) << i;
    }
    // The base instance also goes out as a float half above the integer, so cutting off the
    // fraction gives 0, 2, 0 and 1.
    EXPECT_EQ(device.baseInstanceIDs, (std::vector<float>{0.5f, 2.5f, 0.5f, 1.5f}));
    // Instance data for entries 0 to 3, then 4 and 5; each chunk starts with slot 0.
    ASSERT_EQ(device.constantUpdates.size(), 2u);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[0].bytes, 3 * 64), 3.0f);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[1].bytes, 0), 4.0f);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[1].bytes, 64), 5.0f);
    // One fence and one fenced commit for each of the two chunks.
    EXPECT_EQ(queue.GetJobFenceCount(), 2u);
    EXPECT_EQ(device.fencedCommits, 2);

    // One entry: one range with setup, one chunk of one instance.
    device.draws.clear();
    device.constantUpdates.clear();
    // Only the entries decide what is drawn; the queue still holds all six nodes.
    entries.resize(1);
    DrawNodes();
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].ranges[0].instanceCount, 1u);
    ASSERT_EQ(device.constantUpdates.size(), 1u);
    // The upload ends after the last tint written. The tints follow four matrix slots even when
    // one is used, so one instance needs 256 + 16 = 272 of the 320 bytes.
    EXPECT_EQ(device.constantUpdates[0].bytes.size(), 64u * 4 + 16u);
}

TEST_F(InstancedDrawTest, WithoutPerInstancePropertiesOnlyGeometrySplitsDraws)
{
    // Nothing per instance: no limit, nothing to fill.
    const GpuProgramParameters* programs[] = {&program};
    layout.FillFromPrograms(programs, 1);
    DrawArrays(1000);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].ranges[0].instanceCount, 1000u);
    device.draws.clear();
    AddNodes("AABBBA");
    DrawNodes();
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[1].ranges[0].instanceCount, 3u);
    // Without chunks the base instance does not start again at 0: the last A is entry 5.
    EXPECT_EQ(device.draws[2].ranges[0].baseInstance, 5u);
    EXPECT_TRUE(device.constantUpdates.empty());
}

TEST_F(InstancedDrawTest, GraphicsJobsFillInlineWithoutFences)
{
    BuildFixed(4);
    AddNodes("AABBBA");
    SetGfxThreadingMode(kGfxThreadingLegacyJobs);
    DrawNodes();
    SetGfxThreadingMode(kGfxThreadingNativeJobs);
    DrawArrays(6);
    EXPECT_EQ(queue.GetJobFenceCount(), 0u);
    EXPECT_EQ(device.fencedCommits, 0);
    // Two chunks of nodes, then two of arrays (4 and 2). Slot 1 of updates 1 and 3 therefore holds
    // node 5 and array instance 5.
    ASSERT_EQ(device.constantUpdates.size(), 4u);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[1].bytes, 64), 5.0f);
    EXPECT_EQ(MatrixTranslationAt(device.constantUpdates[3].bytes, 64), 5.0f);
}

TEST_F(InstancedDrawTest, AFailedSetupSkipsTheRangesOfItsGeometry)
{
    BuildFixed(4);
    AddNodes("AABBBA");
    // The nodes already point to geometryB, so this reaches all three B entries.
    geometryB.drawable = false;
    DrawNodes();
    // B's two ranges (one of them without its own setup) are skipped; the data is still committed.
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].ranges[0].instanceCount, 2u);
    // The last A sits in slot 1 of the second chunk, after the skipped B, and keeps that base
    // instance.
    EXPECT_EQ(device.draws[1].ranges[0].baseInstance, 1u);
    EXPECT_EQ(device.constantUpdates.size(), 2u);
}

TEST_F(InstancedDrawTest, ArrayDrawsApplySharedPropertiesAndRestoreResizedBuffers)
{
    InstancingRecordingDevice renderer17(17);
    SetupTestInstancing(renderer17);
    GpuProgramParameters resizable;
    BuildMatrixStructLayout(layout, resizable);
    GpuValueParameter shared{};
    shared.nameId = TestName("_Shared");
    resizable.valueParams.push_back(shared);
    const GpuProgramParameters* programs[] = {&resizable};
    // The layout is filled again because _Shared joined the program after BuildMatrixStructLayout.
    layout.FillFromPrograms(programs, 1);
    layout.SetMaterialSheet(&material);

    const float value[2] = {4, 5};
    arraySheet.SetArrayProperty(TestName("_Shared"), kShaderPropFloat, value, 2);
    // The program has no such parameter, so this name must be missing from the applied names
    // below.
    arraySheet.SetArrayProperty(TestName("_NotUsed"), kShaderPropFloat, value, 2);
    DrawBuffersRange range;
    DrawInstancedFromArrays(layout, arraySheet, MeshBuffers(), range, 1);
    // No "quarn_ObjectToWorldArray": nothing drawn, the shared values applied, the buffers
    // switched back.
    EXPECT_TRUE(renderer17.draws.empty());
    ASSERT_EQ(renderer17.appliedNames.size(), 1u);
    EXPECT_EQ(renderer17.appliedNames[0], (std::vector<int32_t>{kInstancingBaseInstanceIDName.index, TestName("_Shared")}));
    ASSERT_EQ(renderer17.switches.size(), 1u);
    // A count of 0 marks the switch back to the layout's own buffers; it happens even when nothing
    // was drawn.
    EXPECT_EQ(renderer17.switches[0].instanceCount, 0);

    // 40 instances: one bucket of 64, then back.
    renderer17.switches.clear();
    std::vector<Matrix4x4f> matrices(40, Translation(1.0f));
    arraySheet.SetArrayProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix, matrices.data(), 40);
    DrawInstancedFromArrays(layout, arraySheet, MeshBuffers(), range, 1);
    ASSERT_EQ(renderer17.switches.size(), 2u);
    EXPECT_EQ(renderer17.switches[0].instanceCount, 64);
    // A record is a matrix and its inverse, 128 bytes, so the bucket of 64 takes 64 x 128 = 8192
    // bytes. The draw still asks for 40 instances.
    EXPECT_EQ(ConstantBufferKeySize(renderer17.switches[0].keys[0]), 8192u);
    EXPECT_EQ(renderer17.switches[1].keys[0], layout.GetBufferKeys()[0]);
    ASSERT_EQ(renderer17.draws.size(), 1u);
    EXPECT_EQ(renderer17.draws[0].ranges[0].instanceCount, 40u);
    // The inverse follows each matrix in the merged record.
    float inverseX;
    // 64 bytes skip the first record's matrix and 48 more reach the x translation of its inverse,
    // which is -1 for a translation by 1.
    memcpy(&inverseX, renderer17.constantUpdates[0].bytes.data() + 64 + 48, sizeof(inverseX));
    EXPECT_EQ(inverseX, -1.0f);
    // renderer17 is a local and ends with this test, so the thread must not be left pointing to
    // it.
    SetGfxDeviceForThread(&device);
}

TEST_F(InstancedDrawTest, TheDefaultInstanceIsUploadedForResizableLayoutsOnly)
{
    BuildFixed(4);
    EXPECT_FALSE(layout.PrepareDefaultInstance());
    EXPECT_TRUE(device.constantUpdates.empty());

    InstancingRecordingDevice renderer17(17);
    SetupTestInstancing(renderer17);
    GpuProgramParameters resizable;
    InstancingProps pair;
    BuildMatrixStructLayout(pair, resizable);
    EXPECT_TRUE(pair.PrepareDefaultInstance());
    ASSERT_EQ(renderer17.switches.size(), 1u);
    EXPECT_EQ(renderer17.switches[0].instanceCount, 512);
    ASSERT_EQ(renderer17.constantUpdates.size(), 1u);
    // The default upload fills all 512 records of 128 bytes, 65536 bytes in all, and not just the
    // first.
    EXPECT_EQ(renderer17.constantUpdates[0].bytes.size(), 512u * 128u);
    float identity[32];
    memcpy(identity, renderer17.constantUpdates[0].bytes.data(), sizeof(identity));
    // The first record holds 32 floats, two identity matrices, as the inverse of the identity is
    // the identity. Within each 16 the diagonal is at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(identity[i], (i % 16) % 5 == 0 ? 1.0f : 0.0f) << i;
    SetGfxDeviceForThread(&device);
}
}
