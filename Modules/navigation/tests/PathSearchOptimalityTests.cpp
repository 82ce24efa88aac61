// The sliced A* against a Dijkstra over (polygon, entry portal) states on random meshes
// whose portals are 0.004 long: every search node then stands on its portal's first end,
// so both searches add the same distances. The A* keeps one node per polygon, placed
// where the polygon was first reached, so its route may enter a polygon through the
// other end of a portal than the cheapest one: its cost lies at or above the Dijkstra's
// and within two portal lengths of it.
#include "Modules/navigation/NavQuery.h"
#include "Modules/navigation/TiledNavMesh.h"
#include "Modules/navigation/tests/NavMeshTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <queue>
#include <random>
#include <utility>
#include <vector>

namespace
{
constexpr float kPortalLength = 0.004f;

// Triangles of side 1 that touch pairwise at their corners (each corner of the
// triangular lattice's edge midpoints is shared by one up and one down triangle), each
// corner widened into a portal of 0.004 along its lattice edge: hexagons with three
// portals, some triangles left out at random.
struct TouchingTriangles
{
    std::vector<Vector3f> vertices;
    std::vector<std::array<uint16_t, 6>> polys;
    std::vector<std::array<int, 3>> neighbours; // per corner: polygon or -1
    std::vector<Vector3f> centres;

    TouchingTriangles(int n, std::mt19937& random)
    {
        const float root3 = std::sqrt(3.0f);
        const Vector3f e[3] = {Vector3f(2, 0, 0), Vector3f(1, 0, root3), Vector3f(-1, 0, root3)};
        // Lattice edge (i, j, d) -> its two portal vertices and the polygons at it.
        std::map<std::array<int, 3>, std::pair<uint16_t, uint16_t>> edgeVertices;
        std::map<std::array<int, 3>, std::vector<std::pair<int, int>>> users; // (polygon, corner)
        auto point = [&](int i, int j) { return Vector3f(float(2 * i + j), 0, root3 * float(j)); };
        auto portal = [&](int i, int j, int d) {
            const std::array<int, 3> key = {i, j, d};
            auto found = edgeVertices.find(key);
            if (found != edgeVertices.end())
                return found->second;
            const Vector3f mid = point(i, j) + e[d] * 0.5f, along = e[d] * (kPortalLength / 4.0f); // e[d] is 2 long
            vertices.push_back(mid - along);
            vertices.push_back(mid + along);
            const std::pair<uint16_t, uint16_t> pair(uint16_t(vertices.size() - 2), uint16_t(vertices.size() - 1));
            edgeVertices[key] = pair;
            return pair;
        };
        std::bernoulli_distribution keep(0.85);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                for (int up = 0; up < 2; ++up)
                {
                    // Corners as lattice edges: up (p,0) (p,1) (p+e1,2); down (p+e1,2) (p+e1,1) (p+e2,0).
                    typedef std::array<std::array<int, 3>, 3> Corners;
                    const Corners corners = up == 1 ? Corners{{{i, j, 0}, {i, j, 1}, {i + 1, j, 2}}} : Corners{{{i + 1, j, 2}, {i + 1, j, 1}, {i, j + 1, 0}}};
                    if (!keep(random))
                        continue;
                    Vector3f mids[3];
                    for (int k = 0; k < 3; ++k)
                        mids[k] = point(corners[size_t(k)][0], corners[size_t(k)][1]) + e[corners[size_t(k)][2]] * 0.5f;
                    // The mesh's polygons turn clockwise seen from above (x right, z up).
                    const float turn = (mids[1].x - mids[0].x) * (mids[2].z - mids[0].z) - (mids[1].z - mids[0].z) * (mids[2].x - mids[0].x);
                    int order[3] = {0, 1, 2};
                    if (turn > 0)
                        std::swap(order[1], order[2]);
                    const int polygon = int(polys.size());
                    std::array<uint16_t, 6> verts;
                    for (int k = 0; k < 3; ++k)
                    {
                        const std::array<int, 3>& c = corners[size_t(order[k])];
                        const std::pair<uint16_t, uint16_t> ends = portal(c[0], c[1], c[2]);
                        // The end nearer the previous corner first.
                        const Vector3f previous = mids[order[(k + 2) % 3]];
                        const bool firstNearer = SqrMagnitude(vertices[ends.first] - previous) < SqrMagnitude(vertices[ends.second] - previous);
                        verts[size_t(k * 2)] = firstNearer ? ends.first : ends.second;
                        verts[size_t(k * 2 + 1)] = firstNearer ? ends.second : ends.first;
                        users[c].emplace_back(polygon, k);
                    }
                    polys.push_back(verts);
                    neighbours.push_back({-1, -1, -1});
                    centres.push_back((mids[0] + mids[1] + mids[2]) / 3.0f);
                }
        for (const auto& [edge, at] : users)
            if (at.size() == 2)
            {
                neighbours[size_t(at[0].first)][size_t(at[0].second)] = at[1].first;
                neighbours[size_t(at[1].first)][size_t(at[1].second)] = at[0].first;
            }
    }

    std::vector<uint8_t> Tile() const
    {
        NavMeshTileHeader header{};
        header.magic = kNavMeshTileMagic;
        header.version = kNavMeshTileVersion;
        header.polyCount = int32_t(polys.size());
        header.vertCount = int32_t(vertices.size());
        header.detailMeshCount = header.polyCount;
        header.detailTriCount = 4 * header.polyCount;
        header.bmax[0] = header.bmax[2] = 64;
        header.bvQuantFactor = 1.0f;
        std::vector<uint8_t> block(ComputeNavMeshTileDataSize(header));
        std::memcpy(block.data(), &header, sizeof(header));
        std::memcpy(block.data() + sizeof(header), vertices.data(), vertices.size() * sizeof(Vector3f));
        NavMeshPoly* out = TilePolys(block);
        NavMeshPolyDetail* details = TileDetails(block);
        uint16_t* tris = TileDetailTris(block);
        for (size_t p = 0; p < polys.size(); ++p)
        {
            NavMeshPoly& poly = out[p];
            for (int k = 0; k < 6; ++k)
                poly.verts[k] = polys[p][size_t(k)];
            for (int k = 0; k < 3; ++k)
                poly.neis[k * 2] = neighbours[p][size_t(k)] >= 0 ? uint16_t(neighbours[p][size_t(k)] + 1) : 0;
            poly.flags = 1;
            poly.vertCount = 6;
            details[p] = NavMeshPolyDetail{0, uint32_t(4 * p), 0, 4};
            for (int t = 0; t < 4; ++t)
            {
                uint16_t* tri = tris + 4 * (4 * p + size_t(t));
                tri[0] = 0, tri[1] = uint16_t(t + 1), tri[2] = uint16_t(t + 2);
            }
        }
        return block;
    }

    // A search node entering q from p stands on the first end of p's portal to q.
    Vector3f Entry(int p, int q) const
    {
        for (int k = 0; k < 3; ++k)
            if (neighbours[size_t(p)][size_t(k)] == q)
                return vertices[polys[size_t(p)][size_t(k * 2)]];
        ADD_FAILURE() << p << " and " << q << " do not touch";
        return Vector3f(0, 0, 0);
    }

    // The cheapest cost from a to b at area cost 1, over (polygon, entry portal) states.
    float Dijkstra(int a, int b, const Vector3f& from, const Vector3f& to) const
    {
        struct State
        {
            float cost;
            int polygon, came; // came: the polygon entered from, -1 at the start
            Vector3f position;
            bool operator>(const State& o) const { return cost > o.cost; }
        };
        std::priority_queue<State, std::vector<State>, std::greater<State>> open;
        std::map<std::pair<int, int>, float> best;
        open.push(State{0, a, -1, from});
        while (!open.empty())
        {
            const State s = open.top();
            open.pop();
            if (s.polygon == b)
                return s.cost;
            auto known = best.find({s.polygon, s.came});
            if (known != best.end() && known->second < s.cost)
                continue;
            for (int k = 0; k < 3; ++k)
            {
                const int q = neighbours[size_t(s.polygon)][size_t(k)];
                if (q < 0 || q == s.came)
                    continue;
                const Vector3f at = Entry(s.polygon, q);
                float cost = s.cost + Magnitude(at - s.position);
                if (q == b)
                    cost += Magnitude(to - at);
                auto seen = best.find({q, s.polygon});
                if (seen != best.end() && seen->second <= cost)
                    continue;
                best[{q, s.polygon}] = cost;
                open.push(State{cost, q, s.polygon, at});
            }
        }
        return INFINITY;
    }
};
} // namespace

TEST(NavQuery, SearchCostsStayWithinTwoPortalsOfADijkstraOverPortalStatesOnRandomMeshes)
{
    int compared = 0, unreachable = 0, exact = 0;
    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        std::mt19937 random(seed);
        const TouchingTriangles triangles(12, random);
        std::vector<uint8_t> block = triangles.Tile();
        TiledNavMesh mesh;
        NavMeshBuildSettings settings;
        settings.cellSize = 1;
        settings.tileSize = 64;
        const int32_t id = mesh.AddInstance(1, settings, Vector3f(0, 0, 0), Quaternionf(0, 0, 0, 1));
        PolygonRef base = 0;
        ASSERT_EQ(mesh.AddTileData(block.data(), int32_t(block.size()), 0, id, &base), kNavMeshSuccess);
        NavQuery query;
        ASSERT_EQ(query.InitQuery(&mesh, 4096), kNavMeshSuccess);
        PathQueryFilter filter;
        std::uniform_int_distribution<int> pick(0, int(triangles.polys.size()) - 1);
        for (int pair = 0; pair < 20; ++pair)
        {
            const int a = pick(random), b = pick(random);
            if (a == b)
                continue;
            const Vector3f from = triangles.centres[size_t(a)], to = triangles.centres[size_t(b)];
            const float expected = triangles.Dijkstra(a, b, from, to);
            NavMeshStatus status = query.BeginPathSearch(base | PolygonRef(a), base | PolygonRef(b), from, to, &filter);
            while (NavMeshStatusInProgress(status))
                status = query.StepPathSearch(1000, nullptr);
            int nodes = 0;
            status = query.EndPathSearch(&nodes);
            std::vector<PolygonRef> corridor(size_t(nodes) + 1);
            int count = 0;
            query.CopySearchPath(corridor.data(), &count, int(corridor.size()));
            if (std::isinf(expected))
            {
                ++unreachable;
                EXPECT_NE(status & kNavMeshPartialResult, 0u) << seed << ": " << a << " to " << b;
                continue;
            }
            ASSERT_EQ(status, kNavMeshSuccess) << seed << ": " << a << " to " << b;
            ASSERT_EQ(corridor[size_t(count - 1)], base | PolygonRef(b));
            Vector3f position = from;
            float cost = 0;
            for (int i = 1; i < count; ++i)
            {
                const Vector3f at = triangles.Entry(int(corridor[size_t(i - 1)] - base), int(corridor[size_t(i)] - base));
                cost += Magnitude(at - position);
                position = at;
            }
            cost += Magnitude(to - position);
            EXPECT_GE(cost, expected * (1.0f - 1e-6f)) << seed << ": " << a << " to " << b << " over " << count;
            EXPECT_LE(cost, expected + 2.0f * kPortalLength + 1e-4f) << seed << ": " << a << " to " << b << " over " << count;
            exact += std::fabs(cost - expected) <= 1e-4f ? 1 : 0;
            ++compared;
        }
    }
    EXPECT_GT(compared, 150);
    EXPECT_GT(exact, compared / 2);
    EXPECT_GT(unreachable, 0);
}
