#pragma once

// Value arrays: the controller parameters, clip-driven property values and bound
// transform values of the animation runtime, described by an immutable constant and
// held per instance in one relocatable block.

#include "Modules/animation/runtime/blob/BlobTransfer.h"

#include <cstddef>
#include <cstdint>

enum ValueType : uint32_t
{
    kFloatType = 1,
    kInt32Type = 3,
    kBoolType = 4,
    kPositionType = 6,
    kQuaternionType = 7,
    kScaleType = 8,
    kTriggerType = 9,
    kLastType = 10,
};

struct ValueConstant
{
    static const char* GetTypeString() { return "ValueConstant"; }
    static constexpr size_t kMinimumSerializedSize = 12;
    uint32_t m_ID = 0;
    uint32_t m_Type = kLastType;
    uint32_t m_Index = 0;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_Index, "m_Index");
    }
};

struct ValueArrayConstant
{
    static const char* GetTypeString() { return "ValueArrayConstant"; }
    uint32_t m_Count = 0;
    OffsetPtr<ValueConstant> m_ValueArray;

    // The first entry with the id, -1 when none (or no constant).
    static int32_t FindValueIndex(const ValueArrayConstant* constant, uint32_t id);

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(m_Count, m_ValueArray, "m_ValueArray", transfer);
    }
};
static_assert(sizeof(ValueArrayConstant) == 16, "a count and an offset pointer");

struct ValueArray
{
    static const char* GetTypeString() { return "ValueArray"; }
    uint32_t m_PositionCount = 0;
    OffsetPtr<float4> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<float4> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<float4> m_ScaleValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_FloatValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<int32_t> m_IntValues;
    uint32_t m_BoolCount = 0;
    OffsetPtr<bool> m_BoolValues;

    // Positions and scales are stored as three floats each (their fourth lane is not
    // part of the value); the image keeps the 16-byte slots. Reading sizes each array
    // to its stored count through the back end's allocator.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // The same offset field seen with float3 elements (same size and alignment).
        OffsetPtr<float3>* positions = reinterpret_cast<OffsetPtr<float3>*>(&m_PositionValues);
        OffsetPtr<float3>* scales = reinterpret_cast<OffsetPtr<float3>*>(&m_ScaleValues);
        TransferBlobArray(m_PositionCount, *positions, "m_PositionValues", transfer);
        TransferBlobArray(m_QuaternionCount, m_QuaternionValues, "m_QuaternionValues", transfer);
        TransferBlobArray(m_ScaleCount, *scales, "m_ScaleValues", transfer);
        TransferBlobArray(m_FloatCount, m_FloatValues, "m_FloatValues", transfer);
        TransferBlobArray(m_IntCount, m_IntValues, "m_IntValues", transfer);
        TransferBlobArray(m_BoolCount, m_BoolValues, "m_BoolValues", transfer);
        AlignBlobStream(transfer);
    }
};
static_assert(sizeof(ValueArray) == 96, "six count and pointer pairs");
static_assert(sizeof(float3) == sizeof(float4) && alignof(float3) == alignof(float4), "positions are stored in float4 slots");

struct ValueArrayMask
{
    uint32_t m_PositionCount = 0;
    OffsetPtr<bool> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<bool> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<bool> m_ScaleValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<bool> m_FloatValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<bool> m_IntValues;
};

// Note the order: int before float, unlike the value array and the mask.
struct ValueArrayWeight
{
    uint32_t m_PositionCount = 0;
    OffsetPtr<float> m_PositionValues;
    uint32_t m_QuaternionCount = 0;
    OffsetPtr<float> m_QuaternionValues;
    uint32_t m_ScaleCount = 0;
    OffsetPtr<float> m_ScaleValues;
    uint32_t m_IntCount = 0;
    OffsetPtr<float> m_IntValues;
    uint32_t m_FloatCount = 0;
    OffsetPtr<float> m_FloatValues;
};

// Creation returns null, having freed what it took, when the allocator runs dry.
ValueArrayConstant* CreateValueArrayConstant(uint32_t type, uint32_t count, RuntimeAllocator& allocator);
bool InitValueArrayConstant(ValueArrayConstant* constant, uint32_t type, uint32_t count, RuntimeAllocator& allocator);
ValueArrayConstant* CreateValueArrayConstantFromTypes(const uint32_t* types, uint32_t count, RuntimeAllocator& allocator);
ValueArrayConstant* CopyValueArrayConstant(const ValueArrayConstant& source, uint32_t count, RuntimeAllocator& allocator);
void DestroyValueArrayConstant(ValueArrayConstant* constant, RuntimeAllocator& allocator);

ValueArray* CreateValueArray(const ValueArrayConstant* constant, RuntimeAllocator& allocator);
ValueArray* CreateFloatValueArray(const ValueArrayConstant* constant, RuntimeAllocator& allocator);
// The whole block goes with the record.
inline RuntimeAllocator& CallOptionalAllocatorFree(ValueArray* values, RuntimeAllocator& allocator)
{
    return CallOptionalAllocatorFree(static_cast<void*>(values), allocator);
}

void ValueArrayCopy(const ValueArray& source, ValueArray& destination);
void ValueArrayCopyFloats(const ValueArray& source, ValueArray& destination);
void ValueArrayCopyMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
void ValueArrayCopyFloatsMasked(const ValueArray& source, ValueArray& destination, const ValueArrayMask& mask);
void ValueArrayCopyToMapped(const ValueArrayConstant& constantA, const ValueArray& valuesA, const ValueArrayConstant& constantB, ValueArray& valuesB,
    const int32_t* map);
void ValueArrayCopyFromMapped(const ValueArrayConstant& constantB, const ValueArray& valuesB, const ValueArrayConstant& constantA, ValueArray& valuesA,
    const int32_t* map);
void ValueArrayCopyTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArray& source, ValueArray& destination);

ValueArrayMask* CreateValueArrayMask(const ValueArrayConstant* constant, RuntimeAllocator& allocator);
void DestroyValueArrayMask(ValueArrayMask* mask, RuntimeAllocator& allocator);
void ValueArrayMaskSet(ValueArrayMask& mask, bool value);
void ValueArrayMaskClear(ValueArrayMask& mask);
void ValueArrayMaskSetFloats(ValueArrayMask& mask, bool value);
void ValueArrayMaskClearFloats(ValueArrayMask& mask);
void ValueArrayMaskCopy(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskCopyFloats(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskOr(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskOrFloats(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskAnd(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskAndFloats(const ValueArrayMask& source, ValueArrayMask& destination);
void ValueArrayMaskInvert(ValueArrayMask& mask);
void ValueArrayMaskInvertFloats(ValueArrayMask& mask);
void ValueArrayMaskSetTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, ValueArrayMask& mask, bool value);
void ValueArrayMaskClearTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, ValueArrayMask& mask);
void ValueArrayMaskCopyTransform(int32_t positionIndex, int32_t quaternionIndex, int32_t scaleIndex, const ValueArrayMask& source, ValueArrayMask& destination);

ValueArrayWeight* CreateValueArrayWeight(const ValueArrayConstant* constant, RuntimeAllocator& allocator);
void DestroyValueArrayWeight(ValueArrayWeight* weight, RuntimeAllocator& allocator);
void ValueArrayWeightFill(ValueArrayWeight& weight, float value);

// The names of the runtime's built-in values with their CRC-32 ids, built once on
// first use from any thread.
struct BuiltinValueName
{
    uint32_t id;
    const char* name;
};
constexpr size_t kBuiltinValueNameCount = 103;
const BuiltinValueName* GetBuiltinValueNames();
uint32_t GetBuiltinValueID(size_t index);
