#include "Runtime/threads/JobBatchDispatcher.h"

#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/JobRanges.h"
#include "Runtime/threads/tests/JobTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
void Increment(void* data)
{
    __atomic_add_fetch(static_cast<int*>(data), 1, __ATOMIC_RELAXED);
}

void IncrementIndexed(void* data, unsigned)
{
    Increment(data);
}

int Load(const int& value)
{
    return __atomic_load_n(&value, __ATOMIC_ACQUIRE);
}

TEST_F(JobSystemTest, DispatcherWithBatchSizeOneHandsEveryGroupOverAtOnce)
{
    JobBatchDispatcher dispatcher(0, 1);
    int counter = 0;
    JobWaitHandle handles[3];
    for (JobWaitHandle& handle : handles)
    {
        dispatcher.ScheduleJob(handle, &Increment, &counter);
        EXPECT_EQ(dispatcher.GetCollectedJobCount(), 0);
    }
    for (JobWaitHandle& handle : handles)
        while (!IsFenceDone(handle))
            sched_yield();
    EXPECT_EQ(Load(counter), 3);
}

TEST_F(JobSystemTest, UnlimitedDispatcherHoldsGroupsUntilKicked)
{
    int counter = 0;
    JobWaitHandle single;
    JobWaitHandle many;
    {
        JobBatchDispatcher dispatcher;
        dispatcher.ScheduleJob(single, &Increment, &counter);
        dispatcher.ScheduleJobParallelFor(many, &IncrementIndexed, &counter, 10, &Increment, single);
        EXPECT_EQ(dispatcher.GetCollectedJobCount(), 11);
        Thread::Sleep(0.01);
        EXPECT_EQ(Load(counter), 0);
        EXPECT_FALSE(IsFenceDone(single));
        dispatcher.KickJobs();
        EXPECT_EQ(dispatcher.GetCollectedJobCount(), 0);
        WaitForJobs(many);
        EXPECT_EQ(Load(counter), 12);

        // Destruction hands over what is still collected.
        dispatcher.ScheduleJob(single, &Increment, &counter);
    }
    while (!IsFenceDone(single))
        sched_yield();
    EXPECT_EQ(Load(counter), 13);
}

TEST_F(JobSystemTest, DispatcherGroupWaitedForBeforeHandOverRunsOnTheWaiter)
{
    JobBatchDispatcher dispatcher;
    std::vector<JobWaitHandle> handles(20);
    int counter = 0;
    for (JobWaitHandle& handle : handles)
        dispatcher.ScheduleJob(handle, &Increment, &counter);
    // The waiting thread kicks the held groups itself; the hand-over later only
    // releases their hold.
    for (size_t i = 0; i < handles.size(); i += 2)
        WaitForJobs(handles[i]);
    EXPECT_EQ(Load(counter), 10);
    dispatcher.KickJobs();
    for (JobWaitHandle& handle : handles)
        WaitForJobs(handle);
    EXPECT_EQ(Load(counter), 20);

    // The recycled records still work.
    JobWaitHandle again;
    ScheduleJobParallelFor(again, &IncrementIndexed, &counter, 50, nullptr);
    WaitForJobs(again);
    EXPECT_EQ(Load(counter), 70);
}

TEST_F(JobSystemTest, DispatcherSizedByWorkerCountHandsOverAfterThatManyJobs)
{
    RestartJobSystem(6);
    ASSERT_EQ(GetJobQueueWorkerCount(), 5u);
    JobBatchDispatcher dispatcher(0, JobBatchDispatcher::kBatchWorkerCount);
    EXPECT_EQ(dispatcher.GetBatchSize(), 5);
    int counter = 0;
    JobWaitHandle handles[5];
    for (int i = 0; i < 4; ++i)
        dispatcher.ScheduleJob(handles[i], &Increment, &counter);
    EXPECT_EQ(dispatcher.GetCollectedJobCount(), 4);
    dispatcher.ScheduleJob(handles[4], &Increment, &counter);
    EXPECT_EQ(dispatcher.GetCollectedJobCount(), 0);
    for (JobWaitHandle& handle : handles)
        while (!IsFenceDone(handle))
            sched_yield();
    EXPECT_EQ(Load(counter), 5);
}

struct RangeCase
{
    int processors; // the worker count is one fewer
    size_t items;
    size_t minimum;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
};

TEST_F(JobSystemTest, SplitIntoJobRangesFollowsTheJobCountRule)
{
    std::vector<std::pair<uint64_t, uint64_t>> sixteen;
    for (uint64_t i = 0; i < 15; ++i)
        sixteen.push_back({i * 63, 63});
    sixteen.push_back({945, 55});
    const RangeCase cases[] = {
        {8, 1000, 10, sixteen},
        {2, 1000, 10, {{0, 250}, {250, 250}, {500, 250}, {750, 250}}},
        {4, 5, 1, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {8, 3, 10, {{0, 3}}},
    };
    for (const RangeCase& c : cases)
    {
        RestartJobSystem(c.processors);
        JobRange ranges[16];
        const size_t count = SplitIntoJobRanges(ranges, c.items, c.minimum);
        ASSERT_EQ(count, c.ranges.size()) << c.items << " " << c.processors;
        EXPECT_EQ(GetJobCountForItems(c.items, c.minimum), c.ranges.size());
        for (size_t i = 0; i < count; ++i)
        {
            EXPECT_EQ(ranges[i].startIndex, c.ranges[i].first);
            EXPECT_EQ(ranges[i].count, c.ranges[i].second);
            EXPECT_EQ(ranges[i].rangeCount, count);
        }
    }
    // Clamped to the worker count: 3 workers for 5 jobs.
    RestartJobSystem(4);
    EXPECT_EQ(GetWorkerJobCountForItems(5, 1), 3u);
    EXPECT_EQ(GetWorkerJobCountForItems(1, 10), 1u);
}

TEST(JobRangesTest, SplitByCountAndRangeEnds)
{
    JobRange ranges[8];
    ASSERT_EQ(SplitIntoJobRangesByCount(ranges, 10, 4), 4u);
    const uint64_t expected[4][2] = {{0, 3}, {3, 3}, {6, 3}, {9, 1}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ranges[i].startIndex, expected[i][0]);
        EXPECT_EQ(ranges[i].count, expected[i][1]);
    }
    EXPECT_EQ(SplitIntoJobRangesByCount(ranges, 10, 6), 5u);
    EXPECT_EQ(ranges[4].startIndex, 8u);
    EXPECT_EQ(ranges[4].count, 2u);

    JobRange sparse[3] = {{0, 4, 3}, {4, 0, 3}, {8, 2, 3}};
    EXPECT_EQ(GetLastRangeEnd(sparse, 3), 10u);
    EXPECT_EQ(TakeLastItemFromRanges(sparse, 3, 2), -1);
    EXPECT_EQ(TakeLastItemFromRanges(sparse, 3, 0), 9);
    EXPECT_EQ(sparse[2].count, 1u);
    EXPECT_EQ(TakeLastItemFromRanges(sparse, 3, 0), 8);
    EXPECT_EQ(TakeLastItemFromRanges(sparse, 3, 0), -1);
    EXPECT_EQ(GetLastRangeEnd(sparse, 3), 4u);
    JobRange empty[2] = {{0, 0, 2}, {5, 0, 2}};
    EXPECT_EQ(GetLastRangeEnd(empty, 2), 0u);
}

TEST(JobRangesTest, FillJobBlocksSplitsOwnersAtBlockBoundaries)
{
    JobBlock blocks[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    JobBlockFillState state = {0, 0, 0, blocks, 10};
    dynamic_array<JobRange> ranges;
    dynamic_array<uint32_t> owners;

    JobBlockFillResult first = FillJobBlocks(state, 7, ranges, owners);
    JobBlockFillResult none = FillJobBlocks(state, 0, ranges, owners);
    JobBlockFillResult third = FillJobBlocks(state, 15, ranges, owners);

    EXPECT_EQ(first.firstRange, 0u);
    EXPECT_EQ(first.rangeCount, 1u);
    EXPECT_EQ(none.firstRange, 1u);
    EXPECT_EQ(none.rangeCount, 0u);
    EXPECT_EQ(third.firstRange, 1u);
    EXPECT_EQ(third.rangeCount, 3u);
    EXPECT_EQ(state.ownerIndex, 3u);
    // Owner 2's 15 items: 3 fill block 0, 10 fill block 1, 2 start block 2.
    const uint64_t expected[4][2] = {{0, 7}, {0, 3}, {3, 10}, {13, 2}};
    const uint32_t expectedOwners[4] = {0, 2, 2, 2};
    ASSERT_EQ(ranges.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(ranges[i].startIndex, expected[i][0]);
        EXPECT_EQ(ranges[i].count, expected[i][1]);
        EXPECT_EQ(owners[i], expectedOwners[i]);
    }
    EXPECT_EQ(state.blockIndex, 2u);
    EXPECT_EQ(blocks[0].rangeCount, 2u);
    EXPECT_EQ(blocks[1].firstRange, 2u);
    EXPECT_EQ(blocks[1].rangeCount, 1u);
    EXPECT_EQ(blocks[2].firstRange, 3u);
    EXPECT_EQ(blocks[2].rangeCount, 1u);
    EXPECT_EQ(state.placedItems, 2u);
}
}
