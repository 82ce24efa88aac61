/*
 * Works out how much of a piece of work each job gets. One private function picks a job count and
 * another turns a per-job size into consecutive ranges, and SplitIntoJobRanges chains the two.
 * Nothing is stored between calls: what carries over, such as counts shrunk by
 * TakeLastItemFromRanges or the current block of FillJobBlocks, lives in the caller's arrays and
 * state.
 */
#include "Runtime/threads/JobRanges.h"

#include "Runtime/threads/JobQueue.h"

namespace
{
// Callers of SplitIntoJobRanges supply arrays of this many entries, so a larger value needs larger
// arrays there.
constexpr size_t kMaxJobRanges = 16;

size_t CeilDivide(size_t a, size_t b)
{
    return (a + b - 1) / b;
}

size_t JobCountForItems(size_t itemCount, size_t minimumItemsPerJob, size_t workers)
{
    if (workers == 0)
        return 1;
    size_t count = CeilDivide(itemCount, minimumItemsPerJob);
    if (count > kMaxJobRanges)
        count = kMaxJobRanges;
    // With 3 workers this cap is 8: 1000 items of at least 10 per job ask for 100 jobs, are cut to
    // 16 above and to 8 here.
    if (count > 2 * workers + 2)
        count = 2 * workers + 2;
    return count;
}

size_t FillRanges(JobRange* ranges, size_t itemCount, size_t itemsPerJob)
{
    // Rounding the size up can leave fewer ranges than jobs asked for: 9 items for 6 jobs make 2
    // per job, hence 5 ranges, the last with 1 item.
    const size_t rangeCount = CeilDivide(itemCount, itemsPerJob);
    for (size_t i = 0; i < rangeCount; ++i)
    {
        ranges[i].startIndex = i * itemsPerJob;
        ranges[i].count = i + 1 < rangeCount ? itemsPerJob : itemCount - i * itemsPerJob;
        ranges[i].rangeCount = rangeCount;
    }
    return rangeCount;
}
}

size_t SplitIntoJobRanges(JobRange* ranges, size_t itemCount, size_t minimumItemsPerJob)
{
    const size_t jobCount = JobCountForItems(itemCount, minimumItemsPerJob, GetJobQueueWorkerCount());
    return FillRanges(ranges, itemCount, CeilDivide(itemCount, jobCount));
}

size_t SplitIntoJobRangesByCount(JobRange* ranges, size_t itemCount, size_t jobCount)
{
    return FillRanges(ranges, itemCount, CeilDivide(itemCount, jobCount));
}

size_t GetJobCountForItems(size_t itemCount, size_t minimumItemsPerJob)
{
    return JobCountForItems(itemCount, minimumItemsPerJob, GetJobQueueWorkerCount());
}

size_t GetWorkerJobCountForItems(size_t itemCount, size_t minimumItemsPerJob)
{
    const size_t workers = GetJobQueueWorkerCount();
    if (workers == 0)
        return 0;
    size_t count = JobCountForItems(itemCount, minimumItemsPerJob, workers);
    if (count < 1)
        count = 1;
    return count > workers ? workers : count;
}

uint64_t GetLastRangeEnd(const JobRange* ranges, size_t rangeCount)
{
    for (size_t i = rangeCount; i-- > 0;)
    {
        if (ranges[i].count != 0)
            return ranges[i].startIndex + ranges[i].count;
    }
    return 0;
}

int64_t TakeLastItemFromRanges(JobRange* ranges, size_t rangeCount, size_t lowestRange)
{
    for (size_t i = rangeCount; i-- > lowestRange + 1;)
    {
        if (ranges[i].count != 0)
        {
            // The count drops first, so start plus count is the index just removed: a range of 4
            // items from 8 shrinks to 3 and gives 11.
            ranges[i].count -= 1;
            return int64_t(ranges[i].startIndex + ranges[i].count);
        }
    }
    return -1;
}

JobBlockFillResult FillJobBlocks(JobBlockFillState& state, size_t itemCount, dynamic_array<JobRange>& ranges, dynamic_array<uint32_t>& owners)
{
    JobBlockFillResult result = {ranges.size(), 0};
    size_t itemsLeft = itemCount;
    uint64_t nextItem = 0;
    while (itemsLeft > 0)
    {
        // A full block is closed only when another item needs room, so an exact fit opens no empty
        // block. With capacity 4 and 3 already placed, an owner of 6 items gets ranges of 1, 4 and
        // 1 over three blocks. The block the state starts in is only counted up, so the caller
        // sets its fields beforehand.
        if (state.placedItems >= state.blockCapacity)
        {
            state.blockIndex += 1;
            state.blocks[state.blockIndex].firstRange = ranges.size();
            state.blocks[state.blockIndex].rangeCount = 0;
            state.placedItems = 0;
        }
        const uint64_t room = state.blockCapacity - state.placedItems;
        const uint64_t size = itemsLeft < room ? itemsLeft : room;
        JobRange range = {nextItem, size, 0};
        ranges.push_back(range);
        owners.push_back(uint32_t(state.ownerIndex));
        state.blocks[state.blockIndex].rangeCount += 1;
        state.placedItems += size;
        nextItem += size;
        itemsLeft -= size;
        result.rangeCount += 1;
    }
    state.ownerIndex += 1;
    return result;
}
