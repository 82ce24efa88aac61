/*
 * Fills instancing constant buffers from render nodes or from arrays, and checks the bytes
 * written. A test describes the arrays with AddValue, calls Build to make the layout and a block
 * of memory, adds nodes or prepares arrays, then fills and reads floats or halves back by offset.
 * In a node fill a value comes from the node's own sheet, then from the material, and is zero if
 * neither has it. The last test runs the fills as jobs and has to wait for them before reading.
 */
#include "Runtime/renderers/InstanceDataFill.h"

#include "Runtime/GfxDevice/GfxDeviceRegistry.h"
#include "Runtime/GfxDevice/instancing/tests/InstancingTestSupport.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// What matters is the address: a node counts as a sprite's if its callback is the one registered
// in SetUp.
void TestSpriteNodeCallback(const RenderNodeQueue&, uint32_t, uint32_t, int32_t) {}
void TestMeshNodeCallback(const RenderNodeQueue&, uint32_t, uint32_t, int32_t) {}

std::vector<int32_t> s_SpriteWarningContexts;
void RecordSpriteWarningContext(const EngineString& message, int32_t, const char*, int32_t, int32_t, int32_t instanceID, int32_t, void*)
{
    if (strstr(message.c_str(), "Use SpriteColor or SpriteFlip") != nullptr)
        s_SpriteWarningContexts.push_back(instanceID);
}

// Offsets are in bytes; memcpy reads the value whatever its alignment and without breaking the
// aliasing rules.
float ReadFloat(const std::vector<uint8_t>& block, size_t offset)
{
    float value;
    memcpy(&value, block.data() + offset, sizeof(value));
    return value;
}

uint16_t ReadHalf(const std::vector<uint8_t>& block, size_t offset)
{
    uint16_t value;
    memcpy(&value, block.data() + offset, sizeof(value));
    return value;
}

// A layout of one plain (not resizable) buffer with the given arrays, and a block of
// memory per buffer to fill. The fill jobs run on the job system the binary's engine
// start made.
class InstanceDataFillTest : public GfxDeviceTest
{
protected:
    void SetUp() override
    {
        GfxDeviceTest::SetUp();
        SetGfxDeviceForThread(&device);
        SetSpriteRenderNodeCallback(TestSpriteNodeCallback);
    }
    void TearDown() override
    {
        SetSpriteRenderNodeCallback(nullptr);
        GfxDeviceTest::TearDown();
    }
    // Makes the program's one buffer on first use and returns the same one afterwards, so all the
    // AddValue calls of a test land together.
    GpuConstantBuffer& Buffer() { return program.constantBuffers.empty() ? AddInstancingBuffer(program, "QuarnInstancingProps", 65536) : program.constantBuffers[0]; }
    // Call this after the last AddValue, since the layout is taken from the program as it stands.
    // The 0xEE pattern later shows bytes that no fill has written. The pointer is taken after the
    // assign, which may move the memory.
    void Build()
    {
        const GpuProgramParameters* programs[] = {&program};
        layout.FillFromPrograms(programs, 1);
        block.assign(65536, 0xEE);
        pointers[0] = block.data();
    }
    const InstancedProperty& Record(const char* name) const
    {
        for (const InstancedProperty& record : layout.GetProperties())
            if (record.name == TestName(name))
                return record;
        static InstancedProperty none{};
        return none;
    }
    // Nodes with world matrices translated by 10 per node; sheets given per node.
    void AddNode(ShaderPropertySheet* sheet, uint32_t hash, float lodFade = 0.0f, void* customData = nullptr,
        RenderNodeDrawCallback callback = TestMeshNodeCallback, int32_t instanceId = 0)
    {
        RenderNode& node = queue.GetNodeArray().emplace_back();
        node.rendererData.customProperties = sheet;
        // The new node's index is the size less one, so the first node is at x 0 and the second at
        // 10. The entry added below gets the same index, which keeps entries and nodes in step.
        node.rendererData.transformInfo.worldMatrix = Translation(10.0f * float(queue.GetNodeArray().size() - 1));
        node.propertySheetHashes[1] = hash;
        node.lodFade = lodFade;
        node.customData = customData;
        node.drawCallback = callback;
        node.rendererInstanceId = instanceId;
        entries.push_back({uint32_t(entries.size()), 0});
    }
    void FillNodes()
    {
        const InstanceNodeSource source{entries.data(), &queue};
        FillInstanceDataFromNodes(layout.GetProperties().data(), layout.GetProperties().size(), pointers, 0, uint32_t(entries.size()),
            material, source);
    }
    static ShaderPropertySheet* NewSheet() { return QUARN_NEW(ShaderPropertySheet, kMemTempAlloc)(kMemTempAlloc); }

    InstancingRecordingDevice device;
    GpuProgramParameters program;
    InstancingProps layout;
    std::vector<uint8_t> block;
    void* pointers[1] = {};
    ShaderPropertySheet material{kMemTempAlloc};
    RenderNodeQueue queue{kMemTempAlloc};
    std::vector<DrawBatcherItem> entries;
};

TEST(FloatToHalfFast, TruncatesAndKeepsSignsInfinitiesAndNaNs)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float value;
        uint16_t half;
    };
    // Fraction bits beyond a half's ten are cut, not rounded: 65535 stays at the largest finite
    // half, 0x7BFF, and 1.00048828125, midway between 1 and the next half, falls back to 0x3C00.
    // Overflow gives infinity and tiny values give zero, both with the sign kept.
    const Case cases[] = {
        {1.0f, 0x3C00}, {0.0f, 0x0000}, {-0.0f, 0x8000}, {-2.0f, 0xC000}, {131072.0f, 0x7C00}, {-131072.0f, 0xFC00},
        {65536.0f, 0x7C00}, {65504.0f, 0x7BFF}, {65535.0f, 0x7BFF}, {inf, 0x7C00}, {-inf, 0xFC00}, {1e-8f, 0x0000},
        {-1e-8f, 0x8000}, {6.103515625e-05f, 0x0400}, {1.0009765625f, 0x3C01}, {1.00048828125f, 0x3C00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloatToHalfFast(c.value), c.half) << c.value;
    for (float nan : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
             std::numeric_limits<float>::signaling_NaN()})
    {
        // An exponent of all ones with a fraction other than zero is a NaN; which NaN it is stays
        // open.
        const uint16_t half = FloatToHalfFast(nan);
        EXPECT_EQ(half & 0x7C00, 0x7C00);
        EXPECT_NE(half & 0x03FF, 0);
    }
}

TEST_F(InstanceDataFillTest, NodesGiveQuantisedLODFadesMatricesAndInverses)
{
    AddValue(Buffer(), "quarn_LODFadeArray", 0, 100, kTestParamFloat, 1, 1);
    AddValue(Buffer(), "quarn_ObjectToWorldArray", 1024, 100, kTestParamFloat, 4, 4);
    // A matrix takes 64 bytes, so the hundred before this array end 6400 bytes after their start
    // at 1024.
    AddValue(Buffer(), "quarn_WorldToObjectArray", 1024 + 6400, 100, kTestParamFloat, 4, 4);
    Build();
    const float fades[] = {0.5f, 0.99f, 1.0f, -0.3f};
    // Positive fades drop to a whole sixteenth and stop at 15 / 16: 0.99 * 16 is 15.84, which
    // gives 15, or 0.9375, and 1.0 gives the same. The negative fade comes out positive and
    // without steps.
    const float expected[] = {0.5f, 0.9375f, 0.9375f, 0.3f};
    for (float fade : fades)
        AddNode(nullptr, 0, fade);
    FillNodes();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(ReadFloat(block, size_t(i) * 4), expected[i]) << i;
        // Column-major: the translation is element 12; the inverse moves back.
        EXPECT_EQ(ReadFloat(block, 1024 + size_t(i) * 64 + 48), 10.0f * float(i));
        EXPECT_EQ(ReadFloat(block, 1024 + 6400 + size_t(i) * 64 + 48), -10.0f * float(i));
    }
}

TEST_F(InstanceDataFillTest, ARunOfEqualHashesIsLookedUpOnceAndAMissingValueIsZero)
{
    AddValue(Buffer(), "_Tint", 0, 100, kTestParamFloat, 1, 4);
    // A hundred tints of 16 bytes end at 1600, where the halves begin.
    AddValue(Buffer(), "_Glow", 1600, 100, kTestParamHalf, 1, 1);
    Build();
    const float materialTint[4] = {9, 9, 9, 9};
    material.SetVector(TestName("_Tint"), materialTint);
    // Three sheets of one hash: the second holds another vector first, so its own "_Tint"
    // sits elsewhere; the run reads it at the first sheet's offset anyway.
    ShaderPropertySheet* sheets[4];
    for (int i = 0; i < 4; ++i)
    {
        sheets[i] = NewSheet();
        const float other[4] = {-1, -1, -1, -1};
        if (i == 1)
            sheets[i]->SetVector(TestName("_Other"), other);
        const float tint[4] = {float(i), float(i), float(i), 1};
        sheets[i]->SetVector(TestName("_Tint"), tint);
        sheets[i]->SetFloat(TestName("_Glow"), 2.0f);
    }
    // Hashes 7, 7, 7 form one run, 8 starts another, and the last node has no sheet. Within a run
    // the offsets found in the first sheet serve for the rest, so sheets of equal hash are
    // expected to have equal layouts. The second sheet differs, which makes the single lookup
    // visible: its node gets -1, the "_Other" value, in place of 1.
    AddNode(sheets[0], 7);
    AddNode(sheets[1], 7);
    AddNode(sheets[2], 7);
    AddNode(sheets[3], 8);
    AddNode(nullptr, 0);
    FillNodes();
    EXPECT_EQ(ReadFloat(block, 0), 0.0f);
    EXPECT_EQ(ReadFloat(block, 16), -1.0f) << "the second node is read at the first node's offset";
    EXPECT_EQ(ReadFloat(block, 32), 2.0f);
    EXPECT_EQ(ReadFloat(block, 48), 3.0f) << "another hash is looked up again";
    EXPECT_EQ(ReadFloat(block, 64), 9.0f) << "no own sheet: the material's value";
    // The second sheet's bytes at the first's "_Glow" offset are its tint's 1.0.
    const uint16_t glows[4] = {0x4000, 0x3C00, 0x4000, 0x4000};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadHalf(block, 1600 + size_t(i) * 2), glows[i]) << i;
    EXPECT_EQ(ReadHalf(block, 1600 + 8), 0) << "found nowhere: zero";
}

TEST_F(InstanceDataFillTest, UnhandledAndUnsupportedShapesWarnOncePerRecordAndWriteNothing)
{
    AddValue(Buffer(), "_Halves32", 0, 10, kTestParamHalf, 4, 8);
    AddValue(Buffer(), "_Floats32", 1024, 10, kTestParamFloat, 4, 8);
    AddValue(Buffer(), "_Ints8", 4096, 10, kTestParamInt, 2, 4);
    AddValue(Buffer(), "_Flag", 8192, 10, kTestParamBool, 1, 1);
    Build();
    AddNode(nullptr, 0);
    AddNode(nullptr, 0);
    // The same records go through both fill functions, and each must warn once per record although
    // there are two instances.
    for (int source = 0; source < 2; ++source)
    {
        LogCapture log;
        if (source == 0)
            FillNodes();
        else
        {
            const Matrix4x4f matrices[2] = {Matrix4x4f::identity, Matrix4x4f::identity};
            const InstanceArraySource arrays{matrices, &material};
            FillInstanceDataFromArrays(layout.GetProperties().data(), layout.GetProperties().size(), pointers, 0, 2, material, arrays);
        }
        EXPECT_EQ(log.Count("Instancing: Unhandled property '_Halves32'. Values are undefined."), 1) << source;
        EXPECT_EQ(log.Count("Instancing: Unhandled property '_Floats32'. Values are undefined."), 1) << source;
        EXPECT_EQ(log.Count("Instancing: Ignore property '_Ints8' because the data type is not supported. Values are undefined."), 1);
        EXPECT_EQ(log.Count("Instancing: Ignore property '_Flag' because the data type is not supported. Values are undefined."), 1);
        EXPECT_EQ(log.Messages().size(), 4u);
    }
    EXPECT_EQ(block[0], 0xEE);
    EXPECT_EQ(block[1024], 0xEE);
    EXPECT_EQ(block[4096], 0xEE);
}

TEST_F(InstanceDataFillTest, SpriteColoursAndFlipsComeFromSpriteNodesOnly)
{
    AddValue(Buffer(), "quarn_SpriteRendererColorArray", 0, 10, kTestParamHalf, 1, 4);
    AddValue(Buffer(), "quarn_SpriteFlipArray", 80, 10, kTestParamFloat, 1, 2);
    Build();
    // A colour, then the two flips: 1 turns into a factor of -1 and 0 into 1, so the first sprite
    // gives -1, 1 and the second 1, -1.
    SpriteNodeData sprites[2] = {{{1, 0.5f, 0, 1}, 1, 0}, {{0, 0, 2, 1}, 0, 1}};
    AddNode(nullptr, 0, 0, &sprites[0], TestSpriteNodeCallback, 11);
    AddNode(nullptr, 0, 0, &sprites[1], TestSpriteNodeCallback, 12);
    FillNodes();
    EXPECT_EQ(ReadHalf(block, 0), 0x3C00);
    EXPECT_EQ(ReadHalf(block, 2), 0x3800);
    EXPECT_EQ(ReadHalf(block, 8 + 4), 0x4000);
    EXPECT_EQ(ReadFloat(block, 80), -1.0f);
    EXPECT_EQ(ReadFloat(block, 84), 1.0f);
    EXPECT_EQ(ReadFloat(block, 88), 1.0f);
    EXPECT_EQ(ReadFloat(block, 92), -1.0f);

    // A batch whose first node is a mesh renderer's: one warning per record naming it.
    block.assign(block.size(), 0xEE);
    // The second node keeps its sprite callback, but the first node decides for the whole batch.
    queue.GetNodeArray()[0].drawCallback = TestMeshNodeCallback;
    {
        LogCapture log;
        s_SpriteWarningContexts.clear();
        SetLogMessageHandler(RecordSpriteWarningContext);
        FillNodes();
        RemoveLogMessageHandler(RecordSpriteWarningContext);
    }
    // Id 11 appears twice, once for the colour record and once for the flip record; both warnings
    // name the first node.
    EXPECT_EQ(s_SpriteWarningContexts, (std::vector<int32_t>{11, 11}));
    EXPECT_EQ(block[0], 0xEE);
    EXPECT_EQ(block[80], 0xEE);
}

TEST_F(InstanceDataFillTest, ArraysCoverTheirInstancesAndTheMaterialTheRest)
{
    AddValue(Buffer(), "_Tint", 0, 100, kTestParamFloat, 1, 4);
    AddValue(Buffer(), "quarn_ObjectToWorldArray", 2048, 100, kTestParamFloat, 4, 4);
    Build();
    ShaderPropertySheet arrays(kMemTempAlloc);
    std::vector<float> tints(505 * 4);
    for (size_t k = 0; k < 505; ++k)
        tints[k * 4] = float(k);
    // The sheet caps arrays at 1023 elements; 505 tints, 510 matrices.
    arrays.SetArrayProperty(TestName("_Tint"), kShaderPropVector, tints.data(), 505);
    std::vector<Matrix4x4f> matrices;
    for (int k = 0; k < 510; ++k)
        matrices.push_back(Translation(float(k)));
    const float materialTint[4] = {-5, 0, 0, 0};
    material.SetVector(TestName("_Tint"), materialTint);
    const InstanceArraySource source{matrices.data(), &arrays};
    // Instances 500 to 509 are filled. Tints exist up to 504, so the first five come from the
    // array and the other five take the material's -5, while the 510 matrices reach all ten.
    FillInstanceDataFromArrays(layout.GetProperties().data(), layout.GetProperties().size(), pointers, 500, 10, material, source);
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(ReadFloat(block, size_t(i) * 16), i < 5 ? float(500 + i) : -5.0f) << i;
        EXPECT_EQ(ReadFloat(block, 2048 + size_t(i) * 64 + 48), float(500 + i)) << i;
    }
}

// A rebuilt layout changes nothing of a job that already copied it; the job runs on a
// worker while the rendering thread rebuilds.
TEST_F(InstanceDataFillTest, AFillJobKeepsItsCopiesWhileTheLayoutIsRebuilt)
{
    AddValue(Buffer(), "_Tint", 0, 100, kTestParamFloat, 1, 4);
    AddValue(Buffer(), "quarn_ObjectToWorldArray", 2048, 100, kTestParamFloat, 4, 4);
    Build();
    // Each node has a sheet and a hash of its own, so every tint is looked up separately and node
    // i must show i.
    for (int i = 0; i < 50; ++i)
    {
        ShaderPropertySheet* sheet = NewSheet();
        const float tint[4] = {float(i), 0, 0, 0};
        sheet->SetVector(TestName("_Tint"), tint);
        AddNode(sheet, uint32_t(i));
    }
    ShaderPropertySheet* arrays = NewSheet();
    std::vector<float> tints(50 * 4, 3.0f);
    arrays->SetArrayProperty(TestName("_Tint"), kShaderPropVector, tints.data(), 50);
    std::vector<Matrix4x4f> matrices(50, Translation(2.0f));
    // A block apart from the node fill's, because both jobs may be writing at the same time.
    std::vector<uint8_t> arrayBlock(65536, 0);
    void* arrayPointers[1] = {arrayBlock.data()};

    for (int round = 0; round < 20; ++round)
    {
        layout.SetMaterialSheet(&material);
        JobWaitHandle nodes;
        JobWaitHandle fromArrays;
        // The source holds only pointers to the entries and the queue, so neither may change
        // before the waits below.
        const InstanceNodeSource nodeSource{entries.data(), &queue};
        ScheduleFillFromNodes(layout, nodes, pointers, 0, 50, nodeSource);
        ScheduleFillFromArrays(layout, fromArrays, arrayPointers, 0, 50, InstanceArraySource{matrices.data(), arrays});
        // The rendering thread goes on: the layout is rebuilt for another pass.
        GpuProgramParameters other;
        // This program lasts for one round, and its layout replaces the one the jobs were
        // scheduled from while they may still be running.
        AddValue(AddInstancingBuffer(other, "QuarnInstancingOther", 64), "_Else", 0, 4, kTestParamFloat, 1, 1);
        const GpuProgramParameters* programs[] = {&other};
        layout.FillFromPrograms(programs, 1);
        // Both waits come before the blocks are read and before the next round writes them again.
        WaitForJobs(nodes);
        WaitForJobs(fromArrays);
        for (int i = 0; i < 50; ++i)
        {
            ASSERT_EQ(ReadFloat(block, size_t(i) * 16), float(i));
            ASSERT_EQ(ReadFloat(block, 2048 + size_t(i) * 64 + 48), 10.0f * float(i));
            ASSERT_EQ(ReadFloat(std::vector<uint8_t>(arrayBlock.begin(), arrayBlock.begin() + 16), 0), 3.0f);
        }
        // Goes back to the first program's layout, which the next round schedules from.
        const GpuProgramParameters* first[] = {&program};
        layout.FillFromPrograms(first, 1);
    }
    // No job is left holding the sheet: the test's own reference remains, and the Release gives it
    // up.
    EXPECT_EQ(arrays->GetReferenceCount(), 1);
    arrays->Release();
}
}
