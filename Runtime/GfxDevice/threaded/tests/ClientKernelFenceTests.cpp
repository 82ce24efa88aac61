/*
 * Checks how a client device turns compute, fence and dynamic chunk calls into commands that a
 * worker plays on a recording back end. The tests compare the recorded bytes, the number of
 * commands run and the back end's log. One test reads raw command memory with a worker that has
 * not been started; others create a device in a chosen threading mode and destroy it at the end.
 * In threaded mode FinishRendering comes before worker counts are read, because until then the
 * worker may still be playing commands.
 */
#include "Runtime/GfxDevice/threaded/tests/ClientKernelFenceSequence.h"

#include "Runtime/GfxDevice/GfxBackendDevice.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/DynamicVertexBuffer.h"
#include "Runtime/GfxDevice/threaded/ClientRenderSurface.h"
#include "Runtime/GfxDevice/threaded/ClientComputeConstantBuffers.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/ComputeShaderTypes.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class ClientKernelFenceTest : public ThreadedDeviceTest
{
};

using client_kernel_sequence::HeldFence;
using client_kernel_sequence::PreparedStage;

// The kernel calls, then what the back end received.
std::vector<std::string> PlayKernelsAndFences(GfxDevice& device, RecordingGfxDevice& backEnd)
{
    // The sequence's own observations go first and the back end's log follows, so the caller can
    // check the former by position. The log is read after the calls because they add to it.
    std::vector<std::string> seen = client_kernel_sequence::PlayKernelsAndFencesCalls(device, backEnd);
    for (const std::string& line : backEnd.GetLog())
        seen.push_back(line);
    return seen;
}

// Every command the worker ran so far.
uint32_t CommandsRun(const GfxDeviceWorker& worker)
{
    // Both ends of the id range are included. The sum grows over a worker's life, so a test takes
    // it before and after its calls and compares the two; a FinishRendering adds 1 of its own.
    uint32_t total = 0;
    for (int32_t id = kGfxCmdFirst; id <= kGfxCmdLast; ++id)
        total += worker.GetCommandRunCount(id);
    return total;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
} // namespace

TEST_F(ClientKernelFenceTest, KernelsConstantBuffersResourcesFencesAndPreparedValuesReachTheBackEndAlikeInModesZeroToThree)
{
    ExpectAlikeInModesZeroToThree(&PlayKernelsAndFences, [](const std::vector<std::string>& reference) {
        // Stops here when fewer than four lines came back, since entries 0 to 3 are indexed next.
        // Those come from the call sequence and have fixed places; the back end's lines are looked
        // up anywhere in the list.
        ASSERT_GE(reference.size(), 4u);
        EXPECT_EQ("uniforms 1 group 8", reference[0]);
        EXPECT_EQ("fence references 1", reference[1]);
        EXPECT_EQ("cells left 0", reference[2]);
        EXPECT_EQ("stage values whole", reference[3]);
        EXPECT_TRUE(Contains(reference, "CreateGPUFence 2"));
        EXPECT_TRUE(Contains(reference, "WaitOnGPUFence 1"));
        EXPECT_TRUE(Contains(reference, "ResolveComputeProgramResources 0x1000 0"));
        EXPECT_TRUE(Contains(reference, "CreateComputeConstantBuffers 2"));
        EXPECT_TRUE(Contains(reference, "UpdateComputeConstantBuffers 2 3 100:32@0>3=e796f345 101:16@32>-1"));
        EXPECT_TRUE(Contains(reference,
            "UpdateComputeResources textures 5/2@65537 6/3@2 samplers 20003 inputs 21@4(7,8) outputs 22/0/0@1(-1,-1) "
            "0/9/2@80000002(-1,-1)"));
        EXPECT_TRUE(Contains(reference, "DestroyComputeConstantBuffers 2 100 101"));
    });
}

TEST_F(ClientKernelFenceTest, ConstantBufferResourceAndFenceCommandsHaveTheirLayoutAndTheWorkerFillsTheCells)
{
    // The worker is not started, so recorded bytes stay readable until RunUntil plays them. The
    // offsets below are absolute and run on from command to command, starting at 0, 24, 72, 92 and
    // 120: a field added to one command moves those after it.
    UnstartedWorkerClient setup;
    GfxDeviceClient& client = *setup.client;

    // The count, then each cell's address on 8 bytes; the cell keeps the size and
    // waits for the worker's buffer.
    const uint32_t sizes[2] = {32, 16};
    ComputeBufferID buffers[2] = {};
    client.CreateComputeConstantBuffers(2, sizes, buffers);
    // Looked up while the ids are still in the table, since the lookup gives null after the
    // destroy call. Once the worker has freed the cells, these pointers must not be followed any
    // more.
    ClientComputeConstantBuffer* cells[2] = {FindClientComputeConstantBuffer(buffers[0]), FindClientComputeConstantBuffer(buffers[1])};
    ASSERT_NE(nullptr, cells[0]);
    ASSERT_NE(nullptr, cells[1]);
    EXPECT_EQ(kGfxCmdCreateComputeConstantBuffers, WordAt(setup.bytes, 0));
    EXPECT_EQ(2, WordAt(setup.bytes, 4));
    // The id and the count fill bytes 0 to 7, so the first address needs no padding at 8. Two
    // addresses of 8 bytes end the command at 24.
    EXPECT_EQ(setup.AddressOf(cells[0]), setup.Word64At(8));
    EXPECT_EQ(setup.AddressOf(cells[1]), setup.Word64At(16));
    EXPECT_EQ(32u, cells[0]->size);
    EXPECT_EQ(0, cells[0]->realBuffer);
    setup.RunUntil(kGfxCmdCreateComputeConstantBuffers);
    EXPECT_EQ(100, cells[0]->realBuffer);
    EXPECT_EQ(101, cells[1]->realBuffer);

    // Every field on the 4-byte grid, a counter's 64 bits without padding.
    const TextureID texture = 5;
    const int32_t dimension = 2;
    const int32_t textureBindPoint = 1;
    const ComputeBufferID input = 21;
    const int32_t inputBindPoint = 4;
    ComputeBufferCounter counter;
    counter.bindpoint = 7;
    counter.offset = 8;
    ComputeResourceBindings resources;
    resources.textureCount = 1;
    resources.textures = &texture;
    resources.textureDimensions = &dimension;
    resources.textureBindPoints = &textureBindPoint;
    resources.inputCount = 1;
    resources.inputBuffers = &input;
    resources.inputBindPoints = &inputBindPoint;
    resources.inputCounters = &counter;
    client.UpdateComputeResources(resources);
    // In order: the command id; one texture with id 5, dimension 2 and bind point 1; no samplers;
    // one input, buffer 21 at bind point 4 with counter 7 and offset 8; no outputs. The counter
    // starts at byte 24 + 4 * 9 = 60, which is not a multiple of 8, so aligning it would shift the
    // words behind it. Twelve words end the command at 24 + 48 = 72.
    const int32_t resourceWords[] = {kGfxCmdUpdateComputeResources, 1, 5, 2, 1, 0, 1, 21, 4, 7, 8, 0};
    for (size_t i = 0; i < std::size(resourceWords); ++i)
        EXPECT_EQ(resourceWords[i], WordAt(setup.bytes, 24 + 4 * i)) << "word " << i;

    // The fence's address on 8 bytes and the stage; the command holds a reference
    // until the worker ran it.
    HeldFence held;
    client.CreateGPUFence(&held.fence, 3);
    EXPECT_EQ(kGfxCmdCreateGPUFence, WordAt(setup.bytes, 72));
    // The id ends at 76, but the address is aligned to 8 bytes and starts at 80, with padding
    // between. The stage at 88 then ends the command at 92.
    EXPECT_EQ(setup.AddressOf(&held.fence), setup.Word64At(80));
    EXPECT_EQ(3, WordAt(setup.bytes, 88));
    // One reference belongs to the test through held, the other to the command, which keeps the
    // fence alive even if the caller lets go before the worker gets there.
    EXPECT_EQ(2, held.fence.GetReferenceCount());
    // This also plays the resource update queued before the fence, which is why the log compared
    // below has that line without a RunUntil of its own.
    setup.RunUntil(kGfxCmdCreateGPUFence);
    EXPECT_EQ(1, held.fence.GetReferenceCount());

    // Destroyed ids leave the table at once; the worker hands the back end its buffers
    // and frees the cells.
    client.DestroyComputeConstantBuffers(2, buffers);
    EXPECT_EQ(nullptr, FindClientComputeConstantBuffer(buffers[0]));
    EXPECT_EQ(kGfxCmdDestroyComputeConstantBuffers, WordAt(setup.bytes, 92));
    EXPECT_EQ(2, WordAt(setup.bytes, 96));
    // The count ends at 100, so the first address is aligned up to 104. The second fills 112 to
    // 119, and the next command starts at 120.
    EXPECT_EQ(setup.AddressOf(cells[0]), setup.Word64At(104));
    setup.RunUntil(kGfxCmdDestroyComputeConstantBuffers);
    EXPECT_EQ((std::vector<std::string>{"CreateComputeConstantBuffers 2",
                  "UpdateComputeResources textures 5/2@1 samplers inputs 21@4(7,8) outputs", "CreateGPUFence 3",
                  "DestroyComputeConstantBuffers 2 100 101"}),
        setup.device->GetLog());

    // Prepared values travel as the stage's whole stream: its size, then its bytes.
    PreparedStage stage;
    const size_t shadersAt = 120;
    client.SetShadersMainThread(stage.stages);
    EXPECT_EQ(kGfxCmdSetShadersMainThread, WordAt(setup.bytes, shadersAt));
    // The stream's size follows the command id, 4 further bytes and the setup record. Using sizeof
    // lets this offset follow a change of the record, while the 120 above has to be worked out
    // again when an earlier command changes.
    const size_t sizeAt = shadersAt + 4 + 4 + sizeof(GfxShaderSetupRecord);
    EXPECT_EQ(int32_t(stage.prepared.size()), WordAt(setup.bytes, sizeAt));
    EXPECT_EQ(0, memcmp(setup.bytes + sizeAt + 4, stage.prepared.data(), stage.prepared.size()));
    setup.RunUntil(kGfxCmdSetShadersMainThread);
}

// Calls without a command of their own (every back end leaves them empty or answers
// as the device base does): they reach the real device only while it is the calling
// thread's, and otherwise record nothing and take nothing from the worker.
TEST_F(ClientKernelFenceTest, CallsWithoutACommandReachTheRealDeviceOnlyWhileItIsTheCallingThreads)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(mode));
        ASSERT_NE(nullptr, client);
        RecordingGfxDevice* backEnd = GetLastRecordingDevice();
        RenderSurfaceBase* surface = client->CreateRenderColorSurface(TextureID(40), 8, 8, 1, 1, kTexDim2D, 0, 0);
        const uint8_t code[4] = {1, 2, 3, 4};
        ComputeProgram* program = client->CreateComputeProgram(code, sizeof(code));
        ComputeBufferID buffer = 0;
        const uint32_t size = 16;
        client->CreateComputeConstantBuffers(1, &size, &buffer);
        // Lets the worker finish the creations above. The log, the acquire count and the command
        // sum taken next would otherwise still change because of the setup.
        client->FinishRendering();
        backEnd->ClearLog();
        const int acquires = backEnd->acquireCount.load();
        const bool threaded = mode == kGfxThreadingThreaded;
        const uint32_t commands = CommandsRun(*client->GetWorker());
        const uint8_t values[16] = {};
        ComputeProgramUniform uniform;
        int kernelRecord = 0;

        client->ColorSurfacePoolHook(surface, false);
        client->DepthSurfacePoolHook(surface, false);
        client->ColorSurfaceReuseHook(surface, 0, 1, 0, 1.0f);
        client->DepthSurfaceReuseHook(surface, 1, 0, 1, 0, 1.0f);
        client->SetComputeUniform(program, 2, sizeof(values), values);
        client->SetComputeUniform(program, uniform, sizeof(values), values);
        client->UpdateComputeConstantBuffers(1, &buffer, 1, values, &size);
        client->UpdateComputeResources(program, nullptr, nullptr, nullptr, nullptr);
        client->BindComputeKernel(&kernelRecord);
        EXPECT_EQ(nullptr, client->CreateTimerQuery());
        client->DeleteTimerQuery(nullptr);
        client->BeginTimerQueries();
        client->EndTimerQueries();
        // The answer tells which device was asked: the recording back end says false, the device
        // base says true. That is why the two modes expect opposite results.
        const bool passed = client->HasGPUFencePassed(&kernelRecord);
        client->ReleaseGPUFenceObject(&kernelRecord);

        if (!threaded)
        {
            // One for each call from ColorSurfacePoolHook to ReleaseGPUFenceObject, with both
            // SetComputeUniform overloads counted. A call added to that block raises this number
            // and the 16 below.
            EXPECT_EQ(15, backEnd->uncarriedCalls.load());
            EXPECT_FALSE(passed) << "the back end's answer";
            // While a display list records, the call still takes effect at once; the
            // recording then plays once.
            ASSERT_TRUE(client->BeginRecording());
            client->ColorSurfacePoolHook(surface, true);
            EXPECT_EQ(16, backEnd->uncarriedCalls.load());
            DeviceDisplayList* list = nullptr;
            EXPECT_FALSE(client->EndRecording(&list, nullptr));
            EXPECT_EQ(nullptr, list);
        }
        else
        {
            EXPECT_EQ(0, backEnd->uncarriedCalls.load());
            EXPECT_TRUE(passed) << "the device base's answer";
            client->FinishRendering();
            EXPECT_EQ(commands + 1, CommandsRun(*client->GetWorker())) << "nothing recorded but the finish";
            EXPECT_EQ(acquires, backEnd->acquireCount.load()) << "the worker kept the back end";
        }
        backEnd->uncarriedCalls = 0;
        client->DestroyComputeConstantBuffers(1, &buffer);
        client->DestroyComputeProgram(program);
        client->DestroyRenderSurface(surface);
        DestroyGfxDevice();
    }
}

TEST_F(ClientKernelFenceTest, ConstantBufferCountsAboveSixteenAreRefusedOnTheRecordPathToo)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    client->FinishRendering();
    const uint32_t commands = CommandsRun(*client->GetWorker());
    ComputeBufferID buffers[17] = {};
    uint32_t sizes[17] = {};
    uint32_t offsets[17] = {};
    int32_t bindPoints[17] = {};
    LogCapture capture;
    client->CreateComputeConstantBuffers(17, sizes, buffers);
    client->UpdateComputeConstantBuffers(17, buffers, 0, nullptr, sizes);
    client->UpdateComputeConstantBuffers(17, buffers, 1, nullptr, sizes, offsets, bindPoints);
    client->DestroyComputeConstantBuffers(17, buffers);
    // One message for each refused call: the create, both update overloads and the destroy. The
    // arrays hold 17 entries because that is the first count past the limit.
    EXPECT_EQ(4u, capture.Messages().size());
    client->FinishRendering();
    EXPECT_EQ(commands + 1, CommandsRun(*client->GetWorker())) << "nothing recorded but the finish";
    // No cell may be left behind, so a refused create does not make the first 16 buffers either.
    EXPECT_EQ(0u, GetClientComputeConstantBufferCount());
}

// Random-write targets count only on a device whose capabilities have them.
TEST_F(ClientKernelFenceTest, RandomWriteTargetsCountOnlyWhereTheCapabilitiesAllowThem)
{
    const struct
    {
        GfxThreadingMode mode;
        bool capable;
    } cases[] = {
        {kGfxThreadingClientOnly, false},
        {kGfxThreadingClientOnly, true},
        {kGfxThreadingThreaded, false},
        {kGfxThreadingThreaded, true},
    };
    for (const auto& test : cases)
    {
        GfxDevice* device = CreateInMode(test.mode);
        ASSERT_NE(nullptr, device);
        // This reference writes straight into the shared capabilities. The case sets or clears its
        // own bit and leaves the others, and does so before the target is set, since the answer
        // below depends on it.
        uint32_t& caps = GetGraphicsCaps().shaderCaps;
        caps = test.capable ? caps | GfxDeviceClient::kRandomWriteShaderCapability : caps & ~GfxDeviceClient::kRandomWriteShaderCapability;
        device->SetRandomWriteTargetTexture(1, TextureID(11));
        EXPECT_EQ(test.capable, device->HasRandomWriteTargets()) << test.mode << " " << test.capable;
        device->ClearRandomWriteTargets();
        EXPECT_FALSE(device->HasRandomWriteTargets());
        DestroyGfxDevice();
    }
}

// A recording that holds a fence plays once: every play would drop the command's
// reference again.
TEST_F(ClientKernelFenceTest, ARecordingThatHoldsAFencePlaysOnceAndDropsItsReferenceOnce)
{
    GfxDevice* device = CreateInMode(kGfxThreadingThreaded);
    ASSERT_NE(nullptr, device);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    device->FinishRendering();
    backEnd->ClearLog();
    HeldFence held;
    ASSERT_TRUE(device->BeginRecording());
    device->CreateGPUFence(&held.fence, 4);
    DeviceDisplayList* list = nullptr;
    ShaderPropertySheet sheet(kMemTempAlloc);
    const GfxPropertyValues values = sheet.GetDeviceValues();
    // Property values are passed here, unlike the null in the test of calls without a command, and
    // still no list comes back: the recording is played, not kept.
    EXPECT_FALSE(device->EndRecording(&list, &values));
    EXPECT_EQ(nullptr, list);
    device->FinishRendering();
    // The count goes from 1 to 2 while the command holds the fence, and back to 1 with the single
    // play. A second play would drop the test's own reference and leave 0.
    EXPECT_EQ(1, held.fence.GetReferenceCount());
    EXPECT_EQ((std::vector<std::string>{"CreateGPUFence 4", "FinishRendering"}), backEnd->GetLog());
    DestroyGfxDevice();
}

namespace
{
class ClientDynamicChunkEdgeTest : public ThreadedDeviceTest
{
};
} // namespace

// An empty chunk draws nothing yet still counts as a draw for the bound target's
// contents; so does a draw whose first range has no vertices.
TEST_F(ClientDynamicChunkEdgeTest, EmptyDrawsRecordNothingButMarkTheBoundTargetDrawnInto)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RenderSurfaceBase* surface = client->CreateRenderColorSurface(0, 16, 16, 1, 1, kTexDim2D, 0, 0);
    RenderTargetSetup setup;
    setup.color[0] = surface;
    setup.colorCount = 1;
    client->SetRenderTargets(setup);
    DynamicVertexBuffer* buffer = client->GetDynamicVertexBuffer();
    ClientRenderSurface& record = *static_cast<ClientRenderSurface*>(surface);
    // Two ways to draw nothing: a chunk released with 0 used vertices, and a chunk with 3 used
    // vertices drawn through a range that has none.
    const struct
    {
        uint32_t usedVertices;
        bool withRange;
    } cases[] = {{0, false}, {3, true}};
    for (const auto& test : cases)
    {
        ChunkHandle handle;
        ASSERT_TRUE(buffer->GetChunk(12, 3, 0, 0, 0, handle));
        memset(handle.vertexData, 0, 36);
        buffer->ReleaseChunk(handle, test.usedVertices, 0);
        // Draws mark contents only in a timed frame, so DrawChunk has to fall between
        // BeginFrameStats and EndFrameStats. The state is zeroed first so that the 2 below comes
        // from this draw and not from the previous case.
        client->BeginFrameStats();
        record.contentState = 0;
        const ChunkSubset noVertices = {12, 0, 0, 0, 0, 0};
        buffer->DrawChunk(handle, 1, 1, nullptr, test.withRange ? &noVertices : nullptr, test.withRange ? 1 : 0);
        EXPECT_EQ(2, record.contentState) << test.usedVertices;
        client->EndFrameStats();
        client->FinishRendering();
        EXPECT_EQ(0u, client->GetWorker()->GetCommandRunCount(kGfxCmdDynamicChunkDraw)) << test.usedVertices;
    }
    client->DestroyRenderSurface(surface);
    DestroyGfxDevice();
}

// While the main thread owns the real device, chunks go to the real device's buffer
// at once: no command, and the draw is made before the call returns.
TEST_F(ClientDynamicChunkEdgeTest, WhileTheMainThreadOwnsTheRealDeviceChunksGoToItsBufferDirectly)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    DynamicVertexBuffer* buffer = client->GetDynamicVertexBuffer();
    client->FinishRendering();
    backEnd->draws.clear();
    // From here to ReleaseThreadOwnership the real device belongs to this thread. The chunk is
    // fetched, filled, released and drawn inside that span, so each step takes the direct way.
    client->AcquireThreadOwnership();
    ChunkHandle handle;
    ASSERT_TRUE(buffer->GetChunk(12, 3, 2, 3, 0, handle));
    const float vertices[9] = {0, 0, 0, 1, 0, 0, 0, 1, 4};
    const uint16_t indices[3] = {0, 1, 2};
    memcpy(handle.vertexData, vertices, sizeof(vertices));
    memcpy(handle.indexData, indices, sizeof(indices));
    buffer->ReleaseChunk(handle, 3, 3);
    buffer->DrawChunk(handle, 1, 1, nullptr, nullptr, 0);
    // Checked before ownership goes back and before FinishRendering, because a draw left to the
    // worker would also show up after those.
    EXPECT_EQ(1u, backEnd->draws.size());
    client->ReleaseThreadOwnership();
    client->FinishRendering();
    EXPECT_EQ(0u, client->GetWorker()->GetCommandRunCount(kGfxCmdDynamicChunkFill));
    EXPECT_EQ(0u, client->GetWorker()->GetCommandRunCount(kGfxCmdDynamicChunkDraw));
    DestroyGfxDevice();
}
