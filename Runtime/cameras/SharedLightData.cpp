#include "Runtime/cameras/SharedLightData.h"

#include "Runtime/memory/Allocation.h"

void SharedLightData::Release()
{
    if (referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    QuarnDelete(this, label);
}
