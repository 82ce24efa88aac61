#pragma once

#include <cstddef>
#include <utility>

// The in-place introspective quicksort of the built-in loops' draw records (G-buffer,
// pre-pass and motion-vector records): ranges of 31 records or fewer are finished by
// insertion, the pivot is the median of first, middle and last (of three such medians
// at eighths of the range above 65 records) and is moved to the end, the smaller part
// is sorted by recursion with its own size as budget and the larger one continues
// with three quarters of the budget, and a range whose budget is used up is
// heap-sorted. Unstable.
//
// The partition loops stop at the range's ends, so a comparator that is not a strict
// weak order (a NaN sort distance answers "before" both ways) leaves the records in
// some order but never runs outside the range.
namespace RenderRecordSortDetail
{
constexpr ptrdiff_t kInsertionLimit = 31;
constexpr ptrdiff_t kNintherLimit = 65;

template<class T, class Less>
void InsertionSort(T* first, T* last, Less& less)
{
    for (T* i = first + 1; i < last; ++i)
    {
        T value = std::move(*i);
        T* j = i;
        for (; j > first && less(value, *(j - 1)); --j)
            *j = std::move(*(j - 1));
        *j = std::move(value);
    }
}

template<class T, class Less>
T* MedianOfThree(T* a, T* b, T* c, Less& less)
{
    if (less(*a, *b))
    {
        if (less(*b, *c))
            return b;
        return less(*a, *c) ? c : a;
    }
    if (less(*a, *c))
        return a;
    return less(*b, *c) ? c : b;
}

template<class T, class Less>
void SiftDown(T* first, ptrdiff_t start, ptrdiff_t count, Less& less)
{
    ptrdiff_t root = start;
    for (;;)
    {
        ptrdiff_t child = 2 * root + 1;
        if (child >= count)
            return;
        if (child + 1 < count && less(first[child], first[child + 1]))
            ++child;
        if (!less(first[root], first[child]))
            return;
        std::swap(first[root], first[child]);
        root = child;
    }
}

template<class T, class Less>
void HeapSort(T* first, T* last, Less& less)
{
    const ptrdiff_t count = last - first;
    for (ptrdiff_t start = count / 2 - 1; start >= 0; --start)
        SiftDown(first, start, count, less);
    for (ptrdiff_t end = count - 1; end > 0; --end)
    {
        std::swap(first[0], first[end]);
        SiftDown(first, 0, end, less);
    }
}

template<class T, class Less>
void IntroSort(T* first, T* last, ptrdiff_t budget, Less& less)
{
    while (last - first > kInsertionLimit)
    {
        if (budget <= 0)
        {
            HeapSort(first, last, less);
            return;
        }
        const ptrdiff_t count = last - first;
        T* pivot;
        if (count > kNintherLimit)
        {
            const ptrdiff_t step = count / 8;
            T* m = first + count / 2;
            T* a = MedianOfThree(first, first + step, first + 2 * step, less);
            T* b = MedianOfThree(m - step, m, m + step, less);
            T* c = MedianOfThree(last - 1 - 2 * step, last - 1 - step, last - 1, less);
            pivot = MedianOfThree(a, b, c, less);
        }
        else
            pivot = MedianOfThree(first, first + count / 2, last - 1, less);
        std::swap(*pivot, *(last - 1));
        T* const p = last - 1;
        // Hoare-style partition around *p; both scans stop at the other one, so they
        // stay inside the range whatever the comparator answers.
        ptrdiff_t i = 0;
        ptrdiff_t j = count - 2;
        for (;;)
        {
            while (i <= j && less(first[i], *p))
                ++i;
            while (i <= j && less(*p, first[j]))
                --j;
            if (i >= j)
                break;
            std::swap(first[i], first[j]);
            ++i;
            --j;
        }
        std::swap(first[i], *p);
        T* leftEnd = first + i;
        T* rightBegin = first + i + 1;
        budget = budget / 2 + budget / 4;
        if (leftEnd - first < last - rightBegin)
        {
            IntroSort(first, leftEnd, leftEnd - first, less);
            first = rightBegin;
        }
        else
        {
            IntroSort(rightBegin, last, last - rightBegin, less);
            last = leftEnd;
        }
    }
    if (last - first > 1)
        InsertionSort(first, last, less);
}
} // namespace RenderRecordSortDetail

// Sorts [first, last) by less(a, b) = "a goes before b"; the first budget is the count.
template<class T, class Less>
void SortRenderRecords(T* first, T* last, Less less)
{
    if (last - first > 1)
        RenderRecordSortDetail::IntroSort(first, last, last - first, less);
}
