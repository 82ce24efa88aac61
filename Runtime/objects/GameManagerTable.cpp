/*
 * Holds the single game-manager table and fills in the class of each slot by name.
 */
#include "Runtime/objects/GameManagerTable.h"

#include "Runtime/objects/TypeRegistry.h"

namespace
{
GameManagerTable s_ManagerContext;

// Built from the same list as the slot enum, so a slot number indexes its own class name.
const char* const kManagerClassNames[kGameManagerSlotCount] = {
#define QUARN_GAME_MANAGER_SLOT(ClassName) #ClassName,
#include "Runtime/objects/GameManagerSlots.inc"
#undef QUARN_GAME_MANAGER_SLOT
};
}

GameManagerTable& GetManagerContext()
{
    return s_ManagerContext;
}

const char* GameManagerTable::GetManagerClassName(int32_t slot)
{
    return kManagerClassNames[slot];
}

void GameManagerTable::InitializeTypes()
{
    for (int32_t slot = 0; slot < kGameManagerSlotCount; ++slot)
        managerTypes[slot] = nullptr;

    // The project-wide settings the player reads first, then the per-scene managers,
    // then the remaining project-wide ones.
    static const int32_t kLookupOrder[kGameManagerSlotCount] = {
        0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 24, 25, 26, 27, 18, 19, 20, 21, 22, 23};
    // The order array must name each slot once. If the slot list grows without it, the missing
    // tail reads as 0: slot 0 is looked up again and the new slot stays null.
    for (int32_t slot : kLookupOrder)
        managerTypes[slot] = FindTypeByName(kManagerClassNames[slot], 0);
}
