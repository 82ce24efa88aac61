/*
 * Keeps the free list inside the slot array itself, with m_FreeHead naming the slot to hand out
 * next. Both allocation calls go through AllocateSlot, which grows the array when the list is used
 * up, and FreeAll releases through Free. A slot's version survives Free and goes up at its next
 * allocation.
 */
#include "Runtime/utilities/VersionedIndexAllocator.h"

namespace
{
constexpr uint32_t kVersionShift = VersionedIndexAllocator::kIndexBits;
constexpr uint32_t kVersionMask = ~VersionedIndexAllocator::kIndexMask;
}

VersionedIndexAllocator::VersionedIndexAllocator(MemoryLabel label)
    : m_Slots(label)
    , m_FreeHead(1)
{
    // Slot 0 links nowhere and never looks like a slot in use.
    m_Slots.push_back(kIndexMask);
}

uint32_t VersionedIndexAllocator::AllocateSlot()
{
    const uint32_t slotCount = uint32_t(m_Slots.size());
    if (m_FreeHead == slotCount)
        m_Slots.push_back(slotCount + 1);

    const uint32_t index = m_FreeHead;
    const uint32_t word = m_Slots[index];
    m_FreeHead = word & kIndexMask;
    // The first use of slot 1 stores 0x01000001; after a free, the next stores 0x02000001. Version
    // 255 is followed by 0.
    const uint32_t version = ((word >> kVersionShift) + 1) & 0xFF;
    m_Slots[index] = version << kVersionShift | index;
    return index;
}

uint32_t VersionedIndexAllocator::Allocate()
{
    return AllocateSlot();
}

uint32_t VersionedIndexAllocator::AllocateHandle()
{
    const uint32_t index = AllocateSlot();
    return m_Slots[index];
}

void VersionedIndexAllocator::Free(uint32_t index)
{
    m_Slots[index] = (m_Slots[index] & kVersionMask) | m_FreeHead;
    m_FreeHead = index;
}

bool VersionedIndexAllocator::IsValid(uint32_t handle) const
{
    const uint32_t index = handle & kIndexMask;
    return index < m_Slots.size() && m_Slots[index] == handle;
}

void VersionedIndexAllocator::FreeAll()
{
    const uint32_t slotCount = uint32_t(m_Slots.size());
    for (uint32_t index = 1; index < slotCount; ++index)
    {
        // Slots already free do not link to themselves; freeing them again would break the chain.
        if ((m_Slots[index] & kIndexMask) == index)
            Free(index);
    }
}

void VersionedIndexAllocator::Destroy()
{
    m_Slots.Deallocate();
    m_FreeHead = kIndexMask | kVersionMask;
}
