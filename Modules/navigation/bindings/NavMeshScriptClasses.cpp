#include "Modules/navigation/bindings/NavMeshScriptClasses.h"

#include "Runtime/Mono/ManagedMethodCall.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/memory/Allocation.h"

#include <new>

namespace
{
    NavMeshScriptClasses* s_Classes = nullptr;

    void ReleaseNavMeshScriptClasses()
    {
        if (s_Classes == nullptr)
            return;
        FreeWithLabel(s_Classes, kMemScriptManager);
        s_Classes = nullptr;
    }

    void InitNavMeshScriptClasses()
    {
        ReleaseNavMeshScriptClasses();
        void* memory = MallocWithLabel(sizeof(NavMeshScriptClasses), 16, kMemScriptManager, 0, __FILE__, __LINE__);
        NavMeshScriptClasses* classes = new (memory) NavMeshScriptClasses();
        LookUpNavMeshScriptClasses(*classes, kNavigationAssembly);
        s_Classes = classes;
    }
}

void LookUpNavMeshScriptClasses(NavMeshScriptClasses& classes, const char* assembly)
{
    classes = NavMeshScriptClasses();
    // A game that does not ship the navigation assembly (a game without navigation ships
    // neither the module's scripts nor its assembly) has no hook to call and is told nothing.
    // An assembly that is there but lacks NavMesh or its hook is reported.
    if (!scripting::IsAssemblyLoaded(assembly))
        return;
    classes.callOnNavMeshPreUpdate = scripting::FindMethodByNamesOrLogError(assembly, kNavigationNamespace, "NavMesh", "Internal_CallOnNavMeshPreUpdate");
    classes.navMeshBuildSource = scripting::FindClass(assembly, kNavigationNamespace, "NavMeshBuildSource");
    classes.navMeshTriangulation = scripting::FindClass(assembly, kNavigationNamespace, "NavMeshTriangulation");
}

NavMeshScriptClasses* GetNavMeshScriptClasses()
{
    // Before the scripting runtime is loaded its entry points are not even resolved.
    const bool runtimeUp = GetMonoManagerPtr() != nullptr && mono_domain_get != nullptr && scripting::HasCurrentDomain();
    if (s_Classes == nullptr && runtimeUp)
    {
        InitNavMeshScriptClasses();
        scripting::RegisterDomainCallbacks(InitNavMeshScriptClasses, ReleaseNavMeshScriptClasses);
    }
    return s_Classes;
}

void InvokeNavMeshPreUpdate(ManagedObjectPtr* exception)
{
    NavMeshScriptClasses* classes = GetNavMeshScriptClasses();
    if (classes == nullptr || classes->callOnNavMeshPreUpdate == nullptr)
        return;
    ManagedMethodCall call;
    call.ConstructForMethod(classes->callOnNavMeshPreUpdate);
    ManagedObjectPtr local = nullptr;
    call.SetLogExceptions(exception == nullptr);
    call.InvokeVoid(exception != nullptr ? exception : &local);
}
