/*
 * Prepares mesh data for the physics world: triangle meshes, and convex hulls from a limited
 * number of points. Cooking reads a mesh, welds equal positions and keeps the result in a heap
 * object that the caller gives back to ReleaseCooked. The scaling functions then derive a mesh for
 * a given scale from the shared cooked data, without changing it. Cooking and scaling answer input
 * they can't use with null, so callers have to check.
 */
#include "Modules/physics/PhysicsCooking.h"

#include "Runtime/meshes/Mesh.h"
#include "Runtime/services/settings/PositionWelding.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cmath>

namespace physics
{
namespace
{
constexpr size_t kMaxHullPoints = 64;

bool IsDegenerateScale(const Vector3f& scale)
{
    // Negative factors pass, since only the size counts: (-1, 1, 1) is accepted, while (1, 0, 1)
    // would flatten the mesh and is refused.
    return !IsFinite(scale) || std::fabs(scale.x) < 1e-12f || std::fabs(scale.y) < 1e-12f || std::fabs(scale.z) < 1e-12f;
}

// Up to kMaxHullPoints vertices that are extreme along a fixed spread of directions,
// in the order first found: the hull of a large mesh from a bounded point set.
std::vector<Vector3f> ExtremePoints(const std::vector<Vector3f>& vertices)
{
    if (vertices.size() <= kMaxHullPoints)
        return vertices;
    std::vector<Vector3f> chosen;
    const int32_t directions = 256;
    for (int32_t i = 0; i < directions && chosen.size() < kMaxHullPoints; ++i)
    {
        // Points of a Fibonacci sphere.
        const float y = 1.0f - (float(i) + 0.5f) * 2.0f / float(directions);
        const float ring = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float angle = float(i) * 2.39996323f;
        const Vector3f direction(std::cos(angle) * ring, y, std::sin(angle) * ring);
        size_t best = 0;
        for (size_t v = 1; v < vertices.size(); ++v)
            if (Dot(vertices[v], direction) > Dot(vertices[best], direction))
                best = v;
        bool known = false;
        // Many directions can pick the same vertex. Points less than 1e-6 apart count as one, as
        // 1e-12 is the squared distance.
        for (const Vector3f& p : chosen)
            known |= SqrMagnitude(p - vertices[best]) < 1e-12f;
        if (!known)
            chosen.push_back(vertices[best]);
    }
    return chosen;
}
} // namespace

CookedTriangles* CookTriangles(const Mesh& mesh)
{
    const uint32_t vertexCount = mesh.GetVertexCount();
    if (vertexCount == 0)
        return nullptr;
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    positions.resize_uninitialized(vertexCount);
    mesh.GetVertices(positions.data());
    for (const Vector3f& v : positions)
        if (!IsFinite(v))
            return nullptr;
    dynamic_array<uint32_t> triangles(kMemTempAlloc);
    mesh.GetAllTriangles(triangles);
    // The triangles whose corners all exist, and the mesh's triangle each one was.
    dynamic_array<int32_t> corners(kMemTempAlloc);
    dynamic_array<uint32_t> sourceTriangles(kMemTempAlloc);
    // An incomplete triangle at the end is dropped: 7 indices give two triangles.
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
    {
        const uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
            continue;
        corners.push_back(int32_t(a));
        corners.push_back(int32_t(b));
        corners.push_back(int32_t(c));
        sourceTriangles.push_back(uint32_t(i / 3));
    }
    // A render mesh repeats a corner for each face it borders; physics gets one
    // vertex per position, shared by the triangles that meet there.
    dynamic_array<int32_t> remap(kMemTempAlloc);
    // Positions and corners are rewritten in place, so the vertices are copied only afterwards.
    // Corners keep their order, and entry t of sourceTriangles still belongs to corners 3t to 3t +
    // 2.
    WeldVertexPositions(positions, corners, remap);
    auto cooked = std::make_shared<TriangleMesh>();
    cooked->vertices.assign(positions.begin(), positions.end());
    for (size_t t = 0; t < sourceTriangles.size(); ++t)
    {
        const uint32_t a = uint32_t(corners[3 * t]), b = uint32_t(corners[3 * t + 1]), c = uint32_t(corners[3 * t + 2]);
        const Vector3f& pa = cooked->vertices[a];
        // The squared length of the cross product is four times the squared area. Welding can also
        // make two corners equal, which gives 0.
        if (SqrMagnitude(Cross(cooked->vertices[b] - pa, cooked->vertices[c] - pa)) <= 1e-20f)
            continue; // no area: nothing a ray could hit
        cooked->indices.insert(cooked->indices.end(), {a, b, c});
        cooked->remap.push_back(sourceTriangles[t]);
    }
    if (cooked->indices.empty())
        return nullptr;
    return new CookedTriangles{std::move(cooked)};
}

CookedConvex* CookConvex(const Mesh& mesh)
{
    const uint32_t vertexCount = mesh.GetVertexCount();
    if (vertexCount < 4)
        return nullptr;
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    positions.resize_uninitialized(vertexCount);
    mesh.GetVertices(positions.data());
    // The hull is built over distinct positions only.
    dynamic_array<int32_t> noCorners(kMemTempAlloc);
    dynamic_array<int32_t> remap(kMemTempAlloc);
    WeldVertexPositions(positions, noCorners, remap);
    // Counted again, since welding can shrink the set: a cube with 24 render vertices has 8
    // positions.
    if (positions.size() < 4)
        return nullptr;
    const std::vector<Vector3f> vertices(positions.begin(), positions.end());
    auto convex = std::make_shared<ConvexMesh>();
    convex->points = ExtremePoints(vertices);
    if (!convex->Build())
        return nullptr;
    return new CookedConvex{std::move(convex)};
}

void ReleaseCooked(CookedTriangles* cooked)
{
    delete cooked;
}

void ReleaseCooked(CookedConvex* cooked)
{
    delete cooked;
}

std::shared_ptr<const TriangleMesh> ScaledTriangles(const std::shared_ptr<const TriangleMesh>& mesh, const Vector3f& scale)
{
    if (mesh == nullptr || IsDegenerateScale(scale))
        return nullptr;
    if (scale == Vector3f::one)
        return mesh;
    // Works on a copy because others may share the mesh. A scale of (-1, 1, 1) has a negative
    // product, so indices 0, 1, 2 become 0, 2, 1; two mirrored axes cancel out and keep the order.
    auto scaled = std::make_shared<TriangleMesh>(*mesh);
    for (Vector3f& v : scaled->vertices)
        v = Scale(v, scale);
    // A mirroring scale turns the faces inside out: wind them back.
    if (scale.x * scale.y * scale.z < 0.0f)
        for (size_t i = 0; i + 2 < scaled->indices.size(); i += 3)
            std::swap(scaled->indices[i + 1], scaled->indices[i + 2]);
    return scaled;
}

std::shared_ptr<const ConvexMesh> ScaledConvex(const std::shared_ptr<const ConvexMesh>& convex, const Vector3f& scale)
{
    if (convex == nullptr || IsDegenerateScale(scale))
        return nullptr;
    if (scale == Vector3f::one)
        return convex;
    auto scaled = std::make_shared<ConvexMesh>();
    // Only the points are taken over, so Build has to run again for the scaled shape, and it can
    // fail even though the unscaled hull was built.
    scaled->points = convex->points;
    for (Vector3f& p : scaled->points)
        p = Scale(p, scale);
    if (!scaled->Build())
        return nullptr;
    return scaled;
}
} // namespace physics
