// The labelled allocation entry points and the process's global operator new and
// delete, which route every plain new/delete of the process to the engine's
// allocators under the label NewDelete.

#include "Runtime/memory/Allocation.h"

#include "Runtime/memory/BaseAllocator.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/memory/internal/MemoryManagerInline.h"
#include "Runtime/memory/LogHook.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QUARN_ARRAY_COOKIE_POISONED 1
#endif
#endif

namespace
{
constinit thread_local ThreadAllocationCounts t_ThreadAllocationCounts;

inline void* CountAllocation(void* ptr)
{
    if (ptr != nullptr)
        ++t_ThreadAllocationCounts.allocations;
    return ptr;
}

const char* const kMemoryLabelNames[kMemLabelCount] = {
#define QUARN_MEMORY_LABEL(Name) #Name,
#include "Runtime/memory/MemoryLabels.inc"
#undef QUARN_MEMORY_LABEL
};

// The guard keeps size + alignment + 64 KiB inside 64 bits, so no allocator's
// arithmetic on the request can wrap.
constexpr size_t kOverflowGuardBytes = 65536;

inline bool IsOverflowingRequest(size_t size, size_t alignment)
{
    return size > SIZE_MAX - alignment - kOverflowGuardBytes;
}

void ReportOverflow(bool asWarning)
{
    LogThroughHook("Overflow in memory allocator.", 0, "", 54, asWarning ? 0x200 : 0x11);
}

// The full path of an allocation: kept out of line so that the entry points'
// fast tries stay free of calls.
__attribute__((noinline)) void* AllocateChecked(size_t size, size_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    if (size == 0)
        size = 1;
    const size_t rounded = RoundAllocationAlignment(alignment);
    if (__builtin_expect(IsOverflowingRequest(size, rounded), 0))
    {
        ReportOverflow((options & kMemoryOptionNullAllowed) != 0);
        return nullptr;
    }
    return CountAllocation(GetMemoryManager().AllocateInline(size, uint32_t(rounded), label, options, file, line));
}

inline void* OperatorNew(size_t size, const char* file)
{
    if (__builtin_expect(IsOverflowingRequest(size, 16), 0))
    {
        ReportOverflow(false);
        return nullptr;
    }
    // Before initialisation the manager serves the fallback allocator and a
    // failure returns null without a report.
    return CountAllocation(GetMemoryManager().AllocateInline(size, 16, kMemNewDelete, 0, file, 0));
}

inline void OperatorDelete(void* ptr)
{
    if (ptr == nullptr)
        return;
    ++t_ThreadAllocationCounts.releases;
    MemoryManager& manager = GetMemoryManager();
    if (!manager.IsInitialized())
    {
        // A pointer no allocator contains is left alone.
        if (BaseAllocator* owner = manager.GetAllocatorContainingPtr(ptr))
            owner->Deallocate(ptr);
        return;
    }
    manager.DeallocateInline(ptr, kMemNewDelete);
}
}

const char* GetMemoryLabelName(MemoryLabel label)
{
    if (label >= kMemLabelCount)
        return "Custom";
    return kMemoryLabelNames[label];
}

void* MallocWithLabelFullPath(size_t size, size_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    const size_t rounded = RoundAllocationAlignment(alignment);
    if (__builtin_expect(size != 0 && !IsOverflowingRequest(size, rounded) && g_MemoryManager != nullptr, 1))
    {
        if (void* ptr = g_MemoryManager->TryAllocateFast(size, uint32_t(rounded), label))
            return CountAllocation(ptr);
    }
    return AllocateChecked(size, alignment, label, options, file, line);
}

void* CallocWithLabel(size_t count, size_t size, size_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        ReportOverflow((options & kMemoryOptionNullAllowed) != 0);
        return nullptr;
    }
    void* ptr = AllocateChecked(bytes, alignment, label, options, file, line);
    if (ptr != nullptr)
        memset(ptr, 0, bytes);
    return ptr;
}

void PrepareBlockForWriting(void* ptr, size_t size)
{
#ifdef MADV_POPULATE_WRITE
    constexpr size_t kSmallestPrepared = size_t(1) << 20;
    if (ptr == nullptr || size < kSmallestPrepared)
        return;
    const uintptr_t pageMask = uintptr_t(sysconf(_SC_PAGESIZE)) - 1;
    const uintptr_t first = (uintptr_t(ptr) + pageMask) & ~pageMask;
    const uintptr_t end = (uintptr_t(ptr) + size) & ~pageMask;
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)ptr;
    (void)size;
#endif
}

void* NewWithLabel(size_t size, MemoryLabel label, size_t alignment, const char* file, int line)
{
    return AllocateChecked(size, alignment, label, 0, file, line);
}

void* ReallocWithLabel(void* ptr, size_t size, size_t alignment, MemoryLabel label, uint32_t options, const char* file, int line)
{
    if (ptr == nullptr)
        return AllocateChecked(size, alignment, label, options, file, line);
    if (size == 0)
    {
        FreeWithLabel(ptr, label);
        return nullptr;
    }
    const size_t rounded = RoundAllocationAlignment(alignment);
    if (__builtin_expect(IsOverflowingRequest(size, rounded), 0))
    {
        ReportOverflow((options & kMemoryOptionNullAllowed) != 0);
        return nullptr;
    }
    void* moved = GetMemoryManager().Reallocate(ptr, size, uint32_t(rounded), label, options, file, line);
    if (moved != nullptr)
    {
        ++t_ThreadAllocationCounts.allocations;
        ++t_ThreadAllocationCounts.releases;
    }
    return moved;
}

namespace
{
__attribute__((noinline)) void FreeFullPath(void* ptr, MemoryLabel label)
{
    GetMemoryManager().DeallocateInline(ptr, label);
}
}

void FreeWithLabelFullPath(void* ptr, MemoryLabel label)
{
    if (ptr == nullptr)
        return;
    ++t_ThreadAllocationCounts.releases;
    if (__builtin_expect(g_MemoryManager != nullptr, 1) && g_MemoryManager->TryDeallocateFast(ptr, label))
        return;
    FreeFullPath(ptr, label);
}

ThreadAllocationCounts GetCurrentThreadAllocationCounts()
{
    return t_ThreadAllocationCounts;
}

void* LowLevelCalloc(size_t count, size_t size)
{
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes))
    {
        ReportOverflow(false);
        return nullptr;
    }
    // glibc's calloc is 16-byte aligned on x86-64.
    return calloc(bytes == 0 ? 1 : bytes, 1);
}

void LowLevelFree(void* ptr)
{
    free(ptr);
}

// ---------------------------------------------------------------------------
// The exported global operators. None of them throws: a failed new returns null
// after the out-of-memory report.

#define QUARN_EXPORT __attribute__((visibility("default")))
// clang takes a throwing operator new never to return null (it has no -fcheck-new) and
// its UndefinedBehaviorSanitizer reports the null these return on failure.
#define QUARN_MAY_RETURN_NULL __attribute__((no_sanitize("returns-nonnull-attribute")))

namespace
{
// clang's AddressSanitizer marks the count that new[] keeps in front of an array of
// objects with destructors as unaddressable, and leaves the mark at delete[] for its own
// allocator to clear; the engine's pools hand the block out again with the mark in it,
// and the next owner's first write there was reported as an overflow.
inline void OperatorDeleteArray(void* ptr)
{
#if defined(QUARN_ARRAY_COOKIE_POISONED)
    if (ptr != nullptr)
        ASAN_UNPOISON_MEMORY_REGION(ptr, sizeof(size_t));
#endif
    OperatorDelete(ptr);
}
}

QUARN_EXPORT QUARN_MAY_RETURN_NULL void* operator new(size_t size)
{
    return OperatorNew(size == 0 ? 4 : size, "Overloaded New");
}

QUARN_EXPORT QUARN_MAY_RETURN_NULL void* operator new[](size_t size)
{
    return OperatorNew(size == 0 ? 4 : size, "Overloaded New[]");
}

QUARN_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return OperatorNew(size == 0 ? 1 : size, "Overloaded New");
}

QUARN_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return OperatorNew(size == 0 ? 1 : size, "Overloaded New[]");
}

QUARN_EXPORT void operator delete(void* ptr) noexcept
{
    OperatorDelete(ptr);
}

QUARN_EXPORT void operator delete[](void* ptr) noexcept
{
    OperatorDeleteArray(ptr);
}

QUARN_EXPORT void operator delete(void* ptr, const std::nothrow_t&) noexcept
{
    OperatorDelete(ptr);
}

QUARN_EXPORT void operator delete[](void* ptr, const std::nothrow_t&) noexcept
{
    OperatorDeleteArray(ptr);
}

// Sized deletes route the same way; without them the compiler's sized calls would
// reach a library's default, which may not hand the block back to the engine.
QUARN_EXPORT void operator delete(void* ptr, size_t) noexcept
{
    OperatorDelete(ptr);
}

QUARN_EXPORT void operator delete[](void* ptr, size_t) noexcept
{
    OperatorDeleteArray(ptr);
}

#undef QUARN_MAY_RETURN_NULL
#undef QUARN_EXPORT
#undef QUARN_ARRAY_COOKIE_POISONED
