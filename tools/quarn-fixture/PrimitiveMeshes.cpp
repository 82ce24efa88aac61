/*
 * Computes the built-in primitive meshes and the light volumes from formulas instead of loading
 * them. Each shape function fills a Geometry, MakeMesh turns that into a Mesh, and one table ties
 * shape functions to names and local ids. One public function looks a mesh up by name, the other
 * stores the whole table through a writer. Triangles wind clockwise seen from the side their
 * normals face, and a new shape has to keep to that.
 */
#include "tools/quarn-fixture/PrimitiveMeshes.h"

#include "Runtime/math/Vector2.h"
#include "Runtime/meshes/Mesh.h"
#include "Runtime/objects/Object.h"
#include "Runtime/serialization/SerializedFileWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr float kPi = 3.14159265358979f;

// Positions, normals and uvs run in parallel: index i means the same vertex in all three, so
// vertices should go in through Add. Each three indices form a triangle.
struct Geometry
{
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<Vector2f> uvs;
    std::vector<uint32_t> indices;

    uint32_t Add(const Vector3f& p, const Vector3f& n, float u, float v)
    {
        positions.push_back(p);
        normals.push_back(n);
        uvs.push_back(Vector2f(u, v));
        return uint32_t(positions.size() - 1);
    }
    // A grid of (columns + 1) x (rows + 1) vertices from a point function.
    template<class Point>
    void AddGrid(int columns, int rows, Point point)
    {
        // Indices count from here, so a grid can be added to geometry that already has vertices.
        const uint32_t first = uint32_t(positions.size());
        for (int r = 0; r <= rows; ++r)
        {
            for (int c = 0; c <= columns; ++c)
            {
                // Columns and rows must be at least 1, as both are divisors. On a closed shape the
                // first and last columns share positions but have u 0 and 1, so the texture
                // doesn't run backwards across the seam.
                const float u = float(c) / float(columns);
                const float v = float(r) / float(rows);
                Vector3f p, n;
                point(u, v, p, n);
                Add(p, n, u, v);
            }
        }
        for (int r = 0; r < rows; ++r)
        {
            for (int c = 0; c < columns; ++c)
            {
                // a is the cell's first vertex and b the one a row further on. With 24 columns,
                // the cell at row 1, column 2 has a = 27 and b = 52, giving triangles 27, 52, 28
                // and 28, 52, 53.
                const uint32_t a = first + uint32_t(r * (columns + 1) + c);
                const uint32_t b = a + uint32_t(columns + 1);
                indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
            }
        }
    }
};

Geometry MakeCube()
{
    Geometry g;
    const Vector3f normals[6] = {Vector3f(1, 0, 0), Vector3f(-1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1), Vector3f(0, 0, -1)};
    for (const Vector3f& n : normals)
    {
        // Two axes across the face, chosen so that the corners wind clockwise seen from outside.
        const Vector3f side = std::fabs(n.y) > 0.5f ? Vector3f(1, 0, 0) : Vector3f(0, 1, 0);
        // The cross product of n and side. On the top and bottom faces side is x, because y would
        // be parallel to the normal and the product zero, which would flatten the face to a line.
        const Vector3f up = Vector3f(n.y * side.z - n.z * side.y, n.z * side.x - n.x * side.z, n.x * side.y - n.y * side.x);
        const uint32_t first = uint32_t(g.positions.size());
        for (int corner = 0; corner < 4; ++corner)
        {
            // Corners go round the face: (-, -), (+, -), (+, +), (-, +), so the two triangles can
            // share the diagonal from 0 to 2. Faces share no vertices, which keeps their normals
            // flat: 24 vertices in all.
            const float s = (corner == 1 || corner == 2) ? 0.5f : -0.5f;
            const float t = corner >= 2 ? 0.5f : -0.5f;
            g.Add(n * 0.5f + side * s + up * t, n, s + 0.5f, t + 0.5f);
        }
        g.indices.insert(g.indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
    return g;
}

Geometry MakeSphere()
{
    Geometry g;
    g.AddGrid(24, 16, [](float u, float v, Vector3f& p, Vector3f& n) {
        const float theta = u * 2 * kPi;
        // phi runs from the bottom pole at 0 to the top pole at pi. At each pole a whole row falls
        // on one point, so one triangle of each cell there has no area.
        const float phi = v * kPi;
        n = Vector3f(std::sin(phi) * std::cos(theta), -std::cos(phi), std::sin(phi) * std::sin(theta));
        p = n * 0.5f;
    });
    return g;
}

// A cylinder of radius 0.5 around y from -1 to 1 with flat caps.
Geometry MakeCylinder()
{
    Geometry g;
    g.AddGrid(24, 1, [](float u, float v, Vector3f& p, Vector3f& n) {
        const float theta = u * 2 * kPi;
        n = Vector3f(std::cos(theta), 0, std::sin(theta));
        p = Vector3f(n.x * 0.5f, v * 2 - 1, n.z * 0.5f);
    });
    // The caps need vertices of their own, since their normals point along y while the side's
    // point outwards.
    for (float y : {-1.0f, 1.0f})
    {
        const Vector3f n(0, y, 0);
        const uint32_t centre = g.Add(Vector3f(0, y, 0), n, 0.5f, 0.5f);
        for (int i = 0; i < 24; ++i)
        {
            const float a0 = float(i) / 24 * 2 * kPi;
            const float a1 = float(i + 1) / 24 * 2 * kPi;
            const uint32_t p0 = g.Add(Vector3f(std::cos(a0) * 0.5f, y, std::sin(a0) * 0.5f), n, 0.5f + std::cos(a0) * 0.5f, 0.5f + std::sin(a0) * 0.5f);
            const uint32_t p1 = g.Add(Vector3f(std::cos(a1) * 0.5f, y, std::sin(a1) * 0.5f), n, 0.5f + std::cos(a1) * 0.5f, 0.5f + std::sin(a1) * 0.5f);
            // Seen from above, the angle runs the other way round than from below, so the top cap
            // swaps its two rim points to face outwards.
            if (y > 0)
                g.indices.insert(g.indices.end(), {centre, p1, p0});
            else
                g.indices.insert(g.indices.end(), {centre, p0, p1});
        }
    }
    return g;
}

// Two hemispheres of radius 0.5 joined by a cylinder: 2 units from end to end.
Geometry MakeCapsule()
{
    Geometry g;
    g.AddGrid(24, 17, [](float u, float v, Vector3f& p, Vector3f& n) {
        const float theta = u * 2 * kPi;
        // Rows 0-8 the lower hemisphere, 9-17 the upper one; rows 8 and 9 meet the body.
        const int row = int(std::lround(v * 17));
        const bool upper = row >= 9;
        // Rows 8 and 9 both get phi = pi / 2, the full radius, but are shifted to y -0.5 and 0.5.
        // The cells between them thus form the straight body, 1 unit high.
        const float phi = upper ? float(row - 9) / 8 * (kPi / 2) + kPi / 2 : float(row) / 8 * (kPi / 2);
        n = Vector3f(std::sin(phi) * std::cos(theta), -std::cos(phi), std::sin(phi) * std::sin(theta));
        p = n * 0.5f + Vector3f(0, upper ? 0.5f : -0.5f, 0);
    });
    return g;
}

Geometry MakePlane()
{
    Geometry g;
    g.AddGrid(10, 10, [](float u, float v, Vector3f& p, Vector3f& n) {
        n = Vector3f(0, 1, 0);
        // Both axes run from 5 down to -5. Reversing just one of them would turn the faces
        // downwards.
        p = Vector3f(5 - u * 10, 0, 5 - v * 10);
    });
    return g;
}

Geometry MakeQuad()
{
    Geometry g;
    const Vector3f n(0, 0, -1);
    g.Add(Vector3f(-0.5f, -0.5f, 0), n, 0, 0);
    g.Add(Vector3f(0.5f, -0.5f, 0), n, 1, 0);
    g.Add(Vector3f(-0.5f, 0.5f, 0), n, 0, 1);
    g.Add(Vector3f(0.5f, 0.5f, 0), n, 1, 1);
    g.indices = {0, 3, 1, 3, 0, 2};
    return g;
}

// The light volumes of the deferred paths: closed shapes that contain the unit sphere
// (point lights, scaled by the range) or the unit cone of a spot light (apex at the
// origin, base at z = 1 spanning -1..1 in x and y, scaled by the range and the cone).
// Normals point outwards from the centre; uvs are zero.
Geometry MakeLightHull(std::vector<Vector3f> points, const std::vector<uint32_t>& triangles)
{
    // Faces circumscribe the unit sphere: scale by 1 / the smallest face distance.
    float inradius = 1.0f;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3)
    {
        const Vector3f& a = points[triangles[t]];
        const Vector3f n = Normalize(Cross(points[triangles[t + 1]] - a, points[triangles[t + 2]] - a));
        // The distance from the origin to the face's plane, equal for all its corners; fabs makes
        // it independent of the winding. The smallest counts because the icosphere's faces don't
        // all lie equally far out. For the icosahedron it is about 0.795, so its corners move out
        // to about 1.258 and its faces touch the unit sphere.
        inradius = std::fmin(inradius, std::fabs(Dot(n, a)));
    }
    Geometry g;
    for (const Vector3f& p : points)
        g.Add(p * (1.0f / inradius), Normalize(p), 0, 0);
    g.indices = triangles;
    return g;
}

// Points are appended but the indices count from 0, so points must be empty on entry. The result
// is 12 points on the unit sphere and 20 faces.
void IcosahedronPoints(std::vector<Vector3f>& points, std::vector<uint32_t>& triangles)
{
    const float t = (1.0f + std::sqrt(5.0f)) * 0.5f;
    const float raw[12][3] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
        {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (const auto& p : raw)
        points.push_back(Normalize(Vector3f(p[0], p[1], p[2])));
    triangles = {0, 11, 5, 0, 5, 1, 0, 1, 7, 0, 7, 10, 0, 10, 11, 1, 5, 9, 5, 11, 4, 11, 10, 2, 10, 7, 6, 7, 1, 8, 3, 9, 4, 3, 4, 2, 3, 2, 6,
        3, 6, 8, 3, 8, 9, 4, 9, 5, 2, 4, 11, 6, 2, 10, 8, 6, 7, 9, 8, 1};
}

Geometry MakeIcosahedron()
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> triangles;
    IcosahedronPoints(points, triangles);
    return MakeLightHull(points, triangles);
}

// The icosahedron with each face split in four, on the sphere (80 faces).
Geometry MakeIcosphere()
{
    std::vector<Vector3f> points;
    std::vector<uint32_t> triangles;
    IcosahedronPoints(points, triangles);
    std::vector<uint32_t> split;
    // Adds a new point for each call, so an edge shared by two faces gets its middle twice: 12 +
    // 20 * 3 = 72 points. The old points keep their indices, which the loop relies on.
    auto middle = [&](uint32_t a, uint32_t b) {
        points.push_back(Normalize(points[a] + points[b]));
        return uint32_t(points.size() - 1);
    };
    for (size_t i = 0; i < triangles.size(); i += 3)
    {
        const uint32_t a = triangles[i], b = triangles[i + 1], c = triangles[i + 2];
        const uint32_t ab = middle(a, b), bc = middle(b, c), ca = middle(c, a);
        // Three corner triangles and the middle one, each in the winding of the face they came
        // from.
        split.insert(split.end(), {a, ab, ca, b, bc, ab, c, ca, bc, ab, bc, ca});
    }
    return MakeLightHull(points, split);
}

Geometry MakePyramid()
{
    Geometry g;
    const Vector3f apex(0, 0, 0);
    const Vector3f corners[4] = {Vector3f(-1, -1, 1), Vector3f(1, -1, 1), Vector3f(1, 1, 1), Vector3f(-1, 1, 1)};
    // The apex lies at the origin, where Normalize has no direction to give, so its normal is set
    // by hand.
    g.Add(apex, Vector3f(0, 0, -1), 0, 0);
    for (const Vector3f& c : corners)
        g.Add(c, Normalize(c), 0, 0);
    g.indices = {0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4, 1, 2, 3, 1, 3, 4};
    return g;
}

// The caller has to delete the mesh. The bounds are computed last because they depend on the
// vertices set before.
Mesh* MakeMesh(const char* name, const Geometry& g)
{
    Mesh* mesh = static_cast<Mesh*>(Object::Produce(&Mesh::s_TypeRecord, &Mesh::s_TypeRecord, 0, kMemBaseObject, CreationMode::Default));
    mesh->SetName(name);
    const uint32_t count = uint32_t(g.positions.size());
    mesh->SetVertices(g.positions.data(), count);
    mesh->SetNormals(g.normals.data(), count);
    mesh->SetUV2D(0, g.uvs.data(), count);
    mesh->SetTriangles(g.indices.data(), uint32_t(g.indices.size()), 0, kPrimitiveTriangles, 0, 0);
    mesh->RecalculateBounds();
    return mesh;
}
} // namespace

namespace
{
struct PrimitiveRow
{
    int64_t localID;
    const char* name;
    Geometry (*make)();
};
// Both functions below read this table, so a shape has the same name in memory and in the file.
// The ids are what stored references use; changing one breaks the references to that mesh.
const PrimitiveRow kPrimitiveRows[] = {
    {10202, "Cube", MakeCube},
    {10206, "Cylinder", MakeCylinder},
    {10207, "Sphere", MakeSphere},
    {10208, "Capsule", MakeCapsule},
    {10209, "Plane", MakePlane},
    {10210, "Quad", MakeQuad},
    {10211, "icosphere", MakeIcosphere},
    {10212, "icosahedron", MakeIcosahedron},
    {10213, "pyramid", MakePyramid},
};
} // namespace

// Names match exactly, including case: "Sphere" is found, "sphere" gives null. The name itself
// must not be null.
Mesh* MakeBuiltinPrimitiveMesh(const char* name)
{
    for (const PrimitiveRow& row : kPrimitiveRows)
        if (strcmp(row.name, name) == 0)
            return MakeMesh(row.name, row.make());
    return nullptr;
}

void AddBuiltinPrimitiveMeshes(SerializedFileWriter& writer)
{
    for (const PrimitiveRow& row : kPrimitiveRows)
    {
        Mesh* mesh = MakeMesh(row.name, row.make());
        writer.AddObject(row.localID, *mesh);
        // Deleted before the writer saves its file, so AddObject has to have taken the mesh's data
        // by now.
        DeleteObject(mesh);
    }
}
