/*
 * Implements the manager base classes and their link to the game-manager table. A manager that
 * goes away takes itself out of the table, so later slot lookups yield null rather than a dangling
 * pointer. The three register functions describe a small tree: GameManager under Object, with the
 * global and level bases under GameManager.
 */
#include "Runtime/objects/GameManager.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/CoreModuleTypeRegistration.h"
#include "Runtime/objects/TypeRegistry.h"

TypeRecord GameManager::s_TypeRecord;
TypeRecord GlobalGameManager::s_TypeRecord;
TypeRecord LevelGameManager::s_TypeRecord;

GameManager::GameManager(MemoryLabel label, CreationMode)
    : Object(label)
{
}

GameManager::~GameManager() = default;

void GameManager::CleanupOnMainThread()
{
    GameManagerTable& table = GetManagerContext();
    // The scan doesn't stop at the first match, because SetManager doesn't prevent one manager
    // from sitting in several slots. Comparing with this keeps a replacement: if slot 5 already
    // holds another manager, it stays.
    for (int32_t slot = 0; slot < kGameManagerSlotCount; ++slot)
        if (table.GetManagerOrNull(slot) == this)
            table.SetManager(slot, nullptr);
}

GlobalGameManager::GlobalGameManager(MemoryLabel label, CreationMode mode)
    : GameManager(label, mode)
{
}

GlobalGameManager::~GlobalGameManager() = default;

LevelGameManager::LevelGameManager(MemoryLabel label, CreationMode mode)
    : GameManager(label, mode)
{
}

LevelGameManager::~LevelGameManager() = default;

Object* FindGameManager(int32_t slot)
{
    return GetManagerContext().GetManagerOrNull(slot);
}

void RegisterGameManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
        &GameManager::s_TypeRecord, &Object::s_TypeRecord, "GameManager", "", 9, int32_t(sizeof(GameManager)), true, false);
    TypeRegistry::RegisterType(s_Info);
}

void RegisterGlobalGameManagerType()
{
    // The base is GameManager's record, not Object's, so the registered tree mirrors the C++
    // inheritance.
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&GlobalGameManager::s_TypeRecord, &GameManager::s_TypeRecord,
        "GlobalGameManager", "", 6, int32_t(sizeof(GlobalGameManager)), true, false);
    TypeRegistry::RegisterType(s_Info);
}

void RegisterLevelGameManagerType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&LevelGameManager::s_TypeRecord, &GameManager::s_TypeRecord,
        "LevelGameManager", "", 3, int32_t(sizeof(LevelGameManager)), true, false);
    TypeRegistry::RegisterType(s_Info);
}
