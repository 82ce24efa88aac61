// The NavMeshAgent component on the process's navigation manager: placement, clamps,
// sizes, the navigation operations placed and unplaced, and the transform write-back.
#include "Modules/navigation/components/NavMeshAgent.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshPathRecord.h"
#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/renderers/MeshFilter.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Comparisons with NaN are false, so a clamp has to be written so that NaN falls to a bound
// instead of passing through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A 16 × 16 unit floor at y 0 (x and z 0..16) on the process's manager, and agents on
// GameObjects of their own.
class AgentField : public ::testing::Test
{
protected:
    // Prepares the floor's data without adding it to the manager. Tests choose when the NavMesh
    // appears, through LoadFloor or, for a tilted floor, by adding the data themselves.
    void SetUp() override
    {
        // This manager is shared by the whole process, so whatever a test registers with it has to
        // be gone again after TearDown.
        m_Manager = GetNavMeshManagerPtr();
        ASSERT_NE(nullptr, m_Manager);
        // The interest is the index under which the transform dispatch knows the system; a
        // negative one could not be looked up there.
        ASSERT_GE(NavMeshAgent::s_MoveInterest, 0);
        m_Data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Data->m_NavMeshBuildSettings.cellSize = 1;
        m_Data->m_NavMeshBuildSettings.tileSize = 4;
        m_Data->m_NavMeshBuildSettings.agentRadius = 0.5f;
        m_Data->m_NavMeshBuildSettings.agentClimb = 0.4f;
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t z = 0; z < 4; ++z)
            {
                GridTileDesc desc;
                desc.tileX = x;
                desc.tileY = z;
                desc.nx = desc.nz = 4;
                const std::vector<uint8_t> bytes = BuildGridTile(desc);
                NavMeshTileData tile;
                tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
                m_Data->m_NavMeshTiles.push_back(tile);
            }
    }
    // Agents go first, while the manager and the surface they stand on still exist; then the
    // surface, then the data behind it.
    void TearDown() override
    {
        // Runs backwards through the creation order. The test comes before the decrement, so an
        // empty list ends at once without wrapping the unsigned index.
        for (size_t i = m_Objects.size(); i-- > 0;)
            DestroyObjectImmediate(m_Objects[i]);
        if (m_Surface != 0)
            m_Manager->RemoveNavMeshData(m_Surface);
        DeleteObject(m_Data);
    }

    // A failing ASSERT leaves this helper and not the calling test, so tests that need a placed
    // agent check IsPlaced or a later result themselves.
    void LoadFloor()
    {
        m_Surface = m_Manager->AddNavMeshData(m_Data);
        ASSERT_NE(0, m_Surface);
    }

    // Position and scale are set before Activate, because activation registers the agent and tries
    // to place it at once, and the world sizes depend on the scale. The object joins m_Objects for
    // TearDown to destroy.
    NavMeshAgent* MakeAgent(const Vector3f& at, const Vector3f& scale = Vector3f(1, 1, 1))
    {
        GameObject* object = CreateGameObjectWithHideFlags("Walker", false, 0, "Transform", nullptr);
        m_Objects.push_back(object);
        object->GetTransformPtr()->SetPosition(at);
        object->GetTransformPtr()->SetLocalScale(scale);
        NavMeshAgent* agent = static_cast<NavMeshAgent*>(AddComponentWithoutChecks(*object, &NavMeshAgent::s_TypeRecord));
        object->Activate();
        return agent;
    }

    Transform& TransformOf(NavMeshAgent* agent) { return *agent->GetGameObjectPtr()->GetTransformPtr(); }

    // One navigation frame with time moving.
    void Step(float dt)
    {
        // Calls the crowd step directly with its own dt. UpdateNavigation would take the frame's
        // delta time, which is 0 here without a time manager.
        m_Manager->UpdateCrowd(dt);
    }

    NavMeshManager* m_Manager = nullptr;
    // Owned by the fixture and deleted last; the manager is given the pointer in the meantime.
    NavMeshData* m_Data = nullptr;
    // Zero stands for no surface loaded. A test that removes the surface itself has to set this
    // back to 0, or TearDown removes it again.
    int32_t m_Surface = 0;
    // A test that destroys one of these objects itself must also take it out of the list.
    std::vector<GameObject*> m_Objects;
};

// The yaw of a rotation about y, in radians.
float YawOf(const Quaternionf& q)
{
    // Yaw 0 faces +z and a positive yaw turns towards +x: a forward of (1, 0, 0) gives atan2(1,
    // 0), a quarter turn. The result lies between -π and π.
    const Vector3f forward = RotateVectorByQuat(q, Vector3f(0, 0, 1));
    return std::atan2(forward.x, forward.z);
}
}

TEST(NavMeshAgentClass, RegistersWithTheAIModuleAndItsTwoTransformSystems)
{
    // Looks the type up by its number, which ties the ID, the class name and the module together.
    const TypeRecord* type = FindTypeByClassID(195);
    ASSERT_NE(nullptr, type);
    EXPECT_STREQ("NavMeshAgent", type->className);
    EXPECT_STREQ("AI", type->module);
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    ASSERT_NE(nullptr, dispatch);
    // Position and scale changes are followed by two separate systems, each found under its own
    // index.
    EXPECT_STREQ("NavMeshAgent::s_MoveInterest", dispatch->GetSystemName(NavMeshAgent::s_MoveInterest).c_str());
    EXPECT_STREQ("NavMeshAgent::s_ScaleInterest", dispatch->GetSystemName(NavMeshAgent::s_ScaleInterest).c_str());
}

TEST_F(AgentField, WithoutANavMeshTheAgentWaitsAndIsPlacedWhenDataArrives)
{
    // Opened before the agent is made, since the failure is logged during activation.
    LogCapture log;
    NavMeshAgent* agent = MakeAgent(Vector3f(4, 0, 4));
    EXPECT_EQ(1, log.Count("Failed to create agent because there is no valid NavMesh"));
    EXPECT_FALSE(agent->IsPlaced());
    // Being registered and being placed are separate: the agent holds slot 0 in the manager's list
    // although it has no crowd agent.
    EXPECT_EQ(0, agent->GetManagerIndexValue());
    LoadFloor();
    // Adding the data places the waiting agent within that call; no step is needed.
    EXPECT_TRUE(agent->IsPlaced());
    EXPECT_EQ(1, log.Count("no valid NavMesh"));
    // Unloading drops the crowd agent; the agent stays registered.
    m_Manager->RemoveNavMeshData(m_Surface);
    // Keeps TearDown from removing the same surface a second time.
    m_Surface = 0;
    EXPECT_FALSE(agent->IsPlaced());
    EXPECT_EQ(0, agent->GetManagerIndexValue());
}

TEST_F(AgentField, PlacementNeedsAPolygonWithinFifteenRadiiBelow)
{
    LoadFloor();
    struct Case
    {
        // Multiplied by the radius 0.5: 30 radii put the agent at y 15, above the limit of 7.5,
        // and 10 radii at y 5, within it.
        float heightInRadii;
        bool placed;
    };
    for (const Case c : {Case{30.0f, false}, Case{10.0f, true}})
    {
        // Scoped to one case, so the message counts start again from zero.
        LogCapture log;
        NavMeshAgent* agent = MakeAgent(Vector3f(8, 0.5f * c.heightInRadii, 8));
        EXPECT_EQ(c.placed, agent->IsPlaced()) << c.heightInRadii;
        EXPECT_EQ(c.placed ? 0 : 1, log.Count("Failed to create agent because it is not close enough to the NavMesh")) << c.heightInRadii;
        if (c.placed)
        {
            // The crowd agent is put on the floor at y 0, not left at the height of 5 where the
            // object stands.
            EXPECT_NEAR(0.0f, agent->GetCrowdAgent()->m_AgentPosition.y, 1e-4f);
        }
    }
}

TEST_F(AgentField, SettersClampBeforeTheCrowdSeesThem)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8));
    ASSERT_TRUE(agent->IsPlaced());
    struct FloatCase
    {
        // Member function pointers pair each setter with its getter, so one loop runs all the
        // clamps.
        void (NavMeshAgent::*set)(float);
        float (NavMeshAgent::*get)() const;
        float value;
        float stored;
        const char* name;
    };
    // NaN ends at the lower bound, as a value that is too small does. That bound is 0 for speeds,
    // acceleration and stopping distance, but 1e-5 for radius and height, which therefore stay
    // above zero.
    const FloatCase floats[] = {
        {&NavMeshAgent::SetSpeed, &NavMeshAgent::GetSpeed, -1.0f, 0.0f, "speed -1"},
        {&NavMeshAgent::SetSpeed, &NavMeshAgent::GetSpeed, 1e20f, 1e15f, "speed 1e20"},
        {&NavMeshAgent::SetSpeed, &NavMeshAgent::GetSpeed, kNaN, 0.0f, "speed NaN"},
        {&NavMeshAgent::SetAcceleration, &NavMeshAgent::GetAcceleration, kNaN, 0.0f, "acceleration NaN"},
        {&NavMeshAgent::SetStoppingDistance, &NavMeshAgent::GetStoppingDistance, kNaN, 0.0f, "stopping NaN"},
        {&NavMeshAgent::SetAngularSpeed, &NavMeshAgent::GetAngularSpeed, kNaN, 0.0f, "angular NaN"},
        {&NavMeshAgent::SetRadius, &NavMeshAgent::GetRadius, 0.0f, 1e-5f, "radius 0"},
        {&NavMeshAgent::SetRadius, &NavMeshAgent::GetRadius, kNaN, 1e-5f, "radius NaN"},
        {&NavMeshAgent::SetHeight, &NavMeshAgent::GetHeight, kNaN, 1e-5f, "height NaN"},
    };
    for (const FloatCase& c : floats)
    {
        (agent->*c.set)(c.value);
        // Exact comparison is right here, as the clamp stores the bound itself.
        EXPECT_EQ(c.stored, (agent->*c.get)()) << c.name;
    }
    // The crowd gets 99 minus the priority.
    agent->SetAvoidancePriority(150);
    // 150 is clamped to 99 and reaches the crowd as 99 - 99 = 0; -1 is clamped to 0 and arrives as
    // 99. The scale is turned round: a low number on the component is a high priority in the
    // crowd.
    EXPECT_EQ(99, agent->GetAvoidancePriority());
    EXPECT_EQ(0, agent->GetCrowdAgent()->m_Params.priority);
    agent->SetAvoidancePriority(-1);
    EXPECT_EQ(99, agent->GetCrowdAgent()->m_Params.priority);
    // The avoidance type is kept as set and reaches the crowd as its low byte; a quality
    // outside 0-4 never indexes past the crowd's settings but plans with the nearest one.
    struct QualityCase
    {
        int32_t set;
        // The value cut to a byte: -3 becomes 256 - 3 = 253.
        uint8_t quality;
        uint8_t avoidanceFlag;
        // 253 is read as a large unsigned number, so -3 ends at entry 4, like 7, and not at entry
        // 0.
        int32_t settingsUsed;
    };
    const CrowdSimulation& crowd = *agent->GetInternalCrowd();
    for (const QualityCase c : {QualityCase{7, 7, 1, 4}, QualityCase{-3, 253, 1, 4}, QualityCase{0, 0, 0, 0}, QualityCase{2, 2, 1, 2}})
    {
        agent->SetObstacleAvoidanceType(c.set);
        EXPECT_EQ(c.set, agent->GetObstacleAvoidanceType()) << c.set;
        EXPECT_EQ(c.quality, agent->GetCrowdAgent()->m_Params.avoidanceQuality) << c.set;
        // Compared with 1 after masking, so the check relies on the avoidance flag being the
        // lowest bit.
        EXPECT_EQ(c.avoidanceFlag, agent->GetCrowdAgent()->m_Params.updateFlags & kAgentObstacleAvoidance) << c.set;
        // Compares addresses: the out-of-range quality and the expected index must give the very
        // same settings entry.
        EXPECT_EQ(&crowd.GetAvoidanceSettings(c.settingsUsed), &crowd.GetAvoidanceSettings(agent->GetCrowdAgent()->m_Params.avoidanceQuality)) << c.set;
    }
}

TEST_F(AgentField, WorldSizesFollowTheScaleAndTheTypeStays)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8), Vector3f(2, 3, 4));
    ASSERT_TRUE(agent->IsPlaced());
    // The radius takes the larger of the x and z scales, 0.5 × 4 = 2, and the height takes y, 2 ×
    // 3 = 6.
    EXPECT_FLOAT_EQ(2.0f, agent->GetCrowdAgent()->m_Params.radius);
    EXPECT_FLOAT_EQ(6.0f, agent->GetCrowdAgent()->m_Params.height);
    // A scale change reaches the crowd with the next frame.
    TransformOf(agent).SetLocalScale(Vector3f(1, 1, 1));
    Step(0.1f);
    EXPECT_FLOAT_EQ(0.5f, agent->GetCrowdAgent()->m_Params.radius);
    EXPECT_FLOAT_EQ(2.0f, agent->GetCrowdAgent()->m_Params.height);
    // The same type keeps the crowd agent; another one makes a new one.
    const CrowdHandle handle = agent->GetAgentHandle();
    agent->SetAgentTypeID(0);
    // The agent already has type 0 by default, so an unchanged handle shows that the crowd agent
    // was not made anew.
    EXPECT_EQ(handle, agent->GetAgentHandle());
}

TEST_F(AgentField, ResetWithContextWithoutRenderersGivesTheDefaults)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8));
    // Moved away from the defaults first, so that the values below can come from the reset alone.
    // The object has nothing but a Transform and the agent, hence no bounds to fit.
    agent->SetRadius(3.0f);
    agent->SetHeight(7.0f);
    agent->SetBaseOffset(1.0f);
    agent->ResetWithContext();
    EXPECT_EQ(0.5f, agent->GetRadius());
    EXPECT_EQ(2.0f, agent->GetHeight());
    EXPECT_EQ(0.0f, agent->GetBaseOffset());
    EXPECT_EQ(0, agent->GetAgentTypeID());
}

TEST_F(AgentField, AnUnplacedAgentAnswersNeutrallyAndNamesTheOperation)
{
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8));
    ASSERT_FALSE(agent->IsPlaced());
    // Opened after MakeAgent, so the placement failure is not among the captured messages.
    LogCapture log;
    NavMeshPathRecord path;
    NavMeshHit hit;
    // A marker value: the failing queries below must leave the caller's hit as it was.
    hit.distance = 42.0f;
    EXPECT_FALSE(agent->SetDestination(Vector3f(1, 0, 1)));
    EXPECT_EQ(kInf, agent->GetRemainingDistance());
    EXPECT_EQ(0, agent->CalculatePolygonPath(Vector3f(1, 0, 1), path));
    EXPECT_FALSE(agent->SetPath(path));
    agent->ResetPath();
    EXPECT_FALSE(agent->DistanceToEdge(hit));
    EXPECT_FALSE(agent->Raycast(Vector3f(1, 0, 1), hit));
    EXPECT_FALSE(agent->SamplePathPosition(-1, 1.0f, hit));
    EXPECT_EQ(42.0f, hit.distance);
    agent->Stop();
    agent->Resume();
    EXPECT_FALSE(agent->IsStopped());
    agent->CompleteOffMeshLink();
    agent->SetAreaCost(32, 1.0f); // the placed test comes before the index test
    EXPECT_EQ(0.0f, agent->GetAreaCost(3));
    agent->Move(Vector3f(1, 0, 0));
    agent->SynchronizeSimulationIfMoved();
    // The count has to be exactly one per name, so the calls above use each of these operations
    // once. A second call to one of them would break this loop.
    for (const char* name : {"SetDestination", "GetRemainingDistance", "CalculatePolygonPath", "SetPath", "ResetPath", "DistanceToEdge", "Raycast",
             "SamplePathPosition", "Stop", "Resume", "IsStopped", "CompleteOffMeshLink", "SetAreaCost", "GetAreaCost", "Move", "SynchronizeSimulationIfMoved"})
    {
        // The leading quote is part of the searched text; without it "Stop" could not be told from
        // the end of another operation's name.
        std::string message = "\"";
        message += name;
        message += "\" can only be called on an active agent that has been placed on a NavMesh.";
        EXPECT_EQ(1, log.Count(message)) << name;
    }
    EXPECT_EQ(0, log.Count("Area index out of bounds"));
    EXPECT_EQ(Vector3f(8, 0, 8), TransformOf(agent).GetPosition()); // Move did not move it

    // The silent ones.
    LogCapture quiet;
    // These operations answer without logging, and the fresh capture starts empty, apart from the
    // sixteen messages above. With no crowd agent, positions come from the Transform and the
    // destination is infinite.
    EXPECT_EQ(Vector3f(kInf, kInf, kInf), agent->GetDestination());
    EXPECT_EQ(2, agent->GetPathStatus());
    EXPECT_EQ(Vector3f(0, 0, 0), agent->GetVelocity());
    agent->SetVelocity(Vector3f(1, 0, 0));
    agent->ActivateCurrentOffMeshLink(false);
    EXPECT_EQ(Vector3f(8, 0, 8), agent->GetSteeringTarget());
    EXPECT_EQ(Vector3f(8, 0, 8), agent->GetPathEndPosition());
    EXPECT_EQ(Vector3f(8, 0, 8), agent->GetNextPosition());
    EXPECT_FALSE(agent->HasPath() || agent->IsPathPending() || agent->IsPathStale() || agent->IsOnOffMeshLink());
    EXPECT_EQ(nullptr, agent->GetNavMeshOwner());
    // Filled with false contents first, so the test sees CopyPathTo clear the polygons and set
    // status 2 instead of leaving an old path behind.
    path.polygons.push_back(7);
    path.status = 0;
    agent->CopyPathTo(path);
    EXPECT_TRUE(path.polygons.empty());
    EXPECT_EQ(2, path.status);
    OffMeshLinkData link;
    EXPECT_FALSE(agent->GetCurrentOffMeshLinkData(link));
    EXPECT_FALSE(agent->GetNextOffMeshLinkData(link));
    EXPECT_EQ(0, quiet.Count("can only be called"));
}

TEST_F(AgentField, APlacedAgentWalksToItsDestinationAndStops)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(2, 0, 2));
    ASSERT_TRUE(agent->IsPlaced());
    // Accepts the target but leaves the path pending; polygons appear once the crowd has been
    // stepped.
    ASSERT_TRUE(agent->SetDestination(Vector3f(13, 0, 11)));
    EXPECT_TRUE(agent->IsPathPending());
    // The search runs a slice per frame.
    for (int i = 0; i < 5 && agent->IsPathPending(); ++i)
        Step(0.1f);
    EXPECT_TRUE(agent->HasPath());
    EXPECT_EQ(0, agent->GetPathStatus());
    // The straight way from (2, 2) to (13, 11) is about 14.2 units, and at most five short steps
    // have passed.
    EXPECT_GT(agent->GetRemainingDistance(), 10.0f);
    for (int i = 0; i < 200; ++i)
        Step(0.1f);
    // Read from the Transform and not from the crowd, so this covers the write-back too.
    const Vector3f p = TransformOf(agent).GetPosition();
    EXPECT_NEAR(13.0f, p.x, 0.05f);
    EXPECT_NEAR(11.0f, p.z, 0.05f);
    EXPECT_LT(agent->GetRemainingDistance(), 0.05f);
    EXPECT_NEAR(0.0f, Magnitude(agent->GetVelocity()), 0.05f);
    // The Transform faces the way it walked.
    EXPECT_NEAR(std::atan2(11.0f, 9.0f), YawOf(TransformOf(agent).GetRotation()), 0.1f);

    NavMeshPathRecord copy;
    // An unlikely value, so that a stamp left unset would show.
    copy.stamp = -7;
    agent->CopyPathTo(copy);
    // The stamp is the NavMesh's change counter at the time of the copy.
    EXPECT_EQ(int32_t(m_Manager->GetNavMesh()->GetOffMeshChangeCounter()), copy.stamp);
    EXPECT_FALSE(copy.polygons.empty());
    EXPECT_EQ(0, copy.status);
    // The polygon array's storage grows in whole blocks of 32 entries.
    EXPECT_EQ(0u, copy.polygons.capacity() % 32);
}

TEST_F(AgentField, PathsQueriesAndAreaCostsOfAPlacedAgent)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(2, 0, 2));
    ASSERT_TRUE(agent->IsPlaced());
    LogCapture log;
    NavMeshPathRecord path;
    // A target that is not finite gives 0 polygons and leaves the caller's record alone; the 2
    // below is the status a new record starts with.
    EXPECT_EQ(0, agent->CalculatePolygonPath(Vector3f(10, kNaN, 10), path));
    EXPECT_EQ(2, path.status); // untouched
    EXPECT_GT(agent->CalculatePolygonPath(Vector3f(10, 0, 10), path), 0);
    EXPECT_FALSE(agent->HasPath()); // its own path is unchanged
    // The record holds a path worked out without touching the agent; SetPath is what makes it the
    // agent's own.
    EXPECT_TRUE(agent->SetPath(path));
    EXPECT_TRUE(agent->HasPath());
    NavMeshPathRecord empty;
    // Besides being refused, an empty record also drops the path the agent had.
    EXPECT_FALSE(agent->SetPath(empty));
    EXPECT_FALSE(agent->HasPath());

    NavMeshHit hit;
    EXPECT_TRUE(agent->Raycast(Vector3f(-5, 0, 2), hit)); // leaves the floor
    // The ray runs from x 2 towards -5 and ends where the floor does, at x 0.
    EXPECT_NEAR(0.0f, hit.position.x, 1e-3f);
    EXPECT_TRUE(agent->DistanceToEdge(hit));
    // At (2, 2) the edges at x 0 and z 0 are equally near, 2 units away.
    EXPECT_NEAR(2.0f, hit.distance, 1e-3f);

    // Area indices run from 0 to 31. Cast to unsigned, -1 becomes the largest 32-bit value, so
    // both cases lie above the range.
    for (int32_t bad : {32, -1})
    {
        agent->SetAreaCost(uint32_t(bad), 1.0f);
        EXPECT_EQ(0.0f, agent->GetAreaCost(uint32_t(bad)));
    }
    // Two bad indices, each through the setter and the getter, make four messages.
    EXPECT_EQ(4, log.Count("Area index out of bounds"));
    agent->SetAreaCost(3, 7.5f);
    EXPECT_EQ(7.5f, agent->GetAreaCost(3));
    agent->Stop();
    EXPECT_TRUE(agent->IsStopped());
    agent->Resume();
    EXPECT_FALSE(agent->IsStopped());
    EXPECT_EQ(0, log.Count("can only be called"));
}

TEST_F(AgentField, SamplePathPositionAlongTheCorners)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(2, 0, 2));
    ASSERT_TRUE(agent->SetDestination(Vector3f(14, 0, 2)));
    // One step is needed before the corridor has corners to sample along.
    Step(0.1f);
    ASSERT_GT(agent->GetCrowdAgent()->m_CornerCount, 0);
    // Taken after the step, because the agent may already have moved a little.
    const Vector3f at = agent->GetCrowdAgent()->m_AgentPosition;
    NavMeshHit hit;
    // No distance to go: the agent's own position, nothing hit.
    EXPECT_FALSE(agent->SamplePathPosition(-1, 0.0f, hit));
    EXPECT_EQ(at, hit.position);
    EXPECT_EQ(0.0f, hit.distance);
    EXPECT_EQ(0, hit.hit);
    // Shorter than the first segment, on a clear path: exactly the distance asked.
    EXPECT_FALSE(agent->SamplePathPosition(-1, 3.0f, hit));
    EXPECT_EQ(3.0f, hit.distance);
    // A mask that excludes the polygon under the agent stops at once.
    EXPECT_TRUE(agent->SamplePathPosition(0, 3.0f, hit));
    // The blocked walk reports the corridor's start, not the agent's own position as the zero
    // distance does.
    EXPECT_EQ(agent->GetCrowdAgent()->m_Corridor.GetPosition(), hit.position);
    EXPECT_EQ(0.0f, hit.distance);
    EXPECT_EQ(1, hit.hit);
}

TEST_F(AgentField, TheHeadingTurnsAtMostAtTheAngularSpeed)
{
    LoadFloor();
    struct Case
    {
        float degrees;
        float turn;
    };
    // 120 degrees per second over 0.1 s is 0.209 radians; 5 degrees to the side at 3.5
    // turns min(2.094, 4.5 × 0.0873) × 0.1.
    for (const Case c : {Case{90.0f, 0.2094f}, Case{5.0f, 0.0393f}, Case{-90.0f, -0.2094f}})
    {
        // A new agent per case starts at yaw 0. The earlier ones stay on the same spot, which does
        // no harm because the crowd is not stepped in this test.
        NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8));
        ASSERT_TRUE(agent->IsPlaced());
        // With position and up axis switched off, the heading is the one thing WriteTransform can
        // change.
        agent->SetUpdatePosition(false);
        agent->SetUpdateUpAxis(false);
        const float radians = c.degrees * 3.14159265f / 180.0f;
        // Angles are measured from +z as in YawOf, so the angle between this velocity and the
        // starting heading is exactly c.degrees.
        agent->SetVelocity(Vector3f(3.5f * std::sin(radians), 0, 3.5f * std::cos(radians)));
        ASSERT_TRUE(agent->WriteTransform(TransformOf(agent).GetTransformAccess(), 0.1f));
        // At 90 degrees, 4.5 × 1.571 is about 7.07, so the limit of 2.094 applies and the turn is
        // 0.2094. At 5 degrees the product 0.393 is below the limit and gives 0.0393.
        EXPECT_NEAR(c.turn, YawOf(TransformOf(agent).GetRotation()), 1e-3f) << c.degrees;
    }
    // Slower than about 0.0316 sideways: no turn at all, and no change reported.
    NavMeshAgent* slow = MakeAgent(Vector3f(4, 0, 4));
    slow->SetVelocity(Vector3f(0.03f, 0, 0));
    slow->SetUpdatePosition(false);
    // Returns whether the Transform was changed; with no turn and no position to write there is
    // nothing to report.
    EXPECT_FALSE(slow->WriteTransform(TransformOf(slow).GetTransformAccess(), 0.1f));
}

TEST_F(AgentField, BaseOffsetWarpMoveAndUpdatePosition)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8), Vector3f(1, 2, 1));
    ASSERT_TRUE(agent->IsPlaced());
    agent->SetBaseOffset(1.0f);
    Step(0.1f);
    // The base offset is scaled by the object's y scale: 1 × 2 = 2 above the floor.
    EXPECT_NEAR(2.0f, TransformOf(agent).GetPosition().y, 1e-4f);
    EXPECT_NEAR(2.0f, agent->GetNextPosition().y, 1e-4f);

    agent->Move(Vector3f(1, 0, 0));
    EXPECT_NEAR(9.0f, agent->GetCrowdAgent()->m_AgentPosition.x, 1e-3f);
    // Move takes effect on both the crowd agent and the Transform at once, without a step in
    // between.
    EXPECT_NEAR(9.0f, TransformOf(agent).GetPosition().x, 1e-3f);

    // With updatePosition off, a script's move no longer reaches the crowd.
    agent->SetUpdatePosition(false);
    TransformOf(agent).SetPosition(Vector3f(3, 2, 3));
    Step(0.1f);
    // Both sides stand still on their own: the crowd keeps x 9, and the script's position is not
    // overwritten.
    EXPECT_NEAR(9.0f, agent->GetCrowdAgent()->m_AgentPosition.x, 1e-3f);
    EXPECT_EQ(Vector3f(3, 2, 3), TransformOf(agent).GetPosition());
    agent->SetUpdatePosition(true);
    // Set after updatePosition is back on, so that the next step takes this move into the crowd.
    TransformOf(agent).SetPosition(Vector3f(5, 2, 5));
    Step(0.1f);
    EXPECT_NEAR(5.0f, agent->GetCrowdAgent()->m_AgentPosition.x, 1e-3f);

    LogCapture log;
    EXPECT_FALSE(agent->Warp(Vector3f(100, 0, 100)));
    EXPECT_EQ(1, log.Count("Failed to create agent because it is not close enough to the NavMesh"));
    // A failed Warp still moves the Transform; what is lost is the placement on the NavMesh.
    EXPECT_EQ(Vector3f(100, 0, 100), TransformOf(agent).GetPosition());
    // Works from the unplaced state the failed Warp left behind. The height of 1 is brought down
    // to the floor.
    EXPECT_TRUE(agent->Warp(Vector3f(12, 1, 12)));
    EXPECT_NEAR(12.0f, agent->GetCrowdAgent()->m_AgentPosition.x, 1e-3f);
    EXPECT_NEAR(0.0f, agent->GetCrowdAgent()->m_AgentPosition.y, 1e-3f);
}

TEST_F(AgentField, TheCrowdStepAloneTakesInMovedTransformsAndWritesTheAgentsBack)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8));
    ASSERT_TRUE(agent->IsPlaced());
    agent->SetBaseOffset(1.0f);
    m_Manager->UpdateCrowd(0.1f);
    // Shows the outward direction: the base offset reaches the Transform within the crowd step.
    EXPECT_NEAR(1.0f, TransformOf(agent).GetPosition().y, 1e-4f);
    // Now the inward direction: the step picks up the moved Transform before writing back,
    // otherwise the agent would pull it back to x 8.
    TransformOf(agent).SetPosition(Vector3f(5, 1, 5));
    m_Manager->UpdateCrowd(0.1f);
    EXPECT_NEAR(5.0f, agent->GetCrowdAgent()->m_AgentPosition.x, 1e-3f);
    EXPECT_NEAR(5.0f, agent->GetCrowdAgent()->m_AgentPosition.z, 1e-3f);
}

TEST_F(AgentField, AStandingAgentWritesNothing)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8));
    // Lets one frame write whatever placement still had to settle; after that a resting agent
    // reports no change.
    Step(0.1f);
    EXPECT_FALSE(agent->WriteTransform(TransformOf(agent).GetTransformAccess(), 0.1f));
}

TEST_F(AgentField, UnregisteringMovesTheLastAgentIntoTheHole)
{
    NavMeshAgent* a = MakeAgent(Vector3f(1, 0, 1));
    NavMeshAgent* b = MakeAgent(Vector3f(2, 0, 2));
    NavMeshAgent* c = MakeAgent(Vector3f(3, 0, 3));
    // No floor is loaded, as registration does not need one. The count is exact on a shared
    // manager, so agents left over from another test would show here.
    ASSERT_EQ(3u, m_Manager->GetAgents().size());
    EXPECT_EQ(1, b->GetManagerIndexValue());
    b->GetGameObjectPtr()->Deactivate(0);
    // -1 marks an agent that is not in the manager's list.
    EXPECT_EQ(-1, b->GetManagerIndexValue());
    // The last agent, c, moves from index 2 into the hole at 1 and has its stored index updated.
    // List and index must agree, since a later removal goes by the index.
    EXPECT_EQ(1, c->GetManagerIndexValue());
    EXPECT_EQ(c, m_Manager->GetAgents()[1]);
    // Disabling the component unregisters it just as deactivating its object does. Here the last
    // entry goes, so nothing has to move.
    c->SetEnabled(false);
    EXPECT_EQ(0, a->GetManagerIndexValue());
    EXPECT_EQ(1u, m_Manager->GetAgents().size());
}

TEST(NavMeshManagerBatches, OneBatchPerTenAgentsAtMostSixteenNeverSplittingAHierarchy)
{
    struct Case
    {
        size_t agents;
        bool oneHierarchy;
        size_t batches;
    };
    // The count is agents / 10 + 1: 9 gives 1, 10 gives 2, 150 gives 16, and 400 would give 41 but
    // is capped at 16. One shared hierarchy stays in a single batch whatever its size.
    for (const Case c : {Case{9, false, 1}, Case{10, false, 2}, Case{150, false, 16}, Case{400, false, 16}, Case{150, true, 1}})
    {
        std::vector<const void*> hierarchies;
        // The pointers serve as keys and point to no real objects. Distinct values stand for
        // separate hierarchies, a repeated null for one shared by all.
        for (size_t i = 0; i < c.agents; ++i)
            hierarchies.push_back(c.oneHierarchy ? nullptr : reinterpret_cast<const void*>(uintptr_t(16 * (i + 1))));
        dynamic_array<size_t> ends(kMemTempAlloc);
        NavMeshManager::ComputeWriteBatches(hierarchies.data(), hierarchies.size(), ends);
        EXPECT_EQ(c.batches, ends.size()) << c.agents;
        // Batches are given by their end positions, so the last end must equal the number of
        // agents, or some would be left out.
        EXPECT_EQ(c.agents, ends.back()) << c.agents;
    }
}

// 24 walkers on hierarchies of their own: three write-back batches on the workers.
TEST_F(AgentField, ManyWalkersWriteTheirTransformsInParallelBatches)
{
    LoadFloor();
    std::vector<NavMeshAgent*> agents;
    for (int i = 0; i < 24; ++i)
    {
        // Both columns cross the floor to the mirrored row, so walkers pass one another while the
        // batches write.
        const float row = float(i % 12) + 2.0f;
        agents.push_back(MakeAgent(Vector3f(i < 12 ? 1.0f : 15.0f, 0, row)));
        ASSERT_TRUE(agents.back()->SetDestination(Vector3f(i < 12 ? 15.0f : 1.0f, 0, 15.0f - row)));
    }
    // Three seconds, enough to set off; arriving is not required.
    for (int step = 0; step < 60; ++step)
        Step(0.05f);
    for (NavMeshAgent* agent : agents)
    {
        const Vector3f crowd = agent->GetCrowdAgent()->m_AgentPosition;
        const Vector3f transform = TransformOf(agent).GetPosition();
        // The Transform must match the crowd after the last step, whichever batch wrote it.
        EXPECT_NEAR(crowd.x, transform.x, 1e-5f);
        EXPECT_NEAR(crowd.z, transform.z, 1e-5f);
        // Walkers start 7 units from the centre line at x 8, so less than 6.5 means at least half
        // a unit of progress.
        EXPECT_LT(std::fabs(transform.x - 8.0f), 6.5f) << "never moved";
    }
}

// A paused frame (no time manager: delta time 0) neither moves the crowd nor writes.
TEST_F(AgentField, APausedFrameMovesNothing)
{
    LoadFloor();
    NavMeshAgent* agent = MakeAgent(Vector3f(2, 0, 2));
    ASSERT_TRUE(agent->SetDestination(Vector3f(12, 0, 12)));
    for (int i = 0; i < 3; ++i)
        m_Manager->UpdateNavigation();
    // The search advances with the crowd's step, so a path still pending shows that no step was
    // taken.
    EXPECT_TRUE(agent->IsPathPending());
    EXPECT_EQ(Vector3f(2, 0, 2), TransformOf(agent).GetPosition());
}

// Fitted to the renderer's bounds: radius max(cx + ex, cz + ez), height 2 (cy + ey), base
// offset cy + ey.
TEST_F(AgentField, ResetWithContextFitsTheRenderersBounds)
{
    struct Case
    {
        float centreY;
        float height;
        float baseOffset;
    };
    // The half height is 1, so a centre at y 1 gives height 2 × (1 + 1) = 4 and offset 2, and a
    // centre at 0 gives 2 and 1.
    for (const Case c : {Case{1.0f, 4.0f, 2.0f}, Case{0.0f, 2.0f, 1.0f}})
    {
        Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // Three points are enough: together they reach both ends of the box on x, y and z.
        const Vector3f corners[3] = {{-0.5f, c.centreY - 1.0f, -0.5f}, {0.5f, c.centreY + 1.0f, 0.5f}, {0.5f, c.centreY - 1.0f, -0.5f}};
        mesh->SetVertices(corners, 3);
        const uint16_t indices[3] = {0, 1, 2};
        ASSERT_TRUE(mesh->SetTriangles(indices, 3, 0, kPrimitiveTriangles, Mesh::kSource16Bit, 0));
        mesh->RecalculateBounds();
        GameObject* object = CreateGameObjectWithHideFlags("Fitted", false, 0, "Transform", nullptr);
        m_Objects.push_back(object);
        static_cast<MeshFilter*>(AddComponentWithoutChecks(*object, &MeshFilter::s_TypeRecord))->SetSharedMesh(mesh);
        AddComponentWithoutChecks(*object, &MeshRenderer::s_TypeRecord);
        NavMeshAgent* agent = static_cast<NavMeshAgent*>(AddComponentWithoutChecks(*object, &NavMeshAgent::s_TypeRecord));
        object->Activate();
        // No floor was loaded, so the fitting works on an agent that is not placed.
        agent->ResetWithContext();
        EXPECT_FLOAT_EQ(0.5f, agent->GetRadius()) << c.centreY;
        EXPECT_FLOAT_EQ(c.height, agent->GetHeight()) << c.centreY;
        EXPECT_FLOAT_EQ(c.baseOffset, agent->GetBaseOffset()) << c.centreY;
        // The object goes before the mesh its filter refers to, and leaves the list so that
        // TearDown does not destroy it again.
        DestroyObjectImmediate(object);
        m_Objects.pop_back();
        DestroyObjectImmediate(mesh);
    }
}

// On a floor tilted 0.3 radians about z the Transform's up turns onto the surface normal
// and its forward, already in the new ground, stays.
TEST_F(AgentField, TheUpAxisFollowsASlope)
{
    const float angle = 0.3f;
    const Quaternionf tilt(0, 0, std::sin(angle / 2), std::cos(angle / 2));
    // Used in place of LoadFloor, which adds the data without a rotation. Kept in m_Surface so
    // that TearDown removes it.
    m_Surface = m_Manager->AddNavMeshData(m_Data, Vector3f(0, 0, 0), tilt);
    ASSERT_NE(0, m_Surface);
    // The start is tilted along with the floor, to about (7.64, 2.36, 8), and so lies on the
    // surface.
    NavMeshAgent* agent = MakeAgent(RotateVectorByQuat(tilt, Vector3f(8, 0, 8)));
    ASSERT_TRUE(agent->IsPlaced());
    const Vector3f normal = agent->GetSurfaceNormal();
    // The upright normal (0, 1, 0) turned by 0.3 about z is about (-0.296, 0.955, 0).
    EXPECT_NEAR(-std::sin(angle), normal.x, 1e-4f);
    EXPECT_NEAR(std::cos(angle), normal.y, 1e-4f);
    // Leaves the tilt as the one change of rotation, so the forward check below is not mixed with
    // a turn of the heading.
    agent->SetUpdateRotation(false);
    EXPECT_TRUE(agent->WriteTransform(TransformOf(agent).GetTransformAccess(), 0.1f));
    const Quaternionf rotation = TransformOf(agent).GetRotation();
    const Vector3f up = RotateVectorByQuat(rotation, Vector3f(0, 1, 0));
    const Vector3f forward = RotateVectorByQuat(rotation, Vector3f(0, 0, 1));
    EXPECT_NEAR(0.0f, Magnitude(up - normal), 1e-4f);
    // Forward is the very axis the floor is tilted about, so aligning the up vector must not move
    // it.
    EXPECT_NEAR(0.0f, Magnitude(forward - Vector3f(0, 0, 1)), 1e-4f);
    // Already upright on it: nothing more to write.
    EXPECT_FALSE(agent->WriteTransform(TransformOf(agent).GetTransformAccess(), 0.1f));
}

// The agent type nearest in size: (radius − R)² + |height − H|, the earlier of equals.
TEST_F(AgentField, ResetWithContextPicksTheNearestAgentType)
{
    NavMeshProjectSettings* project = static_cast<NavMeshProjectSettings*>(
        Object::Produce(&NavMeshProjectSettings::s_TypeRecord, &NavMeshProjectSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    project->Reset();
    // The manager context is global, so the entry found here has to be put back at the end. The
    // checks in between are EXPECTs, which do not leave the test early and skip that.
    Object* previous = GetManagerContext().GetManagerOrNull(kManagerNavMeshProjectSettings);
    GetManagerContext().SetManager(kManagerNavMeshProjectSettings, project);
    NavMeshBuildSettings& wide = project->CreateSettings();
    wide.agentRadius = 1.5f;
    wide.agentHeight = 2.0f;
    // The ID is copied out because the reference is not relied on once another CreateSettings call
    // has added to the list.
    const int32_t wideID = wide.agentTypeID;
    // World radius 1 (scale 2 in x), height 2: "Humanoid" (0.5) and the wide type (1.5)
    // score 0.25 each, so the first in the list wins; an exact fit wins outright.
    NavMeshAgent* agent = MakeAgent(Vector3f(8, 0, 8), Vector3f(2, 1, 1));
    agent->ResetWithContext();
    EXPECT_EQ(0, agent->GetAgentTypeID());
    // Radius 1 and height 2 match the agent exactly and score 0, which beats the two earlier types
    // although this one is last in the list.
    NavMeshBuildSettings& fit = project->CreateSettings();
    fit.agentRadius = 1.0f;
    fit.agentHeight = 2.0f;
    const int32_t fitID = fit.agentTypeID;
    agent->ResetWithContext();
    EXPECT_EQ(fitID, agent->GetAgentTypeID());
    EXPECT_NE(wideID, fitID);
    // The old entry is restored before the project is deleted, so the context does not keep a
    // pointer to a deleted object.
    GetManagerContext().SetManager(kManagerNavMeshProjectSettings, previous);
    DeleteObject(project);
}

// The stored form: fourteen fields after the Behaviour's, the three bools aligned to 4,
// in both byte orders; a stored tree without a field keeps the current value.
TEST(NavMeshAgentStoredForm, FieldsRoundTripInBothByteOrders)
{
    // Makes a bare component without a GameObject; the caller has to delete it.
    auto make = [] {
        return static_cast<NavMeshAgent*>(Object::Produce(&NavMeshAgent::s_TypeRecord, &NavMeshAgent::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    };
    NavMeshAgent* written = make();
    // Gives the fields their defaults. Those not set below, such as the automatic link traversal,
    // are expected back with these values.
    written->Reset();
    written->SetAgentTypeID(-334000983);
    written->SetRadius(0.75f);
    written->SetSpeed(6.0f);
    written->SetAcceleration(12.0f);
    written->SetAvoidancePriority(20);
    written->SetAngularSpeed(90.0f);
    written->SetStoppingDistance(0.25f);
    written->SetAutoBraking(false);
    written->SetHeight(1.5f);
    written->SetBaseOffset(0.1f);
    written->SetAreaMask(0x15);
    written->SetObstacleAvoidanceType(3);
    NavMeshAgent* empty = make();
    empty->Reset();
    // Seen as a Behaviour, the object writes the base part alone. Measuring it keeps the size
    // check below independent of how large that part is.
    const size_t behaviourSize = WriteDirect(*static_cast<Behaviour*>(empty)).size();
    for (bool swap : {false, true})
    {
        const std::vector<uint8_t> stream = WriteDirect(*written, 0, swap);
        // Seven 4-byte fields, three bools padded to 4 bytes, then four more 4-byte fields: 28 + 4
        // + 16 = 48 bytes after the base.
        EXPECT_EQ(behaviourSize + 7 * 4 + 4 + 4 * 4, stream.size()) << swap;
        NavMeshAgent* read = make();
        // Starts from the defaults, which differ from the values set above, so a field the read
        // skipped would be noticed.
        read->Reset();
        ReadDirect(*read, stream, 0, swap);
        EXPECT_EQ(-334000983, read->GetAgentTypeID());
        // Floats are compared exactly, since storing and swapping bytes must bring back the same
        // bits.
        EXPECT_EQ(0.75f, read->GetRadius());
        EXPECT_EQ(6.0f, read->GetSpeed());
        EXPECT_EQ(12.0f, read->GetAcceleration());
        EXPECT_EQ(20, read->GetAvoidancePriority());
        EXPECT_EQ(90.0f, read->GetAngularSpeed());
        EXPECT_EQ(0.25f, read->GetStoppingDistance());
        EXPECT_TRUE(read->GetAutoTraverseOffMeshLink());
        // The one bool set to false; had it changed places with its neighbour in the stream, this
        // check and the one before would both fail.
        EXPECT_FALSE(read->GetAutoBraking());
        EXPECT_EQ(1.5f, read->GetHeight());
        EXPECT_EQ(0.1f, read->GetBaseOffset());
        EXPECT_EQ(0x15u, read->GetAreaMask());
        EXPECT_EQ(3, read->GetObstacleAvoidanceType());
        DeleteObject(read);
    }
    DeleteObject(empty);
    DeleteObject(written);
}
