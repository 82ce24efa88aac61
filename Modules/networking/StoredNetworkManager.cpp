/*
 * Holds a project's network settings and the lookup between prefab GUIDs and prefab instance ids
 * in both directions. Only the table from GUID to prefab is serialized; the reverse table is
 * derived from it in Awake and kept in step by AddPrefab. Awake therefore has to run after
 * loading: until then GetAssetID does not know the loaded rows and the target manager has not
 * received the stored level and rate.
 */
#include "Modules/networking/StoredNetworkManager.h"

#include "Modules/networking/NetworkManager.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/SerializeTraitsStl.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/services/loop/ModuleServices.h"

TypeRecord networking::StoredNetworkManager::s_TypeRecord;

namespace networking
{
StoredNetworkManager::StoredNetworkManager(MemoryLabel label, CreationMode mode) : GlobalGameManager(label, mode) {}

// An object that never awoke, or whose manager has since been replaced in the loop, leaves the
// loop's pointer as it is.
StoredNetworkManager::~StoredNetworkManager()
{
    // The loop stops calling the manager once its settings object is gone.
    if (m_Installed && GetNetworkManagerPtr() == m_Target)
        SetNetworkManager(nullptr);
}

// Both tables are emptied together, so GetAssetID cannot give a GUID that GetPrefab no longer
// finds. The defaults reach the target manager only at the next Awake.
void StoredNetworkManager::Reset()
{
    GlobalGameManager::Reset();
    m_DebugLevel = 0;
    m_Sendrate = 15.0f;
    m_AssetToPrefab.clear();
    m_PrefabToAsset.clear();
}

void StoredNetworkManager::Awake(int32_t mode)
{
    GlobalGameManager::Awake(mode);
    // In GUID order with insert keeping the first: of two GUIDs naming one prefab the
    // smaller one is sent.
    m_PrefabToAsset.clear();
    // With GUIDs A < B both naming prefab 7, A is visited first and 7 maps to A; the insert for B
    // finds the key taken and changes nothing. GetPrefab still resolves both GUIDs.
    for (const AssetToPrefabMap::value_type& element : m_AssetToPrefab)
        m_PrefabToAsset.insert(PrefabToAssetMap::value_type(element.second.instanceID, element.first));

    if (m_Target == nullptr)
        m_Target = &GetNetworkManager();
    // The settings go in before the manager is installed, so a manager new to the loop gets its
    // first update with the stored level and rate.
    m_Target->SetDebugLevel(m_DebugLevel);
    m_Target->SetSendRate(m_Sendrate);
    SetNetworkManager(m_Target);
    m_Installed = true;
}

PPtr<GameObject> StoredNetworkManager::GetPrefab(const GUID& guid) const
{
    const AssetToPrefabMap::const_iterator found = m_AssetToPrefab.find(guid);
    return PPtr<GameObject>(found != m_AssetToPrefab.end() ? found->second.instanceID : 0);
}

void StoredNetworkManager::AddPrefab(const GUID& guid, int32_t prefabInstanceID)
{
    PrefabReference reference;
    reference.instanceID = prefabInstanceID;
    // A GUID that already has a row ends the call here. Going on could map the new prefab to a
    // GUID whose row names a different one.
    if (!m_AssetToPrefab.insert(AssetToPrefabMap::value_type(guid, reference)).second)
        return;
    // As Awake would have it: of two GUIDs naming one prefab the smaller one is sent.
    const PrefabToAssetMap::iterator sent = m_PrefabToAsset.find(prefabInstanceID);
    // The first differing word decides: if the prefab is sent as {2,0,0,0} and {1,9,0,0} is added,
    // 1 < 2 makes the new GUID the one sent.
    if (sent == m_PrefabToAsset.end())
        m_PrefabToAsset.insert(PrefabToAssetMap::value_type(prefabInstanceID, guid));
    else if (PrefabGUIDLess()(guid, sent->second))
        sent->second = guid;
}

// On a miss guid keeps the value the caller passed in.
bool StoredNetworkManager::GetAssetID(int32_t prefabInstanceID, GUID& guid) const
{
    const PrefabToAssetMap::const_iterator found = m_PrefabToAsset.find(prefabInstanceID);
    if (found == m_PrefabToAsset.end())
        return false;
    guid = found->second;
    return true;
}

template<class TransferFunction>
void StoredNetworkManager::Transfer(TransferFunction& transfer)
{
    GlobalGameManager::Transfer(transfer);
    transfer.Transfer(m_DebugLevel, "m_DebugLevel");
    transfer.Transfer(m_Sendrate, "m_Sendrate");
    transfer.Transfer(m_AssetToPrefab, "m_AssetToPrefab", kHideInEditorMask);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(StoredNetworkManager)

QUARN_INSTANTIATE_TRANSFERS(StoredNetworkManager);

// The cast is unchecked and relies on this slot holding a StoredNetworkManager or nothing; null
// passes through it unchanged.
StoredNetworkManager* GetStoredNetworkManagerOrNull()
{
    return static_cast<StoredNetworkManager*>(GetManagerContext().GetManagerOrNull(kManagerNetworkManager));
}
} // namespace networking

void RegisterNetworkManagerType()
{
    static TypeRegistrationInfo s_Info =
        MakeTypeRegistrationInfo(&networking::StoredNetworkManager::s_TypeRecord, &GlobalGameManager::s_TypeRecord, "NetworkManager", "",
            networking::StoredNetworkManager::kClassID, int32_t(sizeof(networking::StoredNetworkManager)), false, false);
    s_Info.factory = ProduceObjectOfClass<networking::StoredNetworkManager>;
    SetHoldsNoReferencesAttribute(s_Info);
    TypeRegistry::RegisterType(s_Info);
}
