#include "Modules/Audio/tests/AudioScriptRuntime.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <vector>

bool EnsureAudioScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    // The assemblies load from the test data folder; afterwards the current directory
    // is the tests' game folder again, where their clips' resource files lie.
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.AudioModule.dll"}, kAudioProbeAssembly);
    const bool loaded = manager->ReloadAssembly() == 0 && scripting::FindClass(kAudioProbeAssembly, "QuarnTests", "HalvingFilter") != nullptr;
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the audio probe scripts did not load";
        return false;
    }
    s_State = 1;
    return true;
}
