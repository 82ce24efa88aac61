#include "Runtime/player/PlayerInitialization.h"

#include "Runtime/player/tests/PlayerTestSupport.h"
#include "Runtime/files/VirtualFileSystem.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/cameras/GraphicsSettings.h"
#include "Runtime/input/InputManager.h"
#include "Runtime/Mono/RuntimeInitializeOnLoadManager.h"
#include "Runtime/renderers/QualitySettings.h"
#include "Runtime/services/settings/BuildSettings.h"
#include "Runtime/services/settings/PlayerSettings.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// The player's two passes over "globalgamemanagers" read one file: the second hands
// each settings slot the object the first loaded, and no second copy is loaded.
TEST(ManagerPassesTest, TheSecondPassHandsTheSettingsSlotsTheSameObjects)
{
    char folder[] = "/tmp/quarn-manager-passes-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    // The six settings managers, without "globalgamemanagers.assets": the second pass
    // stops once it has filled the slots.
    {
        SerializedFileWriter writer(SerializedFileWriteSettings{});
        BuildSettings* build = NewPlayerTestObject<BuildSettings>();
        build->m_Version = "2017.2.0f3";
        std::vector<Object*> written = {NewPlayerTestObject<PlayerSettings>(), NewPlayerTestObject<InputManager>(),
            build, NewPlayerTestObject<GraphicsSettings>(), NewPlayerTestObject<QualitySettings>(),
            NewPlayerTestObject<RuntimeInitializeOnLoadManager>()};
        const int32_t slots[] = {kManagerPlayerSettings, kManagerInputManager, kManagerBuildSettings, kManagerGraphicsSettings,
            kManagerQualitySettings, kManagerRuntimeInitializeOnLoadManager};
        for (size_t i = 0; i < written.size(); ++i)
            writer.AddObject(slots[i] + 1, *written[i]);
        ASSERT_TRUE(writer.WriteToFile((std::string(folder) + "/globalgamemanagers").c_str()));
        for (Object* object : written)
            DeleteObject(object);
    }
    const EngineString previous = VirtualFileSystem::SetCurrentDirectory(folder);
    const int32_t settingsSlots[] = {0, 1, 10, 6, 11, 18};
    GameManagerTable& table = GetManagerContext();
    Object* before[24] = {};
    for (int32_t slot = 0; slot < 24; ++slot)
        before[slot] = table.GetManager(slot);
    // The slots' classes, as after the engine's start.
    const TypeRecord* savedTypes[kGameManagerSlotCount] = {};
    std::copy(std::begin(table.managerTypes), std::end(table.managerTypes), std::begin(savedTypes));
    table.InitializeTypes();

    EXPECT_STREQ("", LoadPlayerSettingsManagers().c_str());
    Object* first[6] = {};
    for (int i = 0; i < 6; ++i)
    {
        first[i] = table.GetManager(settingsSlots[i]);
        EXPECT_NE(nullptr, first[i]) << "slot " << settingsSlots[i];
    }
    EXPECT_STREQ("PreloadData is missing. It should always be there.", LoadPlayerGameManagersAndAssets().c_str());
    std::set<Object*> loaded(std::begin(first), std::end(first));
    for (int i = 0; i < 6; ++i)
    {
        Object* second = table.GetManager(settingsSlots[i]);
        EXPECT_EQ(first[i], second) << "slot " << settingsSlots[i];
        loaded.insert(second);
    }
    for (int32_t slot = 0; slot < 24; ++slot)
    {
        if (table.GetManager(slot) != before[slot])
            loaded.insert(table.GetManager(slot));
        table.SetManager(slot, before[slot]);
    }
    std::copy(std::begin(savedTypes), std::end(savedTypes), std::begin(table.managerTypes));
    loaded.erase(nullptr);
    for (Object* object : loaded)
        DeleteObject(object);
    VirtualFileSystem::SetCurrentDirectory(previous.c_str());
    std::system((std::string("rm -rf ") + folder).c_str());
}
