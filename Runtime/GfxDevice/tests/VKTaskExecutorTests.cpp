/*
 * Drives the Vulkan task executor against a scripted driver and checks which calls, submissions
 * and presents reach it, in immediate and in threaded mode. The fixture loads the entry points,
 * then initializes and starts an executor; a test hands it command buffers, recorded lists,
 * callbacks or releases and compares what the fake has noted down. In threaded mode those notes
 * are written by the submission thread, so a Sync or Shutdown has to come before they are read.
 * Buffers, lists and callback data are mostly locals of the test, and the executor must be done
 * with them before they go out of scope.
 */
#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKCommandBuffer.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFormats.h"
#include "Runtime/GfxDevice/vulkan/VKFramebufferCache.h"
#include "Runtime/GfxDevice/vulkan/VKImageManager.h"
#include "Runtime/GfxDevice/vulkan/VKSwapChain.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/threads/Semaphore.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/threads/ThreadSharedObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Calls;

// A node whose destruction is counted.
std::atomic<int> s_Deleted{0};
class CountedNode : public DeferredReleaseNode
{
public:
    CountedNode() : DeferredReleaseNode(nullptr) {}
    ~CountedNode() override { s_Deleted.fetch_add(1); }
};

// A shared object whose destruction is counted.
class CountedShared : public ThreadSharedObject
{
public:
    // The same label as the one the deletion test allocates this object's block with.
    CountedShared() : ThreadSharedObject(kMemGfxDevice) {}

protected:
    // Protected, so a test can neither delete the object nor put it on the stack: it can go only
    // through its reference count.
    ~CountedShared() override { s_Deleted.fetch_add(1); }
};

std::atomic<int> s_Callbacks{0};
// The data must point to an atomic counter that lives until the callback has run. The tests keep
// it on their stack and call Sync or Shutdown before they return.
void CountCallback(void* data)
{
    s_Callbacks.fetch_add(1);
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
}

std::string Name(const std::string& call)
{
    // Cuts at the first space: "vkCreateSemaphore refused" becomes "vkCreateSemaphore". Without a
    // space find gives npos, and substr then returns the whole text.
    return call.substr(0, call.find(' '));
}

// The executor in immediate (0) and threaded (2) mode over the scripted driver.
class VKTaskExecutorTest : public ::testing::TestWithParam<int32_t>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadVulkanLibrary());
        // The entry points have to be in place before the executor is initialized, because
        // Initialize already creates a semaphore through them. The fake's own address serves as
        // the instance handle.
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Context.device = VulkanFake::DeviceHandle();
        m_Context.queue = reinterpret_cast<VkQueue>(uintptr_t(0x77));
        m_Executor.Initialize(nullptr, &m_Context, GetParam(), nullptr);
        m_Executor.Start();
        // The counters are globals that outlive a test, so without the reset one mode's run would
        // start with the counts of the other.
        s_Deleted = 0;
        s_Callbacks = 0;
    }

    void TearDown() override
    {
        // Some tests have shut the executor down already, so a second Shutdown has to be harmless.
        // Only after Destroy can the count of live semaphores be expected to be zero.
        m_Executor.Shutdown();
        m_Executor.Destroy();
        EXPECT_EQ(0, m_Fake.liveSemaphores);
    }

    // The vkCmd calls and submissions so far, by name, once the queue side caught up.
    Calls Recorded()
    {
        // Without this the submission thread could still be appending to the calls while the loop
        // below walks them.
        m_Executor.Sync();
        Calls names;
        for (const std::string& call : m_Fake.calls)
        {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix. Creations such as vkCreateSemaphore are left out.
            if (call.rfind("vkCmd", 0) == 0 || call.rfind("vkQueue", 0) == 0)
                names.push_back(Name(call));
        }
        // Drops the filtered calls too, so each use returns just what came since the one before.
        // The lists of submissions and presentations are not touched.
        m_Fake.calls.clear();
        return names;
    }

    // Members are destroyed in reverse order, so the fake outlives the context and the executor
    // that use it.
    VulkanFake m_Fake;
    VKContext m_Context;
    VKTaskExecutor m_Executor;
};

TEST_P(VKTaskExecutorTest, AnEmptySubmitStillSubmitsAndConsumesTheWait)
{
    const VkSemaphore first = reinterpret_cast<VkSemaphore>(uintptr_t(0x51));
    const VkSemaphore second = reinterpret_cast<VkSemaphore>(uintptr_t(0x52));
    m_Executor.SetAcquireWait(0, first);
    m_Executor.SetAcquireWait(1, second);
    m_Executor.Submit(VK_NULL_HANDLE);
    m_Executor.Submit(VK_NULL_HANDLE);
    m_Executor.Sync();
    ASSERT_EQ(2u, m_Fake.submissions.size());
    EXPECT_EQ(0u, m_Fake.submissions[0].buffers);
    // Only the last acquire wait is waited on, and only by the next submission.
    EXPECT_EQ(std::vector<VkSemaphore>{second}, m_Fake.submissions[0].waits);
    // A binary semaphore is unsignaled by the wait on it, so a second submission that waited on it
    // again would never start.
    EXPECT_TRUE(m_Fake.submissions[1].waits.empty());
    // A plain Submit signals nothing. The present test below is the counterpart, where the
    // submission signals the render-finished semaphore.
    EXPECT_TRUE(m_Fake.submissions[0].signals.empty());
}

TEST_P(VKTaskExecutorTest, ARefusedFinishSemaphoreIsNotReported)
{
    m_Fake.createSemaphoreResult = VK_ERROR_OUT_OF_HOST_MEMORY;
    LogCapture capture;
    // A second executor is needed here: the fixture's one made its semaphore in SetUp, while the
    // driver still granted it.
    VKTaskExecutor refused;
    refused.Initialize(nullptr, &m_Context, GetParam(), nullptr);
    // Destroyed without Start or Shutdown and with no semaphore made; the live count checked in
    // TearDown must still come out as zero.
    refused.Destroy();
    m_Fake.createSemaphoreResult = VK_SUCCESS;
    // Exactly one refusal: the creation is attempted, and it is not tried again.
    EXPECT_EQ(1u, size_t(std::count(m_Fake.calls.begin(), m_Fake.calls.end(), std::string("vkCreateSemaphore refused"))));
    EXPECT_EQ(0u, capture.Printed().size());
}

TEST_P(VKTaskExecutorTest, TheFramesBufferIsEndedAndSubmittedOnce)
{
    VKCommandBuffer primary(VulkanFake::DeviceHandle(), 0);
    primary.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    m_Executor.SetCommandBuffer(&primary);
    // The first submission takes the buffer along. The second finds nothing new to end, yet still
    // reaches the queue, with zero buffers.
    m_Executor.Submit(VK_NULL_HANDLE);
    m_Executor.Submit(VK_NULL_HANDLE);
    // The primary buffer is a local, while the executor lives on until TearDown, so the executor
    // must let go of the pointer first.
    m_Executor.ClearCommandBuffer();
    m_Executor.Sync();
    ASSERT_EQ(2u, m_Fake.submissions.size());
    EXPECT_EQ(1u, m_Fake.submissions[0].buffers);
    EXPECT_EQ(0u, m_Fake.submissions[1].buffers);
}

TEST_P(VKTaskExecutorTest, SyncReturnsAfterAQueuedPresent)
{
    m_Fake.surfaceCapabilities.minImageCount = 2;
    m_Fake.surfaceCapabilities.currentExtent = VkExtent2D{64, 64};
    m_Fake.surfaceFormats = {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
    m_Context.instance = reinterpret_cast<VkInstance>(&m_Fake);
    VKFramebufferCache framebuffers(VulkanFake::DeviceHandle());
    VKImageManager manager(VulkanFake::GpuHandle(0), VulkanFake::DeviceHandle(), nullptr, &framebuffers);
    {
        VKSwapChain swapChain(&m_Context, &manager.GetImageEnvironment());
        VKWindowDescription window;
        window.backend = 1;
        window.width = 64;
        window.height = 64;
        ASSERT_TRUE(swapChain.Recreate(window, nullptr));
        // The 1 is the image index, and it has to arrive unchanged in the presentation checked
        // below.
        m_Executor.SubmitAndPresent(&swapChain, 1, VK_NULL_HANDLE);
        // Besides making the records readable, this keeps the swap chain alive until the queued
        // present has used it.
        m_Executor.Sync();
        ASSERT_EQ(1u, m_Fake.presentations.size());
        EXPECT_EQ(1u, m_Fake.presentations[0].imageIndex);
        // The present waits on what the submission before it signals.
        ASSERT_EQ(1u, m_Fake.submissions.size());
        EXPECT_EQ(std::vector<VkSemaphore>{m_Executor.GetRenderFinishedSemaphore()}, m_Fake.submissions[0].signals);
        EXPECT_EQ(std::vector<VkSemaphore>{m_Executor.GetRenderFinishedSemaphore()}, m_Fake.presentations[0].waits);
    }
}

TEST_P(VKTaskExecutorTest, DeletionAndCallbacksKeepTheirOrderAndShutdownDrainsTheRing)
{
    std::atomic<int> seen{0};
    // A null object is accepted and counts for nothing: the total after the Sync is 1, from the
    // node on the next line.
    m_Executor.DeleteObject(nullptr);
    m_Executor.DeleteObject(QUARN_NEW(CountedNode, kMemGfxDevice)());
    // A shared object held twice goes with its second release only.
    void* memory = MallocWithLabel(sizeof(CountedShared), alignof(CountedShared), kMemGfxDevice);
    const CountedShared* shared = new (memory) CountedShared();
    // The object starts with one reference and now has two. The first release leaves one, so the
    // deletion count stays at 1; the second brings it to 0 and the count to 2.
    shared->AddRef();
    m_Executor.ReleaseObject(shared);
    m_Executor.Sync();
    EXPECT_EQ(1, s_Deleted.load());
    // Reading the object is still valid here because one reference is left. After the next release
    // the pointer must not be used.
    EXPECT_EQ(1, shared->GetRefCount());
    m_Executor.ReleaseObject(shared);
    // Enough commands to go round the ring more than once.
    const int count = 10000;
    for (int i = 0; i < count; ++i)
        m_Executor.QueueCallback(VKQueuedCallback{CountCallback, &seen});
    // There is no Sync before this, so Shutdown itself has to run what is still queued. A callback
    // left behind would also write to a counter that is gone once the test returns.
    m_Executor.Shutdown();
    EXPECT_EQ(2, s_Deleted.load());
    EXPECT_EQ(count, seen.load());
}

TEST_P(VKTaskExecutorTest, WaitOnSemaphoreOrdersTheQueueSideAfterOtherThreads)
{
    Semaphore jobsDone;
    std::atomic<int> seen{0};
    // In immediate mode the wait happens on the calling thread, so the signal must be there first
    // or the test would block itself for good.
    if (GetParam() == VKTaskExecutor::kModeImmediate)
        jobsDone.Signal();
    m_Executor.WaitOnSemaphore(&jobsDone);
    m_Executor.QueueCallback(VKQueuedCallback{CountCallback, &seen});
    if (GetParam() == VKTaskExecutor::kModeThreaded)
    {
        EXPECT_STREQ("Vulkan Submission Thread", m_Executor.GetThread()->GetName());
        // Given only after the callback is queued, so the submission thread can meet the wait
        // first. It must come before the Sync below, which would otherwise wait for a thread that
        // never gets on.
        jobsDone.Signal();
    }
    else
        EXPECT_EQ(nullptr, m_Executor.GetThread());
    m_Executor.Sync();
    EXPECT_EQ(1, seen.load());
}

// With the device's deferred-callback queue set, the callbacks land there, in the
// order they were queued, and none is called by the executor; the queue's owner
// runs them.
TEST_P(VKTaskExecutorTest, CallbacksGoToTheDeferredQueueInOrder)
{
    VKTaskExecutor executor;
    VKDeferredCallbacks queue;
    executor.Initialize(nullptr, &m_Context, GetParam(), nullptr);
    // Set between Initialize and Start, which is why the test has its own executor: the fixture's
    // is already running.
    executor.SetDeferredCallbacks(&queue);
    executor.Start();
    std::vector<int> order;
    struct Entry
    {
        std::vector<int>* order;
        int tag;
    };
    // Filled completely before any address is taken. Queuing inside the first loop would leave
    // dangling pointers as soon as push_back moved the elements.
    std::vector<Entry> entries;
    for (int i = 0; i < 100; ++i)
        entries.push_back(Entry{&order, i});
    auto note = [](void* data) {
        const Entry& entry = *static_cast<Entry*>(data);
        entry.order->push_back(entry.tag);
    };
    for (Entry& entry : entries)
        executor.QueueCallback(VKQueuedCallback{note, &entry});
    executor.Sync();
    // Even after a Sync nothing has run: the executor has only passed the callbacks on.
    EXPECT_TRUE(order.empty());
    // Runs the callbacks on this thread and returns how many there were, so the plain vector they
    // append to needs no lock.
    EXPECT_EQ(100u, queue.RunQueued());
    ASSERT_EQ(100u, order.size());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(i, order[size_t(i)]);
    // The queue is declared after the executor and is therefore destroyed before it, so the
    // executor has to be stopped by hand while the queue still exists.
    executor.Shutdown();
    executor.Destroy();
}

// ---- Replay of recorded lists.

VkRenderPass Pass(uintptr_t value)
{
    return reinterpret_cast<VkRenderPass>(value);
}

VkFramebuffer Framebuffer(uintptr_t value)
{
    return reinterpret_cast<VkFramebuffer>(value);
}

VkRenderPassBeginInfo BeginInfo(VkFramebuffer framebuffer)
{
    VkRenderPassBeginInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    // The pass named at the begin is not always the one replayed: the handles given to
    // EndRenderPass can replace it, as the test with 0x701 and 0x702 shows.
    info.renderPass = Pass(0x700);
    info.framebuffer = framebuffer;
    return info;
}

void Barrier(VKCommandBuffer& list)
{
    VkImageMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    list.ImageBarrier(VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 1, &barrier);
}

// Opcode 16 as the profiler's timestamps write it.
void Timestamp(VKCommandBuffer& list, uint32_t query)
{
    // Writes the command by hand: opcode and stage, then the pool handle, then the query index.
    // Order, sizes and alignments have to match what the replay reads for opcode 16. Each piece is
    // filled in before the next Append, since a buffer that grows may move.
    GrowableBuffer& stream = list.GetMutableStream();
    const uint32_t head[2] = {16, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT};
    memcpy(stream.Append(8, 4), head, 8);
    const VkQueryPool pool = reinterpret_cast<VkQueryPool>(uintptr_t(0x600));
    memcpy(stream.Append(8, 8), &pool, 8);
    memcpy(stream.Append(4, 4), &query, 4);
}

TEST_P(VKTaskExecutorTest, ReplayPlacesRecordedWorkInOrder)
{
    struct Case
    {
        const char* name;
        // A plain function pointer, so the recording lambdas below cannot capture anything.
        void (*record)(VKCommandBuffer& list);
        Calls expected;
    } cases[] = {
        {"two barriers then a copy",
            [](VKCommandBuffer& list) {
                Barrier(list);
                // The two barriers are expected as two separate calls, both ahead of the copy that
                // depends on them.
                Barrier(list);
                VkImageCopy region = {};
                list.CopyImage(VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
            },
            {"vkCmdPipelineBarrier", "vkCmdPipelineBarrier", "vkCmdCopyImage"}},
        {"begin, the list's own buffer, end",
            [](VKCommandBuffer& list) {
                list.BeginRenderPass(BeginInfo(Framebuffer(0x800)), VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
                // Ending the list's own buffer inside the pass is what produces the
                // vkCmdExecuteCommands. The next case records no End, and none is expected there.
                list.End();
                list.EndRenderPass(0, 0);
            },
            {"vkCmdEndCommandBuffer", "vkCmdBeginRenderPass", "vkCmdExecuteCommands", "vkCmdEndRenderPass"}},
        {"a barrier inside the pass goes before its begin",
            [](VKCommandBuffer& list) {
                list.BeginRenderPass(BeginInfo(Framebuffer(0x800)), VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
                // Vulkan allows a pipeline barrier inside a render pass only under narrow
                // conditions. The replay therefore cannot issue the begin as soon as it reads it,
                // but has to let this barrier go first.
                Barrier(list);
                list.EndRenderPass(0, 0);
            },
            {"vkCmdPipelineBarrier", "vkCmdBeginRenderPass", "vkCmdEndRenderPass"}},
        {"an end without a begin", [](VKCommandBuffer& list) { list.EndRenderPass(0, 0); }, {"vkCmdEndRenderPass"}},
        {"a timestamp is written before the barriers flush",
            [](VKCommandBuffer& list) {
                Barrier(list);
                // The timestamp overtakes the barrier recorded before it: barriers are held until
                // a command needs them, here the copy, while the timestamp is written straight
                // away.
                Timestamp(list, 3);
                Barrier(list);
                VkBufferCopy region = {};
                list.CopyBuffer(VK_NULL_HANDLE, VK_NULL_HANDLE, 1, &region);
            },
            {"vkCmdWriteTimestamp", "vkCmdPipelineBarrier", "vkCmdPipelineBarrier", "vkCmdCopyBuffer"}},
        {"an empty list", [](VKCommandBuffer&) {}, {}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        // Not begun here; the replay has to do that itself, which the check on GetCurrent
        // confirms.
        VKCommandBuffer primary(VulkanFake::DeviceHandle(), 0);
        VKCommandBuffer list(VulkanFake::DeviceHandle(), 0);
        list.Begin(VKCommandBuffer::kSecondaryInRenderPass, Pass(0x700), Framebuffer(0x800), 0);
        test.record(list);
        m_Executor.SetCommandBuffer(&primary);
        // The result is dropped on purpose: this throws away the calls made while recording, so
        // that only those of the replay are compared.
        Recorded();
        VKCommandBuffer* lists[] = {&list};
        m_Executor.ExecuteRecordedLists(lists, 1);
        // A copy, because the entry for the list's own End is removed from it. That End ran during
        // recording, and its calls went with the ones thrown away above.
        Calls expected = test.expected;
        Calls seen = Recorded();
        // The list's own End is the test's, before the replay.
        if (!expected.empty() && expected[0] == "vkCmdEndCommandBuffer")
            expected.erase(expected.begin());
        EXPECT_EQ(expected, seen);
        // The primary buffer was begun for the replay, even for an empty list.
        EXPECT_NE(VK_NULL_HANDLE, primary.GetCurrent());
        m_Executor.Submit(VK_NULL_HANDLE);
        m_Executor.ClearCommandBuffer();
        // Used for its Sync and its clearing: the queue side is finished with both buffers before
        // they are destroyed, and the next case starts with no calls.
        Recorded();
    }
}

TEST_P(VKTaskExecutorTest, AFramebufferRenderedTwiceInARowTakesTheSecondPass)
{
    VKCommandBuffer primary(VulkanFake::DeviceHandle(), 0);
    VKCommandBuffer list(VulkanFake::DeviceHandle(), 0);
    list.Begin(VKCommandBuffer::kSecondaryInRenderPass, Pass(0x700), Framebuffer(0x800), 0);
    for (int i = 0; i < 2; ++i)
    {
        list.BeginRenderPass(BeginInfo(Framebuffer(0x800)), VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
        // The two handles are alternatives for the same pass: the first is used when the
        // framebuffer is first rendered to, the second when it is rendered to again before a
        // submission.
        list.EndRenderPass(0x701, 0x702);
    }
    m_Executor.SetCommandBuffer(&primary);
    VKCommandBuffer* lists[] = {&list};
    m_Executor.ExecuteRecordedLists(lists, 1);
    m_Executor.Submit(VK_NULL_HANDLE);
    // The scripted driver is one thread's: the queue side is done before the next list.
    m_Executor.Sync();
    // After a submission the framebuffer starts over with the first pass.
    VKCommandBuffer next(VulkanFake::DeviceHandle(), 0);
    next.Begin(VKCommandBuffer::kSecondaryInRenderPass, Pass(0x700), Framebuffer(0x800), 0);
    next.BeginRenderPass(BeginInfo(Framebuffer(0x800)), VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
    next.EndRenderPass(0x701, 0x702);
    VKCommandBuffer* nextLists[] = {&next};
    m_Executor.SetCommandBuffer(&primary);
    m_Executor.ExecuteRecordedLists(nextLists, 1);
    m_Executor.Sync();
    // Three begins in all, two from the first list and one from the second. None uses 0x700, the
    // pass the begin info named.
    ASSERT_EQ(3u, m_Fake.renderPassBegins.size());
    EXPECT_EQ(Pass(0x701), m_Fake.renderPassBegins[0].renderPass);
    EXPECT_EQ(Pass(0x702), m_Fake.renderPassBegins[1].renderPass);
    EXPECT_EQ(Pass(0x701), m_Fake.renderPassBegins[2].renderPass);
    m_Executor.Submit(VK_NULL_HANDLE);
    m_Executor.ClearCommandBuffer();
    m_Executor.Sync();
}

TEST_P(VKTaskExecutorTest, PrimaryListsAreSubmittedAsTheyAre)
{
    VKCommandBuffer upload(VulkanFake::DeviceHandle(), 0);
    upload.Begin(VKCommandBuffer::kPrimary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
    VKCommandBuffer* lists[] = {&upload};
    // No frame buffer is set here. A list begun as primary is not replayed into another one, but
    // goes to the queue itself and makes up the single buffer of the submission.
    m_Executor.ExecuteRecordedLists(lists, 1);
    m_Executor.Submit(VK_NULL_HANDLE);
    m_Executor.Sync();
    ASSERT_EQ(1u, m_Fake.submissions.size());
    EXPECT_EQ(1u, m_Fake.submissions[0].buffers);
}

// Lists of one to three contexts, over and over: the ring wraps around many times,
// also inside a list of contexts, and every context is replayed once, in order.
TEST_P(VKTaskExecutorTest, ListsOfSeveralContextsSurviveTheRingWrappingAround)
{
    VKCommandBuffer primary(VulkanFake::DeviceHandle(), 0);
    VKCommandBuffer contexts[3] = {
        {VulkanFake::DeviceHandle(), 0}, {VulkanFake::DeviceHandle(), 0}, {VulkanFake::DeviceHandle(), 0}};
    VkCommandBuffer secondaries[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        contexts[i].Begin(VKCommandBuffer::kSecondary, VK_NULL_HANDLE, VK_NULL_HANDLE, 0);
        // End returns the finished Vulkan buffer. The same three are executed over and over, so
        // replaying a list must leave it fit to be replayed again.
        secondaries[i] = contexts[i].End();
    }
    VKCommandBuffer* lists[3] = {&contexts[0], &contexts[1], &contexts[2]};
    m_Executor.SetCommandBuffer(&primary);
    std::vector<VkCommandBuffer> expected;
    for (int round = 0; round < 12000; ++round)
    {
        // Goes 1, 2, 3, 1 and so on. Every three rounds replay 6 buffers, so 12000 rounds come to
        // 24000, and the changing length shifts where the ring wraps.
        const int32_t count = 1 + round % 3;
        m_Executor.ExecuteRecordedLists(lists, count);
        expected.insert(expected.end(), secondaries, secondaries + count);
    }
    m_Executor.Sync();
    // Compared as a plain bool, so a failure prints the two counts and not thousands of handles.
    EXPECT_TRUE(expected == m_Fake.executedCommandBuffers) << m_Fake.executedCommandBuffers.size() << " replayed of " << expected.size();
    m_Executor.Submit(VK_NULL_HANDLE);
    m_Executor.ClearCommandBuffer();
    m_Executor.Sync();
}

// The threaded executor's idle semaphore is made under "Thread", like every
// semaphore made at run time; its ring's wake semaphores are too.
TEST(VKTaskExecutorLabels, TheThreadedExecutorsSemaphoresCarryTheThreadLabel)
{
    // Sets up the driver without the fixture, because Initialize itself is measured and no other
    // executor should be around.
    VulkanFake fake;
    ASSERT_TRUE(LoadVulkanLibrary());
    LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&fake));
    VKContext context;
    context.device = VulkanFake::DeviceHandle();
    context.queue = reinterpret_cast<VkQueue>(uintptr_t(0x77));
    MemoryManager& memory = GetMemoryManager();
    memory.InitializeMainThread();
    // Expected allocations during Initialize. Immediate mode makes none under either label;
    // threaded mode makes three under the thread label, which include the idle semaphore, and one
    // under the device label.
    const struct
    {
        int32_t mode;
        uint64_t threadBlocks;
        uint64_t deviceBlocks;
    } cases[] = {
        {VKTaskExecutor::kModeImmediate, 0, 0},
        {VKTaskExecutor::kModeThreaded, 3, 1},
    };
    for (const auto& c : cases)
    {
        VKTaskExecutor executor;
        // Reset for each mode and after the executor is constructed, so neither the previous case
        // nor the constructor counts. Counting covers this thread alone and stops before the
        // checks.
        memory.ResetLabelAllocationCounts();
        memory.SetLabelCounting(true, MemoryManager::LabelCountingThreads::kCallingThread);
        executor.Initialize(nullptr, &context, c.mode, nullptr);
        memory.SetLabelCounting(false);
        EXPECT_EQ(c.threadBlocks, memory.GetLabelAllocationCount(kMemThread)) << c.mode;
        EXPECT_EQ(c.deviceBlocks, memory.GetLabelAllocationCount(kMemGfxDevice)) << c.mode;
        executor.Destroy();
    }
}

// The last argument names the test instances. Names must be unique within a suite, and every mode
// but 0 becomes "Threaded", so a further mode would need a name of its own.
INSTANTIATE_TEST_SUITE_P(Modes, VKTaskExecutorTest, ::testing::Values(VKTaskExecutor::kModeImmediate, VKTaskExecutor::kModeThreaded),
    [](const ::testing::TestParamInfo<int32_t>& info) { return info.param == 0 ? std::string("Immediate") : std::string("Threaded"); });
}
