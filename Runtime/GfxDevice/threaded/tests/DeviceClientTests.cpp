#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>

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
    EXPECT_EQ(115, buffers[15]);
    recording->ClearLog();
    LogCapture capture;
    device->CreateComputeConstantBuffers(17, sizes, buffers);
    device->DestroyComputeConstantBuffers(17, buffers);
    device->UpdateComputeConstantBuffers(17, buffers, 0, nullptr, sizes);
    EXPECT_EQ(3u, capture.Messages().size());
    EXPECT_TRUE(recording->GetLog().empty());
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
