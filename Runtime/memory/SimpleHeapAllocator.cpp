#include "Runtime/memory/SimpleHeapAllocator.h"

#include <cstdlib>
#include <cstring>
#include <sys/mman.h>

namespace
{
const void* const kTombstone = reinterpret_cast<const void*>(uintptr_t(1));
constexpr size_t kInitialTableCapacity = 1024;

inline size_t HashPointer(const void* ptr, size_t mask)
{
    uint64_t value = uint64_t(uintptr_t(ptr)) >> 4;
    value *= 0x9E3779B97F4A7C15ull;
    return size_t(value >> 20) & mask;
}

const void** MapTable(size_t capacity)
{
    void* pages = mmap(nullptr, capacity * sizeof(void*), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : static_cast<const void**>(pages);
}
}

void SimpleHeapAllocator::SpinLock::Lock()
{
    for (;;)
    {
        if (!m_Locked.exchange(true, std::memory_order_acquire))
            return;
        while (m_Locked.load(std::memory_order_relaxed))
            __builtin_ia32_pause();
    }
}

SimpleHeapAllocator::SimpleHeapAllocator(const char* name)
    : BaseAllocator(name)
{
}

SimpleHeapAllocator::~SimpleHeapAllocator()
{
    for (size_t i = 0; i < m_TableCapacity; ++i)
    {
        const void* ptr = m_Table[i];
        if (ptr != nullptr && ptr != kTombstone)
            free(HeaderOf(ptr)->systemBlock);
    }
    if (m_Table != nullptr)
        munmap(m_Table, m_TableCapacity * sizeof(void*));
}

size_t SimpleHeapAllocator::FindSlot(const void* ptr) const
{
    if (m_TableCapacity == 0)
        return SIZE_MAX;
    const size_t mask = m_TableCapacity - 1;
    for (size_t i = HashPointer(ptr, mask);; i = (i + 1) & mask)
    {
        const void* entry = m_Table[i];
        if (entry == ptr)
            return i;
        if (entry == nullptr)
            return SIZE_MAX;
    }
}

bool SimpleHeapAllocator::GrowTableLocked()
{
    // Rebuild at twice the size when live entries fill more than a quarter, else
    // at the same size to drop tombstones.
    size_t capacity = m_TableCapacity == 0 ? kInitialTableCapacity : m_TableCapacity;
    if (m_TableLive * 4 >= capacity)
        capacity *= 2;
    const void** table = MapTable(capacity);
    if (table == nullptr)
        return false;
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < m_TableCapacity; ++i)
    {
        const void* entry = m_Table[i];
        if (entry == nullptr || entry == kTombstone)
            continue;
        size_t slot = HashPointer(entry, mask);
        while (table[slot] != nullptr)
            slot = (slot + 1) & mask;
        table[slot] = entry;
    }
    if (m_Table != nullptr)
        munmap(m_Table, m_TableCapacity * sizeof(void*));
    m_Table = table;
    m_TableCapacity = capacity;
    m_TableUsed = m_TableLive;
    m_OverheadBytes = capacity * sizeof(void*) + m_NumAllocations * sizeof(BlockHeader);
    return true;
}

bool SimpleHeapAllocator::InsertLocked(void* ptr)
{
    // Keep at most half of the table used so probe runs stay short.
    if ((m_TableUsed + 1) * 2 > m_TableCapacity && !GrowTableLocked())
        return false;
    const size_t mask = m_TableCapacity - 1;
    size_t slot = HashPointer(ptr, mask);
    while (m_Table[slot] != nullptr && m_Table[slot] != kTombstone)
        slot = (slot + 1) & mask;
    if (m_Table[slot] == nullptr)
        ++m_TableUsed;
    m_Table[slot] = ptr;
    ++m_TableLive;
    return true;
}

bool SimpleHeapAllocator::RemoveLocked(const void* ptr)
{
    const size_t slot = FindSlot(ptr);
    if (slot == SIZE_MAX)
        return false;
    m_Table[slot] = kTombstone;
    --m_TableLive;
    return true;
}

void* SimpleHeapAllocator::Allocate(size_t size, uint32_t alignment)
{
    if (alignment < 16)
        alignment = 16;
    if ((alignment & (alignment - 1)) != 0)
        alignment = 1u << (32 - __builtin_clz(alignment));
    // The header sits right in front of the block; the extra alignment bytes leave
    // room to move the block up to its alignment.
    const size_t extra = ExtraBytes(alignment);
    if (size > (SIZE_MAX >> 8) - extra)
        return nullptr;
    void* systemBlock = malloc(size + extra);
    if (systemBlock == nullptr)
        return nullptr;
    uintptr_t user = (uintptr_t(systemBlock) + sizeof(BlockHeader) + alignment - 1) & ~uintptr_t(alignment - 1);
    BlockHeader* header = HeaderOf(reinterpret_cast<void*>(user));
    header->systemBlock = systemBlock;
    header->size = size;
    header->alignmentShift = __builtin_ctz(alignment);

    ScopedLock lock(m_Lock);
    if (!InsertLocked(reinterpret_cast<void*>(user)))
    {
        free(systemBlock);
        return nullptr;
    }
    RegisterAllocation(size, sizeof(BlockHeader));
    m_ReservedBytes += size + extra;
    return reinterpret_cast<void*>(user);
}

void SimpleHeapAllocator::ReleaseBlockLocked(void* ptr)
{
    BlockHeader* header = HeaderOf(ptr);
    RegisterDeallocation(header->size, sizeof(BlockHeader));
    m_ReservedBytes -= header->size + ExtraBytes(1u << header->alignmentShift);
    free(header->systemBlock);
}

void SimpleHeapAllocator::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    ScopedLock lock(m_Lock);
    if (RemoveLocked(ptr))
        ReleaseBlockLocked(ptr);
}

bool SimpleHeapAllocator::TryDeallocate(void* ptr)
{
    ScopedLock lock(m_Lock);
    if (!RemoveLocked(ptr))
        return false;
    ReleaseBlockLocked(ptr);
    return true;
}

bool SimpleHeapAllocator::Contains(const void* ptr) const
{
    ScopedLock lock(m_Lock);
    return FindSlot(ptr) != SIZE_MAX;
}

size_t SimpleHeapAllocator::GetPtrSize(const void* ptr) const
{
    ScopedLock lock(m_Lock);
    return FindSlot(ptr) != SIZE_MAX ? HeaderOf(ptr)->size : 0;
}

void* SimpleHeapAllocator::Reallocate(void* ptr, size_t size, uint32_t alignment)
{
    if (ptr == nullptr)
        return Allocate(size, alignment);
    const size_t oldSize = GetPtrSize(ptr);
    void* moved = Allocate(size, alignment);
    if (moved == nullptr)
        return nullptr;
    memcpy(moved, ptr, oldSize < size ? oldSize : size);
    Deallocate(ptr);
    return moved;
}
