// Fuzz target of one nav-mesh tile block: every input is added to a run-time mesh beside
// an intact neighbour tile as it is and, converted from the other byte order, again;
// an accepted tile is then looked up, searched across, walked straight and ray-cast, and
// removed. AddressSanitizer watches every read of the block.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (grid tiles with and without a BV tree, and the run-time builder's tiles of a
// small floor with a pillar, in both byte orders) into that folder instead of fuzzing.

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The tiles are 3 × 3 quads of one unit each; tile (1, 0) is the neighbour.
GridTileDesc SeedDesc(bool tree)
{
    GridTileDesc desc;
    desc.nx = 3;
    desc.nz = 3;
    desc.size = 3;
    desc.bvTree = tree;
    return desc;
}

void Exercise(std::vector<uint8_t>& block)
{
    GridTileDesc neighbourDesc = SeedDesc(true);
    neighbourDesc.tileX = 1;
    std::vector<uint8_t> neighbour = BuildGridTile(neighbourDesc);
    TiledNavMesh mesh;
    NavMeshBuildSettings settings;
    settings.cellSize = 1;
    settings.tileSize = 3;
    const int32_t id = mesh.AddInstance(2, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    if (NavMeshStatusFailed(mesh.AddTileData(neighbour.data(), int32_t(neighbour.size()), 0, id, nullptr)))
        abort();
    PolygonRef ref = 0;
    if (NavMeshStatusFailed(mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &ref)))
        return;
    NavQuery query;
    query.InitQuery(&mesh, 64);
    PathQueryFilter filter;
    PolygonRef start = 0, end = 0;
    Vector3f point;
    const Vector3f a(1.5f, 0, 1.5f), b(4.5f, 0, 1.5f);
    query.FindNearestPoly(a, Vector3f(2, 2, 2), &filter, &start, &point);
    query.FindNearestPoly(b, Vector3f(1, 2, 1), &filter, &end, &point);
    mesh.FindNearestPolyInMesh(-1, Vector3f(1, 0, 1), Vector3f(3, 3, 3), &point);
    if (start != 0 && end != 0)
    {
        NavMeshStatus status = query.BeginPathSearch(start, end, a, b, &filter);
        while (NavMeshStatusInProgress(status))
            status = query.StepPathSearch(32, nullptr);
        int nodes = 0, count = 0;
        query.EndPathSearch(&nodes);
        PolygonRef path[64];
        query.CopySearchPath(path, &count, 64);
        Vector3f points[16];
        uint8_t flags[16];
        PolygonRef refs[16];
        int corners = 0;
        if (count > 0)
            query.BuildStraightPath(a, b, path, count, points, flags, refs, &corners, 16);
        RaycastHit hit;
        query.CastRay(start, a, Vector3f(5.5f, 0, 2.5f), &filter, &hit, path, &count, 64);
    }
    if (NavMeshStatusFailed(mesh.RemoveTileData(ref, id, nullptr, nullptr)))
        abort();
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Blocks are 4-byte aligned in the stored form; a copy gives the fuzzer's bytes that too.
    std::vector<uint8_t> block(data, data + size);
    Exercise(block);
    std::vector<uint8_t> foreign(data, data + size);
    if (NavMeshHeaderSwapEndian(foreign.data(), foreign.size()) && NavMeshDataSwapEndian(foreign.data(), foreign.size()))
        Exercise(foreign);
    return 0;
}

bool WriteSeed(const char* folder, int index, const uint8_t* bytes, size_t size)
{
    const std::string path = std::string(folder) + "/seed-" + std::to_string(index);
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr || fwrite(bytes, 1, size, file) != size || fclose(file) != 0)
    {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// The run-time builder's tiles of a 12 x 12 floor with a pillar (tiles of 16 cells).
bool BuildSeedTiles(NavMeshData& data)
{
    NavMeshBuildSource sources[2] = {};
    const Vector3f centres[2] = {Vector3f(0, -0.5f, 0), Vector3f(1, 1, 1)};
    const Vector3f sizes[2] = {Vector3f(12, 1, 12), Vector3f(1, 2, 1)};
    for (int i = 0; i < 2; ++i)
    {
        sources[i].transform = Matrix4x4f::identity;
        sources[i].transform.Get(0, 3) = centres[i].x;
        sources[i].transform.Get(1, 3) = centres[i].y;
        sources[i].transform.Get(2, 3) = centres[i].z;
        sources[i].size = sizes[i];
        sources[i].shape = kBuildSourceBox;
    }
    NavMeshBuildSettings settings;
    settings.manualTileSize = 1;
    settings.tileSize = 16;
    return RuntimeNavMeshBuilder::UpdateNavMeshData(data, settings, sources, 2, AABB(Vector3f(0, 0, 0), Vector3f(8, 5, 8))) &&
        !data.m_NavMeshTiles.empty();
}

// The classes the seed writer stores beyond the core module's.
static void RegisterFuzzedClasses()
{
    if (FindTypeByClassID(NavMeshData::kClassID) == nullptr)
        RegisterNavMeshDataType();
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses, .postInitializers = true});
    std::vector<std::vector<uint8_t>> blocks;
    for (int tree = 0; tree < 2; ++tree)
        blocks.push_back(BuildGridTile(SeedDesc(tree != 0)));
    NavMeshData* data = ProduceFuzzObject<NavMeshData>();
    if (!BuildSeedTiles(*data))
        return 1;
    // The tiles with polygons; the header-only ones add nothing to the grid's.
    for (const NavMeshTileData& tile : data->m_NavMeshTiles)
    {
        NavMeshTileHeader header;
        std::memcpy(&header, tile.m_MeshData.data(), sizeof(header));
        if (header.polyCount > 0)
            blocks.emplace_back(tile.m_MeshData.begin(), tile.m_MeshData.end());
    }
    DeleteObject(data);
    int index = 0;
    for (std::vector<uint8_t>& block : blocks)
    {
        if (!WriteSeed(folder.c_str(), index++, block.data(), block.size()))
            return 1;
        if (!(NavMeshDataSwapEndian(block.data(), block.size()) && NavMeshHeaderSwapEndian(block.data(), block.size())) ||
            !WriteSeed(folder.c_str(), index++, block.data(), block.size()))
            return 1;
    }
    return 0;
}
