/*
 * Builds nav-mesh tiles from scene geometry. CollectSources lists colliders, renderers and
 * terrains; PrepareSources turns the list into referenced mesh data; PrepareBuild moves it into
 * nav-mesh space, hashes the area's tiles and keeps the changed ones; tile jobs run BuildTile and
 * VoxeliseTile through Recast; ApplyResults puts the outcome into the NavMeshData and its
 * surfaces. From PrepareSources on, the stages share one NavMeshBuildState and must run in that
 * order. Tile jobs read the shared sources and write just their own tile slot and atomic counters,
 * so they take no lock.
 */
#include "Modules/navigation/builder/RuntimeNavMeshBuilder.h"

#include "Modules/navigation/NavMeshBuildManager.h"
#include "Modules/navigation/NavMeshManager.h"
#include "Modules/navigation/builder/NavMeshTileWriter.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/renderers/MeshRenderer.h"
#include "Runtime/meshes/SharedMeshData.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"
#include "Runtime/renderers/RendererNodeTable.h"
#include "Runtime/renderers/RendererUpdateManager.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/FormatString.h"
#include "Runtime/utilities/SpookyHash.h"

#include <recastnavigation/Recast.h>
#include <recastnavigation/RecastAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
constexpr float kBuilderPi = 3.14159265358979f;

// Span area codes. Recast keeps 6 bits of area per span and the larger code when it
// merges spans within the climb, so: 0 is the null area, a walkable triangle of area a
// is 1 + a (larger areas win), and triangles of not-walkable sources take the largest
// code, which overrides every walkable surface they touch and becomes null after
// rasterisation. Areas from 62 on share the last walkable code.
constexpr uint8_t kSpanNotWalkable = RC_WALKABLE_AREA;
constexpr uint8_t kSpanLastWalkable = RC_WALKABLE_AREA - 1;

uint8_t WalkableSpanCode(uint8_t area)
{
    // Area 0 gives 1, area 3 gives 4 and area 60 gives 61; from 61 on the result is 62, one below
    // the not-walkable code, so no walkable area can be taken for it.
    return area >= kSpanLastWalkable - 1 ? kSpanLastWalkable : uint8_t(1 + area);
}

void* RecastAllocWithLabel(size_t size, rcAllocHint)
{
    // A null result is allowed through because Recast checks its allocations: the step returns
    // false and VoxeliseTile reports kFailed for that tile alone.
    return MallocWithLabel(size, 16, kMemAI, kMemoryOptionNullAllowed, __FILE__, __LINE__);
}

void RecastFreeWithLabel(void* pointer)
{
    FreeWithLabel(pointer, kMemAI);
}

// Recast's messages and timers go nowhere.
class BuilderRecastContext : public rcContext
{
public:
    BuilderRecastContext() : rcContext(true) {}

protected:
    void doResetLog() override {}
    void doLog(const rcLogCategory, const char*, const int) override {}
    void doResetTimers() override {}
    void doStartTimer(const rcTimerLabel) override {}
    void doStopTimer(const rcTimerLabel) override {}
    int doGetAccumulatedTime(const rcTimerLabel) const override { return -1; }
};

bool BoundsOverlap(const Vector3f& aMin, const Vector3f& aMax, const Vector3f& bMin, const Vector3f& bMax)
{
    // Comparisons are inclusive, so boxes that merely touch overlap. An inverted box, minimum at
    // +infinity and maximum at -infinity, overlaps nothing; PrepareSourceBounds relies on that.
    return aMin.x <= bMax.x && aMax.x >= bMin.x && aMin.y <= bMax.y && aMax.y >= bMin.y && aMin.z <= bMax.z && aMax.z >= bMin.z;
}

bool BoundsOverlapXZ(const Vector3f& aMin, const Vector3f& aMax, const float* bMin, const float* bMax)
{
    // Height is left out: geometry above or below the tile is cut by Recast against the
    // heightfield's own vertical range.
    return aMin.x <= bMax[0] && aMax.x >= bMin[0] && aMin.z <= bMax[2] && aMax.z >= bMin[2];
}

void TransformBounds(const Matrix4x4f& m, const Vector3f& center, const Vector3f& extent, Vector3f& outMin, Vector3f& outMax)
{
    // Starting inverted lets the first corner set both ends.
    outMin = Vector3f(INFINITY, INFINITY, INFINITY);
    outMax = Vector3f(-INFINITY, -INFINITY, -INFINITY);
    for (int k = 0; k < 8; ++k)
    {
        // The bits of k choose the signs, a set bit meaning the negative side: k = 5 is -x, +y,
        // -z. All eight corners are needed, since after a rotation any of them can be the extreme
        // one.
        const Vector3f corner(center.x + ((k & 1) ? -extent.x : extent.x), center.y + ((k & 2) ? -extent.y : extent.y),
            center.z + ((k & 4) ? -extent.z : extent.z));
        const Vector3f p = m.MultiplyPoint3(corner);
        outMin = Vector3f(std::min(outMin.x, p.x), std::min(outMin.y, p.y), std::min(outMin.z, p.z));
        outMax = Vector3f(std::max(outMax.x, p.x), std::max(outMax.y, p.y), std::max(outMax.z, p.z));
    }
}

// Half extent on each axis: the sum of the size's columns under the matrix.
void CalculateBoxBounds(const Matrix4x4f& m, const Vector3f& size, Vector3f& outMin, Vector3f& outMax)
{
    const Vector3f centre = m.GetPosition();
    Vector3f half;
    // Taking absolute values gives the tightest enclosing box without visiting corners: a cube of
    // size 2 turned 45 degrees about y gets half extents of 0.707 + 0.707 = 1.414 on x and z, and
    // 1 on y.
    for (int axis = 0; axis < 3; ++axis)
        half[axis] = std::fabs(m.Get(axis, 0) * size.x * 0.5f) + std::fabs(m.Get(axis, 1) * size.y * 0.5f) + std::fabs(m.Get(axis, 2) * size.z * 0.5f);
    outMin = centre - half;
    outMax = centre + half;
}

void ReleaseMeshReference(PreparedBuildSource& source)
{
    if (source.mesh != nullptr)
        source.mesh->Release();
    // Cleared so that a second call on the same source, or a copy made after this one, cannot
    // release the reference twice.
    source.mesh = nullptr;
}

// Step 4 and 5 of a build's sources: into nav-mesh space, bounded, culled; the build
// area is the bounds cut down to what the kept sources cover (false: nothing).
bool PrepareSourceBounds(NavMeshBuildState& state, const AABB& bounds, Vector3f& areaMin, Vector3f& areaMax)
{
    Matrix4x4f toNavMesh;
    // The transforms are rewritten in place, so this function may run only once for a state; a
    // second pass would apply the inverse placement again.
    toNavMesh.SetTRInverse(state.navMeshPosition, state.navMeshRotation);
    for (PreparedBuildSource& source : state.sources)
    {
        source.transform = toNavMesh * source.transform;
        source.boundsMin = source.boundsMax = Vector3f(0, 0, 0);
        switch (source.shape)
        {
            case kBuildSourceMesh:
                // Meshes carry their extent in local bounds and any scale in the matrix, while the
                // shapes below carry their dimensions in size.
                TransformBounds(source.transform, source.meshBounds.m_Center, source.meshBounds.m_Extent, source.boundsMin, source.boundsMax);
                break;
            case kBuildSourceBox:
            case kBuildSourceSphere:
            case kBuildSourceCapsule:
            case kBuildSourceAreaBox:
                CalculateBoxBounds(source.transform, source.size, source.boundsMin, source.boundsMax);
                break;
            default:
                LogMessage(FormatString("RuntimeNavMeshBuilder. Unknown source type: %i\n", int(source.shape)).c_str(), 0, "", __LINE__, 1);
                break;
        }
    }
    const Vector3f buildMin = bounds.GetMin(), buildMax = bounds.GetMax();
    Vector3f unionMin(INFINITY, INFINITY, INFINITY), unionMax(-INFINITY, -INFINITY, -INFINITY);
    for (size_t i = 0; i < state.sources.size();)
    {
        PreparedBuildSource& source = state.sources[i];
        if (!BoundsOverlap(source.boundsMin, source.boundsMax, buildMin, buildMax))
        {
            ReleaseMeshReference(source);
            // The last source fills the gap and i stays put, so the one moved in is tested next.
            // Its mesh reference moves with the pointer, which is why the count is not touched; if
            // the removed source is itself the last, this copies it onto itself and the pop drops
            // it.
            source = state.sources.back();
            state.sources.pop_back();
            continue;
        }
        unionMin = Vector3f(std::min(unionMin.x, source.boundsMin.x), std::min(unionMin.y, source.boundsMin.y), std::min(unionMin.z, source.boundsMin.z));
        unionMax = Vector3f(std::max(unionMax.x, source.boundsMax.x), std::max(unionMax.y, source.boundsMax.y), std::max(unionMax.z, source.boundsMax.z));
        ++i;
    }
    // With no source kept the union is still inverted, the test fails and areaMin and areaMax are
    // left unset; the caller must not use them then.
    if (!BoundsOverlap(unionMin, unionMax, buildMin, buildMax))
        return false;
    // Sources covering x from -50 to 20 under bounds from -10 to 100 give an area from -10 to 20,
    // so no tiles are planned over the empty rest.
    areaMin = Vector3f(std::max(unionMin.x, buildMin.x), std::max(unionMin.y, buildMin.y), std::max(unionMin.z, buildMin.z));
    areaMax = Vector3f(std::min(unionMax.x, buildMax.x), std::min(unionMax.y, buildMax.y), std::min(unionMax.z, buildMax.z));
    return true;
}

// The 56 settings bytes as hashed: the three after the debug byte are zero.
void HashSettings(SpookyHash& hash, const NavMeshBuildSettings& settings)
{
    // Works on a copy, because the bytes after the debug field are padding: left as they are,
    // equal settings could hash differently and every tile would be rebuilt.
    uint8_t bytes[sizeof(NavMeshBuildSettings)];
    std::memcpy(bytes, &settings, sizeof(bytes));
    const size_t debugEnd = offsetof(NavMeshBuildSettings, debug) + 1;
    std::memset(bytes + debugEnd, 0, sizeof(bytes) - debugEnd);
    hash.Update(bytes, sizeof(bytes));
}

void HashTileJob(void* userData, unsigned index)
{
    NavMeshBuildState& state = *static_cast<NavMeshBuildState*>(userData);
    NavMeshTileData& tile = state.tiles[index];
    // A zero hash means there is nothing to build here. It is set before the early returns, so a
    // cancelled tile or one outside the area keeps it.
    tile.m_Hash = Hash128();
    if (state.cancel.load(std::memory_order_relaxed))
        return;
    const int32_t x = state.tileCoordinates[index * 2], y = state.tileCoordinates[index * 2 + 1];
    NavMeshBuildConfig config;
    if (!CalculateTileConfig(config, x, y, state.config))
        return;
    SpookyHash hash;
    hash.Init(0, 0);
    // The hash covers all that shapes the tile: settings, coordinates, bounds and each overlapping
    // source. A changed setting therefore changes every tile's hash, while a moved object changes
    // the tiles it left and the tiles it reached.
    HashSettings(hash, state.settings);
    hash.Update(&x, 4);
    hash.Update(&y, 4);
    hash.Update(&config.bmin, 12);
    hash.Update(&config.bmax, 12);
    bool any = false;
    // Sources are fed in list order, so the order of state.sources is part of the hash as well.
    for (const PreparedBuildSource& source : state.sources)
    {
        if (!BoundsOverlap(source.boundsMin, source.boundsMax, config.bmin, config.bmax))
            continue;
        any = true;
        hash.Update(&source.transform, 64);
        hash.Update(&source.area, 1);
        hash.Update(&source.shape, 1);
        if (source.shape == kBuildSourceMesh && source.mesh != nullptr)
        {
            const VertexData& vertices = source.mesh->m_VertexData;
            if (vertices.GetChannelMask() & kShaderChannelMaskVertex)
            {
                const uint8_t* position = vertices.GetChannelPointer(kShaderChannelVertex);
                const uint32_t stride = vertices.GetChannelStride(kShaderChannelVertex);
                // Just the 12 position bytes of each vertex count; new normals, colours or texture
                // coordinates do not cause a rebuild.
                for (uint32_t v = 0; v < vertices.GetVertexCount(); ++v)
                    hash.Update(position + size_t(v) * stride, 12);
            }
            hash.Update(source.mesh->m_IndexBuffer.data(), source.mesh->m_IndexBuffer.size());
        }
        else
            hash.Update(&source.size, 12);
    }
    // Without an overlapping source the hash stays zero even though settings and bounds were fed
    // in, so an empty tile is never picked for building.
    if (any)
        hash.Final(&tile.m_Hash.u64[0], &tile.m_Hash.u64[1]);
}

void BuildTileJob(void* userData, unsigned index)
{
    NavMeshBuildState& state = *static_cast<NavMeshBuildState*>(userData);
    // A cancelled tile is skipped before any work and is not counted as built. A tile already past
    // this test runs to its end, which Cancel waits for.
    if (state.cancel.load(std::memory_order_relaxed))
        return;
    RuntimeNavMeshBuilder::BuildTile(state, int32_t(index));
}

// count jobs on the main job system, or on this thread when there is none.
void RunParallel(JobWaitHandle& fence, JobForEachFunction function, NavMeshBuildState& state, uint32_t count, JobFunction completion)
{
    // The jobs get a plain pointer to the state, so it must outlive them; Destroy waits on the
    // fence for that reason. On the inline path everything, the completion included, has run by
    // the time this returns and the fence stays empty, so callers test IsEmpty before waiting.
    if (JobQueueExists())
    {
        ScheduleJobParallelFor(fence, function, &state, count, completion, 1);
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        function(&state, i);
    if (completion != nullptr)
        completion(&state);
}

// A source's triangles in nav-mesh space.
struct SourceTriangles
{
    dynamic_array<Vector3f> vertices{kMemTempAlloc};
    dynamic_array<int32_t> triangles{kMemTempAlloc};

    void AddTriangle(int32_t a, int32_t b, int32_t c)
    {
        triangles.push_back(a);
        triangles.push_back(b);
        triangles.push_back(c);
    }
};

uint32_t ReadIndex(const uint8_t* indices, uint32_t indexSize, size_t i)
{
    // Indices are copied out bytewise, as the buffer is a plain byte array and gives no alignment
    // to rely on.
    if (indexSize == 2)
    {
        uint16_t value;
        std::memcpy(&value, indices + i * 2, 2);
        return value;
    }
    uint32_t value;
    std::memcpy(&value, indices + i * 4, 4);
    return value;
}

void MeshTriangles(const PreparedBuildSource& source, SourceTriangles& out)
{
    const SharedMeshData& mesh = *source.mesh;
    const VertexData& vertexData = mesh.m_VertexData;
    const uint32_t vertexCount = vertexData.GetVertexCount();
    // Without positions there is nothing to read.
    if (vertexCount == 0 || (vertexData.GetChannelMask() & kShaderChannelMaskVertex) == 0)
        return;
    const uint8_t* position = vertexData.GetChannelPointer(kShaderChannelVertex);
    const uint32_t stride = vertexData.GetChannelStride(kShaderChannelVertex);
    out.vertices.resize_uninitialized(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        // Positions are interleaved with other channels, so each one is copied from its stride
        // offset and moved into nav-mesh space at once.
        Vector3f p;
        std::memcpy(&p, position + size_t(v) * stride, sizeof(p));
        out.vertices[v] = source.transform.MultiplyPoint3(p);
    }
    const uint32_t indexSize = mesh.GetIndexSize();
    const size_t totalIndices = mesh.m_IndexBuffer.size() / indexSize;
    const uint8_t* indices = mesh.m_IndexBuffer.data();
    for (const SubMesh& sm : mesh.m_SubMeshes)
    {
        // A submesh that begins past the index buffer is skipped, and one that runs over its end
        // is cut to the indices that exist: with 90 indices in the buffer, a submesh at 60 asking
        // for 60 yields 30.
        const size_t first = sm.firstByte / indexSize;
        if (first > totalIndices)
            continue;
        const size_t count = std::min<size_t>(sm.indexCount, totalIndices - first);
        // Summed in 64 bits, so that a large 32-bit index plus baseVertex does not wrap round to a
        // small valid-looking one.
        const auto index = [&](size_t i) { return int64_t(ReadIndex(indices, indexSize, first + i)) + sm.baseVertex; };
        const auto add = [&](int64_t a, int64_t b, int64_t c) {
            if (a < vertexCount && b < vertexCount && c < vertexCount)
                out.AddTriangle(int32_t(a), int32_t(b), int32_t(c));
        };
        if (sm.topology == kPrimitiveTriangles)
            for (size_t i = 0; i + 2 < count; i += 3)
                add(index(i), index(i + 1), index(i + 2));
        else if (sm.topology == kPrimitiveQuads)
            for (size_t i = 0; i + 3 < count; i += 4)
            {
                // Corners 0, 1, 2, 3 become (0, 1, 2) and (0, 2, 3), which share the diagonal and
                // the winding.
                add(index(i), index(i + 1), index(i + 2));
                add(index(i), index(i + 2), index(i + 3));
            }
        else if (sm.topology == kPrimitiveTriangleStrip)
            for (size_t i = 0; i + 2 < count; ++i)
            {
                // Strips turn over with each step, so odd triangles swap their first two corners:
                // indices 0, 1, 2, 3 give (0, 1, 2) and (2, 1, 3). Repeated indices merely join
                // strip pieces and are dropped, but they still count for odd and even.
                const int64_t a = index(i), b = index(i + 1), c = index(i + 2);
                if (a == b || b == c || a == c)
                    continue;
                if (i & 1)
                    add(b, a, c);
                else
                    add(a, b, c);
            }
    }
}

// The box's corners by the bits of their number, and its twelve triangles.
void BoxTriangles(const PreparedBuildSource& source, SourceTriangles& out)
{
    // The order of each triple decides which way a face points, and the slope test looks at the
    // upward part of the normal. The top face is (5, 1, 4) and (4, 1, 0), whose normals point to
    // +y; reversing a triple there would make the top unwalkable.
    static const int32_t kBoxTriangles[36] = {0, 1, 2, 3, 2, 1, 4, 0, 6, 6, 0, 2, 5, 1, 4, 4, 1, 0, 7, 3, 1, 7, 1, 5, 5, 4, 7, 7, 4, 6, 7, 2, 3,
        7, 6, 2};
    const Vector3f h(std::fabs(source.size.x) * 0.5f, std::fabs(source.size.y) * 0.5f, std::fabs(source.size.z) * 0.5f);
    out.vertices.resize_uninitialized(8);
    // A set bit takes the negative side: corner 0 is (+x, +y, +z) and corner 7 is (-x, -y, -z).
    // The index table depends on this numbering.
    for (int k = 0; k < 8; ++k)
        out.vertices[size_t(k)] = source.transform.MultiplyPoint3(Vector3f((k & 1) ? -h.x : h.x, (k & 2) ? -h.y : h.y, (k & 4) ? -h.z : h.z));
    out.triangles.assign(kBoxTriangles, kBoxTriangles + 36);
}

// Ten rings of twenty vertices at the given polar angles and heights.
void RingTriangles(const PreparedBuildSource& source, const float* theta, const float* heights, float r, SourceTriangles& out)
{
    out.vertices.resize_uninitialized(200);
    for (int i = 0; i < 10; ++i)
    {
        // Rings run from the top pole to the bottom one. At the poles the radius is practically
        // zero, so the ring's twenty vertices fall together and half of that band's triangles have
        // no area.
        const float rho = r * std::sin(theta[i]);
        for (int k = -1; k < 19; ++k)
        {
            const float phi = float(k) / 20.0f * kBuilderPi * 2.0f;
            out.vertices[size_t(i * 20 + k + 1)] = source.transform.MultiplyPoint3(Vector3f(rho * std::cos(phi), heights[i], rho * std::sin(phi)));
        }
    }
    // Nine bands of twenty quads make 360 triangles. The modulo closes each ring, joining vertex
    // 19 to vertex 0, and the winding makes the normals point outwards.
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 20; ++j)
        {
            const int next = (j + 1) % 20, a = 20 * i, b = 20 * (i + 1);
            out.AddTriangle(a + j, a + next, b + next);
            out.AddTriangle(a + j, b + next, b + j);
        }
}

void SphereTriangles(const PreparedBuildSource& source, SourceTriangles& out)
{
    // The largest dimension sets the radius, so the shape stays round when the three sizes differ.
    const float r = std::max({std::fabs(source.size.x), std::fabs(source.size.y), std::fabs(source.size.z)}) * 0.5f;
    float theta[10], heights[10];
    for (int i = 0; i < 10; ++i)
    {
        // The polar angle grows by 20 degrees a ring, from 0 at the top pole to 180 at the bottom;
        // no ring lies on the equator itself.
        theta[i] = float(i) / 9.0f * kBuilderPi;
        heights[i] = r * std::cos(theta[i]);
    }
    RingTriangles(source, theta, heights, r, out);
}

void CapsuleTriangles(const PreparedBuildSource& source, SourceTriangles& out)
{
    const float r = std::max(std::fabs(source.size.x), std::fabs(source.size.z)) * 0.5f;
    // Half the length of the straight part. Size (1, 3, 1) gives radius 0.5 and h = 1, so the
    // equator rings sit at +1 and -1 and the poles at +1.5 and -1.5. A capsule no taller than its
    // diameter gets h = 0 and becomes a sphere.
    const float h = std::max(0.0f, std::fabs(source.size.y) * 0.5f - r);
    float theta[10], heights[10];
    for (int i = 0; i < 10; ++i)
    {
        const int step = i < 5 ? i : i - 1; // the equator ring once at each end of the cylinder
        theta[i] = float(step) * kBuilderPi / 8.0f;
        heights[i] = r * std::cos(theta[i]) + (i < 5 ? h : -h);
    }
    RingTriangles(source, theta, heights, r, out);
}

// Marks the compact spans inside the source's six planes, within its bounds.
void MarkAreaBox(rcCompactHeightfield& chf, const PreparedBuildSource& source)
{
    const Matrix4x4f& m = source.transform;
    const Vector3f t = m.GetPosition();
    const Vector3f axes[3] = {m.GetAxisX(), m.GetAxisY(), m.GetAxisZ()};
    const Vector3f h(std::fabs(source.size.x) * 0.5f, std::fabs(source.size.y) * 0.5f, std::fabs(source.size.z) * 0.5f);
    Vector3f normals[6];
    float offsets[6];
    for (int a = 0; a < 3; ++a)
    {
        // Each axis gives two planes with outward normals, and a point is inside while normal *
        // point + offset is at most 0. For a centre at x = 10 and half size 2 the offsets are -12
        // and 8: x = 11 gives -1 and -3, inside; x = 13 gives 1, outside. The axes must have unit
        // length, or the half sizes would not be in the same measure as the projections.
        const float along = Dot(axes[a], t);
        normals[a * 2] = axes[a];
        offsets[a * 2] = -along - h[a];
        normals[a * 2 + 1] = -axes[a];
        offsets[a * 2 + 1] = along - h[a];
    }
    // Area 1 is the not-walkable one and clears spans outright. The largest code is not needed
    // here, since rasterisation is over and no more spans will merge.
    const uint8_t code = source.area == 1 ? RC_NULL_AREA : WalkableSpanCode(source.area);

    // The box's bounds limit the search to nearby cells, clamped to the grid; the exact test is
    // done per span with the planes, which matters once the box is rotated.
    const int minX = std::max(0, int((source.boundsMin.x - chf.bmin[0]) / chf.cs));
    const int maxX = std::min(chf.width - 1, int((source.boundsMax.x - chf.bmin[0]) / chf.cs));
    const int minZ = std::max(0, int((source.boundsMin.z - chf.bmin[2]) / chf.cs));
    const int maxZ = std::min(chf.height - 1, int((source.boundsMax.z - chf.bmin[2]) / chf.cs));
    const float minY = (source.boundsMin.y - chf.bmin[1]) / chf.ch, maxY = (source.boundsMax.y - chf.bmin[1]) / chf.ch;
    for (int z = minZ; z <= maxZ; ++z)
        for (int x = minX; x <= maxX; ++x)
        {
            const rcCompactCell& cell = chf.cells[x + z * chf.width];
            for (unsigned i = cell.index, end = cell.index + cell.count; i < end; ++i)
            {
                const rcCompactSpan& span = chf.spans[i];
                if (float(span.y) < minY || float(span.y) > maxY)
                    continue;
                // Unwalkable spans stay so, whatever the box says. Otherwise the larger area wins,
                // as in rasterisation: a box of area 3 (code 4) replaces code 1 but leaves code 6,
                // while a not-walkable box (code 0) replaces them all.
                if (chf.areas[i] == RC_NULL_AREA || (code != 0 && chf.areas[i] >= code))
                    continue;
                // The point tested is the middle of the cell, half a cell height below the span's
                // floor.
                const Vector3f p(chf.bmin[0] + (float(x) + 0.5f) * chf.cs, chf.bmin[1] + (float(span.y) - 0.5f) * chf.ch,
                    chf.bmin[2] + (float(z) + 0.5f) * chf.cs);
                bool inside = true;
                for (int k = 0; k < 6 && inside; ++k)
                    inside = Dot(normals[k], p) + offsets[k] <= 0.0f;
                if (inside)
                    chf.areas[i] = code;
            }
        }
}

// The Recast objects of one tile, released whatever the outcome.
struct TileRecastObjects
{
    rcPolyMesh* polyMesh = nullptr;
    rcPolyMeshDetail* detailMesh = nullptr;
    rcHeightfield* heightfield = nullptr;
    rcContourSet* contours = nullptr;
    rcCompactHeightfield* compact = nullptr;

    ~TileRecastObjects()
    {
        // Recast's free functions accept null, so an early return may leave some of these
        // unallocated.
        rcFreeHeightField(heightfield);
        rcFreePolyMesh(polyMesh);
        rcFreePolyMeshDetail(detailMesh);
        rcFreeCompactHeightfield(compact);
        rcFreeContourSet(contours);
    }
};

bool AnySpan(const rcHeightfield& hf)
{
    // Spans of the null area count too; this tells whether anything at all was rasterised, not
    // whether it can be walked on.
    for (int i = 0; i < hf.width * hf.height; ++i)
        if (hf.spans[i] != nullptr)
            return true;
    return false;
}

} // namespace

void RuntimeNavMeshBuilder::AppendSourceTriangles(const PreparedBuildSource& source, dynamic_array<Vector3f>& vertices, dynamic_array<int32_t>& triangles)
{
    // Area boxes and unknown shapes add nothing, and callers have to expect an empty result. Their
    // effect, if they have one, comes later through MarkAreaBox.
    SourceTriangles geometry;
    switch (source.shape)
    {
        case kBuildSourceMesh:
            if (source.mesh != nullptr)
                MeshTriangles(source, geometry);
            break;
        case kBuildSourceBox: BoxTriangles(source, geometry); break;
        case kBuildSourceSphere: SphereTriangles(source, geometry); break;
        case kBuildSourceCapsule: CapsuleTriangles(source, geometry); break;
        default: break;
    }
    // The new indices count from 0 and are shifted past the vertices already there: after one box
    // of 8 vertices, a second box's index 0 is appended as 8.
    const int32_t base = int32_t(vertices.size());
    vertices.insert(vertices.end(), geometry.vertices.begin(), geometry.vertices.end());
    triangles.reserve(triangles.size() + geometry.triangles.size());
    for (int32_t index : geometry.triangles)
        triangles.push_back(base + index);
}

TileBuildOutcome RuntimeNavMeshBuilder::VoxeliseTile(NavMeshBuildState& state, const NavMeshBuildConfig& cfg, int32_t tileX, int32_t tileY,
    NavMeshTileData& result)
{
    BuilderRecastContext context;
    TileRecastObjects objects;
    objects.polyMesh = rcAllocPolyMesh();
    objects.detailMesh = rcAllocPolyMeshDetail();
    objects.heightfield = rcAllocHeightfield();
    objects.contours = rcAllocContourSet();
    if (objects.polyMesh == nullptr || objects.detailMesh == nullptr || objects.heightfield == nullptr || objects.contours == nullptr)
        return TileBuildOutcome::kFailed;
    rcHeightfield& hf = *objects.heightfield;
    // Recast takes each corner as three floats in a row, so these calls depend on Vector3f storing
    // x, y and z next to each other.
    if (!rcCreateHeightfield(&context, hf, cfg.width, cfg.height, &cfg.bmin.x, &cfg.bmax.x, cfg.cs, cfg.ch))
        return TileBuildOutcome::kFailed;

    for (const PreparedBuildSource& source : state.sources)
    {
        if (!BoundsOverlapXZ(source.boundsMin, source.boundsMax, &cfg.bmin.x, &cfg.bmax.x))
            continue;
        SourceTriangles geometry;
        RuntimeNavMeshBuilder::AppendSourceTriangles(source, geometry.vertices, geometry.triangles);
        const int triangleCount = int(geometry.triangles.size() / 3);
        // Besides saving work, this keeps the vertices[0] accesses below away from an empty array.
        if (triangleCount == 0)
            continue;
        // A mirroring transform, such as a scale of -1 on one axis, turns every triangle inside
        // out. Swapping two corners turns them back, without which floors would point down and
        // fail the slope test.
        if (source.transform.GetDeterminant() < 0.0f)
            for (int i = 0; i < triangleCount; ++i)
                std::swap(geometry.triangles[size_t(i) * 3], geometry.triangles[size_t(i) * 3 + 1]);
        dynamic_array<uint8_t> areas(kMemTempAlloc);
        areas.resize_initialized(size_t(triangleCount), uint8_t(0));
        if (source.area == 1)
            std::fill(areas.begin(), areas.end(), kSpanNotWalkable);
        else
        {
            // Triangles within the slope limit get Recast's walkable code, and the loop below
            // replaces it with the source's own. Steeper ones stay 0 but are still rasterised, so
            // that walls and steep slopes block the agent.
            rcMarkWalkableTriangles(&context, cfg.walkableSlopeAngle, &geometry.vertices[0].x, int(geometry.vertices.size()), geometry.triangles.data(),
                triangleCount, areas.data());
            const uint8_t code = WalkableSpanCode(source.area);
            for (uint8_t& area : areas)
                if (area == RC_WALKABLE_AREA)
                    area = code;
        }
        if (!rcRasterizeTriangles(&context, &geometry.vertices[0].x, int(geometry.vertices.size()), geometry.triangles.data(), areas.data(),
                triangleCount, hf, cfg.walkableClimb))
            return TileBuildOutcome::kFailed;
    }

    // Not-walkable sources marked their spans so that they won merges; now null.
    for (int i = 0; i < hf.width * hf.height; ++i)
        for (rcSpan* span = hf.spans[i]; span != nullptr; span = span->next)
            if (span->area == kSpanNotWalkable)
                span->area = RC_NULL_AREA;
    // The filters treat any area but null as walkable, so they must come after the not-walkable
    // code has been replaced. Their order counts as well: the first can make low obstacles
    // walkable, and the next two then take away ledges and places without headroom.
    rcFilterLowHangingWalkableObstacles(&context, cfg.walkableClimb, hf);
    rcFilterLedgeSpans(&context, cfg.walkableHeight, cfg.walkableClimb, hf);
    rcFilterWalkableLowHeightSpans(&context, cfg.walkableHeight, hf);
    if (!AnySpan(hf))
        return TileBuildOutcome::kEmpty;

    // Allocated only now, so tiles without any span finish without it.
    objects.compact = rcAllocCompactHeightfield();
    if (objects.compact == nullptr || !rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, hf, *objects.compact))
        return TileBuildOutcome::kFailed;
    rcCompactHeightfield& chf = *objects.compact;
    // Area boxes are applied before the erosion, so a not-walkable box is also kept clear by the
    // agent's radius, just like a wall.
    for (const PreparedBuildSource& source : state.sources)
        if (source.shape == kBuildSourceAreaBox && BoundsOverlapXZ(source.boundsMin, source.boundsMax, &cfg.bmin.x, &cfg.bmax.x))
            MarkAreaBox(chf, source);
    if (!rcErodeWalkableArea(&context, cfg.walkableRadius, chf))
        return TileBuildOutcome::kFailed;
    if (!rcBuildLayerRegions(&context, chf, cfg.borderSize, cfg.minRegionArea))
        return TileBuildOutcome::kFailed;
    if (!rcBuildContours(&context, chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *objects.contours, RC_CONTOUR_TESS_WALL_EDGES))
        return TileBuildOutcome::kFailed;
    // Spans were there but no region big enough to outline: an ordinary empty tile, not a failure.
    if (objects.contours->nconts == 0)
        return TileBuildOutcome::kEmpty;
    rcPolyMesh& pm = *objects.polyMesh;
    if (!rcBuildPolyMesh(&context, *objects.contours, cfg.maxVertsPerPoly, pm))
        return TileBuildOutcome::kFailed;
    dynamic_array<uint32_t> flags(kMemTempAlloc);
    flags.resize_uninitialized(size_t(pm.npolys));
    for (int i = 0; i < pm.npolys; ++i)
    {
        // Undoes the 1 + area coding of the spans, so code 4 becomes area 3 again. Regions are
        // never formed from null spans, so the code is at least 1 here and cannot wrap below zero.
        pm.areas[i] = uint8_t(pm.areas[i] - 1);
        // One bit per area: area 3 gives 8. The remainder keeps the shift below 32, so areas 32
        // apart share a bit.
        flags[size_t(i)] = 1u << (pm.areas[i] % 32);
    }
    rcPolyMeshDetail& dm = *objects.detailMesh;
    if (!rcBuildPolyMeshDetail(&context, pm, chf, cfg.detailSampleDist, cfg.detailSampleMaxError, dm))
        return TileBuildOutcome::kFailed;
    if (pm.npolys == 0)
        return TileBuildOutcome::kEmpty;

    // The parameters point into the Recast objects and the flags array, all of which live until
    // this function returns; the writer copies everything into the tile's own bytes.
    NavMeshTileBuildParams params;
    params.verts = pm.verts;
    params.vertCount = pm.nverts;
    params.polys = pm.polys;
    params.polyFlags = flags.data();
    params.polyAreas = pm.areas;
    params.polyCount = pm.npolys;
    params.maxVertsPerPoly = pm.nvp;
    params.detailMeshes = dm.meshes;
    params.detailVerts = dm.verts;
    params.detailVertCount = dm.nverts;
    params.detailTris = dm.tris;
    params.detailTriCount = dm.ntris;
    params.agentTypeID = state.settings.agentTypeID;
    params.tileX = tileX;
    params.tileY = tileY;
    // Taken from the polygon mesh and not from cfg: Recast moves the contour origin in by the
    // border, and the vertex coordinates count from that inner corner.
    params.bmin = Vector3f(pm.bmin[0], pm.bmin[1], pm.bmin[2]);
    params.bmax = Vector3f(pm.bmax[0], pm.bmax[1], pm.bmax[2]);
    params.cellSize = cfg.cs;
    params.cellHeight = cfg.ch;
    params.buildBVTree = true;
    return CreateNavMeshTileData(params, result.m_MeshData) ? TileBuildOutcome::kBuilt : TileBuildOutcome::kFailed;
}

namespace
{
// The entry of a sorted list for id, or where it would go.
template<class Entry>
Entry* LowerBoundByID(dynamic_array<Entry>& entries, int32_t id)
{
    // Works only while the entries are sorted by ascending id, which SetByID keeps up by inserting
    // at the place found here.
    return std::lower_bound(entries.begin(), entries.end(), id, [](const Entry& entry, int32_t value) { return entry.id < value; });
}

template<class Entry, class Value>
void SetByID(dynamic_array<Entry>& entries, int32_t id, Value value)
{
    Entry* at = LowerBoundByID(entries, id);
    if (at != entries.end() && at->id == id)
    {
        at->value = value;
        return;
    }
    Entry entry{};
    entry.id = id;
    entry.value = value;
    // Inserting may move the whole array, so pointers from LowerBoundByID must not be used after a
    // SetByID on the same list.
    entries.insert(at, entry);
}

// Up from the Transform to the first id the list holds; the answer (or the fallback at
// the root) is recorded for every Transform passed.
template<class Entry, class Value>
Value LookUpByAncestors(dynamic_array<Entry>& entries, const Transform& transform, Value fallback)
{
    // With an area set on A and C below B below A, asking for C stores the answer for both C and
    // B, so a sibling of C later stops at B. Stored answers are never refreshed: the hierarchy
    // must not change during the life of the cache.
    dynamic_array<int32_t> passed(kMemTempAlloc);
    Value answer = fallback;
    for (const Transform* t = &transform; t != nullptr; t = t->GetParent())
    {
        const int32_t id = t->GetInstanceID();
        Entry* at = LowerBoundByID(entries, id);
        if (at != entries.end() && at->id == id)
        {
            // Copied out by value, because the inserts below may move the entry.
            answer = at->value;
            break;
        }
        passed.push_back(id);
    }
    for (int32_t id : passed)
        SetByID(entries, id, answer);
    return answer;
}
} // namespace

BuildMarkupCache::BuildMarkupCache(int32_t defaultArea, const NavMeshBuildMarkup* markups, size_t count) : m_DefaultArea(defaultArea)
{
    for (size_t i = 0; i < count; ++i)
    {
        // Only a set flag makes an entry; a markup without it leaves the decision to the
        // ancestors. When several markups name the same root, the last one in the array wins.
        if (markups[i].ignoreFromBuild != 0)
            SetByID(m_Ignored, markups[i].root, uint8_t(1));
        if (markups[i].overrideArea != 0)
            SetByID(m_Areas, markups[i].root, markups[i].area);
    }
}

bool BuildMarkupCache::IsIgnored(const Transform& transform)
{
    return LookUpByAncestors(m_Ignored, transform, uint8_t(0)) != 0;
}

int32_t BuildMarkupCache::GetArea(const Transform& transform)
{
    return LookUpByAncestors(m_Areas, transform, m_DefaultArea);
}

namespace
{
// Appends every collider an overlap query reports.
class ColliderCollector final : public OverlapColliderCallback
{
public:
    explicit ColliderCollector(dynamic_array<Component*>& colliders) : m_Colliders(colliders) {}
    void AddCollider(Component* collider) override { m_Colliders.push_back(collider); }

private:
    dynamic_array<Component*>& m_Colliders;
};

bool LayerInMask(const GameObject& gameObject, int32_t layerMask)
{
    // Layer 5 with mask 0x21 tests bit 5 and passes. Limiting the layer to 0..31 keeps the shift
    // defined, and the unsigned cast keeps the sign bit of the mask from spreading.
    return ((uint32_t(layerMask) >> (gameObject.GetLayer() & 31)) & 1) != 0;
}

void CollectColliderSources(PhysicsModuleInterface& physics, int32_t layerMask, const AABB& bounds, Transform* root, bool useBounds,
    BuildMarkupCache& cache, dynamic_array<Component*>& colliders, dynamic_array<NavMeshBuildSource>& results)
{
    if (root != nullptr)
    {
        // The hierarchy query takes no layer mask, unlike the overlap query below, so the layer is
        // tested for every collider in the loop that follows.
        if (GameObject* gameObject = root->GetGameObjectPtr())
            physics.GetCollidersInHierarchy(*gameObject, false, false, colliders);
    }
    else
    {
        // Without bounds the whole scene: a box far larger than any world.
        const Vector3f centre = useBounds ? bounds.m_Center : Vector3f(0, 0, 0);
        const Vector3f extents = useBounds ? bounds.m_Extent : Vector3f(1e10f, 1e10f, 1e10f);
        ColliderCollector collector(colliders);
        physics.OverlapBox(centre, extents, Quaternionf(0, 0, 0, 1), layerMask, 0, collector);
    }
    for (Component* collider : colliders)
    {
        ColliderBuildGeometry geometry;
        // Colliders that yield no geometry drop out here but remain in the list, where
        // CollectTerrainSources still looks for terrain colliders.
        if (collider == nullptr || !physics.GetColliderBuildGeometry(collider, geometry) || geometry.collider == nullptr)
            continue;
        GameObject* gameObject = geometry.collider->GetGameObjectPtr();
        if (gameObject == nullptr || !LayerInMask(*gameObject, layerMask))
            continue;
        Transform* transform = gameObject->GetTransformPtr();
        if (transform == nullptr || cache.IsIgnored(*transform))
            continue;
        NavMeshBuildSource source{};
        source.area = cache.GetArea(*transform);
        source.componentID = geometry.collider->GetInstanceID();
        if (geometry.kind == ColliderBuildGeometry::kMesh)
        {
            source.shape = kBuildSourceMesh;
            // A mesh gets its scale through the matrix and leaves size at zero. An id of 0 for a
            // missing mesh is passed on, and PrepareSources logs and skips it.
            source.transform.SetTRS(geometry.position, geometry.rotation, geometry.size);
            source.sourceObjectID = geometry.mesh != nullptr ? geometry.mesh->GetInstanceID() : 0;
        }
        else
        {
            source.shape = geometry.kind == ColliderBuildGeometry::kSphere    ? kBuildSourceSphere
                           : geometry.kind == ColliderBuildGeometry::kCapsule ? kBuildSourceCapsule
                                                                              : kBuildSourceBox;
            // Primitive shapes get an unscaled matrix, with the dimensions in size alone; scaling
            // the matrix as well would apply them twice.
            source.transform.SetTR(geometry.position, geometry.rotation);
            source.size = geometry.size;
        }
        results.push_back(source);
    }
}

// The active subtree's components whose type is exactly MeshRenderer, depth first.
void CollectMeshRenderers(GameObject& gameObject, dynamic_array<Renderer*>& out)
{
    // An inactive object ends the search for its whole subtree, so active children below it are
    // not collected.
    if (!gameObject.IsSelfActive())
        return;
    for (int32_t i = 0, count = gameObject.GetComponentCount(); i < count; ++i)
    {
        Component* component = gameObject.GetComponentAtIndex(i);
        if (component != nullptr && component->GetType() == &MeshRenderer::s_TypeRecord)
            out.push_back(static_cast<Renderer*>(component));
    }
    if (const Transform* transform = gameObject.GetTransformPtr())
        for (size_t i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                CollectMeshRenderers(*child, out);
}

void CollectRendererSources(int32_t layerMask, const AABB& bounds, Transform* root, bool useBounds, BuildMarkupCache& cache,
    dynamic_array<NavMeshBuildSource>& results)
{
    dynamic_array<Renderer*> renderers(kMemTempAlloc);
    if (root != nullptr)
    {
        if (GameObject* gameObject = root->GetGameObjectPtr())
            CollectMeshRenderers(*gameObject, renderers);
    }
    else if (RendererRegistry* registry = GetRendererRegistryPtr())
    {
        if (RendererUpdateManager* updates = GetRendererUpdateManagerPtr())
            updates->UpdateAll(registry);
        for (int32_t i = 0, count = registry->GetNodeCount(); i < count; ++i)
        {
            Renderer* renderer = dynamic_cast<Renderer*>(registry->GetNode(i).renderer);
            if (renderer != nullptr && renderer->IsDerivedFrom(&MeshRenderer::s_TypeRecord))
                renderers.push_back(renderer);
        }
    }
    for (Renderer* renderer : renderers)
    {
        if (!renderer->GetEnabled())
            continue;
        // Only the mesh's id goes into the source. The object is looked up here just to leave out
        // renderers whose mesh is gone.
        const int32_t meshID = static_cast<MeshRenderer*>(renderer)->GetCachedMeshPPtr();
        Object* mesh = meshID != 0 ? InstanceIDToObject(meshID) : nullptr;
        if (mesh == nullptr)
            continue;
        GameObject* gameObject = renderer->GetGameObjectPtr();
        if (gameObject == nullptr || !LayerInMask(*gameObject, layerMask))
            continue;
        Transform* transform = gameObject->GetTransformPtr();
        if (transform == nullptr || cache.IsIgnored(*transform))
            continue;
        const int32_t area = cache.GetArea(*transform);
        if (useBounds && !IntersectAABBAABB(renderer->GetWorldAABB(), bounds))
            continue;
        NavMeshBuildSource source{};
        source.transform = transform->GetLocalToWorldMatrix();
        source.shape = kBuildSourceMesh;
        source.area = area;
        source.sourceObjectID = meshID;
        source.componentID = renderer->GetInstanceID();
        results.push_back(source);
    }
}
// Whether one of the colliders collected is a TerrainCollider (class 154, of the terrain
// physics module) on the GameObject.
bool HasCollectedTerrainCollider(const GameObject& gameObject, const dynamic_array<Component*>& colliders)
{
    constexpr int32_t kTerrainColliderClassID = 154;
    // The type is found by its class id and may not be registered; then no terrain can have such a
    // collider.
    const TypeRecord* terrainCollider = FindTypeByClassID(kTerrainColliderClassID);
    if (terrainCollider == nullptr)
        return false;
    for (const Component* collider : colliders)
        if (collider != nullptr && collider->GetGameObjectPtr() == &gameObject && collider->IsDerivedFrom(terrainCollider))
            return true;
    return false;
}

// The active terrains whose data and GameObject pass the layer, root, markup and
// bounds tests, each as one terrain source at its position; with colliders as the
// geometry only those whose TerrainCollider was among the colliders collected.
void CollectTerrainSources(TerrainManagerModuleInterface& terrains, int32_t geometry, int32_t layerMask, const AABB& bounds, Transform* root,
    bool useBounds, BuildMarkupCache& cache, const dynamic_array<Component*>& colliders, dynamic_array<NavMeshBuildSource>& results)
{
    dynamic_array<int32_t> ids(kMemTempAlloc);
    terrains.GetActiveTerrainIDs(ids);
    for (int32_t id : ids)
    {
        Object* object = FindInstanceIDInTable(id);
        if (object == nullptr || !object->IsDerivedFrom(&Component::s_TypeRecord))
            continue;
        Object* data = terrains.GetTerrainData(object);
        GameObject* gameObject = static_cast<Component*>(object)->GetGameObjectPtr();
        if (data == nullptr || gameObject == nullptr)
            continue;
        if (geometry == kSourceGeometryColliders && !HasCollectedTerrainCollider(*gameObject, colliders))
            continue;
        if (!LayerInMask(*gameObject, layerMask))
            continue;
        Transform* transform = gameObject->GetTransformPtr();
        if (transform == nullptr)
            continue;
        if (root != nullptr)
        {
            // Climbs from the terrain to the top of its hierarchy; reaching null means that root
            // is not among its ancestors, nor the terrain itself.
            const Transform* t = transform;
            while (t != nullptr && t != root)
                t = t->GetParent();
            if (t == nullptr)
                continue;
        }
        if (cache.IsIgnored(*transform))
            continue;
        const int32_t area = cache.GetArea(*transform);
        if (useBounds && !IntersectAABBAABB(terrains.GetTerrainBounds(object), bounds))
            continue;
        NavMeshBuildSource source{};
        source.transform = Matrix4x4f::identity;
        // Only a translation: PrepareSources reads the position back from this matrix to place the
        // patches, and rotation or scale of the GameObject plays no part.
        source.transform.SetTranslate(terrains.GetTerrainPosition(object));
        source.shape = kBuildSourceTerrain;
        source.area = area;
        source.sourceObjectID = data->GetInstanceID();
        source.componentID = id;
        results.push_back(source);
    }
}
} // namespace

bool RuntimeNavMeshBuilder::CollectSources(int32_t layerMask, const AABB& bounds, Transform* root, bool useBounds, int32_t geometry,
    int32_t defaultArea, const NavMeshBuildMarkup* markups, size_t markupCount, dynamic_array<NavMeshBuildSource>& results)
{
    results.clear();
    results.shrink_to_fit();
    BuildMarkupCache cache(defaultArea, markups, markupCount);
    dynamic_array<Component*> colliders(kMemTempAlloc);
    if (geometry == kSourceGeometryColliders)
    {
        PhysicsModuleInterface* physics = GetPhysicsModule();
        // Returns false with results already emptied, so the caller never sees entries from an
        // earlier call.
        if (physics == nullptr)
            return false;
        CollectColliderSources(*physics, layerMask, bounds, root, useBounds, cache, colliders, results);
    }
    else if (geometry == kSourceGeometryRenderers)
        CollectRendererSources(layerMask, bounds, root, useBounds, cache, results);
    // Must follow the collider pass, which fills the list that decides which terrains count. Both
    // passes share the cache, so ancestors looked up once are not climbed again.
    if (TerrainManagerModuleInterface* terrains = GetTerrainManagerModule())
        CollectTerrainSources(*terrains, geometry, layerMask, bounds, root, useBounds, cache, colliders, results);
    return true;
}

NavMeshBuildState* NavMeshBuildState::Create()
{
    void* memory = MallocWithLabel(sizeof(NavMeshBuildState), alignof(NavMeshBuildState), kMemAI, 0, __FILE__, __LINE__);
    NavMeshBuildState* state = new (memory) NavMeshBuildState();
    // BuildTile reaches the voxeliser through this pointer, so a function with the same signature
    // can take its place for one state without touching the planning.
    state->voxelise = RuntimeNavMeshBuilder::VoxeliseTile;
    std::memset(static_cast<void*>(&state->settings), 0, sizeof(state->settings));
    std::memset(static_cast<void*>(&state->config), 0, sizeof(state->config));
    return state;
}

void NavMeshBuildState::Destroy(NavMeshBuildState* state)
{
    if (state == nullptr)
        return;
    // The tile jobs hold a plain pointer to the state, so nothing may be freed until they have
    // ended.
    if (!state->tileJobs.IsEmpty())
        WaitForJobs(state->tileJobs);
    // The jobs' completion may have released the sources already; the list is empty then and this
    // does nothing. It matters for builds that never started tile jobs.
    ReleaseSources(state);
    state->~NavMeshBuildState();
    FreeWithLabel(state, kMemAI);
}

void NavMeshBuildState::Cancel(NavMeshBuildState* state)
{
    if (state == nullptr)
        return;
    // Relaxed order is enough, since the flag carries no other data: a tile job that misses it
    // merely builds one tile more, and the wait below covers that.
    state->cancel.store(true, std::memory_order_relaxed);
    if (!state->tileJobs.IsEmpty())
        WaitForFence(state->tileJobs);
}

bool NavMeshBuildState::IsTileWorkDone(const NavMeshBuildState* state)
{
    // An empty fence counts as done, which covers builds with no changed tiles and those that ran
    // inline. It says nothing about the plan itself, so Update checks m_Prepared before calling
    // this.
    return state == nullptr || state->tileJobs.IsEmpty() || IsFenceDone(state->tileJobs);
}

float NavMeshBuildState::GetProgress(const NavMeshBuildState* state)
{
    return state == nullptr ? 0.0f : float(state->tilesBuilt.load(std::memory_order_relaxed)) * state->tileCountReciprocal;
}

void NavMeshBuildState::ReleaseSources(void* userData)
{
    NavMeshBuildState& state = *static_cast<NavMeshBuildState*>(userData);
    // Takes a void pointer because it also serves as the completion of the tile jobs. Clearing the
    // list makes repeated calls harmless.
    for (PreparedBuildSource& source : state.sources)
        ReleaseMeshReference(source);
    state.sources.clear();
    state.sources.shrink_to_fit();
}

void RuntimeNavMeshBuilder::PrepareSources(NavMeshBuildState& state, const NavMeshBuildSource* sources, size_t count, const Vector3f& navMeshPosition,
    const Quaternionf& navMeshRotation, const AABB& bounds)
{
    // Set before any Recast object is allocated, because memory must go back through the free
    // function that matches its allocator. The setting applies to the whole process, not to this
    // state.
    rcAllocSetCustom(RecastAllocWithLabel, RecastFreeWithLabel);
    state.sources.reserve(state.sources.size() + count);
    state.navMeshPosition = navMeshPosition;
    state.navMeshRotation = navMeshRotation;
    for (size_t i = 0; i < count; ++i)
    {
        const NavMeshBuildSource& source = sources[i];
        PreparedBuildSource prepared{};
        prepared.transform = source.transform;
        // Area and shape are narrowed to one byte each, which is also how HashTileJob feeds them
        // to the hash.
        prepared.area = uint8_t(source.area);
        prepared.shape = uint8_t(source.shape);
        prepared.size = source.size;
        prepared.meshBounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
        if (source.shape == kBuildSourceMesh)
        {
            // Another class under the id is no mesh either.
            Object* object = source.sourceObjectID != 0 ? InstanceIDToObject(source.sourceObjectID) : nullptr;
            Mesh* mesh = object != nullptr && object->IsDerivedFrom(&Mesh::s_TypeRecord) ? static_cast<Mesh*>(object) : nullptr;
            if (mesh == nullptr)
            {
                LogMessage(FormatString("RuntimeNavMeshBuilder. Source Mesh missing at index: %i", int(i)).c_str(), 0, "", __LINE__, 1);
                // A source that cannot be used is left out and the build carries on with the
                // others; the index in the message is the caller's.
                continue;
            }
            if (!mesh->IsReadable())
            {
                LogMessage(FormatString("RuntimeNavMeshBuilder: Source mesh %s is skipped because it does not allow read access", mesh->GetName()).c_str(),
                    0, "", __LINE__, 1, mesh->GetInstanceID());
                continue;
            }
            prepared.meshBounds = mesh->GetLocalAABB();
            // The reference taken here lets other threads read the vertices later without touching
            // the Mesh; ReleaseMeshReference gives it back.
            prepared.mesh = mesh->AcquireSharedMeshData();
        }
        else if (source.shape == kBuildSourceTerrain)
        {
            // The terrain's patches that touch the build bounds (in world space), each a
            // mesh source; without a terrain module nothing is appended or logged.
            TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
            if (terrains == nullptr)
                continue;
            Matrix4x4f navMeshToWorld;
            navMeshToWorld.SetTR(navMeshPosition, navMeshRotation);
            // The build bounds are in nav-mesh space while patches are chosen in world space. The
            // box round the turned corners can be larger than needed, but PrepareSourceBounds
            // drops surplus patches later.
            const AABB worldBounds = TransformAABBByCorners(bounds, navMeshToWorld);
            Object* data = source.sourceObjectID != 0 ? InstanceIDToObject(source.sourceObjectID) : nullptr;
            const Vector3f position = source.transform.GetPosition();
            dynamic_array<SharedMeshData*> chunks(kMemTempAlloc);
            terrains->CollectPatchMeshData(data, position, chunks, worldBounds);
            for (SharedMeshData* chunk : chunks)
            {
                PreparedBuildSource piece = prepared;
                piece.shape = uint8_t(kBuildSourceMesh);
                // The piece takes over the patch's reference, so none is added here; it is
                // released along with those of ordinary meshes.
                piece.mesh = chunk;
                AABB chunkBounds = chunk->m_SubMeshes.empty() ? AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0)) : chunk->m_SubMeshes[0].localAABB;
                // The patch's bounds include the terrain's position, which the source transform
                // adds again. With the terrain at x = 100, a patch centred on 116 is stored as 16.
                chunkBounds.m_Center = chunkBounds.m_Center - position;
                piece.meshBounds = chunkBounds;
                state.sources.push_back(piece);
            }
            // The terrain source itself is not kept; only its patches are, and those look like
            // meshes from here on.
            continue;
        }
        state.sources.push_back(prepared);
    }
}

void RuntimeNavMeshBuilder::PrepareBuild(const NavMeshData& target, NavMeshBuildState& state, const NavMeshBuildSettings& settings, const AABB& bounds)
{
    // Stored before the early return, because ApplyResults copies the settings to the target even
    // when the build only removes tiles.
    state.settings = settings;
    Vector3f areaMin, areaMax;
    if (!PrepareSourceBounds(state, bounds, areaMin, areaMax))
    {
        state.removedTiles.clear();
        // No source touches the bounds, so every existing tile goes and none is built.
        // ApplyResults carries this out like any other result.
        for (size_t j = 0; j < target.m_NavMeshTiles.size(); ++j)
            state.removedTiles.push_back(int32_t(j));
        NavMeshBuildState::ReleaseSources(&state);
        return;
    }
    ComputeNavMeshBuildConfig(state.config, state.settings, areaMin, areaMax);

    const NavMeshTileRange range = ComputeNavMeshTileRange(state.config);
    const int32_t count = range.Count();
    state.tileCoordinates.clear();
    // Coordinates are stored as x, y pairs, row by row, and tile i uses entries 2i and 2i + 1; the
    // hash and build jobs depend on that layout.
    for (int32_t y = range.firstY; y <= range.lastY; ++y)
        for (int32_t x = range.firstX; x <= range.lastX; ++x)
            {
                state.tileCoordinates.push_back(x);
                state.tileCoordinates.push_back(y);
            }
    state.tiles.clear();
    state.tiles.resize(size_t(count));
    state.tilesBuilt.store(0);
    state.tileCountReciprocal = count > 0 ? 1.0f / float(count) : 0.0f;

    // The hashes are read just below, so the plan waits for them here, unlike the build jobs,
    // whose fence is left in the state.
    JobWaitHandle hashing;
    RunParallel(hashing, HashTileJob, state, uint32_t(count), nullptr);
    if (!hashing.IsEmpty())
        WaitForJobs(hashing);

    dynamic_array<Hash128> existing(kMemTempAlloc), computed(kMemTempAlloc);
    for (const NavMeshTileData& tile : target.m_NavMeshTiles)
        existing.push_back(tile.m_Hash);
    for (const NavMeshTileData& tile : state.tiles)
        computed.push_back(tile.m_Hash);
    dynamic_array<int32_t> toBuild(kMemTempAlloc);
    ChooseNavMeshTiles(existing.data(), existing.size(), computed.data(), computed.size(), state.removedTiles, toBuild);
    for (size_t k = 0; k < toBuild.size(); ++k)
    {
        // Moves the chosen tiles to the front: toBuild {1, 4} copies tile 1 to slot 0 and tile 4
        // to slot 1. This needs toBuild in ascending order, so that no slot is overwritten before
        // it has been read. Only coordinates and hash move, as the tiles hold no mesh data yet.
        const size_t b = size_t(toBuild[k]);
        if (k < b)
        {
            state.tileCoordinates[k * 2] = state.tileCoordinates[b * 2];
            state.tileCoordinates[k * 2 + 1] = state.tileCoordinates[b * 2 + 1];
            state.tiles[k].m_Hash = state.tiles[b].m_Hash;
        }
    }
    // Shrunk before the jobs start, since they keep references into both arrays; neither may be
    // resized until the fence is done.
    state.tiles.resize(toBuild.size());
    state.tileCoordinates.resize_uninitialized(toBuild.size() * 2);
    if (toBuild.empty())
    {
        NavMeshBuildState::ReleaseSources(&state);
        return;
    }
    // The completion drops the mesh references as soon as the last tile is through, without
    // waiting for ApplyResults.
    RunParallel(state.tileJobs, BuildTileJob, state, uint32_t(toBuild.size()), &NavMeshBuildState::ReleaseSources);
}

void RuntimeNavMeshBuilder::BuildTile(NavMeshBuildState& state, int32_t index)
{
    const int32_t x = state.tileCoordinates[size_t(index) * 2], y = state.tileCoordinates[size_t(index) * 2 + 1];
    NavMeshTileData& result = state.tiles[size_t(index)];
    NavMeshBuildConfig config;
    // Remains kEmpty when the area has no cell in this tile, so the tile is then written as a bare
    // header.
    TileBuildOutcome outcome = TileBuildOutcome::kEmpty;
    if (CalculateTileConfig(config, x, y, state.config))
        outcome = state.voxelise(state, config, x, y, result);
    // Empty and failed tiles both get a valid block without polygons, overwriting partial output.
    // The tile keeps the hash from the plan, which is what later builds compare with.
    if (outcome != TileBuildOutcome::kBuilt)
        WriteHeaderOnlyNavMeshTile(result.m_MeshData, x, y, state.settings.agentTypeID);
    if (outcome == TileBuildOutcome::kFailed)
        state.tilesFailed.fetch_add(1, std::memory_order_relaxed);
    state.tilesBuilt.fetch_add(1, std::memory_order_relaxed);
}

void RuntimeNavMeshBuilder::ApplyResults(NavMeshData& target, NavMeshBuildState& state, const AABB& bounds)
{
    // The tile data is moved on below, so all jobs must have finished. After Update has seen the
    // fence done this is no real wait; for a synchronous build it is where the caller blocks.
    if (!state.tileJobs.IsEmpty())
        WaitForJobs(state.tileJobs);
    // Nothing has changed, so the target keeps its former bounds and settings as well.
    if (state.removedTiles.empty() && state.tiles.empty())
        return;
    dynamic_array<int32_t> surfaces(kMemTempAlloc);
    NavMeshManager* manager = GetNavMeshManagerPtr();
    // Without a manager the surface list stays empty, so neither loop below uses the null pointer.
    if (manager != nullptr)
        manager->GetSurfaceIDsForData(&target, surfaces);
    // removedTiles holds indices into the target's current tile array, so the surfaces must drop
    // those tiles before UpdateTiles changes the array.
    for (int32_t surface : surfaces)
        manager->RemoveSurfaceTiles(surface, state.removedTiles);
    dynamic_array<int32_t> added(kMemTempAlloc);
    target.UpdateTiles(state.removedTiles, state.tiles, added);
    target.m_SourceBounds = bounds;
    target.m_NavMeshBuildSettings = state.settings;
    // Comes last, because the surfaces take up the new tiles by the indices that UpdateTiles has
    // put in added.
    for (int32_t surface : surfaces)
        manager->UpdateNavMeshData(surface, state.settings, added);
}

bool RuntimeNavMeshBuilder::UpdateNavMeshData(NavMeshData& target, const NavMeshBuildSettings& settings, const NavMeshBuildSource* sources, size_t count,
    const AABB& bounds)
{
    // A state serves a single build: its sources are consumed and its transforms rewritten on the
    // way. Destroy also gives back whatever references are left.
    NavMeshBuildState* state = NavMeshBuildState::Create();
    UpdateNavMeshData(target, *state, settings, sources, count, bounds);
    NavMeshBuildState::Destroy(state);
    return true;
}

bool RuntimeNavMeshBuilder::UpdateNavMeshData(NavMeshData& target, NavMeshBuildState& state, const NavMeshBuildSettings& settings,
    const NavMeshBuildSource* sources, size_t count, const AABB& bounds)
{
    // Asynchronous builds of this target read its tile hashes without a lock: rather than
    // race with this update, they are cancelled first and later complete without results.
    if (NavMeshManager* manager = GetNavMeshManagerPtr())
        if (NavMeshBuildManager* builds = manager->GetNavMeshBuildManager())
            builds->Cancel(&target);
    NavMeshBuildSettings effective;
    // The source and area limits below use the same bounds as the validation; only the validated
    // settings reach the plan, so they are also the ones hashed and stored in the target.
    ValidateNavMeshBuildSettings(effective, nullptr, settings, bounds);
    PrepareSources(state, sources, count, target.m_Position, target.m_Rotation, bounds);
    // Tiles may still be building on other threads when this returns; ApplyResults waits for them,
    // so the target is complete by the end of this call.
    PrepareBuild(target, state, effective, bounds);
    ApplyResults(target, state, bounds);
    return true;
}
