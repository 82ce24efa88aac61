#include "Runtime/scenes/GlobalManagers.h"

#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TagManager.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/SerializationTestSupport.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <string>
#include <vector>

namespace
{
class GlobalManagersTest : public StoredObjectTest
{
protected:
    // Slots 0 to 23 are emptied before the base fixture tears down, so that none keeps pointing at
    // a manager that belonged to the finished test.
    void TearDown() override
    {
        for (int32_t slot = 0; slot < 24; ++slot)
            GetManagerContext().SetManager(slot, nullptr);
        StoredObjectTest::TearDown();
    }
};
}

TEST_F(GlobalManagersTest, ASettingsSlotWithoutItsManagerStopsTheFirstPass)
{
    // Slot 0's local id holds an asset, not the player settings.
    ASSERT_TRUE(WriteStandInFile(Path("globalgamemanagers"), {}, {{1, &MaterialStandIn::s_TypeRecord, 1, {}}}));
    const EngineString error = LoadSettingsManagers(EngineString("globalgamemanagers"));
    EXPECT_STREQ("Failed to load PlayerSettings (internal index #0).\r\nMost likely data file is corrupted, or built with mismatching\r\neditor "
                 "and platform support versions.",
        error.c_str());
}

// Both files hold nothing but a material, so no PreloadData can be found and the call returns this
// text.
TEST_F(GlobalManagersTest, TheSecondPassNeedsThePreloadData)
{
    ASSERT_TRUE(WriteStandInFile(Path("globalgamemanagers"), {}, {{1, &MaterialStandIn::s_TypeRecord, 1, {}}}));
    ASSERT_TRUE(WriteStandInFile(Path("globalgamemanagers.assets"), {}, {{1, &MaterialStandIn::s_TypeRecord, 2, {}}}));
    EXPECT_STREQ("PreloadData is missing. It should always be there.",
        LoadGameManagersAndAssets(EngineString("globalgamemanagers"), EngineString("globalgamemanagers.assets"), 0xFFFFFFFFu).c_str());
}

namespace
{
// The table knows every manager class the tests register, as after engine start-up.
class GlobalManagerClassesTest : public GlobalManagersTest
{
protected:
    // The copy has to be taken before InitializeTypes fills the list. Taken afterwards, it would
    // hold the new types and TearDown would put those back.
    void SetUp() override
    {
        GlobalManagersTest::SetUp();
        GameManagerTable& table = GetManagerContext();
        std::copy(std::begin(table.managerTypes), std::end(table.managerTypes), std::begin(m_SavedTypes));
        table.InitializeTypes();
    }

    void TearDown() override
    {
        GameManagerTable& table = GetManagerContext();
        std::copy(std::begin(m_SavedTypes), std::end(m_SavedTypes), std::begin(table.managerTypes));
        GlobalManagersTest::TearDown();
    }

private:
    const TypeRecord* m_SavedTypes[kGameManagerSlotCount] = {};
};

// Takes a manager through Produce, Reset and Awake in that order. The caller has to destroy the
// result, which the tests do with DestroyObjectImmediate.
Object* ProduceManager(const TypeRecord& type)
{
    Object* manager = Object::Produce(&type, &type, 0, kMemBaseObject, CreationMode::Default);
    manager->Reset();
    manager->Awake(kAwakeDefault);
    return manager;
}
}

TEST_F(GlobalManagerClassesTest, ASecondRegisteredManagerIsSaidAndReplacesTheFirst)
{
    GameManagerTable& table = GetManagerContext();
    Object* first = ProduceManager(TagManager::s_TypeRecord);
    Object* second = ProduceManager(TagManager::s_TypeRecord);
    Object* asset = MakeStandIn<MaterialStandIn>();
    SerializationLogCapture log;

    // Null and an object that is no manager must pass without the duplicate message, and so must
    // the same manager registered twice.
    RegisterGlobalGameManager(nullptr);
    RegisterGlobalGameManager(asset);
    RegisterGlobalGameManager(first);
    RegisterGlobalGameManager(first);
    EXPECT_EQ(first, table.GetManagerOrNull(2));
    EXPECT_EQ(0, log.Count("already exists"));

    // A different instance of the same class is the real duplicate: slot 2 moves from first to
    // second and one message appears. The replaced manager still exists, so the test destroys
    // both.
    RegisterGlobalGameManager(second);
    EXPECT_EQ(second, table.GetManagerOrNull(2));
    EXPECT_EQ(1, log.CountExact("GlobalGameManager of type 'TagManager' already exists."));
    DestroyObjectImmediate(first);
    DestroyObjectImmediate(second);
    DestroyObjectImmediate(asset);
}

// Two TagManagers, one TimeManager and no PlayerSettings cover the counts two, one and zero. The
// test itself registers none of them with RegisterGlobalGameManager.
TEST_F(GlobalManagerClassesTest, TheCheckNamesEveryClassWithoutExactlyOneManager)
{
    const TypeRecord* timeType = FindTypeByName("TimeManager");
    ASSERT_NE(nullptr, timeType);
    Object* first = ProduceManager(TagManager::s_TypeRecord);
    Object* second = ProduceManager(TagManager::s_TypeRecord);
    Object* time = ProduceManager(*timeType);

    SerializationLogCapture log;
    ValidateGlobalManagers();
    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(1u, messages.size()) << "one report for all classes";
    const std::string& report = messages[0];
    EXPECT_NE(std::string::npos, report.find("Multiple managers are loaded of type: TagManager\n"));
    EXPECT_NE(std::string::npos, report.find("No managers are loaded of type: PlayerSettings\n"));
    EXPECT_EQ(std::string::npos, report.find("type: TimeManager\n")) << "exactly one is right";
    DestroyObjectImmediate(first);
    DestroyObjectImmediate(second);
    DestroyObjectImmediate(time);
}
