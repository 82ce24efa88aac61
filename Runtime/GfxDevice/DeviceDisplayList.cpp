/*
 * Drops one reference; the caller whose decrement finds 1 deletes the list.
 */
#include "Runtime/GfxDevice/DeviceDisplayList.h"

#include "Runtime/memory/Allocation.h"

void DeviceDisplayList::Release()
{
    if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        QuarnDelete(this, m_MemoryLabel);
}
