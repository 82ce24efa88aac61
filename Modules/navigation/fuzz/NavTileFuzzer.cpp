// Fuzz target of one nav-mesh tile block: every input is added to a run-time mesh beside
// an intact neighbour tile as it is and, converted from the other byte order, again;
// an accepted tile is then looked up, searched across, walked straight and ray-cast, and
// removed. AddressSanitizer watches every read of the block.
//
// Built with -DQUARN_FUZZ_WRITE_SEEDS instead, the same file is a program that writes
// the seed corpus (grid tiles with and without a BV tree, in both byte orders) into the
// folder given as its argument.

#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"
#include "Runtime/memory/MemoryManager.h"
#include "Runtime/utilities/RegisterRuntimeInitializeAndCleanup.h"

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

#ifndef QUARN_FUZZ_WRITE_SEEDS

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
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

#else

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    GetMemoryManager().InitializeMainThread();
    RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
    int index = 0;
    for (int tree = 0; tree < 2; ++tree)
        for (int swap = 0; swap < 2; ++swap)
        {
            std::vector<uint8_t> block = BuildGridTile(SeedDesc(tree != 0));
            if (swap != 0 && !(NavMeshDataSwapEndian(block.data(), block.size()) && NavMeshHeaderSwapEndian(block.data(), block.size())))
                return 1;
            const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(index++);
            FILE* file = fopen(path.c_str(), "wb");
            if (file == nullptr || fwrite(block.data(), 1, block.size(), file) != block.size() || fclose(file) != 0)
            {
                fprintf(stderr, "cannot write %s\n", path.c_str());
                return 1;
            }
        }
    return 0;
}

#endif
