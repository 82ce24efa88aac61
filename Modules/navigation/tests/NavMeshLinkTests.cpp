// Script links (the manager's link table) and the OffMeshLink component on two floor
// islands of the process's manager.
#include "Modules/navigation/components/OffMeshLink.h"

#include "Modules/navigation/NavMeshBuildSettings.h"
#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/components/NavMeshAgent.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/DestroyObject.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/GameObjectUtility.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Tiles (0, 0) and (2, 0) of 4 × 4 unit quads: x 0..4 and 8..12, z 0..4, no border
// between them. The project's agent type 0 is replaced by one of radius 0.5 and climb
// 0.4.
class LinkField : public ::testing::Test
{
protected:
    // Installs the test's own project settings in the manager table and builds the data for both
    // islands, but loads nothing. Tests call LoadFloor when they want the mesh, so some can create
    // components first or run without a floor.
    void SetUp() override
    {
        m_Manager = GetNavMeshManagerPtr();
        ASSERT_NE(nullptr, m_Manager);
        m_Project = static_cast<NavMeshProjectSettings*>(
            Object::Produce(&NavMeshProjectSettings::s_TypeRecord, &NavMeshProjectSettings::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        m_Project->Reset();
        // The table belongs to the process, so the entry found here, which may be null, is kept
        // for TearDown to put back.
        m_PreviousProject = GetManagerContext().GetManagerOrNull(kManagerNavMeshProjectSettings);
        GetManagerContext().SetManager(kManagerNavMeshProjectSettings, m_Project);
        NavMeshBuildSettings& type = m_Project->CreateSettings();
        type.agentRadius = 0.5f;
        type.agentClimb = 0.4f;
        // The data and the links both take this ID, so they belong to the same agent type.
        m_AgentType = type.agentTypeID;
        m_Data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
        // A tile is tileSize × cellSize = 4 units wide, so tile x = 2 starts at 8. Tile 1 is left
        // out, which gives the gap 4..8 that a link has to bridge.
        m_Data->m_NavMeshBuildSettings.cellSize = 1;
        m_Data->m_NavMeshBuildSettings.tileSize = 4;
        m_Data->m_NavMeshBuildSettings.agentRadius = 0.5f;
        m_Data->m_NavMeshBuildSettings.agentClimb = 0.4f;
        m_Data->m_AgentTypeID = m_AgentType;
        m_Data->m_NavMeshBuildSettings.agentTypeID = m_AgentType;
        for (int32_t x : {0, 2})
        {
            GridTileDesc desc;
            desc.tileX = x;
            desc.nx = desc.nz = 4;
            const std::vector<uint8_t> bytes = BuildGridTile(desc);
            NavMeshTileData tile;
            tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
            m_Data->m_NavMeshTiles.push_back(tile);
        }
    }
    // Takes things down in order of dependence: components and their transforms, then script
    // links, then the surface, then the data it was loaded from. The manager must hold nothing of
    // a test when the next one starts, since all of them share it.
    void TearDown() override
    {
        // Newest first, so the end transforms go before the link that refers to them. The test
        // runs before the decrement, so the unsigned index stops at 0: with two objects it visits
        // 1, then 0.
        for (size_t i = m_Objects.size(); i-- > 0;)
            DestroyObjectImmediate(m_Objects[i]);
        for (int32_t handle : m_Handles)
            m_Manager->RemoveLink(handle);
        // Zero means that no surface is loaded. A test that lets its surface go sets the field to
        // 0 so that it isn't removed a second time.
        if (m_Surface != 0)
            m_Manager->RemoveNavMeshData(m_Surface);
        DeleteObject(m_Data);
        // The previous entry goes back before the test's settings are deleted, so the table
        // doesn't point at a deleted object.
        GetManagerContext().SetManager(kManagerNavMeshProjectSettings, m_PreviousProject);
        DeleteObject(m_Project);
    }

    // A failed ASSERT here leaves this helper but not the calling test, which then goes on without
    // a floor.
    void LoadFloor()
    {
        m_Surface = m_Manager->AddNavMeshData(m_Data);
        ASSERT_NE(0, m_Surface);
    }

    // Records the object for TearDown and places it before activating it, so it never becomes
    // active at another position.
    Transform* MakeTransform(const char* name, const Vector3f& at)
    {
        GameObject* object = CreateGameObjectWithHideFlags(name, false, 0, "Transform", nullptr);
        m_Objects.push_back(object);
        object->GetTransformPtr()->SetPosition(at);
        object->Activate();
        return object->GetTransformPtr();
    }

    // A link between (3, 0, 2) and (9, 0, 2), autoUpdatePositions as given; not active
    // until activated.
    OffMeshLink* MakeLink(bool autoUpdate, bool withEnd = true)
    {
        GameObject* object = CreateGameObjectWithHideFlags("Ladder", false, 0, "Transform", nullptr);
        // Recorded before its ends are made, so after a call with both ends the last entry of
        // m_Objects is the end's object. ClearingAnEndWhoseTransformIsGoneChangesNothing relies on
        // that order.
        m_Objects.push_back(object);
        OffMeshLink* link = static_cast<OffMeshLink*>(AddComponentWithoutChecks(*object, &OffMeshLink::s_TypeRecord));
        link->SetAgentTypeID(m_AgentType);
        link->SetAutoUpdatePositions(autoUpdate);
        link->SetStartTransform(MakeTransform("Start", Vector3f(3, 0, 2)));
        if (withEnd)
            link->SetEndTransform(MakeTransform("End", Vector3f(9, 0, 2)));
        // Activation comes last because the component connects when it awakes: agent type and ends
        // must be set by then. Without an end there is nothing to connect yet.
        object->Activate();
        return link;
    }

    // Returns null both when there is no mesh and when the reference no longer resolves, so tests
    // can ask about a connection that has been removed.
    const OffMeshLinkRecord* Connection(PolygonRef reference) const
    {
        return m_Manager->GetNavMesh() != nullptr ? m_Manager->GetNavMesh()->OffMeshLinkFromRef(reference) : nullptr;
    }

    // Needs an existing mesh, which it doesn't check. The flags start at 0, so a lookup that
    // writes nothing also reads as 0; use it with a reference known to be valid.
    uint32_t ConnectionFlags(PolygonRef reference) const
    {
        uint32_t flags = 0;
        uint8_t area = 0;
        m_Manager->GetNavMesh()->GetRefFlagsAndArea(reference, &flags, &area);
        return flags;
    }

    NavMeshManager* m_Manager = nullptr;
    NavMeshProjectSettings* m_Project = nullptr;
    // Not owned by the fixture, unlike m_Project and m_Data, which TearDown deletes.
    Object* m_PreviousProject = nullptr;
    int32_t m_AgentType = 0;
    NavMeshData* m_Data = nullptr;
    int32_t m_Surface = 0;
    // In order of creation, which TearDown reverses. A test that destroys one of these objects
    // itself must take it out first.
    std::vector<GameObject*> m_Objects;
    // Handles still to be removed by TearDown. A test that removes a link and gets a new handle
    // must replace the entry, or the new link stays in the shared table.
    std::vector<int32_t> m_Handles;
};

// Describes a link from one island to the other. The ends are local to the position and rotation
// given to AddLink; with the origin and no rotation they are world positions.
NavMeshLinkData ScriptLink(int32_t area = 0, int32_t agentType = 0)
{
    NavMeshLinkData link;
    link.startPosition = Vector3f(3, 0, 2);
    link.endPosition = Vector3f(9, 0, 2);
    link.area = area;
    link.agentTypeID = agentType;
    return link;
}

// Writes the stored form of version 2, reduced to the one field that CurrentAndVersionTwo checks.
// The tree made from it is named after the component so that it is read as an older OffMeshLink.
struct LinkVersion2
{
    uint32_t layer = 6;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(layer, "m_NavMeshLayer");
    }
};
}

TEST_F(LinkField, ScriptLinkHandlesCarrySlotAndVersion)
{
    // A fresh table: links that earlier tests left are cleaned up with a warning.
    {
        LoadFloor();
        LogCapture log;
        const int32_t leaked = m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), Quaternionf());
        ASSERT_NE(0, leaked);
        m_Manager->CleanupLeakedData();
        // The cleanup has removed the surface along with the link, so its handle must not be used
        // again.
        m_Surface = 0;
        EXPECT_EQ(0, m_Manager->GetLinkSlotCount());
        EXPECT_FALSE(m_Manager->IsValidLinkHandle(leaked));
        EXPECT_EQ(1, log.Count("Removed 1 instance of leaked navmesh links while exiting play-mode."));
        EXPECT_EQ(1, log.Count("Removed 1 instance of leaked navmesh data while exiting play-mode."));
        // With the last link and the last surface gone, nothing holds the mesh any longer.
        EXPECT_EQ(nullptr, m_Manager->GetNavMesh());
    }
    LoadFloor();
    const Quaternionf identity;
    const int32_t first = m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), identity);
    // A handle is version << 16 | slot. The emptied table starts over, so this is version 1 in
    // slot 0: 1 << 16 = 65536.
    EXPECT_EQ(65536, first);
    EXPECT_EQ(4, m_Manager->GetLinkSlotCount());
    EXPECT_NE(0u, m_Manager->GetLinkConnection(first));
    m_Manager->RemoveLink(first);
    EXPECT_FALSE(m_Manager->IsValidLinkHandle(first));
    const int32_t second = m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), identity);
    m_Handles.push_back(second);
    // The freed slot 0 is handed out again with the next version: 2 << 16 | 0 = 131072. The
    // differing version is what makes the first handle invalid although its slot is in use.
    EXPECT_EQ(131072, second);
    EXPECT_FALSE(m_Manager->IsValidLinkHandle(first)) << "a stale handle of a reused slot";
    EXPECT_FALSE(m_Manager->IsValidLinkHandle(0));
    // Owners.
    EXPECT_TRUE(m_Manager->SetLinkOwner(second, 77));
    EXPECT_EQ(77, m_Manager->GetLinkOwner(second));
    // The stale handle names the same slot as the second one, yet it can neither change the owner
    // 77 nor read it.
    EXPECT_FALSE(m_Manager->SetLinkOwner(first, 1));
    EXPECT_EQ(0, m_Manager->GetLinkOwner(first));
    // Growth: 4, 8, 16.
    struct Growth
    {
        int32_t links;
        int32_t slots;
    };
    // The second link is still in the table, so counting starts at 1. The first step adds three
    // links and fills the 4 slots; the fifth link then doubles the table to 8 and the ninth to 16.
    int32_t count = 1;
    for (const Growth g : {Growth{4, 4}, Growth{5, 8}, Growth{9, 16}})
    {
        for (; count < g.links; ++count)
            m_Handles.push_back(m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), identity));
        EXPECT_EQ(g.slots, m_Manager->GetLinkSlotCount()) << g.links;
    }
}

// Area 1 is not walkable and areas past 31 have no flag bit: no link either way.
TEST_F(LinkField, LinksOfAreaOneOrNoAreaGetNoHandle)
{
    LoadFloor();
    LogCapture log;
    for (int32_t area : {1, 32, 40, -1, 255})
        EXPECT_EQ(0, m_Manager->AddLink(ScriptLink(area, m_AgentType), Vector3f(0, 0, 0), Quaternionf())) << area;
    // The refusal is about the area, so it must not be reported as a full table.
    EXPECT_EQ(0, log.Count("Failed to allocate"));
    // The component likewise stays without a connection.
    for (uint32_t area : {1u, 32u, 200u})
    {
        // The component is made with its default area and with the floor loaded, so it connects
        // first. SetArea must then drop that connection at once, without an update in between.
        OffMeshLink* link = MakeLink(false);
        link->SetArea(area);
        EXPECT_EQ(0u, link->GetConnectionReference()) << area;
        EXPECT_FALSE(link->IsOccupied());
    }
}

TEST_F(LinkField, ARotatedLinkTurnsItsEndsAndUpAxis)
{
    LoadFloor();
    LogCapture log;
    // No settings exist for this agent type. The manager logs that, but still makes the link.
    NavMeshLinkData link = ScriptLink(0, 12345);
    link.startPosition = Vector3f(0, 0, 1);
    link.endPosition = Vector3f(0, 0, -1);
    // A quarter turn about x takes +y to +z and +z to -y. The start (0, 0, 1) becomes (0, -1, 0)
    // and, moved to the link's place, (3, -1, 2); the end becomes (3, 1, 2). The link's up axis
    // turns from y to z in the same way.
    const int32_t handle = m_Manager->AddLink(link, Vector3f(3, 0, 2), AxisAngleToQuaternion(Vector3f(1, 0, 0), 3.14159265f / 2.0f));
    m_Handles.push_back(handle);
    ASSERT_NE(0, handle);
    EXPECT_EQ(1, log.Count("NavMeshBuildSettings for agent type ID: 12345 wasn't found"));
    const OffMeshLinkRecord* record = Connection(m_Manager->GetLinkConnection(handle));
    ASSERT_NE(nullptr, record);
    EXPECT_NEAR(0.0f, record->up.x, 1e-6f);
    EXPECT_NEAR(0.0f, record->up.y, 1e-6f);
    EXPECT_NEAR(1.0f, record->up.z, 1e-6f);
}

// (Without a floor: the links need not connect, and connecting 65535 would be slow.)
static_assert(NavMeshManager::LinkTable::GetAlignment() == 16, "the link table is allocated 16-byte aligned");

TEST_F(LinkField, TheTableHoldsAtMost65535Links)
{
    LogCapture log;
    int32_t last = 0;
    for (int32_t i = 0; i < NavMeshManager::kMaxLinkSlots; ++i)
    {
        last = m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), Quaternionf());
        ASSERT_NE(0, last) << i;
        m_Handles.push_back(last);
    }
    // Slots count from 0, so the 65535th link sits in slot 65534, with version 1 in the upper
    // half. This needs a table that starts out without used slots.
    EXPECT_EQ(65536 | 65534, last);
    EXPECT_EQ(0, m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), Quaternionf()));
    EXPECT_EQ(1, log.Count("Failed to allocate NavMeshLink. Exceeding maximum count of 65535."));
    // Doubling from 4 reaches 65536 slots, one more than the number of links allowed, so the limit
    // is reached before the slots run out.
    EXPECT_EQ(65536, m_Manager->GetLinkSlotCount());
    // A freed slot serves again.
    m_Manager->RemoveLink(m_Handles[10]);
    const int32_t again = m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), Quaternionf());
    EXPECT_EQ((2 << 16) | 10, again);
    // The old handle is stale now. With the new one in its place, TearDown removes the link that
    // really occupies slot 10.
    m_Handles[10] = again;
}

// One slot reused more often than 16 bits count: its handles keep validating (the
// version wraps to 1, never 0) and its links can always be removed.
TEST_F(LinkField, ASlotsVersionWrapsWithinItsSixteenBits)
{
    LoadFloor();
    // The pointer stays good for the whole loop because the loaded surface keeps the mesh while
    // links come and go.
    TiledNavMesh* mesh = m_Manager->GetNavMesh();
    uint32_t previous = 0;
    uint32_t slot = 0;
    bool wrapped = false;
    // The versions 1 to 65535 repeat after 65535 links, so 65537 links pass the wrap wherever the
    // slot's version stood. Starting at 1, pass 65534 gives 65535 and pass 65535 gives 1 again.
    for (int32_t i = 0; i <= 65536; ++i)
    {
        const int32_t handle = m_Manager->AddLink(ScriptLink(0, m_AgentType), Vector3f(0, 0, 0), Quaternionf());
        ASSERT_NE(0, handle) << i;
        const uint32_t version = uint32_t(handle) >> 16;
        // The first pass takes slot and version as it finds them; later passes must get the same
        // slot, each with the next version.
        if (i == 0)
            slot = uint32_t(handle) & 0xFFFF;
        else
        {
            ASSERT_EQ(slot, uint32_t(handle) & 0xFFFF) << i;
            ASSERT_EQ(previous == 65535 ? 1u : previous + 1, version) << i;
            wrapped = wrapped || version == 1;
        }
        previous = version;
        ASSERT_TRUE(m_Manager->IsValidLinkHandle(handle)) << i;
        m_Manager->RemoveLink(handle);
        ASSERT_FALSE(m_Manager->IsValidLinkHandle(handle)) << i;
        // Removal must also take the connection out of the mesh, not merely free the slot.
        ASSERT_EQ(nullptr, mesh->FirstActiveOffMeshLink()) << i;
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(LinkField, TheComponentConnectsItsTransforms)
{
    LoadFloor();
    // Enabled at its Awake, the component connects at once.
    OffMeshLink* link = MakeLink(false);
    EXPECT_FALSE(link->GetNeedsRebuild());
    const PolygonRef reference = link->GetConnectionReference();
    ASSERT_NE(0u, reference);
    // The connection carries the component's instance ID as its owner, which leads from a polygon
    // back to the component.
    EXPECT_EQ(link->GetInstanceID(), m_Manager->GetPolygonOwner(reference));
    EXPECT_FLOAT_EQ(0.4f, link->GetPositionTolerance());
    // Cost -5 stays in the component, the connection holds -1.
    link->SetCostOverride(-5);
    EXPECT_EQ(-5.0f, link->GetCostOverride());
    EXPECT_EQ(-1.0f, Connection(reference)->costModifier);
    link->SetCostOverride(2.5f);
    EXPECT_EQ(2.5f, Connection(reference)->costModifier);
    // Deactivation keeps the connection but clears its flags; activation restores them.
    link->SetActivated(false);
    EXPECT_EQ(reference, link->GetConnectionReference());
    EXPECT_EQ(0u, ConnectionFlags(reference));
    link->SetActivated(true);
    EXPECT_EQ(1u, ConnectionFlags(reference));
    // The direction changes only with a rebuild.
    EXPECT_EQ(1, Connection(reference)->bidirectional);
    link->SetBiDirectional(false);
    // Neither end has moved and automatic updates are off, so this leaves the connection and its
    // old direction alone.
    m_Manager->UpdateOffMeshLinks(true);
    EXPECT_EQ(reference, link->GetConnectionReference());
    EXPECT_EQ(1, Connection(reference)->bidirectional);
    link->UpdatePositions();
    // UpdatePositions removes the connection and makes another, so the old reference must not be
    // used from here on.
    ASSERT_NE(reference, link->GetConnectionReference());
    EXPECT_EQ(0, Connection(link->GetConnectionReference())->bidirectional);
    // Disabling removes it.
    const PolygonRef rebuilt = link->GetConnectionReference();
    link->SetEnabled(false);
    EXPECT_EQ(0u, link->GetConnectionReference());
    EXPECT_EQ(nullptr, Connection(rebuilt));
}

TEST_F(LinkField, MovedEndsRebuildBeyondTheTolerance)
{
    LoadFloor();
    OffMeshLink* link = MakeLink(true);
    m_Manager->UpdateOffMeshLinks(true);
    const PolygonRef reference = link->GetConnectionReference();
    ASSERT_NE(0u, reference);
    Transform* start = link->GetStartTransform();
    // 0.35 from the connected position 3 is within the tolerance of 0.4, so the connection stays.
    // The later 3.45 is 0.45 away and causes a rebuild.
    start->SetPosition(Vector3f(3.35f, 0, 2));
    EXPECT_FALSE(link->HaveEndPointsMoved());
    m_Manager->UpdateOffMeshLinks(true);
    EXPECT_EQ(reference, link->GetConnectionReference());
    start->SetPosition(Vector3f(3.45f, 0, 2));
    EXPECT_TRUE(link->HaveEndPointsMoved());
    m_Manager->UpdateOffMeshLinks(true);
    EXPECT_NE(reference, link->GetConnectionReference());
    EXPECT_NEAR(3.45f, link->GetStartPosition().x, 1e-5f);
}

TEST_F(LinkField, AMissingEndConnectsOnceItIsSet)
{
    LoadFloor();
    OffMeshLink* link = MakeLink(true, false);
    m_Manager->UpdateOffMeshLinks(true);
    EXPECT_EQ(0u, link->GetConnectionReference());
    // A link lacking an end doesn't count as moved, so updates don't keep trying to connect it.
    // Setting the end is what requests the rebuild.
    EXPECT_FALSE(link->HaveEndPointsMoved());
    m_Manager->UpdateOffMeshLinks(true);
    EXPECT_EQ(0u, link->GetConnectionReference());
    link->SetEndTransform(MakeTransform("Late end", Vector3f(9, 0, 2)));
    EXPECT_TRUE(link->GetNeedsRebuild());
    m_Manager->UpdateOffMeshLinks(true);
    EXPECT_NE(0u, link->GetConnectionReference());
}

// An end whose Transform was destroyed reads as none: clearing it is no change and asks
// for no rebuild, while clearing an end that is still there does.
TEST_F(LinkField, ClearingAnEndWhoseTransformIsGoneChangesNothing)
{
    LoadFloor();
    OffMeshLink* link = MakeLink(true);
    m_Manager->UpdateOffMeshLinks(true);
    const PolygonRef reference = link->GetConnectionReference();
    ASSERT_NE(0u, reference);
    ASSERT_FALSE(link->GetNeedsRebuild());
    // MakeLink creates the end last, so it is the last entry. It is taken off the list because the
    // test destroys it, and TearDown would do so again.
    GameObject* end = m_Objects.back();
    m_Objects.pop_back();
    DestroyObjectImmediate(end);
    ASSERT_EQ(nullptr, link->GetEndTransform());
    link->SetEndTransform(nullptr);
    EXPECT_FALSE(link->GetNeedsRebuild());
    m_Manager->UpdateOffMeshLinks(true);
    // The existing connection outlives its transform: nothing has asked for a rebuild.
    EXPECT_EQ(reference, link->GetConnectionReference());
    link->SetStartTransform(nullptr);
    EXPECT_TRUE(link->GetNeedsRebuild());
    EXPECT_EQ(nullptr, link->GetStartTransform());
}

// The link keeps the mesh alive; a component made before any data connects when the
// data arrives.
TEST_F(LinkField, LinksKeepTheMeshAndConnectWhenDataArrives)
{
    OffMeshLink* link = MakeLink(false);
    // The component registers with the manager when it awakes, and that alone creates the mesh,
    // before any surface is loaded.
    ASSERT_NE(nullptr, m_Manager->GetNavMesh());
    m_Manager->UpdateOffMeshLinks(true);
    LoadFloor();
    // Loading the data connects the waiting component by itself; no update runs in between.
    EXPECT_NE(0u, link->GetConnectionReference());
    m_Manager->RemoveNavMeshData(m_Surface);
    m_Surface = 0;
    EXPECT_NE(nullptr, m_Manager->GetNavMesh()) << "a registered component keeps the mesh";
    link->SetEnabled(false);
    // Disabling takes the component off the manager's list. It was the last thing holding the
    // mesh.
    EXPECT_EQ(nullptr, m_Manager->GetNavMesh());
}

// An agent crossing a component's connection stays on it when the component re-creates
// the connection.
TEST_F(LinkField, AnAgentOnALinkFollowsItsRebuiltConnection)
{
    LoadFloor();
    OffMeshLink* link = MakeLink(false);
    m_Manager->UpdateOffMeshLinks(true);
    ASSERT_NE(0u, link->GetConnectionReference());
    GameObject* object = CreateGameObjectWithHideFlags("Walker", false, 0, "Transform", nullptr);
    m_Objects.push_back(object);
    object->GetTransformPtr()->SetPosition(Vector3f(1, 0, 2));
    NavMeshAgent* agent = static_cast<NavMeshAgent*>(AddComponentWithoutChecks(*object, &NavMeshAgent::s_TypeRecord));
    // Set before activation, because the agent is placed on the mesh of its type when it awakes.
    agent->SetAgentTypeID(m_AgentType);
    object->Activate();
    ASSERT_TRUE(agent->IsPlaced());
    // The goal lies on the other island, so the path has to lead over the link from (3, 0, 2) to
    // (9, 0, 2).
    ASSERT_TRUE(agent->SetDestination(Vector3f(11, 0, 2)));
    // Stops as soon as the agent is on the link; the limit of 400 steps of 0.05 s, 20 s of
    // simulated time, keeps a stuck agent from hanging the test.
    for (int i = 0; i < 400 && !agent->IsOnOffMeshLink(); ++i)
    {
        m_Manager->UpdateCrowd(0.05f);
    }
    ASSERT_TRUE(agent->IsOnOffMeshLink());
    const PolygonRef before = link->GetConnectionReference();
    EXPECT_EQ(before, agent->GetCurrentLinkPolygon());
    // Outside play every registered component rebuilds each frame.
    m_Manager->UpdateOffMeshLinks(false);
    const PolygonRef after = link->GetConnectionReference();
    ASSERT_NE(before, after);
    // The rebuild gave the connection a new reference, so the agent's own record had to be moved
    // to it while it was crossing.
    EXPECT_EQ(after, agent->GetCurrentLinkPolygon());
    // Deactivating the current link from the agent goes through the component.
    agent->ActivateCurrentOffMeshLink(false);
    EXPECT_FALSE(link->GetActivated());
    EXPECT_EQ(0u, ConnectionFlags(after));
    agent->ActivateCurrentOffMeshLink(true);
    EXPECT_TRUE(link->GetActivated());
    EXPECT_EQ(1u, ConnectionFlags(after));
}

// Sends a component through its stored form in both byte orders, then reads version 2 through its
// type tree. The objects have no GameObject and never awake, so no mesh is involved.
TEST(OffMeshLinkStoredForm, CurrentAndVersionTwo)
{
    auto make = [] {
        return static_cast<OffMeshLink*>(Object::Produce(&OffMeshLink::s_TypeRecord, &OffMeshLink::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    };
    OffMeshLink* written = make();
    written->SetAgentTypeID(-7);
    written->SetArea(5);
    written->SetCostOverride(3);
    written->SetBiDirectional(false);
    written->SetAutoUpdatePositions(true);
    for (bool swap : {false, true})
    {
        OffMeshLink* read = make();
        // Writing and reading must agree on the swap flag. The values differ from each other, so a
        // field read from the wrong place shows up.
        ReadDirect(*read, WriteDirect(*written, 0, swap), 0, swap);
        EXPECT_EQ(-7, read->GetAgentTypeID());
        EXPECT_EQ(5u, read->GetArea());
        EXPECT_EQ(3.0f, read->GetCostOverride());
        EXPECT_FALSE(read->GetBiDirectional());
        EXPECT_TRUE(read->GetActivated());
        EXPECT_TRUE(read->GetAutoUpdatePositions());
        DeleteObject(read);
    }
    DeleteObject(written);
    LinkVersion2 two;
    OffMeshLink* upgraded = make();
    ReadThroughTree(*upgraded, "OffMeshLink", GenerateTree(two, "OffMeshLink"), WriteDirect(two));
    // The value 6, stored as m_NavMeshLayer, must arrive as the area.
    EXPECT_EQ(6u, upgraded->GetArea());
    DeleteObject(upgraded);
}
