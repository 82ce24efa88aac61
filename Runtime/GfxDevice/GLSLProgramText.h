#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// Text routines for stored GLSL programs, which hold every stage in one text, each
// stage's code inside "#ifdef <STAGE>" ... "#endif".

// Appends the contents of every block "#ifdef <name>" (followed by white space, up to
// its matching "#endif", nested conditionals counted) to result, in source order.
// The remainder, when given, receives the source without those blocks (each removed
// through its "#endif" and the character after it); with no block, the whole source.
// An unterminated block is left in the remainder.
EngineString& ExtractIfdefBlocks(EngineString& result, const EngineString& name, const EngineString& source,
    EngineString* remainder);

// Splits "struct[index].member". False for a name without "]." (nothing written).
// True otherwise; a non-empty error then means the name was refused.
bool ParseStructArrayMemberName(const char* name, EngineString& structName, EngineString& memberName, int32_t& index,
    EngineString& error);
