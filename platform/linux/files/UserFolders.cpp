#include "platform/linux/files/UserFolders.h"

#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace
{
// The cached folders. Built on first use and never destroyed, so that they do not
// depend on the order of static destruction; a plain mutex makes two threads that
// need them first compute them one after the other.
struct FolderCache
{
    EngineString config;
    EngineString cache;
    EngineString data;
};

pthread_mutex_t s_CacheMutex = PTHREAD_MUTEX_INITIALIZER;

FolderCache& Cache()
{
    alignas(FolderCache) static unsigned char storage[sizeof(FolderCache)];
    static FolderCache* cache = new (storage) FolderCache();
    return *cache;
}

class CacheLock
{
public:
    CacheLock() { pthread_mutex_lock(&s_CacheMutex); }
    ~CacheLock() { pthread_mutex_unlock(&s_CacheMutex); }
};

} // namespace

EngineString GetXdgUserFolder(const char* variableName, const char* folderUnderHome, bool appendProductFolder)
{
    // An empty value counts as unset, as the XDG conventions say: taken as set it would
    // give the relative "quarn3d", and the preferences, the log and the caches would
    // follow the working directory.
    const char* value = getenv(variableName);
    if (value != nullptr && value[0] != '\0')
        return AppendPathName(value, "quarn3d");
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == '\0')
    {
        LogMessage("Can't get home directory!", 0, "", __LINE__, 0x1);
        return EngineString();
    }
    EngineString folder = AppendPathName(home, folderUnderHome);
    if (appendProductFolder)
        folder = AppendPathName(folder, "quarn3d");
    return folder;
}

EngineString GetUserConfigFolder()
{
    CacheLock lock;
    FolderCache& cache = Cache();
    if (cache.config.empty())
        cache.config = GetXdgUserFolder("XDG_CONFIG_HOME", ".config", true);
    return cache.config;
}

EngineString GetUserCacheFolder()
{
    CacheLock lock;
    FolderCache& cache = Cache();
    if (cache.cache.empty())
        cache.cache = GetXdgUserFolder("XDG_CACHE_HOME", ".cache", true);
    return cache.cache;
}

EngineString GetUserDataFolder()
{
    CacheLock lock;
    FolderCache& cache = Cache();
    if (cache.data.empty())
        cache.data = GetXdgUserFolder("XDG_DATA_HOME", ".local/share", true);
    return cache.data;
}

void ResetUserFolderCaches()
{
    CacheLock lock;
    FolderCache& cache = Cache();
    cache.config.clear();
    cache.cache.clear();
    cache.data.clear();
}
