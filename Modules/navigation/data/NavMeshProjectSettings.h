#pragma once

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/utilities/EngineString.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

// One navigation area: its name (may be empty) and traversal cost.
struct NavMeshAreaData
{
    EngineString name;
    float cost = 1.0f;

    static const char* GetTypeString() { return "NavMeshAreaData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(name, "name");
        transfer.Transfer(cost, "cost");
    }
};

// The project-wide navigation settings (class 126, game-manager slot 15): the 32 areas
// with their names and costs, and the agent types, each a NavMeshBuildSettings and a
// name; agent type 0 is the default and always first. Main thread only.
class NavMeshProjectSettings : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 126;
    static constexpr uint32_t kAreaCount = 32;
    static constexpr int32_t kInitialAgentTypeSeed = -887442657; // 0xCB1AB31F

    NavMeshProjectSettings(MemoryLabel label, CreationMode mode);
    ~NavMeshProjectSettings() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Reset() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // An index above 31 (negative ones included, taken unsigned) logs "Index out of
    // bounds"; the setter changes nothing, the getter gives 0. The setter also tells the
    // navigation manager.
    void SetAreaCost(uint32_t index, float cost);
    float GetAreaCost(uint32_t index) const;
    // The first area of exactly that name, else -1; the obsolete "Default" gives 0 with
    // a warning.
    int32_t GetAreaFromName(const EngineString& name) const;
    void GetAreaNames(dynamic_array<EngineString>& out) const;
    const EngineString& GetAreaName(uint32_t index) const { return m_Areas[index].name; }

    // Appends an agent type with a fresh id and the first free name of "New Agent",
    // "New Agent 1", ...
    NavMeshBuildSettings& CreateSettings();
    // The default type (id 0) stays, with the error "Default Agent type cannot be removed".
    void RemoveSettings(int32_t agentTypeID);
    const NavMeshBuildSettings* GetSettingsByID(int32_t agentTypeID) const;
    int32_t GetSettingsCount() const { return int32_t(m_Settings.size()); }
    const NavMeshBuildSettings* GetSettingsByIndex(int32_t index) const;
    const EngineString* GetSettingsNameFromID(int32_t agentTypeID) const;
    void SetSettingsNameFromID(int32_t agentTypeID, const EngineString& name);
    void UpdateSettings(const NavMeshBuildSettings& settings);
    // A fresh id: never 0, -1 or one in use.
    int32_t GenerateAgentTypeID();
    int32_t GetLastAgentTypeID() const { return m_LastAgentTypeID; }
    const dynamic_array<EngineString>& GetSettingNames() const { return m_SettingNames; }

private:
    int32_t FindSettingsIndex(int32_t agentTypeID) const;
    void ApplyReadFixUps();

    NavMeshAreaData m_Areas[kAreaCount];
    int32_t m_LastAgentTypeID = 0;
    dynamic_array<NavMeshBuildSettings> m_Settings{kMemAI};
    dynamic_array<EngineString> m_SettingNames{kMemAI};
};

// The manager of slot 15, or null before the project-wide managers are read.
NavMeshProjectSettings* GetNavMeshProjectSettings();

void RegisterNavMeshProjectSettingsType();
