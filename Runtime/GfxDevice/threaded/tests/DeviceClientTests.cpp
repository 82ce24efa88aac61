#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>

#include <thread>
#include <vector>

namespace
{
class DeviceClientTest : public ThreadedDeviceTest
{
};

// The device worker threads of a device: its worker's thread, named as the system
// shows it (15 characters kept).
int CountWorkerThreads(GfxDevice* device, std::string& name)
{
    GfxDeviceClient* client = dynamic_cast<GfxDeviceClient*>(device);
    if (client == nullptr || client->GetWorker() == nullptr || !client->GetWorker()->IsStarted())
        return 0;
    char buffer[16] = {};
    pthread_getname_np(client->GetWorker()->GetThread()->GetThreadID(), buffer, sizeof(buffer));
    name = buffer;
    return 1;
}

TEST_F(DeviceClientTest, CreationPrintsTheClientLineOnlyInTheClientModes)
{
    const struct
    {
        GfxThreadingMode mode;
        const char* line;
        bool client;
        int workerThreads;
    } cases[] = {
        {kGfxThreadingDirect, nullptr, false, 0},
        {kGfxThreadingClientOnly, "GfxDevice: creating device client; threaded=0\n", true, 0},
        {kGfxThreadingThreaded, "GfxDevice: creating device client; threaded=1\n", true, 1},
        {kGfxThreadingLegacyJobs, "GfxDevice: creating device client; threaded=1\n", true, 1},
        {kGfxThreadingNativeJobs, nullptr, false, 0},
    };
    for (const auto& test : cases)
    {
        LogCapture capture;
        GfxDevice* device = CreateInMode(test.mode);
        ASSERT_NE(nullptr, device);
        size_t lines = 0;
        for (const std::string& printed : capture.Printed())
            lines += printed.find("creating device client") != std::string::npos ? 1 : 0;
        EXPECT_EQ(test.line != nullptr ? 1u : 0u, lines) << test.mode;
        if (test.line != nullptr)
        {
            EXPECT_NE(capture.Printed().end(), std::find(capture.Printed().begin(), capture.Printed().end(), test.line));
        }
        EXPECT_EQ(test.client, dynamic_cast<GfxDeviceClient*>(device) != nullptr) << test.mode;
        std::string name;
        EXPECT_EQ(test.workerThreads, CountWorkerThreads(device, name)) << test.mode;
        if (test.workerThreads != 0)
        {
            EXPECT_EQ("QuarnGfxDeviceW", name);
        }
        if (!test.client)
        {
            EXPECT_EQ(device, GetRealGfxDevice());
        }
        DestroyGfxDevice();
    }
}

GfxDevice* FailToCreate(GfxRendererId)
{
    return nullptr;
}

TEST_F(DeviceClientTest, AFailedBackEndLeavesNoClient)
{
    SetRealGfxDeviceCreator(&FailToCreate);
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        const int32_t caches = GetClientVertexDeclarationCacheCount();
        SetGfxThreadingMode(mode);
        EXPECT_EQ(nullptr, CreateClientGfxDevice(kGfxRendererNull, 0));
        EXPECT_EQ(caches, GetClientVertexDeclarationCacheCount()) << "the client was destroyed";
    }
}

// One call sequence; the back end must receive the same calls whatever the mode.
void PlayFrame(GfxDevice& device)
{
    Matrix4x4f matrix;
    matrix.SetIdentity();
    matrix.Get(0, 3) = 5.0f;
    device.BeginFrame();
    device.SetViewport(RectInt{0, 0, 640, 480});
    device.SetScissorRect(RectInt{1, 2, 3, 4});
    device.DisableScissor();
    device.SetWorldMatrix(matrix);
    device.SetViewMatrix(matrix);
    device.SetProjectionMatrix(matrix);
    device.UpdateViewProjectionMatrix();
    device.SetInvertCulling(true);
    device.SetForceCullMode(2);
    device.SetSRGBWrite(true);
    device.SetWireframe(true);
    device.SetWorldMatrixMirrored(true);
    device.SetGlobalDepthBias(1.5f, 2.5f);
    device.SetMaxBufferedFrames(3);
    device.InvalidateState();
    device.RenderTargetBarrier();
    device.Clear(7, ColorRGBAf{0.25f, 0.5f, 0.75f, 1.0f}, 1.0f, 3);
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    device.UpdateConstantBuffer(42, data, 8);
    const uint64_t previousKeys[2] = {0x1111222233334444ull, 7};
    const uint64_t keys[2] = {0x5555666677778888ull, 9};
    device.SetConstantBuffers(previousKeys, keys, 2, 250);
    device.SetConstantBuffers(nullptr, nullptr, 0, 1);
    device.SetExecutionQueue(3);
    device.CreateGPUFence(nullptr, 1);
    device.WaitOnGPUFence(nullptr, 0);
    device.EndFrame();
    device.PresentFrame();
    device.BeginFrame();
    device.EndFrame();
    device.PresentFrameWithBlitPass(2);
    device.Flush();
    device.ResetFrameStats();
    device.SaveDrawStats();
    device.RestoreDrawStats();
    device.FinishRendering();
}

TEST_F(DeviceClientTest, OneCallSequenceGivesTheSameBackEndLogInModesZeroToThree)
{
    std::vector<std::string> reference;
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded,
             kGfxThreadingLegacyJobs})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* recording = GetLastRecordingDevice();
        recording->ClearLog();
        PlayFrame(*device);
        const std::vector<std::string> log = recording->GetLog();
        if (mode == kGfxThreadingDirect)
        {
            reference = log;
            EXPECT_EQ(34u, reference.size());
            EXPECT_NE(reference.end(), std::find(reference.begin(), reference.end(),
                                           "SetConstantBuffers 2 250 1111222233334444>5555666677778888 7>9"));
        }
        else
        {
            EXPECT_EQ(reference, log) << "mode " << mode;
        }
        DestroyGfxDevice();
    }
}

// The queue a command buffer selects (3 the graphics queue, else an async-compute
// queue) is the device's execution queue: it reaches the back end in every mode, the
// client sending it as its command.
TEST_F(DeviceClientTest, TheCommandBuffersQueueSelectionReachesTheBackEndInModesZeroToThree)
{
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded,
             kGfxThreadingLegacyJobs})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* recording = GetLastRecordingDevice();
        recording->ClearLog();
        device->SetActiveQueue(1);
        device->SetActiveQueue(3);
        device->FinishRendering();
        const std::vector<std::string> log = recording->GetLog();
        EXPECT_EQ(log, (std::vector<std::string>{"SetExecutionQueue 1", "SetExecutionQueue 3", "FinishRendering"})) << "mode " << mode;
        DestroyGfxDevice();
    }
}

// Through the client, equal descriptions give one state record and one creation on the
// back end, which is handed its own objects with and without the worker.
TEST_F(DeviceClientTest, StateObjectsAreCachedByDescriptionAndSetAsTheBackEndsOwn)
{
    for (GfxThreadingMode mode : {kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* recording = GetLastRecordingDevice();
        recording->ClearLog();
        GfxBlendState blend = {};
        blend.renderTarget[0].writeMask = 15;
        GfxRasterState raster = {};
        raster.cullMode = 2;
        GfxRasterState samePadded;
        memset(&samePadded, 0xff, sizeof(samePadded));
        samePadded.cullMode = 2;
        samePadded.depthBias = 0;
        samePadded.slopeScaledDepthBias = 0.0f;
        samePadded.depthClip = 0;
        const GfxDepthState depth = {1, 4};
        const GfxStencilState stencil = {1, 7, 255, 0, {8, 0, 0, 0}, {8, 0, 0, 0}};
        const DeviceBlendState* blendState = device->CreateBlendState(blend);
        EXPECT_EQ(blendState, device->CreateBlendState(blend));
        const DeviceRasterState* rasterState = device->CreateRasterState(raster);
        EXPECT_EQ(rasterState, device->CreateRasterState(samePadded)) << "padding is not part of the description";
        const DeviceDepthState* depthState = device->CreateDepthState(depth);
        const DeviceStencilState* stencilState = device->CreateStencilState(stencil);
        blend.renderTarget[7].writeMask = 1;
        EXPECT_NE(blendState, device->CreateBlendState(blend)) << "the last word differs";
        device->SetBlendState(blendState);
        device->SetRasterState(rasterState);
        device->SetDepthState(depthState);
        device->SetStencilState(stencilState, 3);
        device->FinishRendering();
        EXPECT_EQ(std::vector<std::string>({"CreateBlendState 15", "CreateRasterState 2 0", "CreateDepthState 1 4",
                      "CreateStencilState 7", "CreateBlendState 15", "SetBlendState 0", "SetRasterState 1", "SetDepthState 2",
                      "SetStencilState 3 3", "FinishRendering"}),
            recording->GetLog())
            << "mode " << mode;
        if (mode == kGfxThreadingThreaded)
        {
            EXPECT_EQ(2u, static_cast<GfxDeviceClient*>(device)->GetWorker()->GetCommandRunCount(kGfxCmdCreateBlendState));
        }
        DestroyGfxDevice();
    }
}

// The upload manager's step and the wait for one upload reach the back end with
// their values in every mode; threaded, the worker runs them.
TEST_F(DeviceClientTest, UploadStepsAndWaitsRunOnTheDeviceThreadWithTheirValues)
{
    AsyncUploadRequest* const request = reinterpret_cast<AsyncUploadRequest*>(uintptr_t(0x12345678abcdull));
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* recording = GetLastRecordingDevice();
        recording->ClearLog();
        recording->lastCallThread.store(0);
        device->AsyncResourceUpload(2, 4, 0xFFFFFFF0u);
        device->SyncAsyncResourceUpload(17, request, 4000000000u, 8);
        device->FinishRendering();
        const std::vector<std::string> log = recording->GetLog();
        ASSERT_EQ(3u, log.size()) << "mode " << mode;
        EXPECT_EQ("AsyncResourceUpload 2 4 4294967280", log[0]);
        EXPECT_EQ("SyncAsyncResourceUpload 17 0x12345678abcd 4000000000 8", log[1]);
        if (mode == kGfxThreadingThreaded)
        {
            EXPECT_NE(GetCurrentGfxThreadID(), recording->lastCallThread.load());
        }
        DestroyGfxDevice();
    }
}

TEST_F(DeviceClientTest, CpuFencesCountFromOneOnBothSidesAndSkipZero)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(1u, client->GetNextCPUFence());
    const uint32_t fence = client->InsertCPUFence();
    EXPECT_EQ(1u, fence);
    client->WaitOnCPUFence(fence);
    EXPECT_EQ(1u, client->GetWorker()->GetFenceCounter());
    {
        LogCapture capture;
        client->WaitOnCPUFence(fence + 1);
        EXPECT_TRUE(capture.HasMessage("CPU fence is invalid or very old!"));
    }
}

TEST_F(DeviceClientTest, AFenceAfterMinusOneIsOneOnTheClientAndTheWorker)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    client->FinishRendering();
    client->GetWorker()->SetFenceCounter(0xffffffffu);
    client->SetLastCPUFence(-1);
    EXPECT_EQ(1u, client->GetNextCPUFence());
    EXPECT_EQ(1u, client->InsertCPUFence());
    client->WaitOnCPUFence(1);
    EXPECT_EQ(1u, client->GetWorker()->GetFenceCounter());
    // A fence the counter passed in the signed sense returns at once, across the wrap.
    client->GetWorker()->WaitForCPUFence(0xfffffff0u);
}

TEST_F(DeviceClientTest, FencesOnAClientWithoutAWorkerThreadAreZero)
{
    GfxDevice* device = CreateInMode(kGfxThreadingClientOnly);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(0u, device->GetNextCPUFence());
    EXPECT_EQ(0u, device->InsertCPUFence());
    device->WaitOnCPUFence(0);
}

TEST_F(DeviceClientTest, NestedOwnershipTalksToTheWorkerOnce)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    GfxDeviceWorker* worker = client->GetWorker();
    client->FinishRendering();
    const int acquires = device->acquireCount.load();
    const int releases = device->releaseCount.load();
    const uint32_t waits = worker->GetReplyWaitCount();
    const uint32_t releaseCommands = worker->GetCommandRunCount(kGfxCmdReleaseThreadOwnership);
    const uint32_t acquireCommands = worker->GetCommandRunCount(kGfxCmdAcquireThreadOwnership);
    client->AcquireThreadOwnership();
    EXPECT_TRUE(IsRealGfxDeviceThreadOwner());
    EXPECT_FALSE(client->IsSerializing());
    client->AcquireThreadOwnership();
    // Forwarded at once while this thread owns the device.
    device->ClearLog();
    client->SetWireframe(true);
    EXPECT_EQ(std::vector<std::string>{"SetWireframe 1"}, device->GetLog());
    client->ReleaseThreadOwnership();
    EXPECT_EQ(1, client->GetOwnershipCount());
    client->ReleaseThreadOwnership();
    EXPECT_TRUE(client->IsSerializing());
    EXPECT_FALSE(IsRealGfxDeviceThreadOwner());
    // One ReleaseThreadOwnership command (worker releases, then this thread acquires)
    // and one AcquireThreadOwnership command (this thread releases, the worker acquires).
    EXPECT_EQ(acquires + 2, device->acquireCount.load());
    EXPECT_EQ(releases + 2, device->releaseCount.load());
    EXPECT_EQ(releaseCommands + 1, worker->GetCommandRunCount(kGfxCmdReleaseThreadOwnership));
    EXPECT_EQ(acquireCommands + 1, worker->GetCommandRunCount(kGfxCmdAcquireThreadOwnership));
    EXPECT_EQ(waits + 2, worker->GetReplyWaitCount()) << "one reply for each of the two commands";
}

TEST_F(DeviceClientTest, PresentPresentBeginFrameWaitsOnce)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    GfxDeviceWorker* worker = client->GetWorker();
    client->PresentFrame();
    client->PresentFrame();
    // The first present asks for the signal, the second does not; BeginFrame waits once
    // and consumes the one post, so a second BeginFrame does not wait at all.
    client->BeginFrame();
    EXPECT_EQ(1u, worker->GetPresentSignalWaitCount());
    EXPECT_EQ(1u, worker->GetPresentSignalPostCount());
    client->BeginFrame();
    client->FinishRendering();
    EXPECT_EQ(1u, worker->GetPresentSignalWaitCount());
    EXPECT_EQ(1u, worker->GetPresentSignalPostCount());
    EXPECT_EQ(2u, worker->GetCommandRunCount(kGfxCmdPresent));
    RecordingGfxDevice* device = GetLastRecordingDevice();
    int presents = 0;
    for (const std::string& line : device->GetLog())
        presents += line == "PresentFrame" ? 1 : 0;
    EXPECT_EQ(2, presents);
}

bool s_XRPacesFrames = false;
bool AnswerXRPacing() { return s_XRPacesFrames; }

TEST_F(DeviceClientTest, FrameStartSkipsThePresentWaitWhileTheXRDevicePacesTheFrames)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    GfxDeviceWorker* worker = client->GetWorker();
    SetVRPresentationPacingQuery(AnswerXRPacing);
    s_XRPacesFrames = true;
    client->PresentFrame();
    client->BeginFrame();
    client->PresentFrame();
    client->BeginFrame();
    client->FinishRendering();
    EXPECT_EQ(0u, worker->GetPresentSignalWaitCount());
    // The first present stayed pending: the second asked for no signal, and the first
    // frame start after the device stops pacing waits once for the one post.
    EXPECT_EQ(1u, worker->GetPresentSignalPostCount());
    s_XRPacesFrames = false;
    client->BeginFrame();
    EXPECT_EQ(1u, worker->GetPresentSignalWaitCount());
    client->BeginFrame();
    EXPECT_EQ(1u, worker->GetPresentSignalWaitCount());
    SetVRPresentationPacingQuery(nullptr);
}

TEST_F(DeviceClientTest, MainThreadTimeLeavesOutTheRingWait)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    client->BeginFrameStats();
    // As if the main thread had waited 1000 s for ring room.
    GetClientWaitTimer().accumulated = 1000000000;
    client->EndFrameStats();
    EXPECT_LT(client->GetFrameStats().mainThreadTime, -999.0f);
    GetClientWaitTimer().accumulated = 0;
}

// The frame statistics' restart hands the main thread the draws the back end counted in
// the finished frame: at once where the main thread reaches the back end, one restart
// later where the device thread owns it (the client takes the snapshot the previous
// restart asked for).
TEST_F(DeviceClientTest, RestartingTheFrameStatisticsHandsTheBackEndsDrawCountsToTheMainThread)
{
    const struct
    {
        GfxThreadingMode mode;
        uint32_t afterFrame;
        uint32_t oneRestartLater;
    } cases[] = {
        {kGfxThreadingDirect, 2u, 0u},
        {kGfxThreadingClientOnly, 2u, 0u},
        {kGfxThreadingThreaded, 0u, 2u},
    };
    for (const auto& test : cases)
    {
        GfxDevice* device = CreateInMode(test.mode);
        ASSERT_NE(nullptr, device);
        device->RestartFrameStats();
        device->DrawNullGeometry(0, 3, 1);
        device->DrawNullGeometry(0, 3, 1);
        device->RestartFrameStats();
        EXPECT_EQ(test.afterFrame, device->GetLastFrameDrawCounts().counts[0]) << int(test.mode);
        device->FinishRendering();
        device->RestartFrameStats();
        EXPECT_EQ(test.oneRestartLater, device->GetLastFrameDrawCounts().counts[0]) << int(test.mode);
        EXPECT_EQ(test.oneRestartLater, device->GetLastFrameDrawCounts().counts[1]) << int(test.mode);
        DestroyGfxDevice();
    }
}

TEST_F(DeviceClientTest, ProgramsFromTheMainThreadGoThroughARequest)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    dynamic_array<uint8_t> source(kMemTempAlloc);
    source.resize_initialized(12, uint8_t(1));
    CreateGpuProgramArgs args;
    device->lastCallThread.store(0);
    GpuProgram* program = client->CreateGpuProgram(3, source, args);
    EXPECT_NE(nullptr, program);
    EXPECT_NE(GetCurrentGfxThreadID(), device->lastCallThread.load()) << "the worker created it";
    client->DestroyGpuProgram(program);

    client->AcquireThreadOwnership();
    device->lastCallThread.store(0);
    program = client->CreateGpuProgram(3, source, args);
    EXPECT_EQ(GetCurrentGfxThreadID(), device->lastCallThread.load()) << "the owner creates it directly";
    client->DestroyGpuProgram(program);
    client->ReleaseThreadOwnership();
    EXPECT_EQ(2, device->createdPrograms.load());
}

TEST_F(DeviceClientTest, ComputeConstantBufferCountsAboveSixteenAreRefused)
{
    GfxDevice* device = CreateInMode(kGfxThreadingClientOnly);
    ASSERT_NE(nullptr, device);
    RecordingGfxDevice* recording = GetLastRecordingDevice();
    uint32_t sizes[17] = {};
    ComputeBufferID buffers[17] = {};
    device->CreateComputeConstantBuffers(16, sizes, buffers);
    // The client hands out ids of its own; the back end made its buffers behind them.
    EXPECT_NE(0, buffers[15]);
    EXPECT_NE(buffers[14], buffers[15]);
    EXPECT_EQ(std::vector<std::string>{"CreateComputeConstantBuffers 16"}, recording->GetLog());
    recording->ClearLog();
    LogCapture capture;
    device->CreateComputeConstantBuffers(17, sizes, buffers);
    device->DestroyComputeConstantBuffers(17, buffers);
    device->UpdateComputeConstantBuffers(17, buffers, 0, nullptr, sizes);
    EXPECT_EQ(3u, capture.Messages().size());
    EXPECT_TRUE(recording->GetLog().empty());
    device->DestroyComputeConstantBuffers(16, buffers);
}

// Texture uploads and compute, copied and by address, draws and names; the calls that
// answer (buffer read-backs, new programs, native pointers) give their answers in every mode.
void PlayComputeAndArrayUploads(GfxDevice& device, std::vector<uint8_t>& readBack, bool& randomWriteTargets)
{
    std::vector<uint8_t> pixels(3 * 16 * 16 * 4 + 1);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + 1);
    device.UploadTexture2DArray(11, pixels.data(), pixels.size() - 1, 16, 16, 3, 4, 1, 0, 1);
    device.UploadTexture2DArray(12, pixels.data(), 16 * 16 * 4, 16, 16, 1, 4, 5, 1, 0);
    device.UploadTextureCubeArray(13, pixels.data(), 6 * 2 * 8, 2, 1, 4, 1, 0, 1);
    device.UploadTextureCubeArray(14, pixels.data(), 6 * 2 * 8 * 2, 2, 2, 4, 2, 1, 0);
    device.UploadTexture2DArray(15, nullptr, 0, 4, 4, 2, 4, 1, 0, 0);
    device.UploadTexture2D(16, 2, pixels.data(), 8 * 8 * 4, 8, 8, 4, 1, 0, 1);
    device.UploadTexture2D(17, 2, pixels.data(), 8 * 8 * 4 + 2, 8, 8, 4, 3, 1, 0);
    device.UploadTextureSubData2D(16, pixels.data() + 1, 3 * 2 * 4, 0, 1, 2, 3, 2, 4, 1);
    device.UploadTextureCube(18, pixels.data(), 6 * 4 * 4, 2, 4, 2, 1, 1);
    device.UploadTexture3D(19, pixels.data() + 5, 4 * 4 * 4 * 4, 4, 4, 4, 4, 1, 0);
    const uint8_t code[5] = {9, 8, 7, 6, 5};
    ComputeProgram* program = device.CreateComputeProgram(code, sizeof(code));
    device.SetComputeProgramName(program, "Blur");
    device.SetComputeProgram(program);
    device.SetComputeBufferData(21, pixels.data() + 3, 37, 8);
    device.SetComputeBufferCounterValue(21, 4000000000u);
    device.CopyComputeBufferCount(21, 22, 12);
    device.SetRandomWriteTargetTexture(1, 11);
    device.SetRandomWriteTargetBuffer(2, 22);
    randomWriteTargets = device.HasRandomWriteTargets();
    const uint32_t sizes[3] = {16, 32, 64};
    ComputeBufferID constantBuffers[3] = {};
    device.CreateComputeConstantBuffers(3, sizes, constantBuffers);
    const uint32_t offsets[3] = {0, 16, 48};
    const int32_t bindings[3] = {0, 1, -1};
    device.UpdateComputeConstantBuffers(3, constantBuffers, 0x7, pixels.data(), sizes, offsets, bindings);
    device.UpdateComputeConstantBuffers(2, constantBuffers, 0x2, pixels.data() + 4, sizes, offsets, bindings);
    device.DispatchComputeProgram(program, 8, 4, 1);
    device.DispatchComputeProgramIndirect(program, 22, 16);
    device.DestroyComputeConstantBuffers(3, constantBuffers);
    device.ClearRandomWriteTargets();
    randomWriteTargets = randomWriteTargets && !device.HasRandomWriteTargets();
    readBack.assign(6, 0);
    device.GetComputeBufferData(21, readBack.data(), readBack.size(), 250);
    device.DestroyComputeProgram(program);
    randomWriteTargets = randomWriteTargets && program == nullptr;
    device.DrawNullGeometryIndirect(3, 22, 48);
    device.DrawProceduralIndexed(nullptr, 1, 36, 2);
    device.SetTextureName(16, "Albedo");
    randomWriteTargets = randomWriteTargets && device.GetNativeTexturePointer(16) == 32;
    device.FinishRendering();
}

TEST_F(DeviceClientTest, ComputeAndArrayUploadsGiveTheSameBackEndLogInModesZeroToThree)
{
    std::vector<std::string> reference;
    for (GfxThreadingMode mode : {kGfxThreadingDirect, kGfxThreadingClientOnly, kGfxThreadingThreaded,
             kGfxThreadingLegacyJobs})
    {
        GfxDevice* device = CreateInMode(mode);
        ASSERT_NE(nullptr, device);
        RecordingGfxDevice* recording = GetLastRecordingDevice();
        recording->ClearLog();
        // A device that can write randomly: the client then answers its mirror.
        GetGraphicsCaps().shaderCaps |= GfxDeviceClient::kRandomWriteShaderCapability;
        const int acquires = recording->acquireCount.load();
        std::vector<uint8_t> readBack;
        bool mirrors = false;
        PlayComputeAndArrayUploads(*device, readBack, mirrors);
        const std::vector<std::string> log = recording->GetLog();
        EXPECT_EQ((std::vector<uint8_t>{250, 251, 252, 253, 254, 255}), readBack) << "mode " << mode;
        if (mode != kGfxThreadingDirect)
        {
            EXPECT_TRUE(mirrors) << "mode " << mode;
        }
        if (mode == kGfxThreadingDirect)
        {
            reference = log;
            ASSERT_EQ(31u, reference.size());
            EXPECT_EQ("SetComputeProgramName 0x1000 Blur", reference[11]);
            EXPECT_EQ("SetComputeBufferCounterValue 21 4000000000", reference[14]);
            EXPECT_EQ("CreateComputeConstantBuffers 3", reference[18]);
            EXPECT_EQ("UpdateComputeConstantBuffers 3 7 100:16@0>0=05874c05 101:32@16>1=a065cec5 102:64@48>-1", reference[19]);
            EXPECT_EQ("DestroyComputeConstantBuffers 3 100 101 102", reference[23]);
            EXPECT_EQ("DestroyComputeProgram 0x1000", reference[26]);
        }
        else
        {
            EXPECT_EQ(reference, log) << "mode " << mode;
        }
        // Only the native pointer takes the real device from the worker (the main thread
        // acquires it, then the worker acquires it back).
        if (mode == kGfxThreadingThreaded || mode == kGfxThreadingLegacyJobs)
        {
            EXPECT_EQ(acquires + 2, recording->acquireCount.load()) << "mode " << mode;
        }
        DestroyGfxDevice();
    }
}

// Data up to the ring's largest item travels in the ring, more is streamed in pieces,
// and an upload whose caller keeps the memory alive passes its address.
TEST_F(DeviceClientTest, ArrayUploadDataTravelsInlineStreamedOrByAddress)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* recording = GetLastRecordingDevice();
    CommandRingBuffer* ring = client->GetCurrentQueue();
    const size_t largest = ring->GetLargestContiguousBlock();
    ASSERT_EQ(4u * 1024u * 1024u, largest);
    std::vector<uint8_t> pixels(largest + 1);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i % 251);
    const uint8_t* ringStart = ring->GetReadBuffer();
    const uint8_t* ringEnd = ringStart + ring->GetBufferSize();
    const struct
    {
        bool subImage;
        size_t size;
        uint32_t flags;
        bool inRing;
        bool callersMemory;
    } cases[] = {
        {false, largest, 0, true, false},
        {false, largest + 1, 0, false, false},
        {false, largest + 1, 1, false, true},
        {false, 64, 1, false, true},
        // A sub-image has no flags: it is always copied.
        {true, 64, 0, true, false},
        {true, largest + 1, 0, false, false},
    };
    for (const auto& test : cases)
    {
        if (test.subImage)
            client->UploadTextureSubData2D(30, pixels.data(), test.size, 0, 0, 0, 1024, 1024, 4, 0);
        else
            client->UploadTexture2DArray(30, pixels.data(), test.size, 1024, 1024, 1, 4, 1, test.flags, 0);
        client->FinishRendering();
        const uint8_t* seen = static_cast<const uint8_t*>(recording->lastUploadPointer);
        const std::string what = (test.subImage ? "sub-image " : "array ") + std::to_string(test.size) + " " + std::to_string(test.flags);
        EXPECT_EQ(test.inRing, seen >= ringStart && seen < ringEnd) << what;
        EXPECT_EQ(test.callersMemory, seen == pixels.data()) << what;
        EXPECT_TRUE(recording->lastUploadData == std::vector<uint8_t>(pixels.begin(), pixels.begin() + ptrdiff_t(test.size))) << what;
    }
}

// A constant-buffer update without data sends size 0 and no bytes.
TEST_F(DeviceClientTest, AConstantBufferUpdateWithoutDataSendsSizeZero)
{
    GfxDevice* device = CreateInMode(kGfxThreadingThreaded);
    ASSERT_NE(nullptr, device);
    RecordingGfxDevice* recording = GetLastRecordingDevice();
    recording->ClearLog();
    device->UpdateConstantBuffer(42, nullptr, 16);
    device->FinishRendering();
    const std::vector<std::string> log = recording->GetLog();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ("UpdateConstantBuffer 42 0", log[0]);
    EXPECT_EQ(nullptr, recording->lastConstantPointer);
}

TEST_F(DeviceClientTest, PooledClientsAreFreedWithTheirLabel)
{
    BaseAllocator* allocator = GetMemoryManager().GetAllocator(kMemGfxDevice);
    ASSERT_NE(nullptr, allocator);
    GfxDevice* device = CreateInMode(kGfxThreadingLegacyJobs);
    ASSERT_NE(nullptr, device);
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(device);
    // The first cycle makes what is made once (the allocator is shared with other
    // labels); the second must give back everything it took.
    uint32_t before = 0;
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        before = allocator->GetNumberOfAllocations();
        std::thread job([&] {
            GfxDeviceClient* pooled = AcquireClientDevice(GetClientDevicePool(), client->GetWorker());
            ReleaseClientDevice(GetClientDevicePool(), pooled);
        });
        job.join();
        EXPECT_GT(allocator->GetNumberOfAllocations(), before);
        CleanupClientDevicePool(GetClientDevicePool(), device);
    }
    EXPECT_EQ(before, allocator->GetNumberOfAllocations());
}

struct ConstantFillJob
{
    void* const* blocks;
    const uint32_t* sizes;
    int count;
};

void FillConstantBlocks(void* userData)
{
    const ConstantFillJob& job = *static_cast<const ConstantFillJob*>(userData);
    for (int b = 0; b < job.count; ++b)
        for (uint32_t i = 0; i < job.sizes[b]; ++i)
            static_cast<uint8_t*>(job.blocks[b])[i] = uint8_t(b * 16 + i);
}

// A job fills the blocks; the commit hands its fence to the device thread, which waits
// on it and uploads the job's own blocks in order, so the calling thread never waits.
TEST_F(DeviceClientTest, ConstantBufferBlocksFilledByAJobAreUploadedOnTheDeviceThreadAfterItsFence)
{
    CreateJobSystem();
    GfxDevice* device = CreateInMode(kGfxThreadingThreaded);
    ASSERT_NE(nullptr, device);
    RecordingGfxDevice* recording = GetLastRecordingDevice();
    recording->ClearLog();

    const uint64_t keys[3] = {7, 8, 9};
    const uint32_t sizes[3] = {4, 8, 12};
    void* data[3] = {};
    device->AllocateConstantBufferData(data, keys, sizes, 3);
    void* const blocks[3] = {data[0], data[1], data[2]};
    ConstantFillJob job{blocks, sizes, 3};
    JobWaitHandle fence;
    ScheduleJob(fence, &FillConstantBlocks, &job);
    device->CommitConstantBufferData(fence, data, keys, sizes, 3);
    EXPECT_TRUE(fence.IsEmpty());
    EXPECT_EQ(nullptr, data[2]);

    JobWaitHandle noFence;
    device->CommitConstantBufferData(noFence, nullptr, nullptr, nullptr, 0);
    device->FinishRendering();

    const std::vector<std::string> expected = {"UpdateConstantBuffer 7 4", "UpdateConstantBuffer 8 8",
        "UpdateConstantBuffer 9 12", "FinishRendering"};
    EXPECT_EQ(expected, recording->GetLog());
    EXPECT_EQ(blocks[2], recording->lastConstantPointer);
    const std::vector<uint8_t> last = {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43};
    EXPECT_EQ(last, recording->lastConstantData);
    DestroyJobSystem();
}
}

namespace
{
template<typename T>
constexpr bool kFreesItself = requires { static_cast<void (*)(void*)>(&T::operator delete); };

TEST_F(DeviceClientTest, ADeleteExpressionFreesAClientWithItsLabel)
{
    // Every free finds its block's allocator by address, and "GfxDevice" shares the
    // default allocator with the global new and delete, so counts alone cannot tell a
    // label-free free from the labelled one. What can: a delete expression through
    // the device base reaches a deallocation function of the client's own.
    EXPECT_TRUE(kFreesItself<GfxDeviceClient>);
    BaseAllocator* allocator = GetMemoryManager().GetAllocator(kMemGfxDevice);
    SetGfxThreadingMode(kGfxThreadingClientOnly);
    uint32_t before = 0;
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        before = allocator->GetNumberOfAllocations();
        GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateClientGfxDevice(kGfxRendererNull, 0));
        ASSERT_NE(nullptr, client);
        delete static_cast<GfxDevice*>(client);
    }
    EXPECT_EQ(before, allocator->GetNumberOfAllocations());
}
}

#include "Runtime/GfxDevice/threaded/GpuProgramRequests.h"

namespace
{
TEST_F(DeviceClientTest, ARequestQueuedWhileTheWorkerWaitsIsServedWithoutACommand)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    client->FinishRendering();
    GfxDeviceWorker* worker = client->GetWorker();
    GpuProgram* programs[2] = {};
    // Two threads that do not own the device ask at once; nothing is written to the ring.
    auto request = [&](int index) {
        dynamic_array<uint8_t> source(kMemTempAlloc);
        source.resize_initialized(size_t(8 + index), uint8_t(index));
        CreateGpuProgramArgs args;
        GpuProgramCreateRequest* queued =
            QueueGpuProgramCreateRequest(worker->GetProgramRequests(), 3, source, &args, &programs[index]);
        worker->RequestGpuProgramProcessing();
        queued->done.Wait();
        FreeGpuProgramCreateRequest(queued);
    };
    std::thread first(request, 0);
    std::thread second(request, 1);
    first.join();
    second.join();
    EXPECT_NE(nullptr, programs[0]);
    EXPECT_NE(nullptr, programs[1]);
    EXPECT_EQ(2, device->createdPrograms.load());
    client->DestroyGpuProgram(programs[0]);
    client->DestroyGpuProgram(programs[1]);
}
}

namespace
{
// The worker is held in a texture-update callback until the ring's published write
// position moves past where it stood when the callback began, that is until the
// main thread publishes again; the draw behind the callback is then run.
struct HeldWorker
{
    static HeldWorker* s_Current;
    CommandRingBuffer* ring = nullptr;
    std::atomic<bool> entered{false};
    std::atomic<bool> cacheWasAlive{false};

    struct PublishedWrite : CommandRingBuffer
    {
        static uint32_t Of(const CommandRingBuffer& queue)
        {
            return __atomic_load_n(&(queue.*(&PublishedWrite::m_WritePosition)).value, __ATOMIC_ACQUIRE);
        }
    };
    static void Hold(int32_t, void*)
    {
        HeldWorker& held = *s_Current;
        const uint32_t published = PublishedWrite::Of(*held.ring);
        held.entered.store(true);
        while (PublishedWrite::Of(*held.ring) == published)
            std::this_thread::yield();
        held.cacheWasAlive.store(GetClientVertexDeclarationCacheCount() != 0);
    }
};
HeldWorker* HeldWorker::s_Current = nullptr;

// The destructor of the last client lets the shared client declarations go only after
// its worker has run out its ring: a draw still in the ring when the device went read
// (and could write) a freed declaration record. The worker here is held until the
// destructor publishes its Quit; the cache freed before that is a use after free.
TEST_F(DeviceClientTest, TheWorkerRunsOutItsRingBeforeTheClientDeclarationsGo)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingThreaded));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* backEnd = GetLastRecordingDevice();
    client->FinishRendering();
    backEnd->draws.clear();
    HeldWorker held;
    held.ring = client->GetCurrentQueue();
    HeldWorker::s_Current = &held;

    const uint8_t vertices[12] = {};
    GfxBufferDesc vertexDesc;
    vertexDesc.size = sizeof(vertices);
    vertexDesc.target = 1;
    GfxBuffer* vertexBuffer = client->CreateBuffer(vertexDesc, vertices);
    VertexChannelLayout layout = {};
    layout.channels[0] = ChannelInfo{0, 0, 0, 3};
    const VertexStreamSource stream{vertexBuffer, 12};
    DrawBuffersRange range;
    range.vertexCount = 1;
    TextureUploadUpdate update = {};
    client->IssueTextureUpdateCallback(reinterpret_cast<void*>(&HeldWorker::Hold), &update);
    client->DrawBuffers(nullptr, &stream, 1, &range, 1, client->GetVertexDeclaration(layout), 1);
    // Recorded behind the draw; it publishes the three.
    client->DeleteBuffer(vertexBuffer);
    while (!held.entered.load())
        std::this_thread::yield();
    DestroyGfxDevice();
    HeldWorker::s_Current = nullptr;
    EXPECT_TRUE(held.cacheWasAlive.load());
    EXPECT_EQ(0, GetClientVertexDeclarationCacheCount());
}

// Every client commits the declarations made since the last commit when it goes, not
// only the last one: a pooled client's declaration is committed when the pool is
// emptied while the main client lives on.
TEST_F(DeviceClientTest, EveryClientCommitsThePendingDeclarationsWhenItGoes)
{
    GfxDevice* device = CreateInMode(kGfxThreadingLegacyJobs);
    ASSERT_NE(nullptr, device);
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(device);
    ClientVertexDeclarationCache* cache = GetClientVertexDeclarationCache();
    ASSERT_NE(nullptr, cache);
    VertexChannelLayout layout = {};
    layout.channels[1] = ChannelInfo{0, 12, 0, 4};
    VertexDeclaration* made = nullptr;
    std::thread job([&] {
        GfxDeviceClient* pooled = AcquireClientDevice(GetClientDevicePool(), client->GetWorker());
        made = pooled->GetVertexDeclaration(layout);
        ReleaseClientDevice(GetClientDevicePool(), pooled);
    });
    job.join();
    ASSERT_NE(nullptr, made);
    const size_t committed = cache->GetCommittedCount();
    EXPECT_EQ(1u, cache->GetPendingCount());
    CleanupClientDevicePool(GetClientDevicePool(), device);
    EXPECT_EQ(0u, cache->GetPendingCount());
    EXPECT_EQ(committed + 1, cache->GetCommittedCount());
    EXPECT_EQ(made, client->GetVertexDeclaration(layout));
}
}
