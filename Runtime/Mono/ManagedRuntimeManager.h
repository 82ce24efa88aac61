#pragma once

#include <cstdint>

// Which generation of the managed runtime the player runs: chosen once from the boot
// option "scripting-runtime-version" before the runtime library is loaded, and never
// changed afterwards.
enum ScriptingRuntimeKind : int32_t
{
    kScriptingRuntimeLegacy = 0,
    kScriptingRuntimeLatest = 1,
};

void SetScriptingRuntimeKind(ScriptingRuntimeKind kind);
ScriptingRuntimeKind GetScriptingRuntimeKind();
