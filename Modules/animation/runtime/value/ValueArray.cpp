#include "Modules/animation/runtime/value/ValueArray.h"

#include "Runtime/utilities/CRC32.h"

#include <cstring>
#include <mutex>
#include <new>

namespace
{
// Entries per storage; bools and triggers share one.
struct StorageCounts
{
    uint32_t position = 0, quaternion = 0, scale = 0, floats = 0, ints = 0, bools = 0;

    explicit StorageCounts(const ValueArrayConstant* constant)
    {
        if (constant == nullptr)
            return;
        const ValueConstant* entries = constant->m_ValueArray.Get();
        for (uint32_t i = 0; entries != nullptr && i < constant->m_Count; ++i)
            if (uint32_t* counter = Counter(entries[i].m_Type))
                ++*counter;
    }

    uint32_t* Counter(uint32_t type)
    {
        switch (type)
        {
            case kFloatType: return &floats;
            case kInt32Type: return &ints;
            case kBoolType:
            case kTriggerType: return &bools;
            case kPositionType: return &position;
            case kQuaternionType: return &quaternion;
            case kScaleType: return &scale;
            default: return nullptr;
        }
    }
};

size_t Align(size_t value, size_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

template<typename T>
void Place(uint8_t* block, size_t& used, uint32_t count, uint32_t& countField, OffsetPtr<T>& pointer)
{
    used = Align(used, alignof(T));
    countField = count;
    pointer.Set(count != 0 ? reinterpret_cast<T*>(block + used) : nullptr);
    used += size_t(count) * sizeof(T);
}

template<typename T>
void Fill(OffsetPtr<T>& pointer, uint32_t count, const T& value)
{
    T* elements = pointer.Get();
    for (uint32_t i = 0; i < count; ++i)
        elements[i] = value;
}

template<typename T>
void CopyLeading(uint32_t sourceCount, const OffsetPtr<T>& source, uint32_t destinationCount, const OffsetPtr<T>& destination)
{
    const uint32_t count = sourceCount < destinationCount ? sourceCount : destinationCount;
    if (count != 0)
        memcpy(destination.Get(), source.Get(), size_t(count) * sizeof(T));
}

template<typename T>
void CopyMasked(const OffsetPtr<T>& source, uint32_t destinationCount, const OffsetPtr<T>& destination, const OffsetPtr<bool>& mask)
{
    const T* from = source.Get();
    T* to = destination.Get();
    const bool* flags = mask.Get();
    for (uint32_t i = 0; i < destinationCount; ++i)
        if (flags[i])
            to[i] = from[i];
}

ValueArray* CreateValueArrayWithCounts(const StorageCounts& counts, RuntimeAllocator& allocator)
{
    const size_t size = sizeof(ValueArray) + 16 * (size_t(counts.position) + counts.quaternion + counts.scale) + 4 * (size_t(counts.floats) + counts.ints) +
        counts.bools;
    void* memory = allocator.Allocate(size, 64);
    if (memory == nullptr)
        return nullptr;
    uint8_t* block = static_cast<uint8_t*>(memory);
    ValueArray* values = new (block) ValueArray;
    size_t used = sizeof(ValueArray);
    Place(block, used, counts.position, values->m_PositionCount, values->m_PositionValues);
    Place(block, used, counts.quaternion, values->m_QuaternionCount, values->m_QuaternionValues);
    Place(block, used, counts.scale, values->m_ScaleCount, values->m_ScaleValues);
    Place(block, used, counts.floats, values->m_FloatCount, values->m_FloatValues);
    Place(block, used, counts.ints, values->m_IntCount, values->m_IntValues);
    Place(block, used, counts.bools, values->m_BoolCount, values->m_BoolValues);
    Fill(values->m_PositionValues, counts.position, float4{0, 0, 0, 0});
    Fill(values->m_QuaternionValues, counts.quaternion, float4{0, 0, 0, 1});
    Fill(values->m_ScaleValues, counts.scale, float4{1, 1, 1, 1});
    Fill(values->m_FloatValues, counts.floats, 0.0f);
    Fill(values->m_IntValues, counts.ints, int32_t(0));
    Fill(values->m_BoolValues, counts.bools, false);
    return values;
}

// The five pairs of a mask in record order.
struct MaskPart
{
    uint32_t count;
    bool* values;
};
void MaskParts(const ValueArrayMask& mask, MaskPart (&parts)[5])
{
    parts[0] = {mask.m_PositionCount, mask.m_PositionValues.Get()};
    parts[1] = {mask.m_QuaternionCount, mask.m_QuaternionValues.Get()};
    parts[2] = {mask.m_ScaleCount, mask.m_ScaleValues.Get()};
    parts[3] = {mask.m_FloatCount, mask.m_FloatValues.Get()};
    parts[4] = {mask.m_IntCount, mask.m_IntValues.Get()};
}

template<typename Operation>
void ForEachMaskPair(const ValueArrayMask& source, ValueArrayMask& destination, bool floatsOnly, Operation operation)
{
    MaskPart from[5], to[5];
    MaskParts(source, from);
    MaskParts(destination, to);
    for (int part = floatsOnly ? 3 : 0; part < (floatsOnly ? 4 : 5); ++part)
        for (uint32_t i = 0; i < to[part].count; ++i)
            to[part].values[i] = operation(from[part].values[i], to[part].values[i]);
}

template<typename Operation>
void ForEachMaskEntry(ValueArrayMask& mask, bool floatsOnly, Operation operation)
{
    MaskPart parts[5];
    MaskParts(mask, parts);
    for (int part = floatsOnly ? 3 : 0; part < (floatsOnly ? 4 : 5); ++part)
        for (uint32_t i = 0; i < parts[part].count; ++i)
            parts[part].values[i] = operation(parts[part].values[i]);
}

// Copies one value between the arrays of two value arrays by type.
void CopyEntry(uint32_t type, const ValueArray& from, uint32_t fromIndex, ValueArray& to, uint32_t toIndex)
{
    switch (type)
    {
        case kPositionType: to.m_PositionValues[toIndex] = from.m_PositionValues[fromIndex]; break;
        case kQuaternionType: to.m_QuaternionValues[toIndex] = from.m_QuaternionValues[fromIndex]; break;
        case kScaleType: to.m_ScaleValues[toIndex] = from.m_ScaleValues[fromIndex]; break;
        case kFloatType: to.m_FloatValues[toIndex] = from.m_FloatValues[fromIndex]; break;
        case kInt32Type: to.m_IntValues[toIndex] = from.m_IntValues[fromIndex]; break;
        case kBoolType:
        case kTriggerType: to.m_BoolValues[toIndex] = from.m_BoolValues[fromIndex]; break;
        default: break;
    }
}

// Copies each entry of A that map[i] pairs with an entry of B of the same type (-1:
// none): from A to B when aToB, else from B to A.
void CopyMappedEntries(const ValueArrayConstant& constantA, const ValueArrayConstant& constantB, const int32_t* map, const ValueArray& from, ValueArray& to,
    bool aToB)
{
    const ValueConstant* entriesA = constantA.m_ValueArray.Get();
    const ValueConstant* entriesB = constantB.m_ValueArray.Get();
    for (uint32_t i = 0; i < constantA.m_Count; ++i)
    {
        const int32_t j = map[i];
        if (j == -1 || entriesB[j].m_Type != entriesA[i].m_Type)
            continue;
        const uint32_t indexA = entriesA[i].m_Index, indexB = entriesB[j].m_Index;
        CopyEntry(entriesA[i].m_Type, from, aToB ? indexA : indexB, to, aToB ? indexB : indexA);
    }
}

// A mask or weight record (Record, of Element values) for the constant's counts: one
// zeroed block holds the parts in the order positions, quaternions, scales, floats,
// ints (the records list ints before floats). Null, with nothing left allocated, when
// an allocation fails; a record of no values has no block.
template<typename Record, typename Element>
Record* CreatePartRecord(const ValueArrayConstant* constant, RuntimeAllocator& allocator)
{
    const StorageCounts counts(constant);
    void* memory = allocator.Allocate(sizeof(Record), alignof(Record));
    if (memory == nullptr)
        return nullptr;
    Record* record = new (memory) Record;
    const size_t total = size_t(counts.position) + counts.quaternion + counts.scale + counts.floats + counts.ints;
    if (total == 0)
        return record;
    Element* block = static_cast<Element*>(allocator.Allocate(total * sizeof(Element), alignof(Element)));
    if (block == nullptr)
    {
        allocator.Deallocate(record);
        return nullptr;
    }
    for (size_t i = 0; i < total; ++i)
        block[i] = Element();
    Element* at = block;
    const auto place = [&at](uint32_t count, uint32_t& countField, OffsetPtr<Element>& pointer) {
        countField = count;
        pointer.Set(at);
        at += count;
    };
    place(counts.position, record->m_PositionCount, record->m_PositionValues);
    place(counts.quaternion, record->m_QuaternionCount, record->m_QuaternionValues);
    place(counts.scale, record->m_ScaleCount, record->m_ScaleValues);
    place(counts.floats, record->m_FloatCount, record->m_FloatValues);
    place(counts.ints, record->m_IntCount, record->m_IntValues);
    return record;
}

// Copies one transform's position, rotation and scale entries (-1: that part has none)
// between two records of the same layout (value arrays, masks).
template<typename Record>
void CopyTransformParts(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const Record& source, Record& destination)
{
    if (positionIndex != -1)
        destination.m_PositionValues[positionIndex] = source.m_PositionValues[positionIndex];
    if (quaternionIndex != -1)
        destination.m_QuaternionValues[quaternionIndex] = source.m_QuaternionValues[quaternionIndex];
    if (scaleIndex != -1)
        destination.m_ScaleValues[scaleIndex] = source.m_ScaleValues[scaleIndex];
}

// Frees a record CreatePartRecord made (its block starts at the positions); null is none.
template<typename Record>
void DestroyPartRecord(Record* record, RuntimeAllocator& allocator)
{
    if (record == nullptr)
        return;
    CallOptionalAllocatorFree(record->m_PositionValues.Get(), allocator);
    allocator.Deallocate(record);
}
}

int32_t ValueArrayConstant::FindValueIndex(const ValueArrayConstant* constant, uint32_t id)
{
    if (constant == nullptr)
        return -1;
    const ValueConstant* entries = constant->m_ValueArray.Get();
    for (uint32_t i = 0; entries != nullptr && i < constant->m_Count; ++i)
        if (entries[i].m_ID == id)
            return int32_t(i);
    return -1;
}

bool InitValueArrayConstant(ValueArrayConstant* constant, uint32_t type, uint32_t count, RuntimeAllocator& allocator)
{
    constant->m_Count = 0;
    constant->m_ValueArray.Set(nullptr);
    if (count == 0)
        return true;
    void* memory = allocator.Allocate(size_t(count) * sizeof(ValueConstant), alignof(ValueConstant));
    if (memory == nullptr)
        return false;
    ValueConstant* entries = static_cast<ValueConstant*>(memory);
    for (uint32_t i = 0; i < count; ++i)
        new (entries + i) ValueConstant{0, type, i};
    constant->m_ValueArray.Set(entries);
    constant->m_Count = count;
    return true;
}

ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, RuntimeAllocator& allocator)
{
    void* memory = allocator.Allocate(sizeof(ValueArrayConstant), alignof(ValueArrayConstant));
    if (memory == nullptr)
        return nullptr;
    ValueArrayConstant* constant = new (memory) ValueArrayConstant;
    if (!InitValueArrayConstant(constant, type, count, allocator))
    {
        allocator.Deallocate(constant);
        return nullptr;
    }
    return constant;
}

ValueArrayConstant* CreateValueArrayConstantFromTypes(const uint32_t* types, uint32_t count, RuntimeAllocator& allocator)
{
    ValueArrayConstant* constant = CreateValueArrayConstant(kLastType, count, allocator);
    if (constant == nullptr)
        return nullptr;
    StorageCounts next(nullptr);
    ValueConstant* entries = constant->m_ValueArray.Get();
    for (uint32_t i = 0; i < count; ++i)
    {
        entries[i].m_Type = types[i];
        uint32_t* counter = next.Counter(types[i]);
        entries[i].m_Index = counter != nullptr ? (*counter)++ : 0;
    }
    return constant;
}

ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& source, uint32_t count, RuntimeAllocator& allocator)
{
    ValueArrayConstant* constant = CreateValueArrayConstant(kLastType, count, allocator);
    if (constant != nullptr && count != 0)
        memcpy(constant->m_ValueArray.Get(), source.m_ValueArray.Get(), size_t(count) * sizeof(ValueConstant));
    return constant;
}

void DestroyValueArrayConstant(ValueArrayConstant* constant, RuntimeAllocator& allocator)
{
    if (constant == nullptr)
        return;
    CallOptionalAllocatorFree(constant->m_ValueArray.Get(), allocator);
    allocator.Deallocate(constant);
}

ValueArray* CreateValueArray(const ValueArrayConstant* constant, RuntimeAllocator& allocator)
{
    return CreateValueArrayWithCounts(StorageCounts(constant), allocator);
}

ValueArray* CreateFloatValueArray(const ValueArrayConstant* constant, RuntimeAllocator& allocator)
{
    StorageCounts counts(nullptr);
    counts.floats = StorageCounts(constant).floats;
    return CreateValueArrayWithCounts(counts, allocator);
}

void ValueArrayCopy(const ValueArray& source, ValueArray& destination)
{
    CopyLeading(source.m_PositionCount, source.m_PositionValues, destination.m_PositionCount, destination.m_PositionValues);
    CopyLeading(source.m_QuaternionCount, source.m_QuaternionValues, destination.m_QuaternionCount, destination.m_QuaternionValues);
    CopyLeading(source.m_ScaleCount, source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues);
    CopyLeading(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues);
    CopyLeading(source.m_IntCount, source.m_IntValues, destination.m_IntCount, destination.m_IntValues);
    CopyLeading(source.m_BoolCount, source.m_BoolValues, destination.m_BoolCount, destination.m_BoolValues);
}

void ValueArrayCopyFloats(const ValueArray& source, ValueArray& destination)
{
    CopyLeading(source.m_FloatCount, source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues);
}

void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopyMasked(source.m_PositionValues, destination.m_PositionCount, destination.m_PositionValues, mask.m_PositionValues);
    CopyMasked(source.m_QuaternionValues, destination.m_QuaternionCount, destination.m_QuaternionValues, mask.m_QuaternionValues);
    CopyMasked(source.m_ScaleValues, destination.m_ScaleCount, destination.m_ScaleValues, mask.m_ScaleValues);
    CopyMasked(source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues, mask.m_FloatValues);
    CopyMasked(source.m_IntValues, destination.m_IntCount, destination.m_IntValues, mask.m_IntValues);
}

void ValueArrayCopyFloatsMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask)
{
    CopyMasked(source.m_FloatValues, destination.m_FloatCount, destination.m_FloatValues, mask.m_FloatValues);
}

void ValueArrayCopyToMapped(const ValueArrayConstant& constantA, const ValueArray& valuesA, const ValueArrayConstant& constantB, ValueArray& valuesB,
    const int32_t* map)
{
    CopyMappedEntries(constantA, constantB, map, valuesA, valuesB, true);
}

void ValueArrayCopyFromMapped(const ValueArrayConstant& constantB, const ValueArray& valuesB, const ValueArrayConstant& constantA, ValueArray& valuesA,
    const int32_t* map)
{
    CopyMappedEntries(constantA, constantB, map, valuesB, valuesA, false);
}

void ValueArrayCopyTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& source, ValueArray& destination)
{
    CopyTransformParts(positionIndex, quaternionIndex, scaleIndex, source, destination);
}

ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, RuntimeAllocator& allocator)
{
    return CreatePartRecord<ValueArrayMask, bool>(constant, allocator);
}

void ValueArrayMaskSet(ValueArrayMask& mask, bool value)
{
    ForEachMaskEntry(mask, false, [value](bool) { return value; });
}
void ValueArrayMaskClear(ValueArrayMask& mask)
{
    ValueArrayMaskSet(mask, false);
}
void ValueArrayMaskSetFloats(ValueArrayMask& mask, bool value)
{
    ForEachMaskEntry(mask, true, [value](bool) { return value; });
}
void ValueArrayMaskClearFloats(ValueArrayMask& mask)
{
    ValueArrayMaskSetFloats(mask, false);
}
void ValueArrayMaskCopy(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForEachMaskPair(source, destination, false, [](bool from, bool) { return from; });
}
void ValueArrayMaskCopyFloats(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForEachMaskPair(source, destination, true, [](bool from, bool) { return from; });
}
void ValueArrayMaskOr(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForEachMaskPair(source, destination, false, [](bool from, bool to) { return to || from; });
}
void ValueArrayMaskOrFloats(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForEachMaskPair(source, destination, true, [](bool from, bool to) { return to || from; });
}
void ValueArrayMaskAnd(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForEachMaskPair(source, destination, false, [](bool from, bool to) { return to && from; });
}
void ValueArrayMaskAndFloats(const ValueArrayMask& source, ValueArrayMask& destination)
{
    ForEachMaskPair(source, destination, true, [](bool from, bool to) { return to && from; });
}
void ValueArrayMaskInvert(ValueArrayMask& mask)
{
    ForEachMaskEntry(mask, false, [](bool value) { return !value; });
}
void ValueArrayMaskInvertFloats(ValueArrayMask& mask)
{
    ForEachMaskEntry(mask, true, [](bool value) { return !value; });
}

void DestroyValueArrayMask(ValueArrayMask* mask, RuntimeAllocator& allocator)
{
    DestroyPartRecord(mask, allocator);
}

void ValueArrayMaskSetTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, ValueArrayMask& mask, bool value)
{
    if (positionIndex != -1)
        mask.m_PositionValues[positionIndex] = value;
    if (quaternionIndex != -1)
        mask.m_QuaternionValues[quaternionIndex] = value;
    if (scaleIndex != -1)
        mask.m_ScaleValues[scaleIndex] = value;
}

void ValueArrayMaskClearTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, ValueArrayMask& mask)
{
    ValueArrayMaskSetTransform(positionIndex, quaternionIndex, scaleIndex, mask, false);
}

void ValueArrayMaskCopyTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArrayMask& source, ValueArrayMask& destination)
{
    CopyTransformParts(positionIndex, quaternionIndex, scaleIndex, source, destination);
}

void DestroyValueArrayWeight(ValueArrayWeight* weight, RuntimeAllocator& allocator)
{
    DestroyPartRecord(weight, allocator);
}

void ValueArrayWeightFill(ValueArrayWeight& weight, float value)
{
    const uint32_t counts[5] = {weight.m_PositionCount, weight.m_QuaternionCount, weight.m_ScaleCount, weight.m_IntCount, weight.m_FloatCount};
    float* const arrays[5] = {weight.m_PositionValues.Get(), weight.m_QuaternionValues.Get(), weight.m_ScaleValues.Get(), weight.m_IntValues.Get(),
        weight.m_FloatValues.Get()};
    for (int part = 0; part < 5; ++part)
        for (uint32_t i = 0; i < counts[part]; ++i)
            arrays[part][i] = value;
}

ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, RuntimeAllocator& allocator)
{
    return CreatePartRecord<ValueArrayWeight, float>(constant, allocator);
}

namespace
{
const char* const kBuiltinNames[kBuiltinValueNameCount] = {"T", "Q", "S", "A", "B", "C", "D", "E", "X", "Y", "Z", "W", "Result", "Min", "Max", "Value",
    "MinMin", "MinMax", "MaxMin", "MaxMax", "In", "Out", "RangeA", "RangeB", "RangeC", "RangeD", "RangeE", "WeightA", "WeightB", "WeightC", "WeightD",
    "WeightE", "OutA", "OutB", "OutC", "OutD", "OutE", "Num", "Den", "Rem", "DampTime", "DeltaTime", "PreviousValue", "GravityWeight", "SrcRefX",
    "DstRefX", "SrcPivotX", "DstPivotX", "RefWeight", "PivotWeight", "XI", "XO", "Condition", "StateTime", "StateSpeed", "StateExitTime",
    "DoTransition", "NextStateStartTime", "TransitionDuration", "TransitionOffset", "TransitionStartTime", "StateMachineWeight", "TransitionTime",
    "BlendWeight", "StateWeight", "StabilizeFeet", "RootX", "LeftFoot.WeightT", "LeftFoot.WeightR", "RightFoot.WeightT", "RightFoot.WeightR",
    "ComputeSource", "LookAt", "LeftFootX", "RightFootX", "LeftFootSpeedT", "LeftFootSpeedQ", "RightFootSpeedT", "RightFootSpeedQ", "LeftFootStableT",
    "LeftFootStableQ", "RightFootStableT", "RightFootStableQ", "RootSpeedT", "RootSpeedQ", "RootStableT", "RootStableQ", "LeftFootProjX",
    "RightFootProjX", "PlantFeet", "LeftFootSafeX", "RightFootSafeX", "PositionX", "PositionY", "PositionZ", "QuaternionX", "QuaternionY",
    "QuaternionZ", "QuaternionW", "ScaleX", "ScaleY", "ScaleZ", "DynamicCurve"};

BuiltinValueName g_BuiltinValueNames[kBuiltinValueNameCount];
std::once_flag g_BuiltinValueNamesOnce;

void InitBuiltinValueNames()
{
    for (size_t i = 0; i < kBuiltinValueNameCount; ++i)
    {
        const char* name = kBuiltinNames[i];
        g_BuiltinValueNames[i] = {CRC32End(CRC32Update(CRC32Begin(), name, strlen(name))), name};
    }
}
}

const BuiltinValueName* GetBuiltinValueNames()
{
    std::call_once(g_BuiltinValueNamesOnce, InitBuiltinValueNames);
    return g_BuiltinValueNames;
}

uint32_t GetBuiltinValueID(size_t index)
{
    return GetBuiltinValueNames()[index].id;
}
