/*
 * Finds the ground height near a point from triangle meshes and terrains, for every registered
 * surface at once. GetHeight runs both samplers and picks between their answers. The mesh sampler
 * narrows the search by bounds and a flattened tree, then clips each remaining triangle to a small
 * square around the point and takes its highest y. The surface map is the only shared state, and
 * the queries just read it.
 */
#include "Modules/navigation/NavMeshHeightQuery.h"

#include "Runtime/objects/Object.h"
#include "Runtime/objects/TerrainManagerModuleInterface.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Walks the edges, starting with the one from the last point to the first, and emits a point at
// each change of side plus every point inside. Needs at least one input point, and in and out must
// be different buffers. A value of exactly 0 counts as inside, so a triangle that only touches the
// border with a corner still yields three coincident points and is not rejected.
int ClipPolygonByVerticalHalfSpace(const Vector3f* in, int count, Vector3f* out, float a, float b, float c)
{
    int written = 0;
    float previousValue = a * in[count - 1].x + b * in[count - 1].z + c;
    const Vector3f* previous = &in[count - 1];
    for (int i = 0; i < count; ++i)
    {
        const Vector3f& current = in[i];
        const float value = a * current.x + b * current.z + c;
        // The two values lie on different sides, so the divisor cannot be zero. From -1 to 3 the
        // factor is -1 / -4 = 0.25. All three coordinates are interpolated, which keeps y on the
        // triangle's plane.
        if ((previousValue < 0.0f) != (value < 0.0f))
            out[written++] = *previous + (current - *previous) * (previousValue / (previousValue - value));
        if (value >= 0.0f)
            out[written++] = current;
        previous = &current;
        previousValue = value;
    }
    return written;
}

// The buffers swap roles with each clip, so after four the result is in bufferA. The clipped piece
// is flat, so its highest y is at one of its corners. Ground rising as y = x, sampled at x = 2
// with d = 0.5, gives 2.5 when the triangle covers the square. The height is not written on
// failure.
bool TriangleHeightInSquare(float& height, const Vector3f& a, const Vector3f& b, const Vector3f& c, const Vector3f& p, float d)
{
    // Each clip adds at most one point: 3 → 4 → 5 → 6 → 7.
    Vector3f bufferA[8], bufferB[8];
    bufferA[0] = a;
    bufferA[1] = b;
    bufferA[2] = c;
    int count = 3;
    count = ClipPolygonByVerticalHalfSpace(bufferA, count, bufferB, 1.0f, 0.0f, d - p.x); // x >= p.x - d
    if (count < 3)
        return false;
    count = ClipPolygonByVerticalHalfSpace(bufferB, count, bufferA, -1.0f, 0.0f, p.x + d); // x <= p.x + d
    if (count < 3)
        return false;
    count = ClipPolygonByVerticalHalfSpace(bufferA, count, bufferB, 0.0f, 1.0f, d - p.z); // z >= p.z - d
    if (count < 3)
        return false;
    count = ClipPolygonByVerticalHalfSpace(bufferB, count, bufferA, 0.0f, -1.0f, p.z + d); // z <= p.z + d
    if (count < 3)
        return false;
    float top = bufferA[0].y;
    for (int i = 1; i < count; ++i)
        top = std::max(top, bufferA[i].y);
    height = top;
    return true;
}

// Stores pointers only, so both arrays must outlive the entry; RemoveSurface has to come before
// they are destroyed.
void NavMeshHeightQuery::AddSurface(int32_t surfaceID, const HeightMeshVector* heightMeshes, const dynamic_array<HeightmapData>* heightmaps, float cellSize, float climb)
{
    const bool hasMeshes = heightMeshes != nullptr && !heightMeshes->empty();
    const bool hasHeightmaps = heightmaps != nullptr && !heightmaps->empty();
    if (!hasMeshes && !hasHeightmaps)
        return;
    Surface& surface = m_Surfaces[surfaceID];
    surface.m_HeightMeshes = heightMeshes;
    surface.m_Heightmaps = heightmaps;
    // The floor keeps the sample square from shrinking to a point.
    surface.m_SampleHalfSize = cellSize > 0.001f ? cellSize : 0.001f;
    surface.m_Climb = climb;
}

namespace
{
    struct QueryBox
    {
        float minX, maxX, minZ, maxZ, top;
        // Here best is the lower limit: a box lying wholly under ground already found cannot
        // improve on it. It starts at -infinity, which lets every height through, and rises with
        // each hit.
        bool Passes(const Vector3f& min, const Vector3f& max, float best) const
        {
            return max.x >= minX && min.x <= maxX && max.y >= best && min.y <= top && max.z >= minZ && min.z <= maxZ;
        }
    };

    // Triangles and indices come from files: a triangle past the index list or an index
    // outside the vertices names no ground.
    void TestTriangle(const HeightMeshData& mesh, size_t triangle, const Vector3f& p, const QueryBox& box, float d, float& best)
    {
        const size_t first = triangle * 3;
        if (first + 3 > mesh.m_Indices.size())
            return;
        const int32_t i0 = mesh.m_Indices[first], i1 = mesh.m_Indices[first + 1], i2 = mesh.m_Indices[first + 2];
        const size_t vertexCount = mesh.m_Vertices.size();
        // Negative indices are rejected before the casts, which would turn them into huge values.
        if (i0 < 0 || i1 < 0 || i2 < 0 || size_t(i0) >= vertexCount || size_t(i1) >= vertexCount || size_t(i2) >= vertexCount)
            return;
        float t = 0.0f;
        // Keeps the highest ground strictly below the top. For a point at y = 1.0 with climb 0.4,
        // floors at 0, 1.2 and 3.0 give 1.2, as 3.0 is above 1.4.
        if (TriangleHeightInSquare(t, mesh.m_Vertices[size_t(i0)], mesh.m_Vertices[size_t(i1)], mesh.m_Vertices[size_t(i2)], p, d) && best < t && t < box.top)
            best = t;
    }
}

bool NavMeshHeightQuery::SampleHeightMeshes(const Vector3f& point, float& height) const
{
    // Shared by all surfaces, so a hit on one also prunes the boxes of the next.
    float best = -std::numeric_limits<float>::infinity();
    for (const auto& entry : m_Surfaces)
    {
        const Surface& surface = entry.second;
        if (surface.m_HeightMeshes == nullptr)
            continue;
        const float d = surface.m_SampleHalfSize;
        const QueryBox box{point.x - d, point.x + d, point.z - d, point.z + d, point.y + surface.m_Climb};
        for (const HeightMeshData& mesh : *surface.m_HeightMeshes)
        {
            if (!box.Passes(mesh.m_Bounds.GetMin(), mesh.m_Bounds.GetMax(), best))
                continue;
            const size_t nodeCount = mesh.m_Nodes.size();
            // A mesh without a tree has all its triangles tested.
            if (nodeCount == 0)
            {
                const size_t triangles = mesh.m_Indices.size() / 3;
                for (size_t t = 0; t < triangles; ++t)
                    TestTriangle(mesh, t, point, box, d, best);
                continue;
            }
            // The flattened tree: an inner node (i < 0) is followed by its -i descendants.
            for (size_t k = 0; k < nodeCount;)
            {
                const HeightMeshBVNode& node = mesh.m_Nodes[k];
                // A passing inner node steps to the next entry, its first child. A failing one
                // jumps ahead by -i: at k = 4 with i = -6 the walk goes on at 10, passing over 5
                // to 9. A leaf always steps by one. The negation is done in 64 bits because the
                // smallest 32-bit value has no positive counterpart.
                const bool passes = box.Passes(node.min, node.max, best);
                if (passes && node.i >= 0)
                {
                    const size_t triangles = mesh.m_Indices.size() / 3;
                    // In a leaf, i is the first triangle and n the count: i = 10, n = 4 tests 10
                    // to 13. A negative n tests none, and the range stops at the mesh's last
                    // triangle.
                    for (size_t t = size_t(node.i); t < triangles && t < size_t(node.i) + size_t(std::max(node.n, 0)); ++t)
                        TestTriangle(mesh, t, point, box, d, best);
                    ++k;
                }
                else if (!passes && node.i < 0)
                    k += size_t(-int64_t(node.i));
                else
                    ++k;
            }
        }
    }
    // Without a hit best is still -infinity, which lies below the lowest finite float.
    if (!(best >= -std::numeric_limits<float>::max()))
    {
        height = point.y;
        return false;
    }
    height = best;
    return true;
}

bool NavMeshHeightQuery::SampleTerrains(const Vector3f& point, float& height) const
{
    TerrainManagerModuleInterface* terrains = GetTerrainManagerModule();
    if (terrains == nullptr)
        return false;
    float best = -std::numeric_limits<float>::infinity();
    for (const auto& entry : m_Surfaces)
    {
        const Surface& surface = entry.second;
        if (surface.m_Heightmaps == nullptr)
            continue;
        // The terrain is asked from climb above the point, yet only heights below the point itself
        // are accepted. At y = 1.0 with climb 0.4, terrain at 1.2 is refused, though a height mesh
        // there would count.
        const Vector3f sample(point.x, point.y + surface.m_Climb, point.z);
        for (const HeightmapData& heightmap : *surface.m_Heightmaps)
        {
            // Job workers run this too: the table alone, under its lock, never a load.
            Object* data = nullptr;
            {
                // The scope releases the lock before the terrain is sampled.
                InstanceIDTableLock lock;
                data = heightmap.terrainData != 0 ? FindInstanceIDInTable(heightmap.terrainData) : nullptr;
            }
            float t = 0.0f;
            if (terrains->GetHeightAtPosition(data, heightmap.position, sample, t) && best < t && t < point.y)
                best = t;
        }
    }
    if (!(best >= -std::numeric_limits<float>::max()))
    {
        height = point.y;
        return false;
    }
    height = best;
    return true;
}

bool NavMeshHeightQuery::GetHeight(Vector3f& point) const
{
    if (m_Surfaces.empty())
        return false;
    float meshHeight = 0.0f;
    float terrainHeight = 0.0f;
    // On a miss the samplers may write point.y, so the returned flags decide and not the heights.
    const bool onMesh = SampleHeightMeshes(point, meshHeight);
    const bool onTerrain = SampleTerrains(point, terrainHeight);
    // Mesh ground can lie above the point by up to the climb, so distances are absolute. For y =
    // 1.0, mesh 1.3 and terrain 0.9, the terrain wins with 0.1 against 0.3.
    if (onMesh && onTerrain)
        point.y = std::fabs(point.y - meshHeight) < std::fabs(point.y - terrainHeight) ? meshHeight : terrainHeight;
    else if (onMesh)
        point.y = meshHeight;
    else if (onTerrain)
        point.y = terrainHeight;
    else
        return false;
    return true;
}
