/*
 * Times the conversion of an L-shaped outline of 200 points into polygon shapes against its
 * tessellation alone, so the difference is the cost of merging and of making shapes. MakeLPath
 * gives both sides the same points. The shape side needs the physics world started first; the
 * tessellator side does not.
 */
#include "bench/BenchPairs.h"
#include "bench/BenchEngine.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/ColliderPathGeometry.h"
#include "Modules/physics2d/Physics2DSettings.h"
#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Runtime/objects/Behaviour.h"
#include "Runtime/objects/GameManagerTable.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/sprites/Polygon2D.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
// The world whose allocator the polygon shapes come from.
void StartPhysics2DPaths()
{
    StartBenchEngine();
    GetManagerContext().InitializeTypes();
    if (GetPhysics2DWorldManager() == nullptr)
        CreatePhysics2DWorldManager();
    if (GetUpdateBehaviourManager() == nullptr)
        GetTypeRegistry()->CallClassInitializers();
    if (GetPhysics2DWorldManager()->GetWorld() == nullptr)
        InitializePhysics2DWorld();
}

// An L of 200 points: its outline walked in equal steps along its six sides.
std::vector<Vector2f> MakeLPath(int points)
{
    const Vector2f corners[] = {Vector2f(0, 0), Vector2f(6, 0), Vector2f(6, 2), Vector2f(2, 2), Vector2f(2, 6), Vector2f(0, 6)};
    const float perimeter = 24.0f;
    std::vector<Vector2f> path;
    for (int i = 0; i < points; ++i)
    {
        // For 200 points the step is 0.12. Point 60 lies 7.2 along: side 0 takes off 6, and the
        // remaining 1.2 on side 1, of length 2, gives t = 0.6 and the point (6, 1.2).
        float along = perimeter * float(i) / float(points);
        int side = 0;
        for (;; side = (side + 1) % 6)
        {
            const Vector2f& a = corners[side];
            const Vector2f& b = corners[(side + 1) % 6];
            // The sides are parallel to the axes, so one of the two differences is zero and the
            // sum is the length.
            const float length = std::fabs(b.x - a.x) + std::fabs(b.y - a.y);
            if (along <= length)
            {
                const float t = along / length;
                path.push_back(Vector2f(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t));
                break;
            }
            along -= length;
        }
    }
    return path;
}

void BM_GeneratePolygonShapesL200(benchmark::State& state)
{
    StartPhysics2DPaths();
    const std::vector<Vector2f> path = MakeLPath(200);
    Polygon2D paths;
    paths.SetPoints(path.data(), path.size());
    dynamic_array<b2Shape*> shapes(kMemTempAlloc);
    for (auto _ : state)
    {
        int32_t errorState = 0;
        benchmark::DoNotOptimize(GeneratePolygonShapes(shapes, paths, Matrix4x4f::identity, Vector2f(0, 0), &errorState, 0.0025f));
        // The shapes belong to the caller, so they are released inside the timed loop before clear
        // drops the pointers.
        for (b2Shape* shape : shapes)
            DeleteWorldShape(shape);
        shapes.clear();
    }
}
BENCHMARK(BM_GeneratePolygonShapesL200);

// The tessellator alone on the same path: triangles, no merging, no shapes.
void BM_TessellatorOnlyL200(benchmark::State& state)
{
    const std::vector<Vector2f> path = MakeLPath(200);
    PathScratch<PathScratch<Vector2f>> contours;
    // One contour, the outer outline. Both output buffers below are reused from round to round.
    contours.emplace_back(path.begin(), path.end());
    PathScratch<Vector2f> vertices;
    PathScratch<int32_t> triangles;
    for (auto _ : state)
        benchmark::DoNotOptimize(TessellateTriangles(contours, vertices, triangles));
}
BENCHMARK(BM_TessellatorOnlyL200);
QUARN_BENCHMARK_PAIR(BM_GeneratePolygonShapesL200, BM_TessellatorOnlyL200);
} // namespace
