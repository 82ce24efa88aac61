/*
 * Checks how the manager creates, shares and frees the mesh, its queries and the crowd as surfaces
 * come and go, and how the settings object ties navigation data to scenes. Most tests use a
 * manager of their own and load data built from small grid tiles, so their handles and counts
 * don't depend on other tests. The scene hooks reach the process's manager instead, so the test
 * that calls them must unload what it loaded. Allocation failures are produced by an allocator
 * that is installed globally for one call and must be taken out again.
 */
#include "Modules/navigation/NavMeshManager.h"

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshSettings.h"
#include "Modules/navigation/NavigationModule.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Modules/navigation/components/NavMeshObstacle.h"
#include "Modules/navigation/components/OffMeshLink.h"
#include "Modules/navigation/data/NavMeshProjectSettings.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/LoadAwakeQueue.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"
#include "Runtime/services/loop/PlayerLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Produces an engine object with the test and deletes it at the end of the scope, even when an
// ASSERT returns early. Copying is disabled because two owners would delete the same object twice.
template<typename T>
struct Owned
{
    T* object = static_cast<T*>(Object::Produce(&T::s_TypeRecord, &T::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    Owned() = default;
    Owned(const Owned&) = delete;
    ~Owned() { DeleteObject(object); }
    T* operator->() { return object; }
};

// One 2 × 2 grid tile as the data's only tile.
void FillGridData(NavMeshData& data)
{
    // A tile is tileSize × cellSize = 8 units wide, so the link ends used below, at 0.5 and 7.5,
    // lie within its square.
    data.m_NavMeshBuildSettings.cellSize = 1;
    data.m_NavMeshBuildSettings.tileSize = 8;
    GridTileDesc desc;
    desc.nx = desc.nz = 2;
    const std::vector<uint8_t> bytes = BuildGridTile(desc);
    NavMeshTileData tile;
    tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
    data.m_NavMeshTiles.push_back(tile);
}

// Fails the allocation whose number (from 1) is s_FailAt.
int s_Allocations = 0;
// Zero fails nothing, since the counter is already 1 when it is first compared.
int s_FailAt = 0;
// Equality makes exactly one allocation fail; those after it succeed again. A test has to reset
// s_Allocations before installing it, or the numbering goes on from the previous case.
void* CountingAllocator(size_t size)
{
    if (++s_Allocations == s_FailAt)
        return nullptr;
    return MallocWithLabel(size, 16, kMemAI, kMemoryOptionNullAllowed, __FILE__, __LINE__);
}
}

// Registers the placeholders in a separate registry with its own root, so the real types of the
// process stay untouched and can be compared with them.
TEST(NavigationModule, EachClassHasAStrippedPlaceholderEntryPoint)
{
    struct Case
    {
        void (*registerStripped)(TypeRegistry&);
        int32_t id;
        const char* name;
    };
    const Case cases[] = {
        {RegisterStrippedNavMeshProjectSettingsType, 126, "NavMeshProjectSettings"},
        {RegisterStrippedNavMeshDataType, 238, "NavMeshData"},
        {RegisterStrippedNavMeshAgentType, 195, "NavMeshAgent"},
        {RegisterStrippedNavMeshSettingsType, 196, "NavMeshSettings"},
        {RegisterStrippedOffMeshLinkType, OffMeshLink::kClassID, "OffMeshLink"},
        {RegisterStrippedNavMeshObstacleType, NavMeshObstacle::kClassID, "NavMeshObstacle"},
    };
    static TypeRecord root;
    TypeRegistry registry(&root);
    registry.AddType(MakeTypeRegistrationInfo(&root, nullptr, "Root", "", 0, 8, true, false));
    for (const Case& c : cases)
        c.registerStripped(registry);
    // Has to follow all registrations and come before the lookups.
    registry.InitializeAllTypes();
    for (const Case& c : cases)
    {
        const TypeRecord* type = registry.FindTypeByClassID(c.id);
        ASSERT_NE(nullptr, type) << c.name;
        // The process's registry knows the real class under the same ID; the placeholder must be a
        // record of its own.
        EXPECT_NE(FindTypeByClassID(c.id), type) << c.name;
        EXPECT_TRUE(type->isStripped) << c.name;
        EXPECT_STREQ(c.name, type->className);
        EXPECT_STREQ("", type->classNamespace) << c.name;
        // A placeholder has a name and an ID but no object size, which is stored as -1.
        EXPECT_EQ(-1, type->size) << c.name;
    }
    // The root is the one type counted here; the six stripped entries are not.
    EXPECT_EQ(1, registry.GetRuntimeTypeCount());
}

TEST(NavigationModule, ClassesBelongToTheAIModuleAndTheManagerFillsItsStages)
{
    for (int32_t id : {126, 196, 238})
    {
        const TypeRecord* type = FindTypeByClassID(id);
        ASSERT_NE(nullptr, type) << id;
        EXPECT_STREQ("AI", type->module) << id;
    }
    // NavMeshSettings' class initialiser made the manager.
    ASSERT_NE(nullptr, GetNavMeshManagerPtr());
    // This checks that the manager has put something into these two stages, not what it does
    // there.
    EXPECT_NE(nullptr, PlayerLoopTable[57]);
    EXPECT_NE(nullptr, PlayerLoopTable[64]);
}

TEST(NavMeshManager, MeshComesWithTheFirstSurfaceAndGoesWithTheLast)
{
    NavMeshManager manager;
    EXPECT_EQ(nullptr, manager.GetNavMesh());
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    const int32_t a = manager.AddNavMeshData(data.object);
    // The same data added directly twice gives two surfaces with separate handles, unlike data
    // shared by scenes. The second is moved 20 units along x, clear of the first.
    const int32_t b = manager.AddNavMeshData(data.object, Vector3f(20, 0, 0), Quaternionf(0, 0, 0, 1));
    ASSERT_NE(0, a);
    ASSERT_NE(0, b);
    EXPECT_NE(a, b);
    ASSERT_NE(nullptr, manager.GetNavMeshQuery());
    manager.RemoveNavMeshData(a);
    EXPECT_NE(nullptr, manager.GetNavMesh());
    EXPECT_TRUE(manager.IsValidNavMeshDataHandle(b));
    manager.RemoveNavMeshData(b);
    EXPECT_EQ(nullptr, manager.GetNavMesh());
    // Mesh and query come and go together, so neither may be kept across the removal of the last
    // surface.
    EXPECT_EQ(nullptr, manager.GetNavMeshQuery());
}

TEST(NavMeshManager, SettingsClampAndReturnToDefaultsAfterCleanup)
{
    struct TimeCase
    {
        float set;
        float stored;
    };
    struct IterationCase
    {
        int32_t set;
        int32_t stored;
    };
    NavMeshManager manager;
    // NaN compares false with everything, so a plain test for values below 0 would let it through.
    // It has to end up as 0 like the negative times.
    for (const TimeCase c : {TimeCase{-1.0f, 0.0f}, TimeCase{std::numeric_limits<float>::quiet_NaN(), 0.0f}, TimeCase{0.0f, 0.0f}, TimeCase{3.5f, 3.5f}})
    {
        manager.SetAvoidancePredictionTime(c.set);
        EXPECT_EQ(c.stored, manager.GetAvoidancePredictionTime()) << c.set;
    }
    for (const IterationCase c : {IterationCase{-5, 0}, IterationCase{0, 0}, IterationCase{250, 250}})
    {
        manager.SetPathfindingIterationsPerFrame(c.set);
        EXPECT_EQ(c.stored, manager.GetPathfindingIterationsPerFrame()) << c.set;
    }
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    data->m_NavMeshBuildSettings.agentRadius = 0.25f;
    data->m_NavMeshBuildSettings.agentHeight = 1.5f;
    data->m_NavMeshBuildSettings.agentClimb = 0.3f;
    const int32_t id = manager.AddNavMeshData(data.object);
    ASSERT_NE(0, id);
    // The loaded data's agent sets the default search boxes.
    EXPECT_EQ(Vector3f(0.25f, 1.5f, 0.25f), manager.GetDefaultQueryExtents());
    EXPECT_EQ(Vector3f(0.25f, 0.3f, 0.25f), manager.GetDefaultLinkQueryExtents());
    // The crowd follows while it exists.
    manager.SetPathfindingIterationsPerFrame(-5);
    ASSERT_NE(nullptr, manager.GetCrowd());
    EXPECT_EQ(0, manager.GetCrowd()->GetPathIterationsPerFrame());
    manager.RemoveNavMeshData(id);
    // Removing the last surface discards the 3.5 and the 0 set above and brings back 2 and 100.
    EXPECT_EQ(2.0f, manager.GetAvoidancePredictionTime());
    EXPECT_EQ(100, manager.GetPathfindingIterationsPerFrame());
    // A mesh made afterwards hands the defaults to the crowd that outlived the last one.
    const int32_t again = manager.AddNavMeshData(data.object);
    ASSERT_NE(0, again);
    // The crowd still held the 0 iterations from before, so these values show that it was set up
    // anew.
    EXPECT_EQ(2.0f, manager.GetCrowd()->GetPredictionTime());
    EXPECT_EQ(100, manager.GetCrowd()->GetPathIterationsPerFrame());
    // The crowd outlives the mesh, so it has to be pointed at the new one; its old pointer would
    // lead to freed memory.
    EXPECT_EQ(manager.GetNavMesh(), manager.GetCrowd()->GetNavMesh());
}

// Fails each of the four creation steps in turn: mesh, query, height query and crowd. Whatever the
// earlier steps made must be released, so that the manager is left as if nothing had been tried.
TEST(NavMeshManager, CreationFailuresNameTheirReason)
{
    struct Case
    {
        int failAt;
        const char* message;
    };
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    for (const Case c : {Case{1, "Creating NavMesh failed: 'Out of memory'"}, Case{2, "Creating NavMesh failed: 'Query allocation'"},
             Case{3, "Creating NavMesh failed: 'Height query allocation'"}, Case{4, "Creating NavMesh failed: 'Crowd initialization'"}})
    {
        // A new manager for each case, because one that already has its mesh would not go through
        // these allocations in the same order.
        NavMeshManager manager;
        s_Allocations = 0;
        s_FailAt = c.failAt;
        SetNavMeshManagerAllocator(CountingAllocator);
        LogCapture log;
        EXPECT_EQ(0, manager.AddNavMeshData(data.object));
        // Taken out right after the failed call: the allocator is shared by all managers, and the
        // second attempt below needs memory.
        SetNavMeshManagerAllocator(nullptr);
        EXPECT_EQ(1, log.Count(c.message)) << c.failAt;
        EXPECT_EQ(nullptr, manager.GetNavMesh());
        EXPECT_EQ(nullptr, manager.GetNavMeshQuery());
        EXPECT_EQ(nullptr, manager.GetHeightQuery());
        // The next attempt, with memory, works.
        EXPECT_NE(0, manager.AddNavMeshData(data.object));
    }
}

TEST(NavMeshManager, GeneratedLinksWithAnAreaPastTheMasksAreRefusedAndCounted)
{
    NavMeshManager manager;
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    for (uint8_t area : {uint8_t(3), uint8_t(32), uint8_t(3)})
    {
        AutoOffMeshLinkData link;
        link.m_Start = Vector3f(0.5f, 0, 0.5f);
        link.m_End = Vector3f(7.5f, 0, 7.5f);
        link.m_Area = area;
        data->m_OffMeshLinks.push_back(link);
    }
    LogCapture log;
    const int32_t id = manager.AddNavMeshData(data.object);
    // A link that can't be loaded doesn't fail the surface, which still gets its handle.
    ASSERT_NE(0, id);
    // Of the two links with area 3 one is expected to be in, so the count isn't simply the total
    // less the refused ones, which would be 3 - 1 = 2.
    EXPECT_EQ(1u, manager.FindSurface(id)->m_LinkRefs.size());
    EXPECT_EQ(1, log.Count("Only 1 autogenerated OffMeshLinks have been loaded out of a total of 3."));
}

TEST(NavMeshManager, SurfaceOwnerReachesItsLinks)
{
    NavMeshManager manager;
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    AutoOffMeshLinkData link;
    link.m_Start = Vector3f(0.5f, 0, 0.5f);
    link.m_End = Vector3f(7.5f, 0, 7.5f);
    data->m_OffMeshLinks.push_back(link);
    data->m_OffMeshLinks.push_back(link);
    const int32_t id = manager.AddNavMeshData(data.object);
    ASSERT_NE(0, id);
    // This manager has handed out a single handle, so the next number names no surface. Setting
    // its owner fails and reading it gives 0.
    EXPECT_FALSE(manager.SetSurfaceOwner(id + 1, 5));
    EXPECT_EQ(0, manager.GetSurfaceOwner(id + 1));
    EXPECT_TRUE(manager.SetSurfaceOwner(id, 77));
    EXPECT_EQ(77, manager.GetSurfaceOwner(id));
    for (PolygonRef ref : manager.FindSurface(id)->m_LinkRefs)
    {
        // Starts at 0 so that a lookup which writes nothing can't pass for the owner 77.
        uint32_t owner = 0;
        manager.GetNavMesh()->GetOffMeshLinkOwner(ref, &owner);
        EXPECT_EQ(77u, owner);
    }
}

TEST(NavMeshManager, TileBoundsComeFromTheHeadersAndSkipTilesWithoutOne)
{
    NavMeshManager manager;
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    // A tile left empty and one cut short of its header (as a rebuild may leave them).
    data->m_NavMeshTiles.push_back(NavMeshTileData());
    const int32_t id = manager.AddNavMeshData(data.object);
    ASSERT_NE(0, id);
    // Added after loading, because the bounds are read from the data's list and not from the mesh.
    // The 40 bytes are copied into the new tile before push_back, which may move the list they
    // come from.
    NavMeshTileData shortTile;
    shortTile.m_MeshData.assign(data->m_NavMeshTiles[0].m_MeshData.data(), data->m_NavMeshTiles[0].m_MeshData.data() + 40);
    data->m_NavMeshTiles.push_back(shortTile);

    dynamic_array<NavMeshManager::TileBoundsRecord> bounds;
    manager.CollectTileBounds(bounds);
    // Three tiles are listed, but the empty one and the short one have no complete header to read,
    // so one record comes out.
    ASSERT_EQ(1u, bounds.size());
    NavMeshTileHeader header;
    // Copied into a local header rather than read through a cast pointer, so the alignment of the
    // byte block doesn't matter.
    std::memcpy(&header, data->m_NavMeshTiles[0].m_MeshData.data(), sizeof(header));
    EXPECT_EQ(Vector3f(header.bmin[0], header.bmin[1], header.bmin[2]), bounds[0].m_Min);
    EXPECT_EQ(Vector3f(header.bmax[0], header.bmax[1], header.bmax[2]), bounds[0].m_Max);
    EXPECT_EQ(id, bounds[0].m_SurfaceID);
    // The index is the tile's place in the data's list, which together with the surface handle
    // identifies it.
    EXPECT_EQ(0, bounds[0].m_TileIndex);
}

TEST(NavMeshManager, ScenesShareOneSurfaceAndMergesMoveTheirBindings)
{
    NavMeshManager manager;
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    // A scene without data gets no binding, so unloading it later has nothing to undo.
    manager.AddSceneNavMeshData(1, nullptr);
    EXPECT_TRUE(manager.GetSceneBindings().empty());
    manager.AddSceneNavMeshData(1, data.object);
    manager.AddSceneNavMeshData(2, data.object);
    ASSERT_EQ(2u, manager.GetSceneBindings().size());
    // Two scenes, two bindings, one surface. The bindings work as its reference count: the surface
    // stays until the last of them goes.
    EXPECT_EQ(1u, manager.GetSurfaces().size());
    const int32_t id = manager.GetSceneBindings()[0].m_SurfaceID;
    EXPECT_EQ(id, manager.GetSceneBindings()[1].m_SurfaceID);

    manager.RemoveSceneNavMeshData(1);
    EXPECT_TRUE(manager.IsValidNavMeshDataHandle(id));
    // Scene 2 merged into scene 3: unloading 2 finds nothing, unloading 3 removes it.
    manager.MoveSceneBindings(2, 3);
    manager.RemoveSceneNavMeshData(2);
    EXPECT_TRUE(manager.IsValidNavMeshDataHandle(id));
    manager.RemoveSceneNavMeshData(3);
    EXPECT_FALSE(manager.IsValidNavMeshDataHandle(id));
    EXPECT_TRUE(manager.GetSceneBindings().empty());
    EXPECT_EQ(nullptr, manager.GetNavMesh());

    // A purged data takes its bindings along.
    manager.AddSceneNavMeshData(4, data.object);
    // Purging goes by the data and not by the scene, so both the surface and the binding of scene
    // 4 must disappear, without the scene being unloaded.
    manager.PurgeNavMeshData(data.object);
    EXPECT_TRUE(manager.GetSceneBindings().empty());
    EXPECT_TRUE(manager.GetSurfaces().empty());
}

TEST(NavMeshSettings, AdditiveLoadsFindTheirSettingsAmongTheLoadedObjects)
{
    // The scene hooks work on the process's manager, so a local one would see nothing of these
    // loads.
    NavMeshManager& manager = *GetNavMeshManagerPtr();
    Owned<NavMeshData> data;
    FillGridData(*data.object);
    Owned<NavMeshSettings> settings;
    // The settings refer to the data by instance ID and don't own it.
    settings->m_NavMeshData = data->GetInstanceID();
    EXPECT_TRUE(settings->HasNavMeshData());
    LoadAwakeQueue objects(kMemTempAlloc);
    objects.Add(*settings.object);
    // The hook finds the settings by searching the queue of loaded objects. Both scenes get the
    // same queue, and so the same data and one shared surface.
    NavMeshOnSceneLoaded(41, objects, 1);
    NavMeshOnSceneLoaded(42, objects, 5);
    dynamic_array<int32_t> ids;
    manager.GetSurfaceIDsForData(data.object, ids);
    EXPECT_EQ(1u, ids.size());
    // Both scenes must be unloaded before the data is deleted at the end of the test, or the
    // process's manager would keep a surface of deleted data.
    NavMeshOnSceneUnloaded(41);
    NavMeshOnSceneUnloaded(42);
    ids.clear();
    manager.GetSurfaceIDsForData(data.object, ids);
    EXPECT_TRUE(ids.empty());
}

TEST(NavMeshSettings, DataReferenceAndItsStoredForm)
{
    Owned<NavMeshSettings> settings;
    EXPECT_FALSE(settings->HasNavMeshData());
    settings->m_NavMeshData = 987654; // names nothing
    EXPECT_FALSE(settings->HasNavMeshData());
    EXPECT_FALSE(settings->IsIncludedInSceneManagerFilter());
    // The filter asks only that the reference names an object; the data itself is read typed.
    Owned<NavMeshSettings> other;
    // Refers to an existing object of the wrong type: the filter accepts it because the ID
    // resolves, while HasNavMeshData rejects it because it isn't navigation data.
    settings->m_NavMeshData = other->GetInstanceID();
    EXPECT_TRUE(settings->IsIncludedInSceneManagerFilter());
    EXPECT_FALSE(settings->HasNavMeshData());
    // Back to an ID that names nothing, to show that it is written and read as a plain number,
    // without being resolved.
    settings->m_NavMeshData = 987654;
    // Without local identifiers: the instance id, then eight zero bytes.
    const std::vector<uint8_t> stream = WriteDirect(*settings.object);
    // 4 bytes of ID and 8 further bytes make 12.
    ASSERT_EQ(12u, stream.size());
    int32_t stored = 0;
    std::memcpy(&stored, stream.data(), 4);
    EXPECT_EQ(987654, stored);
    EXPECT_EQ(std::vector<uint8_t>(8, 0), std::vector<uint8_t>(stream.begin() + 4, stream.end()));
    Owned<NavMeshSettings> read;
    ReadDirect(*read.object, stream);
    EXPECT_EQ(987654, read->m_NavMeshData);
    EXPECT_EQ(2, GenerateTree(*settings.object, "NavMeshSettings").Root()->m_Version);
}

// Replaces three of 100 tiles as a rebuild does, then swaps single tiles for carved copies.
// References of tiles that weren't touched must survive, since agents and paths hold on to them.
TEST(NavMeshManager, ARebuildOfThreeTilesKeepsTheOtherReferences)
{
    NavMeshManager manager;
    Owned<NavMeshData> data;
    data->m_NavMeshBuildSettings.cellSize = 1;
    data->m_NavMeshBuildSettings.tileSize = 4;
    const auto tileAt = [](int32_t x, int32_t z, float height) {
        GridTileDesc desc;
        desc.tileX = x;
        desc.tileY = z;
        desc.height = height;
        const std::vector<uint8_t> bytes = BuildGridTile(desc);
        NavMeshTileData tile;
        tile.m_MeshData.assign(bytes.data(), bytes.data() + bytes.size());
        return tile;
    };
    // Lays the tiles out 10 × 10, index = z * 10 + x. Index 42 is x = 2, z = 4, and the
    // replacements below use the same formula to land in the same places.
    for (int32_t i = 0; i < 100; ++i)
        data->m_NavMeshTiles.push_back(tileAt(i % 10, i / 10, 0.0f));
    const int32_t id = manager.AddNavMeshData(data.object);
    ASSERT_NE(0, id);
    // Copied, because the manager changes its own list during the rebuild.
    const std::vector<PolygonRef> before(manager.FindSurface(id)->m_TileRefs.begin(), manager.FindSurface(id)->m_TileRefs.end());
    ASSERT_EQ(100u, before.size());

    // What the builder does: out with the changed tiles, the data's list changed, the
    // new ones in.
    dynamic_array<int32_t> removed;
    for (int32_t index : {7, 42, 99})
        removed.push_back(index);
    // Must run before UpdateTiles. The indices refer to the data's old list, and the mesh reads
    // the tile bytes in place, so changing the list first would leave it pointing at freed blocks.
    manager.RemoveSurfaceTiles(id, removed);
    NavMeshData::TileVector added;
    for (int32_t index : {7, 42, 99})
        added.push_back(tileAt(index % 10, index / 10, 0.5f));
    dynamic_array<int32_t> newIndices;
    // Fills newIndices with the places the new tiles got in the changed list; the manager is told
    // those rather than the old 7, 42 and 99.
    data->UpdateTiles(removed, added, newIndices);
    manager.UpdateNavMeshData(id, data->m_NavMeshBuildSettings, newIndices);

    const dynamic_array<PolygonRef>& after = manager.FindSurface(id)->m_TileRefs;
    ASSERT_EQ(100u, after.size());
    int kept = 0;
    for (PolygonRef ref : after)
        kept += std::find(before.begin(), before.end(), ref) != before.end() ? 1 : 0;
    // 100 - 3 = 97. A new tile gets a new reference even at the grid place of the old one, so that
    // stale references to it don't resolve.
    EXPECT_EQ(97, kept);
    for (int32_t index : newIndices)
        EXPECT_NE(0u, after[size_t(index)]);

    // A tile swapped for a carved copy and back.
    const NavMeshTileData* baked = manager.GetTileData(id, 0);
    ASSERT_NE(nullptr, baked);
    manager.RemoveSurfaceTile(id, 0);
    EXPECT_EQ(0u, manager.FindSurface(id)->m_TileRefs[0]);
    // AddCarvedTile takes the block over, so it comes from the navigation memory label and the
    // test never frees it.
    uint8_t* copy = static_cast<uint8_t*>(MallocWithLabel(baked->m_MeshData.size(), 16, kMemAI, 0, __FILE__, __LINE__));
    std::memcpy(copy, baked->m_MeshData.data(), baked->m_MeshData.size());
    manager.AddCarvedTile(id, 0, copy, int32_t(baked->m_MeshData.size()));
    const PolygonRef carved = manager.FindSurface(id)->m_TileRefs[0];
    ASSERT_NE(0u, carved);
    manager.RestoreSurfaceTile(id, 0);
    const PolygonRef restored = manager.FindSurface(id)->m_TileRefs[0];
    EXPECT_NE(carved, restored);
    // The restored tile uses the data's own bytes again, not a copy, so the data must outlive its
    // place in the mesh.
    EXPECT_EQ(baked->m_MeshData.data(), manager.GetNavMesh()->TileFromRef(restored)->data);
    manager.RestoreSurfaceTile(id, 0); // in already: nothing
    EXPECT_EQ(restored, manager.FindSurface(id)->m_TileRefs[0]);
    // A block the mesh refuses is freed here.
    uint8_t* junk = static_cast<uint8_t*>(MallocWithLabel(16, 16, kMemAI, 0, __FILE__, __LINE__));
    std::memset(junk, 0, 16);
    manager.AddCarvedTile(id, 1, junk, 16);
    EXPECT_EQ(0u, manager.FindSurface(id)->m_TileRefs[1]);
}
