/*
 * Sorts draw items in place with one introsort template, instantiated once per item type with that
 * type's ordering, and computes the depth bits that go into their keys. Each round partitions
 * around a sampled pivot, recurses into one part and loops on the other until a range is short
 * enough for insertion sort or its budget runs out. The job entry points pass the item count as
 * the starting budget and then free their record.
 */
#include "Runtime/cameras/PassItemSorting.h"

#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
constexpr ptrdiff_t kInsertionSortLimit = 32;

template<class Item, class Less>
void InsertionSortItems(Item* first, Item* end, Less less)
{
    for (Item* i = first + 1; i < end; ++i)
    {
        if (!less(*i, *(i - 1)))
            continue;
        // The item is held aside because the shift below overwrites its slot.
        Item value = *i;
        Item* j = i;
        do
        {
            *j = *(j - 1);
            --j;
        } while (j > first && less(value, *(j - 1)));
        *j = value;
    }
}

template<class Item, class Less>
Item* MedianOfThree(Item* a, Item* b, Item* c, Less less)
{
    if (less(*a, *b))
        return less(*b, *c) ? b : (less(*a, *c) ? c : a);
    return less(*a, *c) ? a : (less(*b, *c) ? c : b);
}

template<class Item, class Less>
Item* ChoosePivot(Item* first, ptrdiff_t n, Less less)
{
    Item* mid = first + (n - 1) / 2;
    Item* last = first + (n - 1);
    if (n - 1 <= 64)
        return MedianOfThree(first, mid, last, less);
    // Larger ranges take the median of three medians. For n = 100 the step is 12, and the samples
    // sit at 0, 12, 24, 37, 49, 61, 75, 87 and 99.
    const ptrdiff_t step = (n - 1) / 8;
    Item* a = MedianOfThree(first, first + step, first + 2 * step, less);
    Item* b = MedianOfThree(mid - step, mid, mid + step, less);
    Item* c = MedianOfThree(last - 2 * step, last - step, last, less);
    return MedianOfThree(a, b, c, less);
}

// Moves the pivot to the front, partitions the rest around it and puts it between the
// two parts; answers its final place.
template<class Item, class Less>
Item* PartitionAroundPivot(Item* first, Item* end, Item* pivotAt, Less less)
{
    std::swap(*first, *pivotAt);
    const Item pivot = *first;
    Item* lo = first + 1;
    Item* hi = end - 1;
    for (;;)
    {
        while (lo <= hi && less(*lo, pivot))
            ++lo;
        // No bounds check is needed: the pivot's copy at the front is not less than itself, so the
        // scan stops there at the latest. Both scans also stop on equal items, which spreads
        // duplicates over both parts.
        while (less(pivot, *hi))
            --hi;
        if (lo >= hi)
            break;
        std::swap(*lo, *hi);
        ++lo;
        --hi;
    }
    // hi now marks the last item not ordered after the pivot, so it can go to the front.
    std::swap(*first, *hi);
    return hi;
}

template<class Item, class Less>
void SortPassItems(Item* first, Item* end, ptrdiff_t budget, Less less)
{
    for (;;)
    {
        const ptrdiff_t n = end - first;
        if (n < kInsertionSortLimit)
        {
            if (n > 1)
                InsertionSortItems(first, end, less);
            return;
        }
        if (budget <= 0)
        {
            std::make_heap(first, end, less);
            std::sort_heap(first, end, less);
            return;
        }
        Item* pivot = PartitionAroundPivot(first, end, ChoosePivot(first, n, less), less);
        // Leaves about three quarters, 100 becoming 75 and then 55, so repeated lopsided splits
        // reach zero and switch to heap sort.
        budget = budget / 2 + budget / 4;
        const ptrdiff_t leftCount = pivot - first;
        const ptrdiff_t rightCount = end - (pivot + 1);
        // Recursing only into the smaller part, with its own count as a fresh budget, keeps the
        // stack depth logarithmic.
        if (leftCount < rightCount)
        {
            SortPassItems(first, pivot, leftCount, less);
            first = pivot + 1;
        }
        else
        {
            SortPassItems(pivot + 1, end, rightCount, less);
            end = pivot;
        }
    }
}
}

uint32_t ComputePassItemDepthBits(const Matrix4x4f& worldToCamera, const Vector3f& p)
{
    const float depth = worldToCamera.Get(2, 0) * p.x + worldToCamera.Get(2, 1) * p.y + worldToCamera.Get(2, 2) * p.z + worldToCamera.Get(2, 3);
    uint32_t bits;
    // Copies the bits unchanged, without converting the value to an integer.
    memcpy(&bits, &depth, sizeof(bits));
    return bits;
}

void SortReplacementPassItems(ReplacementPassItem* first, ReplacementPassItem* end, ptrdiff_t budget)
{
    SortPassItems(first, end, budget, ReplacementPassItemLess);
}

void SortShadowCasterPassItems(ShadowCasterPassItem* first, ShadowCasterPassItem* end, ptrdiff_t budget)
{
    SortPassItems(first, end, budget, ShadowCasterPassItemLess);
}

void SortReplacementPassListJob(PassItemSortJobData<ReplacementPassItem>* job)
{
    SortReplacementPassItems(job->first, job->end, job->count);
    QuarnDelete(job, kMemTempJobAlloc);
}

void SortShadowCasterPassListJob(PassItemSortJobData<ShadowCasterPassItem>* job)
{
    SortShadowCasterPassItems(job->first, job->end, job->count);
    QuarnDelete(job, kMemTempJobAlloc);
}
