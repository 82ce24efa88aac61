/*
 * Replaces the front of a polygon path with a newly found stretch. Both merges find the join with
 * FindShared, shift the kept tail with MoveTail to open or close the gap, then fill the entries
 * before it. MoveTail leaves those entries without meaningful values, so the fill must follow.
 */
#include "Modules/navigation/crowd/CorridorMerge.h"

#include <cstring>

namespace
{
    // The furthest corridor index whose polygon occurs in the list, and its latest
    // position there; false when none.
    bool FindShared(const dynamic_array<PolygonRef>& path, const PolygonRef* list, int32_t count, size_t& pathIndex, int32_t& listIndex)
    {
        // Searching from the back cuts away as much of the old path as possible, including loops.
        for (size_t i = path.size(); i-- > 0;)
            for (int32_t j = count; j-- > 0;)
                if (path[i] == list[j])
                {
                    pathIndex = i;
                    listIndex = j;
                    return true;
                }
        return false;
    }

    // Moves path[from..] to start at index to, resizing to to + (size - from).
    void MoveTail(dynamic_array<PolygonRef>& path, size_t from, size_t to)
    {
        const size_t tail = path.size() - from;
        const size_t size = to + tail;
        if (size > path.size())
        {
            if (size > path.capacity())
            {
                dynamic_array<PolygonRef> grown(path.get_memory_label());
                grown.reserve(size);
                grown.resize_uninitialized(size);
                // Copies only the tail; the caller writes the first entries.
                std::memcpy(grown.data() + to, path.data() + from, tail * sizeof(PolygonRef));
                path.swap(grown);
                return;
            }
            // Grown before the move, as the tail will end beyond the old size.
            path.resize_uninitialized(size);
        }
        // Source and destination may overlap, which memcpy does not allow.
        std::memmove(path.data() + to, path.data() + from, tail * sizeof(PolygonRef));
        path.resize_uninitialized(size);
    }
}

bool MergeCorridorPrefix(dynamic_array<PolygonRef>& path, const PolygonRef* list, int32_t count)
{
    size_t i = 0;
    int32_t j = 0;
    if (count <= 0 || !FindShared(path, list, count, i, j))
        return false;
    MoveTail(path, i, size_t(j));
    for (int32_t k = 0; k < j; ++k)
        path[size_t(k)] = list[k];
    return true;
}

bool MergeCorridorVisited(dynamic_array<PolygonRef>& path, const PolygonRef* list, int32_t count)
{
    size_t i = 0;
    int32_t j = 0;
    if (count <= 0 || !FindShared(path, list, count, i, j))
        return false;
    // Path A, B with visited A, X joins at A, leaving one newer polygon: the result is X, A, B.
    const int32_t visited = count - 1 - j;
    MoveTail(path, i, size_t(visited));
    for (int32_t k = 0; k < visited; ++k)
        path[size_t(k)] = list[count - 1 - k];
    return true;
}
