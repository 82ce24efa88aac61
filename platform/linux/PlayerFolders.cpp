#include "platform/linux/PlayerFolders.h"

#include "Runtime/files/DataFolder.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/PathNameUtility.h"
#include "platform/linux/files/UserFolders.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

void GetScriptingRuntimePaths(bool latestRuntime, EngineString& libraryPath, EngineString& runtimeFolder)
{
    runtimeFolder = AppendPathName(GetDataFolder(), latestRuntime ? "MonoBleedingEdge" : "Mono");
    libraryPath = AppendPathName(AppendPathName(runtimeFolder, "x86_64"), latestRuntime ? "libmonobdwgc-2.0.so" : "libmono.so");
}

SingleInstanceLock::SingleInstanceLock(const EngineString& folder) : m_Path(AppendPathName(folder, "Lock")), m_Descriptor(-1)
{
    // As creat, but not handed to the programs the player starts: one of them (a
    // browser opened for a link) would keep the lock after the player is gone.
    m_Descriptor = open(m_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
    if (m_Descriptor == -1)
        PrintToLog("Error opening %s: %s\n", m_Path.c_str(), strerror(errno));
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (m_Descriptor != -1)
    {
        flock(m_Descriptor, LOCK_UN | LOCK_NB);
        close(m_Descriptor);
    }
}

bool SingleInstanceLock::IsLockedByOther()
{
    if (m_Descriptor == -1)
        return false;
    if (flock(m_Descriptor, LOCK_EX | LOCK_NB) == 0)
        return false;
    if (errno != EWOULDBLOCK)
        PrintToLog("Error acquiring lock on %s: %s\n", m_Path.c_str(), strerror(errno));
    return true;
}
