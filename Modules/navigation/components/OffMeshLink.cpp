/*
 * Ties a scene component to one connection in the nav mesh manager. Setters, Awake, position
 * changes and nav mesh events lead to Rebuild, which drops the current connection and creates a
 * new one from the two end Transforms. A connection reference of 0 means no connection exists, and
 * a manager index of -1 means the link is not registered. The ends are kept as instance IDs and
 * resolved at each use, so a destroyed Transform is found missing instead of leaving a dangling
 * pointer.
 */
#include "Modules/navigation/components/OffMeshLink.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"

#include <algorithm>

TypeRecord OffMeshLink::s_TypeRecord;

namespace
{
    constexpr uint32_t kLinkAgentTypeMetaFlags = 0x800000;
    constexpr uint32_t kLinkNotWalkableArea = 1;
    // A named array, because a string literal cannot be a template argument of ReferenceByID.
    inline constexpr char kTransformReferenceTypeString[] = "PPtr<Transform>";

    // An instance ID can name an object of another type, so the type is checked before the cast;
    // anything but a Transform gives null.
    Transform* LinkTransformFromID(int32_t instanceID)
    {
        Object* object = InstanceIDToObject(instanceID);
        return object != nullptr && object->IsDerivedFrom(&Transform::s_TypeRecord) ? static_cast<Transform*>(object) : nullptr;
    }

    // The stored end resolved as scripts read it (any object, loaded when needed): an end
    // whose Transform is gone counts as none, so clearing it changes nothing.
    bool SameEnd(int32_t storedID, const Transform* transform)
    {
        const Object* current = storedID != 0 ? InstanceIDToObject(storedID) : nullptr;
        return current == transform;
    }

    // Asked before GetPosition is called on an end, both when connecting and when looking for
    // movement.
    bool LinkHasHierarchy(const Transform* transform)
    {
        return transform != nullptr && transform->GetHierarchy() != nullptr;
    }
}

OffMeshLink::OffMeshLink(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
}

OffMeshLink::~OffMeshLink() = default;

// Version 3; version 2 named the area "m_NavMeshLayer".
template<class TransferFunction>
void OffMeshLink::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(3);
    Behaviour::Transfer(transfer);
    // Only a safe-reading transfer can pick the old field name; the others use "m_AreaIndex".
    bool layerName = false;
    if constexpr (TransferFunction::IsSafeReading())
        layerName = transfer.IsVersion(2);
    transfer.Transfer(m_AreaIndex, layerName ? "m_NavMeshLayer" : "m_AreaIndex");
    transfer.Transfer(m_AgentTypeID, "m_AgentTypeID", kLinkAgentTypeMetaFlags);
    // The ID travels through a temporary typed as a Transform reference and is copied back, so a
    // transfer that changes the ID, such as a remap, updates the member.
    ReferenceByID<kTransformReferenceTypeString> start;
    start.instanceID = m_Start;
    transfer.Transfer(start, "m_Start");
    m_Start = start.instanceID;
    ReferenceByID<kTransformReferenceTypeString> end;
    end.instanceID = m_End;
    transfer.Transfer(end, "m_End");
    m_End = end.instanceID;
    // The members below hold no object references, so a remap pass has nothing to do with them.
    if constexpr (IsRemapTransfer<TransferFunction>())
        return;
    transfer.Transfer(m_CostOverride, "m_CostOverride");
    transfer.Align();
    transfer.Transfer(m_BiDirectional, "m_BiDirectional");
    transfer.Transfer(m_Activated, "m_Activated");
    transfer.Transfer(m_AutoUpdatePositions, "m_AutoUpdatePositions");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(OffMeshLink)

QUARN_INSTANTIATE_TRANSFERS(OffMeshLink);

bool OffMeshLink::IsActiveAndEnabled()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive() && GetEnabled();
}

void OffMeshLink::Awake(int32_t mode)
{
    // Rebuild removes an existing connection first, so a repeated Awake does not leave two behind.
    Behaviour::Awake(mode);
    if (IsActiveAndEnabled())
        Rebuild();
}

void OffMeshLink::AddToManager()
{
    // The index test keeps a second call from registering twice. The rebuild is requested in
    // either case and carried out by UpdateIfNeeded.
    if (NavMeshManager* manager = GetNavMeshManagerPtr(); manager != nullptr && m_ManagerIndex == -1)
        manager->RegisterOffMeshLink(*this, m_ManagerIndex);
    m_NeedsRebuild = true;
}

void OffMeshLink::RemoveFromManager()
{
    // Goes before unregistering, and also resets the reference when the manager is already gone.
    RemoveConnection();
    if (NavMeshManager* manager = GetNavMeshManagerPtr(); manager != nullptr && m_ManagerIndex != -1)
        manager->UnregisterOffMeshLink(m_ManagerIndex);
    m_ManagerIndex = -1;
}

void OffMeshLink::RemoveConnection()
{
    if (m_ConnectionReference == 0)
        return;
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
        manager->RemoveOffMeshConnection(m_ConnectionReference);
    m_ConnectionReference = 0;
}

Transform* OffMeshLink::GetStartTransform() const
{
    return LinkTransformFromID(m_Start);
}

Transform* OffMeshLink::GetEndTransform() const
{
    return LinkTransformFromID(m_End);
}

void OffMeshLink::SetStartTransform(Transform* transform)
{
    if (SameEnd(m_Start, transform))
        return;
    // Only the ID is stored. An existing connection keeps its old ends until the next rebuild.
    m_Start = transform != nullptr ? transform->GetInstanceID() : 0;
    m_NeedsRebuild = m_AutoUpdatePositions;
}

void OffMeshLink::SetEndTransform(Transform* transform)
{
    if (SameEnd(m_End, transform))
        return;
    m_End = transform != nullptr ? transform->GetInstanceID() : 0;
    m_NeedsRebuild = m_AutoUpdatePositions;
}

void OffMeshLink::SetCostOverride(float cost)
{
    if (cost == m_CostOverride)
        return;
    m_CostOverride = cost;
    // Cost can be changed on the live connection, so its reference stays valid. Without a
    // connection the value waits in the member until CreateConnection applies it.
    if (NavMeshManager* manager = GetNavMeshManagerPtr(); manager != nullptr && m_ConnectionReference != 0)
        manager->SetOffMeshConnectionCost(m_ConnectionReference, cost);
}

void OffMeshLink::SetActivated(bool activated)
{
    if (activated == m_Activated)
        return;
    m_Activated = activated;
    if (NavMeshManager* manager = GetNavMeshManagerPtr(); manager != nullptr && m_ConnectionReference != 0)
        manager->SetOffMeshConnectionActivated(m_ConnectionReference, activated);
}

void OffMeshLink::SetArea(uint32_t area)
{
    if (area == m_AreaIndex)
        return;
    m_AreaIndex = area;
    // The area is handed over only when a connection is created, so unlike cost and activation it
    // needs a rebuild.
    if (IsActiveAndEnabled())
        Rebuild();
}

bool OffMeshLink::IsOccupied() const
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    return manager != nullptr && m_ConnectionReference != 0 && manager->IsOffMeshConnectionOccupied(m_ConnectionReference);
}

void OffMeshLink::UpdatePositions()
{
    if (IsActiveAndEnabled())
        Rebuild();
}

void OffMeshLink::UpdateIfNeeded()
{
    // The movement test is skipped when a rebuild is already requested. A request made while the
    // link is inactive stays pending, since only Rebuild clears the flag.
    if ((m_NeedsRebuild || (m_AutoUpdatePositions && HaveEndPointsMoved())) && IsActiveAndEnabled())
        Rebuild();
}

void OffMeshLink::OnNavMeshAdded()
{
    // A link that already has a connection keeps it; this gives those without one another try on
    // the changed mesh.
    if (m_ConnectionReference == 0 && IsActiveAndEnabled())
        Rebuild();
}

void OffMeshLink::OnNavMeshCleanup()
{
    // The link stays registered and asks for no rebuild here; with the reference at 0,
    // OnNavMeshAdded can connect it again.
    RemoveConnection();
}

void OffMeshLink::Rebuild()
{
    // Must come first: CreateConnection overwrites the reference, and the old connection could
    // then no longer be removed.
    RemoveConnection();
    CreateConnection();
    // Cleared even when no connection was made, so this flag does not cause a new attempt at every
    // update.
    m_NeedsRebuild = false;
}

// An area outside 0-31 has no flag bit: such a link stays without a connection, as one
// of the "Not Walkable" area does.
void OffMeshLink::CreateConnection()
{
    Transform* start = GetStartTransform();
    Transform* end = GetEndTransform();
    if (!LinkHasHierarchy(start) || !LinkHasHierarchy(end))
        return;
    if (m_AreaIndex == kLinkNotWalkableArea || m_AreaIndex >= kNavMeshMaxAreas)
        return;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr)
        return;
    const Vector3f startPosition = start->GetPosition();
    const Vector3f endPosition = end->GetPosition();
    m_ConnectionReference = manager->AddOffMeshConnection(startPosition, endPosition, GetInstanceID(), m_BiDirectional, int32_t(m_AreaIndex & 0xFF), m_AgentTypeID);
    if (m_ConnectionReference == 0)
    {
        // A refused connection still records the positions tried, so HaveEndPointsMoved stays
        // false until an end really moves away from them.
        m_StartPosition = startPosition;
        m_EndPosition = endPosition;
        return;
    }
    // A new connection does not receive cost and activation through AddOffMeshConnection, so both
    // are applied after every rebuild.
    manager->SetOffMeshConnectionCost(m_ConnectionReference, m_CostOverride);
    manager->SetOffMeshConnectionActivated(m_ConnectionReference, m_Activated);
    // Later movement is measured from the ends the manager reports, not from the Transform
    // positions passed in.
    manager->GetOffMeshConnectionEndpoints(m_ConnectionReference, m_StartPosition, m_EndPosition);
    const Vector3f extents = manager->GetLinkQueryExtents(m_AgentTypeID);
    m_PositionTolerance = std::min(extents.y, extents.x);
}

// A NaN distance counts as a move.
bool OffMeshLink::HaveEndPointsMoved() const
{
    Transform* start = GetStartTransform();
    if (!LinkHasHierarchy(start))
        return false;
    Transform* end = GetEndTransform();
    if (!LinkHasHierarchy(end))
        return false;
    // Squared to compare without a root. With a tolerance of 0.4 the limit is 0.16: an end 0.3
    // away gives 0.09 and stays, one 0.5 away gives 0.25 and counts as moved. The initial infinite
    // positions exceed any finite limit.
    const float limit = m_PositionTolerance * m_PositionTolerance;
    if (!(SqrMagnitude(start->GetPosition() - m_StartPosition) <= limit))
        return true;
    return !(SqrMagnitude(end->GetPosition() - m_EndPosition) <= limit);
}

void RegisterOffMeshLinkType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&OffMeshLink::s_TypeRecord, &Behaviour::s_TypeRecord, "OffMeshLink", "",
        OffMeshLink::kClassID, int32_t(sizeof(OffMeshLink)), false, false);
    s_Info.factory = ProduceObjectOfClass<OffMeshLink>;
    s_Info.module = "AI";
    TypeRegistry::RegisterType(s_Info);
}
