// Fuzz target of the NavMeshData stored form: every input is read into a new
// NavMeshData four ways (streamed and through the class's type tree, each in both byte
// orders); each result is loaded by a navigation manager and, when it loads, searched
// across its bounds and walked straight before it is unloaded.
//
// Run with QUARN_FUZZ_WRITE_SEEDS_TO naming a folder, the same program writes the seed
// corpus (data of several grid tiles, one with a BV tree, and the run-time builder's
// tiles of a small floor, in both byte orders) into that folder instead of fuzzing.

#include "Modules/navigation/NavMeshData.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/objects/Object.h"
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TransferFlags.h"
#include "Runtime/serialization/fuzz/FuzzHarness.h"
#include "Runtime/serialization/fuzz/FuzzSeedWriting.h"
#include "Runtime/serialization/fuzz/FuzzSystemHeap.h"
#include "Runtime/serialization/tests/TransferTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The classes this target reads beyond the core module's.
void RegisterFuzzedClasses()
{
    // The module's registration adds the class when the engine's modules are linked in.
    if (FindTypeByClassID(NavMeshData::kClassID) == nullptr)
        RegisterNavMeshDataType();
}

std::vector<uint8_t> WriteData(NavMeshData& data, bool swap)
{
    return ToVector(WriteFuzzStream(data, swap));
}

void ReadStreamed(NavMeshData& data, const std::vector<uint8_t>& stream, bool swap)
{
    ReadFuzzStream(data, stream.data(), stream.size(), swap);
}

const TypeTree& DataTree()
{
    static TypeTree tree = [] {
        TypeTree generated;
        NavMeshData* data = ProduceFuzzObject<NavMeshData>();
        TypeTreeGenerateTransfer transfer(generated, 0, data, int32_t(sizeof(NavMeshData)));
        data->VirtualTransfer(transfer);
        DeleteObject(data);
        return generated;
    }();
    return tree;
}

// Loads the data, searches from one corner of its source bounds to the other and walks
// the corridor straight, then unloads it.
void LoadAndSearch(NavMeshData& data)
{
    NavMeshManager manager;
    const int32_t surface = manager.AddNavMeshData(&data);
    if (surface == 0)
        return;
    NavQuery& query = *manager.GetNavMeshQuery();
    PathQueryFilter filter;
    const Vector3f a = data.m_SourceBounds.GetMin() + data.m_Position, b = data.m_SourceBounds.GetMax() + data.m_Position;
    const Vector3f search(4, 4, 4);
    PolygonRef start = 0, end = 0;
    query.FindNearestPoly(a, search, &filter, &start, nullptr);
    query.FindNearestPoly(b, search, &filter, &end, nullptr);
    if (start != 0 && end != 0)
    {
        NavMeshStatus status = query.BeginPathSearch(start, end, a, b, &filter);
        for (int steps = 0; NavMeshStatusInProgress(status) && steps < 64; ++steps)
            status = query.StepPathSearch(64, nullptr);
        int nodes = 0, count = 0;
        query.EndPathSearch(&nodes);
        PolygonRef path[256];
        query.CopySearchPath(path, &count, 256);
        Vector3f points[32];
        uint8_t flags[32];
        PolygonRef refs[32];
        int corners = 0;
        if (count > 0)
            query.BuildStraightPath(a, b, path, count, points, flags, refs, &corners, 32);
    }
    manager.RemoveNavMeshData(surface);
}
} // namespace

// Writes the seed corpus into the folder (below).
static int WriteSeedCorpus(const std::string& folder);

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    UseSystemHeapForFuzzing();
    WriteFuzzSeedsIfAsked(WriteSeedCorpus);
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses, .postInitializers = true});
    DataTree();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stream reader over an empty block computes on a null cursor; a stored object
    // is never empty.
    if (size == 0)
        return 0;
    const std::vector<uint8_t> stream(data, data + size);
    for (int way = 0; way < 4; ++way)
    {
        const bool swap = (way & 1) != 0;
        NavMeshData* navMesh = ProduceFuzzObject<NavMeshData>();
        if (way < 2)
            ReadStreamed(*navMesh, stream, swap);
        else
            ReadThroughTree(*navMesh, "NavMeshData", DataTree(), stream, swap ? kSwapEndianess : 0);
        LoadAndSearch(*navMesh);
        DeleteObject(navMesh);
    }
    return 0;
}

// The run-time builder's tiles of a 12 x 12 floor with a pillar (tiles of 16 cells), in
// the given byte order.
bool BuildSeedData(NavMeshData& data, bool swap)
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
    if (!RuntimeNavMeshBuilder::UpdateNavMeshData(data, settings, sources, 2, AABB(Vector3f(0, 0, 0), Vector3f(8, 5, 8))))
        return false;
    for (NavMeshTileData& tile : data.m_NavMeshTiles)
        if (swap && !(NavMeshDataSwapEndian(tile.m_MeshData.data(), tile.m_MeshData.size()) &&
                       NavMeshHeaderSwapEndian(tile.m_MeshData.data(), tile.m_MeshData.size())))
            return false;
    return !data.m_NavMeshTiles.empty();
}

static int WriteSeedCorpus(const std::string& folder)
{
    StartFuzzEngine({.registerClasses = RegisterFuzzedClasses, .postInitializers = true});
    int index = 0;
    for (int layout = 0; layout < 3; ++layout)
        for (int swap = 0; swap < 2; ++swap)
        {
            NavMeshData* data = ProduceFuzzObject<NavMeshData>();
            data->m_NavMeshBuildSettings.cellSize = 1;
            data->m_NavMeshBuildSettings.tileSize = 3;
            const int tiles = layout == 0 ? 2 : (layout == 1 ? 1 : 0);
            if (layout == 2 && !BuildSeedData(*data, swap != 0))
                return 1;
            for (int x = 0; x < tiles; ++x)
                for (int z = 0; z < tiles; ++z)
                {
                    GridTileDesc desc;
                    desc.tileX = x;
                    desc.tileY = z;
                    desc.nx = 3;
                    desc.nz = 3;
                    desc.size = 3;
                    desc.bvTree = layout == 1;
                    std::vector<uint8_t> block = BuildGridTile(desc);
                    // The stored blobs of the other byte order are in that order too.
                    if (swap != 0 && !(NavMeshDataSwapEndian(block.data(), block.size()) && NavMeshHeaderSwapEndian(block.data(), block.size())))
                        return 1;
                    NavMeshTileData tile;
                    tile.m_MeshData.assign(block.data(), block.data() + block.size());
                    tile.m_Hash.bytes[0] = uint8_t(1 + x + 2 * z);
                    data->m_NavMeshTiles.push_back(tile);
                }
            if (layout != 2)
            {
                const float size = 3.0f * float(tiles);
                data->m_SourceBounds = AABB(Vector3f(size / 2, 0, size / 2), Vector3f(size / 2, 0.5f, size / 2));
            }
            const std::vector<uint8_t> stream = WriteData(*data, swap != 0);
            DeleteObject(data);
            const std::string path = folder + "/seed-" + std::to_string(index++);
            FILE* file = fopen(path.c_str(), "wb");
            if (file == nullptr || fwrite(stream.data(), 1, stream.size(), file) != stream.size() || fclose(file) != 0)
            {
                fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    return 0;
}
