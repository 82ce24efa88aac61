/*
 * Covers small services around objects: the table of manager slots, the module interface pointers,
 * object names and the memory pool list. The table, the module pointers and the pool list are
 * process-wide, so the tests put slots and pointers back to null and compare pool counts relative
 * to the start.
 */
#include "Runtime/objects/GameManagerTable.h"

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/MemoryPoolList.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/objects/tests/ObjectTestSupport.h"
#include "Runtime/memory/MemoryPool.h"

#include <gtest/gtest.h>

TEST(GameManagerTable, SlotTypesComeFromTheRegisteredClassNames)
{
    GameManagerTable& table = GetManagerContext();
    EXPECT_EQ(nullptr, table.GetManagerOrNull(kManagerMonoManager));
    EXPECT_FALSE(table.HasManager(kManagerMonoManager));
    // The test class is registered under this slot's class name, so the lookup by name ends at its
    // type record.
    EXPECT_EQ(&TestAnalyticsManager::s_TypeRecord, table.GetManagerType(20));
    EXPECT_STREQ("QuarnAnalyticsManager", GameManagerTable::GetManagerClassName(kManagerQuarnAnalyticsManager));
    EXPECT_STREQ("NavMeshSettings", GameManagerTable::GetManagerClassName(27));
    // Each slot's type is the class registered under its name, and empty where none is
    // (the table does not guess at a class this build lacks).
    for (int32_t slot = 0; slot < kGameManagerSlotCount; ++slot)
        EXPECT_EQ(FindTypeByName(GameManagerTable::GetManagerClassName(slot), 0), table.GetManagerType(slot)) << slot;
}

TEST(GameManagerTable, AManagerInTwoSlotsLeavesBothWhenDeleted)
{
    TestAnalyticsManager* manager = NewTestObject<TestAnalyticsManager>();
    // No name was set; the manager answers with its class name.
    EXPECT_STREQ("QuarnAnalyticsManager", manager->GetName());
    GameManagerTable& table = GetManagerContext();
    table.SetManager(kManagerQuarnAnalyticsManager, manager);
    table.SetManager(kManagerCrashReportManager, manager);
    EXPECT_EQ(manager, FindGameManager(kManagerCrashReportManager));
    // Deletion has to clear every slot that holds the manager, not just the first one found, or
    // the other would keep a dangling pointer.
    DeleteObject(manager);
    EXPECT_EQ(nullptr, FindGameManager(kManagerQuarnAnalyticsManager));
    EXPECT_EQ(nullptr, FindGameManager(kManagerCrashReportManager));
}

TEST(ModuleInterfaces, AbsentModulesAnswerNull)
{
    EXPECT_EQ(nullptr, GetPhysics2DModule());
    EXPECT_EQ(nullptr, GetPhysicsModule());
    EXPECT_EQ(nullptr, GetUnsetModuleSlot());
    // A made-up address that is only stored and compared; nothing may call through it.
    PhysicsModuleInterface* fake = reinterpret_cast<PhysicsModuleInterface*>(uintptr_t(64));
    SetPhysicsModule(fake);
    EXPECT_EQ(fake, GetPhysicsModule());
    // Put back to null so that other tests again find the module absent.
    SetPhysicsModule(nullptr);
    EXPECT_EQ(nullptr, GetPhysicsModule());
}

TEST(NamedObject, SettingTheSameNameKeepsTheStringAndANewNameUsesTheObjectsLabel)
{
    TestAsset* asset = NewTestObject<TestAsset>();
    EXPECT_STREQ("", asset->GetName());
    asset->SetName("A rather long asset name");
    const char* stored = asset->GetName();
    asset->SetName("A rather long asset name");
    // Compares addresses, not text: setting an equal name must leave the buffer alone, so a
    // pointer obtained earlier from GetName stays valid.
    EXPECT_EQ(stored, asset->GetName());
    // From here on the pointer in stored may be dangling and is not used again.
    asset->SetName("Another name");
    EXPECT_STREQ("Another name", asset->GetName());
    DeleteObject(asset);
}

TEST(MemoryPoolList, RegisteredPoolsAreCountedAndPooledClassPoolsUseTheirSettings)
{
    // Other pools may already be registered, so only the difference is checked.
    const size_t before = GetRegisteredMemoryPoolCount();
    MemoryPool* pool = CreatePooledClassMemoryPool(64);
    RegisterMemoryPool(pool);
    EXPECT_EQ(before + 1, GetRegisteredMemoryPoolCount());
    EXPECT_EQ(kMemPoolAlloc, pool->GetLabel());
    EXPECT_EQ(32768, pool->GetChunkSize());
    // The block size is the argument given above, while the label and chunk size come from the
    // settings for pooled classes.
    EXPECT_EQ(64, pool->GetBlockSize());
    void* element = pool->Allocate();
    EXPECT_NE(nullptr, element);
    EXPECT_EQ(1u, pool->GetChunkCount());
    DestroyPooledClassMemoryPool(pool);
}
