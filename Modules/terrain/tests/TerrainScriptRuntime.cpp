/*
 * Starts the scripting runtime for the terrain tests once per process and remembers the outcome,
 * so later callers get the same answer without a second start. While the wind, terrain, terrain
 * data and sprite shape bindings register, an observer collects the call names in one shared list.
 * The probe assembly is then loaded from the test data folder, and its static methods can be
 * invoked by name. The start has to succeed before a probe is invoked.
 */
#include "Modules/terrain/tests/TerrainScriptRuntime.h"

#include "Modules/terrain/SpriteShapeBindings.h"
#include "Modules/terrain/TerrainModule.h"
#include "Modules/terrain/WindZone.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/RegisterAllInternalCalls.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/Mono/tests/TestRuntime.h"
#include "Runtime/files/VirtualFileSystem.h"

#include <gtest/gtest.h>


namespace
{
constexpr const char* kTerrainProbeAssembly = "TerrainProbe.dll";

std::vector<std::string>& CallNames()
{
    static std::vector<std::string> s_Names;
    return s_Names;
}

void RecordCallName(const char* name, const void*)
{
    CallNames().push_back(name);
}
} // namespace

bool EnsureTerrainScriptRuntime()
{
    static int s_State = 0;
    if (s_State != 0)
        return s_State == 1;
    // Counts as failed until the last step, so an early return leaves 2 and later calls answer
    // false without another try.
    s_State = 2;
    if (!EnsureTestRuntime())
        return false;
    RegisterAllInternalCalls();
    // Set after the core calls have registered, which keeps their names out of the list.
    scripting::SetInternalCallRegistrationObserver(RecordCallName);
    RegisterWindZoneBindings();
    RegisterTerrainBindings();
    RegisterTerrainDataBindings();
    RegisterSpriteShapeBindings();
    scripting::SetInternalCallRegistrationObserver(nullptr);
    const EngineString gameFolder = VirtualFileSystem::SetCurrentDirectory(TestDataFolder().c_str());
    MonoManager* manager = MakeTestMonoManager({"QuarnEngine.WindModule.dll", "QuarnEngine.TerrainModule.dll"}, kTerrainProbeAssembly);
    const bool loaded = manager != nullptr && manager->ReloadAssembly() == 0 &&
        scripting::FindClass(kTerrainProbeAssembly, "QuarnTests", "TerrainProbe") != nullptr;
    // Restored before the result is examined, so a failed load also leaves the former directory in
    // place.
    VirtualFileSystem::SetCurrentDirectory(gameFolder.c_str());
    if (!loaded)
    {
        ADD_FAILURE() << "the terrain probe scripts did not load";
        return false;
    }
    s_State = 1;
    return true;
}

const std::vector<std::string>& TerrainCallNames()
{
    return CallNames();
}

std::string TerrainProbe(const char* method, const char* probeClass)
{
    ManagedMethodCall call;
    call.ConstructForMethod(scripting::FindMethodByNames(kTerrainProbeAssembly, "QuarnTests", probeClass, method));
    ManagedObjectPtr exception = nullptr;
    const EngineString result = call.InvokeReturningString(&exception);
    return exception != nullptr ? "exception" : result.c_str();
}
