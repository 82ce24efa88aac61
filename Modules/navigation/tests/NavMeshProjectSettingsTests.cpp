/*
 * Checks the project-wide navigation settings: the 32 areas with names and costs, the agent types
 * with their names and generated ids, and the stored form of both. The tests own the object
 * through a small holder and call Reset where they need the default contents. For the stored form
 * they build a stream by hand, write one from a live object, or change bytes in a written one, and
 * then read it into a fresh object. Settings and names are parallel lists, so adding, removing and
 * reading must keep them in step.
 */
#include "Modules/navigation/data/NavMeshProjectSettings.h"

#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Owns one settings object and deletes it at the end of the scope. Copying is forbidden because
// two holders would delete the same object. It does not call Reset; a test that wants the default
// areas and agent type must do so.
struct ProjectSettingsHolder
{
    NavMeshProjectSettings* settings = static_cast<NavMeshProjectSettings*>(
        Object::Produce(&NavMeshProjectSettings::s_TypeRecord, &NavMeshProjectSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ProjectSettingsHolder() = default;
    ProjectSettingsHolder(const ProjectSettingsHolder&) = delete;
    ~ProjectSettingsHolder() { DeleteObject(settings); }
    NavMeshProjectSettings* operator->() { return settings; }
};

// Turns a missing name into a visible text, so that a failed lookup can be compared like any other
// result and never dereferences null.
std::string NameOf(const NavMeshProjectSettings& settings, int32_t agentTypeID)
{
    const EngineString* name = settings.GetSettingsNameFromID(agentTypeID);
    return name != nullptr ? name->c_str() : "<none>";
}

// A stream of the stored form with the given areas and no agent-type lists after the
// generator state (count 0 for both).
std::vector<uint8_t> StoredForm(const std::vector<std::string>& areaNames)
{
    std::vector<uint8_t> out;
    const auto put = [&](const void* p, size_t n) { out.insert(out.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); };
    const auto putInt = [&](int32_t v) { put(&v, 4); };
    putInt(int32_t(areaNames.size()));
    for (const std::string& name : areaNames)
    {
        putInt(int32_t(name.size()));
        put(name.data(), name.size());
        // Names are padded with zeros to a multiple of four, counted from the start of the stream.
        // For "Default" as first area, 4 + 4 + 7 = 15 bytes need one zero, and the cost starts at
        // 16.
        while (out.size() % 4 != 0)
            out.push_back(0);
        const float cost = 4.0f;
        put(&cost, 4);
    }
    putInt(123); // m_LastAgentTypeID
    putInt(0);   // m_Settings
    putInt(0);   // m_SettingNames
    return out;
}
}

TEST(NavMeshProjectSettings, ResetAreasAndTheirLookups)
{
    ProjectSettingsHolder holder;
    NavMeshProjectSettings& settings = *holder.settings;
    settings.Reset();
    struct Case
    {
        const char* name;
        int32_t index;
        int warnings;
    };
    // Names must match exactly, including case and trailing spaces. The empty name finds the first
    // area without a name, index 3 after the three built-in ones. "Default" still leads to area 0,
    // with a warning.
    for (const Case c : {Case{"Walkable", 0, 0}, Case{"Not Walkable", 1, 0}, Case{"Jump", 2, 0}, Case{"walkable", -1, 0}, Case{"", 3, 0},
             Case{"Default", 0, 1}, Case{"Jump ", -1, 0}})
    {
        LogCapture log;
        EXPECT_EQ(c.index, settings.GetAreaFromName(EngineString(c.name))) << c.name;
        EXPECT_EQ(c.warnings, log.Count("The area name 'Default' is obsolete, please use 'Walkable' instead.")) << c.name;
    }
    EXPECT_EQ(1.0f, settings.GetAreaCost(0));
    EXPECT_EQ(2.0f, settings.GetAreaCost(2));
    EXPECT_EQ(1.0f, settings.GetAreaCost(31));
    dynamic_array<EngineString> names;
    settings.GetAreaNames(names);
    // The list holds just the named areas, not all 32, so its size is not the range of valid
    // indices.
    ASSERT_EQ(3u, names.size());
    EXPECT_STREQ("Jump", names[2].c_str());
}

TEST(NavMeshProjectSettings, AreaIndicesOutOfBounds)
{
    ProjectSettingsHolder holder;
    NavMeshProjectSettings& settings = *holder.settings;
    settings.Reset();
    settings.SetAreaCost(5, 3.0f);
    // 32 is the first index past the end, and the converted -1 stands for a negative index passed
    // by a caller.
    for (uint32_t index : {32u, uint32_t(-1), 40u})
    {
        LogCapture log;
        settings.SetAreaCost(index, 9.0f);
        EXPECT_EQ(0.0f, settings.GetAreaCost(index));
        // One message from the setter and one from the getter, which then returns 0.
        EXPECT_EQ(2, log.Count("Index out of bounds")) << index;
    }
    // All areas are read again to show that the rejected writes changed none of them.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(i == 5 ? 3.0f : i == 2 ? 2.0f : 1.0f, settings.GetAreaCost(i)) << i;
}

TEST(NavMeshProjectSettings, AgentTypesGetFreshIdsAndFreeNames)
{
    ProjectSettingsHolder holder;
    NavMeshProjectSettings& settings = *holder.settings;
    settings.Reset();
    ASSERT_EQ(1, settings.GetSettingsCount());
    EXPECT_EQ(0.75f, settings.GetSettingsByID(0)->agentClimb);
    EXPECT_EQ("Humanoid", NameOf(settings, 0));

    const int32_t first = settings.CreateSettings().agentTypeID;
    const int32_t second = settings.CreateSettings().agentTypeID;
    // Reset puts the id generator into a fixed state, so the first ids are the same on every run.
    // They may be negative; 0 belongs to the default type.
    EXPECT_EQ(-1372625422, first);
    EXPECT_EQ(-334000983, second);
    EXPECT_EQ("New Agent", NameOf(settings, first));
    EXPECT_EQ("New Agent 1", NameOf(settings, second));
    EXPECT_EQ(3, settings.GetSettingsCount());
    // The count itself is the first index out of range; lookups that find nothing return null
    // instead of failing.
    EXPECT_EQ(nullptr, settings.GetSettingsByIndex(3));
    EXPECT_EQ(nullptr, settings.GetSettingsByIndex(-1));
    EXPECT_EQ(nullptr, settings.GetSettingsByID(12345));
    EXPECT_EQ("<none>", NameOf(settings, 12345));

    // Removing the first frees its name for the next one.
    settings.RemoveSettings(first);
    const int32_t third = settings.CreateSettings().agentTypeID;
    EXPECT_EQ("New Agent", NameOf(settings, third));
    EXPECT_EQ("New Agent 1", NameOf(settings, second));

    {
        LogCapture log;
        // Agent type 0 must always exist, so removing it is refused with a message and the list
        // stays as it was.
        settings.RemoveSettings(0);
        EXPECT_EQ(1, log.Count("Default Agent type cannot be removed"));
        EXPECT_EQ(3, settings.GetSettingsCount());
    }
    // Removing the middle one keeps the others with their names and settings.
    NavMeshBuildSettings changed = *settings.GetSettingsByID(third);
    changed.agentRadius = 1.25f;
    settings.UpdateSettings(changed);
    settings.SetSettingsNameFromID(third, EngineString("Giant"));
    // The order is default, second, third, so this removes index 1 and the last entry moves down
    // to it. The name list has to drop the same index, or "Giant" would belong to the wrong type.
    settings.RemoveSettings(second);
    ASSERT_EQ(2, settings.GetSettingsCount());
    EXPECT_EQ("Humanoid", NameOf(settings, 0));
    EXPECT_EQ("Giant", NameOf(settings, third));
    EXPECT_EQ(1.25f, settings.GetSettingsByIndex(1)->agentRadius);
    settings.RemoveSettings(4242); // silently nothing
    EXPECT_EQ(2, settings.GetSettingsCount());
}

TEST(NavMeshProjectSettings, StoredFormsAreFixedUpOnRead)
{
    struct Case
    {
        std::vector<std::string> areas;
        const char* areaZero;
        const char* areaThirtyOne;
    };
    // Forty areas are more than the 32 that are kept: index 31 must survive as the last one, and
    // index 32 must be dropped.
    std::vector<std::string> many(40, "A");
    many[31] = "Last";
    many[32] = "Beyond";
    // The short list shows the old name "Default" being replaced in area 0 and the absent areas
    // being left unnamed. In the long list area 0 has another name, which stays.
    for (const Case& c : {Case{{"Default", "Not Walkable"}, "Walkable", ""}, Case{many, "A", "Last"}})
    {
        ProjectSettingsHolder holder;
        ReadDirect(*holder.settings, StoredForm(c.areas));
        EXPECT_STREQ(c.areaZero, holder->GetAreaName(0).c_str());
        EXPECT_STREQ(c.areaThirtyOne, holder->GetAreaName(31).c_str());
        EXPECT_EQ(4.0f, holder->GetAreaCost(1));
        EXPECT_EQ(123, holder->GetLastAgentTypeID());
        // No agent types stored: the default one, named "Humanoid", climbing 0.75.
        ASSERT_EQ(1, holder->GetSettingsCount());
        EXPECT_EQ(0, holder->GetSettingsByIndex(0)->agentTypeID);
        EXPECT_EQ(0.75f, holder->GetSettingsByIndex(0)->agentClimb);
        EXPECT_EQ("Humanoid", NameOf(*holder.settings, 0));
    }
}

TEST(NavMeshProjectSettings, WrittenFormReadsBackWithThirtyTwoAreas)
{
    ProjectSettingsHolder holder;
    holder->Reset();
    holder->SetAreaCost(7, 5.5f);
    NavMeshBuildSettings& extra = holder->CreateSettings();
    extra.agentHeight = 3.0f;
    const int32_t extraID = extra.agentTypeID;
    const std::vector<uint8_t> stream = WriteDirect(*holder.settings);
    int32_t storedAreas = 0;
    // The stream opens with the number of areas. It is 32 even though just a few have names.
    std::memcpy(&storedAreas, stream.data(), 4);
    EXPECT_EQ(32, storedAreas);

    ProjectSettingsHolder read;
    // The reader must consume the whole stream; a different count would mean that reading and
    // writing disagree on the layout.
    EXPECT_EQ(stream.size(), ReadDirect(*read.settings, stream));
    EXPECT_EQ(5.5f, read->GetAreaCost(7));
    EXPECT_STREQ("Jump", read->GetAreaName(2).c_str());
    ASSERT_EQ(2, read->GetSettingsCount());
    EXPECT_EQ(3.0f, read->GetSettingsByID(extraID)->agentHeight);
    EXPECT_EQ("New Agent", NameOf(*read.settings, extraID));
    // The generator goes on where it stopped.
    EXPECT_EQ(holder->GenerateAgentTypeID(), read->GenerateAgentTypeID());
}

TEST(NavMeshProjectSettings, AFirstAgentTypeOtherThanTheDefaultGetsTheDefaultInFront)
{
    ProjectSettingsHolder holder;
    holder->Reset();
    const int32_t id = holder->CreateSettings().agentTypeID;
    holder->RemoveSettings(id);
    // Stored lists that start with another type: written from a project whose first
    // entry was replaced.
    NavMeshBuildSettings other;
    other.agentTypeID = 99;
    holder->UpdateSettings(other); // no entry 99: nothing
    ASSERT_EQ(1, holder->GetSettingsCount());
    std::vector<uint8_t> stream = WriteDirect(*holder.settings);
    // agentTypeID of m_Settings[0] follows the areas, the generator state and the count.
    const size_t settingsStart = stream.size() - 4 /*names count*/ - 4 /*name length*/ - 8 /*"Humanoid"*/ - 56 /*settings*/;
    int32_t ninetyNine = 99;
    std::memcpy(stream.data() + settingsStart, &ninetyNine, 4);
    ProjectSettingsHolder read;
    ReadDirect(*read.settings, stream);
    // Reading puts the default type in front instead of replacing the stored one, so type 99 moves
    // to index 1.
    ASSERT_EQ(2, read->GetSettingsCount());
    EXPECT_EQ(0, read->GetSettingsByIndex(0)->agentTypeID);
    EXPECT_EQ(99, read->GetSettingsByIndex(1)->agentTypeID);
    EXPECT_EQ("Humanoid", NameOf(*read.settings, 0));
    // The stored name stays with type 99. Both entries now share one name, so names found after
    // reading need not be unique.
    EXPECT_EQ("Humanoid", NameOf(*read.settings, 99));
    // The inserted default needs an entry in both lists, otherwise every later name would be off
    // by one.
    EXPECT_EQ(read->GetSettingNames().size(), size_t(read->GetSettingsCount()));
}
