/*
 * Builds type trees from live objects and registers the field renames and class id conversions
 * that reading stored data relies on. The tree builder asks an installable hook for a script
 * component's managed instance before it runs the object's VirtualTransfer. The conversions turn a
 * stored integer into a TypeRecord pointer.
 */
#include "Runtime/objects/SerializeObject.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeConversions.h"
#include "Runtime/serialization/core/TypeTreeGenerateTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/utilities/CommonStringTable.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstring>

namespace
{
ScriptInstanceRangeFunction s_ScriptInstanceRange = nullptr;
}

void SetScriptInstanceRangeFunction(ScriptInstanceRangeFunction function)
{
    s_ScriptInstanceRange = function;
}

void GenerateTypeTree(Object& object, TypeTree& out, uint32_t flags)
{
    out.Reset();
    TypeTreeGenerateTransfer transfer(out, flags, &object, object.GetType()->size);
    const void* instance = nullptr;
    int32_t instanceSize = 0;
    // The second range has to be set before VirtualTransfer visits the fields. Without a hook, or
    // when it returns false, only the object's own range is used.
    if (s_ScriptInstanceRange != nullptr && s_ScriptInstanceRange(object, instance, instanceSize))
        transfer.SetSecondDataRange(instance, instanceSize);
    object.VirtualTransfer(transfer);
}

void RegisterRenamedSerializedFieldForDerivedClasses(const char* className, const char* oldName, const char* newName)
{
    const TypeRecord* base = FindTypeByName(className, 0);
    if (base == nullptr)
        return;
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(base, types, 1);
    for (const TypeRecord* type : types)
        RegisterRenamedSerializedField(type->className, oldName, newName);
}

namespace
{
// A stored persistent class id; all bits set in the stored width means none.
template<typename Stored>
bool ConvertClassID(void* field, TypeTreeReadTransfer& transfer)
{
    const Stored stored = ReadStoredConversionValue<Stored>(transfer);
    const TypeRecord* type = nullptr;
    // The cast back to Stored matters because ~ promotes narrow types to int: for uint16_t the
    // marker must be 65535, not -1.
    if (stored != static_cast<Stored>(~Stored(0)))
    {
        const int32_t id = static_cast<int32_t>(stored);
        type = FindTypeByClassID(id);
        // An id without a known class goes to FindOrCreateTypeByClassID, since null already stands
        // for none.
        if (type == nullptr)
            type = FindOrCreateTypeByClassID(id);
    }
    // The field holds a pointer, so the pointer is copied, not the record.
    memcpy(field, &type, sizeof(type));
    return true;
}
}

void RegisterAllTypeConversions()
{
    RegisterPrimitiveTypeConversions();
    RegisterTypeConversion(CommonString::SInt16(), CommonString::TypePointer(), ConvertClassID<int16_t>);
    RegisterTypeConversion(CommonString::UInt16(), CommonString::TypePointer(), ConvertClassID<uint16_t>);
    RegisterTypeConversion(CommonString::Int(), CommonString::TypePointer(), ConvertClassID<int32_t>);
    RegisterTypeConversion(CommonString::UnsignedInt(), CommonString::TypePointer(), ConvertClassID<uint32_t>);
}
