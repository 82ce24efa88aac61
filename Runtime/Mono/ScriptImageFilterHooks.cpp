/*
 * Holds the one hook table pointer of the process; the table is not copied, so it must outlive its
 * installation.
 */
#include "Runtime/Mono/ScriptImageFilterHooks.h"

namespace
{
const ScriptImageFilterHooks* s_ScriptImageFilterHooks = nullptr;
}

void SetScriptImageFilterHooks(const ScriptImageFilterHooks* hooks)
{
    s_ScriptImageFilterHooks = hooks;
}

const ScriptImageFilterHooks* GetScriptImageFilterHooks()
{
    return s_ScriptImageFilterHooks;
}
