/*
 * Connects the value arrays of an animator to the scene objects that its clips drive. One creation
 * path binds transforms directly; the flat one creates no transform entries and maps transform
 * values to avatar skeleton nodes instead. A transform entry does not store its value slot: the
 * slot is the count of earlier entries of the same group (position, rotation or scale), so
 * creation, default reading and applying must all walk the entries in the same order. Once bound,
 * targets are watched for destruction, so that their entries are emptied before a later read or
 * write.
 */
#include "Modules/animation/bindings/AnimatorObjectBindings.h"

#include "Modules/animation/bindings/ClipBindingSet.h"
#include "Modules/animation/bindings/SkeletonTransformBindings.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/runtime/avatar/ClipValues.h"
#include "Modules/animation/runtime/human/AvatarConstant.h"
#include "Modules/animation/runtime/skeleton/SkeletonPose.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/math/EulerAngles.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{
// The largest difference per component at which a scene value still counts as equal to a clip
// constant.
constexpr float kConstantDifference = 0.00001f;

const Skeleton* SkeletonOfAvatar(const AvatarConstant& avatar)
{
    return avatar.m_AvatarSkeleton.IsNull() ? nullptr : avatar.m_AvatarSkeleton.Get();
}

// A human part without skeleton nodes does not count, so such an avatar is treated as generic.
bool IsHumanAvatar(const AvatarConstant& avatar)
{
    return !avatar.m_Human.IsNull() && !avatar.m_Human->m_Skeleton.IsNull() && avatar.m_Human->m_Skeleton->m_Count > 0;
}

// Linear search for the path hash among the skeleton's ids; the first match wins. The result
// indexes the pose, the node tables and the scale flags alike, and -1 stands for a path the
// skeleton does not have.
int32_t NodeOfPath(const AvatarConstant& avatar, uint32_t path)
{
    if (const Skeleton* skeleton = SkeletonOfAvatar(avatar))
        for (uint32_t i = 0; i < skeleton->m_Count; ++i)
            if (skeleton->m_ID[i] == path)
                return int32_t(i);
    return -1;
}

// The kind's counter among positions, rotations (quaternion and Euler together) and
// scales; null for other kinds.
int32_t* CounterOf(uint32_t kind, int32_t counters[3])
{
    // Kind 1 is position, 2 quaternion, 3 scale and 4 Euler angles. Entries of kinds 1, 4, 1, 2
    // thus take position 0, rotation 0, position 1 and rotation 1.
    switch (kind)
    {
        case 1: return &counters[0];
        case 2:
        case 4: return &counters[1];
        case 3: return &counters[2];
        default: return nullptr;
    }
}

// Records that the value of the kind drives the avatar node (a node of -1 or outside
// the skeleton is none).
void MapNode(AnimatorBindingValues& values, int32_t node, uint32_t kind, int32_t index)
{
    if (values.nodeValues == nullptr || node < 0 || uint32_t(node) >= values.nodeCount)
        return;
    NodeValueIndices& entry = values.nodeValues[node];
    TransformValueBinding& binding = values.nodeBindings[node];
    // Both tables receive the same slot and must agree. When two bindings drive the same node and
    // group, the later one replaces the earlier.
    if (kind == 1)
        entry.position = binding.m_PositionIndex = index;
    else if (kind == 2 || kind == 4)
        entry.rotation = binding.m_QuaternionIndex = index;
    else if (kind == 3)
        entry.scale = binding.m_ScaleIndex = index;
}

// Entries are blanked in place, never removed, because a float, integer or reference entry finds
// its value by its index in the array.
void ClearEntriesOf(BoundCurve* curves, uint64_t count, Object* object)
{
    for (uint64_t i = 0; i < count; ++i)
        if (curves[i].targetObject == object)
            curves[i] = BoundCurve();
}

// Event callback registered by WatchTargets, with the bindings as user data. It clears every entry
// that names the dying object in all four arrays, so later reads and writes pass over them.
void ForgetDestroyedTarget(void* userData, Object* object, int32_t kind)
{
    if (kind != kObjectEventDestroy)
        return;
    AnimatorObjectBindings& bindings = *static_cast<AnimatorObjectBindings*>(userData);
    // A transform entry keeps its kind: the value slots of each kind are counted along
    // the entries, so the later entries of the kind keep their slots.
    for (uint64_t i = 0; i < bindings.transformCount; ++i)
        if (bindings.transforms[i].targetObject == object)
        {
            const uint32_t slotKind = bindings.transforms[i].kind;
            bindings.transforms[i] = BoundCurve();
            bindings.transforms[i].kind = slotKind;
        }
    ClearEntriesOf(bindings.floats, bindings.floatCount, object);
    ClearEntriesOf(bindings.ints, bindings.intCount, object);
    ClearEntriesOf(bindings.pptrs, bindings.pptrCount, object);
}

// Adds or removes the destruction callback on every bound target. Several curves often drive one
// object, so the callback is added only if this object does not have it yet for these bindings. It
// must be taken off before the bindings are freed, since it receives their address.
void WatchTargets(AnimatorObjectBindings& bindings, bool watch)
{
    auto visit = [&](BoundCurve* curves, uint64_t count) {
        for (uint64_t i = 0; i < count; ++i)
            if (Object* target = curves[i].targetObject)
            {
                if (!watch)
                    target->RemoveEvent(ForgetDestroyedTarget, &bindings);
                else if (!target->HasEvent(ForgetDestroyedTarget, &bindings))
                    target->AddEvent(ForgetDestroyedTarget, &bindings);
            }
    };
    visit(bindings.transforms, bindings.transformCount);
    visit(bindings.floats, bindings.floatCount);
    visit(bindings.ints, bindings.intCount);
    visit(bindings.pptrs, bindings.pptrCount);
}

size_t Align8(size_t size)
{
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    return (size + 7) & ~size_t(7);
}

// The header and the four arrays in one zeroed block.
AnimatorObjectBindings* NewBindings(uint64_t transforms, uint64_t floats, uint64_t ints, uint64_t pptrs, RuntimeAllocator& allocator)
{
    // Rounded up so that the first curve after the header starts on a multiple of 8.
    const size_t header = Align8(sizeof(AnimatorObjectBindings));
    const size_t total = header + sizeof(BoundCurve) * size_t(transforms + floats + ints + pptrs);
    void* memory = allocator.Allocate(total, 64);
    if (memory == nullptr)
        return nullptr;
    memset(memory, 0, total);
    AnimatorObjectBindings* bindings = new (memory) AnimatorObjectBindings();
    BoundCurve* next = reinterpret_cast<BoundCurve*>(static_cast<uint8_t*>(memory) + header);
    // Hands out the next run of curves and constructs them. With 2 transforms, 3 floats, no
    // references and 1 integer, the floats start at curve 2, the reference pointer is null and the
    // integer is curve 5. Freeing the header's block frees the arrays too.
    auto take = [&next](uint64_t count) {
        BoundCurve* start = next;
        for (uint64_t i = 0; i < count; ++i)
            new (next++) BoundCurve();
        return count != 0 ? start : nullptr;
    };
    bindings->transformCount = transforms;
    bindings->transforms = take(transforms);
    bindings->floatCount = floats;
    bindings->floats = take(floats);
    bindings->pptrCount = pptrs;
    bindings->pptrs = take(pptrs);
    bindings->intCount = ints;
    bindings->ints = take(ints);
    return bindings;
}

// Paths need not be unique; the first collected transform with the hash is taken.
Transform* FirstWithPath(const dynamic_array<TransformPathEntry>& paths, uint32_t path)
{
    for (const TransformPathEntry& entry : paths)
        if (entry.pathHash == path)
            return entry.transform;
    return nullptr;
}

Transform* FirstWithNode(const dynamic_array<TransformPathEntry>& paths, int32_t node)
{
    // Refused before the search, so that a path unknown to the avatar cannot match an entry whose
    // own index is -1.
    if (node < 0)
        return nullptr;
    for (const TransformPathEntry& entry : paths)
        if (entry.index == node)
            return entry.transform;
    return nullptr;
}

// The kept transform count and the value count: with the comparison, trailing constant
// transform values that the scene (read by the callback) already holds are left out.
template<typename ReadCurrent>
uint64_t KeptTransforms(const ClipBindingSet& set, bool compare, ReadCurrent readCurrent, bool& constantsMatch)
{
    // The bindings start with the animated ones, which are kept in any case, followed by the
    // constant ones. Without the comparison everything is kept and constantsMatch stays false.
    constantsMatch = false;
    if (!compare)
        return set.transformBindingCount;
    // Ends one past the last constant that differs, so a matching constant before a differing one
    // is kept as well. With 3 animated and 2 constant bindings, a difference only in the fourth
    // keeps 4, one in the fifth keeps 5, and none keeps 3 and reports a match.
    uint64_t kept = uint64_t(set.animatedTransformCount);
    uint64_t d = 0;
    for (uint64_t i = uint64_t(set.animatedTransformCount); i < set.transformBindingCount; ++i)
    {
        const uint32_t kind = set.transformBindings[i].attribute;
        const int32_t components = GetTransformBindingValueCount(kind);
        float current[4] = {0, 0, 0, 0};
        // A binding whose current value cannot be read does not count as a difference. The bound
        // on the constant index keeps the loop inside the list when fewer constants are stored
        // than the kinds need.
        if (readCurrent(i, kind, current))
            for (int32_t j = 0; j < components && d + uint64_t(j) < set.constantValueCount; ++j)
                if (std::fabs(current[j] - set.constantValues[d + uint64_t(j)]) > kConstantDifference)
                    kept = i + 1;
        // Constants are packed one after another, so the offset moves on by this binding's
        // component count even when nothing was compared.
        d += uint64_t(components);
    }
    constantsMatch = kept == uint64_t(set.animatedTransformCount);
    return kept;
}

// Each dropped transform binding takes one value away, however many components it has: of 10
// values with 5 transform bindings and 3 kept, 8 remain.
uint32_t ValueCount(const ClipBindingSet& set, uint64_t keptTransforms)
{
    const uint32_t all = set.clipSet->m_ValueConstant != nullptr ? set.clipSet->m_ValueConstant->m_Count : 0;
    return uint32_t(uint64_t(all) - (set.transformBindingCount - keptTransforms));
}

// Resolves the target of each float, reference and integer binding. With byNode null the path hash
// is looked up among the collected transforms; otherwise it goes through the avatar's node index.
// A binding without a target keeps its blank entry, so the others stay at their own indices.
// References use a binding call of their own.
void BindProperties(AnimatorObjectBindings& bindings, const ClipBindingSet& set, const dynamic_array<TransformPathEntry>& paths,
    const AvatarConstant* byNode)
{
    GenericBindingCache* cache = GetGenericBindingCache();
    if (cache == nullptr)
        return;
    auto target = [&](const GenericBinding& binding) {
        return byNode != nullptr ? FirstWithNode(paths, NodeOfPath(*byNode, binding.path)) : FirstWithPath(paths, binding.path);
    };
    for (uint64_t i = 0; i < set.floatBindingCount; ++i)
        if (Transform* transform = target(set.floatBindings[i]))
            cache->BindGeneric(set.floatBindings[i], *transform, bindings.floats[i]);
    for (uint64_t i = 0; i < set.pptrBindingCount; ++i)
        if (Transform* transform = target(set.pptrBindings[i]))
            cache->BindScriptOrCustom(set.pptrBindings[i], *transform, bindings.pptrs[i]);
    for (uint64_t i = 0; i < set.intBindingCount; ++i)
        if (Transform* transform = target(set.intBindings[i]))
            cache->BindGeneric(set.intBindings[i], *transform, bindings.ints[i]);
}

// Writes and wakes: a target wakes once per run of consecutive changed bindings.
template<typename Write>
void ApplyWaking(const BoundCurve* curves, uint64_t count, Write write)
{
    // The target whose changes have not been announced yet. It wakes when a changed curve of
    // another target follows, or at the end, so it sees all values of its run. Changed curves on
    // A, A, B, A wake A, B and A again.
    Object* lastChanged = nullptr;
    for (uint64_t i = 0; i < count; ++i)
    {
        const BoundCurve& curve = curves[i];
        if (curve.kind == kBoundNone)
            continue;
        // The write comes first in the condition because it must happen for every bound curve;
        // only the waking depends on the change and the target.
        if (write(curve, i) && curve.targetObject != lastChanged)
        {
            if (lastChanged != nullptr)
                AwakeBoundTarget(lastChanged);
            lastChanged = curve.targetObject;
        }
    }
    if (lastChanged != nullptr)
        AwakeBoundTarget(lastChanged);
}

float FloatAt(const float4* values, int32_t index, int component)
{
    const float4& v = values[index];
    return component == 0 ? v.x : component == 1 ? v.y : component == 2 ? v.z : v.w;
}
} // namespace

// Fills three components for kinds 1, 3 and 4 and four for kind 2. The rest of out stays as the
// caller left it, and an unknown kind writes nothing.
void ReadTransformValue(const Transform& transform, uint32_t kind, float out[4])
{
    if (kind == 1 || kind == 3)
    {
        const Vector3f v = kind == 1 ? transform.GetLocalPosition() : transform.GetLocalScale();
        out[0] = v.x;
        out[1] = v.y;
        out[2] = v.z;
    }
    else if (kind == 2)
    {
        const Quaternionf q = transform.GetLocalRotation();
        out[0] = q.x;
        out[1] = q.y;
        out[2] = q.z;
        out[3] = q.w;
    }
    else if (kind == 4)
    {
        // Euler values are in degrees, hence the factor from radians.
        const Vector3f euler = QuaternionToEuler(transform.GetLocalRotation(), kRotationOrderZXY) * 57.295776f;
        out[0] = euler.x;
        out[1] = euler.y;
        out[2] = euler.z;
    }
}

namespace
{
// atan2 as the pose code computes it: atan(|a / b|), mirrored for b < 0, with a's sign.
float PoseAtan2(float a, float b)
{
    // For a = 1 and b = -1 the arctangent is 0.785, which is mirrored to 2.356; with a = -1 the
    // result is -2.356. A b of zero with a nonzero a divides to infinity and gives a quarter turn.
    float angle = std::atan(std::fabs(a / b));
    if (b < 0.0f)
        angle = 3.14159265f - angle;
    return std::copysign(angle, a);
}

// Uses asin(v) = atan(v / sqrt(1 - v * v)): 0.5 gives 0.5236. At 1 or -1 the division yields
// infinity and so a quarter turn, but beyond that the root has no real value, so callers must keep
// v within -1 to 1.
float PoseAsin(float v)
{
    return std::atan(v / std::sqrt(1.0f - v * v));
}
} // namespace

// Expects a unit quaternion in x, y, z, w order and returns the three angles in radians. A quarter
// turn about X (x = w = 0.7071) gives s = 0 and the angles 1.5708, 0, 0.
void PoseQuaternionToEuler(const float q[4], float out[3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float s = 2.0f * (x * z - w * y);
    // s is minus the sine of the Y angle. The limit is reached when Y is within about 0.12 degrees
    // of a quarter turn; there both arguments of the usual X and Z formulas approach zero, and
    // only a combination of X and Z is defined.
    if (s * s < 0.99999595f)
    {
        out[0] = PoseAtan2(2.0f * (y * z + w * x), w * w - x * x - y * y + z * z);
        out[1] = PoseAsin(-s);
        out[2] = PoseAtan2(2.0f * (x * y + w * z), w * w + x * x - y * y - z * z);
    }
    else
    {
        const float yz = y * y + z * z;
        // The factor yz cancels in the quotient, leaving twice the angle whose tangent is x / w. X
        // takes up the whole remaining turn, and Z is set to 0.
        out[0] = PoseAtan2(8.0f * w * x * yz, 4.0f * (w * w - x * x) * yz);
        // Rounding can carry the sine slightly past 1, for which PoseAsin has no real result.
        const float clamped = -s < -1.0f ? -1.0f : (-s > 1.0f ? 1.0f : -s);
        out[1] = PoseAsin(clamped);
        out[2] = 0.0f;
    }
}

AnimatorBindingValues* CreateAnimatorBindingValues(const BoundClipSet& clipSet, const ValueArrayConstant& constant, uint32_t valueCount,
    const AvatarConstant& avatar, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(AnimatorBindingValues), alignof(AnimatorBindingValues));
    if (memory == nullptr)
        return nullptr;
    AnimatorBindingValues* values = new (memory) AnimatorBindingValues();
    // Only the address is kept, so the clip set has to outlive these values.
    values->clipSet = &clipSet;
    const Skeleton* skeleton = SkeletonOfAvatar(avatar);
    if (skeleton != nullptr && skeleton->m_Count > 0)
    {
        values->nodeValues = static_cast<NodeValueIndices*>(allocator.Allocate(sizeof(NodeValueIndices) * skeleton->m_Count, alignof(NodeValueIndices)));
        values->nodeBindings =
            static_cast<TransformValueBinding*>(allocator.Allocate(sizeof(TransformValueBinding) * skeleton->m_Count, alignof(TransformValueBinding)));
        if (values->nodeValues == nullptr || values->nodeBindings == nullptr)
        {
            // The failure exits hand a partly built object to the normal clean-up, which copes
            // with members that were not made yet.
            DestroyAnimatorBindingValues(values, allocator);
            return nullptr;
        }
        for (uint32_t i = 0; i < skeleton->m_Count; ++i)
        {
            new (values->nodeValues + i) NodeValueIndices();
            new (values->nodeBindings + i) TransformValueBinding();
        }
        // Set only after both node tables exist and are constructed, because MapNode and
        // ReadDefaultValues take this count as proof of usable entries.
        values->nodeCount = skeleton->m_Count;
    }
    // The requested count is capped at what the constant holds. The default array is then laid out
    // from the shortened copy rather than from the clip set's own constant.
    const uint32_t count = valueCount < constant.m_Count ? valueCount : constant.m_Count;
    values->valueConstant = CopyValueArrayConstant(constant, count, allocator);
    values->defaultValues = values->valueConstant != nullptr ? CreateValueArray(values->valueConstant, allocator) : nullptr;
    if (values->defaultValues == nullptr)
    {
        DestroyAnimatorBindingValues(values, allocator);
        return nullptr;
    }
    return values;
}

void DestroyAnimatorBindingValues(AnimatorBindingValues* values, RuntimeAllocator& allocator)
{
    if (values == nullptr)
        return;
    // The value array goes before the constant it was created from, and the members go before the
    // block that holds their pointers. Null is accepted, so callers can pass whatever they have.
    if (values->defaultValues != nullptr)
        CallOptionalAllocatorFree(values->defaultValues, allocator);
    DestroyValueArrayConstant(values->valueConstant, allocator);
    allocator.Deallocate(values->nodeValues);
    allocator.Deallocate(values->nodeBindings);
    values->~AnimatorBindingValues();
    allocator.Deallocate(values);
}

AnimatorObjectBindings* CreateAnimatorObjectBindings(const ClipBindingSet& set, Transform& root, const AvatarConstant& avatar, bool compareConstants,
    RuntimeAllocator& allocator)
{
    // Without a value constant there is no layout to bind to, so nothing is allocated and the
    // caller gets null.
    if (set.clipSet == nullptr || set.clipSet->m_ValueConstant == nullptr)
        return nullptr;
    dynamic_array<TransformPathEntry> paths(kMemTempAlloc);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, avatar, true);
    // Each transform binding's entry; human bones go through the human pose instead.
    const bool human = IsHumanAvatar(avatar);
    // Runs parallel to the transform bindings: an index into paths, or -1 for a binding without a
    // transform to drive.
    dynamic_array<int32_t> entries(kMemTempAlloc);
    for (uint64_t i = 0; i < set.transformBindingCount; ++i)
    {
        int32_t found = -1;
        for (size_t p = 0; p < paths.size() && found == -1; ++p)
            if (paths[p].pathHash == set.transformBindings[i].path)
                found = int32_t(p);
        if (found != -1 && human)
        {
            const int32_t node = paths[size_t(found)].index;
            // A reverse index other than -1 marks the node as part of the human skeleton. Its
            // binding loses the target but, while kept, still occupies its value slot.
            if (node >= 0 && !avatar.m_HumanSkeletonReverseIndexArray.IsNull() && uint32_t(node) < avatar.m_HumanSkeletonReverseIndexCount &&
                avatar.m_HumanSkeletonReverseIndexArray[node] != -1)
                found = -1;
        }
        entries.push_back(found);
    }
    bool constantsMatch = false;
    const uint64_t kept = KeptTransforms(set, compareConstants,
        [&](uint64_t i, uint32_t kind, float out[4]) {
            // Bindings without a target, human bones among them, report no current value and so
            // never cause a constant to be kept.
            if (entries[size_t(i)] == -1)
                return false;
            ReadTransformValue(*paths[size_t(entries[size_t(i)])].transform, kind, out);
            return true;
        },
        constantsMatch);
    AnimatorObjectBindings* bindings = NewBindings(kept, set.floatBindingCount, set.intBindingCount, set.pptrBindingCount, allocator);
    if (bindings == nullptr)
        return nullptr;
    bindings->constantsMatch = constantsMatch;
    int32_t counters[3] = {0, 0, 0};
    for (uint64_t i = 0; i < kept; ++i)
    {
        BoundCurve& curve = bindings->transforms[i];
        const uint32_t kind = set.transformBindings[i].attribute;
        // Set even when there is no target, because later walks count slots by kind.
        curve.kind = kind;
        Transform* target = entries[size_t(i)] != -1 ? paths[size_t(entries[size_t(i)])].transform : nullptr;
        curve.targetObject = target;
        int32_t* counter = CounterOf(kind, counters);
        if (counter == nullptr)
            continue;
        if (target == &root)
        {
            // The slot is noted before the counter moves on. Only kinds 1 to 4 get this far, so
            // the last choice covers both rotation kinds.
            int32_t& rootIndex = kind == 1 ? bindings->rootPosition : kind == 3 ? bindings->rootScale : bindings->rootRotation;
            rootIndex = *counter;
        }
        ++*counter;
    }
    // All property targets must be in place before WatchTargets runs below, which registers only
    // on targets it finds in the arrays.
    BindProperties(*bindings, set, paths, nullptr);
    bindings->values = CreateAnimatorBindingValues(*set.clipSet, *set.clipSet->m_ValueConstant, ValueCount(set, kept), avatar, allocator);
    if (bindings->values == nullptr)
    {
        DestroyAnimatorObjectBindings(bindings, allocator);
        return nullptr;
    }
    // Counts the slots a second time from zero, because the node tables did not exist during the
    // first walk. Both walks must skip and count alike, or the nodes and the transform entries
    // would point at different values.
    int32_t mapCounters[3] = {0, 0, 0};
    for (uint64_t i = 0; i < kept; ++i)
    {
        const uint32_t kind = set.transformBindings[i].attribute;
        int32_t* counter = CounterOf(kind, mapCounters);
        if (counter == nullptr)
            continue;
        if (entries[size_t(i)] != -1)
            MapNode(*bindings->values, paths[size_t(entries[size_t(i)])].index, kind, *counter);
        ++*counter;
    }
    WatchTargets(*bindings, true);
    // Comes last, since it needs the bound targets and the value array, and stores what the scene
    // holds now as the defaults.
    bindings->ReadDefaultValues(avatar, true);
    return bindings;
}

AnimatorObjectBindings* CreateAnimatorObjectBindingsFlat(const ClipBindingSet& set, Transform& root, const AvatarConstant& avatar,
    const SkeletonTransformBindings& exposed, bool compareConstants, RuntimeAllocator& allocator)
{
    if (set.clipSet == nullptr || set.clipSet->m_ValueConstant == nullptr)
        return nullptr;
    dynamic_array<TransformPathEntry> paths(kMemTempAlloc);
    CollectTransformPaths(root, 0xFFFFFFFFu, paths, avatar, false);
    const Skeleton* skeleton = SkeletonOfAvatar(avatar);
    const SkeletonPose* pose = avatar.m_AvatarSkeletonPose.IsNull() ? nullptr : avatar.m_AvatarSkeletonPose.Get();
    bool constantsMatch = false;
    // The current value here comes from the avatar's stored pose, not from scene transforms. A
    // path without a node, or a node beyond the pose, counts as unreadable and so as no
    // difference.
    const uint64_t kept = KeptTransforms(set, compareConstants,
        [&](uint64_t i, uint32_t kind, float out[4]) {
            const int32_t node = NodeOfPath(avatar, set.transformBindings[i].path);
            if (node < 0 || pose == nullptr || uint32_t(node) >= pose->m_Count)
                return false;
            const xform& x = pose->m_X[node];
            if (kind == 1)
                out[0] = x.t.x, out[1] = x.t.y, out[2] = x.t.z;
            else if (kind == 3)
                out[0] = x.s.x, out[1] = x.s.y, out[2] = x.s.z;
            else if (kind == 2)
                out[0] = x.q.x, out[1] = x.q.y, out[2] = x.q.z, out[3] = x.q.w;
            else if (kind == 4)
            {
                const float q[4] = {x.q.x, x.q.y, x.q.z, x.q.w};
                PoseQuaternionToEuler(q, out);
            }
            return true;
        },
        constantsMatch);
    // No transform entries are made in this form; the values reach their nodes through the tables
    // that MapNode fills, and ApplyTransformValues has nothing to walk.
    AnimatorObjectBindings* bindings = NewBindings(0, set.floatBindingCount, set.intBindingCount, set.pptrBindingCount, allocator);
    if (bindings == nullptr)
        return nullptr;
    bindings->constantsMatch = constantsMatch;

    // Scale flags: nodes a scale curve drives, and their descendants (not through a
    // human bone on a human avatar).
    const uint32_t nodes = skeleton != nullptr ? skeleton->m_Count : 0;
    if (exposed.exposedCount != 0)
    {
        dynamic_array<uint8_t> scaled(kMemTempAlloc);
        scaled.resize_initialized(size_t(nodes), uint8_t(0));
        // Looks at all bindings, including constants left out above, so a scale that merely
        // repeats the pose marks its node too.
        for (uint64_t i = 0; i < set.transformBindingCount; ++i)
            if (set.transformBindings[i].attribute == 3)
            {
                const int32_t node = NodeOfPath(avatar, set.transformBindings[i].path);
                if (node >= 0)
                    scaled[size_t(node)] = 1;
            }
        const bool human = IsHumanAvatar(avatar);
        // One pass is enough only because parents come before their children in the node list. In
        // a chain 0, 1, 2, 3 with a scale curve on node 1 the flags become 0, 1, 1, 1; if node 2
        // is a human bone they become 0, 1, 0, 0, since clearing it also stops the inheritance.
        for (uint32_t n = 1; n < nodes && nodes > 1; ++n)
        {
            const bool humanBone = human && !avatar.m_HumanSkeletonReverseIndexArray.IsNull() && n < avatar.m_HumanSkeletonReverseIndexCount &&
                avatar.m_HumanSkeletonReverseIndexArray[n] != -1;
            const int32_t parent = skeleton->m_Node[n].m_ParentId;
            if (humanBone)
                scaled[n] = 0;
            else if (parent >= 0 && scaled[size_t(parent)] != 0)
                scaled[n] = 1;
        }
        bindings->exposedScaleFlags = static_cast<uint8_t*>(allocator.Allocate(size_t(exposed.exposedCount), 1));
        if (bindings->exposedScaleFlags == nullptr)
        {
            DestroyAnimatorObjectBindings(bindings, allocator);
            return nullptr;
        }
        for (uint64_t i = 0; i < exposed.exposedCount; ++i)
        {
            const int32_t index = exposed.exposed[i].pathIndex;
            // An exposed transform whose index lies outside the skeleton gets 0.
            bindings->exposedScaleFlags[i] = index >= 0 && uint32_t(index) < nodes ? scaled[size_t(index)] : 0;
        }
    }
    BindProperties(*bindings, set, paths, &avatar);
    bindings->values = CreateAnimatorBindingValues(*set.clipSet, *set.clipSet->m_ValueConstant, ValueCount(set, kept), avatar, allocator);
    if (bindings->values == nullptr)
    {
        DestroyAnimatorObjectBindings(bindings, allocator);
        return nullptr;
    }
    int32_t counters[3] = {0, 0, 0};
    for (uint64_t i = 0; i < kept; ++i)
    {
        const uint32_t kind = set.transformBindings[i].attribute;
        int32_t* counter = CounterOf(kind, counters);
        if (counter == nullptr)
            continue;
        // A path without a node is ignored by MapNode, but the counter below still advances, so
        // later bindings keep their slots.
        MapNode(*bindings->values, NodeOfPath(avatar, set.transformBindings[i].path), kind, *counter);
        ++*counter;
    }
    WatchTargets(*bindings, true);
    // Must follow the mapping loop, because the pose is copied to its slots through the node
    // bindings filled there.
    bindings->ReadDefaultValues(avatar, false);
    return bindings;
}

void DestroyAnimatorObjectBindings(AnimatorObjectBindings* bindings, RuntimeAllocator& allocator)
{
    if (bindings == nullptr)
        return;
    // Has to come first: it reads the curve arrays, which lie in the block freed at the end, and
    // it removes the callbacks that hold the address of that block.
    WatchTargets(*bindings, false);
    DestroyAnimatorBindingValues(bindings->values, allocator);
    allocator.Deallocate(bindings->exposedScaleFlags);
    bindings->~AnimatorObjectBindings();
    allocator.Deallocate(bindings);
}

// Fills the default values either from the bound transforms or from the avatar's pose, and then
// the properties from their bound objects in both cases. Slots without a bound source are left as
// they were.
void AnimatorObjectBindings::ReadDefaultValues(const AvatarConstant& avatar, bool fromTransforms)
{
    if (values == nullptr || values->defaultValues == nullptr)
        return;
    ValueArray& out = *values->defaultValues;
    if (fromTransforms)
    {
        int32_t counters[3] = {0, 0, 0};
        for (uint64_t i = 0; i < transformCount; ++i)
        {
            const BoundCurve& curve = transforms[i];
            int32_t* counter = CounterOf(curve.kind, counters);
            if (counter == nullptr)
                continue;
            // The slot is taken before the target is tested, so an entry without a target still
            // uses up its number.
            const int32_t index = (*counter)++;
            const Transform* target = static_cast<const Transform*>(curve.targetObject);
            if (target == nullptr)
                continue;
            if (curve.kind == 1 && uint32_t(index) < out.m_PositionCount)
            {
                const Vector3f v = target->GetLocalPosition();
                out.m_PositionValues[index] = float4{v.x, v.y, v.z, 0.0f};
            }
            else if ((curve.kind == 2 || curve.kind == 4) && uint32_t(index) < out.m_QuaternionCount)
            {
                // Euler bindings store a quaternion as well, since both rotation kinds share the
                // same slots.
                const Quaternionf q = target->GetLocalRotation();
                out.m_QuaternionValues[index] = float4{q.x, q.y, q.z, q.w};
            }
            else if (curve.kind == 3 && uint32_t(index) < out.m_ScaleCount)
            {
                const Vector3f v = target->GetLocalScale();
                out.m_ScaleValues[index] = float4{v.x, v.y, v.z, 0.0f};
            }
        }
    }
    else if (!avatar.m_AvatarSkeleton.IsNull() && !avatar.m_AvatarSkeletonPose.IsNull() && values->nodeBindings != nullptr &&
             values->nodeCount == avatar.m_AvatarSkeleton->m_Count && avatar.m_AvatarSkeletonPose->m_Count >= values->nodeCount)
        PoseToValues(*avatar.m_AvatarSkeleton, *avatar.m_AvatarSkeletonPose, values->nodeBindings, out);
    for (uint64_t i = 0; i < floatCount && i < out.m_FloatCount; ++i)
        if (floats[i].kind != kBoundNone)
            out.m_FloatValues[i] = GetBoundFloatValue(floats[i]);
    // The integer array holds the integer bindings first and the references after them: with 2
    // integers, reference 0 is at index 2.
    for (uint64_t i = 0; i < pptrCount && intCount + i < out.m_IntCount; ++i)
        if (pptrs[i].kind != kBoundNone)
            out.m_IntValues[intCount + i] = GetBoundPPtrValue(pptrs[i]);
    for (uint64_t i = 0; i < intCount && i < out.m_IntCount; ++i)
        if (ints[i].kind != kBoundNone)
            out.m_IntValues[i] = int32_t(std::trunc(GetBoundFloatValue(ints[i])));
}

void AnimatorObjectBindings::ApplyFloatValues(const ValueArray& values) const
{
    // Limited to the shorter of the two lists, so a value array with fewer floats leaves the
    // remaining properties untouched.
    ApplyWaking(floats, floatCount < values.m_FloatCount ? floatCount : values.m_FloatCount,
        [&](const BoundCurve& curve, uint64_t i) { return SetBoundFloatValue(curve, values.m_FloatValues[i]); });
}

void AnimatorObjectBindings::ApplyIntegerValues(const ValueArray& values) const
{
    ApplyWaking(ints, intCount < values.m_IntCount ? intCount : values.m_IntCount,
        [&](const BoundCurve& curve, uint64_t i) { return SetBoundFloatValue(curve, float(values.m_IntValues[i])); });
}

void AnimatorObjectBindings::ApplyObjectReferenceValues(const ValueArray& values) const
{
    // The test avoids an unsigned subtraction below zero. With 3 integer bindings and 5 integer
    // values, 2 references are applied, from indices 3 and 4.
    const uint64_t available = values.m_IntCount > intCount ? values.m_IntCount - intCount : 0;
    ApplyWaking(pptrs, pptrCount < available ? pptrCount : available,
        [&](const BoundCurve& curve, uint64_t i) { return SetBoundPPtrValue(curve, values.m_IntValues[intCount + i]); });
}

// Writes local values without announcing them; unlike ApplyRootTransformValues it does not call
// NotifyChangeDispatch. The transform given as skip is left alone, which allows the root to be
// handled separately, and a null skip excludes nothing.
void AnimatorObjectBindings::ApplyTransformValues(const ValueArray& values, const Transform* skip, uint64_t changeMask) const
{
    int32_t counters[3] = {0, 0, 0};
    for (uint64_t i = 0; i < transformCount; ++i)
    {
        const BoundCurve& curve = transforms[i];
        int32_t* counter = CounterOf(curve.kind, counters);
        if (counter == nullptr)
            continue;
        // Advanced before the target is checked: destroyed, unbound and skipped targets still own
        // their slot.
        const int32_t index = (*counter)++;
        Transform* target = static_cast<Transform*>(curve.targetObject);
        if (target == nullptr || target == skip)
            continue;
        if (curve.kind == 1 && uint32_t(index) < values.m_PositionCount)
        {
            const float4& v = values.m_PositionValues[index];
            target->SetLocalPositionNoNotify(Vector3f(v.x, v.y, v.z), changeMask);
        }
        else if ((curve.kind == 2 || curve.kind == 4) && uint32_t(index) < values.m_QuaternionCount)
        {
            const float4& q = values.m_QuaternionValues[index];
            target->SetLocalRotationNoNotify(Quaternionf(q.x, q.y, q.z, q.w), changeMask);
        }
        else if (curve.kind == 3 && uint32_t(index) < values.m_ScaleCount)
        {
            const float4& v = values.m_ScaleValues[index];
            target->SetLocalScaleNoNotify(Vector3f(v.x, v.y, v.z), changeMask);
        }
    }
}

// An index of -1 means that no binding drives that part of the root. With scaleOnly, position and
// rotation bindings are disregarded.
bool AnimatorObjectBindings::HasRootTransformValues(bool scaleOnly) const
{
    if (!scaleOnly && (rootPosition != -1 || rootRotation != -1))
        return true;
    return rootScale != -1;
}

void AnimatorObjectBindings::ApplyRootTransformValues(const ValueArray& values, Transform& root, bool skipPositionRotation, bool useInterestMask) const
{
    // Stays 0 when the interest mask is not wanted or no dispatch exists.
    uint64_t mask = 0;
    if (useInterestMask)
        if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
            mask = dispatch->GetMaskForFlags(64);
    if (!skipPositionRotation)
    {
        if (rootPosition != -1 && uint32_t(rootPosition) < values.m_PositionCount)
            root.SetLocalPositionNoNotify(Vector3f(FloatAt(values.m_PositionValues.Get(), rootPosition, 0), FloatAt(values.m_PositionValues.Get(), rootPosition, 1),
                                              FloatAt(values.m_PositionValues.Get(), rootPosition, 2)),
                mask);
        if (rootRotation != -1 && uint32_t(rootRotation) < values.m_QuaternionCount)
        {
            const float4& q = values.m_QuaternionValues[rootRotation];
            root.SetLocalRotationNoNotify(Quaternionf(q.x, q.y, q.z, q.w), mask);
        }
    }
    // Scale is applied even when position and rotation are skipped.
    if (rootScale != -1 && uint32_t(rootScale) < values.m_ScaleCount)
    {
        const float4& s = values.m_ScaleValues[rootScale];
        root.SetLocalScaleNoNotify(Vector3f(s.x, s.y, s.z), mask);
    }
    // One notification after up to three silent writes, sent whether or not a value was written.
    root.NotifyChangeDispatch();
}
