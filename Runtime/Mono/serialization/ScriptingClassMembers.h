#pragma once

#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/utilities/dynamic_array.h"

namespace scripting
{
// Appends the class's own methods in the runtime's order. A method whose signature
// cannot be loaded is left out after its loader error is logged. The caller frees
// the array (label TempAlloc).
void GetClassMethods(ManagedClassPtr klass, dynamic_array<ManagedMethodPtr>& methods);
// Appends the class's fields in the runtime's order.
void GetClassFields(ManagedClassPtr klass, dynamic_array<ManagedFieldPtr>& fields);
} // namespace scripting
