#include "platform/linux/PlayerFolders.h"

#include "Runtime/Mono/ManagedRuntimeManager.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/UserFolders.h"

void GetScriptingRuntimePaths(EngineString& libraryPath, EngineString& runtimeFolder)
{
    const bool latest = GetScriptingRuntimeKind() == kScriptingRuntimeLatest;
    runtimeFolder = AppendPathName(GetPlayerDataFolder(), latest ? "MonoBleedingEdge" : "Mono");
    libraryPath = AppendPathName(AppendPathName(runtimeFolder, "x86_64"), latest ? "libmonobdwgc-2.0.so" : "libmono.so");
}
