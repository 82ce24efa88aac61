/*
 * Holds the project's navigation settings: a fixed table of named areas with costs, and a growing
 * list of agent types with their build settings. m_Settings and m_SettingNames are parallel, so an
 * agent type's name sits at the index of its settings, and whatever adds or removes in one must do
 * so in the other. Lookups go from id to index through FindSettingsIndex. Agent type 0 is the
 * default: it cannot be removed, and ApplyReadFixUps puts it back in front after a load. Area
 * costs are also passed on to the running navigation manager.
 */
#include "Modules/navigation/data/NavMeshProjectSettings.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <utility>

TypeRecord NavMeshProjectSettings::s_TypeRecord;

namespace
{
    // Constants of a linear congruential sequence modulo 2^32. As the multiplier minus one is
    // divisible by 4 and the increment is odd, the sequence visits each 32-bit value once before
    // repeating; other constants may lose that.
    constexpr int32_t kAgentTypeMultiplier = 1664525;
    constexpr int32_t kAgentTypeIncrement = 1013904223;

    NavMeshBuildSettings DefaultAgentType()
    {
        NavMeshBuildSettings settings;
        settings.agentTypeID = 0;
        settings.agentClimb = 0.75f;
        return settings;
    }
}

NavMeshProjectSettings::NavMeshProjectSettings(MemoryLabel label, CreationMode mode)
    : GlobalGameManager(label, mode)
{
}

NavMeshProjectSettings::~NavMeshProjectSettings() = default;

void NavMeshProjectSettings::Reset()
{
    GlobalGameManager::Reset();
    m_Areas[0].name = "Walkable";
    m_Areas[1].name = "Not Walkable";
    m_Areas[2].name = "Jump";
    // Every area's cost is set, though only the first three get names here.
    for (uint32_t i = 0; i < kAreaCount; ++i)
        m_Areas[i].cost = i == 2 ? 2.0f : 1.0f;
    if (m_Settings.empty())
        m_Settings.push_back(NavMeshBuildSettings());
    m_Settings.resize_initialized(1);
    m_Settings[0].agentClimb = 0.75f;
    m_SettingNames.resize_initialized(1);
    m_SettingNames[0] = "Humanoid";
    // Restarts the id sequence, so the same ids are generated again in the same order.
    m_LastAgentTypeID = kInitialAgentTypeSeed;
}

void NavMeshProjectSettings::SetAreaCost(uint32_t index, float cost)
{
    // The index is unsigned, so a negative number passed in becomes a huge one and is caught here
    // too.
    if (index >= kAreaCount)
    {
        LogMessage("Index out of bounds", 0, "", __LINE__, 1);
        return;
    }
    m_Areas[index].cost = cost;
    // The cost is stored whether or not a manager exists; an existing one is told at once.
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
        manager->SetAreaCost(int32_t(index), cost);
}

float NavMeshProjectSettings::GetAreaCost(uint32_t index) const
{
    if (index >= kAreaCount)
    {
        LogMessage("Index out of bounds", 0, "", __LINE__, 1);
        return 0.0f;
    }
    return m_Areas[index].cost;
}

int32_t NavMeshProjectSettings::GetAreaFromName(const EngineString& name) const
{
    for (uint32_t i = 0; i < kAreaCount; ++i)
        if (m_Areas[i].name == name)
            return int32_t(i);
    // The old name is tried only after the real ones, so an area actually called "Default" is
    // found first.
    if (name == "Default")
    {
        LogMessage("The area name 'Default' is obsolete, please use 'Walkable' instead.", 0, "", __LINE__, 0x200);
        return 0;
    }
    return -1;
}

// Appends to out without clearing it. Skipping unnamed areas means that positions are not area
// indices: with names at 0, 1, 2 and 5, the last one lands at position 3 of an empty list.
void NavMeshProjectSettings::GetAreaNames(dynamic_array<EngineString>& out) const
{
    for (const NavMeshAreaData& area : m_Areas)
        if (!area.name.empty())
            out.push_back(area.name);
}

int32_t NavMeshProjectSettings::GenerateAgentTypeID()
{
    // Ends because the sequence reaches every 32-bit value and the ids in use are far fewer. The
    // last value is serialized, so after a load the sequence goes on where it stopped instead of
    // soon returning to the id of a removed agent type.
    for (;;)
    {
        // Modulo 2^32: the step is done unsigned.
        m_LastAgentTypeID = int32_t(uint32_t(m_LastAgentTypeID) * uint32_t(kAgentTypeMultiplier) + uint32_t(kAgentTypeIncrement));
        const int32_t id = m_LastAgentTypeID;
        if (id != 0 && id != -1 && FindSettingsIndex(id) < 0)
            return id;
    }
}

// The returned reference points into m_Settings, so it must not be kept past the next change to
// that list.
NavMeshBuildSettings& NavMeshProjectSettings::CreateSettings()
{
    NavMeshBuildSettings settings;
    settings.agentTypeID = GenerateAgentTypeID();
    m_Settings.push_back(settings);
    EngineString name("New Agent");
    // Tries "New Agent", then "New Agent 1", "New Agent 2" and so on until no entry has that name.
    for (int counter = 1; std::find(m_SettingNames.begin(), m_SettingNames.end(), name) != m_SettingNames.end(); ++counter)
        name = FormatString("New Agent %d", counter);
    m_SettingNames.push_back(name);
    return m_Settings.back();
}

void NavMeshProjectSettings::RemoveSettings(int32_t agentTypeID)
{
    if (agentTypeID == 0)
    {
        LogMessage("Default Agent type cannot be removed", 0, "", __LINE__, 1);
        return;
    }
    const int32_t index = FindSettingsIndex(agentTypeID);
    if (index < 0)
        return;
    // Both lists lose the same index, and later agent types move down by one, so indices held
    // elsewhere no longer fit. The name list is checked on its own because stored data may have
    // made it shorter.
    m_Settings.erase(m_Settings.begin() + index);
    if (size_t(index) < m_SettingNames.size())
        m_SettingNames.erase(m_SettingNames.begin() + index);
}

int32_t NavMeshProjectSettings::FindSettingsIndex(int32_t agentTypeID) const
{
    for (size_t i = 0; i < m_Settings.size(); ++i)
        if (m_Settings[i].agentTypeID == agentTypeID)
            return int32_t(i);
    return -1;
}

const NavMeshBuildSettings* NavMeshProjectSettings::GetSettingsByID(int32_t agentTypeID) const
{
    const int32_t index = FindSettingsIndex(agentTypeID);
    return index >= 0 ? &m_Settings[size_t(index)] : nullptr;
}

const NavMeshBuildSettings* NavMeshProjectSettings::GetSettingsByIndex(int32_t index) const
{
    return index >= 0 && size_t(index) < m_Settings.size() ? &m_Settings[size_t(index)] : nullptr;
}

// Null both for an unknown id and for an agent type whose index lies past the end of the name
// list.
const EngineString* NavMeshProjectSettings::GetSettingsNameFromID(int32_t agentTypeID) const
{
    const int32_t index = FindSettingsIndex(agentTypeID);
    return index >= 0 && size_t(index) < m_SettingNames.size() ? &m_SettingNames[size_t(index)] : nullptr;
}

void NavMeshProjectSettings::SetSettingsNameFromID(int32_t agentTypeID, const EngineString& name)
{
    const int32_t index = FindSettingsIndex(agentTypeID);
    if (index >= 0 && size_t(index) < m_SettingNames.size())
        m_SettingNames[size_t(index)] = name;
}

// The id inside settings selects the entry, which is then replaced whole. An unknown id changes
// nothing, so new agent types have to come from CreateSettings.
void NavMeshProjectSettings::UpdateSettings(const NavMeshBuildSettings& settings)
{
    const int32_t index = FindSettingsIndex(settings.agentTypeID);
    if (index >= 0)
        m_Settings[size_t(index)] = settings;
}

// Stored data may lack the agent types, name the first area by its old name or start
// with another agent type than the default: the default comes back, named "Humanoid"
// (inserted with its name, so that names and settings stay parallel).
void NavMeshProjectSettings::ApplyReadFixUps()
{
    if (m_SettingNames.empty())
        m_SettingNames.push_back(EngineString());
    if (m_SettingNames[0].empty())
        m_SettingNames[0] = "Humanoid";
    if (m_Settings.empty() || m_Settings[0].agentTypeID != 0)
    {
        m_Settings.insert(m_Settings.begin(), DefaultAgentType());
        // If m_Settings was empty, the name made sure of above already belongs to the default.
        // Otherwise the others move up and need a name put in front: ids {7} with names {"Big"}
        // become {0, 7} with {"Humanoid", "Big"}.
        if (m_Settings.size() > 1)
            m_SettingNames.insert(m_SettingNames.begin(), EngineString("Humanoid"));
    }
}

template<class TransferFunction>
void NavMeshProjectSettings::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.SetVersion(2);
    // A remap pass visits just the build settings and leaves before the read fix-ups, so it adds
    // no agent types or names.
    if constexpr (IsRemapTransfer<TransferFunction>())
    {
        for (NavMeshBuildSettings& settings : m_Settings)
            transfer.Transfer(settings, "m_Settings");
        return;
    }
    // The areas are written as a list of exactly 32; a read copies at most the first 32
    // stored elements and leaves the areas past a shorter list as they are.
    dynamic_array<NavMeshAreaData> areas(kMemTempAlloc);
    if constexpr (!TransferFunction::IsReading())
        areas.assign(m_Areas, m_Areas + kAreaCount);
    transfer.Transfer(areas, "areas");
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // A safe read can meet data without this field, and then the present areas are kept. The
        // question concerns the last field read, so it must come before the next Transfer.
        bool stored = true;
        if constexpr (TransferFunction::IsSafeReading())
            stored = transfer.DidReadLastField();
        if (stored)
            for (size_t i = 0; i < areas.size() && i < kAreaCount; ++i)
                m_Areas[i] = std::move(areas[i]);
        if (m_Areas[0].name == "Default")
            m_Areas[0].name = "Walkable";
    }
    // Fields and alignments form the stored layout, so their order has to stay the same for
    // reading and writing.
    transfer.Transfer(m_LastAgentTypeID, "m_LastAgentTypeID");
    transfer.Transfer(m_Settings, "m_Settings");
    transfer.Align();
    transfer.Transfer(m_SettingNames, "m_SettingNames");
    transfer.Align();
    // Runs last, as it needs both the settings and the names to have been read.
    if constexpr (TransferFunction::IsReading())
        ApplyReadFixUps();
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(NavMeshProjectSettings)

QUARN_INSTANTIATE_TRANSFERS(NavMeshProjectSettings);

NavMeshProjectSettings* GetNavMeshProjectSettings()
{
    Object* manager = GetManagerContext().GetManagerOrNull(kManagerNavMeshProjectSettings);
    // The type is checked before the static cast, so a manager of another type in that slot yields
    // null, as does an empty slot.
    return manager != nullptr && manager->IsDerivedFrom(&NavMeshProjectSettings::s_TypeRecord) ? static_cast<NavMeshProjectSettings*>(manager) : nullptr;
}

// Registers the same type record that GetNavMeshProjectSettings tests against, with
// GlobalGameManager as its base and a factory for creating instances.
void RegisterNavMeshProjectSettingsType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&NavMeshProjectSettings::s_TypeRecord, &GlobalGameManager::s_TypeRecord,
        "NavMeshProjectSettings", "", NavMeshProjectSettings::kClassID, int32_t(sizeof(NavMeshProjectSettings)), false, false);
    s_Info.factory = ProduceObjectOfClass<NavMeshProjectSettings>;
    s_Info.module = "AI";
    TypeRegistry::RegisterType(s_Info);
}
