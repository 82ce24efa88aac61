#include "Modules/cloth-vehicles/TerrainCollider.h"

#include "Modules/terrain/TerrainData.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/MessageDispatchTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/PPtrTransfer.h"
#include "Runtime/serialization/SerializeObjectImpl.h"
#include "Runtime/serialization/TypeTreeReadTransfer.h"
#include "Runtime/threads/Log.h"

TypeRecord TerrainCollider::s_TypeRecord;

namespace
{
inline constexpr char kTerrainDataReferenceType[] = "PPtr<TerrainData>";
using TerrainDataReference = ReferenceByID<kTerrainDataReferenceType>;

// The terrain data is about to go: the shape over its height field goes first. Other
// changes reach the collider through the heightmap, not this message.
void OnTerrainChangedHandler(Object* receiver, int32_t, MessageData& data)
{
    if (data.GetInt() == kTerrainBeingDestroyed)
        static_cast<TerrainCollider*>(receiver)->Cleanup();
}
} // namespace

void TerrainCollider::Cleanup()
{
    DestroyShape();
}

template<class TransferFunction>
void TerrainCollider::Transfer(TransferFunction& transfer)
{
    // The collider base stores what Behaviour stores (no m_IsTrigger for terrains).
    Behaviour::Transfer(transfer);
    transfer.Align();
    TerrainDataReference data;
    data.instanceID = m_TerrainData;
    transfer.Transfer(data, "m_TerrainData");
    transfer.Transfer(m_EnableTreeColliders, "m_EnableTreeColliders");
    if constexpr (TransferFunction::IsReading())
        m_TerrainData = data.instanceID;
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(TerrainCollider)

void TerrainCollider::SetIsTrigger(bool trigger)
{
    if (trigger)
        LogMessage("TerrainColliders can no longer act as triggers since Quarn 5.0", 0, "", __LINE__, 0x200, GetInstanceID());
}

TerrainData* TerrainCollider::GetTerrainData() const
{
    Object* object = m_TerrainData != 0 ? InstanceIDToObject(m_TerrainData) : nullptr;
    return object != nullptr && object->IsDerivedFrom(&TerrainData::s_TypeRecord) ? static_cast<TerrainData*>(object) : nullptr;
}

void TerrainCollider::SetTerrainData(int32_t instanceID)
{
    if (instanceID == m_TerrainData)
        return;
    m_TerrainData = instanceID;
    DestroyShape();
    RebuildShape();
}

bool TerrainCollider::BuildShape(const Vector3f&, physics::ShapeDesc& desc) const
{
    // The GameObject's scale does not enter: the heightmap's scale is the terrain's size.
    TerrainData* data = GetTerrainData();
    if (data == nullptr)
        return false;
    Heightmap& heightmap = data->GetHeightmap();
    const physics::HeightFieldGeometry geometry = physics::MakeHeightFieldGeometry(heightmap.GetHeightField(), heightmap.GetScale());
    desc.mesh = physics::BuildHeightFieldMesh(geometry);
    if (desc.mesh == nullptr)
        return false;
    desc.kind = physics::ShapeKind::kHeightField;
    desc.heightField = geometry.heightField;
    desc.heightScale = geometry.heightScale;
    desc.rowScale = geometry.rowScale;
    desc.columnScale = geometry.columnScale;
    return true;
}

void TerrainCollider::RefreshHeightFieldGeometry()
{
    if (m_Shape != physics::kInvalidId)
        RebuildShape();
}

void RegisterTerrainColliderType()
{
    if (GetTypeRegistry() == nullptr || TerrainCollider::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&TerrainCollider::s_TypeRecord, &physics::Collider::s_TypeRecord, "TerrainCollider",
        "", TerrainCollider::kClassID, int32_t(sizeof(TerrainCollider)), false, false);
    s_Info.factory = ProduceObjectOfClass<TerrainCollider>;
    s_Info.initializeClass = [] {
        RegisterRenamedSerializedField("TerrainCollider", "m_CreateTreeColliders", "m_EnableTreeColliders");
        GetMessageHandler().RegisterMessageCallback(&TerrainCollider::s_TypeRecord, kOnTerrainChanged, OnTerrainChangedHandler, nullptr);
    };
    s_Info.module = "TerrainPhysics";
    TypeRegistry::RegisterType(s_Info);
}
