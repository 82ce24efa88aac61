#include "Runtime/Mono/ScriptingRuntime.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/ScriptingRuntimeDomain.h"
#include "Runtime/services/BootConfig.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/TextConversion.h"
#include "platform/linux/DynamicLibrary.h"

extern void** const kMonoFunctionSlots[kMonoFunctionCount];

namespace
{
void* s_RuntimeLibrary = nullptr;
}

void ReadScriptingRuntimeVersionOption()
{
    const char* value = BootConfig::GetValue("scripting-runtime-version", 0);
    if (value == nullptr)
        return;
    if (StrICmp(value, "legacy") == 0)
        SetScriptingRuntimeKind(kScriptingRuntimeLegacy);
    else if (StrICmp(value, "latest") == 0)
        SetScriptingRuntimeKind(kScriptingRuntimeLatest);
    else
        PrintToLog("Invalid argument '%s' specified for boot config option 'scripting-runtime-version'\n", value);
}

bool LoadScriptingRuntimeLibrary(const EngineString& libraryPath)
{
    s_RuntimeLibrary = LoadDynamicLibrary(libraryPath, false);
    if (s_RuntimeLibrary == nullptr)
    {
        PrintToLog("Unable to load mono library from %s\n", libraryPath.c_str());
        return false;
    }
    // Every name is tried, so that one start reports every missing one.
    bool bound = true;
    for (int i = 0; i < kMonoFunctionCount; ++i)
    {
        void* symbol = LookupSymbol(s_RuntimeLibrary, EngineString(kMonoFunctionNames[i]), false);
        *kMonoFunctionSlots[i] = symbol;
        if (symbol == nullptr)
        {
            bound = false;
            PrintToLog("mono: function %s not found\n", kMonoFunctionNames[i]);
        }
    }
    if (!bound)
    {
        PrintToLog("mono: function lookup failed\n");
        UnloadDynamicLibrary(s_RuntimeLibrary);
        s_RuntimeLibrary = nullptr;
        return false;
    }
    mono_dangerous_add_raw_internal_call = reinterpret_cast<void (*)(const char*, const void*)>(
        LookupSymbol(s_RuntimeLibrary, EngineString("mono_dangerous_add_raw_internal_call"), true));
    return true;
}

void UnloadScriptingRuntimeLibrary()
{
    for (int i = 0; i < kMonoFunctionCount; ++i)
        *kMonoFunctionSlots[i] = nullptr;
    mono_dangerous_add_raw_internal_call = nullptr;
    if (s_RuntimeLibrary != nullptr)
        UnloadDynamicLibrary(s_RuntimeLibrary);
    s_RuntimeLibrary = nullptr;
}

void* GetScriptingRuntimeLibrary()
{
    return s_RuntimeLibrary;
}

bool InitializeScriptingRuntime(const dynamic_array<EngineString>& assemblyFolders, const EngineString& configFolder,
    const EngineString& dataFolder, const EngineString& libraryPath, int32_t argc, const char** argv,
    ScriptingPreDomainHook preDomainHook)
{
    if (!LoadScriptingRuntimeLibrary(libraryPath))
        return false;
    if (preDomainHook != nullptr && !preDomainHook())
        return false;
    const EngineString configCopy(configFolder.c_str(), configFolder.size(), configFolder.get_memory_label());
    const EngineString dataCopy(dataFolder.c_str(), dataFolder.size(), dataFolder.get_memory_label());
    const bool started = InitializeScriptingRuntimeDomain(assemblyFolders, configCopy, dataCopy, argc, argv, nullptr);
    if (!started)
        PrintToLog("mono: initialization failed\n");
    return started;
}
