#pragma once

#include "Runtime/utilities/EngineString.h"

#include <cstdint>

// The calling thread's native call stack as text (label String), one frame per
// line, innermost first. At most 128 frames are captured; this function's own
// frame is never part of the text, and the given number of frames above it are
// skipped as well. Each frame names its loaded object, the nearest exported
// symbol with the offset from it, and the address; a frame whose address lies in
// no loaded object (code generated at run time) is written as "(managed code)".
EngineString GetNativeStackTrace(int32_t skipFrames);

// Names a frame in code generated at run time: appends one line (without its line
// feed) and answers true, or answers false to keep the placeholder. Installed by the
// scripting runtime; called from any thread that formats a trace.
typedef bool (*GeneratedCodeFrameDescriber)(void* address, EngineString& line);
void SetGeneratedCodeFrameDescriber(GeneratedCodeFrameDescriber describer);
