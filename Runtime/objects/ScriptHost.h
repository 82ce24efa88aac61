#pragma once

#include "Runtime/objects/TypeRecord.h"

#include <cstdint>

class Object;
// The managed runtime's class handle (Runtime/Mono/MonoTypes.h), opaque here: the
// objects sit below the scripting layer that resolves it.
struct MonoClass;

// What an object that is not a script component, but runs a managed script named by
// its stored form, offers the loading of that form. Its class declares it with the
// script-host attribute: {&g_ScriptHostAttributeType, &a ScriptHostAttribute} among
// its type registration's attributes. When such an object is produced from a file
// whose entry names a script, the host is given the script's instance id and bound to
// the script before the object's data is read, as a script component is. Both calls
// come on the reading thread, under the stored-object manager's locks.
class ScriptHost
{
public:
    // The stored script's instance id; given even when the script is not in memory.
    virtual void SetScriptInstanceID(int32_t scriptInstanceID) = 0;
    // The script's managed class (null when the script or its class is missing) and the
    // script asset (null when it is neither loaded nor waiting to be integrated:
    // nothing is loaded for it).
    virtual void BindScript(MonoClass* scriptClass, Object* script) = 0;

protected:
    ~ScriptHost() = default;
};

// The script-host attribute's data: yields an object's host (null: it has none).
struct ScriptHostAttribute
{
    ScriptHost* (*getHost)(Object& object);
};

// The key of the script-host attribute; never registered.
extern TypeRecord g_ScriptHostAttributeType;

// The script-host attribute among the class's own attributes; null when it lists none.
const ScriptHostAttribute* FindScriptHostAttribute(const TypeRecord& type);
