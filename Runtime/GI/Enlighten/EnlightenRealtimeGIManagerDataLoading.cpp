#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager.h"

#include "Runtime/GI/Enlighten/EnlightenRealtimeGIManager_local.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/scenes/Scene.h"
#include "Runtime/scenes/SceneManager.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/PathNameUtility.h"

#include <algorithm>

// The manager's loading of the scenes' GI data into its cache, within a time budget.

using namespace RealtimeGIManagerLocal;

namespace
{
// Loads, in key order, each of the keys that `isLoaded` does not find with `load`, which
// answers whether the key loaded whole. A key that failed is handed to `onFailed`, but
// only when the budget is not spent: the load that spends it returns -1 at once, with
// nothing reported. The budget left in whole ms (0 at least when nothing was loaded),
// or -1 once a load spent the budget.
template<class IsLoaded, class Load, class OnFailed>
int32_t LoadMissingKeys(SortedHashSet& keys, int32_t budgetMs, IsLoaded isLoaded, Load load, OnFailed onFailed)
{
    const auto start = Now();
    keys.Sort();
    for (const Hash128& key : keys.Items())
    {
        if (isLoaded(key))
            continue;
        const bool ok = load(key);
        if (ElapsedMs(start) >= budgetMs)
            return -1;
        if (!ok)
            onFailed(key);
    }
    // Only a load spends the budget: a call that found nothing missing leaves at least 0.
    return int32_t(std::max<int64_t>(0, budgetMs - ElapsedMs(start)));
}
} // namespace

EngineString EnlightenRealtimeGIManager::GetSceneGIDataFolder(int32_t sceneHandle)
{
    Scene* scene = GetSceneManager().GetSceneByHandle(sceneHandle);
    if (scene == nullptr || scene->GetPath().empty())
        return EngineString();
    const EngineString& path = scene->GetPath();
    const EngineString name = DeletePathNameExtension(GetLastPathNameComponent(path));
    return AppendPathName(AppendPathName(GetParentFolder(path), EngineString("GI")), name);
}

bool EnlightenRealtimeGIManager::IsReadyForScene(int32_t budgetMs, int32_t sceneHandle, Object* lightmapSettings, int32_t)
{
    return PreloadSceneGIData(uint32_t(budgetMs > 0 ? budgetMs : 0), sceneHandle, dynamic_cast<LightmapSettings*>(lightmapSettings));
}

int32_t EnlightenRealtimeGIManager::LoadSystemData(const EngineString& folder, SortedHashSet& keys, int32_t budgetMs)
{
    return LoadMissingKeys(keys, budgetMs, [this](const Hash128& key) { return m_DataCache.FindRadiosityData(key) != nullptr; },
        [this, &folder](const Hash128& key) {
            bool ok = m_DataCache.LoadSystemInputWorkspace(folder, key);
            ok &= m_DataCache.LoadSystemVisibility(folder, key);
            ok &= m_DataCache.LoadSystemCoreData(folder, key);
            ok &= m_DataCache.LoadSystemMaterialData(folder, key);
            return ok;
        },
        [](const Hash128& key) {
            LogError(FormatString("Failed loading Enlighten system data for hash: 0x%s", Hash128ToString(key).c_str()));
        });
}

int32_t EnlightenRealtimeGIManager::LoadProbeSetData(const EngineString& folder, SortedHashSet& keys, int32_t budgetMs)
{
    return LoadMissingKeys(keys, budgetMs, [this](const Hash128& key) { return m_DataCache.FindProbeSetData(key) != nullptr; },
        [this, &folder](const Hash128& key) { return m_DataCache.LoadProbeSet(folder, key); },
        // A probe set that failed is reported by the cache's own read only.
        [](const Hash128&) {});
}

bool EnlightenRealtimeGIManager::PreloadSceneGIData(uint32_t budgetMs, int32_t sceneHandle, LightmapSettings* settings)
{
    ApplyRequests();
    const EngineString folder = GetSceneGIDataFolder(sceneHandle);
    SortedHashSet systems(kMemTempAlloc);
    SortedHashSet probeSets(kMemTempAlloc);
    if (settings != nullptr)
    {
        const EnlightenSceneMapping& mapping = settings->GetEnlightenSceneMapping();
        for (const EnlightenSystemInformation& system : mapping.m_Systems)
            systems.Insert(system.radiositySystemHash.value);
        for (const StoredHash128& hash : mapping.m_Probesets)
            probeSets.Insert(hash.value);
    }
    const int32_t budget = int32_t(std::min<uint32_t>(budgetMs, uint32_t(kUnlimitedBudgetMs)));
    // Only keys still missing cost time: a scene whose data is all loaded is done
    // whatever budget is left.
    const int32_t left = LoadSystemData(folder, systems, budget);
    if (left < 0)
        return false;
    if (LoadProbeSetData(folder, probeSets, left) < 0)
        return false;
    m_Paused = false;
    return true;
}
