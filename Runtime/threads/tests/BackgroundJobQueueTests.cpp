/*
 * Tests the path of background work: a job runs on a background worker, may queue a callback, and
 * the callback waits until the main thread calls ExecuteMainThreadJobs. Further tests cover
 * callbacks that queue more callbacks, dependencies between jobs, and callbacks still queued when
 * the job system is destroyed.
 */
#include "Runtime/threads/BackgroundJobQueue.h"

#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/threads/tests/JobTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
struct BackgroundRecord
{
    const char* jobThreadName = nullptr;
    pthread_t jobThread = 0;
    pthread_t callbackThread = 0;
    int callbacks = 0;
};

void MainThreadCallback(void* data)
{
    BackgroundRecord* record = static_cast<BackgroundRecord*>(data);
    record->callbackThread = pthread_self();
    record->callbacks += 1;
}

void BackgroundJob(void* data)
{
    BackgroundRecord* record = static_cast<BackgroundRecord*>(data);
    // Only the pointer is kept, so the name has to stay valid until the test compares it.
    record->jobThreadName = Thread::GetCurrentThreadName();
    record->jobThread = pthread_self();
    GetBackgroundJobQueue()->ScheduleMainThreadJob(&MainThreadCallback, data);
}

TEST_F(JobSystemTest, BackgroundJobsRunOnBackgroundWorkersAndCallBackOnTheMainThread)
{
    BackgroundJobQueue* background = GetBackgroundJobQueue();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetQueue().GetWorkerCount(), 16u);

    BackgroundRecord record;
    JobWaitHandle handle = background->ScheduleJob(&BackgroundJob, &record);
    // Polls instead of calling WaitForJobs at once, because a waiting thread may run the job
    // itself, and the recorded thread name would then not be the worker's.
    while (!IsFenceDone(handle))
        sched_yield();
    WaitForJobs(handle);
    EXPECT_STREQ(record.jobThreadName, "BackgroundWorker");
    EXPECT_EQ(record.callbacks, 0);

    background->ExecuteMainThreadJobs();
    EXPECT_EQ(record.callbacks, 1);
    EXPECT_TRUE(pthread_equal(record.callbackThread, pthread_self()));
    EXPECT_FALSE(pthread_equal(record.callbackThread, record.jobThread));
    // The queue was emptied by the first call, so the callback does not run twice.
    background->ExecuteMainThreadJobs();
    EXPECT_EQ(record.callbacks, 1);
}

struct Chain
{
    int remaining;
    int ran = 0;
};

void QueueAnother(void* data)
{
    Chain* chain = static_cast<Chain*>(data);
    chain->ran += 1;
    // With remaining at 3 the callback runs with 3, 2 and 1 left and queues itself after the first
    // two runs, which gives ran == 3.
    if (--chain->remaining > 0)
        GetBackgroundJobQueue()->ScheduleMainThreadJob(&QueueAnother, data);
}

TEST_F(JobSystemTest, CallbacksQueuedDuringTheRunRunInTheSameCall)
{
    Chain chain{3};
    GetBackgroundJobQueue()->ScheduleMainThreadJob(&QueueAnother, &chain);
    GetBackgroundJobQueue()->ExecuteMainThreadJobs();
    EXPECT_EQ(chain.ran, 3);
}

TEST_F(JobSystemTest, BackgroundJobsKeepTheirDependenciesAndTheWaiterMayRunThem)
{
    Trace trace;
    TracedJob first = {&trace, "first"}, second = {&trace, "second"};
    BackgroundJobQueue* background = GetBackgroundJobQueue();
    JobWaitHandle a = background->ScheduleJob(&RunTraced, &first);
    JobWaitHandle b = background->ScheduleJob(&RunTraced, &second, a);
    // Whichever thread runs the jobs, the second cannot start before a is done, so the trace has
    // one possible order.
    WaitForJobs(b);
    WaitForJobs(a);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"first", "second"}));
}

TEST_F(JobSystemTest, DestroyingTheQueueDropsUnrunCallbacks)
{
    BackgroundRecord record;
    GetBackgroundJobQueue()->ScheduleMainThreadJob(&MainThreadCallback, &record);
    // The callback was queued but never executed, and destruction discards it without calling it.
    DestroyJobSystem();
    EXPECT_EQ(record.callbacks, 0);
    EXPECT_EQ(GetBackgroundJobQueue(), nullptr);
}
}
