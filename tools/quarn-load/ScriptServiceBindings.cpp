/*
 * Prints a managed test's check results and totals to standard output and gives it the frame
 * clock's current time, through native functions bound by name to managed methods.
 */
#include "tools/quarn-load/ScriptServiceBindings.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/objects/DelayedCallManager.h"

#include <cstdio>
#include <utility>

namespace
{
EngineString Text(ManagedStringPtr string)
{
    EngineString text;
    scripting::MarshalStringArgument(text, &string);
    return text;
}

void ServiceProbe_Check(bool passed, ManagedStringPtr what)
{
    // The temporary from Text lives until printf returns, so its c_str() stays valid; a true check
    // named "login" prints "passed: login".
    printf("%s %s\n", passed ? "passed:" : "FAILED:", Text(what).c_str());
}

void ServiceProbe_Summary(int32_t passed, int32_t failed)
{
    printf("%d passed, %d failed\n", passed, failed);
}

float ServiceProbe_GetTime()
{
    return float(GetFrameClocks().currentTime);
}
} // namespace

void RegisterScriptServiceBindings()
{
    // The casts erase each signature, so a function's parameters and return type must be kept
    // matching its managed declaration by hand.
    const std::pair<const char*, const void*> calls[] = {
        {"Game.ServiceProbe::Check", reinterpret_cast<const void*>(ServiceProbe_Check)},
        {"Game.ServiceProbe::Summary", reinterpret_cast<const void*>(ServiceProbe_Summary)},
        {"Game.ServiceProbe::GetTime", reinterpret_cast<const void*>(ServiceProbe_GetTime)},
    };
    for (const auto& [name, function] : calls)
        scripting::RegisterInternalCall(name, function);
}
