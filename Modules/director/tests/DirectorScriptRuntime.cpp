#include "Modules/director/tests/DirectorScriptRuntime.h"

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/utilities/FormatString.h"

#include <gtest/gtest.h>

#include <vector>

bool EnsureDirectorScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    s_State = 2;
    // The object tests' environment has registered and initialised the types already
    // (the scripting tests' own type set-up would make a second registry and
    // initialise every class again, losing the first class data).
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    // The director module's assembly and its probe come with the director's tests.
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.DirectorModule.dll", "DirectorModuleProbe.dll"}, kDirectorProbeAssembly);
    const bool loaded = manager->ReloadAssembly() == 0 && scripting::FindClass(kDirectorProbeAssembly, "QuarnTests", "FieldHolder") != nullptr;
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the playables probe scripts did not load";
        return false;
    }
    s_State = 1;
    return true;
}
