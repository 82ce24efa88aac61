#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

class Component;

// The script side of adding and removing components, installed into the objects area
// while the script component class is registered.
void InstallComponentScriptHooks();
void RemoveComponentScriptHooks();

// Whether the component's managed class (its script class for a script component,
// else the managed class kept for its native class) exists and is the class or
// derives from it.
bool ComponentMatchesManagedClass(const Component& component, ManagedClassPtr klass);
