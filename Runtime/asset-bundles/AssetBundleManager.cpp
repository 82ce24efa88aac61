#include "Runtime/asset-bundles/AssetBundleManager.h"

#include <unordered_set>

void AssetBundleManager::ArrangePreloadList(AssetBundle*, const dynamic_array<EngineString>&, dynamic_array<int32_t>& list, bool, bool)
{
    if (list.empty())
        return;
    std::unordered_set<int32_t> seen;
    seen.reserve(list.size());
    size_t kept = 0;
    for (size_t i = 0; i < list.size(); ++i)
        if (seen.insert(list[i]).second)
            list[kept++] = list[i];
    list.resize_uninitialized(kept);
}

AssetBundleManager& GetAssetBundleManager()
{
    static AssetBundleManager s_Manager;
    return s_Manager;
}
