#pragma once

#include <cstdint>

class Object;
struct TypeRecord;

// Slot numbers of the game-manager table: kManager<Class> for each slot's class.
enum GameManagerSlot : int32_t
{
#define QUARN_GAME_MANAGER_SLOT(ClassName) kManager##ClassName,
#include "Runtime/objects/GameManagerSlots.inc"
#undef QUARN_GAME_MANAGER_SLOT
    kGameManagerSlotCount, // 28
    kFirstLevelGameManagerSlot = kManagerOcclusionCullingSettings,
};

// The game managers by fixed slot, and beside them the class that belongs in each
// slot, so that a manager can be placed into or removed from its slot by class.
// Slots are plain pointers written on the main thread during start-up, loading and
// shutdown; other threads read them without locking once start-up is done. Slot
// numbers are not checked; callers pass the constants above.
class GameManagerTable
{
public:
    bool HasManager(int32_t slot) const { return managers[slot] != nullptr; }
    // For callers that expect the manager to exist; the slot's content as stored.
    Object* GetManager(int32_t slot) const { return managers[slot]; }
    // For callers that test for null.
    Object* GetManagerOrNull(int32_t slot) const { return managers[slot]; }
    // Null empties the slot.
    void SetManager(int32_t slot, Object* manager) { managers[slot] = manager; }

    // The class registered for the slot; null when this build has no such class.
    const TypeRecord* GetManagerType(int32_t slot) const { return managerTypes[slot]; }
    // The class name that belongs in the slot.
    static const char* GetManagerClassName(int32_t slot);

    // Looks every slot's class up by name (case-sensitive): slots 0-17, 24-27, then
    // 18-23. Leaves the managers alone.
    void InitializeTypes();

    // The whole table lives in zero-initialised static storage, so the slots are
    // clear before any code runs.
    Object* managers[kGameManagerSlotCount];
    const TypeRecord* managerTypes[kGameManagerSlotCount];
};

GameManagerTable& GetManagerContext();
