// An agent exists twice, as its Transform and as a crowd agent. Transform moves reach
// the crowd (the navigation stage's collection, or SyncIfMoved before an operation), and
// after each crowd step WriteTransform puts the crowd's result into the Transform:
//     Transform origin = agent position + n × (base offset × world scale y)
// with n the up vector of the surface under the agent.
#include "Modules/navigation/components/NavMeshAgent.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformHierarchy.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float kFullTurn = 6.28318530717958647692f;

    CrowdSimulation& WriteBackCrowd() { return *GetNavMeshManagerPtr()->GetCrowd(); }

    // The shortest rotation that carries a onto b: vector part a × b, scalar part
    // a · b + |a||b|, normalised (the identity when it vanishes, a opposite to b).
    Quaternionf ShortestArc(const Vector3f& a, const Vector3f& b)
    {
        // Neither vector has to be of unit length, since the scalar part carries both lengths.
        // Example: a = (0, 1, 0) and b = (1, 0, 0) give the vector part (0, 0, -1) and the scalar
        // part 1, which normalise to a quarter turn about -z.
        const Vector3f axis = Cross(a, b);
        const Quaternionf q(axis.x, axis.y, axis.z, Dot(a, b) + std::sqrt(SqrMagnitude(a) * SqrMagnitude(b)));
        const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        return n > 1e-30f ? q / std::sqrt(n) : Quaternionf(0, 0, 0, 1);
    }

    // World scale along the slot's own y axis.
    float WorldScaleY(const TransformHierarchy& hierarchy, uint32_t index)
    {
        return hierarchy.GetWorldScaleMatrix(index, hierarchy.GetWorldRotation(index)).Get(1, 1);
    }

    Quaternionf WorldToLocalRotation(const TransformHierarchy& hierarchy, uint32_t index, const Quaternionf& world)
    {
        // A slot without a parent has a negative parent index, and its local rotation is then its
        // world rotation.
        const int32_t parent = hierarchy.parentIndices[index];
        return parent >= 0 ? hierarchy.InverseTransformRotation(uint32_t(parent), world) : world;
    }
}

bool NavMeshAgent::HasMovedSinceSync() const
{
    // A negative interest must not reach the shift below, which uses it as the number of a bit in
    // the slot's change mask.
    if (s_MoveInterest < 0)
        return false;
    const Transform* transform = GetGameObjectPtr()->GetTransformPtr();
    const TransformHierarchy* hierarchy = transform->GetHierarchy();
    return hierarchy != nullptr && (hierarchy->changeMasks[transform->GetHierarchyIndex()] >> s_MoveInterest & 1) != 0;
}

void NavMeshAgent::SyncIfMoved()
{
    if (IsPlaced() && HasMovedSinceSync())
        GetNavMeshManagerPtr()->SyncAgentFromTransform(*this);
}

void NavMeshAgent::SynchronizeSimulationIfMoved()
{
    if (!RequirePlaced("SynchronizeSimulationIfMoved"))
        return;
    SyncIfMoved();
}

// The inverse of the write-back: the Transform's origin minus the scaled offset along the surface
// normal. With the origin at y = 5, a base offset of 1, a world scale y of 2 and a normal straight
// up, the agent belongs at y = 3.
Vector3f NavMeshAgent::ComputeSimulationPosition() const
{
    const Transform* transform = GetGameObjectPtr()->GetTransformPtr();
    const TransformHierarchy& hierarchy = *transform->GetHierarchy();
    const uint32_t index = transform->GetHierarchyIndex();
    return hierarchy.GetWorldPosition(index) - GetSurfaceNormal() * (m_BaseOffset * WorldScaleY(hierarchy, index));
}

// The agent is the reference here and the Transform follows it. The offset goes in as a local
// point, so it is measured along the Transform's own y axis, while WriteTransform measures it
// along the surface normal.
void NavMeshAgent::PlaceTransformOnAgent()
{
    if (!IsPlaced())
        return;
    GetGameObjectPtr()->GetTransformPtr()->SetPositionOfLocalPoint(GetCrowdAgent()->m_AgentPosition, Vector3f(0, -m_BaseOffset, 0));
}

void NavMeshAgent::UpdateTransformPosition()
{
    PlaceTransformOnAgent();
}

// The order of the steps matters: the tilt comes first because the position step reads the scale
// along the slot's y axis and the yaw step reads the velocity in the slot's frame, both as they
// are after the tilt. The setters are the NoNotify ones, so the return value reports whether a
// stored rotation or position changed.
bool NavMeshAgent::WriteTransform(const TransformAccess& access, float dt)
{
    if (!IsPlaced())
        return false;
    const AgentSlot& slot = *GetCrowdAgent();
    TransformHierarchy& hierarchy = *access.hierarchy;
    const uint32_t index = access.index;
    Transform& transform = *hierarchy.transforms[index];
    const Vector3f n = WriteBackCrowd().GetAgentSurfaceNormal(m_AgentHandle);
    bool changed = false;

    if (GetUpdateUpAxis())
    {
        const Vector3f up = hierarchy.TransformDirection(index, Vector3f(0, 1, 0));
        Quaternionf rotation = ShortestArc(up, n) * hierarchy.GetWorldRotation(index);
        // The arc that brings up onto n can also swing the heading. The old forward is therefore
        // projected onto the surface plane, and the tilted forward is turned to meet it.
        const Vector3f forward = hierarchy.TransformDirection(index, Vector3f(0, 0, 1));
        const Vector3f projected = forward - n * Dot(forward, n);
        // With forward almost along the normal the projection has no usable direction, and the
        // plain tilt stands.
        if (Magnitude(projected) > 0.001f)
            rotation = ShortestArc(RotateVectorByQuat(rotation, Vector3f(0, 0, 1)), projected) * rotation;
        const Quaternionf before = hierarchy.localTransforms[index].rotation;
        transform.SetLocalRotationNoNotify(WorldToLocalRotation(hierarchy, index, rotation));
        changed |= !(hierarchy.localTransforms[index].rotation == before);
    }

    if (GetUpdatePosition())
    {
        Vector3f position = slot.m_AgentPosition + n * (m_BaseOffset * WorldScaleY(hierarchy, index));
        const int32_t parent = hierarchy.parentIndices[index];
        if (parent >= 0)
            position = hierarchy.InverseTransformPoint(uint32_t(parent), position);
        const Vector3f before = hierarchy.localTransforms[index].position;
        transform.SetLocalPositionNoNotify(position);
        changed |= !(hierarchy.localTransforms[index].position == before);
    }

    if (GetUpdateRotation())
    {
        const Vector3f v = hierarchy.InverseTransformDirection(index, slot.m_AgentVelocity);
        const float h2 = v.x * v.x + v.z * v.z;
        // Below this squared speed (about 0.03 units per second) the velocity gives no reliable
        // direction, and the heading stays.
        if (h2 > 0.001f)
        {
            const float yaw = std::atan2(v.x, v.z);
            // Two rates in radians per second compete and the smaller wins: the angular speed, and
            // one that shrinks with the remaining yaw and so eases the turn out. At 120 degrees
            // per second, speed 3, yaw 0.5 and dt 0.02 they are 2.09 and 4 × 0.5 = 2, so the limit
            // is 0.04.
            const float limit = std::min(m_AngularSpeed / 360.0f * kFullTurn, (std::sqrt(h2) + 1.0f) * std::fabs(yaw)) * dt;
            // Capped at the yaw itself, so a long dt cannot swing the agent past its velocity.
            const float turn = std::copysign(std::min(limit, std::fabs(yaw)), yaw);
            const Quaternionf world = hierarchy.GetWorldRotation(index) * Quaternionf(0, std::sin(turn * 0.5f), 0, std::cos(turn * 0.5f));
            const Quaternionf before = hierarchy.localTransforms[index].rotation;
            transform.SetLocalRotationNoNotify(WorldToLocalRotation(hierarchy, index, world));
            changed |= !(hierarchy.localTransforms[index].rotation == before);
        }
    }
    return changed;
}

Vector3f NavMeshAgent::GetNextPosition()
{
    if (!IsPlaced())
        return GetGameObjectPtr()->GetTransformPtr()->GetPosition();
    // A pending Transform move goes to the crowd first, or the result would be the agent's place
    // before that move.
    SyncIfMoved();
    const Transform* transform = GetGameObjectPtr()->GetTransformPtr();
    const float scaleY = WorldScaleY(*transform->GetHierarchy(), transform->GetHierarchyIndex());
    return GetCrowdAgent()->m_AgentPosition + GetSurfaceNormal() * (m_BaseOffset * scaleY);
}

void NavMeshAgent::SetNextPosition(const Vector3f& position)
{
    if (!IsPlaced())
        return;
    // Synced before the agent is moved; a Transform move left pending could otherwise reach the
    // crowd later and replace the new position.
    SyncIfMoved();
    const Transform* transform = GetGameObjectPtr()->GetTransformPtr();
    const float scaleY = WorldScaleY(*transform->GetHierarchy(), transform->GetHierarchyIndex());
    WriteBackCrowd().MoveAgentPosition(m_AgentHandle, position - GetSurfaceNormal() * (m_BaseOffset * scaleY));
    // The Transform is placed from the position the crowd now holds, not from the argument.
    if (GetUpdatePosition())
        PlaceTransformOnAgent();
}

void NavMeshAgent::Move(const Vector3f& offset)
{
    if (!RequirePlaced("Move"))
        return;
    // The offset is relative, so a pending Transform move has to be part of the position it is
    // added to.
    SyncIfMoved();
    WriteBackCrowd().MoveAgentPosition(m_AgentHandle, GetCrowdAgent()->m_AgentPosition + offset);
    if (GetUpdatePosition())
        PlaceTransformOnAgent();
}

// The old crowd agent goes before the Transform moves, and a new one is made after it. If no agent
// can be placed there, the Transform still stays at the new position and the result is false.
bool NavMeshAgent::Warp(const Vector3f& position)
{
    ReleaseCrowdAgent();
    GetGameObjectPtr()->GetTransformPtr()->SetPosition(position);
    CreateCrowdAgent();
    return IsPlaced();
}

void NavMeshAgent::SetBaseOffset(float offset)
{
    m_BaseOffset = offset;
    if (IsPlaced() && GetUpdatePosition())
    {
        SyncIfMoved();
        PlaceTransformOnAgent();
    }
}

// Switching on does not move the Transform here; the next WriteTransform carries the agent's
// position over. Without a placed agent only the flag changes.
void NavMeshAgent::SetUpdatePosition(bool value)
{
    if (value == GetUpdatePosition())
        return;
    if (IsPlaced())
    {
        // A move of the Transform still pending reaches the crowd before the link is cut.
        if (!value)
            SyncIfMoved();
        SetInterest(s_MoveInterest, value, false);
    }
    SetFlag(kUpdatePosition, value);
}
