/*
 * Checks how the tiled mesh names, links, replaces and places its tiles. Each test adds an
 * instance, feeds it blocks of tile bytes built in memory and then reads back references, links or
 * grid cells. A reference combines a salt, a tile index and a polygon index, so it stops resolving
 * once its tile is removed. The mesh works on the caller's bytes, which is why each test keeps its
 * blocks alive beside the mesh. Links between tiles depend on the instance, the grid cell and the
 * height at the shared border.
 */
#include "Modules/navigation/TiledNavMesh.h"

#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

namespace
{
// A tile's world width is the product of the two: GridSettings(0.5f, 8) gives tiles 4 units wide.
NavMeshBuildSettings GridSettings(float cellSize, int tileSize)
{
    NavMeshBuildSettings settings;
    settings.cellSize = cellSize;
    settings.tileSize = tileSize;
    return settings;
}

// The fields of one mesh link that the tests compare, copied out so that they can be filtered and
// counted apart from the mesh's own chain.
struct LinkSummary
{
    PolygonRef target;
    int edge;
    // 0xFF for a link within the tile; across borders, 0 faces +x and 4 faces -x.
    int side;
    // With bmax, the linked stretch of the edge, where 0..255 spans its whole length.
    int bmin;
    int bmax;
};

std::vector<LinkSummary> LinksOf(const TiledNavMesh& mesh, PolygonRef ref)
{
    std::vector<LinkSummary> out;
    // Links form a chain by index, not by pointer: a negative next ends it, and a polygon without
    // links gives null at once.
    for (const PolyLink* link = mesh.FirstLinkOf(ref); link != nullptr; link = link->next >= 0 ? &mesh.GetLink(link->next) : nullptr)
        out.push_back(LinkSummary{link->ref, link->edge, link->side, link->bmin, link->bmax});
    return out;
}
}

TEST(TiledNavMesh, PolygonRefFieldsAndInternalLinks)
{
    TiledNavMesh mesh;
    const int32_t id = mesh.AddInstance(1, GridSettings(1, 4), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    GridTileDesc desc;
    desc.nx = 2;
    desc.nz = 1;
    std::vector<uint8_t> block = BuildGridTile(desc);
    PolygonRef tileRef = 0;
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &tileRef));
    // Salts start at 1, so the first tile's reference differs from 0, which means no polygon.
    EXPECT_EQ(1u, DecodeSalt(tileRef));
    EXPECT_EQ(0u, DecodeTileIndex(tileRef));
    EXPECT_EQ(0u, DecodePolyIndex(tileRef));
    // The salt sits from bit 48 up; tile index, type and polygon index are all 0 here.
    EXPECT_EQ(0x0001000000000000ull, tileRef);
    // Tile index 3 starts at bit 20 (0x300000) and polygon 5 fills the low bits; the type lies
    // between them, at bit 16.
    EXPECT_EQ(0x0002000000300005ull, EncodePolyRef(2, 3, 0, 5));
    EXPECT_EQ(0x0001FFFFFFF10007ull, EncodePolyRef(1, kOffMeshTileIndex, kPolyTypeOffMeshLink, 7));
    EXPECT_TRUE(IsOffMeshRef(EncodePolyRef(1, kOffMeshTileIndex, kPolyTypeOffMeshLink, 7)));

    // A tile reference has polygon index 0, so or-ing in an index names that polygon of the tile.
    const PolygonRef p0 = tileRef | 0, p1 = tileRef | 1;
    EXPECT_TRUE(mesh.IsRefValid(p0));
    // The 2 by 1 grid has polygons 0 and 1 only.
    EXPECT_FALSE(mesh.IsRefValid(tileRef | 2));
    const std::vector<LinkSummary> links = LinksOf(mesh, p0);
    ASSERT_EQ(1u, links.size());
    EXPECT_EQ(p1, links[0].target);
    // Edge 2 is the +x edge, the one that polygon 0 shares with polygon 1.
    EXPECT_EQ(2, links[0].edge);
    EXPECT_EQ(0xFF, links[0].side);
    EXPECT_EQ(0, mesh.GetTile(0).transformed);

    const NavMeshTile* tile = nullptr;
    const NavMeshPoly* poly = nullptr;
    // Reference 0 fails plainly, while a malformed or outdated one also carries the
    // invalid-parameter flag.
    EXPECT_EQ(kNavMeshFailure, mesh.ResolveRef(0, &tile, &poly));
    EXPECT_EQ(kNavMeshFailure | kNavMeshInvalidParam, mesh.ResolveRef(EncodePolyRef(1, 9, 0, 0), &tile, &poly));
    // Tile 0 exists, but its salt is 1, so a reference with salt 2 does not match it.
    EXPECT_EQ(kNavMeshFailure | kNavMeshInvalidParam, mesh.ResolveRef(EncodePolyRef(2, 0, 0, 0), &tile, &poly));
}

TEST(TiledNavMesh, TheChangeCounterSkipsTheValuesStampsReadAsMinusOneAndZero)
{
    TiledNavMesh mesh;
    const int32_t id = mesh.AddInstance(1, GridSettings(1, 4), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    GridTileDesc desc;
    std::vector<uint8_t> block = BuildGridTile(desc);
    // Pairs of the counter before and after one tile is added. From 0xFFFFFFFE the next values
    // would be 0xFFFFFFFF and 0; both are skipped, giving 1.
    const uint32_t cases[][2] = {{0xFFFFFFFDu, 0xFFFFFFFEu}, {0xFFFFFFFEu, 1u}, {0xFFFFFFFFu, 1u}, {1u, 2u}};
    for (const auto& c : cases)
    {
        mesh.SetOffMeshChangeCounter(c[0]);
        PolygonRef ref = 0;
        ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &ref));
        EXPECT_EQ(c[1], mesh.GetOffMeshChangeCounter()) << c[0];
        // Takes the tile out again so that the next round can add the same block to the same cell.
        ASSERT_EQ(kNavMeshSuccess, mesh.RemoveTileData(ref, id, nullptr, nullptr));
    }
}

TEST(TiledNavMesh, RemovedTileReferenceFailsUntilTheSaltGoesRound)
{
    TiledNavMesh mesh;
    const int32_t id = mesh.AddInstance(1, GridSettings(1, 4), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    GridTileDesc desc;
    std::vector<uint8_t> block = BuildGridTile(desc);
    PolygonRef first = 0;
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &first));
    uint8_t* handedBack = nullptr;
    int32_t size = 0;
    ASSERT_EQ(kNavMeshSuccess, mesh.RemoveTileData(first, id, &handedBack, &size));
    // The mesh returns the very pointer it was given, so the caller keeps ownership of the bytes.
    EXPECT_EQ(block.data(), handedBack);
    EXPECT_EQ(int32_t(block.size()), size);
    // The first removal already changed the slot's salt, so the same reference no longer matches.
    EXPECT_EQ(kNavMeshFailure | kNavMeshInvalidParam, mesh.RemoveTileData(first, id, nullptr, nullptr));
    int cycles = 0;
    PolygonRef ref = 0;
    // Each round reuses the freed slot with its next salt. The bound of 70000 ends the loop should
    // the first reference not come back.
    do
    {
        ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &ref));
        ++cycles;
        if (ref == first)
            break;
        // Until the salt comes round, the old reference must not resolve to the new tile in the
        // same slot.
        EXPECT_FALSE(mesh.IsRefValid(first | 0));
        ASSERT_EQ(kNavMeshSuccess, mesh.RemoveTileData(ref, id, nullptr, nullptr));
    } while (cycles < 70000);
    // A 16-bit salt without 0 has 65535 values. The first add of the loop gets salt 2, the 65534th
    // gets 65535 and the 65535th gets 1 again.
    EXPECT_EQ(65535, cycles);
    // Validity rests on the bits alone, so a reference kept through a whole cycle is accepted
    // again.
    EXPECT_TRUE(mesh.IsRefValid(first | 0));
}

// Two tiles in one cell: the grid names the newer; removing the older must leave it.
TEST(TiledNavMesh, RemovingTheOlderTileOfACellKeepsTheNewerReachable)
{
    // Both tiles are built from the same description, so only their references and storage tell
    // them apart.
    TiledNavMesh mesh;
    const int32_t id = mesh.AddInstance(2, GridSettings(1, 4), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    GridTileDesc desc;
    std::vector<uint8_t> older = BuildGridTile(desc);
    std::vector<uint8_t> newer = BuildGridTile(desc);
    PolygonRef olderRef = 0, newerRef = 0;
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(older.data(), int32_t(older.size()), 0, id, &olderRef));
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(newer.data(), int32_t(newer.size()), 0, id, &newerRef));
    // This pointer is used across both removals below; removing tiles does not move the instance.
    const NavMeshInstance* instance = mesh.FindInstance(id);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(mesh.TileFromRef(newerRef), mesh.GetTileAt(*instance, 0, 0));
    ASSERT_EQ(kNavMeshSuccess, mesh.RemoveTileData(olderRef, id, nullptr, nullptr));
    EXPECT_EQ(mesh.TileFromRef(newerRef), mesh.GetTileAt(*instance, 0, 0));
    ASSERT_EQ(kNavMeshSuccess, mesh.RemoveTileData(newerRef, id, nullptr, nullptr));
    // The older tile went first, so nothing is left to take the cell.
    EXPECT_EQ(nullptr, mesh.GetTileAt(*instance, 0, 0));
}

TEST(TiledNavMesh, BordersLinkBothWaysWithinCellSize)
{
    struct Case
    {
        float heightB;
        bool linked;
    };
    // The limit is the cell size of 0.5: a step of 0.4 at the border still links, one of 0.6 does
    // not.
    for (const Case c : {Case{0.0f, true}, Case{0.4f, true}, Case{0.6f, false}})
    {
        TiledNavMesh mesh;
        const int32_t id = mesh.AddInstance(2, GridSettings(0.5f, 8), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        GridTileDesc a;
        a.nx = 1;
        a.nz = 2;
        GridTileDesc b = a;
        b.tileX = 1;
        b.nz = 1;
        b.height = c.heightB;
        std::vector<uint8_t> blockA = BuildGridTile(a);
        std::vector<uint8_t> blockB = BuildGridTile(b);
        PolygonRef refA = 0, refB = 0;
        ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(blockA.data(), int32_t(blockA.size()), 0, id, &refA));
        ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(blockB.data(), int32_t(blockB.size()), 0, id, &refB));
        // Polygon 0 of A covers z 0..2 of B's z 0..4 edge, polygon 1 covers 2..4.
        std::vector<LinkSummary> fromB;
        // Side 0xFF marks links inside a tile, such as the one between A's two polygons, and is
        // left out here.
        for (const LinkSummary& link : LinksOf(mesh, refB | 0))
            if (link.side != 0xFF)
                fromB.push_back(link);
        std::vector<LinkSummary> fromA0;
        for (const LinkSummary& link : LinksOf(mesh, refA | 0))
            if (link.side != 0xFF)
                fromA0.push_back(link);
        if (!c.linked)
        {
            EXPECT_TRUE(fromB.empty()) << c.heightB;
            EXPECT_TRUE(fromA0.empty()) << c.heightB;
            continue;
        }
        ASSERT_EQ(1u, fromA0.size()) << c.heightB;
        EXPECT_EQ(refB | 0, fromA0[0].target);
        EXPECT_EQ(0, fromA0[0].side);
        EXPECT_EQ(2, fromA0[0].edge);
        // A|0's edge (z 0..2) lies wholly within B's (z 0..4), so the link covers all of it.
        EXPECT_EQ(0, fromA0[0].bmin);
        EXPECT_EQ(255, fromA0[0].bmax);
        ASSERT_EQ(2u, fromB.size()) << c.heightB;
        // The split at z 2 is half of the edge: 0.5 * 255 = 127.5, cut to 127. Both links share
        // that value, so no gap opens between them.
        for (const LinkSummary& link : fromB)
        {
            EXPECT_EQ(4, link.side);
            EXPECT_EQ(0, link.edge);
            // B's -x edge runs from z 0 to z 4: each link covers half of it.
            if (link.target == (refA | 0))
                EXPECT_TRUE(link.bmin == 0 && link.bmax == 127) << link.bmin << " " << link.bmax;
            else
                EXPECT_TRUE(link.target == (refA | 1) && link.bmin == 127 && link.bmax == 255) << link.bmin << " " << link.bmax;
        }
    }
}

// A single edge takes at most four links to a neighbouring tile; a fifth touching polygon is left
// unlinked without the add failing.
TEST(TiledNavMesh, FiveTouchingPolygonsGiveFourLinks)
{
    TiledNavMesh mesh;
    const int32_t id = mesh.AddInstance(2, GridSettings(1, 5), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    GridTileDesc a;
    a.size = 5;
    GridTileDesc b = a;
    b.tileX = 1;
    // Five polygons, each 1 unit deep, face A's single edge, which is 5 units long.
    b.nz = 5;
    std::vector<uint8_t> blockA = BuildGridTile(a);
    std::vector<uint8_t> blockB = BuildGridTile(b);
    PolygonRef refA = 0;
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(blockA.data(), int32_t(blockA.size()), 0, id, &refA));
    // The reference output is optional.
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(blockB.data(), int32_t(blockB.size()), 0, id, nullptr));
    int border = 0;
    for (const LinkSummary& link : LinksOf(mesh, refA | 0))
        border += link.side == 0 ? 1 : 0;
    EXPECT_EQ(4, border);
}

TEST(TiledNavMesh, TilesOfOtherInstancesAndPlacementsStayApart)
{
    TiledNavMesh mesh;
    const int32_t first = mesh.AddInstance(1, GridSettings(1, 4), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    // Same grid settings, but placed 10 units along x, so its column 1 covers x 14..18 in the
    // world.
    const int32_t second = mesh.AddInstance(1, GridSettings(1, 4), Vector3f(10, 0, 0), Quaternionf(0, 0, 0, 1));
    EXPECT_NE(first, second);
    GridTileDesc a;
    GridTileDesc b = a;
    b.tileX = 1;
    std::vector<uint8_t> blockA = BuildGridTile(a);
    std::vector<uint8_t> blockB = BuildGridTile(b);
    PolygonRef refA = 0, refB = 0;
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(blockA.data(), int32_t(blockA.size()), 0, first, &refA));
    ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(blockB.data(), int32_t(blockB.size()), 0, second, &refB));
    // The tiles hold neighbouring grid columns, 0 and 1, yet columns count only within one
    // instance.
    EXPECT_TRUE(LinksOf(mesh, refA | 0).empty());
    EXPECT_EQ(0, mesh.TileFromRef(refA)->transformed);
    // The flag follows the instance's placement: clear for the identity, set for the shifted one.
    EXPECT_EQ(1, mesh.TileFromRef(refB)->transformed);
    Vector3f position;
    EXPECT_EQ(kNavMeshSuccess, mesh.GetInstanceTransform(second, &position, nullptr));
    EXPECT_EQ(Vector3f(10, 0, 0), position);
    // An unknown id fails before the null outputs matter.
    EXPECT_EQ(kNavMeshFailure, mesh.GetInstanceTransform(12345, nullptr, nullptr));
    // The tile's minimum in the world: offset 10 plus one tile width of 4.
    EXPECT_EQ(14.0f, mesh.FindInstance(second)->boundsMin.x);
}

// The instance table and every instance's tile grid are kept 16-byte aligned, through
// their growth, like the rest of the mesh's storage.
TEST(TiledNavMesh, InstanceTableAndGridsAreSixteenByteAligned)
{
    using Instances = std::remove_reference_t<decltype(std::declval<const TiledNavMesh&>().GetInstances())>;
    EXPECT_EQ(16u, Instances::GetAlignment());
    EXPECT_EQ(16u, decltype(NavMeshInstance::grid)::GetAlignment());
    TiledNavMesh mesh;
    std::vector<std::vector<uint8_t>> blocks;
    // Five instances with five tiles each, so that the table and the grids are checked after
    // growing, not just at their first size.
    for (int i = 0; i < 5; ++i)
    {
        const int32_t id = mesh.AddInstance(1, GridSettings(1, 4), Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        for (int x = 0; x < 5; ++x)
        {
            GridTileDesc desc;
            desc.tileX = x;
            // Keeps all 25 blocks until the end of the test, because the mesh still refers to
            // them.
            blocks.push_back(BuildGridTile(desc));
            PolygonRef ref = 0;
            ASSERT_EQ(kNavMeshSuccess, mesh.AddTileData(blocks.back().data(), int32_t(blocks.back().size()), 0, id, &ref));
        }
    }
    ASSERT_EQ(5u, mesh.GetInstances().size());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(mesh.GetInstances().data()) % 16);
    // The table holds pointers to the instances, so its own alignment says nothing about their
    // grids, which are checked one by one.
    for (const NavMeshInstance* instance : mesh.GetInstances())
    {
        // Columns 0..4 in a single row need five cells.
        EXPECT_EQ(5u, instance->grid.size());
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(instance->grid.data()) % 16);
    }
}
