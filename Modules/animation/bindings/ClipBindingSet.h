#pragma once

// One value layout for every clip an Animator plays: the distinct values the clips'
// generic bindings animate (transform positions, rotations and scales, floats, integers
// and object references), ordered animated first, and per clip where each value sits
// among the clip's curves (the BoundClipSet the state machines read). A transform
// value constant and equal in every clip that has it stays out of the animated part,
// its values kept. Built from the clips' binding constants and muscle clips in a
// caller's allocator, immutable until destroyed with the same allocator; rebuilt when
// a clip changes. Main thread.

#include "Runtime/objects/AnimationBindings.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AnimationClip;
class RuntimeAllocator;
struct BoundClip;
struct BoundClipSet;
struct ClipValueBinding;

struct TransformBindingKey
{
    uint32_t path;
    // 1 position, 2 rotation, 3 scale, 4 Euler rotation.
    uint32_t attribute;
};

struct ClipBindingSet
{
    uint64_t floatBindingCount = 0;
    GenericBinding* floatBindings = nullptr;
    uint64_t intBindingCount = 0;
    GenericBinding* intBindings = nullptr;
    uint64_t pptrBindingCount = 0;
    GenericBinding* pptrBindings = nullptr;
    // Transform bindings up to the last animated one; the constant ones follow.
    int64_t animatedTransformCount = 0;
    uint64_t transformBindingCount = 0;
    TransformBindingKey* transformBindings = nullptr;
    // The stored values of the constant transform bindings, 3 or 4 each, in order.
    uint64_t constantValueCount = 0;
    float* constantValues = nullptr;
    BoundClipSet* clipSet = nullptr;
};

// Null entries and clips without a muscle clip get empty records; so does a clip with
// more curves than the int16 maps can number. Null when the allocator runs dry.
ClipBindingSet* BuildClipBindingSet(const dynamic_array<AnimationClip*>& clips, RuntimeAllocator& allocator);
// Clips by instance id (loaded when needed; 0 and missing objects give empty records).
ClipBindingSet* BuildClipBindingSet(const dynamic_array<int32_t>& clipIDs, RuntimeAllocator& allocator);
void DestroyClipBindingSet(ClipBindingSet* set, RuntimeAllocator& allocator);

// The bytes of one entry of a clip's object list (an instance id): the reference stride
// a bound clip's sampling passes.
constexpr int32_t kClipReferenceStride = int32_t(sizeof(ObjectReferenceByID));
static_assert(kClipReferenceStride == 4, "an object list entry is one 32-bit instance id");
// Which of the clip's curves feed each value of the set's value array; an
// object-reference value's curve selects its object from the clip's object list.
ClipValueBinding ClipValueBindingOf(const BoundClip& bound);

// Floats a transform binding's value takes: 4 for a rotation, 3 for a position, scale
// or Euler rotation, 1 for any other attribute.
int32_t GetTransformBindingValueCount(uint32_t attribute);

// A controller's clip override: the original clip and the one played instead.
inline constexpr char kOverrideClipReferenceTypeString[] = "PPtr<AnimationClip>";

struct AnimationClipOverride
{
    static const char* GetTypeString() { return "AnimationClipOverride"; }
    static constexpr size_t kMinimumSerializedSize = 24;
    int32_t m_OriginalClip = 0;
    int32_t m_OverrideClip = 0;

    // Stored as two clip references.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        ReferenceByID<kOverrideClipReferenceTypeString> clip;
        clip.instanceID = m_OriginalClip;
        transfer.Transfer(clip, "m_OriginalClip");
        m_OriginalClip = clip.instanceID;
        clip.instanceID = m_OverrideClip;
        transfer.Transfer(clip, "m_OverrideClip");
        m_OverrideClip = clip.instanceID;
    }

    int32_t GetOriginalClip() const { return m_OriginalClip; }
    int32_t GetOverrideClip() const { return m_OverrideClip; }
    // The override while it names an object that exists or can be loaded, else the
    // original.
    int32_t GetEffectiveClip() const;
};
