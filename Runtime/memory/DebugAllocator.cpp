#include "Runtime/memory/DebugAllocator.h"

#include "Runtime/memory/LogHook.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kDebugTag = 0x0D09F00D;
constexpr int kMappingAttempts = 33;

// The 16 bytes before every user pointer.
struct DebugHeader
{
    uint64_t size;
    uint16_t distance; // from the mapping start to the user pointer
    uint16_t overhead; // mapping bytes - size
    uint32_t tag;
};
static_assert(sizeof(DebugHeader) == 16, "header size");

inline DebugHeader* DebugHeaderOf(const void* ptr)
{
    return reinterpret_cast<DebugHeader*>(const_cast<char*>(static_cast<const char*>(ptr)) - sizeof(DebugHeader));
}

inline size_t RoundUp(size_t value, size_t granule)
{
    return (value + granule - 1) / granule * granule;
}
}

DebugAllocator::DebugAllocator(const char* name)
    : BaseAllocator(name)
    , m_PageSize(size_t(sysconf(_SC_PAGESIZE)))
    , m_MappingGranule(m_PageSize)
{
    // Start just above a place the system would map now.
    void* probe = mmap(nullptr, m_PageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    uint64_t hint = 0;
    if (probe != MAP_FAILED)
    {
        hint = reinterpret_cast<uint64_t>(probe) + m_PageSize;
        munmap(probe, m_PageSize);
    }
    m_NextAddressHint.store(hint, std::memory_order_relaxed);
}

DebugAllocator::~DebugAllocator()
{
}

void* DebugAllocator::Allocate(size_t size, uint32_t alignment)
{
    const size_t bytes = RoundUp(size + 2 * m_PageSize + alignment + 15, m_MappingGranule);
    // The header records the distance to the mapping start and the overhead in 16
    // bits each (the distance is never larger than the overhead). A block whose
    // overhead does not fit could not be unmapped whole: it is refused.
    if (bytes - size > UINT16_MAX)
    {
        char message[160];
        snprintf(message, sizeof(message), "DebugAllocator: an alignment of %u bytes is too large for a debug block.", alignment);
        LogThroughHook(message, 0, "", 67, 0x11);
        return nullptr;
    }
    char* mapping = nullptr;
    for (int attempt = 0; attempt < kMappingAttempts; ++attempt)
    {
        // Each failed attempt skips further ahead, past whatever is mapped there.
        const uint64_t step = RoundUp(bytes + (m_PageSize << attempt) - m_PageSize, m_PageSize);
        const uint64_t hint = m_NextAddressHint.fetch_add(step, std::memory_order_relaxed);
        void* result = mmap(reinterpret_cast<void*>(hint), bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (result == MAP_FAILED)
            continue;
        if (reinterpret_cast<uint64_t>(result) + m_PageSize >= hint)
        {
            mapping = static_cast<char*>(result);
            break;
        }
        munmap(result, bytes);
    }
    if (mapping == nullptr)
        return nullptr;

    char* guard = mapping + bytes - m_PageSize;
    if (m_GuardMode == 1)
    {
        mprotect(guard, m_PageSize, PROT_READ);
    }
    else if (m_GuardMode == 2)
    {
        mprotect(guard, m_PageSize, PROT_NONE);
        madvise(guard, m_PageSize, MADV_DONTNEED);
    }

    char* ptr = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(guard) - size) & ~uintptr_t(alignment - 1));
    DebugHeader* header = DebugHeaderOf(ptr);
    header->size = size;
    header->distance = uint16_t(ptr - mapping);
    header->overhead = uint16_t(bytes - size);
    header->tag = kDebugTag;

    MutexAutoLock lock(m_Mutex);
    ++m_NumAllocations;
    m_AllocatedBytes += size;
    m_OverheadBytes += bytes - size;
    m_ReservedBytes += bytes;
    if (m_AllocatedBytes > m_PeakAllocatedBytes)
        m_PeakAllocatedBytes = m_AllocatedBytes;
    return ptr;
}

void DebugAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    const DebugHeader* header = DebugHeaderOf(ptr);
    const size_t size = size_t(header->size);
    const size_t bytes = size + header->overhead;
    char* mapping = static_cast<char*>(ptr) - header->distance;
    {
        MutexAutoLock lock(m_Mutex);
        --m_NumAllocations;
        m_AllocatedBytes -= size;
        m_OverheadBytes -= bytes - size;
        m_ReservedBytes -= bytes;
    }
    munmap(mapping, bytes);
}

void* DebugAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    void* moved = Allocate(size, alignment);
    if (moved == nullptr)
        return nullptr;
    const size_t oldSize = size_t(DebugHeaderOf(ptr)->size);
    memcpy(moved, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return moved;
}

// A probe of the bytes before any pointer the manager asks about; they may lie in
// another heap's bookkeeping, which the address sanitizer must not flag.
__attribute__((no_sanitize("address"))) bool DebugAllocator::Contains(const void* ptr) const
{
    if (ptr == nullptr)
        return false;
    // Every pointer the allocators hand out is at least 4-byte aligned.
    return *reinterpret_cast<const uint32_t*>(static_cast<const char*>(ptr) - sizeof(uint32_t)) == kDebugTag;
}

size_t DebugAllocator::GetPtrSize(const void* ptr) const
{
    return ptr == nullptr ? 0 : size_t(DebugHeaderOf(ptr)->size);
}
