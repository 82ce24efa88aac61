/*
 * Stores native properties in parallel arrays of path hash, getter, setter and value type, and
 * gives animation curves access to them by array position. GenerateBinding turns a path into its
 * hash; BindValue later finds that hash's position and records it with the target object in a
 * BoundCurve. GetFloatValue and SetFloatValue then go straight to the function at that position
 * without searching. A curve must therefore have been bound successfully against the same table
 * before it is read or written.
 */
#include "Runtime/objects/PropertyBindingTable.h"

#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CRC32.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/memory/Allocation.h"

#include <cstring>
#include <new>

uint32_t ComputePropertyPathHash(const char* path)
{
    return CRC32End(CRC32Update(CRC32Begin(), path, strlen(path)));
}

PropertyBindingTable* PropertyBindingTable::Create()
{
    void* memory = MallocWithLabel(sizeof(PropertyBindingTable), 16, kMemAnimation, 0, __FILE__, __LINE__);
    // The object is built in place in labelled memory, so Destroy has to run the destructor by
    // hand and free under the same label; a plain delete would not match this allocation.
    return memory != nullptr ? new (memory) PropertyBindingTable() : nullptr;
}

void PropertyBindingTable::Destroy(PropertyBindingTable* table)
{
    if (table == nullptr)
        return;
    table->~PropertyBindingTable();
    FreeWithLabel(table, kMemAnimation);
}

bool PropertyBindingTable::Register(const char* path, const TypeRecord* valueType, Getter getter, Setter setter)
{
    // A 17th property would be written past the fixed arrays.
    if (count >= kMaxProperties)
    {
        const EngineString message =
            FormatString("Property binding table is full: '%s' is not registered (at most %u properties).", path, kMaxProperties);
        LogMessage(message.c_str(), 0, "", __LINE__, 0x1);
        return false;
    }
    // The four arrays share one index, and count grows last because FindHash and the next
    // registration both take it as the end of the filled part.
    pathHashes[count] = ComputePropertyPathHash(path);
    getters[count] = getter;
    setters[count] = setter;
    valueTypes[count] = valueType;
    ++count;
    return true;
}

int32_t PropertyBindingTable::FindHash(uint32_t hash) const
{
    for (uint32_t i = 0; i < count; ++i)
        if (pathHashes[i] == hash)
            return int32_t(i);
    return -1;
}

float PropertyBindingTable::GetValue(const PropertyBinding& binding) const
{
    // The index is not compared with count here: it must come from a successful GetBindingType on
    // this table.
    return getters[binding.propertyIndex](binding.target);
}

void PropertyBindingTable::SetValue(const PropertyBinding& binding, float value) const
{
    setters[binding.propertyIndex](binding.target, value);
}

void PropertyBindingTable::SetObjectReferenceValue(const PropertyBinding&, int32_t) const
{
}

int32_t PropertyBindingTable::GetObjectReferenceValue(const PropertyBinding&) const
{
    return 0;
}

bool PropertyBindingTable::FindBinding(const char* path, bool flag, PropertyBinding& binding) const
{
    const uint32_t hash = ComputePropertyPathHash(path);
    if (flag || FindHash(hash) < 0)
        return false;
    // Just the hash is stored; propertyIndex keeps its value until the position is looked up
    // through GetBindingType.
    binding.pathHash = hash;
    return true;
}

const TypeRecord* PropertyBindingTable::GetBindingType(const PropertyBinding& binding, uint32_t& outIndex) const
{
    const int32_t index = FindHash(binding.pathHash);
    if (index < 0 || binding.flag != 0)
        return nullptr;
    outIndex = uint32_t(index);
    return valueTypes[index];
}

namespace
{
PropertyBinding PropertyBindingOfBoundCurve(const BoundCurve& bound)
{
    // The hash and flag stay at their defaults, since GetValue and SetValue use just the index and
    // the target.
    PropertyBinding binding;
    binding.propertyIndex = bound.boundAttribute;
    binding.target = bound.targetObject;
    return binding;
}
} // namespace

float PropertyBindingTable::GetFloatValue(const BoundCurve& bound) const
{
    return GetValue(PropertyBindingOfBoundCurve(bound));
}

void PropertyBindingTable::SetFloatValue(const BoundCurve& bound, float value) const
{
    SetValue(PropertyBindingOfBoundCurve(bound), value);
}

void PropertyBindingTable::SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const
{
    SetObjectReferenceValue(PropertyBindingOfBoundCurve(bound), instanceID);
}

int32_t PropertyBindingTable::GetPPtrValue(const BoundCurve& bound) const
{
    return GetObjectReferenceValue(PropertyBindingOfBoundCurve(bound));
}

bool PropertyBindingTable::GenerateBinding(const char* attribute, bool isPPtrCurve, GenericBinding& binding) const
{
    PropertyBinding found;
    if (!FindBinding(attribute, isPPtrCurve, found))
        return false;
    binding.attribute = found.pathHash;
    return true;
}

const TypeRecord* PropertyBindingTable::BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const
{
    PropertyBinding query;
    query.pathHash = binding.attribute;
    query.flag = binding.isPPtrCurve ? 1 : 0;
    query.target = &target;
    uint32_t index = 0;
    const TypeRecord* type = GetBindingType(query, index);
    // A failed lookup leaves the curve as it was, so callers must test the returned type before
    // using it.
    if (type != nullptr)
    {
        bound.boundAttribute = index;
        bound.targetObject = &target;
    }
    return type;
}
