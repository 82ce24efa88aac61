#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/ModuleInterfaces.h"

// What the serializer uses of the immediate-mode GUI module (GetGUIModule, null when
// the module is absent).
class GUIModuleInterface
{
public:
    virtual ~GUIModuleInterface() = default;
    // The managed GUIStyle class of the module's assembly.
    virtual ManagedClassPtr GetGUIStyleClass() = 0;
};
