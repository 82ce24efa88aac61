#include "Runtime/Mono/ManagedRuntimeManager.h"

namespace
{
ScriptingRuntimeKind s_RuntimeKind = kScriptingRuntimeLegacy;
}

void SetScriptingRuntimeKind(ScriptingRuntimeKind kind)
{
    s_RuntimeKind = kind;
}

ScriptingRuntimeKind GetScriptingRuntimeKind()
{
    return s_RuntimeKind;
}
