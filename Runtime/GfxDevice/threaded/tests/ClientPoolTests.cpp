#include "Runtime/GfxDevice/threaded/tests/ThreadedDeviceTestSupport.h"
#include "Runtime/GfxDevice/threaded/ClientDynamicVertexBuffer.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"

#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/shaders/ShaderPropertySheet.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
class ClientPoolTest : public ThreadedDeviceTest
{
protected:
    void SetUp() override
    {
        ThreadedDeviceTest::SetUp();
        CreateJobSystem();
    }
    void TearDown() override
    {
        ThreadedDeviceTest::TearDown();
        DestroyJobSystem();
    }
};

struct JobContext
{
    int index;
    GfxDevice* device;
};

// Each job draws with the device its thread was handed: a viewport that names the job.
void RunJob(void* record, void*)
{
    JobContext* context = static_cast<JobContext*>(record);
    context->device = GetGfxDevice();
    GetGfxDevice()->SetViewport(RectInt{context->index, 0, 1, 1});
}

TEST_F(ClientPoolTest, GraphicsJobsRecordIntoThreeReusedClientsPlayedBeforeTheGlobalState)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    std::vector<std::set<GfxDevice*>> frames;
    std::vector<GfxDevice*> firstFrame;
    for (int frame = 0; frame < 2; ++frame)
    {
        JobContext contexts[3] = {{1, nullptr}, {2, nullptr}, {3, nullptr}};
        void* records[3] = {&contexts[0], &contexts[1], &contexts[2]};
        device->ClearLog();
        client->ExecuteAsync(3, &RunJob, records, nullptr, JobWaitHandle());
        client->SyncPendingJobs();
        client->FinishRendering();
        const std::vector<std::string> log = device->GetLog();
        // Each secondary stream: the five global-state commands it resends, then the
        // job's viewport; then the primary stream's own five and the finish.
        ASSERT_EQ(24u, log.size());
        for (int job = 0; job < 3; ++job)
        {
            EXPECT_EQ("SetInvertProjectionMatrix 0", log[job * 6]);
            EXPECT_EQ("SetViewport " + std::to_string(job + 1) + " 0 1 1", log[job * 6 + 5]);
        }
        EXPECT_EQ("SetInvertProjectionMatrix 0", log[18]);
        EXPECT_EQ("SetSRGBWrite 0", log[22]);
        EXPECT_EQ("FinishRendering", log[23]);
        std::set<GfxDevice*> clients;
        for (const JobContext& context : contexts)
        {
            EXPECT_NE(client, context.device);
            clients.insert(context.device);
        }
        EXPECT_EQ(3u, clients.size());
        frames.push_back(clients);
        if (frame == 0)
            firstFrame = {contexts[0].device, contexts[1].device, contexts[2].device};
        else
            EXPECT_EQ(firstFrame[2], contexts[0].device) << "the client released last is taken first";
    }
    EXPECT_EQ(frames[0], frames[1]) << "the second frame reuses the first frame's clients";
}

// Graphics jobs write compute buffers of their queue's largest item (64 KiB) and one
// byte more, which streams; both reach the device whole.
struct BufferJobContext
{
    int index;
    const std::vector<uint8_t>* data;
    uint32_t largestItem;
};

void RunBufferJob(void* record, void*)
{
    BufferJobContext* context = static_cast<BufferJobContext*>(record);
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(GetGfxDevice());
    context->largestItem = client->GetCurrentQueue()->GetLargestContiguousBlock();
    const size_t size = context->largestItem + size_t(context->index);
    client->SetComputeBufferData(ComputeBufferID(context->index + 1), context->data->data(), size, 0);
}

TEST_F(ClientPoolTest, GraphicsJobsSendBufferDataInlineAndStreamed)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    std::vector<uint8_t> data(64 * 1024 + 1);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 31 + 3);
    BufferJobContext contexts[2] = {{0, &data, 0}, {1, &data, 0}};
    void* records[2] = {&contexts[0], &contexts[1]};
    device->ClearLog();
    client->ExecuteAsync(2, &RunBufferJob, records, nullptr, JobWaitHandle());
    client->SyncPendingJobs();
    client->FinishRendering();
    EXPECT_EQ(64u * 1024u, contexts[0].largestItem);
    const std::vector<std::string> log = device->GetLog();
    for (int job = 0; job < 2; ++job)
    {
        const size_t size = 64 * 1024 + size_t(job);
        char expected[96];
        snprintf(expected, sizeof(expected), "SetComputeBufferData %d %zu 0 %08x", job + 1, size,
            RecordingGfxDevice::Checksum(data.data(), size));
        EXPECT_NE(log.end(), std::find(log.begin(), log.end(), expected)) << expected;
    }
}

TEST_F(ClientPoolTest, ExecuteAsyncWithoutContextsStillSendsTheGlobalState)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    device->ClearLog();
    client->ExecuteAsync(0, &RunJob, nullptr, nullptr, JobWaitHandle());
    client->FinishRendering();
    EXPECT_EQ(6u, device->GetLog().size()) << "five global-state commands and the finish";
}

TEST_F(ClientPoolTest, ExecuteAsyncWhileOwningTheDeviceRunsTheJobsAtOnce)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    JobContext context{7, nullptr};
    void* records[1] = {&context};
    client->AcquireThreadOwnership();
    client->ExecuteAsync(1, &RunJob, records, nullptr, JobWaitHandle());
    EXPECT_EQ(client, context.device);
    client->ReleaseThreadOwnership();
}

// One graphics job's recording through a pooled client on a thread of its own: shaders
// whose one stage takes an array of `vectors` vectors from the global sheet, so that the
// client prepares that many values. The last job hands the client back to the pool.
struct PooledShaderJob
{
    GfxDeviceClient* client;
    int vectors;
    bool release;
};

void* RecordPooledShaderJob(void* data)
{
    const PooledShaderJob& job = *static_cast<PooledShaderJob*>(data);
    PlaceholderGpuProgram program;
    program.m_BackendKind = 1;
    GpuProgramParameters parameters;
    parameters.AddVectorParam("_PooledValues", 0, job.vectors, 0, 4, -1, -1, nullptr);
    parameters.FinishAdding();
    GpuProgramBindings bindings;
    bindings.programs[1] = &program;
    bindings.parameters[1] = &parameters;
    ShaderPropertySheet global(kMemTempAlloc);
    std::vector<float> values(size_t(job.vectors) * 4, 0.5f);
    global.SetArrayProperty(FastPropertyName("_PooledValues").index, kShaderPropVector, values.data(), job.vectors);
    SetGfxDeviceForThread(job.client);
    job.client->BeginJobRecording();
    const GfxPropertyValues globalValues = global.GetDeviceValues();
    job.client->SetShadersWithProperties(bindings, nullptr, &globalValues);
    job.client->EndJobRecording();
    SetGfxDeviceForThread(nullptr);
    if (job.release)
        ReleaseClientDevice(GetClientDevicePool(), job.client);
    return nullptr;
}

// A pooled client records on whichever job thread runs its job: what it keeps between
// jobs (the prepared shader values among them) must not live on one thread's temporary
// stack, which the next job's thread would grow or free (and which goes with its
// thread). Under the system heap the sanitizer sees such a block at once.
TEST_F(ClientPoolTest, APooledClientRecordsShaderValuesOnOneJobThreadAfterAnother)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    GfxDeviceClient* pooled = AcquireClientDevice(GetClientDevicePool(), client->GetWorker());
    // The second job asks for more values than the first: the kept block grows there.
    PooledShaderJob jobs[2] = {{pooled, 4, false}, {pooled, 256, true}};
    for (PooledShaderJob& job : jobs)
    {
        Thread thread;
        thread.SetName("PooledJobThread");
        thread.Run(&RecordPooledShaderJob, &job);
        thread.WaitForExit(false);
    }
    EXPECT_EQ(pooled, AcquireClientDevice(GetClientDevicePool(), client->GetWorker())) << "the client went back to the pool";
    std::thread other([&] { ReleaseClientDevice(GetClientDevicePool(), pooled); });
    other.join();
}

// A job whose draw needs a default vertex stream: its client makes the buffer.
void MakeDefaultVertexBuffer(void*, void*)
{
    GetGfxDevice()->GetDefaultVertexBuffer(0, 4);
}

// The pooled clients go with the main device; a buffer one of them made is deleted on
// the real device, through the queue the worker still plays.
TEST_F(ClientPoolTest, APooledClientsDefaultVertexBufferIsDeletedWhenThePoolGoes)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    RecordingGfxDevice* device = GetLastRecordingDevice();
    int job = 0;
    void* records[1] = {&job};
    client->ExecuteAsync(1, &MakeDefaultVertexBuffer, records, nullptr, JobWaitHandle());
    client->SyncPendingJobs();
    client->FinishRendering();
    ASSERT_EQ(1, device->createdBuffers);
    ASSERT_EQ(1u, GetClientDevicePool().free.size());
    CleanupClientDevicePool(GetClientDevicePool(), client);
    client->FinishRendering();
    EXPECT_EQ(1, device->deletedBuffers);
    EXPECT_TRUE(GetClientDevicePool().free.empty());
}

// What a job sees of its thread and of its client's dynamic geometry.
struct OwnerJobContext
{
    Thread::ThreadID jobThread;
    Thread::ThreadID ownerThread;
    GfxDevice* device;
};

void NoteDynamicBufferOwner(void* record, void*)
{
    OwnerJobContext* context = static_cast<OwnerJobContext*>(record);
    context->jobThread = Thread::GetCurrentThreadID();
    context->device = GetGfxDevice();
    context->ownerThread = static_cast<ClientDynamicVertexBuffer*>(GetGfxDevice()->GetDynamicVertexBuffer())->GetOwnerThread();
}

// A pooled client's dynamic vertex buffer was made on the thread of an earlier job
// (here a thread that is gone); the next job that takes the client stages its geometry
// on its own thread.
TEST_F(ClientPoolTest, AJobOwnsItsPooledClientsDynamicGeometry)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    GfxDeviceClient* pooled = nullptr;
    Thread::ThreadID earlier{};
    std::thread first([&] {
        pooled = AcquireClientDevice(GetClientDevicePool(), client->GetWorker());
        pooled->GetDynamicVertexBuffer();
        earlier = Thread::GetCurrentThreadID();
        ReleaseClientDevice(GetClientDevicePool(), pooled);
    });
    first.join();
    OwnerJobContext context{};
    void* records[1] = {&context};
    client->ExecuteAsync(1, &NoteDynamicBufferOwner, records, nullptr, JobWaitHandle());
    client->SyncPendingJobs();
    client->FinishRendering();
    ASSERT_EQ(pooled, context.device) << "the job took the pooled client";
    EXPECT_FALSE(pthread_equal(earlier, context.ownerThread));
    EXPECT_TRUE(pthread_equal(context.jobThread, context.ownerThread));
}

TEST_F(ClientPoolTest, ReleasingAClientThePoolDoesNotHoldIsReported)
{
    GfxDeviceClient* client = static_cast<GfxDeviceClient*>(CreateInMode(kGfxThreadingLegacyJobs));
    ASSERT_NE(nullptr, client);
    LogCapture capture;
    std::thread other([&] { ReleaseClientDevice(GetClientDevicePool(), client); });
    other.join();
    EXPECT_TRUE(capture.HasMessage("Didn't find device in ReleaseClientDevice()"));

}

// In a child: the engine's clean-up gives back the queue blocks the pool caches, and a
// queue that needs one afterwards still gets it. The exit status names the first check
// that failed.
int BlockPoolCleanupChecks()
{
    const int32_t before = GetClientStreamBlockCount();
    void* first = AllocateClientStreamBlock(kClientStreamBlockSize);
    void* second = AllocateClientStreamBlock(kClientStreamBlockSize);
    FreeClientStreamBlock(first, kClientStreamBlockSize);
    FreeClientStreamBlock(second, kClientStreamBlockSize);
    if (GetClientStreamBlockCount() != before + 2)
        return 1;
    RegisterRuntimeInitializeAndCleanup::ExecuteCleanup();
    if (GetClientStreamBlockCount() != 0)
        return 2;
    void* later = AllocateClientStreamBlock(kClientStreamBlockSize);
    if (later == nullptr || GetClientStreamBlockCount() != 1)
        return 3;
    FreeClientStreamBlock(later, kClientStreamBlockSize);
    DestroyClientStreamBlockPool();
    return GetClientStreamBlockCount() == 0 ? 0 : 4;
}

TEST(ClientStreamBlockPool, TheCleanUpFreesTheCachedBlocks)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(BlockPoolCleanupChecks()), ::testing::ExitedWithCode(0), "");
}

TEST(ClientPoolMainThread, ReleasingOnTheMainThreadChangesNothing)
{
    SetGfxThreadingMode(kGfxThreadingLegacyJobs);
    ClientDevicePool& pool = GetClientDevicePool();
    GfxDeviceClient* pooled = AcquireClientDevice(pool, nullptr);
    EXPECT_EQ(kGfxRendererNull, pooled->GetRenderer()) << "a worker without a real device reports the null renderer";
    const Thread::ThreadID mainThread = Thread::GetMainThreadID();
    Thread::SetMainThreadID(Thread::GetCurrentThreadID());
    ReleaseClientDevice(pool, pooled);
    Thread::SetMainThreadID(mainThread);
    ASSERT_EQ(1u, pool.inUse.size());
    EXPECT_TRUE(pool.free.empty());
    std::thread other([&] { ReleaseClientDevice(pool, pooled); });
    other.join();
    EXPECT_TRUE(pool.inUse.empty());
    ASSERT_EQ(1u, pool.free.size());
    EXPECT_EQ(pooled, AcquireClientDevice(pool, nullptr)) << "the free client is taken again";
    CleanupClientDevicePool(pool, nullptr);
    EXPECT_TRUE(pool.inUse.empty());
    SetGfxThreadingMode(kGfxThreadingDirect);
}
}
