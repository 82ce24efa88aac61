#pragma once

#include "Runtime/Mono/ScriptingAPI.h"

// The assembly and namespace of the navigation classes.
inline constexpr char kNavigationAssembly[] = "QuarnEngine.AIModule.dll";
inline constexpr char kNavigationNamespace[] = "QuarnEngine.AI";

// The navigation module's managed handles in "QuarnEngine.AIModule.dll": NavMesh's
// pre-update hook and the classes the bindings create. Made on first use, looked up
// again after every domain reload and dropped before every unload. Main thread.
struct NavMeshScriptClasses
{
    ManagedMethodPtr callOnNavMeshPreUpdate;
    ManagedClassPtr navMeshBuildSource;
    ManagedClassPtr navMeshTriangulation;
};

// Fills the record from the assembly's classes; all null when the assembly is not loaded.
void LookUpNavMeshScriptClasses(NavMeshScriptClasses& classes, const char* assembly);
// Null while no scripting domain is up.
NavMeshScriptClasses* GetNavMeshScriptClasses();
// Calls NavMesh.Internal_CallOnNavMeshPreUpdate: with an exception slot a thrown
// exception is left there, without one it is logged. Nothing without a domain.
void InvokeNavMeshPreUpdate(ManagedObjectPtr* exception);
