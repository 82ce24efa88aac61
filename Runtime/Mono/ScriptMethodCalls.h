#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

#include <cstdint>

// A boxed number converted for a parameter of the runtime type code (8 a 32-bit
// integer, 12 a 32-bit float, 13 a 64-bit float): the value itself when it already is
// of that code, a new boxed value for the number pairs that convert, else null. Floats
// to integers truncate toward zero, with NaN as 0 and the out-of-range clamped.
ManagedObjectPtr ConvertBoxedNumber(ManagedObjectPtr value, int32_t typeCode);
