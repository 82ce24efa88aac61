/*
 * Destroys a shared object on its last release and provides the labelled memory for new ones.
 */
#include "Modules/Audio/Public/LabelledRefCounted.h"

#include "Runtime/memory/Allocation.h"

void LabelledRefCounted::Release()
{
    if (__atomic_sub_fetch(&m_ReferenceCount, 1, __ATOMIC_ACQ_REL) != 0)
        return;
    // Copied first, because the member is gone once the destructor has run.
    const MemoryLabel label = m_Label;
    this->~LabelledRefCounted();
    FreeWithLabel(this, label);
}

void* AllocateLabelledRefCounted(size_t size, MemoryLabel label)
{
    return NewWithLabel(size, label, 16, "", __LINE__);
}
