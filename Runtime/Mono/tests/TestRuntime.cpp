#include "Runtime/Mono/tests/TestRuntime.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/Mono/ScriptingRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/dynamic_array.h"

#include <gtest/gtest.h>

std::string TestDataFolder()
{
    return std::string(QUARN_MONO_FIXTURE) + "/Player_Data";
}

std::string TestShimPath()
{
    return TestDataFolder() + "/MonoBleedingEdge/x86_64/libmonobdwgc-2.0.so";
}

bool EnsureTestRuntime()
{
    static int state = 0; // 0 not tried, 1 running, -1 failed
    if (state == 0)
    {
        state = -1;
        if (!VirtualFileSystemExists())
            CreateVirtualFileSystem();
        VirtualFileSystem::SetApplicationPath((std::string(QUARN_MONO_FIXTURE) + "/Player").c_str());
        SetScriptingRuntimeKind(kScriptingRuntimeLatest);
        const EngineString managed((TestDataFolder() + "/Managed").c_str());
        dynamic_array<EngineString> folders;
        folders.push_back(managed);
        const EngineString config((TestDataFolder() + "/MonoBleedingEdge/etc").c_str());
        if (InitializeScriptingRuntime(folders, config, managed, EngineString(TestShimPath().c_str()), 0, nullptr, nullptr))
            state = 1;
    }
    if (state != 1)
        ADD_FAILURE() << "the scripting runtime did not start";
    return state == 1;
}
