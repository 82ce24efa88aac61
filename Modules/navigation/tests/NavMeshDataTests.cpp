/*
 * Covers the navigation mesh data object, its build settings, the tile grid of a bake and the
 * manager that loads the data. The helpers make a data object, fill it with small tile blobs and
 * pass it through the serializer as a plain byte stream, so the tests can compare exact sizes,
 * offsets and bytes. The manager tests go on to load such data, search paths over it and follow
 * what happens to tiles, links and handles as surfaces come and go. Tiles with real geometry come
 * from BuildGridTile; the others hold marker bytes that only the storage tests look at.
 */
#include "Modules/navigation/NavMeshData.h"

#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/builder/NavMeshBuildConfig.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Owns one data object for the length of a test. The destructor deletes the pointer, so a holder
// must not be copied. Where a NavMeshManager is in play, the surfaces made from the data are
// removed before the holder goes out of scope.
struct DataHolder
{
    NavMeshData* data = static_cast<NavMeshData*>(Object::Produce(&NavMeshData::s_TypeRecord, &NavMeshData::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    ~DataHolder() { DeleteObject(data); }
    NavMeshData* operator->() { return data; }
};

// Sets only the first byte of the hash, which is enough to see that a hash still belongs to its
// blob after tiles have been moved or streamed.
NavMeshTileData Tile(std::vector<uint8_t> bytes, uint8_t hashByte)
{
    NavMeshTileData tile;
    tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
    tile.m_Hash.bytes[0] = hashByte;
    return tile;
}

// With swap set, the fields are written in the other byte order while tile blobs go out as they
// are stored. A caller that wants a truly foreign stream must therefore put converted blobs into
// the tiles first.
std::vector<uint8_t> WriteData(NavMeshData& data, bool swap = false)
{
    dynamic_array<uint8_t> bytes;
    ByteArrayCacheWriter cache(bytes);
    DirectWriteTransfer transfer(0, -2, 0, 0, swap);
    transfer.GetCachedWriter().InitWrite(&cache);
    data.VirtualTransfer(transfer);
    // Must come before the bytes are copied out, because until then the cached writer may still
    // hold the end of the stream.
    transfer.GetCachedWriter().FinishWriting();
    return ToVector(bytes);
}

void ReadData(NavMeshData& data, const std::vector<uint8_t>& stream)
{
    dynamic_array<uint8_t> bytes;
    bytes.assign(stream.data(), stream.data() + stream.size());
    ByteArrayCacheReader cache(bytes);
    DirectReadTransfer transfer(0, kMemTempAlloc, false);
    transfer.GetCachedReader().InitRead(&cache, 0, bytes.size());
    data.VirtualTransfer(transfer);
}

// Runs the same VirtualTransfer as reading and writing do, so the tree describes the layout that
// WriteData produces and can be used to read its streams.
TypeTree TreeOf(NavMeshData& data)
{
    TypeTree tree;
    TypeTreeGenerateTransfer transfer(tree, 0, &data, int32_t(sizeof(NavMeshData)));
    data.VirtualTransfer(transfer);
    return tree;
}
}

TEST(NavMeshData, NewDataAndUpdateTiles)
{
    DataHolder holder;
    NavMeshData& data = *holder.data;
    EXPECT_TRUE(data.m_NavMeshTiles.empty());
    EXPECT_EQ(Quaternionf(0, 0, 0, 1).w, data.m_Rotation.w);
    EXPECT_EQ(0, data.m_AgentTypeID);
    EXPECT_FLOAT_EQ(0.16666667f, data.m_NavMeshBuildSettings.cellSize);

    // Blob and hash carry the same letter, so a tile that lost its own hash during the update
    // would show up in the loop below.
    for (char name : {'A', 'B', 'C', 'D'})
        data.m_NavMeshTiles.push_back(Tile(std::vector<uint8_t>(4, uint8_t(name)), uint8_t(name)));
    NavMeshData::TileVector added;
    added.push_back(Tile(std::vector<uint8_t>(4, 'E'), 'E'));
    added.push_back(Tile(std::vector<uint8_t>(4, 'F'), 'F'));
    dynamic_array<int32_t> removed;
    // Index 1 is tile B. Removed indices refer to the tile list as it stands before the update.
    removed.push_back(1);
    dynamic_array<int32_t> indices;
    data.UpdateTiles(removed, added, indices);
    std::string order;
    for (const NavMeshTileData& tile : data.m_NavMeshTiles)
    {
        order += char(tile.m_MeshData[0]);
        EXPECT_EQ(tile.m_MeshData[0], tile.m_Hash.bytes[0]);
    }
    // The survivors close up in their old order and the new tiles follow: A, C, D, then E and F at
    // 3 and 4, which are the reported indices.
    EXPECT_EQ("ACDEF", order);
    ASSERT_EQ(2u, indices.size());
    EXPECT_EQ(3, indices[0]);
    EXPECT_EQ(4, indices[1]);
    // The call takes the added tiles over and leaves the vector empty, which is why it can be
    // refilled below without clearing.
    EXPECT_TRUE(added.empty());

    // An empty added tile is appended and reported, then dropped by the next update.
    added.push_back(NavMeshTileData());
    data.UpdateTiles(dynamic_array<int32_t>(), added, indices);
    EXPECT_EQ(6u, data.m_NavMeshTiles.size());
    // Nothing is added this time, as the previous call emptied the vector, so the count falls from
    // 6 to 5 through the dropped tile alone. The index list is started afresh by each update, so
    // the index reported before is gone.
    data.UpdateTiles(dynamic_array<int32_t>(), added, indices);
    EXPECT_EQ(5u, data.m_NavMeshTiles.size());
    EXPECT_TRUE(indices.empty());
}

TEST(NavMeshData, StreamedTilesArePaddedAndReadBack)
{
    DataHolder holder;
    NavMeshData& data = *holder.data;
    // Five bytes need three bytes of padding to reach a multiple of four, the eight bytes of the
    // next tile need none. Both tiles come to 28 bytes in the stream, 4 + 5 + 3 + 16 and 4 + 8 +
    // 16.
    data.m_NavMeshTiles.push_back(Tile(std::vector<uint8_t>{1, 2, 3, 4, 5}, 7));
    data.m_NavMeshTiles.push_back(Tile(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}, 9));
    data.m_AgentTypeID = 42;
    // The last group of 56 bytes is made of six floats of bounds, four of rotation, three of
    // position and one integer: 24 + 16 + 12 + 4. The whole stream is 188 bytes.
    const std::vector<uint8_t> stream = WriteData(data);
    // name (4), tile count (4), tile 1: 4 + 5 + 3 + 16, tile 2: 4 + 8 + 16, settings 56,
    // three empty arrays (12), bounds, rotation, position, agent type (56).
    ASSERT_EQ(4u + 4 + 28 + 28 + 56 + 12 + 56, stream.size());
    // Tile 1 starts at offset 8, after name and count. Its length takes 4 bytes and its blob 5, so
    // the padding lies at 17, 18 and 19 and must be zero.
    EXPECT_EQ(0, stream[8 + 4 + 5] | stream[8 + 4 + 6] | stream[8 + 4 + 7]);
    // Offset 20 is the first byte after the padding, where the hash begins.
    EXPECT_EQ(7, stream[8 + 12]);
    DataHolder copy;
    ReadData(*copy.data, stream);
    ASSERT_EQ(2u, copy->m_NavMeshTiles.size());
    EXPECT_EQ(8u, copy->m_NavMeshTiles[1].m_MeshData.size());
    EXPECT_EQ(9, copy->m_NavMeshTiles[1].m_Hash.bytes[0]);
    EXPECT_EQ(42, copy->m_AgentTypeID);
    // Writing the copy again compares the fields that have no check of their own.
    EXPECT_EQ(stream, WriteData(*copy.data));

    // Through the type tree the same bytes read the same.
    DataHolder viaTree;
    TypeTree tree = TreeOf(data);
    ReadThroughTree(*viaTree.data, "NavMeshData", tree, stream);
    EXPECT_EQ(stream, WriteData(*viaTree.data));
}

TEST(NavMeshData, OtherByteOrderConvertsTilesAndLogsBadBlobs)
{
    GridTileDesc desc;
    desc.nx = 2;
    std::vector<uint8_t> native = BuildGridTile(desc);
    std::vector<uint8_t> foreign = native;
    // The sections are converted first, while the counts in the header can still be read in native
    // order, and the header last. Undoing it takes the opposite order: header, then sections.
    ASSERT_TRUE(NavMeshDataSwapEndian(foreign.data(), foreign.size()));
    ASSERT_TRUE(NavMeshHeaderSwapEndian(foreign.data(), foreign.size()));
    DataHolder holder;
    holder->m_NavMeshTiles.push_back(Tile(foreign, 1));
    // 80 bytes of 0xAB form no valid header, and the third tile has no blob at all. Together with
    // the good tile they cover the three ways a blob can go through the conversion.
    holder->m_NavMeshTiles.push_back(Tile(std::vector<uint8_t>(80, 0xAB), 2));
    holder->m_NavMeshTiles.push_back(NavMeshTileData());
    const std::vector<uint8_t> stream = WriteData(*holder.data, true);
    DataHolder copy;
    TypeTree tree = TreeOf(*holder.data);
    // Created after the stream is written, so the counts below belong to the read.
    LogCapture log;
    ReadThroughTree(*copy.data, "NavMeshData", tree, stream, kSwapEndianess);
    ASSERT_EQ(3u, copy->m_NavMeshTiles.size());
    EXPECT_EQ(native, std::vector<uint8_t>(copy->m_NavMeshTiles[0].m_MeshData.begin(), copy->m_NavMeshTiles[0].m_MeshData.end()));
    // A blob that can't be converted is kept byte for byte and the load carries on.
    EXPECT_EQ(std::vector<uint8_t>(80, 0xAB), std::vector<uint8_t>(copy->m_NavMeshTiles[1].m_MeshData.begin(), copy->m_NavMeshTiles[1].m_MeshData.end()));
    // Both messages are expected once. The bad blob fails both steps, so a failed header does not
    // stop the attempt on the sections, and the empty tile is passed over without a message.
    EXPECT_EQ(1, log.Count("!NavMeshHeaderSwapEndian(&data[0])"));
    EXPECT_EQ(1, log.Count("!NavMeshDataSwapEndian(&data[0], data.size())"));
    // The hash follows the blob in the stream, so this also shows that the bad blob did not shift
    // the reading position.
    EXPECT_EQ(2, copy->m_NavMeshTiles[1].m_Hash.bytes[0]);
}

TEST(NavMeshData, AByteOrderConversionOfTheWrongLength)
{
    GridTileDesc desc;
    desc.nx = 2;
    const std::vector<uint8_t> native = BuildGridTile(desc);
    // The conversion of the block at its right length, used as the reference for the longer one.
    std::vector<uint8_t> converted = native;
    ASSERT_TRUE(NavMeshDataSwapEndian(converted.data(), converted.size()));
    // Longer than its sections: converted all the same, the tail untouched, and reported.
    std::vector<uint8_t> longer = native;
    longer.insert(longer.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    // A false result does not mean that the block was left alone: here the sections have been
    // converted, while for the shorter block below nothing has.
    EXPECT_FALSE(NavMeshDataSwapEndian(longer.data(), longer.size()));
    EXPECT_EQ(converted, std::vector<uint8_t>(longer.begin(), longer.end() - 8));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}), std::vector<uint8_t>(longer.end() - 8, longer.end()));
    // Shorter: nothing changes.
    std::vector<uint8_t> shorter(native.begin(), native.end() - 4);
    EXPECT_FALSE(NavMeshDataSwapEndian(shorter.data(), shorter.size()));
    EXPECT_EQ(std::vector<uint8_t>(native.begin(), native.end() - 4), shorter);
}

TEST(NavMeshBuildSettings, DefaultsAndValidation)
{
    NavMeshBuildSettings defaults;
    NavMeshBuildSettings out;
    dynamic_array<EngineString> reports;
    ValidateNavMeshBuildSettings(out, &reports, defaults, AABB(Vector3f(0, 0, 0), Vector3f(10, 50, 10)));
    EXPECT_FLOAT_EQ(0.16666667f, out.cellSize);
    EXPECT_EQ(256, out.tileSize);
    EXPECT_TRUE(reports.empty());

    struct Case
    {
        int tileSize;
        int expected;
    };
    // The range is 16 to 1024: 8 is raised to the lower end, 5000 lowered to the upper, and 300
    // passes unchanged. A report is made only when the value had to be changed.
    for (const Case c : {Case{8, 16}, Case{5000, 1024}, Case{300, 300}})
    {
        NavMeshBuildSettings in;
        in.manualTileSize = 1;
        in.tileSize = c.tileSize;
        dynamic_array<EngineString> found;
        ValidateNavMeshBuildSettings(out, &found, in, AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
        EXPECT_EQ(c.expected, out.tileSize);
        EXPECT_EQ(c.tileSize == c.expected ? 0u : 1u, found.size());
        if (!found.empty())
        {
            EXPECT_STREQ("Tile size must be in range 16 - 1024.", found[0].c_str());
        }
    }

    NavMeshBuildSettings climb;
    // Equal to the default agent height of 2.0, whereas the climb has to stay below it. The value
    // expected is the largest float under 2.0, which the message prints as 2.0 with its single
    // decimal.
    climb.agentClimb = 2.0f;
    dynamic_array<EngineString> found;
    ValidateNavMeshBuildSettings(out, &found, climb, AABB());
    EXPECT_FLOAT_EQ(1.9999999f, out.agentClimb);
    ASSERT_FALSE(found.empty());
    EXPECT_STREQ("Step height should be less than agent height.\nClamping step height to 2.0 internally when baking.", found[0].c_str());

    NavMeshBuildSettings slope;
    slope.agentSlope = 75;
    // Emptied so that the count of two covers the reports about the slope alone.
    found.clear();
    ValidateNavMeshBuildSettings(out, &found, slope, AABB());
    ASSERT_EQ(2u, found.size());
    EXPECT_NE(std::string::npos, std::string(found[1].c_str()).find("51.340"));
    EXPECT_NE(std::string::npos, std::string(found[1].c_str()).find("1.167"));

    // Streamed form: 56 bytes, read back equal.
    NavMeshBuildSettings written;
    // Values other than the defaults, since a field that was not transferred would compare equal
    // if it held its default. A new setting needs such a value here to be covered by the memcmp.
    written.debug.m_Flags = 3;
    written.agentRadius = 0.75f;
    const std::vector<uint8_t> stream = WriteDirect(written);
    EXPECT_EQ(56u, stream.size());
    NavMeshBuildSettings read;
    ReadDirect(read, stream);
    EXPECT_EQ(0, memcmp(&read, &written, sizeof(read)));
}

TEST(NavMeshManager, LoadsDataAndReportsBrokenTiles)
{
    NavMeshManager manager;
    DataHolder holder;
    GridTileDesc desc;
    desc.nx = 4;
    desc.nz = 4;
    desc.size = 4;
    // One unit per cell times 4 cells gives tiles of 4 units, the same as desc.size. The data's
    // settings have to agree with the blobs for the tiles to meet at x = 4.
    holder->m_NavMeshBuildSettings.cellSize = 1;
    holder->m_NavMeshBuildSettings.tileSize = 4;
    holder->m_NavMeshTiles.push_back(Tile(BuildGridTile(desc), 1));
    // The second tile covers x from 4 to 8, so the two share a border.
    desc.tileX = 1;
    holder->m_NavMeshTiles.push_back(Tile(BuildGridTile(desc), 2));
    const int32_t id = manager.AddNavMeshData(holder.data);
    ASSERT_NE(0, id);
    EXPECT_TRUE(manager.IsValidNavMeshDataHandle(id));
    dynamic_array<int32_t> ids;
    manager.GetSurfaceIDsForData(holder.data, ids);
    ASSERT_EQ(1u, ids.size());

    PathQueryFilter filter;
    PolygonRef start = 0, end = 0;
    manager.GetNavMeshQuery()->FindNearestPoly(Vector3f(0.5f, 0, 0.5f), Vector3f(0.5f, 1, 0.5f), &filter, &start, nullptr);
    manager.GetNavMeshQuery()->FindNearestPoly(Vector3f(7.5f, 0, 0.5f), Vector3f(0.5f, 1, 0.5f), &filter, &end, nullptr);
    NavQuery& query = *manager.GetNavMeshQuery();
    NavMeshStatus status = query.BeginPathSearch(start, end, Vector3f(0.5f, 0, 0.5f), Vector3f(7.5f, 0, 0.5f), &filter);
    while (NavMeshStatusInProgress(status))
        status = query.StepPathSearch(100, nullptr);
    int nodes = 0;
    EXPECT_EQ(kNavMeshSuccess, query.EndPathSearch(&nodes));
    // Each polygon is a cell one unit wide, so the straight way from x = 0.5 to 7.5 crosses four
    // polygons in each tile.
    EXPECT_EQ(8, nodes);

    // Removing tile 1, then updating with it again.
    dynamic_array<int32_t> tiles;
    tiles.push_back(1);
    manager.RemoveSurfaceTiles(id, tiles);
    // The slot is cleared rather than erased, so m_TileRefs keeps the same indices as the data's
    // tile list.
    EXPECT_EQ(0u, manager.FindSurface(id)->m_TileRefs[1]);
    // Reads tile 1 from the data again, so the data object has to be alive and still hold that
    // blob.
    manager.UpdateNavMeshData(id, holder->m_NavMeshBuildSettings, tiles);
    EXPECT_NE(0u, manager.FindSurface(id)->m_TileRefs[1]);
    EXPECT_NE(0u, manager.FindSurface(id)->m_TileRefs[0]);

    struct Case
    {
        int field;
        const char* message;
    };
    // The first two cases spoil the header and give the general format message. The third has a
    // valid header but a vertex index of 999 in a tile of 25 vertices, and its message names the
    // tile by its zero-based index.
    for (const Case c : {Case{0, "Loading NavMesh failed - wrong format. Please rebake the NavMesh."}, Case{1, "Loading NavMesh failed - wrong format. Please rebake the NavMesh."},
             Case{2, "Loading NavMesh tile #1 failed. Error code: 80000000"}})
    {
        DataHolder broken;
        // A good tile comes first, so the expected handle of 0 shows that one broken tile fails
        // the whole load.
        broken->m_NavMeshTiles.push_back(Tile(BuildGridTile(GridTileDesc()), 1));
        std::vector<uint8_t> bad = BuildGridTile(desc);
        if (c.field == 0)
            TileHeader(bad).magic = 1;
        else if (c.field == 1)
            TileHeader(bad).version = 3;
        else
            TilePolys(bad)[0].verts[0] = 999;
        broken->m_NavMeshTiles.push_back(Tile(bad, 2));
        LogCapture log;
        EXPECT_EQ(0, manager.AddNavMeshData(broken.data));
        EXPECT_EQ(1, log.Count(c.message)) << c.field;
    }
    // Goes by data instead of by handle and ends the surface made from it, before the holder
    // deletes the object.
    manager.PurgeNavMeshData(holder.data);
    EXPECT_FALSE(manager.IsValidNavMeshDataHandle(id));
}

TEST(NavMeshBuildConfig, ConfigurationAndTileGrid)
{
    NavMeshBuildSettings settings;
    NavMeshBuildConfig config;
    ComputeNavMeshBuildConfig(config, settings, Vector3f(-20, 0, -20), Vector3f(20, 1, 20));
    // The voxel height is half the cell size. In these units 24 × 1/12 is a height of 2.0, 3 × 1/6
    // a radius of 0.5, and a climb of 0.4 is rounded up from 4.8 to 5 voxels.
    EXPECT_FLOAT_EQ(1.0f / 6.0f, config.cs);
    EXPECT_FLOAT_EQ(1.0f / 12.0f, config.ch);
    EXPECT_EQ(24, config.walkableHeight);
    EXPECT_EQ(5, config.walkableClimb);
    EXPECT_EQ(3, config.walkableRadius);
    EXPECT_EQ(6, config.borderSize);
    // A tile of 256 cells with the border of 6 on both sides.
    EXPECT_EQ(256 + 12, config.width);
    EXPECT_FLOAT_EQ(3.1f, config.bmax.y);

    NavMeshBuildSettings tiny = settings;
    // The cell size is raised to 0.01, so the voxel height would be half of that, 0.005.
    tiny.cellSize = 0.005f;
    ComputeNavMeshBuildConfig(config, tiny, Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    EXPECT_FLOAT_EQ(0.01f, config.cs);
    // 2.4 / 0.005 needs more than 255 voxels: ch stretches to 2.4 / 255.
    EXPECT_FLOAT_EQ(2.4f / 255.0f, config.ch);

    // bmax.x exactly on a tile boundary adds a column whose configuration is empty.
    settings.tileSize = 6;
    settings.cellSize = 1.0f / 6.0f;
    ComputeNavMeshBuildConfig(config, settings, Vector3f(0, 0, 0), Vector3f(2, 0, 0.5f));
    // Tiles are 6 × 1/6 = 1 unit wide. In x, 0 to 2 touches columns 0, 1 and 2; in z, 0 to 0.5
    // stays in row 0, which makes three tiles.
    const NavMeshTileRange range = ComputeNavMeshTileRange(config);
    EXPECT_EQ(0, range.firstX);
    EXPECT_EQ(2, range.lastX);
    EXPECT_EQ(3, range.Count());
    NavMeshBuildConfig tile;
    EXPECT_TRUE(CalculateTileConfig(tile, 1, 0, config));
    EXPECT_EQ(6 + 12, tile.width);
    // 0.5 units are 3 cells of 1/6, and the borders are added in full.
    EXPECT_EQ(3 + 12, tile.height); // the area ends half way into the row
    // Column 2 starts at x = 2, where the area ends. Whoever walks the range has to expect a false
    // result and skip that tile.
    EXPECT_FALSE(CalculateTileConfig(tile, 2, 0, config));
}

TEST(NavMeshBuildConfig, UnchangedHashesBuildAndRemoveNothing)
{
    const Hash128 a(1, 2), b(3, 4), c(5, 6), zero;
    const Hash128 existing[] = {a, b};
    dynamic_array<int32_t> removed, build;
    // The same hashes in another order with a zero hash added: tiles are matched by hash, not by
    // position, and a zero hash asks for no tile.
    const Hash128 same[] = {b, a, zero};
    ChooseNavMeshTiles(existing, 2, same, 3, removed, build);
    EXPECT_TRUE(removed.empty());
    EXPECT_TRUE(build.empty());
    // The hash b is gone, so its index 1 in the existing list is removed; c is new, so its index 2
    // in the wanted list is built. The two results index different lists.
    const Hash128 moved[] = {a, zero, c};
    ChooseNavMeshTiles(existing, 2, moved, 3, removed, build);
    ASSERT_EQ(1u, removed.size());
    EXPECT_EQ(1, removed[0]);
    ASSERT_EQ(1u, build.size());
    EXPECT_EQ(2, build[0]);
}

// The bake's generated links join the data's unjoined tiles while the data is loaded; a
// link the full mesh refuses ends the loading of links with a warning, the surface stays.
TEST(NavMeshManager, LoadsGeneratedOffMeshLinks)
{
    NavMeshManager manager;
    DataHolder holder;
    holder->m_NavMeshBuildSettings.cellSize = 1;
    holder->m_NavMeshBuildSettings.tileSize = 4;
    holder->m_NavMeshBuildSettings.agentRadius = 0.5f;
    holder->m_NavMeshBuildSettings.agentClimb = 0.4f;
    GridTileDesc desc;
    desc.nx = desc.nz = 4;
    holder->m_NavMeshTiles.push_back(Tile(BuildGridTile(desc), 1));
    desc.tileX = 2; // two cells away: no border joins them
    holder->m_NavMeshTiles.push_back(Tile(BuildGridTile(desc), 2));
    AutoOffMeshLinkData link;
    // From the last column of the first tile, x 3 to 4, to the first column of the second, x 8 to
    // 9. The link is the only way across the gap.
    link.m_Start = Vector3f(3.5f, 0, 1.5f);
    link.m_End = Vector3f(8.5f, 0, 1.5f);
    link.m_Area = 3;
    link.m_LinkType = 7;
    link.m_LinkDirection = 1;
    holder->m_OffMeshLinks.push_back(link);

    const Vector3f a(0.5f, 0, 1.5f), b(11.5f, 0, 1.5f);
    const auto search = [&](PathQueryFilter& filter) {
        NavQuery& query = *manager.GetNavMeshQuery();
        PolygonRef start = 0, end = 0;
        query.FindNearestPoly(a, Vector3f(0.5f, 1, 0.5f), &filter, &start, nullptr);
        query.FindNearestPoly(b, Vector3f(0.5f, 1, 0.5f), &filter, &end, nullptr);
        NavMeshStatus status = query.BeginPathSearch(start, end, a, b, &filter);
        while (NavMeshStatusInProgress(status))
            status = query.StepPathSearch(100, nullptr);
        int nodes = 0;
        return query.EndPathSearch(&nodes);
    };
    const int32_t id = manager.AddNavMeshData(holder.data);
    ASSERT_NE(0, id);
    ASSERT_EQ(1u, manager.FindSurface(id)->m_LinkRefs.size());
    const PolygonRef linkRef = manager.FindSurface(id)->m_LinkRefs[0];
    const OffMeshLinkRecord* record = manager.GetNavMesh()->OffMeshLinkFromRef(linkRef);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(3, manager.GetNavMesh()->GetRefArea(linkRef));
    // The flags follow from the area: area 3 gives 1 << 3 = 8.
    EXPECT_EQ(1u << 3, manager.GetNavMesh()->GetRefFlags(linkRef));
    PathQueryFilter filter;
    EXPECT_EQ(kNavMeshSuccess, search(filter));
    PathQueryFilter groundOnly;
    // The link's flags of 8 share no bit with 1, so the filter shuts it out and the search ends on
    // the near side with a partial path.
    groundOnly.includeFlags = 1;
    EXPECT_EQ(kNavMeshSuccess | kNavMeshPartialResult, search(groundOnly));
    // A second load of the same data keeps the mesh when the first goes.
    const int32_t second = manager.AddNavMeshData(holder.data);
    ASSERT_NE(0, second);
    manager.RemoveNavMeshData(id);
    // The links go with the surface that brought them, while the mesh stays for the second one.
    EXPECT_FALSE(manager.GetNavMesh()->IsRefValid(linkRef));

    // A full mesh refuses the first link.
    OffMeshLinkParams filler;
    filler.end = Vector3f(1, 0, 0);
    // With the link of the second surface these make 65535, after which the mesh takes no more.
    for (int i = 0; i < 65534; ++i)
        ASSERT_NE(0u, manager.GetNavMesh()->AddOffMeshLink(filler, 0.5f, 0.4f));
    // Now the data holds two links, hence the total of 2 in the message.
    holder->m_OffMeshLinks.push_back(link);
    LogCapture log;
    const int32_t full = manager.AddNavMeshData(holder.data);
    EXPECT_NE(0, full);
    EXPECT_TRUE(manager.FindSurface(full)->m_LinkRefs.empty());
    EXPECT_EQ(1, log.Count("Only 0 autogenerated OffMeshLinks have been loaded out of a total of 2."));
    manager.RemoveNavMeshData(full);
    manager.RemoveNavMeshData(second);
    // The filler links keep the mesh after its last surface.
    EXPECT_NE(nullptr, manager.GetNavMesh());
}
