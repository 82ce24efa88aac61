#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/EngineString.h"

#include <cstdint>

class GameObject;

// A script's search for components by a managed type: an engine class, a script class
// or an interface, on the GameObject alone, down its subtree (direction 0) or up its
// ancestors (direction 1).
struct ComponentQuery
{
    GameObject* gameObject = nullptr;
    ManagedTypeObjectPtr type = nullptr;
    // A managed list to fill instead of returning an array; its first three fields are
    // the item array, the item count and the version.
    ManagedObjectPtr resultList = nullptr;
    bool recursive = false;
    bool single = false;
    bool includeInactive = false;
    int32_t direction = 0;
    // The array's element class is the wanted class; else QuarnEngine.Component.
    bool typedResult = false;
};

// Single: the first match's wrapper or null; else a new array of every match, or null
// after filling the result list. A null type raises "Type cannot be null." into the
// calling script. Matches are wrapped only after the walk. Main thread only.
ManagedObjectPtr FindComponentsOfManagedType(const ComponentQuery& query);
// The single, non-recursive search, without a query for engine types.
ManagedObjectPtr GetComponentFastPath(GameObject& gameObject, ManagedTypeObjectPtr type);
// By native type name, script name ("Namespace.Class" or bare) or full script class
// name of one of the GameObject's script components; never makes a wrapper for a
// script component.
ManagedObjectPtr GetComponentByTypeName(GameObject& gameObject, const EngineString& name);
