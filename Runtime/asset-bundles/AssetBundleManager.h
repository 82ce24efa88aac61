#pragma once

#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class AssetBundle;

// Keeps the loaded asset bundles by name, so that lists of assets to load can be
// completed with what the bundles they depend on contribute. Holds nothing yet;
// callable from any thread.
class AssetBundleManager
{
public:
    // Readies a preload list for loading: returns at once for an empty list; otherwise
    // merges in the ids contributed by the named dependencies (and their own
    // dependencies), keeping each id once, first occurrence first. No bundle is
    // loaded by name yet, so a dependency contributes nothing. The bundle (or null)
    // and the two flags are the context of a bundle's own loads, unused until bundles
    // load.
    void ArrangePreloadList(AssetBundle* bundle, const dynamic_array<EngineString>& dependencies, dynamic_array<int32_t>& list, bool, bool);
};

AssetBundleManager& GetAssetBundleManager();
