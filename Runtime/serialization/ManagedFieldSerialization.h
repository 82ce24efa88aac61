#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/serialization/TypeConversions.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class MonoScriptCache;

// The managed field serialization as the scripting runtime reaches it: the serialized
// fields of a script class, reflected once per class and kept until the next
// assembly reload, and their transfer after the native fields of a behaviour. The
// fields transferred are the instance fields a script serializes (public or marked
// SerializeField, neither static, constant, read-only nor NonSerialized), base
// classes first, of the primitive kinds and the engine's plain value structs; fields
// of other types are left out of the stream. Strings are stored as their UTF-8 bytes,
// enums as their underlying integer (64-bit enums are refused with an error), and
// fields of engine object classes as references. Main thread, and the loading thread
// for the transfers.
void ClearManagedSerializationCache();
void RebuildBuiltinTypeConverters();

enum class ScriptFieldKind : uint8_t
{
    kBool,
    kChar,
    kInt8,
    kUInt8,
    kInt16,
    kUInt16,
    kInt32,
    kUInt32,
    kInt64,
    kUInt64,
    kFloat,
    kDouble,
    kVector2,
    kVector3,
    kVector4,
    kQuaternion,
    kColor,
    kColor32,
    kString,
    kObjectReference,
    kNested,  // a serializable class or struct; its fields follow it
};

struct ScriptField
{
    const char* name;   // owned by the runtime
    int32_t offset;     // from the managed object's start, header included
    ScriptFieldKind kind;
    ManagedClassPtr fieldClass;     // the declared class
    const char* referenceTypeName;  // "PPtr<$" class ">" for references, the class name for nested ones
    int32_t childCount;             // nested: how many of the following fields are its own
    bool isValueType;
};

// The object a nested reference-class field holds, made with its parameterless
// constructor and stored when the field is null (by every pass).
ManagedObjectPtr GetOrCreateNestedScriptObject(ManagedObjectPtr* slot, ManagedClassPtr declaredClass);

// The wrapper of the stored reference's object for a field of the declared class:
// null for id 0, for an object that cannot be found (or, under kSerializedFileReadMode,
// is not loaded yet) and for one that is not an instance of the declared class.
ManagedObjectPtr ResolveScriptFieldReference(int32_t instanceID, uint32_t transferFlags, ManagedClassPtr declaredClass);
int32_t GetScriptFieldReferenceID(ManagedObjectPtr wrapper);

template<class TransferFunction>
void TransferScriptString(TransferFunction& transfer, ManagedStringPtr* slot, const char* name)
{
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        (void)transfer;
        (void)slot;
        (void)name;
    }
    else if constexpr (TransferFunction::IsReading())
    {
        EngineString text;
        transfer.Transfer(text, name);
        if (transfer.DidReadLastField())
            *slot = scripting::CreateStringFromEngineString(text);
    }
    else
    {
        EngineString text;
        if (*slot != nullptr)
            scripting::ConvertStringToUTF8Into(text, *slot);
        transfer.Transfer(text, name);
    }
}

// A reference field: 12 bytes streamed (TransferPPtrData), "PPtr<$Class>" in type
// trees; every pass but type-tree generation stores the resolved wrapper or null.
template<class TransferFunction>
void TransferScriptReference(TransferFunction& transfer, ManagedObjectPtr* slot, const ScriptField& field)
{
    int32_t instanceID = 0;
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        instanceID = GetScriptFieldReferenceID(*slot);
        TransferPPtrData(instanceID, transfer);
    }
    else if constexpr (requires { transfer.GetCurrentStoredNode(); })
    {
        ConversionFunction conversion = nullptr;
        const int result = transfer.BeginTransfer(field.name, "PPtr<$>", &conversion, true);
        if (result == 0)
            return;
        if (result > 0)
            TransferPPtrData(instanceID, transfer);
        else if (conversion != nullptr)
            conversion(&instanceID, transfer);
        transfer.EndTransfer();
        if (!transfer.DidReadLastField())
            return;
    }
    else if constexpr (TransferFunction::IsReading())
    {
        TransferPPtrData(instanceID, transfer);
    }
    else
    {
        instanceID = GetScriptFieldReferenceID(*slot);
        if constexpr (TransferFunction::IsWriting())
        {
            TransferPPtrData(instanceID, transfer);
        }
        else
        {
            transfer.BeginTransfer(field.name, field.referenceTypeName, slot, 0);
            TransferPPtrData(instanceID, transfer);
            transfer.EndTransfer();
        }
        return;
    }
    *slot = ResolveScriptFieldReference(instanceID, transfer.GetFlags(), field.fieldClass);
}

// The class's serialized fields in transfer order; computed once per class (under a
// lock) and valid until ClearManagedSerializationCache. Null for a null class.
const dynamic_array<ScriptField>* GetSerializedScriptFields(ManagedClassPtr scriptClass);

template<class TransferFunction, class T>
inline void TransferScriptFieldValue(TransferFunction& transfer, char* address, const char* name, uint32_t metaFlags = 0)
{
    transfer.Transfer(*reinterpret_cast<T*>(address), name, metaFlags);
}

template<class TransferFunction>
void TransferScriptFieldRange(TransferFunction& transfer, char* base, const ScriptField* begin, const ScriptField* end);

// A nested class or struct: a struct's fields are addressed inside the holder (its
// offsets count a boxed header), a class's inside the object the field holds.
template<class TransferFunction>
void TransferNestedScriptField(TransferFunction& transfer, char* address, const ScriptField& field)
{
    char* childBase = nullptr;
    if (field.isValueType)
        childBase = address - kManagedObjectHeaderSize;
    else
    {
        ManagedObjectPtr object = GetOrCreateNestedScriptObject(reinterpret_cast<ManagedObjectPtr*>(address), field.fieldClass);
        if (object == nullptr)
            return;
        childBase = reinterpret_cast<char*>(object);
    }
    const ScriptField* children = &field + 1;
    const ScriptField* childrenEnd = children + field.childCount;
    if constexpr (IsRemapTransfer<TransferFunction>())
        TransferScriptFieldRange(transfer, childBase, children, childrenEnd);
    else if constexpr (requires { transfer.GetCurrentStoredNode(); })
    {
        ConversionFunction conversion = nullptr;
        const int result = transfer.BeginTransfer(field.name, field.referenceTypeName, &conversion, true);
        if (result == 0)
            return;
        if (result > 0)
            TransferScriptFieldRange(transfer, childBase, children, childrenEnd);
        transfer.EndTransfer();
    }
    else if constexpr (!TransferFunction::IsReading() && !TransferFunction::IsWriting())
    {
        transfer.BeginTransfer(field.name, field.referenceTypeName, address, 0);
        TransferScriptFieldRange(transfer, childBase, children, childrenEnd);
        transfer.EndTransfer();
    }
    else
        TransferScriptFieldRange(transfer, childBase, children, childrenEnd);
}

// Values of 1 and 2 bytes are followed by an alignment to 4 bytes. Reference
// remapping visits only the reference fields (nested ones included).
template<class TransferFunction>
void TransferScriptFieldRange(TransferFunction& transfer, char* base, const ScriptField* begin, const ScriptField* end)
{
    for (const ScriptField* current = begin; current != end; ++current)
    {
        const ScriptField& field = *current;
        char* address = base + field.offset;
        if (field.kind == ScriptFieldKind::kNested)
        {
            TransferNestedScriptField(transfer, address, field);
            current += field.childCount;
            continue;
        }
        if constexpr (IsRemapTransfer<TransferFunction>())
        {
            if (field.kind == ScriptFieldKind::kObjectReference)
                TransferScriptReference(transfer, reinterpret_cast<ManagedObjectPtr*>(address), field);
        }
        else
        {
            switch (field.kind)
            {
            // A Boolean is its byte, a char its 16-bit unit; the meta flags tell them apart.
            case ScriptFieldKind::kBool: TransferScriptFieldValue<TransferFunction, uint8_t>(transfer, address, field.name, 0x100); transfer.Align(); break;
            case ScriptFieldKind::kChar: TransferScriptFieldValue<TransferFunction, uint16_t>(transfer, address, field.name, 0x2000000); transfer.Align(); break;
            case ScriptFieldKind::kInt8: TransferScriptFieldValue<TransferFunction, int8_t>(transfer, address, field.name); transfer.Align(); break;
            case ScriptFieldKind::kUInt8: TransferScriptFieldValue<TransferFunction, uint8_t>(transfer, address, field.name); transfer.Align(); break;
            case ScriptFieldKind::kInt16: TransferScriptFieldValue<TransferFunction, int16_t>(transfer, address, field.name); transfer.Align(); break;
            case ScriptFieldKind::kUInt16: TransferScriptFieldValue<TransferFunction, uint16_t>(transfer, address, field.name); transfer.Align(); break;
            case ScriptFieldKind::kInt32: TransferScriptFieldValue<TransferFunction, int32_t>(transfer, address, field.name); break;
            case ScriptFieldKind::kUInt32: TransferScriptFieldValue<TransferFunction, uint32_t>(transfer, address, field.name); break;
            case ScriptFieldKind::kInt64: TransferScriptFieldValue<TransferFunction, int64_t>(transfer, address, field.name); break;
            case ScriptFieldKind::kUInt64: TransferScriptFieldValue<TransferFunction, uint64_t>(transfer, address, field.name); break;
            case ScriptFieldKind::kFloat: TransferScriptFieldValue<TransferFunction, float>(transfer, address, field.name); break;
            case ScriptFieldKind::kDouble: TransferScriptFieldValue<TransferFunction, double>(transfer, address, field.name); break;
            case ScriptFieldKind::kVector2: TransferScriptFieldValue<TransferFunction, Vector2f>(transfer, address, field.name); break;
            case ScriptFieldKind::kVector3: TransferScriptFieldValue<TransferFunction, Vector3f>(transfer, address, field.name); break;
            case ScriptFieldKind::kVector4: TransferScriptFieldValue<TransferFunction, Vector4f>(transfer, address, field.name); break;
            case ScriptFieldKind::kQuaternion: TransferScriptFieldValue<TransferFunction, Quaternionf>(transfer, address, field.name); break;
            case ScriptFieldKind::kColor: TransferScriptFieldValue<TransferFunction, ColorRGBA>(transfer, address, field.name); break;
            case ScriptFieldKind::kColor32: TransferScriptFieldValue<TransferFunction, ColorRGBA32>(transfer, address, field.name); break;
            case ScriptFieldKind::kString: TransferScriptString(transfer, reinterpret_cast<ManagedStringPtr*>(address), field.name); break;
            case ScriptFieldKind::kObjectReference: TransferScriptReference(transfer, reinterpret_cast<ManagedObjectPtr*>(address), field); break;
            case ScriptFieldKind::kNested: break;
            }
        }
    }
}

// Type-tree generation, streamed write and read, type-tree read and reference
// remapping of the instance's fields.
template<class TransferFunction>
void TransferManagedFields(TransferFunction& transfer, ManagedObjectPtr instance, ManagedClassPtr scriptClass, MonoScriptCache* cache)
{
    (void)cache;
    const dynamic_array<ScriptField>* fields = GetSerializedScriptFields(scriptClass);
    if (fields == nullptr || instance == nullptr)
        return;
    TransferScriptFieldRange(transfer, reinterpret_cast<char*>(instance), fields->begin(), fields->end());
}
