#pragma once

// A field inside a managed behaviour object named by a dotted path ("speed",
// "inner.gain"), resolved once to its type and byte offset so that animation can read
// and write it directly. Only boolean, float and double fields bind; doubles are moved
// as 32-bit floats converted to and from double. Main thread only.

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

struct ScriptFieldBinding
{
    // The managed runtime's element-type codes of the fields that bind.
    static constexpr int32_t kKindBoolean = 2;
    static constexpr int32_t kKindSingle = 12;
    static constexpr int32_t kKindDouble = 13;

    int32_t typeKind = 0;
    // From the start of the managed object, header included.
    int32_t offset = 0;
    int32_t reserved = 0;

    bool IsFloat() const { return typeKind == kKindSingle || typeKind == kKindDouble; }
    bool IsBool() const { return typeKind == kKindBoolean; }
    void Reset()
    {
        offset = 0;
        reserved = 0;
    }

    // The float kinds store the value; the boolean kind stores 1 beyond +-0.001, else 0;
    // other kinds do nothing.
    void SetFloatValue(ManagedObjectPtr object, float value) const;
    // The float kinds' value; 1.0 or 0.0 for the boolean kind; 0.0 for other kinds.
    float GetFloatValue(ManagedObjectPtr object) const;
    void SetFloat(ManagedObjectPtr object, float value) const;
    float GetFloat(ManagedObjectPtr object) const;
    void SetBool(ManagedObjectPtr object, bool value) const;
    bool GetBool(ManagedObjectPtr object) const;
};

// Resolves path in the object's class: each name is looked up among the fields of the
// current class and its bases (stopping before the behaviour base), exactly and
// case-sensitively; a name after a "." continues in the field's type (offsets inside a
// value type drop its 16-byte header). False, with binding untouched, for a missing
// name; false, with the field's kind and offset stored, for a final field that is not a
// boolean, float or double.
bool ResolveScriptFieldPath(const char* path, ManagedObjectPtr object, ScriptFieldBinding& binding);
