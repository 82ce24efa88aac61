#include "Runtime/memory/BaseAllocator.h"

namespace
{
std::atomic<uint32_t> s_NextAllocatorIdentifier{1};
}

BaseAllocator::BaseAllocator(const char* name)
    : m_Name(name)
    , m_AllocatorIdentifier(s_NextAllocatorIdentifier.fetch_add(1, std::memory_order_relaxed))
{
}

bool BaseAllocator::TryDeallocate(void* ptr)
{
    if (!Contains(ptr))
        return false;
    Deallocate(ptr);
    return true;
}

// Callers hold the allocator's own lock, so plain updates suffice.
void BaseAllocator::RegisterAllocation(size_t bytes, size_t overhead)
{
    ++m_NumAllocations;
    m_AllocatedBytes += bytes;
    m_OverheadBytes += overhead;
    if (m_AllocatedBytes > m_PeakAllocatedBytes)
        m_PeakAllocatedBytes = m_AllocatedBytes;
}

void BaseAllocator::RegisterDeallocation(size_t bytes, size_t overhead)
{
    --m_NumAllocations;
    m_AllocatedBytes -= bytes;
    m_OverheadBytes -= overhead;
}
