#include "Runtime/GfxDevice/vulkan/DeferredRelease.h"
#include "Runtime/GfxDevice/vulkan/VKContext.h"
#include "Runtime/GfxDevice/vulkan/VKFence.h"
#include "Runtime/GfxDevice/vulkan/VKTaskExecutor.h"
#include "Runtime/GfxDevice/vulkan/VulkanEntryPoints.h"
#include "Runtime/GfxDevice/tests/GfxDeviceTestSupport.h"
#include "Runtime/GfxDevice/tests/VulkanFake.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/Semaphore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace
{
typedef std::vector<std::string> Calls;

// The fake loader with every command resolved, and a fence pool made and destroyed
// around each test.
class VKFenceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadVulkanLibrary());
        LoadVulkanInstanceFunctions(reinterpret_cast<VkInstance>(&m_Fake));
        m_Fake.calls.clear();
    }

    void TearDown() override
    {
        if (VKFence::GetCapacity() != 0)
            VKFence::Shutdown(VulkanFake::DeviceHandle());
    }

    Calls TakeCalls()
    {
        Calls calls;
        calls.swap(m_Fake.calls);
        return calls;
    }

    // Submits count times and returns the fence numbers handed out; the first
    // queueTakes of them reach the queue at once, as without the submission thread.
    std::vector<uint32_t> SubmitTimes(int count, uint64_t& fenceValue, int queueTakes = -1)
    {
        std::vector<uint32_t> fences;
        for (int i = 0; i < count; ++i)
        {
            fences.push_back(VulkanFake::FenceNumber(VKFence::Submit(VulkanFake::DeviceHandle(), fenceValue)));
            if (queueTakes < 0 || i < queueTakes)
                VKFence::NoteSubmitted();
        }
        return fences;
    }

    VulkanFake m_Fake;
};

TEST_F(VKFenceTest, SubmissionsNumberTheWorkFromOne)
{
    uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
    EXPECT_EQ(1u, fenceValue);
    EXPECT_EQ((Calls{"vkCreateFence 1 flags=0", "vkCreateFence 2 flags=0", "vkCreateFence 3 flags=0"}), TakeCalls());
    // The first free fence goes first; the last takes its place.
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 2}), SubmitTimes(3, fenceValue));
    EXPECT_EQ(4u, fenceValue);
    EXPECT_EQ(3u, VKFence::GetInFlightCount());
    EXPECT_EQ(0u, VKFence::GetFreeCount());
    EXPECT_EQ(0u, VKFence::GetLastCompletedValue());
    EXPECT_EQ((Calls{"vkResetFences 1", "vkResetFences 3", "vkResetFences 2"}), TakeCalls());
}

TEST_F(VKFenceTest, UpdateRetiresOnlyTheFinishedFront)
{
    const struct
    {
        const char* name;
        int submissions;
        std::vector<uint32_t> running;
        Calls waits;
        uint64_t completed;
    } cases[] = {
        {"nothing in flight", 0, {}, {}, 0},
        {"all in flight, the second still running", 3, {3}, {"vkWaitForFences 1 block", "vkWaitForFences 3 poll"}, 1},
        {"a finished fence behind a running one", 2, {1}, {"vkWaitForFences 1 poll"}, 0},
        {"all finished", 3, {}, {"vkWaitForFences 1 block", "vkWaitForFences 3 poll", "vkWaitForFences 2 poll"}, 3},
        {"some in flight, all finished", 2, {}, {"vkWaitForFences 1 poll", "vkWaitForFences 3 poll"}, 2},
    };
    for (const auto& test : cases)
    {
        VulkanFake::RestartFenceNumbers();
        uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
        SubmitTimes(test.submissions, fenceValue);
        m_Fake.runningFences = std::set<uint32_t>(test.running.begin(), test.running.end());
        TakeCalls();
        VKFence::Update(VulkanFake::DeviceHandle());
        EXPECT_EQ(test.waits, TakeCalls()) << test.name;
        EXPECT_EQ(test.completed, VKFence::GetLastCompletedValue()) << test.name;
        EXPECT_EQ(uint32_t(test.submissions - test.completed), VKFence::GetInFlightCount()) << test.name;
        EXPECT_EQ(3u, VKFence::GetFreeCount() + VKFence::GetInFlightCount()) << test.name;
        // The recorded value stays one ahead of everything submitted.
        EXPECT_EQ(fenceValue, VKFence::GetLastCompletedValue() + VKFence::GetInFlightCount() + 1) << test.name;
        m_Fake.runningFences.clear();
        VKFence::Shutdown(VulkanFake::DeviceHandle());
    }
}

// Only the fences the queue has taken are waited on, oldest first; a full pool whose
// oldest fence is not submitted yet says so, and its caller lets the queue side catch up.
TEST_F(VKFenceTest, UpdateWaitsOnlyOnTheFencesTheQueueTook)
{
    const struct
    {
        const char* name;
        int submissions;
        int queueTakes;
        Calls waits;
        bool waitingForSubmission;
    } cases[] = {
        {"full, none taken", 3, 0, {}, true},
        {"full, the oldest taken", 3, 1, {"vkWaitForFences 1 block"}, false},
        {"full, two taken", 3, 2, {"vkWaitForFences 1 block", "vkWaitForFences 3 poll"}, false},
        {"two in flight, none taken", 2, 0, {}, false},
        {"two in flight, one taken", 2, 1, {"vkWaitForFences 1 poll"}, false},
    };
    for (const auto& test : cases)
    {
        VulkanFake::RestartFenceNumbers();
        uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
        SubmitTimes(test.submissions, fenceValue, test.queueTakes);
        EXPECT_EQ(test.waitingForSubmission, VKFence::IsWaitingForSubmission()) << test.name;
        TakeCalls();
        VKFence::Update(VulkanFake::DeviceHandle());
        EXPECT_EQ(test.waits, TakeCalls()) << test.name;
        EXPECT_EQ(uint64_t(test.queueTakes), VKFence::GetLastCompletedValue()) << test.name;
        // The rest are retired once the queue took them.
        for (int i = test.queueTakes; i < test.submissions; ++i)
            VKFence::NoteSubmitted();
        EXPECT_FALSE(VKFence::IsWaitingForSubmission()) << test.name;
        VKFence::Update(VulkanFake::DeviceHandle());
        EXPECT_EQ(uint64_t(test.submissions), VKFence::GetLastCompletedValue()) << test.name;
        VKFence::Shutdown(VulkanFake::DeviceHandle());
    }
}

// Position of the first call that starts with the text, or the number of calls.
size_t FirstCall(const Calls& calls, const std::string& start)
{
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i].rfind(start, 0) == 0)
            return i;
    return calls.size();
}

// With native graphics jobs the fences reach the queue on the submission thread. Held
// at a latch, it has not submitted any of them: the device's thread, retiring work
// before each submission as the device does, never waits on a fence the queue has not
// taken (the queue writes it while submitting, so a wait meanwhile uses it on two
// threads at once), and retires nothing. Once the thread caught up, each fence is
// waited on after its submission and all three retire.
TEST_F(VKFenceTest, FencesAreWaitedOnOnlyOnceTheSubmissionThreadSubmittedThem)
{
    m_Fake.resetFencesWaitForSubmission = true;
    VKContext context;
    context.device = VulkanFake::DeviceHandle();
    context.queue = reinterpret_cast<VkQueue>(uintptr_t(0x77));
    VKTaskExecutor executor;
    executor.Initialize(nullptr, &context, VKTaskExecutor::kModeThreaded, nullptr);
    executor.Start();
    uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
    Semaphore latch;
    executor.WaitOnSemaphore(&latch);
    for (int i = 0; i < 3; ++i)
    {
        VKFence::Update(VulkanFake::DeviceHandle());
        executor.Submit(VKFence::Submit(VulkanFake::DeviceHandle(), fenceValue));
    }
    // Every fence is in flight and none was submitted: nothing may be waited on yet.
    VKFence::Update(VulkanFake::DeviceHandle());
    EXPECT_EQ(0u, VKFence::GetLastCompletedValue());
    const Calls held = m_Fake.CallsSoFar();
    EXPECT_EQ(held.size(), FirstCall(held, "vkWaitForFences")) << "a fence was waited on before the queue took it";

    latch.Signal();
    executor.Sync();
    VKFence::Update(VulkanFake::DeviceHandle());
    EXPECT_EQ(3u, VKFence::GetLastCompletedValue());
    const Calls calls = m_Fake.CallsSoFar();
    for (uint32_t fence : {1u, 2u, 3u})
    {
        const size_t submitted = FirstCall(calls, "vkQueueSubmit buffers=0 fence=" + std::to_string(fence));
        ASSERT_LT(submitted, calls.size()) << "fence " << fence;
        EXPECT_LT(submitted, FirstCall(calls, "vkWaitForFences " + std::to_string(fence) + " ")) << "fence " << fence;
    }
    executor.Shutdown();
    executor.Destroy();
}

TEST_F(VKFenceTest, AFailedBlockingWaitIsReportedAndTheFenceStillRetires)
{
    uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
    SubmitTimes(3, fenceValue);
    m_Fake.blockingWaitResult = VK_TIMEOUT;
    m_Fake.runningFences = {3};
    LogCapture capture;
    VKFence::Update(VulkanFake::DeviceHandle());
    ASSERT_EQ(1u, capture.Printed().size());
    EXPECT_EQ(0u, capture.Printed()[0].find("Vulkan error VK_TIMEOUT (2) file: Runtime/GfxDevice/vulkan/VKFence, line: "));
    EXPECT_EQ(1u, VKFence::GetLastCompletedValue());
    // The freed fence goes out again at once.
    EXPECT_EQ(1u, VulkanFake::FenceNumber(VKFence::Submit(VulkanFake::DeviceHandle(), fenceValue)));
}

// A submission the queue refused never signals its fence: a wait on it would never
// end (the device would hang on the next full pool, or at shutdown), so the pool
// retires it in its turn without a wait: the oldest of a full pool, one behind work
// still running, the newest, every fence, and one refused just before shutdown.
TEST_F(VKFenceTest, AFenceWhoseSubmissionWasRefusedRetiresWithoutAWait)
{
    const struct
    {
        const char* name;
        int submissions;
        std::set<int> refused;
        std::set<int> running;
        uint64_t completedAtFirst;
    } cases[] = {
        {"the oldest of a full pool refused", 3, {0}, {}, 3},
        {"refused behind running work", 2, {1}, {0}, 0},
        {"the newest refused", 2, {1}, {}, 2},
        {"all refused", 3, {0, 1, 2}, {}, 3},
    };
    m_Fake.resetFencesWaitForSubmission = true;
    VKContext context;
    context.device = VulkanFake::DeviceHandle();
    context.queue = reinterpret_cast<VkQueue>(uintptr_t(0x77));
    VKTaskExecutor executor;
    executor.Initialize(nullptr, &context, VKTaskExecutor::kModeImmediate, nullptr);
    // Submits through the executor, the queue refusing it when asked; the fence's number.
    auto submit = [&](uint64_t& fenceValue, bool refuse) {
        const VkFence fence = VKFence::Submit(VulkanFake::DeviceHandle(), fenceValue);
        m_Fake.queueSubmitResults = {refuse ? VK_ERROR_DEVICE_LOST : VK_SUCCESS};
        executor.Submit(fence);
        return VulkanFake::FenceNumber(fence);
    };
    // No wait among the calls names one of the fences.
    auto expectNoWaitOn = [](const Calls& calls, const std::set<uint32_t>& fences, const char* name) {
        for (const std::string& call : calls)
        {
            if (call.rfind("vkWaitForFences", 0) != 0)
                continue;
            for (uint32_t fence : fences)
                EXPECT_EQ(std::string::npos, (call + " ").find(" " + std::to_string(fence) + " "))
                    << name << ": " << call << " waits on the refused fence " << fence;
        }
    };
    for (const auto& test : cases)
    {
        VulkanFake::RestartFenceNumbers();
        uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
        std::set<uint32_t> refused;
        LogCapture capture;
        for (int i = 0; i < test.submissions; ++i)
        {
            const uint32_t fence = submit(fenceValue, test.refused.count(i) != 0);
            if (test.refused.count(i) != 0)
                refused.insert(fence);
            if (test.running.count(i) != 0)
                m_Fake.runningFences.insert(fence);
        }
        EXPECT_EQ(refused.size(), capture.Printed().size()) << test.name << ": each refusal is reported";
        VKFence::Update(VulkanFake::DeviceHandle());
        EXPECT_EQ(test.completedAtFirst, VKFence::GetLastCompletedValue()) << test.name;
        m_Fake.runningFences.clear();
        VKFence::Update(VulkanFake::DeviceHandle());
        EXPECT_EQ(uint64_t(test.submissions), VKFence::GetLastCompletedValue()) << test.name;
        EXPECT_EQ(3u, VKFence::GetFreeCount()) << test.name;
        expectNoWaitOn(TakeCalls(), refused, test.name);

        const uint32_t last = submit(fenceValue, true);
        VKFence::Shutdown(VulkanFake::DeviceHandle());
        expectNoWaitOn(TakeCalls(), {last}, test.name);
        EXPECT_LE(fenceValue, VKFence::GetLastCompletedValue()) << test.name;
    }
    executor.Destroy();
    m_Fake.resetFencesWaitForSubmission = false;
}

TEST_F(VKFenceTest, ShutdownCountsEveryValueAsCompleted)
{
    uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
    SubmitTimes(2, fenceValue);
    TakeCalls();
    VKFence::Shutdown(VulkanFake::DeviceHandle());
    EXPECT_EQ((Calls{"vkWaitForFences 1 3 block", "vkDestroyFence 1", "vkDestroyFence 3", "vkDestroyFence 2"}), TakeCalls());
    EXPECT_LE(fenceValue, VKFence::GetLastCompletedValue());
    EXPECT_EQ(0, m_Fake.liveFences);
    EXPECT_EQ(0u, VKFence::GetCapacity());
    EXPECT_EQ(0u, VKFence::GetFreeCount() + VKFence::GetInFlightCount());
}

// A node that counts its destruction in a shared log.
class LoggedNode : public DeferredReleaseNode
{
public:
    LoggedNode(DeferredReleaseQueue* owner, const char* name, std::vector<std::string>& log)
        : DeferredReleaseNode(owner), m_Name(name), m_Log(log)
    {
    }
    ~LoggedNode() override { m_Log.push_back(m_Name); }

private:
    const char* m_Name;
    std::vector<std::string>& m_Log;
};

class DeferredReleaseQueueTest : public VKFenceTest
{
protected:
    LoggedNode* Make(const char* name, uint64_t lastUse)
    {
        LoggedNode* node = QUARN_NEW(LoggedNode, kMemGfxDevice)(&m_Queue, name, m_Destroyed);
        node->SetLastUse(lastUse);
        return node;
    }

    // Completes the submissions up to the value (with capacity 3 the pool blocks on
    // the oldest and polls the rest).
    void CompleteThrough(uint64_t value, uint64_t submitted)
    {
        m_Fake.runningFences.clear();
        for (uint64_t v = value + 1; v <= submitted; ++v)
            m_Fake.runningFences.insert(m_FenceOfValue[v]);
        VKFence::Update(VulkanFake::DeviceHandle());
        ASSERT_EQ(value, VKFence::GetLastCompletedValue());
    }

    uint64_t SubmitAll()
    {
        uint64_t fenceValue = VKFence::Initialize(VulkanFake::DeviceHandle(), 3);
        for (int i = 0; i < 3; ++i)
        {
            const uint64_t value = fenceValue;
            m_FenceOfValue[value] = VulkanFake::FenceNumber(VKFence::Submit(VulkanFake::DeviceHandle(), fenceValue));
            VKFence::NoteSubmitted();
        }
        return fenceValue - 1;
    }

    std::vector<std::string> m_Destroyed;
    DeferredReleaseQueue m_Queue{VulkanFake::DeviceHandle()};
    uint32_t m_FenceOfValue[8] = {};
};

TEST_F(DeferredReleaseQueueTest, ReleaseDestroysNowOrWaitsForTheFence)
{
    const uint64_t submitted = SubmitAll();
    const struct
    {
        const char* name;
        uint64_t lastUse;
        bool forceDeferred;
        bool destroyedAtOnce;
    } cases[] = {
        {"never used", 0, false, true},
        {"never used, forced", 0, true, false},
        {"used by running work", 2, false, false},
    };
    for (const auto& test : cases)
    {
        m_Destroyed.clear();
        DeferredReleaseNode::Release(Make(test.name, test.lastUse), test.forceDeferred);
        EXPECT_EQ(test.destroyedAtOnce, m_Destroyed == std::vector<std::string>{test.name}) << test.name;
        EXPECT_EQ(test.destroyedAtOnce ? 0u : 1u, m_Queue.GetQueuedCount()) << test.name;
        m_Queue.ProcessCompleted();
        // Only the node waiting on running work is still queued.
        EXPECT_EQ(test.lastUse == 2 ? 1u : 0u, m_Queue.GetQueuedCount()) << test.name;
        m_Queue.DestroyAll();
    }
    CompleteThrough(1, submitted);
}

TEST_F(DeferredReleaseQueueTest, TheFrontHoldsBackLaterReleases)
{
    const uint64_t submitted = SubmitAll();
    LoggedNode* a = Make("A", 2);
    LoggedNode* b = Make("B", 1);
    EXPECT_TRUE(a->IsInUse());
    DeferredReleaseNode::Release(a);
    DeferredReleaseNode::Release(b);
    CompleteThrough(1, submitted);
    EXPECT_FALSE(b->IsInUse());
    m_Queue.ProcessCompleted();
    EXPECT_TRUE(m_Destroyed.empty());
    CompleteThrough(2, submitted);
    m_Queue.ProcessCompleted();
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), m_Destroyed);
    EXPECT_EQ(0u, m_Queue.GetQueuedCount());
}

TEST_F(DeferredReleaseQueueTest, DestroyAllWaitsForTheDeviceThenFreesEverything)
{
    SubmitAll();
    DeferredReleaseNode::Release(Make("A", 3));
    DeferredReleaseNode::Release(Make("B", 2));
    TakeCalls();
    m_Queue.DestroyAll();
    EXPECT_EQ((Calls{"vkDeviceWaitIdle"}), TakeCalls());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), m_Destroyed);
}

TEST_F(DeferredReleaseQueueTest, NodesWithoutAnOwnerBelongToTheMainQueue)
{
    SetMainDeferredReleaseQueue(&m_Queue);
    struct Plain : DeferredReleaseNode
    {
    };
    Plain* node = QUARN_NEW(Plain, kMemGfxDevice)();
    EXPECT_EQ(&m_Queue, node->GetOwner());
    EXPECT_EQ(VulkanFake::DeviceHandle(), node->GetDevice());
    SetMainDeferredReleaseQueue(nullptr);
    DeferredReleaseNode::Release(node);
}
}
