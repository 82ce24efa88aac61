/*
 * Sends kit allocations through one replaceable allocator held in an atomic pointer, and counts
 * the blocks still out. GeoAlloc and GeoFree each look the allocator up anew, so a block goes back
 * to the one installed when it is freed, which must be able to take blocks of the one before it.
 */
#include "Runtime/GI/Enlighten/kit/GeoMemory.h"

#include <cstdlib>
#include <new>

namespace Geo
{
namespace
{
AnsiAllocator s_DefaultAllocator;
std::atomic<AnsiAllocator*> s_Allocator{&s_DefaultAllocator};
std::atomic<int64_t> s_LiveAllocations{0};
} // namespace

void* AnsiAllocator::Allocate(size_t size, size_t alignment, const char*, int, const char*)
{
    if (size == 0)
        return nullptr;
    // posix_memalign refuses alignments below the pointer size, so 4 becomes 8 on a 64-bit target.
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* memory = nullptr;
    if (posix_memalign(&memory, alignment, size) != 0)
        return nullptr;
    return memory;
}

void AnsiAllocator::Free(void* pointer, const char*)
{
    free(pointer);
}

AnsiAllocator& GetAllocator()
{
    return *s_Allocator.load(std::memory_order_acquire);
}

void SetAllocator(AnsiAllocator* allocator)
{
    s_Allocator.store(allocator != nullptr ? allocator : &s_DefaultAllocator, std::memory_order_release);
}

void* GeoAlloc(size_t size, size_t alignment, const char* file, int line, const char* description)
{
    void* memory = GetAllocator().Allocate(size, alignment, file, line, description);
    // A failed request is not counted, just as GeoFree skips null.
    if (memory != nullptr)
        s_LiveAllocations.fetch_add(1, std::memory_order_relaxed);
    return memory;
}

void GeoFree(void* pointer, const char* description)
{
    if (pointer == nullptr)
        return;
    s_LiveAllocations.fetch_sub(1, std::memory_order_relaxed);
    GetAllocator().Free(pointer, description);
}

int64_t GetLiveAllocationCount()
{
    return s_LiveAllocations.load(std::memory_order_relaxed);
}
} // namespace Geo
