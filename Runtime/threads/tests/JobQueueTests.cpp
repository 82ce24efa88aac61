#include "Runtime/threads/JobQueue.h"

#include "Runtime/threads/JobBatchDispatcher.h"
#include "Runtime/threads/JobFenceList.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/JobSystem.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/threads/tests/JobTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
void WaitWithoutHelping(const JobWaitHandle& handle)
{
    while (!IsFenceDone(handle))
        sched_yield();
}

TEST(JobQueueWorkerCountTest, IsOnlineProcessorsMinusOneWithinOneTo128)
{
    struct Case
    {
        int requested;
        int processors;
        unsigned workers;
    };
    const Case cases[] = {
        {-1, 1, 1}, {-1, 2, 1}, {-1, 3, 2}, {-1, 8, 7}, {-1, 129, 128}, {-1, 200, 128},
        {0, 8, 1}, {-5, 8, 1}, {5, 8, 5}, {300, 8, 128},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateJobQueueWorkerCount(c.requested, c.processors), c.workers) << c.requested << " " << c.processors;
}

TEST_F(JobSystemTest, MainQueueStartsItsWorkersFromTheProcessorCount)
{
    EXPECT_EQ(GetJobQueueWorkerCount(), CalculateJobQueueWorkerCount(-1, int(sysconf(_SC_NPROCESSORS_ONLN))));
    const int processorCounts[] = {1, 2, 200};
    const unsigned expected[] = {1, 1, 128};
    for (int i = 0; i < 3; ++i)
    {
        RestartJobSystem(processorCounts[i]);
        EXPECT_EQ(GetJobQueueWorkerCount(), expected[i]);
        EXPECT_STREQ(GetJobQueue().GetQueueName(), "Quarn Job System");
        // Every worker is alive: as many jobs as workers can hold at once.
        BusyWorkers busy(expected[i]);
    }
}

struct NameRecord
{
    const char* name = nullptr;
    pthread_t thread = 0;
};

void RecordThreadName(void* data)
{
    NameRecord* record = static_cast<NameRecord*>(data);
    record->name = Thread::GetCurrentThreadName();
    record->thread = pthread_self();
}

TEST_F(JobSystemTest, JobsRunOnWorkerThreads)
{
    for (int flags : {0, 1, 2, 3})
    {
        NameRecord record;
        JobWaitHandle handle;
        ScheduleJob(handle, &RecordThreadName, &record, flags);
        WaitWithoutHelping(handle);
        WaitForJobs(handle);
        EXPECT_TRUE(handle.IsEmpty());
        ASSERT_NE(record.name, nullptr) << flags;
        EXPECT_STREQ(record.name, "Worker Thread");
        EXPECT_FALSE(pthread_equal(record.thread, pthread_self()));
    }
}

// After a burst that ran on every worker, idle workers spin for more work only up to
// the queue's cap; the others block on the queue's semaphore even while the spin
// would last (here: for ever), and a new job still wakes one.
TEST_F(JobSystemTest, IdleWorkersBeyondTheSpinnersBlockAfterABurst)
{
    constexpr unsigned kWorkers = 6;
    RestartJobSystem(int(kWorkers) + 1);
    JobQueue& queue = GetJobQueue();
    ASSERT_LT(JobQueue::GetMaxIdleSpinners(), int32_t(kWorkers));
    queue.SetIdleSpinTicks(~uint64_t(0));
    {
        BusyWorkers busy(kWorkers);
    }
    const int32_t expectedBlocked = int32_t(kWorkers) - JobQueue::GetMaxIdleSpinners();
    for (long polls = 0; polls < 20000000 && queue.GetBlockedWorkerCount() < expectedBlocked; ++polls)
        sched_yield();
    EXPECT_EQ(queue.GetBlockedWorkerCount(), expectedBlocked);
    NameRecord record;
    JobWaitHandle handle;
    ScheduleJob(handle, &RecordThreadName, &record, 1);
    WaitWithoutHelping(handle);
    EXPECT_STREQ(record.name, "Worker Thread");
    queue.SetIdleSpinTicks(JobQueue::GetDefaultIdleSpinTicks());
}

// With the queue's own settings an idle worker never spins for work after a burst,
// a lone job or a stream of short jobs: each yields while jobs are pending and
// otherwise blocks on the queue's semaphore, so no processor stays busy for nothing.
TEST_F(JobSystemTest, IdleWorkersBlockWithoutSpinningByDefault)
{
    constexpr unsigned kWorkers = 4;
    RestartJobSystem(int(kWorkers) + 1);
    JobQueue& queue = GetJobQueue();
    ASSERT_EQ(queue.GetIdleSpinCount(), 0u);
    struct Work
    {
        const char* what;
        int jobs;
        bool burst;
    };
    for (const Work work : { Work { "a burst on every worker", 1, true }, Work { "one job", 1, false },
             Work { "a stream of short jobs", 64, false } })
    {
        if (work.burst)
        {
            BusyWorkers busy(kWorkers);
        }
        for (int i = 0; i < work.jobs; ++i)
        {
            NameRecord record;
            JobWaitHandle handle;
            ScheduleJob(handle, &RecordThreadName, &record, 1);
            WaitWithoutHelping(handle);
            EXPECT_STREQ(record.name, "Worker Thread") << work.what;
        }
        for (long polls = 0; polls < 20000000 && queue.GetBlockedWorkerCount() < int32_t(kWorkers); ++polls)
            sched_yield();
        EXPECT_EQ(queue.GetBlockedWorkerCount(), int32_t(kWorkers)) << work.what;
        EXPECT_EQ(queue.GetIdleSpinCount(), 0u) << work.what;
    }
}

TEST_F(JobSystemTest, EmptyHandleIsDoneAndWaitsReturnAtOnce)
{
    JobWaitHandle handle;
    EXPECT_TRUE(IsFenceDone(handle));
    WaitForFence(handle);
    WaitForJobs(handle);
    EXPECT_TRUE(handle.IsEmpty());
}

struct SlowThenFlag
{
    bool done = false;
    bool sawDone = false;
};

void SlowJob(void* data)
{
    Thread::Sleep(0.01);
    __atomic_store_n(&static_cast<SlowThenFlag*>(data)->done, true, __ATOMIC_RELEASE);
}

void CheckSlowJobDone(void* data)
{
    SlowThenFlag* flag = static_cast<SlowThenFlag*>(data);
    flag->sawDone = __atomic_load_n(&flag->done, __ATOMIC_ACQUIRE);
}

TEST_F(JobSystemTest, SchedulingIntoARunningHandleWaitsForItFirst)
{
    SlowThenFlag flag;
    JobWaitHandle handle;
    ScheduleJob(handle, &SlowJob, &flag, 1);
    ScheduleJob(handle, &CheckSlowJobDone, &flag);
    EXPECT_TRUE(__atomic_load_n(&flag.done, __ATOMIC_ACQUIRE));
    WaitForJobs(handle);
    EXPECT_TRUE(flag.sawDone);
}

struct ParallelForRecord
{
    static constexpr unsigned kCount = 8;
    int hits[kCount] = {};
    int finished = 0;
    pthread_t lastFinisher = 0;
    int completions = 0;
    int finishedAtCompletion = 0;
    pthread_t completionThread = 0;
    Gate completionStarted;
    Gate completionMayReturn;
    bool completionReturned = false;
};

void CountIndex(void* data, unsigned index)
{
    ParallelForRecord* record = static_cast<ParallelForRecord*>(data);
    __atomic_add_fetch(&record->hits[index], 1, __ATOMIC_RELAXED);
    if (__atomic_add_fetch(&record->finished, 1, __ATOMIC_ACQ_REL) == int(ParallelForRecord::kCount))
        record->lastFinisher = pthread_self();
}

// Holds the group open until the test has seen that the fence is not yet done.
void CompleteCount(void* data)
{
    ParallelForRecord* record = static_cast<ParallelForRecord*>(data);
    record->completions += 1;
    record->finishedAtCompletion = __atomic_load_n(&record->finished, __ATOMIC_ACQUIRE);
    record->completionThread = pthread_self();
    record->completionStarted.Open();
    record->completionMayReturn.WaitOpen();
    __atomic_store_n(&record->completionReturned, true, __ATOMIC_RELEASE);
}

TEST_F(JobSystemTest, ParallelForCompletionRunsOnceAfterAllJobsOnTheLastFinisher)
{
    // One worker runs every job in turn while the main thread only watches, so the
    // last job to finish (its count update and the job system's own) is known
    // exactly; with several workers, jobs ending at the same moment could update the
    // two counts in different orders.
    RestartJobSystem(2);
    ASSERT_EQ(GetJobQueueWorkerCount(), 1u);
    for (int flags : {0, 1})
    {
        ParallelForRecord record;
        JobWaitHandle handle;
        ScheduleJobParallelFor(handle, &CountIndex, &record, ParallelForRecord::kCount, &CompleteCount, flags);
        // While the completion runs, the fence is not done.
        record.completionStarted.WaitOpen();
        EXPECT_FALSE(IsFenceDone(handle));
        record.completionMayReturn.Open();
        while (!IsFenceDone(handle))
            sched_yield();
        EXPECT_TRUE(__atomic_load_n(&record.completionReturned, __ATOMIC_ACQUIRE));
        WaitForJobs(handle);
        for (int hit : record.hits)
            EXPECT_EQ(hit, 1);
        EXPECT_EQ(record.completions, 1);
        EXPECT_EQ(record.finishedAtCompletion, int(ParallelForRecord::kCount));
        EXPECT_TRUE(pthread_equal(record.completionThread, record.lastFinisher));
    }
}

// Every index of a parallel-for of any size runs exactly once, and the completion
// once after all of them: up to one job per thread each index has a record of its
// own, beyond that a few runner records claim the indices in chunks.
struct IndexHits
{
    std::vector<int> hits;
    int finished = 0;
    int completions = 0;
    int finishedAtCompletion = -1;
};

void HitIndex(void* data, unsigned index)
{
    IndexHits* record = static_cast<IndexHits*>(data);
    __atomic_add_fetch(&record->hits[index], 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&record->finished, 1, __ATOMIC_ACQ_REL);
}

void CompleteHits(void* data)
{
    IndexHits* record = static_cast<IndexHits*>(data);
    record->completions += 1;
    record->finishedAtCompletion = __atomic_load_n(&record->finished, __ATOMIC_ACQUIRE);
}

TEST_F(JobSystemTest, ParallelForOfAnySizeRunsEachIndexOnceThenItsCompletion)
{
    const unsigned threads = GetJobQueueWorkerCount() + 1;
    const unsigned counts[] = {1, threads - 1, threads, threads + 1, 2 * threads + 3, 1000, 10007};
    for (unsigned count : counts)
    {
        for (int flags : {0, 1})
        {
            for (bool withCompletion : {false, true})
            {
                IndexHits record;
                record.hits.assign(count, 0);
                JobWaitHandle handle;
                ScheduleJobParallelFor(handle, &HitIndex, &record, count, withCompletion ? &CompleteHits : nullptr, flags);
                WaitForFence(handle);
                EXPECT_TRUE(IsFenceDone(handle));
                WaitForJobs(handle);
                EXPECT_EQ(std::count(record.hits.begin(), record.hits.end(), 1), std::ptrdiff_t(count)) << count << " " << flags;
                EXPECT_EQ(record.completions, withCompletion ? 1 : 0) << count << " " << flags;
                if (withCompletion)
                {
                    EXPECT_EQ(record.finishedAtCompletion, int(count)) << count << " " << flags;
                }
            }
        }
    }
}

// A large parallel-for behind a dependency, waited for by a worker inside a job:
// the runners start only after the dependency and the waiting worker helps.
struct NestedParallelFor
{
    IndexHits record;
    bool dependencyDone = false;
    int ranBeforeDependency = 0;
};

void CheckDependencyThenHit(void* data, unsigned index)
{
    NestedParallelFor* nested = static_cast<NestedParallelFor*>(data);
    if (!__atomic_load_n(&nested->dependencyDone, __ATOMIC_ACQUIRE))
        __atomic_add_fetch(&nested->ranBeforeDependency, 1, __ATOMIC_RELAXED);
    HitIndex(&nested->record, index);
}

void ScheduleAndWaitForParallelFor(void* data)
{
    NestedParallelFor* nested = static_cast<NestedParallelFor*>(data);
    JobWaitHandle dependency;
    ScheduleJob(dependency, [](void* n) {
        Thread::Sleep(0.001);
        __atomic_store_n(&static_cast<NestedParallelFor*>(n)->dependencyDone, true, __ATOMIC_RELEASE);
    }, nested, 1);
    JobWaitHandle many;
    ScheduleJobParallelForDepends(many, &CheckDependencyThenHit, nested, unsigned(nested->record.hits.size()), dependency, nullptr, 1);
    WaitForJobs(many);
    WaitForJobs(dependency);
}

TEST_F(JobSystemTest, LargeParallelForWaitsForItsDependencyAndIsHelpedByAWaitingWorker)
{
    NestedParallelFor nested;
    nested.record.hits.assign(5000, 0);
    JobWaitHandle outer;
    ScheduleJob(outer, &ScheduleAndWaitForParallelFor, &nested, 1);
    WaitWithoutHelping(outer);
    WaitForJobs(outer);
    EXPECT_EQ(std::count(nested.record.hits.begin(), nested.record.hits.end(), 1), 5000);
    EXPECT_EQ(nested.ranBeforeDependency, 0);
}

TEST_F(JobSystemTest, EmptyJobSetsLeaveHandlesAsTheyWere)
{
    BusyWorkers busy(GetJobQueueWorkerCount());
    Gate gate;
    JobWaitHandle running;
    ScheduleJob(running, [](void* g) { static_cast<Gate*>(g)->WaitOpen(); }, &gate, 1);
    const JobWaitHandle before = running;
    ScheduleDifferentJobsConcurrent(running, nullptr, 0);
    EXPECT_EQ(running.group, before.group);
    EXPECT_EQ(running.version, before.version);
    EXPECT_FALSE(IsFenceDone(running));
    gate.Open();
    WaitForJobs(running);

    ParallelForRecord record;
    JobWaitHandle handle;
    ScheduleJobParallelFor(handle, &CountIndex, &record, 0, &CompleteCount);
    EXPECT_TRUE(handle.IsEmpty());
    EXPECT_EQ(record.completions, 0);
}

TEST_F(JobSystemTest, DifferentConcurrentJobsEachRunTheirOwnFunction)
{
    Trace trace;
    TracedJob jobs[3] = {{&trace, "a"}, {&trace, "b"}, {&trace, "c"}};
    JobFunctionAndData pairs[3] = {{&RunTraced, &jobs[0]}, {&RunTraced, &jobs[1]}, {&RunTraced, &jobs[2]}};
    JobWaitHandle first;
    ScheduleDifferentJobsConcurrent(first, pairs, 3);
    TracedJob after = {&trace, "after"};
    JobWaitHandle second;
    ScheduleJobAfter(second, &RunTraced, &after, first);
    WaitForJobs(second);
    WaitForJobs(first);
    ASSERT_EQ(trace.events.size(), 4u);
    EXPECT_EQ(trace.events[3], "after");
    std::vector<std::string> firstThree(trace.events.begin(), trace.events.begin() + 3);
    std::sort(firstThree.begin(), firstThree.end());
    EXPECT_EQ(firstThree, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(JobSystemTest, DependencyChainsRunInOrder)
{
    for (int flags : {0, 1})
    {
        Trace trace;
        TracedJob a = {&trace, "a"}, b = {&trace, "b"}, c = {&trace, "c"};
        JobWaitHandle ha, hb, hc;
        ScheduleJob(ha, &RunTraced, &a, flags);
        ScheduleJobAfter(hb, &RunTraced, &b, ha, flags);
        ScheduleJobAfter(hc, &RunTraced, &c, hb, flags);
        WaitForJobs(hc);
        EXPECT_EQ(trace.events, (std::vector<std::string>{"a", "b", "c"})) << flags;
        EXPECT_TRUE(IsFenceDone(ha));
        EXPECT_TRUE(IsFenceDone(hb));
    }
}

struct DependentForRecord
{
    bool first = false;
    int sawFirst = 0;
};

TEST_F(JobSystemTest, ParallelForDependsStartsAfterItsDependencyCompletes)
{
    DependentForRecord record;
    JobWaitHandle first;
    ScheduleJob(first, [](void* r) {
        Thread::Sleep(0.002);
        __atomic_store_n(&static_cast<DependentForRecord*>(r)->first, true, __ATOMIC_RELEASE);
    }, &record);
    JobWaitHandle many;
    ScheduleJobParallelForDepends(many, [](void* r, unsigned) {
        DependentForRecord* rec = static_cast<DependentForRecord*>(r);
        if (__atomic_load_n(&rec->first, __ATOMIC_ACQUIRE))
            __atomic_add_fetch(&rec->sawFirst, 1, __ATOMIC_RELAXED);
    }, &record, 100, first, nullptr);
    WaitForJobs(many);
    EXPECT_EQ(record.sawFirst, 100);
}

TEST_F(JobSystemTest, DependingOnACompletedGroupStartsAtOnce)
{
    Trace trace;
    TracedJob a = {&trace, "a"}, b = {&trace, "b"};
    JobWaitHandle ha, hb;
    ScheduleJob(ha, &RunTraced, &a);
    WaitForFence(ha);
    ScheduleJobAfter(hb, &RunTraced, &b, ha, 1);
    WaitWithoutHelping(hb);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"a", "b"}));
}

TEST_F(JobSystemTest, KickingADependentKicksItsQueuedDependencyAndTheWaitingMainThreadRunsBoth)
{
    Trace trace;
    TracedJob a = {&trace, "a"}, b = {&trace, "b"};
    JobWaitHandle ha, hb;
    {
        BusyWorkers busy(GetJobQueueWorkerCount());
        // a waits in the batch queue (no worker is free to take it) ...
        ScheduleJob(ha, &RunTraced, &a, 0);
        // ... until the immediate kick of b kicks it: a is running now, b waits on it.
        ScheduleJobAfter(hb, &RunTraced, &b, ha, 1);
        EXPECT_FALSE(JobQueue::IsGroupDone(ha.group, ha.version));
        EXPECT_EQ(AtomicPairLow(AtomicPairRead(&ha.group->list)), uint64_t(ha.version - 1));
        WaitForJobs(hb);
    }
    ASSERT_EQ(trace.events, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(pthread_equal(trace.threads[0], pthread_self()));
    EXPECT_TRUE(pthread_equal(trace.threads[1], pthread_self()));
}

TEST_F(JobSystemTest, WaitingMainThreadRunsReadyJobs)
{
    BusyWorkers busy(GetJobQueueWorkerCount());
    Trace trace;
    TracedJob jobs[4] = {{&trace, "0"}, {&trace, "1"}, {&trace, "2"}, {&trace, "3"}};
    JobWaitHandle handles[4];
    for (int i = 0; i < 4; ++i)
        ScheduleJob(handles[i], &RunTraced, &jobs[i], i % 2);
    for (JobWaitHandle& handle : handles)
        WaitForJobs(handle);
    ASSERT_EQ(trace.threads.size(), 4u);
    for (pthread_t thread : trace.threads)
        EXPECT_TRUE(pthread_equal(thread, pthread_self()));
}

TEST_F(JobSystemTest, ReusedGroupReadsAsDoneThroughAnOldHandle)
{
    // With every worker held, the main thread runs the first job itself (kicked at
    // once, so that nothing holds its group afterwards) and the second group stays
    // unkicked in the batch queue.
    BusyWorkers busy(GetJobQueueWorkerCount());
    NameRecord record;
    JobWaitHandle old;
    ScheduleJob(old, &RecordThreadName, &record, 1);
    WaitForFence(old);
    EXPECT_TRUE(IsFenceDone(old));

    NameRecord newerRecord;
    JobWaitHandle newer;
    ScheduleJob(newer, &RecordThreadName, &newerRecord);
    // The finished group was recycled for the newer work.
    EXPECT_EQ(newer.group, old.group);
    EXPECT_NE(newer.version, old.version);
    EXPECT_FALSE(IsFenceDone(newer));
    EXPECT_TRUE(IsFenceDone(old));
    WaitForFence(old);
    EXPECT_FALSE(IsFenceDone(newer));
    WaitForJobs(newer);
    EXPECT_TRUE(pthread_equal(newerRecord.thread, pthread_self()));
}

TEST_F(JobSystemTest, WaitingMainThreadBlocksUntilAWorkerCompletesTheGroup)
{
    RestartJobSystem(2);
    ASSERT_EQ(GetJobQueueWorkerCount(), 1u);
    Gate started;
    Gate release;
    struct Pair
    {
        Gate* started;
        Gate* release;
        bool finished;
    } pair = {&started, &release, false};
    JobWaitHandle handle;
    ScheduleJob(handle, [](void* p) {
        Pair* data = static_cast<Pair*>(p);
        data->started->Open();
        data->release->WaitOpen();
        __atomic_store_n(&data->finished, true, __ATOMIC_RELEASE);
    }, &pair, 1);
    started.WaitOpen();
    // The worker is released only once the main thread has gone to sleep.
    const uint32_t blocksBefore = GetJobQueue().GetMainThreadBlockCount();
    std::thread releaser([&] {
        while (GetJobQueue().GetMainThreadBlockCount() == blocksBefore)
            sched_yield();
        release.Open();
    });
    // Nothing is ready: the main thread sleeps on its own semaphore until the
    // completing worker posts it.
    WaitForJobs(handle);
    EXPECT_TRUE(__atomic_load_n(&pair.finished, __ATOMIC_ACQUIRE));
    releaser.join();
}

struct NestedWait
{
    pthread_t outer = 0;
    pthread_t inner = 0;
};

void InnerJob(void* data)
{
    static_cast<NestedWait*>(data)->inner = pthread_self();
}

void OuterJob(void* data)
{
    NestedWait* nested = static_cast<NestedWait*>(data);
    nested->outer = pthread_self();
    JobWaitHandle inner;
    ScheduleJob(inner, &InnerJob, data, 1);
    WaitForJobs(inner);
}

TEST_F(JobSystemTest, WaitingWorkerRunsTheJobsItWaitsFor)
{
    RestartJobSystem(2);
    NestedWait nested;
    JobWaitHandle handle;
    ScheduleJob(handle, &OuterJob, &nested, 1);
    WaitWithoutHelping(handle);
    WaitForJobs(handle);
    // The only worker waited for the inner job and ran it meanwhile.
    EXPECT_FALSE(pthread_equal(nested.outer, pthread_self()));
    EXPECT_TRUE(pthread_equal(nested.inner, nested.outer));
}

struct Counter
{
    int value = 0;
};

void IncrementCounter(void* data)
{
    __atomic_add_fetch(&static_cast<Counter*>(data)->value, 1, __ATOMIC_RELAXED);
}

void IncrementCounterIndexed(void* data, unsigned)
{
    IncrementCounter(data);
}

TEST_F(JobSystemTest, ManyGroupsWithDependenciesAllComplete)
{
    constexpr int kGroups = 300;
    Counter counter;
    std::vector<JobWaitHandle> handles(kGroups);
    unsigned seed = 12345;
    int expected = 0;
    for (int i = 0; i < kGroups; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        const JobWaitHandle dependsOn = i > 0 ? handles[size_t(seed % unsigned(i))] : JobWaitHandle();
        const int flags = int(seed >> 16) & 1;
        if (seed & 0x100)
        {
            ScheduleJobParallelForDepends(handles[size_t(i)], &IncrementCounterIndexed, &counter, 7, dependsOn, &IncrementCounter, flags);
            expected += 8;
        }
        else
        {
            ScheduleJobAfter(handles[size_t(i)], &IncrementCounter, &counter, dependsOn, flags);
            expected += 1;
        }
    }
    for (JobWaitHandle& handle : handles)
        WaitForJobs(handle);
    EXPECT_EQ(__atomic_load_n(&counter.value, __ATOMIC_ACQUIRE), expected);
}

// A link of a long chain: checks that every earlier link has run, then counts itself.
struct ChainLink
{
    int* next;
    int index;
    bool* outOfOrder;
};

void RunChainLink(void* data)
{
    const ChainLink* link = static_cast<ChainLink*>(data);
    if (__atomic_load_n(link->next, __ATOMIC_ACQUIRE) != link->index)
        __atomic_store_n(link->outOfOrder, true, __ATOMIC_RELEASE);
    __atomic_store_n(link->next, link->index + 1, __ATOMIC_RELEASE);
}

TEST_F(JobSystemTest, LongChainsRunInOrderAndEveryLinkCompletes)
{
    // Two chains scheduled link by link in turns, each link after the one before,
    // while earlier links already run: a link whose dependency is still running
    // waits on its list, one whose dependency has ended goes to the ready stack.
    constexpr int kLinks = 2000;
    for (int round = 0; round < 4; ++round)
        for (int flags : {0, 1})
        {
            int next[2] = {0, 0};
            bool outOfOrder = false;
            std::vector<ChainLink> links(2 * kLinks);
            std::vector<JobWaitHandle> handles(2 * kLinks);
            for (int i = 0; i < kLinks; ++i)
                for (int chain = 0; chain < 2; ++chain)
                {
                    const size_t at = size_t(2 * i + chain);
                    links[at] = {&next[chain], i, &outOfOrder};
                    const JobWaitHandle dependsOn = i > 0 ? handles[at - 2] : JobWaitHandle();
                    ScheduleJobAfter(handles[at], &RunChainLink, &links[at], dependsOn, flags);
                }
            WaitForFence(handles[2 * kLinks - 2]);
            WaitForFence(handles[2 * kLinks - 1]);
            for (const JobWaitHandle& handle : handles)
                ASSERT_TRUE(IsFenceDone(handle)) << flags;
            EXPECT_FALSE(__atomic_load_n(&outOfOrder, __ATOMIC_ACQUIRE)) << flags;
            EXPECT_EQ(__atomic_load_n(&next[0], __ATOMIC_ACQUIRE), kLinks) << flags;
            EXPECT_EQ(__atomic_load_n(&next[1], __ATOMIC_ACQUIRE), kLinks) << flags;
        }
}

TEST_F(JobSystemTest, ExecuteOneJobTakesQueuedGroupsOnTheCallingThread)
{
    BusyWorkers busy(GetJobQueueWorkerCount());
    EXPECT_FALSE(ExecuteOneJobIfQueueExists());
    NameRecord record;
    JobWaitHandle handle;
    ScheduleJob(handle, &RecordThreadName, &record, 0);
    EXPECT_TRUE(ExecuteOneJobIfQueueExists());
    EXPECT_TRUE(IsFenceDone(handle));
    EXPECT_TRUE(pthread_equal(record.thread, pthread_self()));
    EXPECT_FALSE(ExecuteOneJobIfQueueExists());
    WaitForJobs(handle);
}

// A private queue of one worker: its first job holds the worker, the others wait
// behind it.
struct ShutdownScenario
{
    JobQueue queue{1, 0x8000, -1, 0, "Test Queue", "Test Worker"};
    Gate holding;
    Gate release;
    Counter ran;

    static void Hold(void* self)
    {
        ShutdownScenario* scenario = static_cast<ShutdownScenario*>(self);
        scenario->holding.Open();
        scenario->release.WaitOpen();
    }

    void Start(int queuedFlags)
    {
        queue.KickGroup(queue.CreateSingleJobGroup(&Hold, this, JobWaitHandle()), 1);
        holding.WaitOpen();
        for (int i = 0; i < 5; ++i)
            queue.KickGroup(queue.CreateSingleJobGroup(&IncrementCounter, &ran, JobWaitHandle()), queuedFlags);
    }

    // Shuts down from another thread and lets the held job end once the request
    // is in; returns the number of queued jobs that ran.
    int ShutdownWhileHeld(int mode)
    {
        std::thread stopper([&] { queue.Shutdown(mode); });
        while (queue.GetQuitMode() != mode)
            sched_yield();
        release.Open();
        stopper.join();
        return __atomic_load_n(&ran.value, __ATOMIC_ACQUIRE);
    }
};

TEST_F(JobSystemTest, ShutdownWhenIdleDrainsReadyAndBatchedWork)
{
    for (int flags : {0, 1})
    {
        ShutdownScenario scenario;
        scenario.Start(flags);
        EXPECT_EQ(scenario.ShutdownWhileHeld(JobQueue::kQuitWhenIdle), 5) << flags;
    }
}

TEST_F(JobSystemTest, ShutdownAtOnceStopsAfterTheCurrentJob)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The abandoned records are never recycled; the child ends without the exit
    // handlers that would report them as leaks.
    for (int flags : {0, 1})
    {
        EXPECT_EXIT(
            {
                ShutdownScenario scenario;
                scenario.Start(flags);
                const int ran = scenario.ShutdownWhileHeld(JobQueue::kQuitImmediately);
                ExitWithoutExitHandlers(ran);
            },
            ::testing::ExitedWithCode(0), "")
            << flags;
    }
}

TEST_F(JobSystemTest, ShutdownAtOnceRunsNoLinkOfAChainAfterTheCurrentJob)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Five links wait on the held job, each on the one before; the worker that
    // ends the held job is told to quit at once and must not go on down the chain.
    EXPECT_EXIT(
        {
            ShutdownScenario scenario;
            JobWaitHandle previous = scenario.queue.KickGroup(
                scenario.queue.CreateSingleJobGroup(&ShutdownScenario::Hold, &scenario, JobWaitHandle()), 1);
            scenario.holding.WaitOpen();
            for (int i = 0; i < 5; ++i)
                previous = scenario.queue.KickGroup(scenario.queue.CreateSingleJobGroup(&IncrementCounter, &scenario.ran, previous), 1);
            const int ran = scenario.ShutdownWhileHeld(JobQueue::kQuitImmediately);
            ExitWithoutExitHandlers(ran);
        },
        ::testing::ExitedWithCode(0), "");
}

// A worker told to quit at once while it runs a large parallel-for stops after its
// current chunk of indices: the rest stays unrun, as unstarted jobs do.
struct ParallelForShutdownScenario
{
    static constexpr unsigned kCount = 1000;
    JobQueue queue{1, 0x8000, -1, 0, "Test Queue", "Test Worker"};
    Gate holding;
    Gate release;
    Counter ran;

    static void Index(void* self, unsigned index)
    {
        ParallelForShutdownScenario* scenario = static_cast<ParallelForShutdownScenario*>(self);
        if (index == 0)
        {
            scenario->holding.Open();
            scenario->release.WaitOpen();
        }
        IncrementCounter(&scenario->ran);
    }

    int Run()
    {
        queue.KickGroup(queue.CreateParallelForGroup(&Index, this, kCount, nullptr, JobWaitHandle()), 1);
        holding.WaitOpen();
        std::thread stopper([&] { queue.Shutdown(JobQueue::kQuitImmediately); });
        while (queue.GetQuitMode() != JobQueue::kQuitImmediately)
            sched_yield();
        release.Open();
        stopper.join();
        return __atomic_load_n(&ran.value, __ATOMIC_ACQUIRE);
    }
};

TEST_F(JobSystemTest, ShutdownAtOnceStopsALargeParallelForAfterTheCurrentChunk)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ParallelForShutdownScenario scenario;
            const int ran = scenario.Run();
            ExitWithoutExitHandlers(ran > 0 && ran < int(ParallelForShutdownScenario::kCount) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A private queue of one worker, held by a job that ends once the queue is told to
// quit: a batched group is then run by the thread that waits for it, and its node is
// still in the batch queue when the queue shuts down.
struct HeldUntilQuit
{
    JobQueue queue{1, 0x8000, -1, 0, "Test Queue", "Test Worker"};
    Gate holding;

    static void Hold(void* self)
    {
        HeldUntilQuit* held = static_cast<HeldUntilQuit*>(self);
        held->holding.Open();
        while (held->queue.GetQuitMode() == JobQueue::kQuitNone)
            sched_yield();
    }
};

TEST_F(JobSystemTest, ShutdownAtOnceRecyclesABatchedGroupThatItsWaiterRan)
{
    HeldUntilQuit held;
    held.queue.KickGroup(held.queue.CreateSingleJobGroup(&HeldUntilQuit::Hold, &held, JobWaitHandle()), 1);
    held.holding.WaitOpen();
    Counter counter;
    const JobWaitHandle handle = held.queue.KickGroup(held.queue.CreateSingleJobGroup(&IncrementCounter, &counter, JobWaitHandle()), 0);
    held.queue.WaitForJobGroup(handle.group, handle.version);
    ASSERT_EQ(counter.value, 1);
    held.queue.Shutdown(JobQueue::kQuitImmediately);

    // Nothing holds the group any more, and its record is the next one this thread takes.
    EXPECT_EQ(__atomic_load_n(&handle.group->remaining, __ATOMIC_ACQUIRE), 0u);
    JobGroup* next = GetJobQueue().CreateSingleJobGroup(&IncrementCounter, &counter, JobWaitHandle());
    EXPECT_EQ(next, handle.group);
    JobWaitHandle nextHandle = GetJobQueue().KickGroup(next, 1);
    WaitForJobs(nextHandle);
    EXPECT_EQ(counter.value, 2);
}

TEST_F(JobSystemTest, SecondShutdownDoesNothing)
{
    JobQueue queue(2, 0x8000, -1, 0, "Test Queue", "Test Worker");
    Counter counter;
    JobWaitHandle handle = queue.KickGroup(queue.CreateSingleJobGroup(&IncrementCounter, &counter, JobWaitHandle()), 0);
    queue.WaitForJobGroup(handle.group, handle.version);
    queue.Shutdown(JobQueue::kQuitWhenIdle);
    queue.Shutdown(JobQueue::kQuitImmediately);
    EXPECT_EQ(queue.GetQuitMode(), int(JobQueue::kQuitWhenIdle));
    EXPECT_EQ(counter.value, 1);
}
}
