/*
 * Prints the state of a game's download caches to stdout as a console run. Control runs straight
 * down RunCaching: the settings managers are loaded first, because the names callback reads the
 * player settings, and then the caching manager is polled until it is ready. Failed settings end
 * the run with 1 before the caching manager is touched.
 */
#include "tools/quarn-load/CachingRun.h"

#include "tools/quarn-fixture/FirstSceneFixtures.h"

#include "Runtime/files/ApplicationFolders.h"
#include "Runtime/files/FileUtilities.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/scenes/GlobalManagers.h"
#include "Runtime/serialization/caching/Cache.h"
#include "Runtime/serialization/caching/CachingManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/threads/Thread.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <cstdio>

namespace
{
// The game's names for its folders, from its player settings.
void ProvidePlayerSettingsNames(EngineString& company, EngineString& product)
{
    // Without player settings both strings stay as the caller passed them.
    if (const PlayerSettings* settings = GetPlayerSettingsPtr())
    {
        company = settings->companyName;
        product = settings->productName;
    }
}

// An empty list counts as ready, so waiting on one ends at once.
bool AllReady(const dynamic_array<Cache*>& caches)
{
    for (const Cache* cache : caches)
        if (!cache->IsReady())
            return false;
    return true;
}

void Print(const char* kind, const Cache& cache)
{
    printf("%s %s %lld %lld\n", kind, cache.GetName().c_str(), (long long)cache.GetBytesUsed(), (long long)cache.GetExpirationTime());
}
}

int RunCaching(const std::string& folder)
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    StartFirstSceneEngine();
    // Made absolute before the current directory changes: a relative "data" would otherwise be
    // looked up inside itself afterwards.
    const EngineString dataFolder = GetAbsolutePath(EngineString(folder.c_str()));
    VirtualFileSystem::SetCurrentDirectory(dataFolder.c_str());
    const EngineString error = LoadSettingsManagers(AppendPathName(dataFolder, "globalgamemanagers"));
    if (!error.empty())
    {
        LogMessage(error.c_str(), 0, __FILE__, __LINE__, 1);
        return 1;
    }
    // Installed before the caching manager is first asked for, so that the names are there when it
    // is.
    SetCompanyProductNamesProvider(ProvidePlayerSettingsNames);

    CachingManager& manager = GetCachingManager();
    // The caches read their indexes on threads of their own.
    while (!manager.IsReady())
        Thread::Sleep(0.001);
    for (int32_t i = 0; i < manager.GetCacheCount(); ++i)
        Print("cache", *manager.GetCacheAt(i));
    const dynamic_array<Cache*>& index = manager.GetCacheIndexList();
    while (!AllReady(index))
        Thread::Sleep(0.001);
    for (const Cache* cache : index)
        Print("index", *cache);
    manager.Clear();
    SetCompanyProductNamesProvider(nullptr);
    return 0;
}
