// Path search over a 200 × 200-polygon grid against a plain Dijkstra on the same
// polygon graph, box lookups in a tile of 2,000 polygons with and without a BV tree,
// one crowd step of 1,000 agents with their neighbours from the grid against an
// all-pairs scan, and 500 path requests served slice by slice under the crowd's budget
// against the same searches run whole, and the ground height over a height mesh of
// 50,000 triangles through its tree against a test of every triangle.

#include "Modules/navigation/NavMeshHeightQuery.h"
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/crowd/CrowdSimulation.h"
#include "Modules/navigation/NavMeshTileData.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "bench/BenchPairs.h"
#include "Runtime/threads/JobQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

namespace
{
// nx × nz unit quads, one tile, fan details, optional BV tree (built by median split).
std::vector<uint8_t> BenchGridTile(int nx, int nz, bool tree)
{
    // The tile is one block of bytes: header, vertices, polygons, detail records, detail
    // triangles, then tree nodes. The counts set in the header decide both the size of the block
    // and where each array starts, so they must be complete before the size is computed.
    NavMeshTileHeader header{};
    header.magic = kNavMeshTileMagic;
    header.version = kNavMeshTileVersion;
    header.polyCount = nx * nz;
    header.vertCount = (nx + 1) * (nz + 1);
    header.detailMeshCount = header.polyCount;
    header.detailTriCount = 2 * header.polyCount;
    // A binary tree with one polygon per leaf needs 2n - 1 nodes for n polygons, so 2n leaves
    // enough room. A count of zero gives a tile without a tree.
    header.bvNodeCount = tree ? 2 * header.polyCount : 0;
    header.bmax[0] = float(nx), header.bmax[2] = float(nz);
    // With a factor of 1 the tree's integer bounds are whole world units, which fits quads of unit
    // size with corners on whole numbers.
    header.bvQuantFactor = 1.0f;
    // The vector fills the block with zeroes. The code below relies on that for the vertex
    // heights, the fourth value of each detail triangle and the starting maximum of each tree
    // node.
    std::vector<uint8_t> block(ComputeNavMeshTileDataSize(header));
    memcpy(block.data(), &header, sizeof(header));
    float* verts = reinterpret_cast<float*>(block.data() + sizeof(header));
    for (int j = 0; j <= nz; ++j)
        for (int i = 0; i <= nx; ++i)
            verts[3 * (j * (nx + 1) + i)] = float(i), verts[3 * (j * (nx + 1) + i) + 2] = float(j);
    // Each pointer starts where the array before it ends, so the order of these lines is the
    // layout of the block. A changed element count has to be changed in the header and here alike.
    NavMeshPoly* polys = reinterpret_cast<NavMeshPoly*>(verts + 3 * header.vertCount);
    NavMeshPolyDetail* details = reinterpret_cast<NavMeshPolyDetail*>(polys + header.polyCount);
    uint16_t* tris = reinterpret_cast<uint16_t*>(details + header.polyCount);
    NavMeshBVNode* nodes = reinterpret_cast<NavMeshBVNode*>(tris + 4 * header.detailTriCount);
    // Vertex and polygon numbers must fit 16 bits. The largest grid used here, 200 by 200, has 201
    // * 201 = 40,401 vertices and stays below 65,535.
    auto vid = [&](int i, int j) { return uint16_t(j * (nx + 1) + i); };
    // Neighbours are stored as polygon index plus one, which keeps 0 free to mean that the edge
    // has no neighbour.
    auto pid = [&](int i, int j) { return uint16_t(j * nx + i + 1); };
    for (int j = 0; j < nz; ++j)
        for (int i = 0; i < nx; ++i)
        {
            const int p = j * nx + i;
            NavMeshPoly& poly = polys[p];
            poly.verts[0] = vid(i, j), poly.verts[1] = vid(i, j + 1), poly.verts[2] = vid(i + 1, j + 1), poly.verts[3] = vid(i + 1, j);
            // Entry k describes the edge from vertex k to the next one, so this order follows the
            // vertex order above. Edge 0 runs along the low x side and leads to i - 1, edge 1
            // along the high z side to j + 1, and so on.
            poly.neis[0] = i > 0 ? pid(i - 1, j) : 0;
            poly.neis[1] = j + 1 < nz ? pid(i, j + 1) : 0;
            poly.neis[2] = i + 1 < nx ? pid(i + 1, j) : 0;
            poly.neis[3] = j > 0 ? pid(i, j - 1) : 0;
            poly.flags = 1;
            poly.vertCount = 4;
            // Polygon p owns the two detail triangles that start at 2p and adds no detail vertices
            // of its own.
            details[p] = NavMeshPolyDetail{0, uint32_t(2 * p), 0, 2};
            // A detail triangle takes four values, so two of them take eight per polygon. The fan
            // is 0, 1, 2 and 0, 2, 3 over the quad's corners; t[3] and t[7] stay zero.
            uint16_t* t = tris + 8 * p;
            t[0] = 0, t[1] = 1, t[2] = 2, t[4] = 0, t[5] = 2, t[6] = 3;
        }
    if (tree)
    {
        // Leaves in row order under a balanced tree over index ranges.
        int written = 0;
        struct Builder
        {
            NavMeshBVNode* nodes;
            int nx;
            int& written;
            // Writes the node for polygons [begin, end) before its children, which gives a
            // depth-first array. The range must not be empty, since only a range of exactly one
            // polygon ends the recursion.
            void Build(int begin, int end)
            {
                // The slot is taken before the recursion, and written is a reference, so all
                // levels of the recursion count on the same number.
                const int index = written++;
                NavMeshBVNode& node = nodes[index];
                // The minimum starts at the largest 16-bit value so that the first polygon
                // replaces it. The maximum needs no start value here because the block is zeroed.
                node.bmin[0] = node.bmin[2] = 0xFFFF;
                node.bmin[1] = node.bmax[1] = 0;
                for (int p = begin; p < end; ++p)
                {
                    // Row order turns an index back into a cell: in a grid 50 wide, polygon 103
                    // lies at x = 3, z = 2, and its box reaches to 4 and 3.
                    const uint16_t x = uint16_t(p % nx), z = uint16_t(p / nx);
                    node.bmin[0] = std::min(node.bmin[0], x), node.bmax[0] = std::max(node.bmax[0], uint16_t(x + 1));
                    node.bmin[2] = std::min(node.bmin[2], z), node.bmax[2] = std::max(node.bmax[2], uint16_t(z + 1));
                }
                if (end - begin == 1)
                {
                    // A leaf stores its polygon index, which is zero or more. An inner node stores
                    // a negative number, so the sign tells them apart.
                    node.i = begin;
                    return;
                }
                const int mid = begin + (end - begin) / 2;
                Build(begin, mid);
                Build(mid, end);
                // The negated number of nodes in this subtree, itself included, tells a walk how
                // far to jump when the box is missed. For three polygons the root at 0 stores -5,
                // and its right child at 2 stores -3, which leads to 5, the end of the array.
                nodes[index].i = -(written - index);
            }
        } builder{nodes, nx, written};
        builder.Build(0, header.polyCount);
    }
    return block;
}

// One tile of 40,000 polygons with 1,000 fixed start and goal pairs. The pairs are plain polygon
// indices, so the path query and the baseline search for the same things.
struct SearchGrid
{
    TiledNavMesh mesh;
    NavQuery query;
    std::vector<uint8_t> block = BenchGridTile(200, 200, false);
    PolygonRef base = 0;
    std::vector<std::pair<int, int>> pairs;

    SearchGrid()
    {
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 200;
        const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        // The call writes the tile's base reference to base. Combining it with a polygon index by
        // bitwise or gives that polygon's reference, as the path search does.
        mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &base);
        // The node limit lies above the tile's 40,000 polygons, so a long search has room to visit
        // the whole grid.
        query.InitQuery(&mesh, 65535);
        // The fixed seed repeats the same pairs in each run, which keeps timings comparable.
        std::mt19937 random(7);
        for (int i = 0; i < 1000; ++i)
            pairs.emplace_back(int(random() % 40000), int(random() % 40000));
    }
    // Maps a row-order index to the middle of its quad: polygon 403 gives x = 3.5, z = 2.5.
    Vector3f Centre(int p) const { return Vector3f(float(p % 200) + 0.5f, 0, float(p / 200) + 0.5f); }
};

// The grid is built on the first call and then shared. Both benchmarks call this before their
// timed loop, so the set-up is not measured.
SearchGrid& Grid()
{
    static SearchGrid grid;
    return grid;
}

// One iteration runs all 1,000 searches, so the reported time is for the whole set and not for a
// single path.
void BM_NavQuery_PathSearch(benchmark::State& state)
{
    SearchGrid& grid = Grid();
    PathQueryFilter filter;
    for (auto _ : state)
    {
        for (const auto& [a, b] : grid.pairs)
        {
            NavMeshStatus status = grid.query.BeginPathSearch(grid.base | PolygonRef(a), grid.base | PolygonRef(b), grid.Centre(a), grid.Centre(b), &filter);
            // A step may stop at its iteration limit with the search still in progress, so the
            // loop goes on until the status says otherwise, be it success or failure.
            while (NavMeshStatusInProgress(status))
                status = grid.query.StepPathSearch(100000, nullptr);
            int nodes = 0;
            grid.query.EndPathSearch(&nodes);
            benchmark::DoNotOptimize(nodes);
        }
    }
}
BENCHMARK(BM_NavQuery_PathSearch)->Unit(benchmark::kMillisecond);

// The baseline: Dijkstra with std::priority_queue and std::unordered_map over the same
// polygon graph, edge costs the distance between polygon centres.
void BM_PlainDijkstra_PathSearch(benchmark::State& state)
{
    SearchGrid& grid = Grid();
    for (auto _ : state)
    {
        for (const auto& [a, b] : grid.pairs)
        {
            std::unordered_map<int, float> cost;
            typedef std::pair<float, int> Entry;
            std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
            cost[a] = 0;
            open.push(Entry(0.0f, a));
            // The queue has no way to lower a key, so a cheaper route pushes a second entry for
            // the same polygon, and outdated entries are dropped when they come up.
            while (!open.empty())
            {
                const Entry top = open.top();
                open.pop();
                // With no negative costs, the first time the goal leaves the queue its cost is
                // final, so the search can stop there.
                if (top.second == b)
                    break;
                // An entry dearer than the best known cost was overtaken after it was pushed.
                // Expanding it again would only waste time.
                if (top.first > cost[top.second])
                    continue;
                const int x = top.second % 200, z = top.second / 200;
                // The border checks on x stop a step from wrapping into another row: polygon 199
                // ends row 0, and 200 begins row 1. A -1 marks a missing neighbour.
                const int next[4] = {x > 0 ? top.second - 1 : -1, x < 199 ? top.second + 1 : -1, z > 0 ? top.second - 200 : -1, z < 199 ? top.second + 200 : -1};
                for (int n : next)
                {
                    if (n < 0)
                        continue;
                    const float c = top.first + Magnitude(grid.Centre(n) - grid.Centre(top.second));
                    auto it = cost.find(n);
                    if (it == cost.end() || c < it->second)
                    {
                        cost[n] = c;
                        open.push(Entry(c, n));
                    }
                }
            }
            benchmark::DoNotOptimize(cost.size());
        }
    }
}
BENCHMARK(BM_PlainDijkstra_PathSearch)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_NavQuery_PathSearch, BM_PlainDijkstra_PathSearch);

// Adds up the counts it is handed, so the total is right even when one lookup reports its polygons
// in several batches.
class CountCollector : public NavMeshPolyCollector
{
public:
    void Process(const NavMeshTile&, const NavMeshPoly* const*, const PolygonRef*, int count) override { found += count; }
    int found = 0;
};

// Both variants differ only in the tree flag. Tile and mesh are built before the loop, and the
// same seed gives both the same sequence of box positions.
void CollectInTile(benchmark::State& state, bool tree)
{
    std::vector<uint8_t> block = BenchGridTile(50, 40, tree);
    TiledNavMesh mesh;
    NavMeshBuildSettings settings;
    settings.cellSize = 1;
    settings.tileSize = 50;
    const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
    PolygonRef ref = 0;
    mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &ref);
    const NavMeshTile& tile = *mesh.TileFromRef(ref);
    std::mt19937 random(3);
    for (auto _ : state)
    {
        // A fresh collector for each lookup starts the count at zero.
        CountCollector collector;
        const Vector3f centre(float(random() % 50), 0, float(random() % 40));
        mesh.CollectPolysInTile(tile, centre, Vector3f(1, 1, 1), collector);
        benchmark::DoNotOptimize(collector.found);
    }
}

void BM_CollectPolysInTile_BVTree(benchmark::State& state) { CollectInTile(state, true); }
void BM_CollectPolysInTile_NoTree(benchmark::State& state) { CollectInTile(state, false); }
BENCHMARK(BM_CollectPolysInTile_BVTree);
BENCHMARK(BM_CollectPolysInTile_NoTree);
QUARN_BENCHMARK_PAIR(BM_CollectPolysInTile_BVTree, BM_CollectPolysInTile_NoTree);
}

namespace
{
// 1,000 agents of quality 4 on a 100 × 100 field, walking to random places; the crowd
// is stepped until their searches are served before the measurement.
struct CrowdField
{
    TiledNavMesh mesh;
    NavMeshHeightQuery heights;
    CrowdSimulation crowd;
    std::vector<uint8_t> block = BenchGridTile(100, 100, true);

    // The seed is fixed, so a crowd with the grid and one with the all-pairs scan start from the
    // same agents, places and targets. Only the neighbour search differs.
    explicit CrowdField(bool brute)
    {
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 100;
        PolygonRef tile = 0;
        const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &tile);
        crowd.Init(4);
        crowd.InitQueries(&mesh, &heights, 4096);
        // The large iteration budget lets the searches of all agents be served in the few warm-up
        // steps below, so the timed steps are about walking and avoidance.
        crowd.SetPathIterationsPerFrame(100000);
        crowd.SetBruteForceNeighbours(brute);
        std::mt19937 random(11);
        AgentParams params;
        params.radius = 0.4f;
        params.avoidanceQuality = 4;
        for (int i = 0; i < 1000; ++i)
        {
            // Positions are drawn in steps of 0.1 from 0 to 99.9, which keeps agents and targets
            // on the field.
            const CrowdHandle agent = crowd.AddAgent(Vector3f(float(random() % 1000) * 0.1f, 0, float(random() % 1000) * 0.1f), ~0u, 0, params);
            crowd.RequestMoveTarget(agent, Vector3f(float(random() % 1000) * 0.1f, 0, float(random() % 1000) * 0.1f));
        }
        for (int i = 0; i < 5; ++i)
            crowd.Update(0.05f);
    }
};

// The field, warm-up included, is built outside the timing. The crowd is not reset between
// iterations, so each step continues from the positions the last one left.
void RunCrowd(benchmark::State& state, bool brute)
{
    CrowdField field(brute);
    for (auto _ : state)
        field.crowd.Update(0.05f);
}

void BM_CrowdUpdate1000(benchmark::State& state) { RunCrowd(state, false); }
void BM_CrowdUpdate1000BruteNeighbours(benchmark::State& state) { RunCrowd(state, true); }
}
BENCHMARK(BM_CrowdUpdate1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CrowdUpdate1000BruteNeighbours)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_CrowdUpdate1000, BM_CrowdUpdate1000BruteNeighbours, 0.2);

namespace
{
// The same step over the job system's ranges with 8 workers, and on the calling thread
// alone.
void RunCrowdOnWorkers(benchmark::State& state, bool workers)
{
    // The queue is created only when none exists, and it is not taken down here, so later
    // benchmarks in the same process find it running.
    if (workers && !JobQueueExists())
        CreateMainJobQueue("Bench Job Queue", "Bench Worker", 8);
    CrowdField field(false);
    // This comes after the constructor, so the five warm-up steps have already run in the crowd's
    // default mode. The choice of threads affects just the steps that follow.
    field.crowd.SetForceSingleThreaded(!workers);
    for (auto _ : state)
        field.crowd.Update(0.05f);
    // Reports the workers really present. A queue made earlier by other code may have a number
    // other than the 8 in the benchmark's name.
    state.counters["workers"] = workers && JobQueueExists() ? double(GetJobQueueWorkerCount()) : 0.0;
}

void BM_CrowdUpdate1000Workers8(benchmark::State& state) { RunCrowdOnWorkers(state, true); }
void BM_CrowdUpdate1000Workers0(benchmark::State& state) { RunCrowdOnWorkers(state, false); }
}
// Wall-clock time is used because the default CPU time covers the calling thread alone and would
// leave out the work done by the job workers.
BENCHMARK(BM_CrowdUpdate1000Workers8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CrowdUpdate1000Workers0)->Unit(benchmark::kMillisecond)->UseRealTime();
QUARN_BENCHMARK_PAIR(BM_CrowdUpdate1000Workers8, BM_CrowdUpdate1000Workers0);

namespace
{
// 500 agents on a 100 × 100 field and a destination each.
struct RequestField
{
    TiledNavMesh mesh;
    NavMeshHeightQuery heights;
    CrowdSimulation crowd;
    NavQuery query;
    std::vector<uint8_t> block = BenchGridTile(100, 100, true);
    std::vector<CrowdHandle> agents;
    std::vector<Vector3f> starts, targets;

    RequestField()
    {
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 100;
        PolygonRef tile = 0;
        const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &tile);
        crowd.Init(4);
        crowd.InitQueries(&mesh, &heights, 4096);
        query.InitQuery(&mesh, 4096);
        std::mt19937 random(5);
        AgentParams params;
        params.radius = 0.4f;
        for (int i = 0; i < 500; ++i)
        {
            starts.push_back(Vector3f(float(random() % 1000) * 0.1f, 0, float(random() % 1000) * 0.1f));
            targets.push_back(Vector3f(float(random() % 1000) * 0.1f, 0, float(random() % 1000) * 0.1f));
            agents.push_back(crowd.AddAgent(starts.back(), ~0u, 0, params));
        }
    }
};

RequestField& Requests()
{
    static RequestField field;
    return field;
}

// Only the request queue is driven here, not the crowd's full step, so agents do not walk and each
// round asks for the same 500 paths. One call to UpdatePathRequests counts as a frame.
void BM_PathRequests500(benchmark::State& state)
{
    RequestField& field = Requests();
    std::vector<double> frames;
    for (auto _ : state)
    {
        for (size_t i = 0; i < field.agents.size(); ++i)
        {
            field.crowd.ResetAgentPath(field.agents[i]);
            field.crowd.RequestMoveTarget(field.agents[i], field.targets[i]);
        }
        // The budget may leave requests unfinished, so the calls repeat until none are left. The
        // length of each call is kept for the statistics after the loop.
        while (field.crowd.GetRequestCount() > 0)
        {
            const auto begin = std::chrono::steady_clock::now();
            field.crowd.UpdatePathRequests();
            frames.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
    }
    // How evenly the budget spreads the work over the frames.
    std::sort(frames.begin(), frames.end());
    // Sorting puts the median in the middle and the worst frame last. Sorted times of 1, 1, 2, 2
    // and 6 ms give 6 / 2 = 3. The check avoids division by zero when there are no frames or the
    // clock saw no time pass.
    if (!frames.empty() && frames[frames.size() / 2] > 0)
        state.counters["worst_over_median_frame"] = frames.back() / frames[frames.size() / 2];
    state.counters["frames_per_round"] = double(frames.size()) / double(state.iterations());
}

void BM_WholePathSearches500(benchmark::State& state)
{
    RequestField& field = Requests();
    PathQueryFilter filter;
    for (auto _ : state)
        for (size_t i = 0; i < field.starts.size(); ++i)
        {
            // Finding both end polygons belongs to the timed work, since the crowd's requests also
            // start from positions rather than polygon references.
            PolygonRef start = 0, end = 0;
            Vector3f a, b;
            field.query.FindNearestPoly(field.starts[i], Vector3f(8, 6, 8), &filter, &start, &a);
            field.query.FindNearestPoly(field.targets[i], Vector3f(8, 6, 8), &filter, &end, &b);
            NavMeshStatus status = field.query.BeginPathSearch(start, end, a, b, &filter);
            while (NavMeshStatusInProgress(status))
                status = field.query.StepPathSearch(100000, nullptr);
            int nodes = 0;
            field.query.EndPathSearch(&nodes);
            // The copy takes at most 256 polygons, the size of the buffer. The search has to be
            // ended before its path is read.
            PolygonRef path[256];
            int count = 0;
            field.query.CopySearchPath(path, &count, 256);
            benchmark::DoNotOptimize(count);
        }
}
}
BENCHMARK(BM_PathRequests500)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePathSearches500)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_PathRequests500, BM_WholePathSearches500, 1.3);

namespace
{
// 125 × 200 quads (50,000 triangles) of a gently waved floor, with a flattened tree
// over runs of four quads when asked.
struct HeightField
{
    // Creates one element, the meshes[0] that the constructor fills.
    NavMeshHeightQuery::HeightMeshVector meshes{1};
    NavMeshHeightQuery query;
    std::vector<Vector3f> points;

    explicit HeightField(bool tree)
    {
        HeightMeshData& mesh = meshes[0];
        const int nx = 125, nz = 200;
        for (int j = 0; j <= nz; ++j)
            for (int i = 0; i <= nx; ++i)
                mesh.m_Vertices.push_back(Vector3f(float(i), 0.1f * std::sin(float(i + j)), float(j)));
        const auto vertex = [&](int i, int j) { return int32_t(j * (nx + 1) + i); };
        for (int j = 0; j < nz; ++j)
            for (int i = 0; i < nx; ++i)
                for (int32_t index : {vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1)})
                    mesh.m_Indices.push_back(index);
        mesh.m_Bounds = AABB(Vector3f(nx * 0.5f, 0, nz * 0.5f), Vector3f(nx * 0.5f, 0.1f, nz * 0.5f));
        // Without this call the node list stays empty, which is the only difference between the
        // two fields.
        if (tree)
            Build(mesh, 0, nx * nz, nx);
        query.AddSurface(1, &meshes, nullptr, 0.25f, 0.5f);
        std::mt19937 random(3);
        // The points lie inside the field at height 0.2, just above the highest possible crest of
        // 0.1.
        for (int i = 0; i < 1000; ++i)
            points.push_back(Vector3f(float(random() % 12500) * 0.01f, 0.2f, float(random() % 20000) * 0.01f));
    }
    // Quads [first, last) in row order; leaves of up to four quads (eight triangles).
    void Build(HeightMeshData& mesh, int first, int last, int nx)
    {
        // The node is remembered by index and not by reference, because the pushes made by the
        // recursion can move the array. Its place is reserved first so that a parent comes before
        // its children.
        const size_t at = mesh.m_Nodes.size();
        mesh.m_Nodes.push_back(HeightMeshBVNode());
        Vector3f lo(1e9f, -0.1f, 1e9f), hi(-1e9f, 0.1f, -1e9f);
        for (int q = first; q < last; ++q)
        {
            const float x = float(q % nx), z = float(q / nx);
            lo.x = std::min(lo.x, x), lo.z = std::min(lo.z, z), hi.x = std::max(hi.x, x + 1), hi.z = std::max(hi.z, z + 1);
        }
        if (last - first <= 4)
        {
            // A leaf stores its first triangle and their number, two per quad. Quads 8 to 11
            // become first triangle 16 with a count of 8.
            mesh.m_Nodes[at] = HeightMeshBVNode{lo, hi, 2 * first, 2 * (last - first)};
            return;
        }
        const int middle = (first + last) / 2;
        Build(mesh, first, middle, nx);
        Build(mesh, middle, last, nx);
        // An inner node has a triangle count of 0 and the negated number of nodes below it, itself
        // not included, unlike the tile tree above. Eight quads split into two leaves, so the root
        // holds -(3 - 0 - 1) = -2.
        mesh.m_Nodes[at] = HeightMeshBVNode{lo, hi, -int32_t(mesh.m_Nodes.size() - at - 1), 0};
    }
};

void RunHeights(benchmark::State& state, bool tree)
{
    // Both fields are built on the first call of either benchmark and kept, so construction is
    // never timed.
    static HeightField withTree(true), withoutTree(false);
    HeightField& field = tree ? withTree : withoutTree;
    for (auto _ : state)
        for (Vector3f point : field.points)
        {
            // The loop variable is a copy, so the stored points keep their start height for the
            // next round whatever the call does to its argument.
            field.query.GetHeight(point);
            benchmark::DoNotOptimize(point);
        }
}

void BM_HeightQueryBV(benchmark::State& state) { RunHeights(state, true); }
void BM_HeightQueryLinear(benchmark::State& state) { RunHeights(state, false); }
}
// The argument is not read by the code. It shows the triangle count in the benchmark's name, and
// changing it does not change the mesh.
BENCHMARK(BM_HeightQueryBV)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeightQueryLinear)->Arg(50000)->Unit(benchmark::kMillisecond);
QUARN_BENCHMARK_PAIR(BM_HeightQueryBV, BM_HeightQueryLinear, 0.1);
