#pragma once

#include "Modules/navigation/NavMeshTypes.h"
#include "Modules/navigation/crowd/NeighbourGrid.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/SerializeObject.h"
#include "Runtime/objects/TransformHierarchy.h"

#include <cstdint>

class CrowdSimulation;
class TiledNavMesh;
struct AgentParams;
struct AgentSlot;
struct NavMeshHit;
struct NavMeshPathRecord;
struct PathQueryFilter;

// What scripts learn of an off-mesh link (40 bytes, the script side's layout).
struct OffMeshLinkData
{
    int32_t valid = 0;
    int32_t activated = 0;
    int32_t ownerInstanceID = 0;
    int32_t linkType = 0;
    Vector3f startPos{0, 0, 0};
    Vector3f endPos{0, 0, 0};
};
static_assert(sizeof(OffMeshLinkData) == 40, "OffMeshLinkData is copied to scripts as it is");

// The Behaviour (class 195) that makes its GameObject a member of the navigation crowd.
// While it is enabled on an active GameObject it is registered with the navigation
// manager, and while a nav mesh lies close enough under it it owns one crowd agent
// ("placed"). The crowd moves that agent; after each crowd step WriteTransform puts the
// result into the Transform, and moves of the Transform reach the crowd before it steps.
// Sizes given to the crowd are world sizes (the serialized ones are local). Main thread,
// except WriteTransform, which the write-back jobs call for disjoint hierarchies.
class NavMeshAgent : public Behaviour
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 195;
    // The transform-change systems of moved and of scaled agents; -1 before the class
    // initialiser.
    static int32_t s_MoveInterest;
    static int32_t s_ScaleInterest;

    enum UpdateFlags : uint8_t
    {
        kUpdatePosition = 1,
        kUpdateRotation = 2,
        kUpdateUpAxis = 4,
    };

    NavMeshAgent(MemoryLabel label, CreationMode mode);
    ~NavMeshAgent() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    // Clamps priority to 0-99, speed to 0-1e15, stopping distance, acceleration and
    // angular speed to at least 0 and height and radius to at least 1e-5; NaN takes the
    // lower bound. The avoidance type, base offset, area mask and agent type stay as set.
    void CheckConsistency() override;
    void Reset() override;
    // Radius, height and base offset fitted to the renderers' bounds, then the agent type
    // whose size is nearest.
    void ResetWithContext() override;
    void AddToManager() override;
    void RemoveFromManager() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    static void InitializeClass();
    static void CleanupClass();

    // Life cycle -----------------------------------------------------------------------
    // World radius (radius × the larger of |scale x| and |scale z|) and world height
    // (height × |scale y|), each at least 1e-5.
    void CalculateWorldDimensions(float& radius, float& height) const;
    void FillAgentParams(AgentParams& params) const;
    // CheckConsistency, then (when placed) the parameters and filter sent to the crowd.
    void UpdateActiveAgentParameters();
    // Places the agent when the world plays, the behaviour is added and a nav mesh is
    // close enough under its foot point; warns otherwise.
    void CreateCrowdAgent();
    void ReleaseCrowdAgent();
    void OnNavMeshAdded();
    void OnNavMeshCleanup() { ReleaseCrowdAgent(); }
    bool IsPlaced() const { return m_AgentHandle != 0; }
    CrowdHandle GetAgentHandle() const { return m_AgentHandle; }
    int32_t& GetManagerIndex() { return m_ManagerIndex; }
    int32_t GetManagerIndexValue() const { return m_ManagerIndex; }
    PolygonRef GetCurrentLinkPolygon() const;
    void SetCurrentLinkPolygon(PolygonRef polygon);
    // The up vector of the surface under the crowd agent, (0, 1, 0) without one.
    Vector3f GetSurfaceNormal() const;
    const AgentSlot* GetCrowdAgent() const;
    const PathQueryFilter* GetFilter() const;
    TiledNavMesh* GetInternalNavMesh() const;
    CrowdSimulation* GetInternalCrowd() const;

    // Settings -------------------------------------------------------------------------
    int32_t GetAgentTypeID() const { return m_AgentTypeID; }
    // A new type re-creates the crowd agent; the same one changes nothing.
    void SetAgentTypeID(int32_t agentTypeID);
    float GetRadius() const { return m_Radius; }
    float GetHeight() const { return m_Height; }
    float GetBaseOffset() const { return m_BaseOffset; }
    float GetSpeed() const { return m_Speed; }
    float GetAngularSpeed() const { return m_AngularSpeed; }
    float GetAcceleration() const { return m_Acceleration; }
    float GetStoppingDistance() const { return m_StoppingDistance; }
    int32_t GetAvoidancePriority() const { return m_AvoidancePriority; }
    int32_t GetObstacleAvoidanceType() const { return m_ObstacleAvoidanceType; }
    uint32_t GetAreaMask() const { return m_WalkableMask; }
    bool GetAutoTraverseOffMeshLink() const { return m_AutoTraverseOffMeshLink; }
    bool GetAutoBraking() const { return m_AutoBraking; }
    bool GetAutoRepath() const { return m_AutoRepath; }
    bool GetUpdatePosition() const { return (m_UpdateFlags & kUpdatePosition) != 0; }
    bool GetUpdateRotation() const { return (m_UpdateFlags & kUpdateRotation) != 0; }
    bool GetUpdateUpAxis() const { return (m_UpdateFlags & kUpdateUpAxis) != 0; }
    // Each stores the value and pushes the parameters (clamped) to the crowd.
    void SetRadius(float value);
    void SetHeight(float value);
    void SetSpeed(float value);
    void SetAngularSpeed(float value);
    void SetAcceleration(float value);
    void SetStoppingDistance(float value);
    void SetAvoidancePriority(int32_t value);
    void SetObstacleAvoidanceType(int32_t value);
    void SetAreaMask(uint32_t mask);
    void SetAutoTraverseOffMeshLink(bool value);
    void SetAutoBraking(bool value);
    void SetAutoRepath(bool value);
    void SetUpdateRotation(bool value) { SetFlag(kUpdateRotation, value); }
    void SetUpdateUpAxis(bool value) { SetFlag(kUpdateUpAxis, value); }

    // Navigation (the operations that need a placed agent log
    // "\"<name>\" can only be called on an active agent that has been placed on a NavMesh."
    // and return a neutral value otherwise) ---------------------------------------------
    bool SetDestination(const Vector3f& target);
    Vector3f GetDestination() const;
    float GetRemainingDistance();
    // The path's polygon count; false (0) for a target with an infinite or NaN coordinate.
    int32_t CalculatePolygonPath(const Vector3f& target, NavMeshPathRecord& path);
    bool SetPath(const NavMeshPathRecord& path);
    void CopyPathTo(NavMeshPathRecord& path) const;
    void ResetPath();
    bool DistanceToEdge(NavMeshHit& hit);
    bool Raycast(const Vector3f& target, NavMeshHit& hit);
    bool SamplePathPosition(int32_t areaMask, float maxDistance, NavMeshHit& hit);
    void Stop();
    void Resume();
    bool IsStopped() const;
    void CompleteOffMeshLink();
    void SetAreaCost(uint32_t area, float cost);
    float GetAreaCost(uint32_t area) const;
    Vector3f GetPathEndPosition() const;
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetSteeringTarget() const;
    Vector3f GetDesiredVelocity() const;
    bool IsOnOffMeshLink() const;
    bool IsPathPending() const;
    bool HasPath() const;
    // 0 complete, 1 partial, 2 invalid (also when not placed).
    int32_t GetPathStatus() const;
    bool IsPathStale() const;
    bool IsPathValid() const;
    bool IsPathPartial() const;
    bool GetCurrentOffMeshLinkData(OffMeshLinkData& data) const;
    bool GetNextOffMeshLinkData(OffMeshLinkData& data) const;
    bool GetOffMeshLinkDataFromReference(PolygonRef reference, OffMeshLinkData& data) const;
    void ActivateCurrentOffMeshLink(bool activated);
    // The object owning the surface (or link) under the agent, or null.
    Object* GetNavMeshOwner() const;
    uint32_t GetCurrentPolygonFlags() const;
    Vector3f GetPosition();

    // Transform synchronisation ----------------------------------------------------------
    // Moves the crowd agent to the Transform when the Transform moved since the crowd last
    // saw it.
    void SynchronizeSimulationIfMoved();
    // The crowd's state into the Transform's hierarchy storage: up axis, position, heading
    // as the update flags ask. True when the Transform changed. Job-safe per hierarchy.
    bool WriteTransform(const TransformAccess& access, float dt);
    // Where the Transform would be for the crowd agent's position.
    Vector3f GetNextPosition();
    void SetNextPosition(const Vector3f& position);
    void Move(const Vector3f& offset);
    // Re-places the agent at the position; whether it is placed afterwards.
    bool Warp(const Vector3f& position);
    void SetBaseOffset(float offset);
    void SetUpdatePosition(bool value);
    void UpdateTransformPosition();
    // The crowd position that the Transform's pose gives (origin minus the base offset
    // along the surface up vector).
    Vector3f ComputeSimulationPosition() const;

private:
    // True when placed; otherwise logs the operation's "can only be called" error.
    bool RequirePlaced(const char* operation) const;
    void SetFlag(uint8_t flag, bool value) { m_UpdateFlags = value ? uint8_t(m_UpdateFlags | flag) : uint8_t(m_UpdateFlags & ~flag); }
    bool HasMovedSinceSync() const;
    void SyncIfMoved();
    Vector3f GetFootPoint() const;
    // Moves the Transform so that its local foot point lands on the crowd position.
    void PlaceTransformOnAgent();
    void SetInterest(int32_t system, bool interested, bool flagChanged);

    int32_t m_AgentTypeID = 0;
    float m_Radius = 0.5f;
    float m_Height = 2.0f;
    float m_BaseOffset = 0.0f;
    float m_Speed = 3.5f;
    float m_AngularSpeed = 120.0f;
    float m_Acceleration = 8.0f;
    float m_StoppingDistance = 0.0f;
    CrowdHandle m_AgentHandle = 0;
    int32_t m_DeactivatedLinkOwner = 0;
    PolygonRef m_DeactivatedLinkReference = 0;
    int32_t m_ManagerIndex = -1;
    int32_t m_ObstacleAvoidanceType = 4;
    uint32_t m_WalkableMask = 0xFFFFFFFFu;
    int32_t m_AvoidancePriority = 50;
    bool m_AutoTraverseOffMeshLink = true;
    bool m_AutoBraking = true;
    bool m_AutoRepath = true;
    uint8_t m_UpdateFlags = kUpdatePosition | kUpdateRotation | kUpdateUpAxis;
};

void RegisterNavMeshAgentType();
