#include "Runtime/scenes/GlobalManagers.h"

#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/serialization/tests/StandInClasses.h"
#include "Runtime/serialization/tests/StoredObjectTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class GlobalManagersTest : public StoredObjectTest
{
protected:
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

TEST_F(GlobalManagersTest, TheSecondPassNeedsThePreloadData)
{
    ASSERT_TRUE(WriteStandInFile(Path("globalgamemanagers"), {}, {{1, &MaterialStandIn::s_TypeRecord, 1, {}}}));
    ASSERT_TRUE(WriteStandInFile(Path("globalgamemanagers.assets"), {}, {{1, &MaterialStandIn::s_TypeRecord, 2, {}}}));
    EXPECT_STREQ("PreloadData is missing. It should always be there.",
        LoadGameManagersAndAssets(EngineString("globalgamemanagers"), EngineString("globalgamemanagers.assets"), 0xFFFFFFFFu).c_str());
}
