/*
 * Merges the generic bindings of several clips into one layout of distinct values and records, for
 * each usable clip, which of its curves feeds which value. BuildClipBindingSet first gathers the
 * values and decides which are constant, then sorts them, numbers them by type, and finally writes
 * the clips' maps and the shared value array. The order matters: the numbers follow the sorted
 * list, and the maps look them up again through the same UniqueValues. The arrays of the result
 * come from the caller's allocator, while the working lists use temporary memory.
 */
#include "Modules/animation/bindings/ClipBindingSet.h"

#include "Modules/animation/clips/AnimationClip.h"
#include "Modules/animation/clips/GenericBinding.h"
#include "Modules/animation/runtime/avatar/ClipValues.h"
#include "Modules/animation/runtime/clip/ClipMuscleConstant.h"
#include "Modules/animation/runtime/value/BoundClipSet.h"
#include "Modules/animation/runtime/value/ValueArray.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/memory/LabelAllocator.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace
{
constexpr uint32_t kPositionAttribute = 1;
constexpr uint32_t kRotationAttribute = 2;
constexpr uint32_t kScaleAttribute = 3;
constexpr uint32_t kEulerAttribute = 4;
// The maps hold int16_t curve numbers and use -1 for "no curve", which leaves 0 to 32767.
constexpr int32_t kLargestCurveNumber = 32767;
// Compared with a squared difference, so two components may lie about 0.001 apart and still agree.
constexpr float kConstantTolerance = 0.000001f;

// The numbers form an order: SortsBefore puts the greater state first, so animated has to stay
// above constant.
enum ValueState : int32_t
{
    kStateUnset = 0,
    kStateConstant = 2,
    kStateAnimated = 3,
};

bool IsTransform(const GenericBinding& binding)
{
    return binding.typeID == Transform::s_TypeRecord.persistentTypeID;
}

// Rotations by quaternion and by Euler angles drive one value.
uint32_t RotationAsOne(uint32_t attribute)
{
    return attribute == kEulerAttribute ? kRotationAttribute : attribute;
}

// The curves a binding takes up in its clip. Adding these up over the bindings in order gives the
// curve number each one starts at, so both passes over a clip's bindings must advance by this
// count.
int32_t CurveCount(const GenericBinding& binding)
{
    return IsTransform(binding) ? GetTransformBindingValueCount(binding.attribute) : 1;
}

// Null for script id 0, for an object that cannot be found and for one that is not a MonoScript.
ManagedClassPtr ScriptClassOf(int32_t script)
{
    MonoScript* asset = script != 0 ? dynamic_cast<MonoScript*>(PPtr<Object>(script).Get()) : nullptr;
    return asset != nullptr ? asset->GetClass() : nullptr;
}

// Whether two bindings drive one value. A quaternion rotation in one clip and an Euler rotation in
// another do, which is why their custom types are not compared.
bool SameValue(const GenericBinding& a, const GenericBinding& b)
{
    if (a.path != b.path || RotationAsOne(a.attribute) != RotationAsOne(b.attribute) || a.typeID != b.typeID || a.isPPtrCurve != b.isPPtrCurve)
        return false;
    const bool rotations = RotationAsOne(a.attribute) == kRotationAttribute && RotationAsOne(b.attribute) == kRotationAttribute;
    // An Euler binding keeps its rotation order in the custom type.
    if (!rotations && a.customType != b.customType)
        return false;
    if (a.script == b.script)
        return true;
    // Different script ids can still lead to the same class, so the classes decide. A binding
    // without a script never equals one that has a script, and an unresolved class equals nothing.
    if (a.script == 0 || b.script == 0)
        return false;
    ManagedClassPtr first = ScriptClassOf(a.script);
    return first != nullptr && first == ScriptClassOf(b.script);
}

// A distinct value, carrying the binding it was first seen with. The state and constants are
// settled while the clips are gathered; type and index are assigned only after sorting.
struct UniqueValue
{
    GenericBinding binding;
    int32_t state = kStateUnset;
    float constants[4] = {0, 0, 0, 0};
    uint32_t type = kLastType;
    int32_t index = -1;
    uint32_t order = 0; // first seen: ties keep it
};

// Animated first; transforms before the rest (positions, rotations, scales, then by
// path); the rest by class, values before references, custom type, path, script and
// attribute.
bool SortsBefore(const UniqueValue& x, const UniqueValue& y)
{
    // Only transform values can be constant, so this puts the constant transforms behind
    // everything else and lets the animated ones be counted as a prefix of the transform list.
    if (x.state != y.state)
        return x.state > y.state;
    const GenericBinding& a = x.binding;
    const GenericBinding& b = y.binding;
    const bool ta = IsTransform(a), tb = IsTransform(b);
    if (ta != tb)
        return ta;
    if (ta)
    {
        if (RotationAsOne(a.attribute) != RotationAsOne(b.attribute))
            return RotationAsOne(a.attribute) < RotationAsOne(b.attribute);
        return a.path < b.path;
    }
    if (a.typeID != b.typeID)
        return a.typeID < b.typeID;
    if (a.isPPtrCurve != b.isPPtrCurve)
        return !a.isPPtrCurve;
    if (a.customType != b.customType)
        return a.customType < b.customType;
    if (a.path != b.path)
        return a.path < b.path;
    if (a.script != b.script)
        return a.script < b.script;
    return RotationAsOne(a.attribute) < RotationAsOne(b.attribute);
}

// A muscle binding uses up one curve number in its clip but gets no map and no entry in the value
// array.
bool IsMuscle(const GenericBinding& binding)
{
    return binding.typeID == kAnimatorClassID && binding.customType == kMuscleBindingType;
}

// The clips that take part: a muscle clip, and curve numbers the maps can hold.
const ClipMuscleConstant* UsableMuscleClip(const AnimationClip* clip)
{
    const ClipMuscleConstant* muscle = clip != nullptr ? clip->GetMuscleClipConstant() : nullptr;
    if (muscle == nullptr || muscle->m_Clip.IsNull())
        return nullptr;
    // The sum is 64 bits wide so that it cannot wrap before the check.
    int64_t curves = 0;
    for (const GenericBinding& binding : clip->GetBindingConstant().genericBindings)
        curves += CurveCount(binding);
    // The highest curve number is one less than the count: 32768 curves end at number 32767 and
    // pass, 32769 do not.
    return curves - 1 <= kLargestCurveNumber ? muscle : nullptr;
}

// The list of distinct values with a hash lookup into it. All values have to be entered before
// Sort, because a value added later would sit at the end, outside the sorted order.
class UniqueValues
{
public:
    // Returns the value the binding drives and adds it when it is new. The reference points into
    // the array, and a later call that adds a value can move that array, so it must not be kept
    // across calls.
    UniqueValue& Find(const GenericBinding& binding)
    {
        // The path fills the upper half and the attribute the lower, with Euler counted as
        // rotation: path 0x12 with attribute 4 gives 0x1200000002. Values that differ only in
        // class, script or custom type share a key, hence the multimap and the SameValue check.
        const uint64_t key = (uint64_t(binding.path) << 32) | RotationAsOne(binding.attribute);
        auto range = m_ByKey.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (SameValue(m_Values[it->second].binding, binding))
                return m_Values[it->second];
        m_ByKey.emplace(key, m_Values.size());
        UniqueValue& value = m_Values.emplace_back();
        value.binding = binding;
        value.order = uint32_t(m_Values.size() - 1);
        return value;
    }
    // After sorting the values lie in their final order; the lookup follows them.
    void Sort()
    {
        // Stable by the order first seen, without the library's scratch buffer.
        std::sort(m_Values.begin(), m_Values.end(), [](const UniqueValue& x, const UniqueValue& y) {
            // When neither value sorts before the other, the one seen first wins, so equal input
            // gives an equal layout.
            if (SortsBefore(x, y))
                return true;
            return !SortsBefore(y, x) && x.order < y.order;
        });
        // The map stores array positions, which the sort has just changed.
        m_ByKey.clear();
        for (size_t i = 0; i < m_Values.size(); ++i)
            m_ByKey.emplace((uint64_t(m_Values[i].binding.path) << 32) | RotationAsOne(m_Values[i].binding.attribute), i);
    }
    dynamic_array<UniqueValue>& Values() { return m_Values; }

private:
    // The build's scratch: temporary memory, freed before the build returns.
    dynamic_array<UniqueValue> m_Values{kMemTempAlloc};
    std::unordered_multimap<uint64_t, size_t, std::hash<uint64_t>, std::equal_to<uint64_t>,
        LabelAllocator<std::pair<const uint64_t, size_t>, kMemTempAlloc>>
        m_ByKey;
};

// Copies the bytes as they are, so T must be trivially copyable. An empty list gives null without
// being a failure; failed is only ever set, never cleared, so one flag can collect the outcome of
// several calls.
template<typename T>
T* CopyToAllocator(const dynamic_array<T>& values, RuntimeAllocator& allocator, bool& failed)
{
    if (values.empty())
        return nullptr;
    T* copy = static_cast<T*>(allocator.Allocate(values.size() * sizeof(T), alignof(T)));
    if (copy == nullptr)
    {
        failed = true;
        return nullptr;
    }
    memcpy(copy, values.data(), values.size() * sizeof(T));
    return copy;
}

// Reports failure like CopyToAllocator. A count of 0 gives null, which is harmless because no
// value then has an index into that map.
int16_t* NewMap(size_t count, int16_t fill, RuntimeAllocator& allocator, bool& failed)
{
    if (count == 0)
        return nullptr;
    int16_t* map = static_cast<int16_t*>(allocator.Allocate(count * sizeof(int16_t), alignof(int16_t)));
    if (map == nullptr)
    {
        failed = true;
        return nullptr;
    }
    std::fill(map, map + count, fill);
    return map;
}
} // namespace

// Hands on the maps and the clip's object list by address, so the result is usable only as long as
// the bound clip's set and the clip's list exist.
ClipValueBinding ClipValueBindingOf(const BoundClip& bound)
{
    ClipValueBinding binding;
    binding.m_PositionCurves = bound.m_PositionIndex;
    binding.m_QuaternionCurves = bound.m_QuaternionIndex;
    binding.m_EulerCurves = bound.m_EulerIndex;
    binding.m_EulerOrders = bound.m_EulerOrder;
    binding.m_ScaleCurves = bound.m_ScaleIndex;
    binding.m_FloatCurves = bound.m_FloatIndex;
    binding.m_IntCurves = bound.m_IntIndex;
    binding.m_IntReferenceFlags = bound.m_IntFlags;
    binding.m_ReferenceTable = static_cast<const uint8_t*>(bound.m_ClipData);
    binding.m_ReferenceTableCount = bound.m_ClipDataCount;
    return binding;
}

// Also fixes how many floats each constant transform value occupies in constantValues, so a reader
// must step through that array with the same counts.
int32_t GetTransformBindingValueCount(uint32_t attribute)
{
    if (attribute == kRotationAttribute)
        return 4;
    if (attribute == kPositionAttribute || attribute == kScaleAttribute || attribute == kEulerAttribute)
        return 3;
    return 1;
}

// Returns null only when an allocation fails. The records stay parallel to the clips argument: an
// unusable clip keeps its position with empty maps, so an index into one is an index into the
// other.
ClipBindingSet* BuildClipBindingSet(const dynamic_array<AnimationClip*>& clips, RuntimeAllocator& allocator)
{
    BoundClipSet* clipSet = CreateBoundClipSet(uint32_t(clips.size()), allocator);
    if (clipSet == nullptr)
        return nullptr;
    clipSet->m_BinderIndex = 4;
    dynamic_array<const ClipMuscleConstant*> muscles(kMemTempAlloc);
    muscles.resize_initialized(clips.size(), nullptr);
    for (size_t i = 0; i < clips.size(); ++i)
    {
        BoundClip& record = clipSet->m_Clips[i];
        record.m_Clip = clips[i];
        muscles[i] = UsableMuscleClip(clips[i]);
        if (muscles[i] == nullptr)
            continue;
        const auto& references = clips[i]->GetBindingConstant().pptrCurveMapping;
        // The object list is not copied. The record points into the clip, which must therefore
        // outlive the set and leave its list unchanged.
        record.m_ClipData = references.data();
        record.m_ClipDataCount = uint32_t(references.size());
        if (muscles[i]->HasMotionCurves() || muscles[i]->HasRootCurves())
            clipSet->m_HasRootMotion = true;
    }

    // Phase 1: the distinct values, constant or animated.
    UniqueValues unique;
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const ClipMuscleConstant* muscle = muscles[i];
        if (muscle == nullptr)
            continue;
        const Clip& clip = *muscle->m_Clip;
        // A clip numbers its curves streamed first, then dense, then constant. Curves below this
        // sum are animated; the rest index the constant data after subtracting it.
        const int32_t animated = int32_t(clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount);
        int32_t c = 0;
        for (const GenericBinding& binding : clips[i]->GetBindingConstant().genericBindings)
        {
            UniqueValue& value = unique.Find(binding);
            const int32_t count = CurveCount(binding);
            // One clip that animates the value settles it for all clips. Values that are not
            // transforms count as animated even when their curve is constant.
            if (c < animated || !IsTransform(binding))
                value.state = kStateAnimated;
            else if (value.state != kStateAnimated)
            {
                float constants[4] = {0, 0, 0, 0};
                for (int32_t k = 0; k < count && k < 4; ++k)
                {
                    // With 10 streamed and 5 dense curves, a position starting at curve 17 reads
                    // constants 2, 3 and 4. Places past the end of the constant data count as 0.
                    const uint32_t at = uint32_t(c - animated + k);
                    constants[k] = at < clip.m_ConstantClip.curveCount ? clip.m_ConstantClip.data[at] : 0.0f;
                }
                // The first clip that holds the value constant supplies the reference; later clips
                // are compared with it, not with each other.
                if (value.state == kStateUnset)
                {
                    value.state = kStateConstant;
                    memcpy(value.constants, constants, sizeof(constants));
                }
                else
                    for (int32_t k = 0; k < count && k < 4; ++k)
                    {
                        // Within the tolerance as a squared difference: 3 and 3.00001
                        // agree, 3 and 3.1 do not.
                        const float d = value.constants[k] - constants[k];
                        // Written as a negated test so that a NaN difference, for which every
                        // comparison is false, also makes the value animated.
                        if (!(d * d <= kConstantTolerance))
                            value.state = kStateAnimated;
                    }
            }
            c += count;
        }
    }
    // The indices assigned next are counted in this order, so no value may be added after this
    // point.
    unique.Sort();

    // Phase 2: value types and indices in the sorted order.
    dynamic_array<GenericBinding> floats(kMemTempAlloc), ints(kMemTempAlloc), pptrs(kMemTempAlloc);
    dynamic_array<TransformBindingKey> transforms(kMemTempAlloc);
    dynamic_array<float> constants(kMemTempAlloc);
    int64_t animatedTransforms = 0;
    int32_t positions = 0, rotations = 0, scales = 0;
    for (UniqueValue& value : unique.Values())
    {
        const GenericBinding& binding = value.binding;
        if (IsTransform(binding))
        {
            const uint32_t attribute = RotationAsOne(binding.attribute);
            value.type = attribute == kPositionAttribute ? kPositionType : attribute == kRotationAttribute ? kQuaternionType
                : attribute == kScaleAttribute                                                             ? kScaleType
                                                                                                           : kLastType;
            // Each type counts on its own, through animated and constant values alike. A transform
            // binding with any other attribute gets -1 and no map, yet still takes a place in the
            // transform list.
            value.index = value.type == kPositionType ? positions++ : value.type == kQuaternionType ? rotations++ : value.type == kScaleType ? scales++ : -1;
            transforms.push_back(TransformBindingKey{binding.path, binding.attribute});
            // Animated values come first, so the last assignment leaves the length of the animated
            // prefix.
            if (value.state == kStateAnimated)
                animatedTransforms = int64_t(transforms.size());
            else
                constants.insert(constants.end(), value.constants, value.constants + GetTransformBindingValueCount(binding.attribute));
        }
        else if (binding.isIntCurve && !binding.isPPtrCurve)
        {
            value.type = kInt32Type;
            value.index = int32_t(ints.size());
            ints.push_back(binding);
        }
        else if (binding.isPPtrCurve)
        {
            value.type = kInt32Type;
            value.index = int32_t(pptrs.size()); // moved behind the integers below
            pptrs.push_back(binding);
        }
        else if (IsMuscle(binding))
        {
            value.type = kLastType;
            value.index = -1;
        }
        else
        {
            value.type = kFloatType;
            value.index = int32_t(floats.size());
            floats.push_back(binding);
        }
    }
    // Integer values are numbered as the value array lists them: integers, then
    // object references.
    for (UniqueValue& value : unique.Values())
        if (value.type == kInt32Type && value.binding.isPPtrCurve)
            value.index += int32_t(ints.size());

    // Phase 3: the clips' maps.
    bool failed = false;
    // Integers and object references share one index range and therefore one map; m_IntFlags tells
    // them apart.
    const size_t intValues = ints.size() + pptrs.size();
    for (size_t i = 0; i < clips.size() && !failed; ++i)
    {
        const ClipMuscleConstant* muscle = muscles[i];
        if (muscle == nullptr)
            continue;
        BoundClip& record = clipSet->m_Clips[i];
        // A value the clip has no curve for keeps -1. Rotations get two curve maps over the same
        // indices, since a clip may supply either form.
        record.m_PositionIndex = NewMap(size_t(positions), -1, allocator, failed);
        record.m_QuaternionIndex = NewMap(size_t(rotations), -1, allocator, failed);
        record.m_EulerIndex = NewMap(size_t(rotations), -1, allocator, failed);
        record.m_EulerOrder = NewMap(size_t(rotations), 0, allocator, failed);
        record.m_ScaleIndex = NewMap(size_t(scales), -1, allocator, failed);
        record.m_FloatIndex = NewMap(floats.size(), -1, allocator, failed);
        record.m_IntIndex = NewMap(intValues, -1, allocator, failed);
        record.m_IntFlags = NewMap(intValues, 0, allocator, failed);
        // Some of the maps may be null at this point, so nothing may be written to them.
        if (failed)
            break;
        int32_t c = 0;
        int32_t used = 0;
        for (const GenericBinding& binding : clips[i]->GetBindingConstant().genericBindings)
        {
            // Every binding here went through Find in the first phase, so this only looks up and
            // adds nothing.
            const UniqueValue& value = unique.Find(binding);
            // The conversion cannot lose bits: UsableMuscleClip turned away clips whose curve
            // numbers go beyond 32767.
            const int16_t at = int16_t(c);
            bool mapped = true;
            switch (value.type)
            {
                case kFloatType: record.m_FloatIndex[value.index] = at; break;
                case kInt32Type:
                    record.m_IntIndex[value.index] = at;
                    record.m_IntFlags[value.index] = binding.isPPtrCurve ? 1 : 0;
                    break;
                case kPositionType: record.m_PositionIndex[value.index] = at; break;
                case kQuaternionType:
                    if (binding.attribute == kRotationAttribute)
                        record.m_QuaternionIndex[value.index] = at;
                    else
                    {
                        // An Euler curve also needs its rotation order, which differs per clip and
                        // so is kept beside the curve number instead of in the shared value.
                        record.m_EulerIndex[value.index] = at;
                        record.m_EulerOrder[value.index] = int16_t(binding.customType);
                    }
                    break;
                case kScaleType: record.m_ScaleIndex[value.index] = at; break;
                default: mapped = false; break;
            }
            // Unmapped bindings advance the number too. A position, a muscle and a rotation start
            // at curves 0, 3 and 4, and used ends at 8; with the muscle last, the rotation would
            // start at 3 and used would stop at 7.
            c += CurveCount(binding);
            // The clip's own count reaches the last curve a value write reads, constant
            // ones included: the sampler fills no more than that.
            if (mapped)
                used = c;
        }
        // The muscle clip's own curve numbers must be covered as well: if the last mapped curve is
        // 40 and an index is 57, the count becomes 58. An index of -1 changes nothing.
        for (int32_t index : muscle->m_IndexArray)
            used = std::max(used, index + 1);
        record.m_Word = uint64_t(used);
    }

    // The value array: floats, integers, object references, transforms.
    const uint32_t total = uint32_t(floats.size() + intValues + transforms.size());
    ValueArrayConstant* values = failed ? nullptr : CreateValueArrayConstant(kFloatType, total, allocator);
    if (values == nullptr && !failed)
        failed = true;
    if (!failed)
    {
        // Each entry holds an id, a type and an index within that type. The id is the attribute
        // for ordinary values and the path hash for transforms.
        ValueConstant* entries = values->m_ValueArray.Get();
        uint32_t e = 0;
        for (size_t i = 0; i < floats.size(); ++i, ++e)
            entries[e] = ValueConstant{floats[i].attribute, kFloatType, uint32_t(i)};
        for (size_t i = 0; i < ints.size(); ++i, ++e)
            entries[e] = ValueConstant{ints[i].attribute, kInt32Type, uint32_t(i)};
        // The same shift as in the maps: with 3 integers the first reference has index 3.
        for (size_t i = 0; i < pptrs.size(); ++i, ++e)
            entries[e] = ValueConstant{pptrs[i].attribute, kInt32Type, uint32_t(ints.size() + i)};
        // Counts positions, rotations and scales again in list order, which reproduces the indices
        // the maps were built with.
        uint32_t perType[3] = {0, 0, 0};
        for (const TransformBindingKey& key : transforms)
        {
            const uint32_t attribute = RotationAsOne(key.attribute);
            // Relies on the position, quaternion and scale types being consecutive in that order,
            // matching attributes 1, 2 and 3.
            if (attribute >= kPositionAttribute && attribute <= kScaleAttribute)
                entries[e] = ValueConstant{key.path, kPositionType + (attribute - 1), perType[attribute - 1]++};
            else
                entries[e] = ValueConstant{key.path, kFloatType, e};
            ++e;
        }
        clipSet->m_ValueConstant = values;
        clipSet->m_GravityWeightIndex = ValueArrayConstant::FindValueIndex(values, GetBuiltinValueID(43));
    }

    ClipBindingSet* set = nullptr;
    if (!failed)
    {
        void* memory = allocator.Allocate(sizeof(ClipBindingSet), 8);
        set = memory != nullptr ? new (memory) ClipBindingSet() : nullptr;
        failed = set == nullptr;
    }
    if (!failed)
    {
        // From here on the clip set belongs to the new set, so a failed copy below is undone by
        // destroying the set alone.
        set->clipSet = clipSet;
        set->floatBindingCount = floats.size();
        set->floatBindings = CopyToAllocator(floats, allocator, failed);
        set->intBindingCount = ints.size();
        set->intBindings = CopyToAllocator(ints, allocator, failed);
        set->pptrBindingCount = pptrs.size();
        set->pptrBindings = CopyToAllocator(pptrs, allocator, failed);
        set->animatedTransformCount = animatedTransforms;
        set->transformBindingCount = transforms.size();
        set->transformBindings = CopyToAllocator(transforms, allocator, failed);
        set->constantValueCount = constants.size();
        set->constantValues = CopyToAllocator(constants, allocator, failed);
        if (failed)
        {
            DestroyClipBindingSet(set, allocator);
            return nullptr;
        }
        return set;
    }
    // Reached only when the failure came before a set existed to take over the clip set.
    DestroyBoundClipSet(clipSet, allocator);
    return nullptr;
}

// An id that is 0, missing or not an animation clip becomes a null entry instead of being dropped,
// which keeps the records aligned with the ids.
ClipBindingSet* BuildClipBindingSet(const dynamic_array<int32_t>& clipIDs, RuntimeAllocator& allocator)
{
    dynamic_array<AnimationClip*> clips(kMemDynamicArray);
    clips.reserve(clipIDs.size());
    for (int32_t id : clipIDs)
        clips.push_back(id != 0 ? dynamic_cast<AnimationClip*>(PPtr<Object>(id).Get()) : nullptr);
    return BuildClipBindingSet(clips, allocator);
}

// Takes null. The set was built by placement new in allocator memory, so its destructor is called
// by hand, and its memory goes last because the members are read until then.
void DestroyClipBindingSet(ClipBindingSet* set, RuntimeAllocator& allocator)
{
    if (set == nullptr)
        return;
    allocator.Deallocate(set->floatBindings);
    allocator.Deallocate(set->pptrBindings);
    allocator.Deallocate(set->intBindings);
    allocator.Deallocate(set->transformBindings);
    allocator.Deallocate(set->constantValues);
    DestroyBoundClipSet(set->clipSet, allocator);
    set->~ClipBindingSet();
    allocator.Deallocate(set);
}

// The override is looked up on each call, so the answer can change when that object disappears.
// Its type is not checked here.
int32_t AnimationClipOverride::GetEffectiveClip() const
{
    return m_OverrideClip != 0 && PPtr<Object>(m_OverrideClip).Get() != nullptr ? m_OverrideClip : m_OriginalClip;
}
