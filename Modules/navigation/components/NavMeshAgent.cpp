/*
 * Keeps a component's movement settings and mirrors them into an agent of the crowd simulation.
 * CreateCrowdAgent places that agent at the foot point once the world plays, the component is
 * registered and a nav mesh exists; after a failure OnNavMeshAdded can try again. Setters such as
 * SetRadius store a value and call UpdateActiveAgentParameters, which clamps the settings and
 * sends them while the agent is placed. ReleaseCrowdAgent undoes the placement and zeroes the
 * handle. Two class-wide interests tell the Transform change dispatch what a placed agent follows.
 */
#include "Modules/navigation/components/NavMeshAgent.h"

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Runtime/math/AABB.h"
#include "Runtime/objects/ExecutionOrderTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

TypeRecord NavMeshAgent::s_TypeRecord;
// Shared by all agents; -1 means not registered, and SetInterest then does nothing.
int32_t NavMeshAgent::s_MoveInterest = -1;
int32_t NavMeshAgent::s_ScaleInterest = -1;

namespace
{
    // Floor for radius and height, both as stored and after scaling, so neither reaches the crowd
    // as 0.
    constexpr float kMinimumSize = 1e-5f;
    constexpr uint32_t kAgentTypeMetaFlags = 0x800000;

    CrowdSimulation* AgentCrowdOrNull()
    {
        NavMeshManager* manager = GetNavMeshManagerPtr();
        return manager != nullptr ? manager->GetCrowd() : nullptr;
    }
}

NavMeshAgent::NavMeshAgent(MemoryLabel label, CreationMode mode)
    : Behaviour(label, mode)
{
}

NavMeshAgent::~NavMeshAgent() = default;

template<class TransferFunction>
void NavMeshAgent::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Transfer(m_AgentTypeID, "m_AgentTypeID", kAgentTypeMetaFlags);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Speed, "m_Speed");
    transfer.Transfer(m_Acceleration, "m_Acceleration");
    transfer.Transfer(m_AvoidancePriority, "avoidancePriority");
    transfer.Transfer(m_AngularSpeed, "m_AngularSpeed");
    transfer.Transfer(m_StoppingDistance, "m_StoppingDistance");
    transfer.Transfer(m_AutoTraverseOffMeshLink, "m_AutoTraverseOffMeshLink");
    transfer.Transfer(m_AutoBraking, "m_AutoBraking");
    transfer.Transfer(m_AutoRepath, "m_AutoRepath");
    // Padding follows the three flags above, so that the height starts on an aligned position.
    transfer.Align();
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_BaseOffset, "m_BaseOffset");
    transfer.Transfer(m_WalkableMask, "m_WalkableMask");
    int32_t avoidanceType = m_ObstacleAvoidanceType;
    transfer.Transfer(avoidanceType, "m_ObstacleAvoidanceType");
    m_ObstacleAvoidanceType = avoidanceType;
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(NavMeshAgent)

QUARN_INSTANTIATE_TRANSFERS(NavMeshAgent);

// Restores stored defaults and sends nothing to the crowd itself: a placed agent gets them when
// UpdateActiveAgentParameters next runs.
void NavMeshAgent::Reset()
{
    Behaviour::Reset();
    m_AgentTypeID = 0;
    m_Radius = 0.5f;
    m_Height = 2.0f;
    m_BaseOffset = 0.0f;
    m_Speed = 3.5f;
    m_AngularSpeed = 120.0f;
    m_Acceleration = 8.0f;
    m_StoppingDistance = 0.0f;
    m_DeactivatedLinkOwner = 0;
    m_DeactivatedLinkReference = 0;
    m_ObstacleAvoidanceType = 4;
    m_WalkableMask = 0xFFFFFFFFu;
    m_AvoidancePriority = 50;
    m_AutoTraverseOffMeshLink = true;
    m_AutoBraking = true;
    m_AutoRepath = true;
    m_UpdateFlags = kUpdatePosition | kUpdateRotation | kUpdateUpAxis;
}

// Every comparison is written so that NaN fails it and takes the lower bound. A NaN speed
// too is kept out on purpose: handed to the crowd it sends a walking agent, and its
// Transform, to the origin.
// The avoidance type is kept as given (scripts and saved scenes read it back unchanged);
// the crowd maps a quality outside its five settings onto the nearest one.
void NavMeshAgent::CheckConsistency()
{
    Behaviour::CheckConsistency();
    // Keeps 99 minus the priority within 0..99 for FillAgentParams; 150 becomes 99.
    m_AvoidancePriority = std::clamp(m_AvoidancePriority, 0, 99);
    // Of the float settings checked here, only speed has an upper limit too: infinity becomes
    // 1e15, while a negative value or NaN becomes 0.
    if (!(m_Speed >= 0.0f))
        m_Speed = 0.0f;
    else if (m_Speed > 1e15f)
        m_Speed = 1e15f;
    if (!(m_StoppingDistance > 0.0f))
        m_StoppingDistance = 0.0f;
    if (!(m_Acceleration > 0.0f))
        m_Acceleration = 0.0f;
    if (!(m_AngularSpeed >= 0.0f))
        m_AngularSpeed = 0.0f;
    if (!(m_Height > kMinimumSize))
        m_Height = kMinimumSize;
    if (!(m_Radius > kMinimumSize))
        m_Radius = kMinimumSize;
}

void NavMeshAgent::CalculateWorldDimensions(float& radius, float& height) const
{
    Vector3f scale(1, 1, 1);
    if (GameObject* gameObject = GetGameObjectPtr())
        if (Transform* transform = gameObject->GetTransformPtr(); transform != nullptr && transform->GetHierarchy() != nullptr)
            scale = transform->GetLossyScale();
    // The larger of the two ground scales applies, and signs are dropped for mirrored objects:
    // radius 0.5 under scale (2, 1, -3) becomes 1.5. Without a Transform in a hierarchy the scale
    // counts as 1.
    radius = std::max(m_Radius * std::max(std::fabs(scale.x), std::fabs(scale.z)), kMinimumSize);
    height = std::max(m_Height * std::fabs(scale.y), kMinimumSize);
}

// Sizes go out in world units. Angular speed and base offset are not sent.
void NavMeshAgent::FillAgentParams(AgentParams& params) const
{
    CalculateWorldDimensions(params.radius, params.height);
    params.acceleration = m_Acceleration;
    params.maxSpeed = m_Speed;
    params.stoppingDistance = m_StoppingDistance;
    // The scale is turned round for the crowd: 50 becomes 49 and 0 becomes 99. The value must
    // already be clamped, or the cast to a byte would wrap: 120 would give 235.
    params.priority = uint8_t(99 - m_AvoidancePriority);
    params.updateFlags = uint8_t((m_ObstacleAvoidanceType != 0 ? kAgentObstacleAvoidance : 0) | (m_AutoTraverseOffMeshLink ? kAgentAutoTraverseOffMeshLink : 0) |
        (m_AutoBraking ? kAgentAutoBraking : 0) | (m_AutoRepath ? kAgentAutoRepath : 0));
    params.avoidanceQuality = uint8_t(m_ObstacleAvoidanceType);
}

// The stored values are clamped even when no agent is placed. For a placed one the crowd must
// still exist, as its pointer is used without a test.
void NavMeshAgent::UpdateActiveAgentParameters()
{
    CheckConsistency();
    if (!IsPlaced())
        return;
    CrowdSimulation* crowd = AgentCrowdOrNull();
    AgentParams params;
    FillAgentParams(params);
    crowd->SetAgentParams(m_AgentHandle, params);
    crowd->SetAgentFilter(m_AgentHandle, m_WalkableMask, m_AgentTypeID);
}

// The offset is taken in local space, so rotation and scale apply: an offset of 1 under an upright
// Transform with y scale 2 puts the foot 2 units below it. Needs a GameObject with a Transform.
Vector3f NavMeshAgent::GetFootPoint() const
{
    Transform* transform = GetGameObjectPtr()->GetTransformPtr();
    return transform->TransformPoint(Vector3f(0, -m_BaseOffset, 0));
}

// Does nothing while the dispatch, the system or the Transform's hierarchy is unavailable, so
// callers need not check.
void NavMeshAgent::SetInterest(int32_t system, bool interested, bool flagChanged)
{
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->GetTransformPtr() : nullptr;
    if (dispatch == nullptr || system < 0 || transform == nullptr || transform->GetHierarchy() == nullptr)
        return;
    TransformHierarchy& hierarchy = *transform->GetHierarchy();
    const uint32_t index = transform->GetHierarchyIndex();
    dispatch->SetSystemInterested(hierarchy, index, system, interested);
    if (interested && flagChanged)
    {
        // Sets the change bit by hand and lists the hierarchy, so the system finds this Transform
        // changed although it has not moved. The system number is the bit position: 3 gives mask
        // 8.
        hierarchy.SetChangeBits(index, uint64_t(1) << system, true);
        dispatch->ListHierarchy(hierarchy);
    }
}

void NavMeshAgent::CreateCrowdAgent()
{
    if (!IsWorldPlaying() || !IsAddedToManager() || IsPlaced())
        return;
    NavMeshManager* manager = GetNavMeshManagerPtr();
    if (manager == nullptr || manager->GetNavMesh() == nullptr || manager->GetCrowd() == nullptr)
    {
        LogMessage("Failed to create agent because there is no valid NavMesh", 0, "", __LINE__, 0x200);
        return;
    }
    CheckConsistency();
    CrowdSimulation* crowd = manager->GetCrowd();
    AgentParams params;
    FillAgentParams(params);
    m_AgentHandle = crowd->AddAgent(GetFootPoint(), m_WalkableMask, m_AgentTypeID, params);
    // Handle 0 is the crowd's refusal. The component stays registered but asks for no Transform
    // changes.
    if (m_AgentHandle == 0)
    {
        LogMessage("Failed to create agent because it is not close enough to the NavMesh", 0, "", __LINE__, 0x200, GetInstanceID());
        return;
    }
    float costs[NavMeshProjectSettings::kAreaCount];
    const NavMeshProjectSettings* project = GetNavMeshProjectSettings();
    for (uint32_t i = 0; i < NavMeshProjectSettings::kAreaCount; ++i)
        costs[i] = project != nullptr ? project->GetAreaCost(i) : 1.0f;
    crowd->SetAgentAreaCosts(m_AgentHandle, costs, int32_t(NavMeshProjectSettings::kAreaCount));
    // The next navigation frame takes the Transform's pose and scale as if it had just
    // changed.
    if (GetUpdatePosition())
        SetInterest(s_MoveInterest, true, true);
    SetInterest(s_ScaleInterest, true, true);
}

void NavMeshAgent::ReleaseCrowdAgent()
{
    if (!IsPlaced())
        return;
    SetInterest(s_MoveInterest, false, false);
    SetInterest(s_ScaleInterest, false, false);
    // The crowd may already be gone; the handle is cleared either way, which lets CreateCrowdAgent
    // run again.
    if (CrowdSimulation* crowd = AgentCrowdOrNull())
        crowd->RemoveAgent(m_AgentHandle);
    m_AgentHandle = 0;
}

void NavMeshAgent::OnNavMeshAdded()
{
    if (!IsPlaced())
        CreateCrowdAgent();
}

void NavMeshAgent::AddToManager()
{
    // Registering comes before placing, so a component whose placement fails is still registered
    // with the manager.
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
        manager->RegisterAgent(*this, m_ManagerIndex);
    CreateCrowdAgent();
}

void NavMeshAgent::RemoveFromManager()
{
    // The crowd agent goes before the registration, the reverse of AddToManager. Index -1 skips
    // the manager, so a second call does nothing there.
    ReleaseCrowdAgent();
    if (NavMeshManager* manager = GetNavMeshManagerPtr(); manager != nullptr && m_ManagerIndex != -1)
        manager->UnregisterAgent(m_ManagerIndex);
    m_ManagerIndex = -1;
}

void NavMeshAgent::Awake(int32_t mode)
{
    Behaviour::Awake(mode);
    // Loaded values do not pass through the setters, so they are clamped and sent here.
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAgentTypeID(int32_t agentTypeID)
{
    if (agentTypeID == m_AgentTypeID)
        return;
    m_AgentTypeID = agentTypeID;
    // The agent is taken out and placed anew rather than updated. The type is stored first because
    // CreateCrowdAgent reads it; if the crowd refuses the new placement, the component stays
    // without an agent.
    ReleaseCrowdAgent();
    CreateCrowdAgent();
}

void NavMeshAgent::ResetWithContext()
{
    float radius = 0.5f;
    float height = 2.0f;
    float baseOffset = 0.0f;
    AABB bounds;
    if (GameObject* gameObject = GetGameObjectPtr(); gameObject != nullptr && gameObject->GetRendererLocalBounds(bounds))
    {
        // Sizes are measured from the object's origin to the box's upper corner: centre 0 and
        // extents (0.5, 1, 0.3) give radius 0.5, height 2 and base offset 1. Without renderer
        // bounds the defaults above stay.
        const Vector3f top = bounds.m_Center + bounds.m_Extent;
        radius = std::max(top.x, top.z);
        height = 2.0f * top.y;
        baseOffset = top.y;
    }
    m_Radius = radius;
    UpdateActiveAgentParameters();
    m_Height = height;
    UpdateActiveAgentParameters();
    // The base offset is not a crowd parameter, so nothing is pushed for it; a placed agent's
    // Transform is set again instead.
    m_BaseOffset = baseOffset;
    if (IsPlaced() && GetUpdatePosition())
    {
        SyncIfMoved();
        PlaceTransformOnAgent();
    }
    // The agent type whose size is nearest; the earlier one of equals.
    float worldRadius = 0;
    float worldHeight = 0;
    CalculateWorldDimensions(worldRadius, worldHeight);
    int32_t best = 0;
    float bestScore = 0;
    bool found = false;
    if (const NavMeshProjectSettings* project = GetNavMeshProjectSettings())
        for (int32_t i = 0; i < project->GetSettingsCount(); ++i)
        {
            const NavMeshBuildSettings* settings = project->GetSettingsByIndex(i);
            // The radius difference counts squared and the height difference plain: for a world
            // size of 0.5 by 2, a type of 0.4 by 1.8 scores 0.01 + 0.2 = 0.21.
            const float dr = settings->agentRadius - worldRadius;
            const float score = dr * dr + std::fabs(settings->agentHeight - worldHeight);
            if (!found || score < bestScore)
                best = settings->agentTypeID, bestScore = score, found = true;
        }
    // With no project settings or an empty list this is type 0.
    m_AgentTypeID = best;
}

PolygonRef NavMeshAgent::GetCurrentLinkPolygon() const
{
    if (!IsPlaced())
        return 0;
    const LinkTraversal* link = AgentCrowdOrNull()->GetLinkTraversal(m_AgentHandle);
    // 0 stands for no link, the same answer an unplaced agent gives.
    return link != nullptr ? link->m_LinkPoly : 0;
}

void NavMeshAgent::SetCurrentLinkPolygon(PolygonRef polygon)
{
    if (IsPlaced())
        AgentCrowdOrNull()->SetLinkTraversalPolygon(m_AgentHandle, polygon);
}

Vector3f NavMeshAgent::GetSurfaceNormal() const
{
    // An unplaced agent reports straight up.
    return IsPlaced() ? AgentCrowdOrNull()->GetAgentSurfaceNormal(m_AgentHandle) : Vector3f(0, 1, 0);
}

const AgentSlot* NavMeshAgent::GetCrowdAgent() const
{
    // Null while unplaced, so callers must test the result; GetFilter answers the same way.
    return IsPlaced() ? AgentCrowdOrNull()->GetAgent(m_AgentHandle) : nullptr;
}

const PathQueryFilter* NavMeshAgent::GetFilter() const
{
    return IsPlaced() ? AgentCrowdOrNull()->GetAgentFilter(m_AgentHandle) : nullptr;
}

TiledNavMesh* NavMeshAgent::GetInternalNavMesh() const
{
    NavMeshManager* manager = GetNavMeshManagerPtr();
    return manager != nullptr ? manager->GetNavMesh() : nullptr;
}

CrowdSimulation* NavMeshAgent::GetInternalCrowd() const
{
    return AgentCrowdOrNull();
}

// The setters that push: store, clamp and send.
void NavMeshAgent::SetRadius(float value)
{
    m_Radius = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetHeight(float value)
{
    m_Height = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetSpeed(float value)
{
    m_Speed = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAngularSpeed(float value)
{
    m_AngularSpeed = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAcceleration(float value)
{
    m_Acceleration = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetStoppingDistance(float value)
{
    m_StoppingDistance = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAvoidancePriority(int32_t value)
{
    // Stored raw and clamped by the call below, so 150 ends up as 99.
    m_AvoidancePriority = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetObstacleAvoidanceType(int32_t value)
{
    m_ObstacleAvoidanceType = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAreaMask(uint32_t mask)
{
    // Reaches the crowd through SetAgentFilter together with the agent type, not as one of the
    // AgentParams.
    m_WalkableMask = mask;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAutoTraverseOffMeshLink(bool value)
{
    m_AutoTraverseOffMeshLink = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAutoBraking(bool value)
{
    m_AutoBraking = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::SetAutoRepath(bool value)
{
    m_AutoRepath = value;
    UpdateActiveAgentParameters();
}

void NavMeshAgent::InitializeClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        // The test for a negative number keeps a repeated call from registering a system twice.
        // Movement and scale are separate systems because CreateCrowdAgent asks for movement only
        // when the agent updates the position, but for scale in either case.
        if (s_MoveInterest < 0)
            s_MoveInterest = dispatch->RegisterSystem("NavMeshAgent::s_MoveInterest", TransformChangeDispatch::kPosition | TransformChangeDispatch::kRotation);
        if (s_ScaleInterest < 0)
            s_ScaleInterest = dispatch->RegisterSystem("NavMeshAgent::s_ScaleInterest", TransformChangeDispatch::kScale);
    }
    // Agents wake before the default group.
    GetExecutionOrderTable().SetTypeOrder(&s_TypeRecord, 17, -100);
}

void NavMeshAgent::CleanupClass()
{
    if (TransformChangeDispatch* dispatch = GetTransformChangeDispatch())
    {
        dispatch->UnregisterSystem(s_MoveInterest);
        dispatch->UnregisterSystem(s_ScaleInterest);
    }
    // Reset even without a dispatch, so that a later InitializeClass registers again and
    // SetInterest stays idle until then.
    s_MoveInterest = -1;
    s_ScaleInterest = -1;
}

void RegisterNavMeshAgentType()
{
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&NavMeshAgent::s_TypeRecord, &Behaviour::s_TypeRecord, "NavMeshAgent", "",
        NavMeshAgent::kClassID, int32_t(sizeof(NavMeshAgent)), false, false);
    // The factory and the class hooks must be filled in before RegisterType receives the record.
    s_Info.factory = ProduceObjectOfClass<NavMeshAgent>;
    s_Info.module = "AI";
    s_Info.initializeClass = NavMeshAgent::InitializeClass;
    s_Info.cleanupClass = NavMeshAgent::CleanupClass;
    TypeRegistry::RegisterType(s_Info);
}
