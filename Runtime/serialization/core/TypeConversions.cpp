#include "Runtime/serialization/core/TypeConversions.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

#include <algorithm>
#include <cstring>

template<typename Stored>
Stored ReadStoredConversionValue(TypeTreeReadTransfer& transfer)
{
    CachedReader& reader = transfer.GetCachedReader();
    reader.SetPosition(size_t(transfer.GetCurrentPosition()));
    Stored value = 0;
    reader.Read(value);
    if (transfer.IsSwappingBytes())
        SwapEndianBytes(value);
    return value;
}

template int16_t ReadStoredConversionValue<int16_t>(TypeTreeReadTransfer&);
template uint16_t ReadStoredConversionValue<uint16_t>(TypeTreeReadTransfer&);
template int32_t ReadStoredConversionValue<int32_t>(TypeTreeReadTransfer&);
template uint32_t ReadStoredConversionValue<uint32_t>(TypeTreeReadTransfer&);

namespace
{
struct Conversion
{
    const char* storedType;
    const char* fieldType;
    ConversionFunction converter;
};

// Ordered by stored type, then field type (strcmp), so that names from stored trees
// match whether or not they lie in the common string block.
struct ConversionRegistry
{
    explicit ConversionRegistry(MemoryLabel label) : entries(label) {}
    dynamic_array<Conversion> entries;
};

ConversionRegistry* s_Registry = nullptr;

bool ConversionLess(const Conversion& entry, const Conversion& key)
{
    const int stored = strcmp(entry.storedType, key.storedType);
    return stored < 0 || (stored == 0 && strcmp(entry.fieldType, key.fieldType) < 0);
}

ConversionRegistry& GetOrCreateRegistry()
{
    if (s_Registry == nullptr)
        s_Registry = QUARN_NEW(ConversionRegistry, kMemSerialization)(kMemSerialization);
    return *s_Registry;
}

void CreateRegistry(void*)
{
    GetOrCreateRegistry();
}

void DestroyRegistry(void*)
{
    QuarnDelete(s_Registry, kMemSerialization);
    s_Registry = nullptr;
}

RegisterRuntimeInitializeAndCleanup s_RegistryRegistration(CreateRegistry, DestroyRegistry, -1);

// copy, extend and truncate: the integer conversion of the stored value's signedness
// (a stored bool counts as an unsigned byte).
template<typename Stored, typename Field>
bool ConvertInteger(void* field, TypeTreeReadTransfer& transfer)
{
    const Field value = static_cast<Field>(ReadStoredConversionValue<Stored>(transfer));
    memcpy(field, &value, sizeof(Field));
    return true;
}

template<typename Stored>
bool ConvertNonZero(void* field, TypeTreeReadTransfer& transfer)
{
    const uint8_t value = ReadStoredConversionValue<Stored>(transfer) != 0 ? 1 : 0;
    memcpy(field, &value, 1);
    return true;
}

template<typename Stored, typename Field>
bool ConvertFloat(void* field, TypeTreeReadTransfer& transfer)
{
    const Field value = static_cast<Field>(ReadStoredConversionValue<Stored>(transfer));
    memcpy(field, &value, sizeof(Field));
    return true;
}

// One row of integer conversions from Stored, in the registration column order.
template<typename Stored>
void RegisterIntegerRow(const char* storedType, bool toBoolIsCopy)
{
    RegisterTypeConversion(storedType, CommonString::UInt64(), ConvertInteger<Stored, uint64_t>);
    RegisterTypeConversion(storedType, CommonString::SInt64(), ConvertInteger<Stored, int64_t>);
    RegisterTypeConversion(storedType, CommonString::Int(), ConvertInteger<Stored, int32_t>);
    RegisterTypeConversion(storedType, CommonString::UnsignedInt(), ConvertInteger<Stored, uint32_t>);
    RegisterTypeConversion(storedType, CommonString::UInt16(), ConvertInteger<Stored, uint16_t>);
    RegisterTypeConversion(storedType, CommonString::SInt16(), ConvertInteger<Stored, int16_t>);
    RegisterTypeConversion(storedType, CommonString::UInt8(), ConvertInteger<Stored, uint8_t>);
    RegisterTypeConversion(storedType, CommonString::SInt8(), ConvertInteger<Stored, int8_t>);
    RegisterTypeConversion(storedType, CommonString::Bool(), toBoolIsCopy ? ConvertInteger<Stored, uint8_t> : ConvertNonZero<Stored>);
}
}

void RegisterTypeConversion(const char* storedType, const char* fieldType, ConversionFunction converter)
{
    dynamic_array<Conversion>& entries = GetOrCreateRegistry().entries;
    const Conversion key{storedType, fieldType, converter};
    Conversion* found = std::lower_bound(entries.begin(), entries.end(), key, ConversionLess);
    if (found != entries.end() && !ConversionLess(key, *found))
        found->converter = converter;
    else
        entries.insert(found, key);
}

void RegisterPrimitiveTypeConversions()
{
    RegisterTypeConversion(CommonString::Float(), CommonString::Double(), ConvertFloat<float, double>);
    RegisterTypeConversion(CommonString::Double(), CommonString::Float(), ConvertFloat<double, float>);
    RegisterTypeConversion(CommonString::Int(), CommonString::Float(), ConvertFloat<int32_t, float>);
    RegisterIntegerRow<uint64_t>(CommonString::UInt64(), false);
    RegisterIntegerRow<int32_t>(CommonString::Int(), false);
    RegisterIntegerRow<uint32_t>(CommonString::UnsignedInt(), false);
    RegisterIntegerRow<uint16_t>(CommonString::UInt16(), false);
    RegisterIntegerRow<int16_t>(CommonString::SInt16(), false);
    RegisterIntegerRow<uint8_t>(CommonString::UInt8(), false);
    RegisterIntegerRow<int8_t>(CommonString::SInt8(), false);
    RegisterIntegerRow<uint8_t>(CommonString::Bool(), true);
}

ConversionFunction FindTypeConversion(const char* storedType, const char* fieldType)
{
    if (s_Registry == nullptr || storedType == nullptr || fieldType == nullptr)
        return nullptr;
    dynamic_array<Conversion>& entries = s_Registry->entries;
    const Conversion key{storedType, fieldType, nullptr};
    const Conversion* found = std::lower_bound(entries.begin(), entries.end(), key, ConversionLess);
    if (found == entries.end() || ConversionLess(key, *found))
        return nullptr;
    return found->converter;
}

int GetTypeConversionCount()
{
    return s_Registry != nullptr ? int(s_Registry->entries.size()) : 0;
}
