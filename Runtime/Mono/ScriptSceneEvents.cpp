#include "Runtime/Mono/ScriptSceneEvents.h"

#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/scenes/SceneManager.h"

namespace
{
// Rows of the engine assembly's method table: the scripts' scene events.
constexpr int32_t kCoreMethodActiveSceneChanged = 135;
constexpr int32_t kCoreMethodSceneLoaded = 136;
constexpr int32_t kCoreMethodSceneUnloaded = 137;

int32_t MethodRowOfEvent(ScriptSceneEvent event)
{
    switch (event)
    {
        case kScriptSceneActiveChanged: return kCoreMethodActiveSceneChanged;
        case kScriptSceneLoaded: return kCoreMethodSceneLoaded;
        case kScriptSceneUnloaded: return kCoreMethodSceneUnloaded;
    }
    return kCoreMethodSceneUnloaded;
}

// A static scene event of the engine assembly's SceneManager; the scenes go as the
// scripts' scene value (its handle), by address. Nothing while the scripting runtime
// has no table or the assembly lacks the method; exceptions are logged.
void CallManagedSceneEvent(ScriptSceneEvent event, int32_t* firstHandle, int32_t* secondHandle, const int32_t* mode)
{
    const int32_t row = MethodRowOfEvent(event);
    const CoreManagedClassTable* table = GetCoreScriptingClassesIfBuilt();
    if (table == nullptr || table->Method(row) == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(table->Method(row));
    call.AddValuePointer(firstHandle);
    if (secondHandle != nullptr)
        call.AddValuePointer(secondHandle);
    if (mode != nullptr)
        call.AddEnum(*mode);
    ManagedObjectPtr exception = nullptr;
    call.InvokeVoid(&exception);
}
} // namespace

void InstallScriptSceneEvents()
{
    SetScriptSceneEventFunction(CallManagedSceneEvent);
}

void RemoveScriptSceneEvents()
{
    SetScriptSceneEventFunction(nullptr);
}
