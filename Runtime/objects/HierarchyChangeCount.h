#pragma once

#include <atomic>
#include <cstdint>

// Moves on every change of a GameObject's component list, of a Transform's child
// list or of a Transform's GameObject. A walk that kept pointers gathered from the
// tree may reuse them only while this count has not moved. Any thread may move it
// (objects are read on the loading thread); a move elsewhere only costs a re-walk.
inline std::atomic<uint32_t> g_HierarchyChangeCount{0};

inline void NoteHierarchyChange()
{
    g_HierarchyChangeCount.fetch_add(1, std::memory_order_relaxed);
}

inline uint32_t GetHierarchyChangeCount()
{
    return g_HierarchyChangeCount.load(std::memory_order_relaxed);
}
