#pragma once

// A clip binding set bound to the objects of one hierarchy: the transforms its
// transform values drive, the components and fields of its float, integer and
// object-reference values, the default values read from the scene, and the writes of
// evaluated values back into them. Trailing transform values that are constant in
// every clip and already hold their values in the scene can be left out. A destroyed
// target drops out at once. Built when an Animator binds, destroyed with the allocator
// it was built with. Main thread.

#include "Runtime/objects/AnimationBindings.h"

#include <cstdint>

class RuntimeAllocator;
class Transform;
struct AvatarConstant;
struct BoundClipSet;
struct ClipBindingSet;
struct SkeletonTransformBindings;
struct TransformValueBinding;
struct ValueArray;
struct ValueArrayConstant;

struct NodeValueIndices
{
    int32_t position = -1;
    int32_t rotation = -1;
    int32_t scale = -1;
};

struct AnimatorBindingValues
{
    // The first N entries of the clip set's value constant.
    ValueArrayConstant* valueConstant = nullptr;
    ValueArray* defaultValues = nullptr;
    // Per avatar skeleton node, the values that drive it; null without nodes.
    NodeValueIndices* nodeValues = nullptr;
    // The same indices in the runtime's form, for the clip playables.
    TransformValueBinding* nodeBindings = nullptr;
    uint32_t nodeCount = 0;
    const BoundClipSet* clipSet = nullptr;
};

struct AnimatorObjectBindings
{
    uint64_t transformCount = 0;
    BoundCurve* transforms = nullptr;
    uint64_t floatCount = 0;
    BoundCurve* floats = nullptr;
    uint64_t intCount = 0;
    BoundCurve* ints = nullptr;
    uint64_t pptrCount = 0;
    BoundCurve* pptrs = nullptr;
    // Per exposed child of a flattened hierarchy: whether a scale curve drives it or a
    // skeleton ancestor.
    uint8_t* exposedScaleFlags = nullptr;
    AnimatorBindingValues* values = nullptr;
    // Asked to compare, no constant transform value differed from the scene.
    bool constantsMatch = false;
    int32_t rootPosition = -1;
    int32_t rootRotation = -1;
    int32_t rootScale = -1;

    void ReadDefaultValues(const AvatarConstant& avatar, bool fromTransforms);
    void ApplyFloatValues(const ValueArray& values) const;
    void ApplyIntegerValues(const ValueArray& values) const;
    void ApplyObjectReferenceValues(const ValueArray& values) const;
    void ApplyTransformValues(const ValueArray& values, const Transform* skip, uint64_t changeMask) const;
    bool HasRootTransformValues(bool scaleOnly) const;
    void ApplyRootTransformValues(const ValueArray& values, Transform& root, bool skipPositionRotation, bool useInterestMask) const;
};

// Null when the allocator runs dry.
AnimatorObjectBindings* CreateAnimatorObjectBindings(const ClipBindingSet& set, Transform& root, const AvatarConstant& avatar, bool compareConstants,
    RuntimeAllocator& allocator);
AnimatorObjectBindings* CreateAnimatorObjectBindingsFlat(const ClipBindingSet& set, Transform& root, const AvatarConstant& avatar,
    const SkeletonTransformBindings& exposed, bool compareConstants, RuntimeAllocator& allocator);
void DestroyAnimatorObjectBindings(AnimatorObjectBindings* bindings, RuntimeAllocator& allocator);

AnimatorBindingValues* CreateAnimatorBindingValues(const BoundClipSet& clipSet, const ValueArrayConstant& constant, uint32_t valueCount,
    const AvatarConstant& avatar, RuntimeAllocator& allocator);
void DestroyAnimatorBindingValues(AnimatorBindingValues* values, RuntimeAllocator& allocator);

// A transform's local value of a kind: 1 position, 2 rotation (4 floats), 3 scale,
// 4 Euler angles in degrees; other kinds leave out as it is.
void ReadTransformValue(const Transform& transform, uint32_t kind, float out[4]);
// Euler angles in radians (X, Y, Z) of a pose rotation.
void PoseQuaternionToEuler(const float q[4], float out[3]);
