/*
 * Feeds hand-built navigation mesh tiles to the block validator, the two byte-order converters and
 * TiledNavMesh::AddTileData, and checks what each accepts or refuses. A test takes a good block
 * from BuildGridTile, changes its length, its byte order or single fields, and compares the status
 * and often the bytes or the mesh afterwards. The two converters depend on each other: the body
 * swap needs a native header, so leaving native order means body first, and coming back means
 * header first.
 */
#include "Modules/navigation/NavMeshTileData.h"

#include "Modules/navigation/NavMeshTypes.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

TEST(NavMeshTileData, HeaderOnlyBlockIsAValidEmptyTile)
{
    GridTileDesc desc;
    desc.nx = 0;
    desc.nz = 0;
    std::vector<uint8_t> block = BuildGridTile(desc);
    // A grid of zero quads still has one vertex; drop it for the bare header.
    TileHeader(block).vertCount = 0;
    // 72 bytes leave just the header. The vertex count has to be zero by then, since the length
    // must match what the header's counts add up to, to the byte.
    block.resize(72);
    EXPECT_EQ(kNavMeshSuccess, ValidateNavMeshTileData(block.data(), block.size()));
    TiledNavMesh mesh;
    PolygonRef ref = 0;
    // Instance 7 was not registered beforehand, yet the add succeeds, and even a tile without
    // polygons gets a non-zero reference.
    EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(block.data(), 72, 0, 7, &ref));
    EXPECT_NE(0u, ref);
    EXPECT_TRUE(NavMeshDataSwapEndian(block.data(), block.size()));
}

TEST(NavMeshTileData, SizeCheckRefusesAByteMoreOrLess)
{
    GridTileDesc desc;
    desc.nx = 2;
    desc.nz = 2;
    for (int delta : {-1, 1})
    {
        std::vector<uint8_t> block = BuildGridTile(desc);
        const std::vector<uint8_t> original = block;
        block.resize(size_t(int(block.size()) + delta));
        // Taken after the resize, so the comparison below covers the shortened or padded block,
        // while original still gives the right length.
        const std::vector<uint8_t> before = block;
        EXPECT_EQ(kNavMeshFailure, ValidateNavMeshTileData(block.data(), block.size())) << delta;
        EXPECT_FALSE(NavMeshDataSwapEndian(block.data(), block.size())) << delta;
        // A byte short is left alone; a byte more has its sections converted all the same.
        std::vector<uint8_t> expected = before;
        if (delta > 0)
            ASSERT_TRUE(NavMeshDataSwapEndian(expected.data(), original.size()));
        EXPECT_EQ(expected, block) << delta;
        // A second swap with the right length puts the body back in native order, so the add below
        // is refused for its size and not for reversed contents.
        if (delta > 0)
            ASSERT_TRUE(NavMeshDataSwapEndian(block.data(), original.size()));
        TiledNavMesh mesh;
        EXPECT_EQ(kNavMeshFailure, mesh.AddTileData(block.data(), int32_t(block.size()), 0, 1, nullptr)) << delta;
    }
}

TEST(NavMeshTileData, HeaderSwapsBackAndRefusesAHalfSwappedHeader)
{
    GridTileDesc desc;
    desc.nx = 3;
    desc.nz = 2;
    desc.bvTree = true;
    std::vector<uint8_t> block = BuildGridTile(desc);
    const std::vector<uint8_t> original = block;
    ASSERT_TRUE(NavMeshHeaderSwapEndian(block.data(), block.size()));
    EXPECT_NE(original, block);
    ASSERT_TRUE(NavMeshHeaderSwapEndian(block.data(), block.size()));
    EXPECT_EQ(original, block);

    // Native magic with a byte-reversed version.
    std::vector<uint8_t> half = original;
    // Magic and version must agree on the byte order. A header where they differ is neither native
    // nor foreign, and is refused with no byte changed.
    const uint32_t reversedVersion = __builtin_bswap32(kNavMeshTileVersion);
    memcpy(half.data() + 4, &reversedVersion, 4);
    const std::vector<uint8_t> before = half;
    EXPECT_FALSE(NavMeshHeaderSwapEndian(half.data(), half.size()));
    EXPECT_EQ(before, half);

    // A whole block to the other byte order (body first, then header) and back.
    std::vector<uint8_t> foreign = original;
    ASSERT_TRUE(NavMeshDataSwapEndian(foreign.data(), foreign.size()));
    ASSERT_TRUE(NavMeshHeaderSwapEndian(foreign.data(), foreign.size()));
    EXPECT_EQ(0x56414E44u, *reinterpret_cast<const uint32_t*>(foreign.data()));
    EXPECT_FALSE(NavMeshDataSwapEndian(foreign.data(), foreign.size())); // header not native
    ASSERT_TRUE(NavMeshHeaderSwapEndian(foreign.data(), foreign.size()));
    ASSERT_TRUE(NavMeshDataSwapEndian(foreign.data(), foreign.size()));
    EXPECT_EQ(original, foreign);
}

TEST(NavMeshTileData, HeaderStatusesOfTheConsumerCheck)
{
    GridTileDesc desc;
    std::vector<uint8_t> block = BuildGridTile(desc);
    TiledNavMesh mesh;
    std::vector<uint8_t> magic = block;
    magic[0] ^= 1;
    // A wrong magic and a wrong version have a status of their own; a length that does not fit the
    // counts gives the plain failure 0x80000000.
    EXPECT_EQ(0x80000001u, mesh.AddTileData(magic.data(), int32_t(magic.size()), 0, 1, nullptr));
    std::vector<uint8_t> version = block;
    TileHeader(version).version = 15;
    EXPECT_EQ(0x80000002u, mesh.AddTileData(version.data(), int32_t(version.size()), 0, 1, nullptr));
    EXPECT_EQ(0x80000000u, mesh.AddTileData(block.data(), int32_t(block.size()) - 4, 0, 1, nullptr));
    EXPECT_EQ(nullptr, mesh.FindInstance(1));
}

// Indices a file carries are checked before anything links: each corruption fails
// with 0x80000000 and leaves the mesh without the tile.
TEST(NavMeshTileData, CorruptIndicesAreRefusedAtAdd)
{
    struct Case
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    };
    // The 2 × 2 grid used below has 4 polygons, 9 vertices and 8 detail triangles. So vertex 9 is
    // one past the last index 8, triBase 7 plus two triangles ends at 9 of 8, and corner 4 is one
    // past a quad's corners 0 to 3. Neighbour entries count from one: 4 would still name the last
    // polygon, 5 is the first bad value.
    const Case cases[] = {
        {"vertex past vertCount", [](std::vector<uint8_t>& b) { TilePolys(b)[1].verts[2] = uint16_t(TileHeader(b).vertCount); }},
        {"internal neighbour past polyCount", [](std::vector<uint8_t>& b) { TilePolys(b)[0].neis[2] = uint16_t(TileHeader(b).polyCount + 1); }},
        {"vertCount 2", [](std::vector<uint8_t>& b) { TilePolys(b)[0].vertCount = 2; }},
        {"vertCount 7", [](std::vector<uint8_t>& b) { TilePolys(b)[0].vertCount = 7; }},
        {"area 32", [](std::vector<uint8_t>& b) { TilePolys(b)[3].area = 32; }},
        {"detail vertices outside", [](std::vector<uint8_t>& b) { TileDetails(b)[2].vertCount = 1; }},
        {"detail triangles outside", [](std::vector<uint8_t>& b) { TileDetails(b)[3].triBase = 7; }},
        {"triangle corner outside", [](std::vector<uint8_t>& b) { TileDetailTris(b)[1] = 4; }},
        {"BV leaf past polyCount", [](std::vector<uint8_t>& b) { TileBVNodes(b)[2].i = 9; }},
        {"BV skip past the tree", [](std::vector<uint8_t>& b) { TileBVNodes(b)[0].i = -9; }},
    };
    GridTileDesc desc;
    desc.nx = 2;
    desc.nz = 2;
    desc.bvTree = true;
    for (const Case& c : cases)
    {
        // A fresh block and mesh for each case keep one corruption from hiding another.
        std::vector<uint8_t> block = BuildGridTile(desc);
        c.corrupt(block);
        TiledNavMesh mesh;
        PolygonRef ref = 0;
        EXPECT_EQ(kNavMeshFailure, mesh.AddTileData(block.data(), int32_t(block.size()), 0, 1, &ref)) << c.name;
        EXPECT_EQ(0u, ref) << c.name;
        EXPECT_EQ(nullptr, mesh.FindInstance(1)) << c.name;
    }
    // The same grid undamaged is accepted, so the refusals above come from the corruptions and not
    // from the grid.
    std::vector<uint8_t> intact = BuildGridTile(desc);
    TiledNavMesh mesh;
    EXPECT_EQ(kNavMeshSuccess, mesh.AddTileData(intact.data(), int32_t(intact.size()), 0, 1, nullptr));
}
