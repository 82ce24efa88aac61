/*
 * Exercises off-mesh links, which let a path jump between polygons that share no border. Most
 * checks start from two islands with a gap between them, add a link across it, and then read the
 * link's record, the mesh's link chains, a path search or the crossing points. They pin down how
 * ends attach within a climb limit, what happens to a link when the tile under one end goes away
 * and returns, how refs behave once a link is removed, and how many links one mesh can hold.
 */
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"

#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Two 4 × 4 islands of unit quads, tiles (0, 0) and (2, 0) of one instance: no border
// joins them.
struct Islands
{
    // The tile blocks are members so their bytes stay available after the constructor; the
    // reconnect test adds the east block a second time.
    TiledNavMesh mesh;
    std::vector<uint8_t> west, east;
    PolygonRef westRef = 0, eastRef = 0;

    Islands()
    {
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        // Four cells of size 1 make a tile 4 units wide, so the west island covers x 0 to 4 and
        // the east one, at tile x 2, covers 8 to 12.
        settings.tileSize = 4;
        settings.agentRadius = 0.5f;
        settings.agentClimb = 0.4f;
        const int32_t id = mesh.AddInstance(2, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        GridTileDesc desc;
        desc.nx = desc.nz = 4;
        west = BuildGridTile(desc);
        desc.tileX = 2;
        east = BuildGridTile(desc);
        EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(west.data(), int32_t(west.size()), 0, id, &westRef));
        EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(east.data(), int32_t(east.size()), 0, id, &eastRef));
    }

    // Looks in one direction only: it walks the chain that starts at from until a negative next
    // index ends it. A two-way connection needs a second call with the arguments swapped.
    bool Links(PolygonRef from, PolygonRef to) const
    {
        for (const PolyLink* link = mesh.FirstLinkOf(from); link != nullptr; link = link->next >= 0 ? &mesh.GetLink(link->next) : nullptr)
            if (link->ref == to)
                return true;
        return false;
    }
};

// Sets just the ends and the direction; a caller that wants a wide link sets width on the result.
OffMeshLinkParams Link(const Vector3f& start, const Vector3f& end, bool bidirectional)
{
    OffMeshLinkParams params;
    params.start = start;
    params.end = end;
    params.bidirectional = bidirectional ? 1 : 0;
    return params;
}

int s_CapacityErrors = 0;
// Counts only the exact capacity message, so other log output cannot disturb the total. The null
// check comes first because a std::string must not be built from a null pointer.
void CountCapacityErrors(void*, const LogMessageData& record, LogType, bool)
{
    if (record.m_Message != nullptr && std::string(record.m_Message) == "Failed to allocate OffMeshLink. Exceeding maximum count of 65535.")
        ++s_CapacityErrors;
}
}

TEST(OffMeshLink, OneWayLinksAndClimb)
{
    Islands islands;
    const uint32_t counter = islands.mesh.GetOffMeshChangeCounter();
    const PolygonRef oneWay = islands.mesh.AddOffMeshLink(Link(Vector3f(3.5f, 0, 1.5f), Vector3f(8.5f, 0, 1.5f), false), 0.5f, 0.4f);
    ASSERT_NE(0u, oneWay);
    EXPECT_EQ(counter + 1, islands.mesh.GetOffMeshChangeCounter());
    const OffMeshLinkRecord* record = islands.mesh.OffMeshLinkFromRef(oneWay);
    // Quads are numbered row by row, four to a row: (3.5, 1.5) is column 3 of row 1, 1 * 4 + 3 =
    // 7, and (8.5, 1.5) is column 0 of row 1 in the east tile, 4. OR-ing that index into the
    // tile's ref gives the polygon's ref.
    const PolygonRef under = islands.westRef | 7, over = islands.eastRef | 4;
    EXPECT_EQ(under, record->startPoly);
    EXPECT_EQ(over, record->endPoly);
    EXPECT_TRUE(islands.Links(under, oneWay));
    // This missing entry link is what makes the connection one-way; the link itself still leads on
    // to its end polygon.
    EXPECT_FALSE(islands.Links(over, oneWay));
    EXPECT_TRUE(islands.Links(oneWay, over));

    // A path leaves through the end but cannot enter by it.
    NavQuery query;
    ASSERT_EQ(kNavMeshSuccess, query.InitQuery(&islands.mesh, 256));
    PathQueryFilter filter;
    std::vector<PolygonRef> path(32);
    int nodes = 0, count = 0;
    NavMeshStatus status = query.BeginPathSearch(islands.westRef | 0, islands.eastRef | 15, Vector3f(0.5f, 0, 0.5f), Vector3f(11.5f, 0, 3.5f), &filter);
    // The search is sliced: each call does a bounded amount of work, so it is repeated until the
    // status is no longer in progress, and only then is it ended and its path copied.
    while (NavMeshStatusInProgress(status))
        status = query.StepPathSearch(64, nullptr);
    EXPECT_EQ(kNavMeshSuccess, query.EndPathSearch(&nodes));
    query.CopySearchPath(path.data(), &count, 32);
    // Drops the unused tail so that the find below sees only real path entries.
    path.resize(size_t(count));
    ASSERT_GT(count, 2);
    EXPECT_NE(path.end(), std::find(path.begin(), path.end(), oneWay));
    Vector3f points[32];
    uint8_t flags[32];
    PolygonRef refs[32];
    int corners = 0;
    ASSERT_EQ(kNavMeshSuccess, query.BuildStraightPath(Vector3f(0.5f, 0, 0.5f), Vector3f(11.5f, 0, 3.5f), path.data(), count, points, flags, refs, &corners, 32));
    int onLink = 0;
    for (int i = 0; i < corners; ++i)
        onLink += flags[i] == 4 && refs[i] == oneWay ? 1 : 0;
    EXPECT_EQ(1, onLink);

    status = query.BeginPathSearch(islands.eastRef | 15, islands.westRef | 0, Vector3f(11.5f, 0, 3.5f), Vector3f(0.5f, 0, 0.5f), &filter);
    while (NavMeshStatusInProgress(status))
        status = query.StepPathSearch(64, nullptr);
    // The link cannot be entered from the east, so the goal is out of reach; the search still
    // succeeds but marks its path as partial.
    EXPECT_EQ(kNavMeshSuccess | kNavMeshPartialResult, query.EndPathSearch(&nodes));

    // An end 0.1 above the mesh with climb 0.05 stays unconnected; with climb 0.1 it joins.
    for (const float climb : {0.05f, 0.1f})
    {
        const PolygonRef raised = islands.mesh.AddOffMeshLink(Link(Vector3f(1.5f, 0, 1.5f), Vector3f(9.5f, 0.1f, 1.5f), true), 0.5f, climb);
        const OffMeshLinkRecord* r = islands.mesh.OffMeshLinkFromRef(raised);
        EXPECT_NE(0u, r->startPoly) << climb;
        // The threshold 0.09 only sorts the two climb values apart. The second case has climb
        // equal to the height difference, which still joins.
        EXPECT_EQ(climb > 0.09f, r->endPoly != 0) << climb;
        // Removing the link in each pass keeps the two cases independent and shows that its ref
        // goes dead at once.
        EXPECT_EQ(kNavMeshSuccess, islands.mesh.RemoveOffMeshLink(raised));
        EXPECT_EQ(nullptr, islands.mesh.OffMeshLinkFromRef(raised));
        EXPECT_FALSE(islands.mesh.IsRefValid(raised));
    }

    // With both ends at one point there is no direction to normalize, and the axis falls back to
    // +z.
    const PolygonRef still = islands.mesh.AddOffMeshLink(Link(Vector3f(1.5f, 0, 1.5f), Vector3f(1.5f, 0, 1.5f), true), 0.5f, 0.4f);
    EXPECT_EQ(Vector3f(0, 0, 1), islands.mesh.OffMeshLinkFromRef(still)->axisForward);
}

TEST(OffMeshLink, RemovingATileDisconnectsAndAddingReconnects)
{
    Islands islands;
    const PolygonRef link = islands.mesh.AddOffMeshLink(Link(Vector3f(3.5f, 0, 1.5f), Vector3f(8.5f, 0, 1.5f), false), 0.5f, 0.4f);
    PolygonRef eastRef = islands.eastRef;
    ASSERT_EQ(kNavMeshSuccess, islands.mesh.RemoveTileData(eastRef, islands.mesh.GetTile(DecodeTileIndex(eastRef)).instanceID, nullptr, nullptr));
    // The link outlives the tile: its record stays readable and only the lost end is cleared.
    EXPECT_EQ(0u, islands.mesh.OffMeshLinkFromRef(link)->endPoly);
    EXPECT_FALSE(islands.Links(link, eastRef | 4));
    const int32_t instance = islands.mesh.GetInstances()[0]->id;
    // Adding the tile reattaches the waiting end without touching the link. eastRef is overwritten
    // here, so the next check does not depend on the tile getting its old ref back.
    ASSERT_EQ(kNavMeshSuccess, islands.mesh.AddTileData(islands.east.data(), int32_t(islands.east.size()), 0, instance, &eastRef));
    EXPECT_EQ(eastRef | 4, islands.mesh.OffMeshLinkFromRef(link)->endPoly);
}

TEST(OffMeshLink, CapacityIs65535Links)
{
    // No tiles are added: a link gets its ref and its slot even when neither end finds a polygon.
    TiledNavMesh mesh;
    s_CapacityErrors = 0;
    GetGlobalCallbacks().logMessage.Register(&CountCapacityErrors, nullptr);
    PolygonRef last = 0;
    for (int i = 0; i < 65535; ++i)
    {
        last = mesh.AddOffMeshLink(Link(Vector3f(0, 0, 0), Vector3f(1, 0, 0), true), 0.5f, 0.4f);
        ASSERT_NE(0u, last);
    }
    // One past the limit returns ref 0 and logs a single error.
    EXPECT_EQ(0u, mesh.AddOffMeshLink(Link(Vector3f(0, 0, 0), Vector3f(1, 0, 0), true), 0.5f, 0.4f));
    EXPECT_EQ(1, s_CapacityErrors);
    EXPECT_EQ(kNavMeshSuccess, mesh.RemoveOffMeshLink(last));
    const PolygonRef again = mesh.AddOffMeshLink(Link(Vector3f(0, 0, 0), Vector3f(1, 0, 0), true), 0.5f, 0.4f);
    EXPECT_NE(0u, again);
    // The freed slot is used again under the same polygon index, yet the ref differs, so the old
    // ref is refused below instead of removing the new link.
    EXPECT_NE(last, again);
    EXPECT_EQ(DecodePolyIndex(last), DecodePolyIndex(again));
    EXPECT_EQ(kNavMeshFailure | kNavMeshInvalidParam, mesh.RemoveOffMeshLink(last));
    GetGlobalCallbacks().logMessage.Unregister(&CountCapacityErrors, nullptr);
}

TEST(OffMeshLink, CrossingPointsOfPointAndWideLinks)
{
    Islands islands;
    // Quads 11 and 8 cover z 2 to 3 on the facing sides of the gap, quads 7 and 4 cover z 1 to 2.
    const PolygonRef westEdge = islands.westRef | 11, westLower = islands.westRef | 7;
    const PolygonRef eastEdge = islands.eastRef | 8, eastLower = islands.eastRef | 4;
    Vector3f entry, exit;

    // A point link gives its two ends, in the order the agent crosses.
    const PolygonRef point = islands.mesh.AddOffMeshLink(Link(Vector3f(3.5f, 0, 1.5f), Vector3f(8.5f, 0, 1.5f), true), 0.5f, 0.4f);
    // Crossing from east to west makes the link's end the entry and its start the exit.
    ASSERT_EQ(kNavMeshSuccess, islands.mesh.GetOffMeshLinkCrossing(eastLower, point, westLower, Vector3f(9, 0, 1), &entry, &exit));
    EXPECT_EQ(Vector3f(8.5f, 0, 1.5f), entry);
    EXPECT_EQ(Vector3f(3.5f, 0, 1.5f), exit);

    // A two-unit wide link: its start strip runs from z 3 down to z 1 at x 3.5, its end strip
    // from z 1 up to z 3 at x 8.5, each half over one row of quads.
    OffMeshLinkParams params = Link(Vector3f(3.5f, 0, 2), Vector3f(8.5f, 0, 2), true);
    params.width = 2;
    const PolygonRef wide = islands.mesh.AddOffMeshLink(params, 0.5f, 0.4f);
    ASSERT_NE(0u, wide);
    // The two halves of a strip meet at 127/255 of its length, not at 0.5. As 2 * half is 0.99608,
    // that is z 2.00392 on the start strip and 1.99608 on the end strip.
    const float half = 127.0f / 255.0f;
    struct Case
    {
        PolygonRef from, to;
        Vector3f agent;
        float entryZ, exitZ;
    };
    // The entry is the agent's z clamped to the entry polygon's part of the strip; the exit is
    // that entry z clamped again on the other side. The second case shows the order: the agent's
    // own 1.2 would give an exit of 1.99608, not 2.00392.
    const Case cases[] = {
        {westEdge, eastEdge, Vector3f(3.2f, 5, 2.6f), 2.6f, 2.6f},            // straight across, x and z only
        {westEdge, eastEdge, Vector3f(3.5f, 0, 1.2f), 3 - 2 * half, 3 - 2 * half}, // clamped into the entry's range
        {westEdge, eastLower, Vector3f(3.5f, 0, 2.6f), 2.6f, 1 + 2 * half},  // the exit clamped into its own
        {westLower, eastEdge, Vector3f(3.5f, 0, -9), 1, 1 + 2 * half},          // beyond the strip's far end
        {eastLower, westEdge, Vector3f(8.5f, 0, 1.5f), 1.5f, 3 - 2 * half},     // entering by the end
    };
    for (const Case& c : cases)
    {
        ASSERT_EQ(kNavMeshSuccess, islands.mesh.GetOffMeshLinkCrossing(c.from, wide, c.to, c.agent, &entry, &exit)) << c.agent.z;
        const bool fromWest = c.from == westEdge || c.from == westLower;
        EXPECT_NEAR(fromWest ? 3.5f : 8.5f, entry.x, 1e-5f);
        EXPECT_NEAR(fromWest ? 8.5f : 3.5f, exit.x, 1e-5f);
        EXPECT_EQ(0.0f, entry.y);
        EXPECT_NEAR(c.entryZ, entry.z, 1e-5f) << c.agent.z;
        EXPECT_NEAR(c.exitZ, exit.z, 1e-5f) << c.agent.z;
    }

    // Failures: an unknown link, a polygon left or reached that the link does not join.
    struct Failure
    {
        PolygonRef from, link, to;
        NavMeshStatus status;
    };
    // The status tells the causes apart: a ref that names no link adds the invalid-parameter bit,
    // while a real link that does not join the given polygon is a plain failure.
    const Failure failures[] = {
        {westEdge, wide + (PolygonRef(1) << 48), eastEdge, kNavMeshFailure | kNavMeshInvalidParam},
        {westEdge, westEdge, eastEdge, kNavMeshFailure | kNavMeshInvalidParam},
        {islands.westRef | 0, wide, eastEdge, kNavMeshFailure},
        {westEdge, wide, islands.eastRef | 15, kNavMeshFailure},
        {westLower, point, islands.eastRef | 0, kNavMeshFailure},
    };
    for (const Failure& f : failures)
        EXPECT_EQ(f.status, islands.mesh.GetOffMeshLinkCrossing(f.from, f.link, f.to, Vector3f(3.5f, 0, 2), &entry, &exit));
    EXPECT_EQ(0x80000000u, uint32_t(kNavMeshFailure));
    EXPECT_EQ(0x80000008u, uint32_t(kNavMeshFailure | kNavMeshInvalidParam));
}
