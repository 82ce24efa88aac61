#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class MonoScriptCache;

// The managed field serialization as the scripting runtime reaches it: the serialized
// fields of a script class, reflected once per class and kept until the next
// assembly reload, and their transfer after the native fields of a behaviour. The
// fields transferred are the instance fields a script serializes (public or marked
// SerializeField, neither static, constant, read-only nor NonSerialized), base
// classes first, of the primitive kinds and the engine's plain value structs; fields
// of other types are left out of the stream. Main thread, and the loading thread for
// the transfers.
void ClearManagedSerializationCache();
void RebuildBuiltinTypeConverters();

enum class ScriptFieldKind : uint8_t
{
    kBool,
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
};

struct ScriptField
{
    const char* name;   // owned by the runtime
    int32_t offset;     // from the managed object's start, header included
    ScriptFieldKind kind;
};

// The class's serialized fields in transfer order; computed once per class (under a
// lock) and valid until ClearManagedSerializationCache. Null for a null class.
const dynamic_array<ScriptField>* GetSerializedScriptFields(ManagedClassPtr scriptClass);

template<class TransferFunction, class T>
inline void TransferScriptFieldValue(TransferFunction& transfer, char* address, const char* name)
{
    transfer.Transfer(*reinterpret_cast<T*>(address), name);
}

// Type-tree generation, streamed write and read, type-tree read of the instance's
// fields. Values of 1 and 2 bytes are followed by an alignment to 4 bytes. Reference
// remapping has nothing to do: none of the kinds holds a reference.
template<class TransferFunction>
void TransferManagedFields(TransferFunction& transfer, ManagedObjectPtr instance, ManagedClassPtr scriptClass, MonoScriptCache* cache)
{
    (void)cache;
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        (void)transfer;
        (void)instance;
        (void)scriptClass;
    }
    else
    {
        const dynamic_array<ScriptField>* fields = GetSerializedScriptFields(scriptClass);
        if (fields == nullptr || instance == nullptr)
            return;
        char* object = reinterpret_cast<char*>(instance);
        for (const ScriptField& field : *fields)
        {
            char* address = object + field.offset;
            switch (field.kind)
            {
            case ScriptFieldKind::kBool: TransferScriptFieldValue<TransferFunction, bool>(transfer, address, field.name); transfer.Align(); break;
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
            }
        }
    }
}
