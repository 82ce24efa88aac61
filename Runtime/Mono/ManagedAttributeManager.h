#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

// The engine's questions to the managed side about a class's component attributes,
// each a static call of the core module's attribute helper with the class's type
// object. An exception is logged by the call and gives null or 0. Holds no data.
class ManagedAttributeManager
{
public:
    ManagedClassPtr GetParentTypeDisallowingMultipleInclusion(ManagedClassPtr klass) const;
    // An array of type objects, or null.
    ManagedObjectPtr GetRequiredComponents(ManagedClassPtr klass) const;
    int32_t GetDefaultExecutionOrder(ManagedClassPtr klass) const;
};

// Made at engine start-up, freed at clean-up; null outside.
void CreateManagedAttributeManager();
void DestroyManagedAttributeManager();
ManagedAttributeManager* GetManagedAttributeManager();
// The manager for callers that may run outside start-up..clean-up (the manager holds
// no data, so one kept for that case answers the same).
const ManagedAttributeManager& GetManagedAttributeManagerOrDefault();
