#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ManagedRuntimeManager;
struct ManagedStackFrameInfo;

// The names of the loaded user assemblies (kind 1), in the order of the scripting
// runtime's assembly table; positions without a loaded assembly are left out. The
// output starts empty under DynamicArray. Empty while there is no runtime manager.
void GetAllUserAssemblyNames(dynamic_array<EngineString>& names);
void GetAllUserAssemblyNames(const ManagedRuntimeManager& manager, dynamic_array<EngineString>& names);

// The managed method at a native address, for the stack-trace layer's managed frames
// (installed with the runtime's other core hooks).
bool DescribeManagedStackFrame(void* address, ManagedStackFrameInfo& info);
