#include "Runtime/threads/JobFenceList.h"

#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/tests/JobTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Work
{
    int items = 0;
    int completions = 0;
};

void CountItem(void* data, unsigned)
{
    Thread::Sleep(0.0005);
    __atomic_add_fetch(&static_cast<Work*>(data)->items, 1, __ATOMIC_RELAXED);
}

void CountCompletion(void* data)
{
    __atomic_add_fetch(&static_cast<Work*>(data)->completions, 1, __ATOMIC_RELEASE);
}

TEST_F(JobSystemTest, CombinedFenceWaitsForEveryCollectedGroup)
{
    Work work[3];
    JobWaitHandle combined;
    CombineJobFencesBegin(combined, 3);
    for (Work& w : work)
        CombineJobFencesAddForEach(combined, &CountItem, &w, 20, JobWaitHandle(), &CountCompletion);
    CombineJobFencesEnd(combined);
    ASSERT_FALSE(combined.IsEmpty());

    // A job that depends on the combined fence sees all the work done.
    struct Seen
    {
        Work* work;
        int items = 0;
        int completions = 0;
    } seen{work};
    JobWaitHandle after;
    ScheduleJobAfter(after, [](void* s) {
        Seen* data = static_cast<Seen*>(s);
        for (int i = 0; i < 3; ++i)
        {
            data->items += __atomic_load_n(&data->work[i].items, __ATOMIC_ACQUIRE);
            data->completions += __atomic_load_n(&data->work[i].completions, __ATOMIC_ACQUIRE);
        }
    }, &seen, combined);
    WaitForJobs(after);
    EXPECT_EQ(seen.items, 60);
    EXPECT_EQ(seen.completions, 3);
    WaitForJobs(combined);
}

TEST_F(JobSystemTest, BeginWaitsForTheFenceTheHandleHolds)
{
    Work work;
    JobWaitHandle combined;
    CombineJobFencesBegin(combined, 1);
    CombineJobFencesAddForEach(combined, &CountItem, &work, 10, JobWaitHandle(), &CountCompletion);
    CombineJobFencesEnd(combined);

    // A second list on the same handle first waits for the running one.
    CombineJobFencesBegin(combined, 1);
    EXPECT_EQ(__atomic_load_n(&work.items, __ATOMIC_ACQUIRE), 10);
    CombineJobFencesAddForEach(combined, &CountItem, &work, 10, JobWaitHandle(), nullptr);
    CombineJobFencesEnd(combined);

    // Count 0 waits for the fence and leaves the handle empty; End does nothing.
    CombineJobFencesBegin(combined, 0);
    EXPECT_TRUE(combined.IsEmpty());
    EXPECT_EQ(__atomic_load_n(&work.items, __ATOMIC_ACQUIRE), 20);
    CombineJobFencesEnd(combined);
    EXPECT_TRUE(combined.IsEmpty());
}

TEST_F(JobSystemTest, FenceListRefusesFencesPastItsCountAndEndsCleanlyWhenEmpty)
{
    LogCapture log;
    Work work;
    JobWaitHandle combined;
    CombineJobFencesBegin(combined, 1);
    CombineJobFencesAddForEach(combined, &CountItem, &work, 4, JobWaitHandle(), nullptr);
    CombineJobFencesAddForEach(combined, &CountItem, &work, 4, JobWaitHandle(), nullptr);
    CombineJobFencesEnd(combined);
    WaitForJobs(combined);
    EXPECT_EQ(__atomic_load_n(&work.items, __ATOMIC_ACQUIRE), 4);
    std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, LogType_Error);
    EXPECT_NE(entries[0].message.find("full (1 fences)"), std::string::npos) << entries[0].message;

    // No list at all: refused the same way.
    CombineJobFencesAddForEach(combined, &CountItem, &work, 4, JobWaitHandle(), nullptr);
    EXPECT_EQ(log.Entries().size(), 2u);
    EXPECT_TRUE(combined.IsEmpty());

    // A list closed without fences leaves nothing to wait for.
    CombineJobFencesBegin(combined, 2);
    CombineJobFencesEnd(combined);
    EXPECT_TRUE(combined.IsEmpty());
    EXPECT_TRUE(IsFenceDone(combined));
}

// A handle that holds a job fence (after End, or from any scheduling) has no open
// list: adding to it is refused like adding to an empty handle, and End leaves it
// alone, however the running group's record reads.
TEST_F(JobSystemTest, AHandleHoldingAJobFenceIsNoFenceList)
{
    LogCapture log;
    Gate gate;
    JobWaitHandle running;
    ScheduleJob(running, [](void* g) { static_cast<Gate*>(g)->WaitOpen(); }, &gate);
    ASSERT_FALSE(running.IsEmpty());
    const JobWaitHandle held = running;

    Work work;
    CombineJobFencesAddForEach(running, &CountItem, &work, 4, JobWaitHandle(), &CountCompletion);
    CombineJobFencesEnd(running);
    EXPECT_EQ(held.group, running.group);
    EXPECT_EQ(held.version, running.version);
    std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, LogType_Error);

    // The same after a combined fence was closed: the handle holds the combining job.
    JobWaitHandle combined;
    CombineJobFencesBegin(combined, 1);
    CombineJobFencesAddForEach(combined, &CountItem, &work, 4, JobWaitHandle(), nullptr);
    CombineJobFencesEnd(combined);
    CombineJobFencesAddForEach(combined, &CountItem, &work, 4, JobWaitHandle(), nullptr);
    EXPECT_EQ(log.Entries().size(), 2u);

    gate.Open();
    WaitForJobs(running);
    WaitForJobs(combined);
    EXPECT_EQ(__atomic_load_n(&work.items, __ATOMIC_ACQUIRE), 4);
    EXPECT_EQ(__atomic_load_n(&work.completions, __ATOMIC_ACQUIRE), 0);
}
}
