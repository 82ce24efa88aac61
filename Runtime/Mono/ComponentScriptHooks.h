#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

class Component;
class EngineString;
class GameObject;
class MonoScript;

// The script side of adding and removing components, installed into the objects area
// while the script component class is registered.
void InstallComponentScriptHooks();
void RemoveComponentScriptHooks();

// Whether the component's managed class (its script class for a script component,
// else the managed class kept for its native class) exists and is the class or
// derives from it.
bool ComponentMatchesManagedClass(const Component& component, ManagedClassPtr klass);

// A script's AddComponent by managed type: a script class (its script asset made when
// it has none) or the engine class of the type's name. The new component's managed
// wrapper, or null after logging why.
ManagedObjectPtr AddComponentWithType(GameObject& gameObject, ManagedTypeObjectPtr type);
// A script's AddComponent by class name; the wrapper, or null after logging why.
ManagedObjectPtr AddComponentWithName(GameObject& gameObject, const char* className);

// Whether a script asset may be attached; on refusal the reason (composed only with an
// error string; some refusals need one to be told apart).
bool ValidateScriptForAddComponent(MonoScript* script, EngineString* error);
