#include "Runtime/serialization/PreloadQueue.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <sched.h>
#include <vector>

namespace
{
// A clock the test moves: operations advance it as they "work"; a sleep yields the
// processor, advances the clock by its length and runs the test's hook.
struct FakeClock
{
    std::atomic<int64_t> now{1000000};
    std::function<void()> onSleep;

    static int64_t Now(void* self) { return static_cast<FakeClock*>(self)->now.load(); }
    static void Sleep(void* self, double seconds)
    {
        FakeClock& clock = *static_cast<FakeClock*>(self);
        clock.now += int64_t(seconds * 1e6);
        if (clock.onSleep)
            clock.onSleep();
        sched_yield();
    }
    void AdvanceMs(int64_t ms) { now += ms * 1000; }
    PreloadClock Get() { return PreloadClock{Now, Sleep, this}; }
};

// A gate the loading thread waits at until the test opens it.
struct Gate
{
    std::atomic<bool> open{true};
    void Wait() const
    {
        while (!open.load())
            sched_yield();
    }
};

struct Journal
{
    std::mutex mutex;
    std::vector<int> performed;
    std::vector<int> completed;
    std::atomic<int> performedCount{0};
    std::atomic<int> entered{0};
    int resumed = 0;
    int cleanedUp = 0;
};

class TestOperation : public PreloadOperation
{
public:
    TestOperation(int name, Journal& journal, FakeClock& clock, Gate& gate)
        : PreloadOperation(kMemDefault), m_Name(name), m_Journal(journal), m_Clock(clock), m_Gate(gate)
    {
    }
    void Perform() override
    {
        m_Journal.entered++;
        m_Gate.Wait();
        {
            std::lock_guard<std::mutex> lock(m_Journal.mutex);
            m_Journal.performed.push_back(m_Name);
        }
        m_Journal.performedCount++;
    }
    void IntegrateMainThread() override
    {
        m_Clock.AdvanceMs(m_IntegrateCostMs);
        m_Journal.completed.push_back(m_Name);
    }
    bool GetAllowSceneActivation() const override { return m_AllowActivation; }
    void SetAllowSceneActivation(bool allow) override { m_AllowActivation = allow; }
    bool MustCompleteNextFrame() override { return m_MustComplete; }

    int m_Name;
    int64_t m_IntegrateCostMs = 0;
    bool m_AllowActivation = true;
    bool m_MustComplete = false;

private:
    Journal& m_Journal;
    FakeClock& m_Clock;
    Gate& m_Gate;
};

void Resume(Object*, void* journal)
{
    static_cast<Journal*>(journal)->resumed++;
}

void Cleanup(void* journal)
{
    static_cast<Journal*>(journal)->cleanedUp++;
}

class PreloadQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Queue = new PreloadQueue();
        m_ClockRecord = m_Clock.Get();
        m_Queue->SetClock(&m_ClockRecord);
    }
    void TearDown() override
    {
        m_Gate.open = true;
        delete m_Queue;
        for (TestOperation* operation : m_Operations)
            operation->Release();
    }

    TestOperation* Add(int name)
    {
        TestOperation* operation = QUARN_NEW(TestOperation, kMemDefault)(name, m_Journal, m_Clock, m_Gate);
        m_Operations.push_back(operation);
        m_Queue->AddToQueue(operation);
        return operation;
    }
    // Starts the loading thread while it is held at the gate, so that nothing is
    // integrated by this first frame, then lets it perform everything queued.
    void StartAndPerformAll()
    {
        m_Gate.open = false;
        m_Queue->IntegrateQueuedOperations();
        m_Gate.open = true;
        WaitForPerformed(int(m_Operations.size()));
    }
    // Waits until count operations have been performed and marked so: the loading
    // thread marks an operation after its Perform returns, and only a marked one is
    // integrated.
    void WaitForPerformed(int count)
    {
        while (m_Journal.performedCount.load() < count || MarkedPerformed() < count)
            sched_yield();
    }
    int MarkedPerformed() const
    {
        int marked = 0;
        for (const TestOperation* operation : m_Operations)
            marked += operation->GetState() >= PreloadOperation::kPerformed ? 1 : 0;
        return marked;
    }

    FakeClock m_Clock;
    PreloadClock m_ClockRecord{};
    Gate m_Gate;
    Journal m_Journal;
    PreloadQueue* m_Queue = nullptr;
    std::vector<TestOperation*> m_Operations;
};

TEST_F(PreloadQueueTest, HigherPriorityIsTakenFirstAndEqualPrioritiesInOrderAdded)
{
    Add(0)->SetPriority(0);
    Add(5)->SetPriority(5);
    Add(1)->SetPriority(0);
    StartAndPerformAll();
    EXPECT_EQ(m_Journal.performed, (std::vector<int>{5, 0, 1}));
    m_Queue->FinishAllQueuedOperations();
    // Integration follows the order taken.
    EXPECT_EQ(m_Journal.completed, (std::vector<int>{5, 0, 1}));
    for (TestOperation* operation : m_Operations)
    {
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetRefCount(), 1); // only the creator's reference is left
    }
}

TEST_F(PreloadQueueTest, BudgetFollowsTheLoadingThreadPriority)
{
    struct Case
    {
        int32_t priority;
        int32_t budgetMs;
    };
    for (const Case& c : {Case{0, 2}, Case{1, 4}, Case{2, 10}, Case{3, 4}, Case{4, 50}, Case{7, 4}})
    {
        m_Queue->SetThreadPriority(c.priority);
        EXPECT_EQ(m_Queue->GetIntegrationBudgetMs(), c.budgetMs) << "priority " << c.priority;
    }
}

TEST_F(PreloadQueueTest, OneFrameCompletesOperationsUntilTheBudgetIsSpent)
{
    for (int i = 0; i < 60; ++i)
        Add(i)->m_IntegrateCostMs = 1;
    StartAndPerformAll();

    m_Queue->SetThreadPriority(3);
    m_Queue->IntegrateQueuedOperations();
    EXPECT_EQ(m_Journal.completed.size(), 4u);

    m_Queue->SetThreadPriority(4);
    m_Queue->IntegrateQueuedOperations();
    EXPECT_EQ(m_Journal.completed.size(), 54u);
}

TEST_F(PreloadQueueTest, ActivationNotAllowedHoldsItAndLaterOperationsUntilFinishAll)
{
    TestOperation* held = Add(1);
    held->m_AllowActivation = false;
    Add(2);
    StartAndPerformAll();
    for (int frame = 0; frame < 3; ++frame)
        m_Queue->IntegrateQueuedOperations();
    EXPECT_TRUE(m_Journal.completed.empty());
    EXPECT_EQ(held->GetState(), PreloadOperation::kPerformed);
    EXPECT_TRUE(m_Queue->IsLoadingAnything());

    m_Queue->FinishAllQueuedOperations();
    EXPECT_EQ(m_Journal.completed, (std::vector<int>{1, 2}));
    EXPECT_FALSE(m_Queue->IsLoadingAnything());
}

TEST_F(PreloadQueueTest, MustCompleteNextFrameFinishesEveryOperationInOneCall)
{
    Add(1);
    Add(2)->m_MustComplete = true;
    Add(3);
    m_Queue->IntegrateQueuedOperations();
    EXPECT_EQ(m_Journal.completed, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(m_Queue->IsLoadingAnything());
}

TEST_F(PreloadQueueTest, StopCleansUpWaitingCallbacksUnresumedAndALaterLoadStartsANewThread)
{
    m_Gate.open = false;
    TestOperation* performing = Add(1);
    TestOperation* waiting = Add(2);
    waiting->SetResumeCallback(Resume, nullptr, &m_Journal, Cleanup);
    m_Queue->IntegrateQueuedOperations();
    while (m_Journal.entered.load() == 0)
        sched_yield();
    // Opened only once Stop has asked the thread to quit: the operation being
    // performed finishes, the one behind it is never taken.
    m_Clock.onSleep = [this]() { m_Gate.open = true; };
    m_Queue->Stop();
    m_Clock.onSleep = nullptr;

    EXPECT_FALSE(m_Queue->IsThreadRunning());
    EXPECT_TRUE(performing->IsDone());
    EXPECT_FALSE(waiting->IsDone());
    EXPECT_EQ(m_Journal.resumed, 0);
    EXPECT_EQ(m_Journal.cleanedUp, 1);
    EXPECT_FALSE(waiting->HasResumeCallback());
    EXPECT_EQ(waiting->GetRefCount(), 1);
    EXPECT_FALSE(m_Queue->IsLoadingAnything());

    Add(3);
    m_Queue->IntegrateQueuedOperations();
    EXPECT_TRUE(m_Queue->IsThreadRunning());
    WaitForPerformed(2);
    m_Queue->IntegrateQueuedOperations();
    EXPECT_EQ(m_Journal.completed, (std::vector<int>{1, 3}));
}

TEST_F(PreloadQueueTest, AnEmptyQueueStartsNoThread)
{
    m_Queue->IntegrateQueuedOperations();
    EXPECT_FALSE(m_Queue->IsThreadRunning());
}

TEST_F(PreloadQueueTest, CompletionCleansUpAResumeCallbackWhoseBehaviourIsGone)
{
    TestOperation* operation = Add(1);
    operation->SetResumeCallback(Resume, nullptr, &m_Journal, Cleanup);
    m_Queue->FinishAllQueuedOperations();
    EXPECT_EQ(m_Journal.resumed, 0);
    EXPECT_EQ(m_Journal.cleanedUp, 1);
}

// With the steady clock the waits end once the loading thread reports; the results
// are those of the plain pauses: every operation performed and integrated in order,
// also one the thread holds for integration, and the stop joins the thread.
TEST(PreloadQueueSteadyClockTest, FinishingAndStoppingGiveThePlainPausesResults)
{
    FakeClock unusedClock;
    Gate gate;
    Journal journal;
    PreloadQueue* queue = new PreloadQueue();
    std::vector<TestOperation*> operations;
    auto add = [&](int name) {
        operations.push_back(QUARN_NEW(TestOperation, kMemDefault)(name, journal, unusedClock, gate));
        queue->AddToQueue(operations.back());
    };
    for (int name : {1, 2, 3})
        add(name);
    queue->FinishAllQueuedOperations();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), journal.completed);
    EXPECT_FALSE(queue->IsLoadingAnything());

    // Performed but not integrated when the stop comes: the stop integrates it.
    add(4);
    queue->IntegrateQueuedOperations();
    while (journal.performedCount.load() < 4)
        sched_yield();
    queue->Stop();
    EXPECT_FALSE(queue->IsThreadRunning());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), journal.completed);
    delete queue;
    for (TestOperation* operation : operations)
        operation->Release();
}
}

namespace
{
// A service busy for a number of its own steps; it records each step's skipAnimated.
struct CountdownService
{
    int stepsUntilIdle = 0;
    std::vector<int32_t> steps;

    static bool IsBusy(void* self) { return static_cast<CountdownService*>(self)->stepsUntilIdle > 0; }
    static void Process(void* self, int32_t skipAnimated)
    {
        CountdownService& service = *static_cast<CountdownService*>(self);
        service.steps.push_back(skipAnimated);
        --service.stepsUntilIdle;
    }
};

class PreloadBusyServiceTest : public PreloadQueueTest
{
protected:
    void SetUp() override
    {
        PreloadQueueTest::SetUp();
        const PreloadBusyService record = {CountdownService::IsBusy, CountdownService::Process, &m_Service, nullptr};
        SetPreloadBusyService(&record);
    }
    void TearDown() override
    {
        SetPreloadBusyService(nullptr);
        PreloadQueueTest::TearDown();
    }
    CountdownService m_Service;
};
}

TEST_F(PreloadBusyServiceTest, FramesStepABusyServiceAndFinishNothingUntilItIsIdle)
{
    TestOperation* operation = Add(1);
    StartAndPerformAll();
    m_Service.stepsUntilIdle = 3;
    m_Service.steps.clear();

    m_Queue->IntegrateQueuedOperations();
    m_Queue->IntegrateQueuedOperations();
    EXPECT_FALSE(operation->IsDone());
    EXPECT_TRUE(m_Journal.completed.empty());
    // Each frame's step runs the service's step with animation (the frame's flag is 0).
    EXPECT_EQ(m_Service.steps, (std::vector<int32_t>{0, 0}));

    // The third step leaves it idle: that same frame finishes the operation.
    m_Queue->IntegrateQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(m_Service.steps.size(), 3u);
    // An idle service is not stepped.
    m_Queue->IntegrateQueuedOperations();
    EXPECT_EQ(m_Service.steps.size(), 3u);
}

TEST_F(PreloadBusyServiceTest, FinishingAllWaitsForTheServiceAndOnlyTheStopSkipsItsAnimation)
{
    TestOperation* operation = Add(1);
    StartAndPerformAll();
    m_Service.stepsUntilIdle = 5;
    m_Service.steps.clear();

    // The finish-all wait steps the service as a frame does: with its animation.
    m_Queue->FinishAllQueuedOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(m_Service.stepsUntilIdle, 0);
    EXPECT_EQ(m_Service.steps, (std::vector<int32_t>{0, 0, 0, 0, 0}));

    // The stop's steps, which never start the thread, skip it. The loading thread still
    // runs after the finish-all: the gate holds it at the next operation, so that no
    // frame integrates that operation before the service is busy again.
    m_Gate.open = false;
    TestOperation* second = Add(1);
    StartAndPerformAll();
    m_Service.stepsUntilIdle = 2;
    m_Service.steps.clear();
    m_Queue->Stop();
    EXPECT_TRUE(second->IsDone());
    EXPECT_EQ(m_Service.steps, (std::vector<int32_t>{1, 1}));
}
