// The operations scripts call on an agent: destinations and paths, stopping, queries
// from the agent's corridor position, off-mesh link traversal and per-agent area costs.
// Each is a thin layer over the agent's crowd agent or the navigation manager.
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/components/OffMeshLink.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"

#include <cmath>
#include <limits>

namespace
{
    // Stands for an unknown distance. GetRemainingDistance returns it and GetDestination puts it
    // in all three coordinates, so a test such as "remaining <= stopping distance" fails for an
    // unplaced agent instead of reporting an arrival.
    constexpr float kNoDistance = std::numeric_limits<float>::infinity();
    // Corner flag: the corner starts an off-mesh link.
    constexpr uint8_t kCornerStartsLink = 4;

    NavMeshManager& OperationsManager() { return *GetNavMeshManagerPtr(); }
    // No null test here: each caller in this file has passed IsPlaced or RequirePlaced first, and
    // a new operation has to do the same.
    CrowdSimulation& OperationsCrowd() { return *GetNavMeshManagerPtr()->GetCrowd(); }

    bool IsFiniteVector(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    // The polygon under the agent: the link it crosses, else its corridor's first.
    PolygonRef CurrentPolygon(const AgentSlot& slot, const LinkTraversal* link)
    {
        // While a link is being crossed it takes precedence over the corridor, so flags and owner
        // describe the link and not the ground polygon. A null traversal or a zero link polygon
        // falls through to the corridor.
        if (link != nullptr && link->m_LinkPoly != 0)
            return link->m_LinkPoly;
        return slot.m_Corridor.GetFirstPolygon();
    }

    uint32_t PolygonFlags(PolygonRef polygon)
    {
        const TiledNavMesh* mesh = OperationsManager().GetNavMesh();
        // Reference 0 means no polygon and gives 0, as does a missing mesh. Callers that mask the
        // result therefore treat both as matching no area.
        return polygon != 0 && mesh != nullptr ? mesh->GetRefFlags(polygon) : 0;
    }

    // Valid, activated, owner and link type of a live connection; false otherwise.
    bool FillLinkRecord(PolygonRef reference, OffMeshLinkData& data)
    {
        const TiledNavMesh* mesh = OperationsManager().GetNavMesh();
        // The reference is tested for being an off-mesh one before the lookup, so ground polygons
        // and 0 end up as a null record, as does a missing mesh.
        const OffMeshLinkRecord* record = mesh != nullptr && IsOffMeshRef(reference) ? mesh->OffMeshLinkFromRef(reference) : nullptr;
        if (record == nullptr)
            return false;
        // Only these four fields are written. startPos and endPos keep what the caller had in
        // them, because the ends depend on how the link is approached.
        data.valid = 1;
        data.activated = record->flags != 0 ? 1 : 0;
        data.ownerInstanceID = int32_t(record->ownerID);
        data.linkType = int32_t(record->linkType);
        return true;
    }
}

// The gate in front of operations that use the crowd agent. It logs on each failed call, so
// getters that are meant to be quiet on an unplaced agent test IsPlaced directly instead.
bool NavMeshAgent::RequirePlaced(const char* operation) const
{
    if (IsPlaced())
        return true;
    // The line number logged is that of this shared function, so the quoted operation name is what
    // tells the callers apart.
    LogMessage(FormatString("\"%s\" can only be called on an active agent that has been placed on a NavMesh.", operation).c_str(), 0, "", __LINE__, 1);
    return false;
}

bool NavMeshAgent::SetDestination(const Vector3f& target)
{
    if (!RequirePlaced("SetDestination"))
        return false;
    // Brings the crowd agent to a Transform that was moved since the crowd last saw it, so that
    // the request starts where the object now stands. The other operations that depend on the
    // agent's position do this before they read the corridor.
    SyncIfMoved();
    return OperationsCrowd().RequestMoveTarget(m_AgentHandle, target);
}

Vector3f NavMeshAgent::GetDestination() const
{
    if (!IsPlaced())
        return Vector3f(kNoDistance, kNoDistance, kNoDistance);
    return OperationsCrowd().GetAgentDestination(m_AgentHandle);
}

float NavMeshAgent::GetRemainingDistance()
{
    if (!RequirePlaced("GetRemainingDistance"))
        return kNoDistance;
    SyncIfMoved();
    return OperationsCrowd().GetRemainingDistance(m_AgentHandle);
}

int32_t NavMeshAgent::CalculatePolygonPath(const Vector3f& target, NavMeshPathRecord& path)
{
    if (!RequirePlaced("CalculatePolygonPath"))
        return 0;
    SyncIfMoved();
    // A target with an infinite or NaN coordinate ends here, with the caller's record left
    // untouched.
    if (!IsFiniteVector(target))
        return 0;
    const AgentSlot& slot = *GetCrowdAgent();
    // The search starts at the corridor position and uses the agent's own filter, so its area mask
    // and area costs count. The result goes only into the record; SetPath is what hands a path to
    // the crowd.
    return OperationsManager().CalculatePolygonPath(path, slot.m_Corridor.GetPosition(), target, *GetFilter());
}

bool NavMeshAgent::SetPath(const NavMeshPathRecord& path)
{
    if (!RequirePlaced("SetPath"))
        return false;
    SyncIfMoved();
    // An empty or invalid path is not simply refused: the path the agent was following is dropped
    // as well. The test also guarantees that back() below has an element.
    if (path.polygons.empty() || path.status == NavMeshPathRecord::kPathInvalid)
    {
        ResetPath();
        return false;
    }
    CrowdSimulation& crowd = OperationsCrowd();
    crowd.SetAgentPath(m_AgentHandle, path.startPosition, path.endPosition, path.polygons.data(), int32_t(path.polygons.size()),
        path.status == NavMeshPathRecord::kPathPartial);
    // Success is read back from the corridor: the path counts as taken only if the corridor now
    // ends in the same polygon as the record.
    return GetCrowdAgent()->m_Corridor.GetLastPolygon() == path.polygons.back();
}

void NavMeshAgent::CopyPathTo(NavMeshPathRecord& path) const
{
    if (!IsPlaced())
    {
        // Only the polygons and the status are reset for an unplaced agent; the positions and the
        // stamp in the record keep their old values, so readers must look at the status first.
        path.polygons.clear();
        path.status = NavMeshPathRecord::kPathInvalid;
        return;
    }
    const AgentCorridor& corridor = GetCrowdAgent()->m_Corridor;
    const dynamic_array<PolygonRef>& polygons = corridor.GetPath();
    ReservePathPolygons(path.polygons, int32_t(polygons.size()));
    path.polygons.assign(polygons.begin(), polygons.end());
    path.startPosition = corridor.GetPosition();
    path.endPosition = corridor.GetTarget();
    // A placed agent has a nav mesh; the copy goes stale with the mesh's off-mesh links.
    const NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager != nullptr && manager->GetNavMesh() != nullptr)
        path.stamp = int32_t(manager->GetNavMesh()->GetOffMeshChangeCounter());
    // Validity is tested before partialness, in the same order as GetPathStatus, so an invalid
    // corridor is never reported as partial or complete.
    if (corridor.IsValid())
        path.status = corridor.IsPartial() ? NavMeshPathRecord::kPathPartial : NavMeshPathRecord::kPathComplete;
    else
        path.status = NavMeshPathRecord::kPathInvalid;
}

void NavMeshAgent::ResetPath()
{
    if (!RequirePlaced("ResetPath"))
        return;
    SyncIfMoved();
    OperationsCrowd().ResetAgentPath(m_AgentHandle);
}

bool NavMeshAgent::DistanceToEdge(NavMeshHit& hit)
{
    if (!RequirePlaced("DistanceToEdge"))
        return false;
    SyncIfMoved();
    return OperationsManager().FindClosestEdge(hit, GetCrowdAgent()->m_Corridor.GetPosition(), *GetFilter());
}

bool NavMeshAgent::Raycast(const Vector3f& target, NavMeshHit& hit)
{
    if (!RequirePlaced("Raycast"))
        return false;
    SyncIfMoved();
    return OperationsManager().Raycast(hit, GetCrowdAgent()->m_Corridor.GetPosition(), target, *GetFilter());
}

// Walks the corner polyline ahead of the agent for up to maxDistance, casting one ray per leg with
// the narrowed filter. True means that something stopped the walk, with hit.distance measured
// along the path from the agent; false means that no leg was blocked.
bool NavMeshAgent::SamplePathPosition(int32_t areaMask, float maxDistance, NavMeshHit& hit)
{
    if (!RequirePlaced("SamplePathPosition"))
        return false;
    SyncIfMoved();
    const AgentSlot& slot = *GetCrowdAgent();
    // These flags come from the link while one is being crossed, whereas the start test further
    // down looks at the corridor's first polygon.
    const uint32_t currentFlags = GetCurrentPolygonFlags();
    // Written as a negated comparison so that a NaN distance also lands here, together with zero
    // and negative ones. Without corners there is no path to walk, and the agent's own position is
    // returned as no hit.
    if (slot.m_CornerCount == 0 || !(maxDistance > 0.0f))
    {
        hit = NavMeshHit();
        hit.position = slot.m_AgentPosition;
        hit.distance = 0.0f;
        hit.mask = int32_t(currentFlags);
        hit.hit = 0;
        return false;
    }
    // A copy, so that narrowing the mask for this query leaves the agent's filter as it was. The
    // caller's mask can only take areas away, not add ones that the agent may not use.
    PathQueryFilter filter = *GetFilter();
    filter.includeFlags &= uint32_t(areaMask);
    Vector3f p = slot.m_Corridor.GetPosition();
    // The start already lies outside the allowed areas, so this is a hit at distance 0 and no ray
    // is cast. A missing first polygon has flags 0 and ends here too.
    if ((PolygonFlags(slot.m_Corridor.GetFirstPolygon()) & filter.includeFlags) == 0)
    {
        hit = NavMeshHit();
        hit.position = p;
        hit.distance = 0.0f;
        hit.mask = int32_t(currentFlags);
        hit.hit = 1;
        return true;
    }
    NavMeshManager& manager = OperationsManager();
    float travelled = 0.0f;
    for (int32_t i = 0; i < slot.m_CornerCount; ++i)
    {
        const Vector3f c = slot.m_CornerVerts[i];
        const float d = Magnitude(c - p);
        const float remaining = maxDistance - travelled;
        // The distance runs out on this leg, so only part of it is cast. With maxDistance 5 and
        // legs of 3 and 4, the first leg is cast whole; on the second, remaining is 2 and the ray
        // ends at 2/4, halfway to the corner.
        if (d >= remaining)
        {
            const Vector3f end = p + (c - p) * (remaining / d);
            if (manager.Raycast(hit, p, end, filter))
            {
                // The ray measures from the start of its leg, so the legs already walked are
                // added. In the example above, a hit 1.5 into the second leg is reported as 4.5.
                hit.distance += travelled;
                return true;
            }
            hit.distance = maxDistance;
            return false;
        }
        if (manager.Raycast(hit, p, c, filter))
        {
            hit.distance += travelled;
            return true;
        }
        travelled += d;
        p = c;
    }
    return false;
}

void NavMeshAgent::Stop()
{
    if (RequirePlaced("Stop"))
        OperationsCrowd().SetAgentStopped(m_AgentHandle, true);
}

void NavMeshAgent::Resume()
{
    if (RequirePlaced("Resume"))
        OperationsCrowd().SetAgentStopped(m_AgentHandle, false);
}

bool NavMeshAgent::IsStopped() const
{
    // An unplaced agent answers false and logs an error, so false alone does not show that the
    // agent is free to move.
    if (!RequirePlaced("IsStopped"))
        return false;
    return OperationsCrowd().IsAgentStopped(m_AgentHandle);
}

void NavMeshAgent::CompleteOffMeshLink()
{
    if (RequirePlaced("CompleteOffMeshLink"))
        OperationsCrowd().CompleteOffMeshLink(m_AgentHandle);
}

void NavMeshAgent::SetAreaCost(uint32_t area, float cost)
{
    if (!RequirePlaced("SetAreaCost"))
        return;
    // The index is unsigned, so a negative value from a caller arrives as a huge one and is
    // rejected by the same test. Valid areas are 0 to 31, one for each bit of the 32-bit area
    // mask.
    if (area >= 32)
    {
        LogMessage("Area index out of bounds", 0, "", __LINE__, 1);
        return;
    }
    OperationsCrowd().SetAgentAreaCost(m_AgentHandle, int32_t(area), cost);
}

float NavMeshAgent::GetAreaCost(uint32_t area) const
{
    if (!RequirePlaced("GetAreaCost"))
        return 0.0f;
    // Guards the array access below; an index out of range gives 0 after the error, the same value
    // as for an unplaced agent.
    if (area >= 32)
    {
        LogMessage("Area index out of bounds", 0, "", __LINE__, 1);
        return 0.0f;
    }
    return GetFilter()->areaCosts[area];
}

Vector3f NavMeshAgent::GetPathEndPosition() const
{
    // Without a corridor the Transform's own position stands in for the end of the path, and no
    // error is logged.
    if (!IsPlaced())
        return GetGameObjectPtr()->GetTransformPtr()->GetPosition();
    return GetCrowdAgent()->m_Corridor.GetTarget();
}

Vector3f NavMeshAgent::GetVelocity() const
{
    // The actual velocity, as opposed to the planned one that GetDesiredVelocity returns.
    return IsPlaced() ? GetCrowdAgent()->m_ActualVelocity : Vector3f(0, 0, 0);
}

void NavMeshAgent::SetVelocity(const Vector3f& velocity)
{
    // Ignored without an error when the agent is not placed, so a velocity set before placement is
    // not kept for later.
    if (IsPlaced())
        OperationsCrowd().SetAgentVelocity(m_AgentHandle, velocity);
}

Vector3f NavMeshAgent::GetSteeringTarget() const
{
    if (!IsPlaced())
        return GetGameObjectPtr()->GetTransformPtr()->GetPosition();
    return OperationsCrowd().GetSteeringTarget(m_AgentHandle);
}

Vector3f NavMeshAgent::GetDesiredVelocity() const
{
    return IsPlaced() ? GetCrowdAgent()->m_PlannedVelocity : Vector3f(0, 0, 0);
}

bool NavMeshAgent::IsOnOffMeshLink() const
{
    return IsPlaced() && GetCrowdAgent()->m_AgentState == kAgentOnLink;
}

bool NavMeshAgent::IsPathPending() const
{
    return IsPlaced() && (GetCrowdAgent()->m_AgentFlags & kAgentRequestPending) != 0;
}

bool NavMeshAgent::HasPath() const
{
    return IsPlaced() && OperationsCrowd().HasPath(m_AgentHandle);
}

int32_t NavMeshAgent::GetPathStatus() const
{
    if (!IsPlaced())
        return NavMeshPathRecord::kPathInvalid;
    const AgentCorridor& corridor = GetCrowdAgent()->m_Corridor;
    if (!corridor.IsValid())
        return NavMeshPathRecord::kPathInvalid;
    return corridor.IsPartial() ? NavMeshPathRecord::kPathPartial : NavMeshPathRecord::kPathComplete;
}

bool NavMeshAgent::IsPathStale() const
{
    return IsPlaced() && GetCrowdAgent()->m_Corridor.IsStale();
}

bool NavMeshAgent::IsPathValid() const
{
    return IsPlaced() && GetCrowdAgent()->m_Corridor.IsValid();
}

bool NavMeshAgent::IsPathPartial() const
{
    // Reads the corridor's partial mark alone, without the validity test that GetPathStatus makes
    // first.
    return IsPlaced() && GetCrowdAgent()->m_Corridor.IsPartial();
}

bool NavMeshAgent::GetCurrentOffMeshLinkData(OffMeshLinkData& data) const
{
    data = OffMeshLinkData();
    if (!IsPlaced())
        return false;
    const LinkTraversal* link = OperationsCrowd().GetLinkTraversal(m_AgentHandle);
    // The state and the traversal record must agree before the record is used; a zero polygon in
    // it counts as no link.
    if (GetCrowdAgent()->m_AgentState != kAgentOnLink || link == nullptr || link->m_LinkPoly == 0)
        return false;
    if (!FillLinkRecord(link->m_LinkPoly, data))
    {
        data = OffMeshLinkData();
        return false;
    }
    // The ends come from the traversal in progress, so they are the ones this agent is using, not
    // ends computed afresh from the mesh.
    data.startPos = link->m_LinkStart;
    data.endPos = link->m_LinkEnd;
    return true;
}

bool NavMeshAgent::GetNextOffMeshLinkData(OffMeshLinkData& data) const
{
    data = OffMeshLinkData();
    if (!IsPlaced())
        return false;
    const AgentSlot& slot = *GetCrowdAgent();
    const AgentCorridor& corridor = slot.m_Corridor;
    const TiledNavMesh* mesh = OperationsManager().GetNavMesh();
    if (!corridor.IsValid() || mesh == nullptr)
        return false;
    const dynamic_array<PolygonRef>& polygons = corridor.GetPath();
    // Starts at 1 because a link's ends are asked for relative to the polygon before it, and the
    // first polygon has none.
    for (size_t i = 1; i < polygons.size(); ++i)
    {
        if (!IsOffMeshRef(polygons[i]))
            continue;
        const OffMeshLinkRecord* record = mesh->OffMeshLinkFromRef(polygons[i]);
        // A link that no longer has a record is skipped, and the search goes on to the next one in
        // the path.
        if (record == nullptr || !FillLinkRecord(polygons[i], data))
            continue;
        const PolygonRef previous = polygons[i - 1];
        // 0 when the link is the last polygon of the path, so the crossing is asked for without a
        // polygon beyond it.
        const PolygonRef next = i + 1 < polygons.size() ? polygons[i + 1] : 0;
        NavMeshStatus status;
        // A link with width can be crossed at different places, so its ends depend on a reference
        // point: the first of up to four corners marked as starting a link, or the agent's
        // position if none is. A link without width needs only the polygon it is entered from.
        if (record->width > 0.0f)
        {
            Vector3f reference = slot.m_AgentPosition;
            for (int32_t c = 0; c < slot.m_CornerCount && c < 4; ++c)
                if ((slot.m_CornerFlags[c] & kCornerStartsLink) != 0)
                {
                    reference = slot.m_CornerVerts[c];
                    break;
                }
            status = mesh->GetOffMeshLinkCrossing(previous, polygons[i], next, reference, &data.startPos, &data.endPos);
        }
        else
            status = mesh->GetOffMeshLinkEnds(previous, polygons[i], &data.startPos, &data.endPos);
        if (NavMeshStatusSucceeded(status))
            return true;
        // The search stops at the first live link even if its ends cannot be found. The record is
        // cleared because FillLinkRecord has already marked it valid.
        data = OffMeshLinkData();
        return false;
    }
    return false;
}

bool NavMeshAgent::GetOffMeshLinkDataFromReference(PolygonRef reference, OffMeshLinkData& data) const
{
    // Starts from the caller's record, so startPos and endPos come back as they were passed in; a
    // bare reference does not tell from which side the link is approached.
    OffMeshLinkData filled = data;
    if (!FillLinkRecord(reference, filled))
        return false;
    data = filled;
    return true;
}

// Deactivation remembers the link, so that reactivation reaches the same link even after
// the agent has moved on. A link of an OffMeshLink component is switched through the
// component, so that its stored flag agrees; any other through the manager.
void NavMeshAgent::ActivateCurrentOffMeshLink(bool activated)
{
    if (!IsPlaced() || GetCrowdAgent()->m_AgentState != kAgentOnLink)
        return;
    const LinkTraversal* link = OperationsCrowd().GetLinkTraversal(m_AgentHandle);
    // Only deactivation records the link. Activation keeps the remembered reference and owner, and
    // the code below acts on those and not on the link now being crossed.
    if (!activated && link != nullptr)
    {
        m_DeactivatedLinkReference = link->m_LinkPoly;
        uint32_t owner = 0;
        if (const TiledNavMesh* mesh = OperationsManager().GetNavMesh())
            mesh->GetOffMeshLinkOwner(link->m_LinkPoly, &owner);
        m_DeactivatedLinkOwner = int32_t(owner);
    }
    // Looked up by ID at each call because the owner may have been destroyed since; a null result
    // falls back to the manager.
    Object* owner = m_DeactivatedLinkOwner != 0 ? InstanceIDToObject(m_DeactivatedLinkOwner) : nullptr;
    if (owner != nullptr && owner->IsDerivedFrom(&OffMeshLink::s_TypeRecord))
        static_cast<OffMeshLink*>(owner)->SetActivated(activated);
    else
        OperationsManager().SetOffMeshConnectionActivated(m_DeactivatedLinkReference, activated);
    // Forgotten only after the switch above has used them. After a deactivation they stay, ready
    // for the matching activation.
    if (activated)
    {
        m_DeactivatedLinkReference = 0;
        m_DeactivatedLinkOwner = 0;
    }
}

Object* NavMeshAgent::GetNavMeshOwner() const
{
    if (!IsPlaced())
        return nullptr;
    const PolygonRef polygon = CurrentPolygon(*GetCrowdAgent(), OperationsCrowd().GetLinkTraversal(m_AgentHandle));
    // Owner ID 0 means that the polygon has no owner object, so no lookup is made and null is
    // returned.
    const int32_t owner = OperationsManager().GetPolygonOwner(polygon);
    return owner != 0 ? InstanceIDToObject(owner) : nullptr;
}

uint32_t NavMeshAgent::GetCurrentPolygonFlags() const
{
    if (!IsPlaced())
        return 0;
    return PolygonFlags(CurrentPolygon(*GetCrowdAgent(), OperationsCrowd().GetLinkTraversal(m_AgentHandle)));
}

Vector3f NavMeshAgent::GetPosition()
{
    // Without a crowd agent the position is worked out from the Transform's foot point. A placed
    // agent is synchronised first, which is why this getter is not const.
    if (!IsPlaced())
        return GetFootPoint();
    SyncIfMoved();
    return GetCrowdAgent()->m_AgentPosition;
}
