#pragma once

#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

// How many jobs to split a piece of work into, and which items each covers. The
// job count of n items of at least m per job is min(ceil(n / m), 16, 2w + 2) with
// w the main queue's worker count, and 1 when there are no workers.

// Items [startIndex, startIndex + count); every range of one split records how
// many ranges the split produced.
struct JobRange
{
    uint64_t startIndex;
    uint64_t count;
    uint64_t rangeCount;
};

// A run of consecutive ranges inside one job block.
struct JobBlock
{
    uint64_t firstRange;
    uint64_t rangeCount;
};

// The state FillJobBlocks carries from one owner to the next.
struct JobBlockFillState
{
    uint64_t blockIndex;
    uint64_t placedItems;
    uint64_t ownerIndex;
    JobBlock* blocks;
    uint64_t blockCapacity;
};

// What FillJobBlocks appended for one owner.
struct JobBlockFillResult
{
    uint64_t firstRange;
    uint64_t rangeCount;
};

// ranges must hold 16 entries. itemCount and minimumItemsPerJob must be at least 1.
// Returns the number of ranges.
size_t SplitIntoJobRanges(JobRange* ranges, size_t itemCount, size_t minimumItemsPerJob);
// ranges must hold jobCount entries; jobCount must be at least 1.
size_t SplitIntoJobRangesByCount(JobRange* ranges, size_t itemCount, size_t jobCount);
// The job count alone (1 without workers).
size_t GetJobCountForItems(size_t itemCount, size_t minimumItemsPerJob);
// The job count clamped to 1..worker count (0 without workers).
size_t GetWorkerJobCountForItems(size_t itemCount, size_t minimumItemsPerJob);
// Where the last non-empty range ends; 0 when every range is empty.
uint64_t GetLastRangeEnd(const JobRange* ranges, size_t rangeCount);
// Takes one item off the end of the last non-empty range above lowestRange and
// returns its index, or -1 when those ranges are all empty. Lets a job that has
// finished its own range take work from later ones.
int64_t TakeLastItemFromRanges(JobRange* ranges, size_t rangeCount, size_t lowestRange);
// Appends ranges covering items 0..itemCount-1 of the next owner, each fitting into
// the current job block (a full block starts a new one), with the owner index of
// each range appended to owners. The owner index grows by one even for no items.
JobBlockFillResult FillJobBlocks(JobBlockFillState& state, size_t itemCount, dynamic_array<JobRange>& ranges, dynamic_array<uint32_t>& owners);
