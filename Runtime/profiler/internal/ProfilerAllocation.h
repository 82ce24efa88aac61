/*
 * Creates and destroys profiler objects under a memory label. When the allocation fails,
 * ProfilerNew returns null without running the constructor; ProfilerDelete takes the label again.
 */
#pragma once

#include "Runtime/memory/Allocation.h"

#include <new>
#include <utility>

// The profiler's objects: 16-byte aligned, under the owner's label.
template<typename T, typename... Args>
inline T* ProfilerNew(MemoryLabel label, Args&&... args)
{
    void* memory = NewWithLabel(sizeof(T), label, 16, "", __LINE__);
    if (memory == nullptr)
        return nullptr;
    return new (memory) T(std::forward<Args>(args)...);
}

template<typename T>
inline void ProfilerDelete(T* object, MemoryLabel label) { QuarnDelete(object, label); }
