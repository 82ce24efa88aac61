/*
 * Makes one fixed set of instanced draws, from property arrays and from a render node queue, under
 * four threading modes and expects the same back-end calls each time. DrawEverythingOnce issues
 * the draws on a device and turns what the recording back end saw into a list of strings. The test
 * keeps the list of the direct mode, which has to come first, and compares the lists of the other
 * modes with it.
 */
#include "Runtime/renderers/InstancedDraw.h"

#include "Runtime/renderers/InstanceDataFill.h"
#include "Runtime/GfxDevice/instancing/tests/InstancingTestSupport.h"
#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/meshes/MeshRenderingData.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace
{
bool SetupModesGeometry(void*, uint32_t, uint32_t, MeshBuffers&, DrawBuffersRange& range, uint32_t&, uint32_t&)
{
    range.vertexCount = 24;
    return true;
}

// The draws' jobs run on the job system the binary's engine start made.
class InstancedDrawModesTest : public ThreadedDeviceTest
{
};

// What reached the back end of one run: its log (the uploads among it), each draw's
// instance count and base instance, and the bytes of the last upload.
std::vector<std::string> DrawEverythingOnce(RecordingGfxDevice& backEnd, GfxDevice& device)
{
    GpuProgramParameters program;
    // Each of the 4 slots takes 80 bytes: 64 for a matrix and 16 for a tint. The tints start after
    // all four matrices, at 4 x 64 = 256.
    GpuConstantBuffer& buffer = AddInstancingBuffer(program, "QuarnInstancingProps", 4 * 80);
    AddValue(buffer, "quarn_ObjectToWorldArray", 0, 4, kTestParamFloat, 4, 4);
    AddValue(buffer, "_Tint", 256, 4, kTestParamFloat, 1, 4);
    InstancingProps layout;
    const GpuProgramParameters* programs[] = {&program};
    layout.FillFromPrograms(programs, 1);
    ShaderPropertySheet material(kMemTempAlloc);
    const float tint[4] = {1, 2, 3, 4};
    material.SetVector(TestName("_Tint"), tint);
    layout.SetMaterialSheet(&material);

    ShaderPropertySheet arrays(kMemTempAlloc);
    std::vector<Matrix4x4f> matrices(10, Matrix4x4f::identity);
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i].Get(0, 3) = float(i);
    arrays.SetArrayProperty(kInstancingObjectToWorldArrayName.index, kShaderPropMatrix, matrices.data(), 10);
    DrawBuffersRange range;
    range.indexCount = 36;
    DrawInstancedFromArrays(layout, arrays, MeshBuffers(), range, 1);

    RenderNodeQueue queue(kMemTempAlloc);
    std::vector<DrawBatcherItem> entries;
    for (const char key : std::string("AABBBA"))
    {
        // No customData is set and the setup ignores it, so typeWord alone splits the runs: AA,
        // BB, B, A with a chunk limit of 4.
        RenderNode& node = queue.GetNodeArray().emplace_back();
        node.typeWord = uint32_t(key);
        // entries has not grown yet, so its size is this node's index and node i gets the matrix
        // translated by i.
        node.rendererData.transformInfo.worldMatrix = matrices[entries.size()];
        entries.push_back({uint32_t(entries.size()), 0});
    }
    DrawInstancedNodes(layout, queue, entries.data(), uint32_t(entries.size()), 1, SetupModesGeometry);
    // The log is read only after this, as the threaded modes may still have calls on their way to
    // the back end.
    device.FinishRendering();

    std::vector<std::string> seen = backEnd.GetLog();
    for (const RecordedDraw& draw : backEnd.draws)
        seen.push_back("draw " + std::to_string(draw.ranges[0].instanceCount) + " " + std::to_string(draw.ranges[0].baseInstance));
    // The last upload, the nodes' second chunk of two: its two matrices and two tints
    // (the slots past them are not written).
    const std::vector<uint8_t>& last = backEnd.lastConstantData;
    // 288 is 256 bytes of matrix slots plus two tints of 16. At another size no line is added, and
    // the test's check of the last line fails.
    if (last.size() == 288)
        seen.push_back("last upload " + std::string(last.begin(), last.begin() + 128) + std::string(last.begin() + 256, last.end()));
    return seen;
}

TEST_F(InstancedDrawModesTest, TheSameDrawsGiveTheSameBackEndCallsInModesZeroToThree)
{
    std::vector<std::string> reference;
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded, kGfxThreadingLegacyJobs})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(device, nullptr);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        // Drops what creating the device logged, so that only the draws are compared.
        backEnd->ClearLog();
        const std::vector<std::string> seen = DrawEverythingOnce(*backEnd, *device);
        if (mode == kGfxThreadingDirect)
        {
            reference = seen;
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().rfind("last upload ", 0), 0u);
            // Three chunks of arrays (4, 4, 2 instances), two of nodes; seven draws.
            EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& line) { return line.rfind("draw ", 0) == 0; }), 7);
            EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& line) { return line.rfind("UpdateConstantBuffer ", 0) == 0; }), 5);
        }
        else
        {
            EXPECT_EQ(seen, reference) << "mode " << mode;
        }
        DestroyGfxDevice();
    }
}
}
