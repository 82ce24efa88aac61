/*
 * Picks between two folder paths by testing only the deeper one on disk, so the fallback comes
 * back unchecked.
 */
#include "Runtime/player/DataFolder.h"

#include "Runtime/files/FileUtilities.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/UserFolders.h"

EngineString GetMonoFolderPath()
{
    const EngineString mono = AppendPathName(GetPlayerDataFolder(), "Mono");
    const EngineString architecture = AppendPathName(mono, "x86_64");
    return IsDirectoryCreated(architecture) ? architecture : mono;
}
