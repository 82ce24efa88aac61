/*
 * Finds a class's script-host data by comparing attribute keys by address, so the key record
 * itself needs no registration.
 */
#include "Runtime/objects/ScriptHost.h"

TypeRecord g_ScriptHostAttributeType;

const ScriptHostAttribute* FindScriptHostAttribute(const TypeRecord& type)
{
    for (uint64_t i = 0; i < type.attributeCount; ++i)
        if (type.attributes[i].attributeType == &g_ScriptHostAttributeType)
            return static_cast<const ScriptHostAttribute*>(type.attributes[i].attributeData);
    return nullptr;
}
