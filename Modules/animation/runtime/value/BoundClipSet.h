#pragma once

// A controller instance's clip list: per clip the clip object and, for every value of
// one shared value constant, the clip curve that drives it. State machines and blend
// trees address clips by their index here. The clip-binding code fills the maps.

#include "Modules/animation/runtime/value/ValueArray.h"

#include <cstdint>

class AnimationClip;

struct BoundClip
{
    AnimationClip* m_Clip = nullptr;
    uint64_t m_Word = 0;
    // One int16 per value of the matching storage, in m_Index order: the clip's first
    // curve that drives the value, -1 when none.
    int16_t* m_PositionIndex = nullptr;
    int16_t* m_QuaternionIndex = nullptr;
    int16_t* m_EulerIndex = nullptr;
    // The rotation order of the Euler curves (0 where none).
    int16_t* m_EulerOrder = nullptr;
    int16_t* m_ScaleIndex = nullptr;
    int16_t* m_FloatIndex = nullptr;
    int16_t* m_IntIndex = nullptr;
    // Per int value, 1 when the value is an object reference: its curve's value is an
    // entry of m_ClipData, not the instance id itself.
    int16_t* m_IntFlags = nullptr;
    // The clip's object list its object-reference curves select from: m_ClipDataCount
    // instance ids (int32 each), not owned.
    const void* m_ClipData = nullptr;
    uint32_t m_ClipDataCount = 0;
};

struct BoundClipSet
{
    uint32_t m_ClipCount = 0;
    BoundClip* m_Clips = nullptr;
    // Every value the clips can drive; owned by the set.
    ValueArrayConstant* m_ValueConstant = nullptr;
    // The float slot of the "GravityWeight" value, -1 when none.
    int32_t m_GravityWeightIndex = -1;
    int32_t m_BinderIndex = -1;
    bool m_HasRootMotion = false;

    // The clip of slot index; null for an empty slot or one past the clip count.
    AnimationClip* GetClip(uint32_t index) const { return index < m_ClipCount ? m_Clips[index].m_Clip : nullptr; }
};

// Null, having freed what it took, when the allocator runs dry.
BoundClipSet* CreateBoundClipSet(uint32_t clipCount, RuntimeAllocator& allocator);
void DestroyBoundClipSet(BoundClipSet* set, RuntimeAllocator& allocator);
