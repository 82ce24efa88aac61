/*
 * Loads stored managers into their slots of the manager context in two passes.
 * LoadSettingsManagers takes the first batch, where one failure ends the pass with an error text.
 * LoadGameManagersAndAssets takes the other slots, passing over those the file does not hold, and
 * then checks the preload object. It skips the first batch outright, so those slots are filled
 * only if LoadSettingsManagers has run.
 */
#include "Runtime/player/ManagerLoadingStandIns.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/StoredObjectManager.h"

#include <cstdio>
#include <cstring>

namespace
{
const int32_t kFirstBatch[] = {kManagerPlayerSettings, kManagerInputManager, kManagerBuildSettings, kManagerGraphicsSettings,
    kManagerQualitySettings, kManagerRuntimeInitializeOnLoadManager};

bool IsInFirstBatch(int32_t slot)
{
    for (int32_t first : kFirstBatch)
        if (first == slot)
            return true;
    return false;
}

Object* LoadStored(const EngineString& path, int64_t localID)
{
    const int32_t id = GetStoredObjectManager().GetInstanceIDFromPathAndLocalID(path, localID);
    // An object already in memory is used as it is, and a load from storage happens only when none
    // is found.
    Object* object = FindObjectByInstanceID(id, true);
    return object != nullptr ? object : LoadObjectFromPersistence(id);
}

bool LoadManager(const EngineString& path, int32_t slot)
{
    // Local IDs are the slot plus one, so slot 0 is stored under 1. The type check below keeps an
    // object of an unrelated class out of the slot.
    Object* manager = LoadStored(path, slot + 1);
    const TypeRecord* type = GetManagerContext().GetManagerType(slot);
    if (manager == nullptr || type == nullptr || !manager->IsDerivedFrom(type))
        return false;
    GetManagerContext().SetManager(slot, manager);
    return true;
}
} // namespace

void LoadSettingsManagers(EngineString& error, const EngineString& path)
{
    error.clear();
    for (int32_t slot : kFirstBatch)
    {
        if (!LoadManager(path, slot))
        {
            char text[512];
            snprintf(text, sizeof(text),
                "Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                GameManagerTable::GetManagerClassName(slot), int(slot));
            error = text;
            return;
        }
    }
}

void LoadGameManagersAndAssets(EngineString& error, const EngineString& path, const EngineString& assetsPath, int32_t)
{
    error.clear();
    StoredObjectManager& manager = GetStoredObjectManager();
    for (int32_t slot = 0; slot < kFirstLevelGameManagerSlot; ++slot)
    {
        if (IsInFirstBatch(slot) || GetManagerContext().GetManagerType(slot) == nullptr)
            continue;
        if (manager.FindStreamObjectType(path, slot + 1) != nullptr)
            LoadManager(path, slot);
    }
    // Managers set by the loop stay in place even when this check fails.
    Object* preload = LoadStored(assetsPath, 1);
    if (preload == nullptr || strcmp(preload->GetType()->className, "PreloadData") != 0)
        error = "PreloadData is missing. It should always be there.";
}
