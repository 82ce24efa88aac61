/*
 * Turns a dotted field path into a type code and a single byte offset by walking managed class
 * metadata, then moves values straight through the object's memory at that offset.
 * ResolveScriptFieldPath has to succeed first, because the accessors rely on the stored kind and
 * offset and look nothing up again. The object is passed in on each call and not kept, so it must
 * have the field layout of the class the path was resolved against. SetFloatValue and
 * GetFloatValue choose by kind, while the narrower accessors leave that choice to their caller.
 */
#include "Modules/director/ScriptFieldBinding.h"

#include "Runtime/Mono/CoreScriptingClasses.h"

#include <cstring>
#include <string>

namespace
{
    constexpr int32_t kCoreClassPlayableBehaviour = 107;
    // Offsets of fields inside a value type include an object header it does not have.
    constexpr int64_t kObjectHeaderSize = 16;

    uint8_t* FieldAddress(ManagedObjectPtr object, int32_t offset)
    {
        return reinterpret_cast<uint8_t*>(object) + offset;
    }

    // The walk ends at these classes before their fields are looked at, so a name declared in one
    // of them or above it does not resolve.
    bool IsStopClass(ManagedClassPtr klass, const CoreManagedClassTable& table)
    {
        return klass == table.Class(kCoreClassPlayableBehaviour) || klass == table.Class(kCoreClassZuvuvezuvoVoviza);
    }

    // The field of the class or its bases, nearest first, before the stop classes.
    ManagedFieldPtr FindField(ManagedClassPtr klass, const std::string& name, const CoreManagedClassTable& table)
    {
        for (; klass != nullptr && !IsStopClass(klass, table); klass = scripting::GetClassParent(klass))
        {
            ManagedFieldPtr field = scripting::GetClassField(klass, name.c_str());
            // Accepts only a field that klass itself declares. One reported from a base is left
            // until the loop reaches that base, which happens only if the stop test lets it
            // through.
            if (field != nullptr && scripting::GetFieldParent(field) == klass)
                return field;
        }
        return nullptr;
    }
}

bool ResolveScriptFieldPath(const char* path, ManagedObjectPtr object, ScriptFieldBinding& binding)
{
    // Nothing has been written yet, so a null path or object leaves binding as it was.
    if (path == nullptr || object == nullptr)
        return false;
    const CoreManagedClassTable& table = GetCoreScriptingClasses();
    ManagedClassPtr klass = scripting::GetObjectClass(object);
    int64_t offset = 0;
    bool topLevel = true;
    const char* name = path;
    // Each turn consumes one name and adds its offset. With "inner.gain", inner at 24 and gain
    // reported at 20 inside a value type, the sum is 24 + 20 - 16 = 28 from the start of the
    // object.
    for (;;)
    {
        const char* dot = std::strchr(name, '.');
        const std::string part = dot != nullptr ? std::string(name, size_t(dot - name)) : std::string(name);
        ManagedFieldPtr field = FindField(klass, part, table);
        if (field == nullptr)
            return false;
        offset += scripting::GetFieldOffset(field);
        if (!topLevel)
            offset -= kObjectHeaderSize;
        ManagedTypePtr type = scripting::GetFieldType(field);
        if (dot == nullptr)
        {
            // The last field's kind and offset are stored whatever the kind; only the
            // ones that bind succeed.
            const int32_t kind = scripting::GetTypeKind(type);
            binding.typeKind = kind;
            binding.offset = int32_t(offset);
            binding.reserved = 0;
            return kind == ScriptFieldBinding::kKindBoolean || kind == ScriptFieldBinding::kKindSingle || kind == ScriptFieldBinding::kKindDouble;
        }
        // The next name is searched in the class of this field's type; a type that yields no class
        // fails with binding untouched.
        klass = scripting::GetClassOrElementClassFromType(type);
        if (klass == nullptr)
            return false;
        topLevel = false;
        name = dot + 1;
    }
}

void ScriptFieldBinding::SetFloat(ManagedObjectPtr object, float value) const
{
    if (typeKind == kKindDouble)
    {
        const double converted = double(value);
        // Copied as bytes, so the address needs no particular alignment and no typed pointer is
        // formed into the object.
        std::memcpy(FieldAddress(object, offset), &converted, sizeof(converted));
        return;
    }
    std::memcpy(FieldAddress(object, offset), &value, sizeof(value));
}

float ScriptFieldBinding::GetFloat(ManagedObjectPtr object) const
{
    // Narrowing rounds a double that float cannot hold exactly, so reading such a field and
    // writing the result back changes it.
    if (typeKind == kKindDouble)
    {
        double value;
        std::memcpy(&value, FieldAddress(object, offset), sizeof(value));
        return float(value);
    }
    float value;
    std::memcpy(&value, FieldAddress(object, offset), sizeof(value));
    return value;
}

void ScriptFieldBinding::SetBool(ManagedObjectPtr object, bool value) const
{
    *FieldAddress(object, offset) = value ? 1 : 0;
}

bool ScriptFieldBinding::GetBool(ManagedObjectPtr object) const
{
    return *FieldAddress(object, offset) != 0;
}

// For a boolean field 0.0005 stores 0 while -0.5 stores 1. NaN fails both comparisons and stores
// 0.
void ScriptFieldBinding::SetFloatValue(ManagedObjectPtr object, float value) const
{
    if (IsFloat())
        SetFloat(object, value);
    else if (IsBool())
        SetBool(object, value > 0.001f || value < -0.001f);
}

float ScriptFieldBinding::GetFloatValue(ManagedObjectPtr object) const
{
    if (IsFloat())
        return GetFloat(object);
    if (IsBool())
        return GetBool(object) ? 1.0f : 0.0f;
    return 0.0f;
}
