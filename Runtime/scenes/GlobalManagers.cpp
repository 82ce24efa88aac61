/*
 * Fills the global slots of the game-manager table and checks the result. Managers are read by a
 * local id that follows from the slot, and a slot left empty by the file can get a default object
 * afterwards. The shared state is the table behind GetManagerContext: defaults have to be created
 * after loading, since filled slots are passed over, and validation belongs last. The two loaders
 * report failure through their returned text; the other functions log or skip.
 */
#include "Runtime/scenes/GlobalManagers.h"

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/LoadProgress.h"
#include "Runtime/serialization/PreloadData.h"
#include "Runtime/serialization/StoredObjectManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
constexpr int32_t kGlobalSlotCount = 24;
// Tried in this order, slot 10 before slot 6, so the error names the first failure in this
// sequence.
const int32_t kSettingsSlots[] = {0, 1, 10, 6, 11, 18};

Object* ManagerInFile(const EngineString& path, int64_t localID)
{
    const int32_t id = GetStoredObjectManager().GetInstanceIDFromPathAndLocalID(path, localID);
    // Id 0 means the path and local id gave no object. Otherwise an object already in memory is
    // reused, and only a miss reads from storage.
    if (id == 0)
        return nullptr;
    if (Object* object = FindInstanceIDInTable(id))
        return object;
    return LoadObjectFromPersistence(id);
}
}

EngineString LoadSettingsManagers(const EngineString& managersPath)
{
    GameManagerTable& table = GetManagerContext();
    for (int32_t slot : kSettingsSlots)
    {
        Object* manager = ManagerInFile(managersPath, slot + 1);
        table.SetManager(slot, manager);
        const TypeRecord* type = table.GetManagerType(slot);
        if (manager == nullptr || type == nullptr || !manager->IsDerivedFrom(type))
            return FormatString("Failed to load %s (internal index #%i).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor and platform support versions.",
                GameManagerTable::GetManagerClassName(slot), slot);
    }
    return EngineString();
}

EngineString LoadGameManagersAndAssets(const EngineString& managersPath, const EngineString& assetsPath, uint32_t slotMask)
{
    GameManagerTable& table = GetManagerContext();
    // A mask of 5 selects slots 0 and 2, read at local ids 1 and 3. A manager that cannot be found
    // is no error here; CreateMissingGlobalManagers can fill the gap.
    for (int32_t slot = 0; slot < kGlobalSlotCount; ++slot)
        if ((slotMask >> slot & 1) != 0 && table.GetManagerType(slot) != nullptr)
            table.SetManager(slot, ManagerInFile(managersPath, slot + 1));

    Object* preload = ManagerInFile(assetsPath, 1);
    if (preload == nullptr || !preload->IsDerivedFrom(&PreloadData::s_TypeRecord))
        return EngineString("PreloadData is missing. It should always be there.");
    dynamic_array<int32_t> ids(kMemTempJobAlloc);
    static_cast<PreloadData*>(preload)->CopyAssetInstanceIDs(ids);
    LoadProgress progress;
    progress.totalCount = float(ids.size());
    StoredObjectManager& manager = GetStoredObjectManager();
    manager.LoadObjectList(ids.data(), int32_t(ids.size()), progress, false);
    manager.IntegrateAllPending();
    if (manager.LoadAllObjectsOfStream(assetsPath))
        return EngineString("PlayerInitEngineGraphics: Loading game manager assets failed");
    return EngineString();
}

void CreateMissingGlobalManagers()
{
    GameManagerTable& table = GetManagerContext();
    for (int32_t slot = 0; slot < kGlobalSlotCount; ++slot)
    {
        const TypeRecord* type = table.GetManagerType(slot);
        if (table.HasManager(slot) || type == nullptr)
            continue;
        Object* manager = Object::Produce(type, type, 0, kMemBaseObject, CreationMode::Default);
        if (manager == nullptr)
            continue;
        // Reset, Awake and naming come before the object enters the table, so the table does not
        // hand out a half-prepared manager.
        manager->Reset();
        manager->Awake(kAwakeDefault);
        manager->SetName(type->className);
        table.SetManager(slot, manager);
    }
}

void RegisterGlobalGameManager(Object* manager)
{
    if (manager == nullptr || !manager->IsDerivedFrom(&GlobalGameManager::s_TypeRecord))
        return;
    GameManagerTable& table = GetManagerContext();
    for (int32_t slot = 0; slot < kGlobalSlotCount; ++slot)
    {
        // An exact type match: a manager of a class derived from the slot's type finds no slot and
        // stays unregistered.
        if (table.GetManagerType(slot) != manager->GetType())
            continue;
        Object* held = table.GetManagerOrNull(slot);
        // The message does not stop the replacement: the newcomer takes the slot from the manager
        // held so far.
        if (held != nullptr && held != manager)
            LogMessage(FormatString("GlobalGameManager of type '%s' already exists.", manager->GetType()->className).c_str(), 0, "", __LINE__, 1);
        table.SetManager(slot, manager);
        return;
    }
}

void CollectLevelManagerIDs(dynamic_array<int32_t>& out, bool onlyThoseThatAsk)
{
    GameManagerTable& table = GetManagerContext();
    // Covers every slot, not just the first 24, because a scene's managers sit from slot 24 on.
    // Ids are appended, so what the list already holds is kept.
    for (int32_t slot = 0; slot < kGameManagerSlotCount; ++slot)
    {
        Object* manager = table.GetManagerOrNull(slot);
        if (manager == nullptr || !manager->IsDerivedFrom(&LevelGameManager::s_TypeRecord))
            continue;
        if (onlyThoseThatAsk && !static_cast<GameManager*>(manager)->IsIncludedInSceneManagerFilter())
            continue;
        out.push_back(manager->GetInstanceID());
    }
}

void ValidateGlobalManagers()
{
    dynamic_array<Object*> managers(kMemTempAlloc);
    FindObjectsOfType(&GameManager::s_TypeRecord, managers);
    GameManagerTable& table = GetManagerContext();
    EngineString report;
    for (int32_t slot = 0; slot < kGlobalSlotCount; ++slot)
    {
        const TypeRecord* type = table.GetManagerType(slot);
        if (type == nullptr)
            continue;
        int32_t count = 0;
        // Counts live objects, not table entries, so a second manager that never reached the table
        // still shows up. A derived class counts toward its base type's slot as well.
        for (Object* manager : managers)
            count += manager->IsDerivedFrom(type) ? 1 : 0;
        if (count == 0)
            report += FormatString("No managers are loaded of type: %s\n", type->className);
        else if (count > 1)
            report += FormatString("Multiple managers are loaded of type: %s\n", type->className);
    }
    if (!report.empty())
        LogMessage(report.c_str(), 0, "", __LINE__, 1);
}
