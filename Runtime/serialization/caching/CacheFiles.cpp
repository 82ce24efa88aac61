/*
 * Wraps the file system calls that the bundle caches make, together with their clock and their
 * polling pause. ReplaceCacheFile clears the destination, has EnsureCacheFolder create the parent
 * and hands over to MoveCacheFile, which by itself refuses an existing destination. The one piece
 * of shared state is a mutex held during folder creation; moves and deletions run without it.
 */
#include "Runtime/serialization/caching/CacheFiles.h"

#include "Runtime/files/FileEntry.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/memory/locks/Mutex.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <ctime>

namespace
{
Mutex& CacheFolderMutex()
{
    // Created on first use and never deleted, so a thread still running at process exit can lock
    // it.
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
}

EngineString EnsureCacheFolder(const EngineString& folder)
{
    // An existing folder returns before the lock, so the usual call waits for no other thread.
    if (IsDirectoryCreated(folder))
        return folder;
    MutexAutoLock lock(CacheFolderMutex());
    if (CreateDirectoryRecursive(folder))
        return folder;
    return EngineString();
}

bool MoveCacheFile(const EngineString& source, const EngineString& destination)
{
    if (IsFileOrDirectoryCreated(destination))
    {
        LogMessage(FormatString("Unable to move cache file '%s' to '%s': destination exists", source.c_str(), destination.c_str()).c_str(), 0, "",
            __LINE__, 0x1);
        return false;
    }
    FileEntry from(source.c_str());
    FileEntry to(destination.c_str());
    if (!from.Move(to, 0))
    {
        LogMessage(FormatString("Unable to move cache file '%s' to '%s': error code - %d", source.c_str(), destination.c_str(),
                       from.GetError() != 0 ? from.GetError() : to.GetError())
                       .c_str(),
            0, "", __LINE__, 0x1);
        return false;
    }
    // No effect on this platform; kept for the file systems that honour it.
    to.SetFileFlags(1, 1);
    return true;
}

bool ReplaceCacheFile(const EngineString& source, const EngineString& destination)
{
    if (IsFileOrDirectoryCreated(destination) && !DeleteFileOrDirectory(destination))
        return false;
    const EngineString parent = GetParentFolder(destination);
    // The result is not needed here: without the parent folder the move below fails and logs its
    // error.
    if (!parent.empty())
        EnsureCacheFolder(parent);
    return MoveCacheFile(source, destination);
}

int64_t GetSystemTimeSeconds()
{
    return int64_t(time(nullptr));
}

void AsyncWaitSleep()
{
    Thread::Sleep(0.01);
}
