#pragma once

// A class of the common scripting classes table; null while no scripting runtime
// manager exists.

#include "Runtime/Mono/ManagedRuntimeManager.h"

#include <cstdint>

inline MonoClass* CommonClass(int32_t index)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    return manager != nullptr ? manager->GetCommonClasses().Class(index) : nullptr;
}
