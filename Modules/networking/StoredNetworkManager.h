#pragma once

#include "Runtime/objects/GameManager.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/utilities/GUID.h"

#include <cstdint>
#include <map>

class GameObject;

namespace networking
{
class NetworkManager;

// Prefab GUIDs ordered word by word from data[0], each word compared unsigned.
struct PrefabGUIDLess
{
    bool operator()(const GUID& a, const GUID& b) const
    {
        for (int i = 0; i < 4; ++i)
            if (a.data[i] != b.data[i])
                return a.data[i] < b.data[i];
        return false;
    }
};

inline constexpr char kPrefabReferenceTypeString[] = "PPtr<GameObject>";
// A prefab held as its instance id, stored as a "PPtr<GameObject>".
using PrefabReference = ReferenceByID<kPrefabReferenceTypeString>;
typedef std::map<GUID, PrefabReference, PrefabGUIDLess> AssetToPrefabMap;
typedef std::map<int32_t, GUID> PrefabToAssetMap;

// The stored form of the legacy network manager (class "NetworkManager", 149, game
// manager slot 13): the log level, the send rate and the table from prefab asset
// GUIDs to prefabs that network instantiation looks prefabs up in. On Awake it hands
// the level and rate to the player's manager, rebuilds the reverse table and makes
// the manager the player loop's network manager (the loop then runs its frame update,
// pings from scripts included, and shuts it down on quit). Main thread.
class StoredNetworkManager : public GlobalGameManager
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 149;

    StoredNetworkManager(MemoryLabel label, CreationMode mode);
    ~StoredNetworkManager() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    // Level 0, rate 15, an empty table.
    void Reset() override;
    void Awake(int32_t mode) override;
    // Dependency scans do not follow the table's prefabs.
    bool SkipInDependencyScan() const override { return true; }

    int32_t GetDebugLevel() const { return m_DebugLevel; }
    float GetSendRate() const { return m_Sendrate; }
    const AssetToPrefabMap& GetAssetToPrefab() const { return m_AssetToPrefab; }
    AssetToPrefabMap& GetAssetToPrefab() { return m_AssetToPrefab; }
    // Adds a row unless the GUID has one, the prefab sent as the smallest GUID naming
    // it (tests and tools build tables with it).
    void AddPrefab(const GUID& guid, int32_t prefabInstanceID);
    // The prefab stored for a GUID; null when none is (or it does not resolve).
    PPtr<GameObject> GetPrefab(const GUID& guid) const;
    // The GUID a prefab is sent as (the smallest of those naming it); false when the
    // prefab is not in the table.
    bool GetAssetID(int32_t prefabInstanceID, GUID& guid) const;

    // The manager the settings go to (the player's one unless a test gives another).
    void SetTarget(NetworkManager* target) { m_Target = target; }

private:
    int32_t m_DebugLevel = 0;
    float m_Sendrate = 15.0f;
    AssetToPrefabMap m_AssetToPrefab;
    PrefabToAssetMap m_PrefabToAsset;
    NetworkManager* m_Target = nullptr;
    bool m_Installed = false;
};

// The stored manager in its slot; null when the project has none.
StoredNetworkManager* GetStoredNetworkManagerOrNull();
} // namespace networking
