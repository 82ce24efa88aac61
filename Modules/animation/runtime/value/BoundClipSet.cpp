#include "Modules/animation/runtime/value/BoundClipSet.h"

#include <initializer_list>
#include <new>

BoundClipSet* CreateBoundClipSet(uint32_t clipCount, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(BoundClipSet), alignof(BoundClipSet));
    if (memory == nullptr)
        return nullptr;
    BoundClipSet* set = new (memory) BoundClipSet;
    if (clipCount != 0)
    {
        void* clips = allocator.Allocate(sizeof(BoundClip) * size_t(clipCount), alignof(BoundClip));
        if (clips == nullptr)
        {
            allocator.Deallocate(set);
            return nullptr;
        }
        set->m_Clips = static_cast<BoundClip*>(clips);
        for (uint32_t i = 0; i < clipCount; ++i)
            new (set->m_Clips + i) BoundClip;
        set->m_ClipCount = clipCount;
    }
    return set;
}

void DestroyBoundClipSet(BoundClipSet* set, RuntimeAllocator& allocator)
{
    if (set == nullptr)
        return;
    for (uint32_t i = 0; i < set->m_ClipCount; ++i)
    {
        BoundClip& clip = set->m_Clips[i];
        for (int16_t* map : {clip.m_FloatIndex, clip.m_IntIndex, clip.m_IntFlags, clip.m_PositionIndex, clip.m_QuaternionIndex, clip.m_ScaleIndex,
                 clip.m_EulerIndex, clip.m_EulerOrder})
            allocator.Deallocate(map);
    }
    CallOptionalAllocatorFree(set->m_Clips, allocator);
    DestroyValueArrayConstant(set->m_ValueConstant, allocator);
    allocator.Deallocate(set);
}
