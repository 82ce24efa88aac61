/*
 * Finds the data folder next to the application and keeps the result until clean-up, so the disk
 * is searched once. GetDataFolder fills the cache on first use, and GetMonoLibraryFolder builds on
 * it.
 */
#include "Runtime/files/DataFolder.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
// Null means not searched yet; an empty string means searched and not found, which is also kept.
EngineString* s_DataFolder = nullptr;

void NoDataFolderStartup(void*)
{
}

void ReleaseDataFolderCacheCallback(void*)
{
    ReleaseDataFolderCache();
}

RegisterRuntimeInitializeAndCleanup s_DataFolderCleanup(NoDataFolderStartup, ReleaseDataFolderCacheCallback);

EngineString FindDataFolder()
{
    const EngineString application(VirtualFileSystem::GetApplicationPathBuffer());
    if (application.empty())
        return EngineString();
    const EngineString folder = GetParentFolder(application);
    // Tried in this order: "/opt/game/Player.x86_64" gives "/opt/game/Player_Data", then
    // "/opt/game/DataSource", then "/opt/game/Data".
    const EngineString candidates[] = {
        DeletePathNameExtension(application) + "_Data",
        AppendPathName(folder, "DataSource"),
        AppendPathName(folder, "Data"),
    };
    for (const EngineString& candidate : candidates)
    {
        if (IsDataFolder(candidate))
            return candidate;
    }
    return EngineString();
}
} // namespace

bool IsDataFolder(const EngineString& folder)
{
    return IsFileCreated(AppendPathName(folder, "globalgamemanagers")) || IsFileCreated(AppendPathName(folder, "data.quarn3d"));
}

EngineString GetDataFolder()
{
    if (s_DataFolder == nullptr)
        s_DataFolder = QUARN_NEW(EngineString, kMemUtility)(FindDataFolder());
    // Returned by value, so the caller's string outlives ReleaseDataFolderCache.
    return *s_DataFolder;
}

void ReleaseDataFolderCache()
{
    QuarnDelete(s_DataFolder, kMemUtility);
    s_DataFolder = nullptr;
}

bool IsDataFolderCached()
{
    return s_DataFolder != nullptr;
}

EngineString GetMonoLibraryFolder()
{
    const EngineString mono = AppendPathName(GetDataFolder(), "Mono");
    const EngineString architecture = AppendPathName(mono, "x86_64");
    // The fallback is not checked for existence.
    return IsDirectoryCreated(architecture) ? architecture : mono;
}
