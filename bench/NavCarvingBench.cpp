// Carving: one 64 × 64-quad tile carved by 8 obstacles against clipping every polygon
// by every obstacle volume; welding 10,000 positions through the grid against a scan of
// all vertices; the height on a polygon of 50,000 detail triangles through its tree
// against a test of every triangle; and a batch of 100 tile carves on 8 workers against
// the calling thread alone.

#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/carving/CarveMesh.h"
#include "Modules/navigation/carving/CarveTile.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/threads/JobQueue.h"
#include "bench/BenchPairs.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// n × n unit quads at height 0 with a two-triangle detail fan each.
std::vector<uint8_t> CarveBenchTile(int n)
{
    // Fields not set here stay zero, the lower bounds among them. For n = 64 there are 4,096
    // polygons, 65 * 65 = 4,225 vertices and 8,192 detail triangles.
    NavMeshTileHeader header{};
    header.magic = kNavMeshTileMagic;
    header.version = kNavMeshTileVersion;
    header.polyCount = n * n;
    header.vertCount = (n + 1) * (n + 1);
    header.detailMeshCount = header.polyCount;
    header.detailTriCount = 2 * header.polyCount;
    header.bmax[0] = float(n), header.bmax[2] = float(n);
    header.bvQuantFactor = 1.0f;
    // The size follows from the counts, so they must be set first. The vector starts out zeroed,
    // and later steps rely on this: the vertex loop writes x and z only and leaves each height at
    // 0.
    std::vector<uint8_t> block(ComputeNavMeshTileDataSize(header));
    std::memcpy(block.data(), &header, sizeof(header));
    float* vertices = reinterpret_cast<float*>(block.data() + sizeof(header));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            vertices[3 * (j * (n + 1) + i)] = float(i), vertices[3 * (j * (n + 1) + i) + 2] = float(j);
    // The sections lie back to back in the order vertices, polygons, details, triangles, and each
    // pointer starts where the section before it ends. BM_NaiveClipEveryPolygonEveryHull finds the
    // vertices and polygons by the same arithmetic.
    NavMeshPoly* polygons = reinterpret_cast<NavMeshPoly*>(vertices + 3 * header.vertCount);
    NavMeshPolyDetail* details = reinterpret_cast<NavMeshPolyDetail*>(polygons + header.polyCount);
    uint16_t* triangles = reinterpret_cast<uint16_t*>(details + header.polyCount);
    auto vertex = [&](int i, int j) { return uint16_t(j * (n + 1) + i); };
    // Neighbour numbers count from one. They must stay below 0x8000, as values with the top bit
    // set are used for the tile's outer edges; the 4,096 polygons of the largest tile here fit.
    auto polygon = [&](int i, int j) { return uint16_t(j * n + i + 1); };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
        {
            const int p = j * n + i;
            NavMeshPoly& poly = polygons[p];
            // Edge e runs from corner e to the next one, so the neighbours below follow the order
            // low x, high z, high x, low z. In the 64-wide tile, polygon (1, 0) gets the
            // neighbours 1, 66 and 3, and 0x8006 for its edge on the tile border.
            poly.verts[0] = vertex(i, j), poly.verts[1] = vertex(i, j + 1), poly.verts[2] = vertex(i + 1, j + 1), poly.verts[3] = vertex(i + 1, j);
            poly.neis[0] = i > 0 ? polygon(i - 1, j) : uint16_t(0x8004);
            poly.neis[1] = j + 1 < n ? polygon(i, j + 1) : uint16_t(0x8002);
            poly.neis[2] = i + 1 < n ? polygon(i + 1, j) : uint16_t(0x8000);
            poly.neis[3] = j > 0 ? polygon(i, j - 1) : uint16_t(0x8006);
            poly.flags = 1;
            poly.vertCount = 4;
            // The detail adds no vertices of its own; its two triangles index the four corners of
            // the polygon. They start at triangle 2 * p, and a triangle takes four entries, of
            // which the first three are corners. Polygon 3 thus starts at triangle 6, entry 24.
            details[p] = NavMeshPolyDetail{0, uint32_t(2 * p), 0, 2};
            uint16_t* t = triangles + 8 * p;
            t[0] = 0, t[1] = 1, t[2] = 2, t[3] = 0x05;
            t[4] = 0, t[5] = 2, t[6] = 3, t[7] = 0x14;
        }
    return block;
}

// Eight boxes of 2 × 2 spread over the 64 × 64 tile.
std::vector<NavMeshCarveShape> EightObstacles()
{
    std::vector<NavMeshCarveShape> shapes;
    for (int k = 0; k < 8; ++k)
    {
        NavMeshCarveShape shape;
        shape.m_Shape = 1;
        // The centres run diagonally from (8.3, 10.1) to (55.2, 51.4), so all boxes lie inside the
        // tile and apart from each other. In height they reach from -0.5 to 1.5 and so cut through
        // the ground at 0.
        shape.m_Center = Vector3f(8.3f + 6.7f * float(k), 0.5f, 10.1f + 5.9f * float(k));
        shape.m_Extents = Vector3f(1, 1, 1);
        // The bounds are stored beside the centre and extents, and have to be kept in step with
        // them by hand.
        shape.m_Bounds = MinMaxAABB(shape.m_Center - shape.m_Extents, shape.m_Center + shape.m_Extents);
        shapes.push_back(shape);
    }
    return shapes;
}

// Used by both CarveTile and the naive CarveMesh, so that the two sides of the comparison work to
// the same tolerance.
constexpr float kBenchTolerance = 1.0f / 64.0f;

void BM_CarveTile64x64Obstacles8(benchmark::State& state)
{
    const std::vector<uint8_t> tile = CarveBenchTile(64);
    const std::vector<NavMeshCarveShape> shapes = EightObstacles();
    for (auto _ : state)
    {
        // CarveTile hands back a block that the caller owns. It is freed with the kMemAI label in
        // every iteration, so the time includes the release.
        uint8_t* data = nullptr;
        int32_t size = 0;
        CarveTile(&data, &size, tile.data(), int32_t(tile.size()), shapes.data(), int32_t(shapes.size()), 2.0f, 0.5f, kBenchTolerance, Vector3f(0, 0, 0),
            Quaternionf::identity);
        benchmark::DoNotOptimize(data);
        FreeWithLabel(data, kMemAI);
    }
}

// The same volumes, every polygon of the tile clipped by every one of them.
void BM_NaiveClipEveryPolygonEveryHull(benchmark::State& state)
{
    const std::vector<uint8_t> tile = CarveBenchTile(64);
    const NavMeshTileHeader& header = *reinterpret_cast<const NavMeshTileHeader*>(tile.data());
    const float* vertices = reinterpret_cast<const float*>(tile.data() + sizeof(NavMeshTileHeader));
    const NavMeshPoly* polygons = reinterpret_cast<const NavMeshPoly*>(vertices + 3 * header.vertCount);
    // The middle of the 64 × 64 tile. The obstacle volumes and the mesh vertices are both taken
    // relative to it, and shifting only one of them would make the volumes miss their polygons.
    const Vector3f center(32, 0, 32);
    std::vector<dynamic_array<Plane>> volumes;
    // The volumes are built once, outside the timed loop, so the baseline pays only for filling
    // the mesh and clipping. The last two arguments match those given to CarveTile above.
    for (const NavMeshCarveShape& shape : EightObstacles())
    {
        Vector3f points[kCarveHullPointCount];
        const int count = ComputeCarveHullPoints(shape, center, points);
        dynamic_array<Plane> planes(kMemTempAlloc);
        MinMaxAABB bounds;
        BuildCarveShapeVolume(planes, bounds, shape, center, points, count, 2.0f, 0.5f);
        volumes.push_back(planes);
    }
    for (auto _ : state)
    {
        // Carving changes the mesh, so each iteration fills a new one.
        CarveMesh mesh(kBenchTolerance);
        mesh.Reserve(size_t(header.vertCount), size_t(header.polyCount));
        // All vertices go in first and in tile order, because the polygons added next refer to
        // them by their tile indices.
        for (int32_t v = 0; v < header.vertCount; ++v)
            mesh.AddVertex(Vector3f(vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]) - center);
        for (int32_t p = 0; p < header.polyCount; ++p)
            mesh.AddPolygon(polygons[p].verts, p, polygons[p].vertCount);
        benchmark::DoNotOptimize(mesh.CarveAllPolygons(volumes));
    }
}
}
BENCHMARK(BM_CarveTile64x64Obstacles8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveClipEveryPolygonEveryHull)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CarveTile64x64Obstacles8, BM_NaiveClipEveryPolygonEveryHull, 0.5);

namespace
{
// Half the positions repeat earlier ones within the weld radius.
std::vector<Vector3f> WeldPositions(int count)
{
    // The fixed seed gives the grid and the linear scan the same positions in the same order.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> place(0.0f, 100.0f);
    std::uniform_real_distribution<float> jitter(-0.001f, 0.001f);
    std::vector<Vector3f> positions;
    for (int i = 0; i < count; ++i)
    {
        // Even turns add a new place and odd turns a near copy. Turn 0 is even, so the list is
        // never empty when the modulo is taken. Each axis moves by at most 0.001, so a copy lies
        // within about 0.0017 of its source, against a weld radius of 0.01.
        if (i % 2 == 1)
        {
            const Vector3f& earlier = positions[size_t(random() % positions.size())];
            // The sum is a new value, made before push_back can move the storage that `earlier`
            // refers to.
            positions.push_back(earlier + Vector3f(jitter(random), jitter(random), jitter(random)));
        }
        else
            positions.push_back(Vector3f(place(random), place(random) * 0.1f, place(random)));
    }
    return positions;
}

void BM_VertexWeldGrid(benchmark::State& state)
{
    const std::vector<Vector3f> positions = WeldPositions(int(state.range(0)));
    for (auto _ : state)
    {
        // A new mesh per iteration, as otherwise the second pass would find every position already
        // present. The 0.01 has to equal the radius in BM_VertexWeldLinear.
        CarveMesh mesh(0.01f);
        for (const Vector3f& p : positions)
            benchmark::DoNotOptimize(mesh.FindOrAddVertex(p));
    }
}

// The nearest vertex strictly within the radius by a scan of every vertex.
void BM_VertexWeldLinear(benchmark::State& state)
{
    const std::vector<Vector3f> positions = WeldPositions(int(state.range(0)));
    const float radius = 0.01f;
    for (auto _ : state)
    {
        std::vector<Vector3f> vertices;
        for (const Vector3f& p : positions)
        {
            // Distances are compared squared, which saves the roots. Starting from the squared
            // radius makes one comparison serve both as the radius test and as the search for the
            // nearest; on equal distances the earlier vertex stays.
            float best = radius * radius;
            int found = -1;
            for (size_t i = 0; i < vertices.size(); ++i)
            {
                const float d = SqrMagnitude(vertices[i] - p);
                if (d < best)
                    best = d, found = int(i);
            }
            // Only positions without a match are kept, about half of them. For 10,000 positions
            // the list grows to some 5,000 vertices, which makes about 25 million distance tests
            // per iteration.
            if (found == -1)
            {
                found = int(vertices.size());
                vertices.push_back(p);
            }
            benchmark::DoNotOptimize(found);
        }
    }
}
}
BENCHMARK(BM_VertexWeldGrid)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexWeldLinear)->Arg(10000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_VertexWeldGrid, BM_VertexWeldLinear, 0.1);

namespace
{
// One polygon whose detail is a grid of about `count` triangles over a gentle slope,
// with or without its tree.
struct DetailField
{
    CarveTileView view;
    int side = 0;

    DetailField(int count, bool tree)
    {
        side = 1;
        // Finds the smallest grid with at least `count` triangles. For 50,000, side 158 gives only
        // 49,928, so side becomes 159 with 50,562 triangles.
        while (2 * side * side < count)
            ++side;
        for (int j = 0; j <= side; ++j)
            for (int i = 0; i <= side; ++i)
                view.m_LocalVertices.push_back(Vector3f(float(i), 0.01f * float(i + j), float(j)));
        for (int j = 0; j < side; ++j)
            for (int i = 0; i < side; ++i)
            {
                // The corners of the quad, going round it, with the diagonal from a to c shared by
                // both triangles. The indices are 16 bits wide, so side may be at most 255; side
                // 159 has 160 * 160 = 25,600 vertices.
                const uint16_t a = uint16_t(j * (side + 1) + i), b = uint16_t(a + side + 1), c = uint16_t(b + 1), d = uint16_t(a + 1);
                // Each triangle fills four entries, and the zero in the fourth is no corner. This
                // is why the triangle count is the size divided by 4.
                for (uint16_t v : {a, b, c, uint16_t(0), a, c, d, uint16_t(0)})
                    view.m_LocalTriangles.push_back(v);
            }
        CarvePolygonRange range;
        range.m_VertexCount = int32_t(view.m_LocalVertices.size());
        range.m_TriangleCount = int32_t(view.m_LocalTriangles.size() / 4);
        if (tree)
        {
            // One box per triangle, taken around its three corners. The triangle number goes along
            // with it, since the box alone does not lead back to the triangle.
            std::vector<DetailBVItem> items;
            for (int32_t t = 0; t < range.m_TriangleCount; ++t)
            {
                MinMaxAABB box;
                for (int k = 0; k < 3; ++k)
                    box.Encapsulate(view.m_LocalVertices[view.m_LocalTriangles[size_t(4 * t + k)]]);
                items.push_back(DetailBVItem{box.min, box.max, t});
            }
            BuildDetailBVTree(view.m_DetailNodes, items.data(), 0, range.m_TriangleCount);
            range.m_NodeCount = int32_t(view.m_DetailNodes.size());
        }
        // The range is copied into the view, so its counts have to be complete by now.
        view.m_Ranges.push_back(range);
    }
};

// Times 100 height queries per iteration, so the reported time is for all of them together. The
// seed is fixed, and both variants therefore ask at the same points. These lie within the grid and
// at height 5, above the slope, whose top is 0.01 * (159 + 159) = 3.18.
void RunDetailHeights(benchmark::State& state, bool tree)
{
    DetailField field(int(state.range(0)), tree);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> place(0.0f, float(field.side));
    std::vector<Vector3f> points;
    for (int i = 0; i < 100; ++i)
        points.push_back(Vector3f(place(random), 5.0f, place(random)));
    for (auto _ : state)
        for (const Vector3f& p : points)
            benchmark::DoNotOptimize(QueryDetailHeight(field.view, field.view.m_Ranges[0], p));
    // Reports the number of triangles actually built, which is a little above the requested one.
    state.counters["triangles"] = double(field.view.m_Ranges[0].m_TriangleCount);
}

void BM_DetailTreeLookup(benchmark::State& state) { RunDetailHeights(state, true); }
void BM_DetailTriangleLoop(benchmark::State& state) { RunDetailHeights(state, false); }
}
BENCHMARK(BM_DetailTreeLookup)->Arg(50000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DetailTriangleLoop)->Arg(50000)->Unit(benchmark::kMicrosecond);
QUARN_BENCHMARK_PAIR(BM_DetailTreeLookup, BM_DetailTriangleLoop, 0.1);

namespace
{
// 100 tiles of 16 × 16 quads, each carved by two of the obstacles.
struct CarveBatch
{
    std::vector<uint8_t> tile = CarveBenchTile(16);
    std::vector<NavMeshCarveShape> shapes;
    std::vector<uint8_t*> results = std::vector<uint8_t*>(100, nullptr);

    CarveBatch()
    {
        for (int k = 0; k < 2; ++k)
        {
            NavMeshCarveShape shape;
            shape.m_Shape = k;
            shape.m_Center = Vector3f(4.2f + 7.1f * float(k), 0.5f, 5.3f + 4.4f * float(k));
            shape.m_Extents = Vector3f(1, 1, 1);
            shape.m_Bounds = MinMaxAABB(shape.m_Center - shape.m_Extents, shape.m_Center + shape.m_Extents);
            shapes.push_back(shape);
        }
    }
    static void Job(void* data, uint32_t index)
    {
        CarveBatch& batch = *static_cast<CarveBatch*>(data);
        int32_t size = 0;
        CarveTile(&batch.results[index], &size, batch.tile.data(), int32_t(batch.tile.size()), batch.shapes.data(), int32_t(batch.shapes.size()), 2.0f,
            0.5f, kBenchTolerance, Vector3f(0, 0, 0), Quaternionf::identity);
    }
    // Frees the carved tiles on the calling thread and clears the slots for the next iteration. It
    // may run only after all jobs of the batch have finished.
    void Release()
    {
        for (uint8_t*& data : results)
        {
            FreeWithLabel(data, kMemAI);
            data = nullptr;
        }
    }
};

void RunCarveBatch(benchmark::State& state, bool workers)
{
    // The queue is created once and kept for later calls. A queue that exists already is used with
    // the workers it has, which is why the counter at the end asks for the real number.
    if (workers && !JobQueueExists())
        CreateMainJobQueue("Bench Job Queue", "Bench Worker", 8);
    CarveBatch batch;
    for (auto _ : state)
    {
        if (workers)
        {
            JobWaitHandle fence;
            ScheduleJobParallelFor(fence, CarveBatch::Job, &batch, 100, nullptr, 1);
            // The jobs write into `batch`, so they must be done before its results are released
            // and before it goes out of scope.
            WaitForJobs(fence);
        }
        else
            for (uint32_t i = 0; i < 100; ++i)
                CarveBatch::Job(&batch, i);
        // Inside the timed loop for both variants, so the freeing adds the same serial share to
        // each.
        batch.Release();
    }
    state.counters["workers"] = workers && JobQueueExists() ? double(GetJobQueueWorkerCount()) : 1.0;
}

void BM_CarveBatch100Workers8(benchmark::State& state) { RunCarveBatch(state, true); }
void BM_CarveBatch100Worker1(benchmark::State& state) { RunCarveBatch(state, false); }
}
// Wall time is needed here: by default the library goes by the CPU time of the calling thread,
// which leaves out the work done by the workers.
BENCHMARK(BM_CarveBatch100Workers8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CarveBatch100Worker1)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_CarveBatch100Workers8, BM_CarveBatch100Worker1);
