/*
 * Exercises a path search that holds one request at a time and spreads its work over updates, each
 * with a budget of visited nodes. The tests build a small field mesh in memory, file a request,
 * pump the search until it leaves the in-progress state, then take the path by its id. The slot
 * stays occupied until the result is taken, cancelled or expired, so the order of these calls
 * decides what the next request gets.
 */
#include "Modules/navigation/crowd/SlicedPathSearch.h"

#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// A 16 × 16 quad field (x, z 0..16) and a one-quad island at x 32..33.
struct SearchField
{
    TiledNavMesh mesh;
    // The mesh works on these bytes in place, so they must stay put. When the outer vector grows
    // it moves the inner vectors, which keep their heap buffers.
    std::vector<std::vector<uint8_t>> blocks;
    int32_t instance = 0;
    SearchField()
    {
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 16;
        instance = mesh.AddInstance(2, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        GridTileDesc field;
        field.nx = field.nz = 16;
        field.size = 16;
        GridTileDesc island;
        // Tiles are 16 units wide, so column 2 starts at x 32. Column 1 stays empty and nothing
        // links the field to the island.
        island.tileX = 2;
        island.size = 16;
        for (const GridTileDesc& desc : {field, island})
        {
            blocks.push_back(BuildGridTile(desc));
            PolygonRef ref = 0;
            // EXPECT rather than ASSERT: a fatal assertion returns from its function, which a
            // constructor does not allow.
            EXPECT_FALSE(NavMeshStatusFailed(mesh.AddTileData(blocks.back().data(), int32_t(blocks.back().size()), 0, instance, &ref)));
        }
    }
    PolygonRef Nearest(const Vector3f& p) const
    {
        return mesh.FindNearestPolyInMesh(-1, p, Vector3f(0.5f, 1, 0.5f), nullptr);
    }
};
}

TEST(SlicedPathSearch, ServesOneRequestWithinItsBudget)
{
    SearchField field;
    SlicedPathSearch search;
    ASSERT_TRUE(search.Init(32, 4096, &field.mesh));
    PathQueryFilter filter;
    const Vector3f from(0.5f, 0, 0.5f), island(40, 0, 8);
    const int32_t id = search.Request(field.Nearest(from), field.Nearest(island), from, island, filter);
    ASSERT_NE(0, id);
    // The slot is taken, so a second request is refused with id 0, although its start and target
    // are valid.
    EXPECT_EQ(0, search.Request(field.Nearest(from), field.Nearest(from), from, from, filter));
    // The unreachable island makes the search visit all 256 quads: three updates of 100.
    int32_t used = 0;
    int updates = 0;
    // Zero does not count as in progress, hence the do-while: the first update has to run before
    // the status means anything.
    NavMeshStatus status = 0;
    do
    {
        status = search.Update(100, &used);
        ++updates;
        EXPECT_LE(used, 100);
    } while (NavMeshStatusInProgress(status));
    // 100 + 100 + 56 visits make up the 256 quads.
    EXPECT_EQ(3, updates);
    EXPECT_TRUE(NavMeshStatusSucceeded(status));
    EXPECT_NE(0u, status & kNavMeshPartialResult);
    EXPECT_GT(search.GetPathSize(id), 0);
    EXPECT_EQ(0, search.GetPathSize(id + 1));
    std::vector<PolygonRef> path(64);
    int32_t count = 0, version = 0;
    Vector3f end;
    // A foreign id must fail without consuming the result, since the next line still takes it with
    // the right one.
    EXPECT_TRUE(NavMeshStatusFailed(search.TakePath(id + 1, path.data(), 64, &count, &end, &version)));
    EXPECT_FALSE(NavMeshStatusFailed(search.TakePath(id, path.data(), 64, &count, &end, &version)));
    EXPECT_EQ(int32_t(field.mesh.GetOffMeshChangeCounter()), version);
    // The end is the point that was asked for, even though the partial path cannot reach it.
    EXPECT_EQ(island, end);
    EXPECT_EQ(0, search.GetRequestId());
}

TEST(SlicedPathSearch, UntakenResultsExpireAndNodeShortagesGoStale)
{
    SearchField field;
    SlicedPathSearch search;
    // Corner to corner takes at least 31 edge-connected quads (15 + 15 + 1), more than 16 nodes
    // can hold.
    ASSERT_TRUE(search.Init(32, 16, &field.mesh));
    PathQueryFilter filter;
    const Vector3f from(0.5f, 0, 0.5f), to(15.5f, 0, 15.5f);
    int32_t id = search.Request(field.Nearest(from), field.Nearest(to), from, to, filter);
    // The large budget makes the node pool, not the budget, end the search within one update.
    NavMeshStatus status = search.Update(10000, nullptr);
    ASSERT_FALSE(NavMeshStatusInProgress(status));
    EXPECT_NE(0u, status & kNavMeshOutOfNodes);
    std::vector<PolygonRef> path(64);
    // Starts at 7 so that the 0 checked below must have been written by TakePath.
    int32_t count = 0, version = 7;
    Vector3f end;
    ASSERT_FALSE(NavMeshStatusFailed(search.TakePath(id, path.data(), 64, &count, &end, &version)));
    EXPECT_EQ(0, version);

    // A finished search nobody takes is dropped at the third update that finds it done.
    id = search.Request(field.Nearest(from), field.Nearest(from), from, from, filter);
    // This update completes the search. The next three find it done, and the last of them drops
    // it.
    search.Update(100, nullptr);
    search.Update(100, nullptr);
    search.Update(100, nullptr);
    EXPECT_EQ(id, search.GetRequestId());
    search.Update(100, nullptr);
    EXPECT_EQ(0, search.GetRequestId());

    // A filter change while it runs makes the delivered path stale.
    id = search.Request(field.Nearest(from), field.Nearest(to), from, to, filter);
    // A budget of one leaves the search running, so the drop below lands in the middle of it.
    search.Update(1, nullptr);
    search.DropPartialResult(id);
    while (NavMeshStatusInProgress(search.Update(100, nullptr)))
    {
    }
    search.TakePath(id, path.data(), 64, &count, &end, &version);
    EXPECT_EQ(0, version);
}

// The ids run through every 32-bit value but 0: past the largest comes the smallest,
// past -1 comes 1.
TEST(SlicedPathSearch, RequestIdsSkipZeroAndWrapAroundTheWholeRange)
{
    SearchField field;
    SlicedPathSearch search;
    ASSERT_TRUE(search.Init(32, 64, &field.mesh));
    PathQueryFilter filter;
    const Vector3f at(0.5f, 0, 0.5f);
    const struct
    {
        int32_t first;
        std::vector<int32_t> ids;
    } cases[] = {
        { -1, { -1, 1, 2 } },
        { INT32_MAX, { INT32_MAX, INT32_MIN, INT32_MIN + 1 } },
    };
    for (const auto& c : cases)
    {
        // The value set here is itself the first id handed out, not the one before it.
        search.SetNextRequestId(c.first);
        std::vector<int32_t> ids;
        for (int i = 0; i < 3; ++i)
        {
            ids.push_back(search.Request(field.Nearest(at), field.Nearest(at), at, at, filter));
            // Frees the slot; otherwise the next request would be refused with 0.
            search.Cancel();
        }
        EXPECT_EQ(c.ids, ids) << "from " << c.first;
    }
}
