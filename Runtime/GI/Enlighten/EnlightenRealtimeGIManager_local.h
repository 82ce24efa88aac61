#pragma once

#include "Runtime/GI/Enlighten/SortedHashMap.h"
#include "Runtime/GI/Enlighten/SortedHashSet.h"
#include "Runtime/renderers/GISettings.h"
#include "Runtime/renderers/LightmapSettings.h"
#include "Runtime/textures/Texture2D.h"
#include "Runtime/objects/Object.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/Hash128.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

// What the realtime-GI manager's source files share (used only by
// EnlightenRealtimeGIManager*.cpp): log levels, budgets and the small look-ups each of
// its parts makes.
namespace RealtimeGIManagerLocal
{
constexpr int32_t kLogError = 1;
constexpr int32_t kLogWarning = 0x200;
constexpr int32_t kUnlimitedBudgetMs = 2147483647;

inline void LogError(const EngineString& message)
{
    LogMessage(message.c_str(), 0, "", 0, kLogError);
}

// The monotonic clock of the time budgets: the one EnlightenRealtimeGIManager::SetClock
// installed (a test's), else the steady clock.
std::chrono::steady_clock::time_point Now();

// Whole milliseconds since `start`, on Now's clock.
inline int64_t ElapsedMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start).count();
}

// The loaded lightmap settings' GI settings; null while there are none.
inline const GISettings* GetGISettings()
{
    LightmapSettings* settings = GetLightmapSettingsOrNull();
    return settings != nullptr ? &settings->GetSharedData().m_GISettings : nullptr;
}

// The texture of an atlas record's slot; null for 0 or an object that is gone.
inline Texture2D* TextureOf(int32_t instanceID)
{
    return instanceID != 0 ? dynamic_cast<Texture2D*>(FindObjectByInstanceID(instanceID, true)) : nullptr;
}

// Whether an output of width x height at the system's offset lies inside an atlas of
// the given size: the solver writes the whole output there, a row of the atlas apart.
inline bool OutputFitsAtlas(const EnlightenSystemInformation& system, int32_t atlasSize, int32_t width, int32_t height)
{
    return system.atlasOffsetX >= 0 && system.atlasOffsetY >= 0 && width >= 0 && height >= 0 &&
        int64_t(system.atlasOffsetX) + width <= atlasSize && int64_t(system.atlasOffsetY) + height <= atlasSize;
}

// Inserts into a list sorted ascending, keeping each GUID once.
inline void InsertSortedUnique(dynamic_array<Hash128>& list, const Hash128& guid)
{
    auto at = std::lower_bound(list.begin(), list.end(), guid);
    if (at != list.end() && *at == guid)
        return;
    list.insert(at, guid);
}
// The additions and removals that take a set of added keys (systems, probe sets,
// lights) to the desired one.
struct SetChanges
{
    dynamic_array<Hash128> toAdd{kMemTempAlloc};
    dynamic_array<SortedHashMap::Entry> toRemove{kMemTempAlloc};

    // False, finding nothing, when `current` already holds the desired keys: their
    // content hashes are equal or the difference is empty.
    bool Find(SortedHashMap& current, SortedHashSet& desired)
    {
        return desired.GetContentHash() != current.GetContentHash() && current.Difference(desired, toAdd, toRemove) != 0;
    }
};
} // namespace RealtimeGIManagerLocal
