#include "Modules/physics2d/engine/b2StackAllocator.h"

#include "Modules/physics2d/engine/b2Settings.h"

void* b2StackAllocator::Push(int32_t size)
{
    Entry* entry = m_entries + m_entryCount;
    entry->size = size;
    // The buffer hands out 16-byte aligned pieces so that any array type can follow
    // any other; the counters keep the requested sizes.
    int32_t rounded = (size + 15) & ~15;
    entry->bufferSize = rounded;
    if (m_index + rounded > kStackSize)
    {
        entry->data = static_cast<char*>(b2Alloc(size));
        entry->fromHeap = true;
    }
    else
    {
        entry->data = m_data + m_index;
        entry->fromHeap = false;
        m_index += rounded;
    }
    m_allocation += size;
    if (m_allocation > m_peakAllocation)
        m_peakAllocation = m_allocation;
    ++m_entryCount;
    return entry->data;
}

void b2StackAllocator::Pop(void* ptr)
{
    (void)ptr;
    Entry* entry = m_entries + m_entryCount - 1;
    if (entry->fromHeap)
        b2Free(entry->data);
    else
        m_index -= entry->bufferSize;
    m_allocation -= entry->size;
    --m_entryCount;
}
