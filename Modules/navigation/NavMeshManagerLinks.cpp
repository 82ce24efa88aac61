// The manager's obstacles, OffMeshLink components, script links and the off-mesh
// connection services that the components use.
#include "Modules/navigation/NavMeshManager.h"

#include "Modules/navigation/NavMeshBuildManager.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/carving/NavMeshCarving.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

namespace
{
    constexpr int32_t kScriptLinkNotWalkableArea = 1;
    constexpr uint32_t kMaxLinkVersion = 0xFFFF;

    // Both link builders shift 1u by the area to make the link's flags, and that shift is defined
    // only for 0 to 31, so the range is tested before any parameters are filled in.
    bool IsLinkArea(int32_t area)
    {
        return area >= 0 && area < int32_t(kNavMeshMaxAreas);
    }

    void LogLinkTableFull()
    {
        LogMessage(FormatString("Failed to allocate NavMeshLink. Exceeding maximum count of %d.", NavMeshManager::kMaxLinkSlots).c_str(), 0, "", __LINE__, 1);
    }
}

// Only warns: the caller carries on and the registration goes through. The instance id ties the
// message to the GameObject that has both components.
void NavMeshManager::WarnAgentAndObstacle(const GameObject& gameObject)
{
    LogMessage("NavMeshAgent and NavMeshObstacle components are active at the same time. This can lead to errorneous behavior.", 0, "", __LINE__, 0x200,
        gameObject.GetInstanceID());
}

// The obstacle goes on the list even when creating the mesh fails. Its entry starts without a
// carving slot or a crowd obstacle; UpdateObstacles hands those out later.
void NavMeshManager::RegisterObstacle(NavMeshObstacle& obstacle, int32_t& index)
{
    if (m_NavMesh == nullptr)
        CreateNavMesh();
    // An agent component alone does not count: its manager index is -1 until it registers, so a
    // disabled agent on the same GameObject causes no warning.
    if (GameObject* gameObject = obstacle.GetGameObjectPtr())
        if (const NavMeshAgent* agent = gameObject->QueryComponent<NavMeshAgent>(); agent != nullptr && agent->GetManagerIndexValue() != -1)
            WarnAgentAndObstacle(*gameObject);
    index = int32_t(m_Obstacles.size());
    ObstacleEntry entry;
    entry.m_Obstacle = &obstacle;
    m_Obstacles.push_back(entry);
}

// Removal changes the list order. With five obstacles, removing index 1 moves the last one from 4
// to 1, sets its stored index to 1 and shortens the list to four. An index out of range, such as
// the -1 left by an earlier removal, is ignored.
void NavMeshManager::UnregisterObstacle(int32_t& index)
{
    if (index < 0 || size_t(index) >= m_Obstacles.size())
        return;
    ObstacleEntry& entry = m_Obstacles[size_t(index)];
    // The carving slot and crowd obstacle are given back before the swap below, because the swap
    // overwrites this entry and the handles would be lost with it.
    if (entry.m_CarveHandle != -1 && m_Carving != nullptr)
        m_Carving->RemoveObstacle(entry.m_CarveHandle);
    if (entry.m_CrowdHandle != 0 && m_Crowd != nullptr)
        m_Crowd->RemoveObstacle(entry.m_CrowdHandle);
    entry.m_CrowdHandle = 0;
    const size_t last = m_Obstacles.size() - 1;
    if (size_t(index) != last)
    {
        m_Obstacles[size_t(index)] = m_Obstacles[last];
        m_Obstacles[size_t(index)].m_Obstacle->GetManagerIndex() = index;
    }
    m_Obstacles.pop_back();
    // The index is cleared only after the swap, which still needs the old place. The cleanup comes
    // last so that it runs on a list that no longer holds this obstacle.
    index = -1;
    CleanupIfEmpty();
}

void NavMeshManager::RegisterOffMeshLink(OffMeshLink& link, int32_t& index)
{
    if (m_NavMesh == nullptr)
        CreateNavMesh();
    index = int32_t(m_OffMeshLinks.size());
    m_OffMeshLinks.push_back(&link);
}

void NavMeshManager::UnregisterOffMeshLink(int32_t& index)
{
    if (index < 0 || size_t(index) >= m_OffMeshLinks.size())
        return;
    const size_t last = m_OffMeshLinks.size() - 1;
    // When the removed link is the last one there is no hole to fill, and the pop alone is enough.
    if (size_t(index) != last)
    {
        m_OffMeshLinks[size_t(index)] = m_OffMeshLinks[last];
        m_OffMeshLinks[size_t(index)]->GetManagerIndex() = index;
    }
    m_OffMeshLinks.pop_back();
    index = -1;
    CleanupIfEmpty();
}

void NavMeshManager::UpdateObstacles(float dt)
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch(); dispatch != nullptr && NavMeshObstacle::s_TRSInterest >= 0)
    {
        dynamic_array<TransformAccess> changed(kMemDynamicArray);
        // Reading also clears the list, so a change is delivered to the obstacles once and not
        // again next frame.
        dispatch->GetAndClearChangedTransforms(NavMeshObstacle::s_TRSInterest, changed);
        for (const TransformAccess& access : changed)
        {
            Transform* transform = access.hierarchy->transforms[access.index];
            GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
            // The code reads only which Transform changed, not how, so all three flags are raised.
            // Changed objects without an obstacle are passed over.
            if (NavMeshObstacle* obstacle = gameObject != nullptr ? gameObject->QueryComponent<NavMeshObstacle>() : nullptr)
                obstacle->AddChangeFlags(NavMeshObstacle::kChangedPosition | NavMeshObstacle::kChangedRotation | NavMeshObstacle::kChangedScale);
        }
    }
    for (ObstacleEntry& entry : m_Obstacles)
    {
        NavMeshObstacle& obstacle = *entry.m_Obstacle;
        // Runs before the choices below so that carving and crowd both decide on this frame's
        // state.
        obstacle.UpdateCarveState(dt);
        // A carving obstacle at rest has a carving slot; any other has none.
        if (m_Carving != nullptr)
        {
            // Acts only on a change of state: an obstacle that rests for 100 frames is added once,
            // in the first, and removed when it moves again or stops carving.
            const bool carves = obstacle.GetCarving() && !obstacle.IsMoving();
            if (carves && entry.m_CarveHandle == -1)
                m_Carving->AddObstacle(obstacle, entry.m_CarveHandle);
            else if (!carves && entry.m_CarveHandle != -1)
                m_Carving->RemoveObstacle(entry.m_CarveHandle);
        }
        // Carving has been dealt with by now, so a missing crowd skips only the avoidance half.
        if (m_Crowd == nullptr)
            continue;
        // A carving obstacle at rest is a hole in the mesh, not something to steer round.
        if (obstacle.GetCarving() && !obstacle.IsMoving())
        {
            if (entry.m_CrowdHandle != 0)
                m_Crowd->RemoveObstacle(entry.m_CrowdHandle);
            entry.m_CrowdHandle = 0;
            continue;
        }
        // From here on the obstacle either does not carve or is moving, so agents must steer round
        // it. If the crowd returns 0, the entry stays without an obstacle and the next frame tries
        // again.
        if (entry.m_CrowdHandle == 0)
            entry.m_CrowdHandle = m_Crowd->AddObstacle();
        if (entry.m_CrowdHandle == 0)
            continue;
        Vector3f center;
        Vector3f axisX;
        Vector3f axisY;
        Vector3f axisZ;
        obstacle.GetWorldFrame(center, axisX, axisY, axisZ);
        const Vector3f extents = obstacle.GetScaledExtents();
        // Position, velocity and shape are sent every frame, not only after a Transform change, so
        // a newly made crowd obstacle is filled in by the same path.
        m_Crowd->SetObstacleTransform(entry.m_CrowdHandle, center, obstacle.GetVelocity());
        if (obstacle.GetShape() == NavMeshObstacle::kShapeCapsule)
            m_Crowd->SetObstacleCapsule(entry.m_CrowdHandle, extents, axisX, axisY, axisZ);
        else
            m_Crowd->SetObstacleBox(entry.m_CrowdHandle, extents, axisX, axisY, axisZ);
    }
}

// Works in three passes: note who is crossing what, rebuild the components, then move the agents
// over. The owners must be read first, because a rebuild can replace the connection and the
// agent's old reference would then no longer lead to its component.
void NavMeshManager::UpdateOffMeshLinks(bool playing)
{
    // Agents crossing a component's connection, remembered by the component's id so
    // that they stay on it when the component re-creates it.
    struct Crossing
    {
        size_t agent;
        int32_t owner;
    };
    dynamic_array<Crossing> crossings(kMemTempAlloc);
    for (size_t i = 0; i < m_Agents.size(); ++i)
        if (const PolygonRef link = m_Agents[i]->GetCurrentLinkPolygon(); link != 0)
            if (const int32_t owner = GetPolygonOwner(link); owner != 0)
                crossings.push_back(Crossing{i, owner});
    for (size_t i = 0; i < m_OffMeshLinks.size(); ++i)
    {
        if (playing)
            m_OffMeshLinks[i]->UpdateIfNeeded();
        else
            m_OffMeshLinks[i]->UpdatePositions();
    }
    for (const Crossing& crossing : crossings)
    {
        // The owner id can belong to something other than an OffMeshLink, or to an object that is
        // gone, so existence and type are checked before the cast.
        Object* object = InstanceIDToObject(crossing.owner);
        if (object == nullptr || !object->IsDerivedFrom(&OffMeshLink::s_TypeRecord) || crossing.agent >= m_Agents.size())
            continue;
        // A component that has no connection now returns 0, and the agent then keeps its old
        // reference. One that was not rebuilt just gives back the same reference.
        if (const PolygonRef reference = static_cast<OffMeshLink*>(object)->GetConnectionReference(); reference != 0)
            m_Agents[crossing.agent]->SetCurrentLinkPolygon(reference);
    }
}

// The version is kept in the handle's 16 bits: it wraps from 65535 to 1 and never
// reaches 0, so every slot can be reused for as long as the game runs.
int32_t NavMeshManager::AddLink(const NavMeshLinkData& link, const Vector3f& position, const Quaternionf& rotation)
{
    if (m_NavMesh == nullptr)
        CreateNavMesh();
    if (link.area == kScriptLinkNotWalkableArea || !IsLinkArea(link.area))
        return 0;
    // An empty free list doubles the table: 4 slots, then 8, 16 and so on. Growing from 4 to 8
    // chains 4, 5, 6, 7 and ends with -1, and slot 4 becomes the head.
    if (m_FreeLinkSlot == -1)
    {
        const size_t oldCount = m_LinkSlots.size();
        const size_t newCount = oldCount == 0 ? 4 : oldCount * 2;
        if (oldCount >= size_t(kMaxLinkSlots))
        {
            LogLinkTableFull();
            return 0;
        }
        m_LinkSlots.resize_initialized(newCount);
        for (size_t i = oldCount; i < newCount; ++i)
        {
            m_LinkSlots[i].m_Version = 1;
            m_LinkSlots[i].m_ConnectionRef = 0;
            m_LinkSlots[i].m_NextFree = i + 1 < newCount ? int32_t(i + 1) : -1;
        }
        m_FreeLinkSlot = int32_t(oldCount);
    }
    const int32_t index = m_FreeLinkSlot;
    // Taken after the growth above, since resizing can move the storage and leave an earlier
    // reference dangling.
    LinkSlot& slot = m_LinkSlots[size_t(index)];
    // Doubling ends at 65536 slots, one more than a handle may name. Slot 65535 is refused before
    // it is unchained, so it stays in the list and later calls are refused too, until RemoveLink
    // puts a freed slot in front of it.
    if (index >= kMaxLinkSlots)
    {
        LogLinkTableFull();
        return 0;
    }
    m_FreeLinkSlot = slot.m_NextFree;
    slot.m_NextFree = 0;
    if (m_NavMesh != nullptr)
    {
        OffMeshLinkParams params;
        // The ends are turned by the rotation and then moved by the position; no scale is applied.
        params.start = position + RotateVectorByQuat(rotation, link.startPosition);
        params.end = position + RotateVectorByQuat(rotation, link.endPosition);
        params.up = RotateVectorByQuat(rotation, Vector3f(0, 1, 0));
        params.width = link.width;
        params.costModifier = link.costModifier;
        params.bidirectional = link.bidirectional != 0 ? 1 : 0;
        // The flags hold one bit for the area: area 3 gives 8. SetOffMeshConnectionActivated
        // switches a link off by setting them to 0.
        params.flags = 1u << uint32_t(link.area);
        params.area = uint8_t(link.area);
        params.linkType = 0;
        params.ownerID = 0;
        params.agentTypeID = link.agentTypeID;
        const Vector3f extents = GetLinkQueryExtents(link.agentTypeID);
        // The search for ground at the ends uses the agent type's radius (x) and climb (y). If the
        // mesh refuses, the reference is 0 but the slot stays taken and the handle is still
        // returned.
        slot.m_ConnectionRef = m_NavMesh->AddOffMeshLink(params, extents.x, extents.y);
    }
    // Slot 5 at version 3 gives 3 * 65536 + 5 = 196613. Versions from 32768 up set the top bit and
    // make the handle negative, so test a handle against 0, not for being positive.
    return int32_t((slot.m_Version << 16) | uint32_t(index));
}

bool NavMeshManager::IsValidLinkHandle(int32_t handle) const
{
    const uint32_t bits = uint32_t(handle);
    const uint32_t index = bits & 0xFFFF;
    // Handle 0 never passes, because it asks for version 0 and no slot has that. The unsigned copy
    // keeps the shift right for negative handles.
    return index < m_LinkSlots.size() && (bits >> 16) == m_LinkSlots[index].m_Version;
}

PolygonRef NavMeshManager::GetLinkConnection(int32_t handle) const
{
    // 0 means either an invalid handle or a link that has no connection in the mesh.
    return IsValidLinkHandle(handle) ? m_LinkSlots[uint32_t(handle) & 0xFFFF].m_ConnectionRef : 0;
}

void NavMeshManager::RemoveLink(int32_t handle)
{
    if (!IsValidLinkHandle(handle) || m_NavMesh == nullptr)
        return;
    const int32_t index = int32_t(uint32_t(handle) & 0xFFFF);
    LinkSlot& slot = m_LinkSlots[size_t(index)];
    // A link that the mesh refused has nothing to remove there; only its slot is recycled.
    if (slot.m_ConnectionRef != 0)
        m_NavMesh->RemoveOffMeshLink(slot.m_ConnectionRef);
    // Moving the version on makes the handle just removed stop validating. The slot then goes to
    // the head of the free list, so the next AddLink takes it first.
    slot.m_Version = slot.m_Version >= kMaxLinkVersion ? 1 : slot.m_Version + 1;
    slot.m_ConnectionRef = 0;
    slot.m_NextFree = m_FreeLinkSlot;
    m_FreeLinkSlot = index;
    CleanupIfEmpty();
}

int32_t NavMeshManager::GetLinkOwner(int32_t handle) const
{
    if (!IsValidLinkHandle(handle) || m_NavMesh == nullptr)
        return 0;
    uint32_t owner = 0;
    // The mesh keeps owners unsigned, while instance ids can be negative. The casts here and in
    // SetLinkOwner undo each other, so -12 comes back as -12.
    return NavMeshStatusFailed(m_NavMesh->GetOffMeshLinkOwner(GetLinkConnection(handle), &owner)) ? 0 : int32_t(owner);
}

bool NavMeshManager::SetLinkOwner(int32_t handle, int32_t ownerID)
{
    if (!IsValidLinkHandle(handle) || m_NavMesh == nullptr)
        return false;
    m_NavMesh->SetOffMeshLinkOwner(GetLinkConnection(handle), uint32_t(ownerID));
    return true;
}

// Unlike AddLink, this never creates the mesh and accepts area 1. The ends are already in world
// space, and the cost of -1 means that the area's cost applies.
PolygonRef NavMeshManager::AddOffMeshConnection(const Vector3f& start, const Vector3f& end, int32_t ownerID, bool bidirectional, int32_t area, int32_t agentTypeID)
{
    if (m_NavMesh == nullptr || !IsLinkArea(area))
        return 0;
    OffMeshLinkParams params;
    params.start = start;
    params.end = end;
    params.up = Vector3f(0, 1, 0);
    params.width = 0.0f;
    params.costModifier = -1.0f;
    params.bidirectional = bidirectional ? 1 : 0;
    params.flags = 1u << uint32_t(area);
    params.area = uint8_t(area);
    params.linkType = 0;
    params.ownerID = uint32_t(ownerID);
    params.agentTypeID = agentTypeID;
    const Vector3f extents = GetLinkQueryExtents(agentTypeID);
    return m_NavMesh->AddOffMeshLink(params, extents.x, extents.y);
}

void NavMeshManager::RemoveOffMeshConnection(PolygonRef reference)
{
    if (m_NavMesh != nullptr && reference != 0)
        m_NavMesh->RemoveOffMeshLink(reference);
}

// On false, start and end keep the values the caller gave them.
bool NavMeshManager::GetOffMeshConnectionEndpoints(PolygonRef reference, Vector3f& start, Vector3f& end) const
{
    const OffMeshLinkRecord* record = m_NavMesh != nullptr ? m_NavMesh->OffMeshLinkFromRef(reference) : nullptr;
    if (record == nullptr)
        return false;
    start = record->startPos;
    end = record->endPos;
    return true;
}

void NavMeshManager::SetOffMeshConnectionCost(PolygonRef reference, float cost)
{
    if (m_NavMesh != nullptr && reference != 0)
        m_NavMesh->SetOffMeshLinkCostModifier(reference, cost);
}

bool NavMeshManager::IsOffMeshConnectionOccupied(PolygonRef reference) const
{
    return m_Crowd != nullptr && reference != 0 && m_Crowd->IsLinkOccupied(reference);
}

void NavMeshManager::CleanupLeakedData()
{
    // No build applies its tiles to data that is about to go.
    if (m_BuildManager != nullptr)
        m_BuildManager->CancelAll();
    // The ids are collected first because RemoveNavMeshData changes m_Surfaces, which must not
    // happen while the loop walks it.
    dynamic_array<int32_t> leaked(kMemTempAlloc);
    for (const SurfaceInstance* surface : m_Surfaces)
    {
        bool named = false;
        for (const SceneDataBinding& binding : m_SceneBindings)
            named = named || binding.m_SurfaceID == surface->m_SurfaceID;
        if (!named)
            leaked.push_back(surface->m_SurfaceID);
    }
    for (int32_t surfaceID : leaked)
        RemoveNavMeshData(surfaceID);
    if (!leaked.empty())
        LogMessage(FormatString("Removed %d instance%s of leaked navmesh data while exiting play-mode.\nUse NavMesh.RemoveNavMeshData to remove navmesh data "
                                "that has been added with NavMesh.AddNavMeshData.",
                       int(leaked.size()), leaked.size() > 1 ? "s" : "")
                       .c_str(),
            0, "", __LINE__, 0x200);
    int links = 0;
    for (LinkSlot& slot : m_LinkSlots)
        if (slot.m_ConnectionRef != 0)
        {
            ++links;
            if (m_NavMesh != nullptr)
                m_NavMesh->RemoveOffMeshLink(slot.m_ConnectionRef);
        }
    m_LinkSlots.clear();
    m_LinkSlots.shrink_to_fit();
    // Must go with the clearing: a head left from the old table would make the next AddLink index
    // into an empty one. With -1 it starts again at 4 slots.
    m_FreeLinkSlot = -1;
    if (links != 0)
        LogMessage(FormatString("Removed %d instance%s of leaked navmesh links while exiting play-mode.\nUse NavMesh.RemoveLink to remove navmesh link that "
                                "has been added with NavMesh.AddLink.",
                       links, links > 1 ? "s" : "")
                       .c_str(),
            0, "", __LINE__, 0x200);
    CleanupIfEmpty();
}
