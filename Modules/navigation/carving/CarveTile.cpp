/*
 * Cuts the volumes of carve shapes out of one nav mesh tile and writes what is left as a new tile
 * block. CarveTile copies the tile into coordinates around its centre, turns each shape into
 * outward planes, and gathers one vertical-walled hull per connected group of polygons those
 * planes reach. CarveMesh then cuts the polygons, after which heights and detail triangles are
 * recovered from the source surface. Three visitors share one detail-triangle walk: a height
 * query, an outline collector and a detail rebuilder. Geometry stays centre-relative until the
 * output steps add the centre back.
 */
#include "Modules/navigation/carving/CarveTile.h"

#include "Modules/navigation/carving/CarveClipping.h"
#include "Modules/navigation/carving/ObstacleShapes.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
    constexpr float kLargestFloat = 3.4028235e38f;

    Vector3f LoadVector(const float* p)
    {
        return Vector3f(p[0], p[1], p[2]);
    }

    // Returns the squared distance in the XZ plane, so callers compare it with squared limits, and
    // gives the closest position along a -> b in t. A segment with no XZ length keeps t at 0 and
    // measures to a, which avoids dividing by zero.
    float SegmentDistanceXZ(const Vector3f& p, const Vector3f& a, const Vector3f& b, float& t)
    {
        const float ux = b.x - a.x, uz = b.z - a.z;
        const float uu = ux * ux + uz * uz;
        t = 0.0f;
        if (uu > 0.0f)
            t = std::clamp(((p.x - a.x) * ux + (p.z - a.z) * uz) / uu, 0.0f, 1.0f);
        const float dx = a.x + ux * t - p.x, dz = a.z + uz * t - p.z;
        return dx * dx + dz * dz;
    }

    Vector3f NormalizeOrZero(const Vector3f& v)
    {
        const float length = Magnitude(v);
        return length > 1e-05f ? v / length : Vector3f(0, 0, 0);
    }

    // A shape with a non-finite value encloses nothing that could be cut (and its points
    // could not be ordered).
    bool IsFiniteShape(const NavMeshCarveShape& shape)
    {
        return IsFinite(shape.m_Center) && IsFinite(shape.m_Extents) && IsFinite(shape.m_XAxis) && IsFinite(shape.m_YAxis) && IsFinite(shape.m_ZAxis) &&
               IsFinite(shape.m_Bounds.min) && IsFinite(shape.m_Bounds.max);
    }

    Vector2f NormalizeOrZero2(const Vector2f& v)
    {
        const float length = std::sqrt(v.x * v.x + v.y * v.y);
        return length > 1e-05f ? Vector2f(v.x / length, v.y / length) : Vector2f(0, 0);
    }

    // A vertical plane through the edge p -> q, outward for a clockwise outline; a
    // zero-length edge gives the plane that clips nothing.
    Plane EdgePlane(float px, float pz, float qx, float qz)
    {
        const float dx = qx - px, dz = qz - pz;
        const float length = std::sqrt(dx * dx + dz * dz);
        Plane plane{0, 0, 0, 0};
        if (length > 1e-05f)
        {
            // The edge direction turned a quarter to its left. For p = (0, 0) and q = (0, 1) this
            // gives a = -1, c = 0, so the normal points to -x, the outer side of a clockwise
            // outline's left edge.
            plane.a = -dz / length;
            plane.c = dx / length;
        }
        plane.d = -(plane.a * px + plane.c * pz);
        return plane;
    }

    // Batches of up to 32 triangle numbers for a visitor.
    struct TriangleBatch
    {
        const CarveTileView& view;
        const CarvePolygonRange& range;
        DetailTriangleVisitor& visitor;
        int32_t triangles[kDetailTriangleBatch];
        int32_t count = 0;

        void Add(int32_t triangle)
        {
            // A full batch is sent only when another triangle arrives, so the last batch always
            // waits for an explicit Flush by the owner.
            if (count == kDetailTriangleBatch)
                Flush();
            triangles[count++] = triangle;
        }
        void Flush()
        {
            if (count > 0)
                visitor.ProcessTriangles(view, range, triangles, count);
            count = 0;
        }
    };

    // A triangle is four 16-bit words: three corners, then edge flags. The corners count from the
    // polygon's m_FirstVertex, not from the start of the tile's vertices.
    const uint16_t* TriangleCorners(const CarveTileView& view, int32_t triangle)
    {
        return view.m_LocalTriangles.data() + size_t(triangle) * 4;
    }
}

// The result starts as the point's own height, which is what remains if no triangle gives a better
// one.
HeightMeshQuery::HeightMeshQuery(const Vector3f& point)
    : m_Point(point)
    , m_ResultHeight(point.y)
    , m_BestDistance(kLargestFloat)
{
}

// Finds the surface height under the point by barycentric coordinates in XZ, falling back to the
// nearest triangle edge when the point lies over no triangle. The best distance persists between
// calls, so the answer doesn't depend on how triangles are split into batches.
void HeightMeshQuery::ProcessTriangles(const CarveTileView& view, const CarvePolygonRange& range, const int32_t* triangles, int32_t count)
{
    const Vector3f& p = m_Point;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint16_t* corners = TriangleCorners(view, triangles[i]);
        const Vector3f& a = view.m_LocalVertices[size_t(range.m_FirstVertex + corners[0])];
        const Vector3f& b = view.m_LocalVertices[size_t(range.m_FirstVertex + corners[1])];
        const Vector3f& c = view.m_LocalVertices[size_t(range.m_FirstVertex + corners[2])];
        const float e1x = c.x - a.x, e1z = c.z - a.z;
        const float e2x = b.x - a.x, e2z = b.z - a.z;
        const float wx = p.x - a.x, wz = p.z - a.z;
        const float d11 = e1x * e1x + e1z * e1z, d22 = e2x * e2x + e2z * e2z, d12 = e1x * e2x + e1z * e2z;
        const float d1w = e1x * wx + e1z * wz, d2w = e2x * wx + e2z * wz;
        // Zero when the triangle has no area seen from above, for instance a vertical one; such a
        // triangle can still supply a height through its edges.
        const float denominator = d11 * d22 - d12 * d12;
        if (denominator != 0.0f)
        {
            const float u = (d22 * d1w - d12 * d2w) / denominator;
            const float v = (d11 * d2w - d12 * d1w) / denominator;
            // The small slack lets a point on an edge shared by two triangles count as inside
            // despite rounding, instead of slipping between them.
            if (u >= -0.0001f && v >= -0.0001f && u + v <= 1.0001f)
            {
                // u weighs corner c and v weighs corner b. With a = (0, 1, 0), b = (0, 1, 2), c =
                // (2, 3, 0) and the point at x = 1, z = 0.5, u is 0.5 and v is 0.25, so the height
                // is 1 + 0.5 * 2 + 0.25 * 0 = 2.
                m_ResultHeight = a.y + u * (c.y - a.y) + v * (b.y - a.y);
                m_BestDistance = 0.0f;
                continue;
            }
        }
        // Once some triangle has contained the point, edges no longer matter. A later containing
        // triangle still replaces the height above, so the last one visited wins.
        if (!(m_BestDistance > 0.0f))
            continue;
        const Vector3f* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
        float nearest = kLargestFloat;
        float height = 0.0f;
        bool found = false;
        for (const auto& edge : edges)
        {
            float t = 0.0f;
            const float d = SegmentDistanceXZ(p, *edge[0], *edge[1], t);
            if (d < nearest)
            {
                nearest = d;
                height = edge[0]->y + (edge[1]->y - edge[0]->y) * t;
                found = true;
            }
        }
        if (found && nearest < m_BestDistance)
        {
            m_BestDistance = nearest;
            m_ResultHeight = height;
        }
    }
}

// Holds pointers to the caller's volume and outline, so both must outlive the clipper. Points are
// appended, never cleared, which lets several clippers build up one outline.
TriangleOutlineClipper::TriangleOutlineClipper(const dynamic_array<Plane>& volume, dynamic_array<Vector2f>& outline, float tolerance)
    : m_Volume(&volume)
    , m_Outline(&outline)
    , m_Tolerance(tolerance)
{
    m_Triangle.reserve(32);
    m_Scratch.reserve(32);
}

// Clips each triangle to the volume and adds the XZ corners of what survives. The points come
// unordered and with repeats; the caller takes their convex hull.
void TriangleOutlineClipper::ProcessTriangles(const CarveTileView& view, const CarvePolygonRange& range, const int32_t* triangles, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const uint16_t* corners = TriangleCorners(view, triangles[i]);
        m_Triangle.resize_uninitialized(3);
        for (int k = 0; k < 3; ++k)
            m_Triangle[size_t(k)] = view.m_LocalVertices[size_t(range.m_FirstVertex + corners[k])];
        ClipPolygonByPlanes(m_Triangle, *m_Volume, m_Scratch, m_Tolerance);
        if (m_Triangle.empty())
            continue;
        for (const Vector3f& p : m_Triangle)
            m_Outline->push_back(Vector2f(p.x, p.z));
        // Set once and not reset here, so the question "did this polygon reach the volume" needs a
        // new clipper for each polygon.
        m_Found = 1;
    }
}

// Hands the visitor the polygon's triangles that may touch the XZ rectangle. It is a coarse
// filter: without a tree every triangle is passed on, and with one the test is by bounding box, so
// visitors must do their own exact test.
void VisitDetailTriangles(const CarveTileView& view, const CarvePolygonRange& range, float minX, float minZ, float maxX, float maxZ,
    DetailTriangleVisitor& visitor)
{
    TriangleBatch batch{view, range, visitor, {}, 0};
    if (range.m_NodeCount < 1)
    {
        for (int32_t t = 0; t < range.m_TriangleCount; ++t)
            batch.Add(range.m_FirstTriangle + t);
    }
    else
    {
        int32_t j = 0;
        while (j < range.m_NodeCount)
        {
            const DetailBVNode& node = view.m_DetailNodes[size_t(range.m_FirstNode + j)];
            // Height is left out of the test, so surfaces above or below the area of interest are
            // visited too. Touching boxes count as overlapping.
            const bool disjoint = node.m_Max.x < minX || node.m_Min.x > maxX || node.m_Max.z < minZ || node.m_Min.z > maxZ;
            if (disjoint)
                j += node.m_Index < 0 ? -node.m_Index : 1;
            else
            {
                // Leaves hold a triangle number from 0 up, relative to the polygon. Inner nodes
                // are negative and only lead on to their first child, which is the next node.
                if (node.m_Index >= 0)
                    batch.Add(range.m_FirstTriangle + node.m_Index);
                ++j;
            }
        }
    }
    // Sends the remainder; without it up to a full batch of triangles would be lost.
    batch.Flush();
}

// The box of 0.1 to each side brings in nearby triangles for a point that rounding has put just
// off the surface. If nothing is visited, the point's own height is returned.
float QueryDetailHeight(const CarveTileView& view, const CarvePolygonRange& range, const Vector3f& point)
{
    HeightMeshQuery query(point);
    VisitDetailTriangles(view, range, point.x - 0.1f, point.z - 0.1f, point.x + 0.1f, point.z + 0.1f, query);
    return query.m_ResultHeight;
}

// Lifts the vertices of carved polygons onto the detail surface of the polygon they were cut from,
// since cutting with vertical planes leaves them on the flat polygon. Both vertices and detail
// must be centre-relative here.
void CarveMesh::ProjectCarvedVertices(const CarveTileView& view)
{
    // One source polygon per vertex, or -1 for a vertex no carved polygon uses, whose height stays
    // as it is. Where carved polygons share a vertex the last one decides, so the vertex gets a
    // single height and the mesh does not split there.
    dynamic_array<int32_t> owners(m_Vertices.size(), -1, kMemTempAlloc);
    for (size_t i = 0; i < m_Polygons.size(); ++i)
    {
        const CarvePolygon& polygon = m_Polygons[i];
        if (!polygon.m_Carved)
            continue;
        for (uint8_t k = 0; k < polygon.m_VertexCount; ++k)
            owners[polygon.m_Vertices[k]] = m_PolygonSources[i];
    }
    for (size_t v = 0; v < m_Vertices.size(); ++v)
        if (owners[v] >= 0 && size_t(owners[v]) < view.m_Ranges.size())
            m_Vertices[v].y = QueryDetailHeight(view, view.m_Ranges[size_t(owners[v])], m_Vertices[v]);
}

// Appends the tree for items[start, end) in depth-first order, parent before children, and returns
// the parent's position. The range must not be empty, as the first item is read at once. The items
// are reordered, and n of them give 2n - 1 nodes.
int32_t BuildDetailBVTree(dynamic_array<DetailBVNode>& nodes, DetailBVItem* items, int32_t start, int32_t end)
{
    const int32_t position = int32_t(nodes.size());
    DetailBVNode node;
    node.m_Min = items[start].m_Min;
    node.m_Max = items[start].m_Max;
    for (int32_t i = start + 1; i < end; ++i)
    {
        node.m_Min = Min(node.m_Min, items[i].m_Min);
        node.m_Max = Max(node.m_Max, items[i].m_Max);
    }
    node.m_Index = 0;
    // The node is stored before its children to keep the depth-first order, and its index is
    // filled in once known. It is reached again by position because growing the list can move it.
    nodes.push_back(node);
    if (end - start < 2)
    {
        nodes[size_t(position)].m_Index = items[start].m_Triangle;
        return position;
    }
    const Vector3f extent = node.m_Max - node.m_Min;
    // Splits along the longest side of the box; on a tie x goes before y, and y before z.
    int axis = 0;
    if (extent.z > std::max(extent.x, extent.y))
        axis = 2;
    else if (extent.y > extent.x)
        axis = 1;
    std::sort(items + start, items + end, [axis](const DetailBVItem& a, const DetailBVItem& b) {
        return (a.m_Min[axis] + a.m_Max[axis]) * 0.5f < (b.m_Min[axis] + b.m_Max[axis]) * 0.5f;
    });
    // Splitting at the middle item rather than at a middle coordinate leaves both halves non-empty
    // even when all centres coincide, so the recursion ends.
    const int32_t mid = start + (end - start) / 2;
    BuildDetailBVTree(nodes, items, start, mid);
    BuildDetailBVTree(nodes, items, mid, end);
    // The count is taken after both children are in. With the parent at 0 and two leaves,
    // nodes.size() is 3 and the index is -2. An inner node has at least three nodes under its
    // position, so the value cannot be mistaken for a leaf's.
    nodes[size_t(position)].m_Index = position + 1 - int32_t(nodes.size());
    return position;
}

DetailWeldGrid::DetailWeldGrid(float radius)
    : m_Radius(radius)
{
    std::fill(m_Buckets, m_Buckets + 64, -1);
}

// Starts welding into another vertex list. m_Next is indexed by vertex number, so the list must be
// empty here and grow only through AddVertex.
void DetailWeldGrid::Reset(dynamic_array<Vector3f>& vertices)
{
    m_Vertices = &vertices;
    m_Next.clear();
    std::fill(m_Buckets, m_Buckets + 64, -1);
}

// Cells are ten radii wide. The clamp also stays below the largest 32-bit integer, so the loops in
// Weld can step one past the last cell without overflow.
int32_t DetailWeldGrid::CellOf(float value) const
{
    const float q = value / (10.0f * m_Radius);
    // Values past the 32-bit cells share the outermost ones; NaN falls in cell 0.
    if (!(q > -2147483520.0f && q < 2147483520.0f))
        return q != q ? 0 : (q > 0.0f ? 2147483520 : -2147483520);
    // Rounds negatives down where a plain cast would round towards zero: -0.5 becomes -1.49999994
    // and then cell -1, while -1 becomes -1.99999994 and stays cell -1. In single precision that
    // last sum would round to -2, hence the doubles.
    return q >= 0.0f ? int32_t(q) : int32_t(double(q) - double(0.99999994f));
}

// Unsigned products wrap, which is well defined, and the mask picks one of the 64 buckets.
// Unrelated cells can share a bucket; the distance test in Weld tells their vertices apart.
uint32_t DetailWeldGrid::BucketOf(int32_t cx, int32_t cy, int32_t cz)
{
    return (uint32_t(cx) * 0x8DA6B343u + uint32_t(cy) * 0xD8163841u + uint32_t(cz) * 0xCB1AB31Fu) & 63u;
}

// Appends without looking for a neighbour and puts the vertex at the head of its bucket's chain.
// The new index must be read before the push, so that m_Next and the vertex list stay in step.
int32_t DetailWeldGrid::AddVertex(const Vector3f& position)
{
    const uint32_t bucket = BucketOf(CellOf(position.x), CellOf(position.y), CellOf(position.z));
    const int32_t index = int32_t(m_Vertices->size());
    m_Vertices->push_back(position);
    m_Next.push_back(m_Buckets[bucket]);
    m_Buckets[bucket] = index;
    return index;
}

// Returns the nearest stored vertex strictly closer than the radius, or adds the position as a new
// one. A welded vertex keeps the position it was first stored with.
int32_t DetailWeldGrid::Weld(const Vector3f& position)
{
    const float r = m_Radius;
    float best = r * r;
    int32_t found = -1;
    // Searches the cells touched by a box of one radius around the position. Usually that is a
    // single cell; near a cell border it is two along that axis, without which a close vertex
    // across the border would be missed. Meeting a chain twice is harmless, as only a smaller
    // distance replaces the best.
    for (int32_t z = CellOf(position.z - r); z <= CellOf(position.z + r); ++z)
        for (int32_t y = CellOf(position.y - r); y <= CellOf(position.y + r); ++y)
            for (int32_t x = CellOf(position.x - r); x <= CellOf(position.x + r); ++x)
                for (int32_t i = m_Buckets[BucketOf(x, y, z)]; i != -1; i = m_Next[size_t(i)])
                {
                    const float d = SqrMagnitude((*m_Vertices)[size_t(i)] - position);
                    if (d < best)
                    {
                        best = d;
                        found = i;
                    }
                }
    return found != -1 ? found : AddVertex(position);
}

CarvedDetailBuilder::CarvedDetailBuilder(float tolerance)
    : m_Weld(tolerance)
    , m_Tolerance(tolerance)
{
    m_Loop.reserve(32);
    m_Temp.reserve(32);
}

// Must precede each visit. Detail and planes are held by pointer and must stay alive until the
// visit ends.
void CarvedDetailBuilder::Begin(CarvedPolygonDetail& detail, const dynamic_array<Plane>& planes)
{
    m_Detail = &detail;
    m_Planes = &planes;
    m_Weld.Reset(detail.m_Vertices);
}

CarvedDetailScratch::CarvedDetailScratch(float tolerance)
    : m_Builder(tolerance)
{
    m_Positions.reserve(8);
    m_Planes.reserve(8);
}

// Clips each source triangle to the carved polygon and fans the remainder from its first corner,
// welding corners so neighbouring pieces share vertices.
void CarvedDetailBuilder::ProcessTriangles(const CarveTileView& view, const CarvePolygonRange& range, const int32_t* triangles, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const uint16_t* corners = TriangleCorners(view, triangles[i]);
        m_Loop.resize_uninitialized(3);
        for (int k = 0; k < 3; ++k)
            m_Loop[size_t(k)] = view.m_LocalVertices[size_t(range.m_FirstVertex + corners[k])];
        ClipPolygonByPlanes(m_Loop, *m_Planes, m_Temp, m_Tolerance);
        if (m_Loop.size() < 3)
            continue;
        const int32_t a = m_Weld.Weld(m_Loop[0]);
        int32_t b = m_Weld.Weld(m_Loop[1]);
        const Vector3f& f = m_Loop[0];
        for (size_t k = 2; k < m_Loop.size(); ++k)
        {
            const int32_t c = m_Weld.Weld(m_Loop[k]);
            const Vector3f& g = m_Loop[k - 1];
            const Vector3f& h = m_Loop[k];
            // Twice the signed XZ area, positive for a clockwise triangle: (0, 0), (0, 1), (1, 0)
            // as x, z pairs gives 1 * 1 - 0 = 1. The test below thereby drops slivers and flipped
            // triangles, as well as those whose corners were welded together.
            const float area = (g.z - f.z) * (h.x - f.x) - (g.x - f.x) * (h.z - f.z);
            if (area >= 1e-4f && a != b && b != c && a != c)
            {
                // The narrowing can only lose bits in a detail with more than 0xFFFF vertices, and
                // RebuildCarvedDetail discards such a detail.
                m_Detail->m_Triangles.push_back(uint16_t(a));
                m_Detail->m_Triangles.push_back(uint16_t(b));
                m_Detail->m_Triangles.push_back(uint16_t(c));
            }
            // Advances even when the triangle was dropped, so that b stays the welded index of
            // corner k - 1 on the next pass.
            b = c;
        }
    }
}

// Counterpart to the placement new in RebuildCarvedDetail, which is why it runs the destructor by
// hand and frees with the same label. Null is accepted because polygons without a rebuilt detail
// have a null entry.
void DestroyCarvedDetail(CarvedPolygonDetail* detail)
{
    if (detail == nullptr)
        return;
    detail->~CarvedPolygonDetail();
    FreeWithLabel(detail, kMemTempAlloc);
}

// Clips the source polygon's detail surface to the carved outline. The caller owns the result and
// releases it with DestroyCarvedDetail; null means the polygon is to be written as a plain fan.
// The scratch is reused between polygons to save allocations.
CarvedPolygonDetail* RebuildCarvedDetail(const CarveMesh& mesh, size_t polygon, const CarvePolygonRange& source, const CarveTileView& view,
    const Vector3f& tileCenter, CarvedDetailScratch& scratch)
{
    const CarvePolygon& record = mesh.GetPolygons()[polygon];
    dynamic_array<Vector3f>& positions = scratch.m_Positions;
    mesh.GetPolygonPositions(record, positions);
    const size_t n = positions.size();
    if (n == 0)
        return nullptr;
    dynamic_array<Plane>& planes = scratch.m_Planes;
    planes.clear();
    float minX = positions[0].x, maxX = positions[0].x, minZ = positions[0].z, maxZ = positions[0].z;
    for (size_t i = 0; i < n; ++i)
    {
        // One outward vertical wall per edge, wrapping from the last corner to the first. This
        // relies on the polygon being clockwise.
        const Vector3f& p = positions[i];
        const Vector3f& q = positions[i + 1 == n ? 0 : i + 1];
        planes.push_back(EdgePlane(p.x, p.z, q.x, q.z));
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    void* memory = MallocWithLabel(sizeof(CarvedPolygonDetail), 16, kMemTempAlloc, 0, __FILE__, __LINE__);
    CarvedPolygonDetail* detail = new (memory) CarvedPolygonDetail();
    detail->m_Polygon = int32_t(polygon);
    CarvedDetailBuilder& builder = scratch.m_Builder;
    builder.Begin(*detail, planes);
    // Clipping and welding work to a tolerance, so the search area is widened to include triangles
    // that only touch the outline.
    const float margin = 2.0f * builder.m_Tolerance;
    VisitDetailTriangles(view, source, minX - margin, minZ - margin, maxX + margin, maxZ + margin, builder);
    // The builder worked around the tile centre; from here on the detail is in the tile's own
    // coordinates, and BuildCarvedTileData copies it without a further shift.
    for (Vector3f& v : detail->m_Vertices)
        v += tileCenter;
    // Indices are 16 bits in the tile; a detail that outgrows them is fanned instead.
    if (detail->m_Vertices.size() < 3 || detail->m_Triangles.size() < 3 || detail->m_Vertices.size() + n > 0xFFFF || detail->m_Triangles.size() / 3 > 0xFFFF)
    {
        DestroyCarvedDetail(detail);
        return nullptr;
    }
    return detail;
}

// Lays out the new tile in one block: header, vertices, polygons, detail records, detail vertices,
// detail triangles. The mesh is centre-relative and offset moves it back, while details must
// already be in tile coordinates. The caller owns the block; a size above INT32_MAX or a failed
// allocation gives null and size 0.
uint8_t* BuildCarvedTileData(int32_t& outSize, const CarveMesh& mesh, const dynamic_array<CarvedPolygonDetail*>& details, const CarveTileView& view,
    const Vector3f& offset)
{
    const dynamic_array<CarvePolygon>& polygons = mesh.GetPolygons();
    const dynamic_array<Vector3f>& vertices = mesh.GetVertices();
    const dynamic_array<int32_t>& sources = mesh.GetPolygonSources();
    const size_t polygonCount = polygons.size();
    const size_t vertexCount = vertices.size();
    size_t detailVertices = 0;
    size_t detailTriangles = 0;
    // Sizes the detail sections. The three cases must match those of the writing loop further
    // down, or that loop would run past its section.
    for (size_t i = 0; i < polygonCount; ++i)
    {
        const CarvedPolygonDetail* detail = i < details.size() ? details[i] : nullptr;
        if (!polygons[i].m_Carved)
        {
            // sources maps a polygon of the carved mesh to the tile polygon it came from; several
            // pieces can share one source.
            const NavMeshPolyDetail& source = view.m_DetailMeshes[sources[i]];
            detailVertices += source.vertCount;
            detailTriangles += source.triCount;
        }
        else if (detail != nullptr)
        {
            detailVertices += detail->m_Vertices.size();
            detailTriangles += detail->m_Triangles.size() / 3;
        }
        else
            detailTriangles += size_t(std::max(int(polygons[i].m_VertexCount) - 2, 0));
    }
    // A vertex is three floats, 12 bytes, and a detail triangle four 16-bit words, 8 bytes.
    const size_t size = sizeof(NavMeshTileHeader) + 12 * vertexCount + sizeof(NavMeshPoly) * polygonCount + sizeof(NavMeshPolyDetail) * polygonCount +
                        12 * detailVertices + 8 * detailTriangles;
    if (size > size_t(INT32_MAX))
    {
        outSize = 0;
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(MallocWithLabel(size, 16, kMemAI, kMemoryOptionNullAllowed, __FILE__, __LINE__));
    if (block == nullptr)
    {
        outSize = 0;
        return nullptr;
    }
    outSize = int32_t(size);
    // Fields not written later, and any padding, are therefore zero.
    std::memset(block, 0, size);
    NavMeshTileHeader* header = reinterpret_cast<NavMeshTileHeader*>(block);
    float* outVertices = reinterpret_cast<float*>(block + sizeof(NavMeshTileHeader));
    NavMeshPoly* outPolygons = reinterpret_cast<NavMeshPoly*>(outVertices + 3 * vertexCount);
    NavMeshPolyDetail* outDetails = reinterpret_cast<NavMeshPolyDetail*>(outPolygons + polygonCount);
    float* outDetailVertices = reinterpret_cast<float*>(outDetails + polygonCount);
    uint16_t* outDetailTriangles = reinterpret_cast<uint16_t*>(outDetailVertices + 3 * detailVertices);

    for (size_t v = 0; v < vertexCount; ++v)
    {
        const Vector3f p = vertices[v] + offset;
        outVertices[3 * v + 0] = p.x;
        outVertices[3 * v + 1] = p.y;
        outVertices[3 * v + 2] = p.z;
    }
    const float* bmin = view.m_Header->bmin;
    const float* bmax = view.m_Header->bmax;
    auto onLine = [](float a, float b, float value) { return std::max(std::fabs(a - value), std::fabs(b - value)) < 0.01f; };
    for (size_t i = 0; i < polygonCount; ++i)
    {
        const CarvePolygon& polygon = polygons[i];
        NavMeshPoly& out = outPolygons[i];
        const uint8_t area = view.m_Polygons[sources[i]].area;
        std::memcpy(out.verts, polygon.m_Vertices, sizeof(out.verts));
        std::memcpy(out.neis, polygon.m_Neighbours, sizeof(out.neis));
        // The flag bit is derived from the area number: area 3 gives 1 << 3 = 8. The source
        // polygon's own flags are not carried over.
        out.flags = 1u << (area & 31);
        out.vertCount = polygon.m_VertexCount;
        out.area = area;
        const size_t n = polygon.m_VertexCount;
        for (size_t k = 0; k < n; ++k)
        {
            // Edges that already have a neighbour inside the tile keep it; only open edges are
            // tested against the tile sides.
            if (out.neis[k] != 0)
                continue;
            const float* a = outVertices + 3 * out.verts[k];
            const float* b = outVertices + 3 * out.verts[(k + 1) % n];
            // Outlines are clockwise, so an edge on the max x side runs towards -z, on max z
            // towards +x, on min x towards +z and on min z towards -x. Checking the direction as
            // well as the position stops an edge that faces into the tile from being marked as a
            // link across its side. Both ends must lie within 0.01 of the side.
            if (b[2] - a[2] < 0.0f && onLine(a[0], b[0], bmax[0]))
                out.neis[k] = 0x8000;
            else if (b[0] - a[0] > 0.0f && onLine(a[2], b[2], bmax[2]))
                out.neis[k] = 0x8002;
            else if (b[2] - a[2] > 0.0f && onLine(a[0], b[0], bmin[0]))
                out.neis[k] = 0x8004;
            else if (b[0] - a[0] < 0.0f && onLine(a[2], b[2], bmin[2]))
                out.neis[k] = 0x8006;
        }
    }
    uint32_t vertexCounter = 0;
    uint32_t triangleCounter = 0;
    for (size_t i = 0; i < polygonCount; ++i)
    {
        const CarvePolygon& polygon = polygons[i];
        const CarvedPolygonDetail* detail = i < details.size() ? details[i] : nullptr;
        NavMeshPolyDetail& record = outDetails[i];
        const uint16_t n = polygon.m_VertexCount;
        if (!polygon.m_Carved)
        {
            const NavMeshPolyDetail& source = view.m_DetailMeshes[sources[i]];
            // Corner numbers are relative to the polygon, so triangles can be copied unchanged;
            // only the two base offsets differ in the new tile.
            record = NavMeshPolyDetail{vertexCounter, triangleCounter, source.vertCount, source.triCount};
            std::memcpy(outDetailVertices + 3 * size_t(vertexCounter), view.m_DetailVertices + 3 * size_t(source.vertBase), 12 * size_t(source.vertCount));
            std::memcpy(outDetailTriangles + 4 * size_t(triangleCounter), view.m_DetailTriangles + 4 * size_t(source.triBase), 8 * size_t(source.triCount));
            vertexCounter += source.vertCount;
            triangleCounter += source.triCount;
        }
        else if (detail == nullptr)
        {
            // A fan uses just the polygon's own corners and so needs no detail vertices. Fewer
            // than two corners gives no triangles instead of wrapping below zero.
            const uint16_t fan = n >= 2 ? uint16_t(n - 2) : uint16_t(0);
            record = NavMeshPolyDetail{0, triangleCounter, 0, fan};
            for (uint16_t k = 0; k < fan; ++k)
            {
                uint16_t* t = outDetailTriangles + 4 * size_t(triangleCounter + k);
                t[0] = 0;
                t[1] = uint16_t(k + 1);
                t[2] = uint16_t(k + 2);
                // Bits 0x01, 0x04 and 0x10 mark triangle edges 0-1, 1-2 and 2-0 as lying on the
                // polygon outline. In a fan 1-2 always does, 0-1 only in the first triangle and
                // 2-0 only in the last: five corners give 0x05, 0x04 and 0x14.
                uint16_t flags = 0x04;
                if (k == 0)
                    flags |= 0x01;
                if (k + 1 == fan)
                    flags |= 0x10;
                t[3] = flags;
            }
            triangleCounter += fan;
        }
        else
        {
            const size_t count = detail->m_Vertices.size();
            const size_t triangles = detail->m_Triangles.size() / 3;
            record = NavMeshPolyDetail{vertexCounter, triangleCounter, uint16_t(count), uint16_t(triangles)};
            // Bit k is set for a detail vertex within 0.01 of polygon edge k (0.0001 squared). A
            // corner of the polygon gets the bits of both edges that meet there.
            dynamic_array<uint8_t> masks(count, uint8_t(0), kMemTempAlloc);
            for (size_t v = 0; v < count; ++v)
            {
                const Vector3f& p = detail->m_Vertices[v];
                float* out = outDetailVertices + 3 * (size_t(vertexCounter) + v);
                out[0] = p.x;
                out[1] = p.y;
                out[2] = p.z;
                for (size_t k = 0; k < n; ++k)
                {
                    const Vector3f a = LoadVector(outVertices + 3 * polygon.m_Vertices[k]);
                    const Vector3f b = LoadVector(outVertices + 3 * polygon.m_Vertices[(k + 1) % n]);
                    float t = 0.0f;
                    if (SegmentDistanceXZ(p, a, b, t) < 0.0001f)
                        masks[v] = uint8_t(masks[v] | (1u << k));
                }
            }
            for (size_t k = 0; k < triangles; ++k)
            {
                const uint16_t i0 = detail->m_Triangles[3 * k], i1 = detail->m_Triangles[3 * k + 1], i2 = detail->m_Triangles[3 * k + 2];
                uint16_t* t = outDetailTriangles + 4 * (size_t(triangleCounter) + k);
                // Numbers below n mean the polygon's own corners, so rebuilt detail vertices start
                // at n.
                t[0] = uint16_t(n + i0);
                t[1] = uint16_t(n + i1);
                t[2] = uint16_t(n + i2);
                uint16_t flags = 0;
                // Two corners that share a bit lie on the same polygon edge, so the triangle edge
                // between them belongs to the outline.
                if ((masks[i0] & masks[i1]) != 0)
                    flags |= 0x01;
                if ((masks[i1] & masks[i2]) != 0)
                    flags |= 0x04;
                if ((masks[i2] & masks[i0]) != 0)
                    flags |= 0x10;
                t[3] = flags;
            }
            vertexCounter += uint32_t(count);
            triangleCounter += uint32_t(triangles);
        }
    }
    // Bounds and all other fields come from the source header; only the counts change. The node
    // count is set to zero because no bounding volume section is written.
    std::memcpy(header, view.m_Header, sizeof(NavMeshTileHeader));
    header->polyCount = int32_t(polygonCount);
    header->vertCount = int32_t(vertexCount);
    header->detailMeshCount = int32_t(polygonCount);
    header->detailVertCount = int32_t(detailVertices);
    header->detailTriCount = int32_t(detailTriangles);
    header->bvNodeCount = 0;
    return block;
}

// Writes points whose convex hull encloses the shape, relative to the tile centre, and returns
// their number. A capsule needs room for 34 points (8 * 4 + 2) and a box for 8. Any other shape
// number returns 0, which makes the caller skip the shape.
int ComputeCarveHullPoints(const NavMeshCarveShape& local, const Vector3f& tileCenter, Vector3f* points)
{
    const Vector3f o = local.m_Center - tileCenter;
    const Vector3f& X = local.m_XAxis;
    const Vector3f& Y = local.m_YAxis;
    const Vector3f& Z = local.m_ZAxis;
    if (local.m_Shape == 0)
    {
        float radius = 0.0f;
        float half = 0.0f;
        GetCapsuleDimensions(local.m_Extents, radius, half);
        // 1.0823922 is 1 / cos(22.5 degrees). With eight points on a ring, this scale makes the
        // octagon's sides touch the circle instead of cutting inside it.
        const float J = radius * 1.0823922f;
        // Radius and rise of the ring halfway up each rounded end, at 45 degrees, with the same
        // enlargement.
        const float I = radius * 0.70710677f * 1.0823922f;
        int count = 0;
        for (int i = 0; i < 8; ++i)
        {
            const float theta = float(i) * 0.125f * 2.0f * 3.14159265358979f;
            const Vector3f u = X * std::cos(theta) + Z * std::sin(theta);
            points[count++] = o + u * J - Y * half;
            points[count++] = o + u * J + Y * half;
            points[count++] = o + u * I - Y * (half + I);
            points[count++] = o + u * I + Y * (half + I);
        }
        points[count++] = o - Y * (J + half);
        points[count++] = o + Y * (J + half);
        return count;
    }
    if (local.m_Shape == 1)
    {
        const Vector3f& e = local.m_Extents;
        for (int i = 0; i < 8; ++i)
        {
            // The bits of i choose the signs: i = 5 is binary 101 and gives the corner +x, -y, +z.
            const float sx = (i & 1) ? 1.0f : -1.0f;
            const float sy = (i & 2) ? 1.0f : -1.0f;
            const float sz = (i & 4) ? 1.0f : -1.0f;
            points[i] = o + X * (sx * e.x) + Y * (sy * e.y) + Z * (sz * e.z);
        }
        return 8;
    }
    return 0;
}

// Turns the shape's points into outward planes enclosing every place where an agent's position
// would collide: the outline seen from above widened by the agent radius, and the underside
// lowered by the agent height. Returns false when the outline has no area; planes are cleared
// first in either case.
bool BuildCarveShapeVolume(dynamic_array<Plane>& planes, MinMaxAABB& bounds, const NavMeshCarveShape& local, const Vector3f& tileCenter, const Vector3f* points,
    int pointCount, float agentHeight, float agentRadius)
{
    planes.clear();
    dynamic_array<Vector2f> projected(kMemTempAlloc);
    dynamic_array<Vector2f> outline(kMemTempAlloc);
    projected.reserve(size_t(std::max(pointCount, 0)));
    for (int i = 0; i < pointCount; ++i)
        projected.push_back(Vector2f(points[i].x, points[i].z));
    ComputeConvexHull2D(projected, outline);
    SimplifyOutline2D(outline, 0.1f * agentRadius);
    // A shape that is a line or a point from above encloses nothing.
    if (outline.size() < 3)
        return false;
    const float r = agentRadius;
    dynamic_array<Vector2f> offset(kMemTempAlloc);
    offset.reserve(outline.size() * 2);
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i)
    {
        // Outline corners before and after p, wrapping at both ends. In these 2D vectors y holds
        // the world z.
        const Vector2f& a = outline[(i + n - 1) % n];
        const Vector2f& p = outline[i];
        const Vector2f& b = outline[(i + 1) % n];
        const Vector2f d0 = NormalizeOrZero2(Vector2f(p.x - a.x, p.y - a.y));
        const Vector2f d1 = NormalizeOrZero2(Vector2f(b.x - p.x, b.y - p.y));
        const float k0 = d0.x * d1.x + d0.y * d1.y;
        // k0 is the cosine of the turn at p. Past roughly 90 degrees a single mitred corner would
        // shoot far out, so the corner is cut off with two points instead.
        if (k0 < -0.00174542f)
        {
            const float k = std::fabs(k0) * 0.75f + 0.25f;
            const Vector2f q(p.x + d0.x * k * r, p.y + d0.y * k * r);
            offset.push_back(Vector2f(q.x - r * d0.y, q.y + r * d0.x));
            offset.push_back(Vector2f(q.x - r * d1.y, q.y + r * d1.x));
        }
        else
        {
            // Mitre: the mean of the two edge normals divided by its squared length, which puts
            // both moved edges exactly r from the old ones. A 90 degree turn gives m = (-0.5,
            // 0.5), s = 0.5 and so (-1, 1), a corner moved by r along both axes.
            Vector2f m((-d0.y - d1.y) * 0.5f, (d0.x + d1.x) * 0.5f);
            const float s = m.x * m.x + m.y * m.y;
            if (s > 0.0f)
                m = Vector2f(m.x / s, m.y / s);
            offset.push_back(Vector2f(p.x + r * m.x, p.y + r * m.y));
        }
    }
    if (offset.size() < 3)
        return false;
    // Starts from the shape's own box and grows it to cover the widened outline, so that the
    // search for polygons misses none the planes reach.
    bounds = MinMaxAABB(local.m_Bounds.min - tileCenter, local.m_Bounds.max - tileCenter);
    const size_t m = offset.size();
    for (size_t i = 0; i < m; ++i)
    {
        const Vector2f& e0 = offset[i];
        const Vector2f& e1 = offset[(i + 1) % m];
        planes.push_back(EdgePlane(e0.x, e0.y, e1.x, e1.y));
        bounds.min.x = std::min(bounds.min.x, e0.x);
        bounds.max.x = std::max(bounds.max.x, e0.x);
        bounds.min.z = std::min(bounds.min.z, e0.y);
        bounds.max.z = std::max(bounds.max.z, e0.y);
    }
    const Vector3f& X = local.m_XAxis;
    const Vector3f& Y = local.m_YAxis;
    const Vector3f& Z = local.m_ZAxis;
    const Vector3f& e = local.m_Extents;
    const float wX = std::max(e.y, e.z), wY = std::max(e.x, e.z), wZ = std::max(e.x, e.y);
    // Each axis is weighted by its vertical part and by the larger of the other two extents, so
    // the broad face turned upwards dominates. The vertical part enters twice, as factor and in
    // the axis, so its sign cancels and an upside-down shape still gets an upward direction.
    Vector3f up = NormalizeOrZero(X * (X.y * wX) + Y * (Y.y * wY) + Z * (Z.y * wZ));
    if (SqrMagnitude(up) <= 1e-05f * 1e-05f)
        up = Vector3f(0, 1, 0);
    float lo = kLargestFloat;
    float hi = -kLargestFloat;
    for (int i = 0; i < pointCount; ++i)
    {
        const float d = Dot(up, points[i]);
        lo = std::min(lo, d);
        hi = std::max(hi, d);
    }
    // The floor plane lies one agent height under the lowest point: with up vertical, lo = 1 and a
    // height of 2, ground at y = -0.5 is cut and ground at -1.5 is kept.
    planes.push_back(Plane{-up.x, -up.y, -up.z, lo - agentHeight});
    planes.push_back(Plane{up.x, up.y, up.z, -hi});
    // 0.9848077 is the cosine of 10 degrees. Up to that tilt the two caps are enough, but their
    // slope can carry them beyond the box, by at most half its diagonal times tan(10 degrees) =
    // 0.17632698. A diagonal of 4 adds about 0.35.
    if (std::fabs(up.y) > 0.9848077f)
    {
        const float dx = bounds.max.x - bounds.min.x, dz = bounds.max.z - bounds.min.z;
        const float allowance = 0.5f * std::sqrt(dx * dx + dz * dz) * 0.17632698f;
        bounds.min.y -= allowance;
        bounds.max.y += allowance;
    }
    else
    {
        // At a steeper tilt the sloped caps would run far above and below the shape, so level
        // planes at its box cut them off.
        planes.push_back(Plane{0, -1, 0, local.m_Bounds.min.y - tileCenter.y - agentHeight});
        planes.push_back(Plane{0, 1, 0, -(local.m_Bounds.max.y - tileCenter.y)});
    }
    // Matches the lowered floor planes; otherwise ground just below the shape would be filtered
    // out by its box.
    bounds.min.y -= agentHeight;
    return true;
}

// Appends one hull for each connected group of polygons that overlap the bounds. Grouping by links
// keeps separate floors apart, so that an outline on one does not cut the other. Returns false
// only if no polygon's box overlaps; a hull that ends up with nothing to cut stays in the list
// with no polygons.
bool CollectCarveHulls(dynamic_array<CarveHull>& hulls, const dynamic_array<Plane>& planes, const MinMaxAABB& bounds, const CarveTileView& view, float tolerance,
    const Vector3f& tileCenter)
{
    const int32_t polygonCount = view.m_Header->polyCount;
    // 0 is outside the bounds, 1 is overlapping but not yet grouped, 2 is already in a group.
    dynamic_array<uint8_t> marks(size_t(polygonCount), uint8_t(0), kMemTempAlloc);
    size_t overlapping = 0;
    for (int32_t p = 0; p < polygonCount; ++p)
    {
        const CarvePolygonRange& range = view.m_Ranges[size_t(p)];
        if (range.m_VertexCount <= 0)
            continue;
        MinMaxAABB box;
        if (view.m_PolygonBounds.size() == size_t(polygonCount))
            box = view.m_PolygonBounds[size_t(p)];
        else
            for (int32_t v = 0; v < range.m_VertexCount; ++v)
                box.Encapsulate(view.m_LocalVertices[size_t(range.m_FirstVertex + v)]);
        // Touching boxes overlap.
        if (!(box.min.x > bounds.max.x || bounds.min.x > box.max.x || box.min.y > bounds.max.y || bounds.min.y > box.max.y || box.min.z > bounds.max.z ||
                bounds.min.z > box.max.z))
        {
            marks[size_t(p)] = 1;
            ++overlapping;
        }
    }
    const size_t firstHull = hulls.size();
    // Every hull uses up at least one overlapping polygon, so this is enough for all of them.
    hulls.reserve(firstHull + overlapping);
    dynamic_array<int32_t> stack(kMemTempAlloc);
    for (int32_t k = 0; k < polygonCount; ++k)
    {
        if (marks[size_t(k)] != 1)
            continue;
        marks[size_t(k)] = 2;
        CarveHull& hull = hulls.emplace_back();
        stack.clear();
        stack.push_back(k);
        while (!stack.empty())
        {
            const int32_t current = stack.back();
            stack.pop_back();
            hull.m_Polygons.push_back(current);
            const NavMeshPoly& polygon = view.m_Polygons[current];
            for (uint8_t e = 0; e < polygon.vertCount && e < kNavMeshVertsPerPoly; ++e)
            {
                // Links are the neighbour's number plus one, with 0 for none. Links across the
                // tile side have the top bit set and turn negative in the signed cast, so the fill
                // stays inside the tile.
                const int16_t link = int16_t(polygon.neis[e]);
                if (link > 0 && link - 1 < polygonCount && marks[size_t(link - 1)] == 1)
                {
                    // Marked when pushed, not when popped, so a polygon reachable over several
                    // edges enters the group once.
                    marks[size_t(link - 1)] = 2;
                    stack.push_back(link - 1);
                }
            }
        }
    }
    if (hulls.size() == firstHull)
        return false;
    dynamic_array<Vector2f> points(kMemTempAlloc);
    dynamic_array<Vector2f> outline(kMemTempAlloc);
    points.reserve(32);
    outline.reserve(32);
    const float tileMinX = view.m_Header->bmin[0] - tileCenter.x, tileMinZ = view.m_Header->bmin[2] - tileCenter.z;
    const float tileMaxX = view.m_Header->bmax[0] - tileCenter.x, tileMaxZ = view.m_Header->bmax[2] - tileCenter.z;
    for (size_t h = firstHull; h < hulls.size(); ++h)
    {
        CarveHull& hull = hulls[h];
        points.clear();
        size_t i = 0;
        while (i < hull.m_Polygons.size())
        {
            const CarvePolygonRange& range = view.m_Ranges[size_t(hull.m_Polygons[i])];
            // All polygons of the hull add to the same points, while the found flag is fresh for
            // each one.
            TriangleOutlineClipper clipper(planes, points, tolerance);
            VisitDetailTriangles(view, range, bounds.min.x, bounds.min.z, bounds.max.x, bounds.max.z, clipper);
            if (!clipper.m_Found)
            {
                // The last polygon takes the free place and is examined next, which is why i does
                // not advance. The order in the hull is not kept.
                hull.m_Polygons[i] = hull.m_Polygons.back();
                hull.m_Polygons.pop_back();
            }
            else
                ++i;
        }
        if (points.empty())
        {
            hull.m_Polygons.clear();
            continue;
        }
        ComputeConvexHull2D(points, outline);
        if (!outline.empty())
        {
            float minX = outline[0].x, maxX = outline[0].x, minZ = outline[0].y, maxZ = outline[0].y;
            for (const Vector2f& p : outline)
            {
                minX = std::min(minX, p.x);
                maxX = std::max(maxX, p.x);
                minZ = std::min(minZ, p.y);
                maxZ = std::max(maxZ, p.y);
            }
            // An outline that comes within 0.01 of a tile side skips this simplification, so the
            // cut keeps its computed points where it meets the neighbouring tile.
            auto away = [](float d) { return d * d >= 1e-4f; };
            if (away(minX - tileMinX) && away(minZ - tileMinZ) && away(maxX - tileMaxX) && away(maxZ - tileMaxZ))
                SimplifyOutline2D(outline, tolerance);
        }
        // Cut edges name their plane in 7 bits: an outline of more than 128 edges (a
        // finely curved floor edge inside the volume) is simplified coarser until it fits.
        for (float distance = std::max(tolerance, 1e-4f); outline.size() > 128; distance *= 2.0f)
            SimplifyOutline2D(outline, distance);
        if (outline.size() < 3)
        {
            hull.m_Polygons.clear();
            continue;
        }
        hull.m_Planes.reserve(outline.size());
        const size_t n = outline.size();
        for (size_t k = 0; k < n; ++k)
        {
            const Vector2f& p = outline[k];
            const Vector2f& q = outline[(k + 1) % n];
            const float dx = q.x - p.x, dz = q.y - p.y;
            // A zero-length edge has no direction and would add a plane that clips nothing.
            if (std::sqrt(dx * dx + dz * dz) > 1e-05f)
                hull.m_Planes.push_back(EdgePlane(p.x, p.y, q.x, q.y));
        }
    }
    return true;
}

// Carves the shapes, given in world space, out of a tile in the space of its surface. On success
// *outData holds a new block the caller owns. When everything was cut away the result is still
// kCarveTileCarved, but with null data and size 0.
int32_t CarveTile(uint8_t** outData, int32_t* outSize, const uint8_t* tileData, int32_t tileDataSize, const NavMeshCarveShape* shapes, int32_t shapeCount,
    float agentHeight, float agentRadius, float tolerance, const Vector3f& surfacePosition, const Quaternionf& surfaceRotation)
{
    *outData = nullptr;
    *outSize = 0;
    if (shapeCount <= 0)
        return kCarveTileUnchanged;
    // The sections are read by the header's counts: a block they do not fit (or whose
    // indices point outside it) is refused as the nav mesh refuses it.
    if (tileData == nullptr || tileDataSize < int32_t(sizeof(NavMeshTileHeader)) ||
        ValidateNavMeshTileData(tileData, size_t(tileDataSize)) != 0x40000000u)
        return kCarveTileFailed;
    // The sections are read in place as floats and words: an unaligned block is read
    // through an aligned copy.
    dynamic_array<uint8_t> aligned(kMemTempAlloc);
    // The view points into this copy, so the copy has to live as long as the function.
    if ((reinterpret_cast<uintptr_t>(tileData) & 3u) != 0)
    {
        aligned.assign(tileData, tileData + tileDataSize);
        tileData = aligned.data();
    }
    CarveTileView view;
    const NavMeshTileHeader* header = reinterpret_cast<const NavMeshTileHeader*>(tileData);
    view.m_Header = header;
    // The sections follow each other without gaps, so their order here must match the layout
    // BuildCarvedTileData writes.
    const uint8_t* cursor = tileData + sizeof(NavMeshTileHeader);
    view.m_Vertices = reinterpret_cast<const float*>(cursor);
    cursor += 12 * size_t(header->vertCount);
    view.m_Polygons = reinterpret_cast<const NavMeshPoly*>(cursor);
    cursor += sizeof(NavMeshPoly) * size_t(header->polyCount);
    view.m_DetailMeshes = reinterpret_cast<const NavMeshPolyDetail*>(cursor);
    cursor += sizeof(NavMeshPolyDetail) * size_t(header->detailMeshCount);
    view.m_DetailVertices = reinterpret_cast<const float*>(cursor);
    cursor += 12 * size_t(header->detailVertCount);
    view.m_DetailTriangles = reinterpret_cast<const uint16_t*>(cursor);
    cursor += 8 * size_t(header->detailTriCount);
    view.m_BVNodes = header->bvNodeCount > 0 ? reinterpret_cast<const NavMeshBVNode*>(cursor) : nullptr;
    // Working around the centre keeps coordinates small, which preserves float precision in tiles
    // far from the origin.
    const Vector3f center((header->bmin[0] + header->bmax[0]) * 0.5f, (header->bmin[1] + header->bmax[1]) * 0.5f, (header->bmin[2] + header->bmax[2]) * 0.5f);

    view.m_LocalVertices.reserve(size_t(header->vertCount) + size_t(header->detailVertCount));
    view.m_LocalTriangles.resize_initialized(4 * size_t(header->detailTriCount), uint16_t(0));
    view.m_Ranges.resize_initialized(size_t(header->polyCount), CarvePolygonRange());
    int32_t treeTriangles = 0;
    for (int32_t i = 0; i < header->polyCount; ++i)
    {
        const NavMeshPoly& polygon = view.m_Polygons[i];
        const NavMeshPolyDetail& detail = view.m_DetailMeshes[i];
        CarvePolygonRange& range = view.m_Ranges[size_t(i)];
        // Each polygon gets its own run of vertices, corners first and detail vertices after. That
        // is how detail triangles number their corners, so one offset serves both kinds, at the
        // price of repeating shared corners.
        range.m_FirstVertex = int32_t(view.m_LocalVertices.size());
        range.m_VertexCount = polygon.vertCount + detail.vertCount;
        range.m_FirstTriangle = int32_t(detail.triBase);
        range.m_TriangleCount = detail.triCount;
        for (uint8_t k = 0; k < polygon.vertCount; ++k)
            view.m_LocalVertices.push_back(LoadVector(view.m_Vertices + 3 * size_t(polygon.verts[k])) - center);
        for (uint16_t k = 0; k < detail.vertCount; ++k)
            view.m_LocalVertices.push_back(LoadVector(view.m_DetailVertices + 3 * (size_t(detail.vertBase) + k)) - center);
        // Triangles keep their places from the tile, so triBase can serve as m_FirstTriangle
        // unchanged.
        std::memcpy(view.m_LocalTriangles.data() + 4 * size_t(detail.triBase), view.m_DetailTriangles + 4 * size_t(detail.triBase), 8 * size_t(detail.triCount));
        if (detail.triCount >= kDetailBVMinTriangles)
            treeTriangles += detail.triCount;
    }
    view.m_PolygonBounds.resize_uninitialized(size_t(header->polyCount));
    for (int32_t i = 0; i < header->polyCount; ++i)
    {
        const CarvePolygonRange& range = view.m_Ranges[size_t(i)];
        MinMaxAABB box;
        for (int32_t v = 0; v < range.m_VertexCount; ++v)
            box.Encapsulate(view.m_LocalVertices[size_t(range.m_FirstVertex + v)]);
        view.m_PolygonBounds[size_t(i)] = box;
    }
    if (treeTriangles != 0)
    {
        // A tree over n triangles has 2n - 1 nodes, so twice the total suffices for all trees
        // together.
        view.m_DetailNodes.reserve(2 * size_t(treeTriangles));
        for (int32_t i = 0; i < header->polyCount; ++i)
        {
            CarvePolygonRange& range = view.m_Ranges[size_t(i)];
            if (range.m_TriangleCount < kDetailBVMinTriangles)
                continue;
            // Each polygon's scratch is its own: exactly its items, and a node list
            // that grows from nothing, both gone before the next polygon's.
            dynamic_array<DetailBVItem> items(kMemTempAlloc);
            items.resize_uninitialized(size_t(range.m_TriangleCount), true);
            for (int32_t j = 0; j < range.m_TriangleCount; ++j)
            {
                const uint16_t* corners = TriangleCorners(view, range.m_FirstTriangle + j);
                MinMaxAABB box;
                for (int k = 0; k < 3; ++k)
                    box.Encapsulate(view.m_LocalVertices[size_t(range.m_FirstVertex + corners[k])]);
                // The triangle number is relative to the polygon, and VisitDetailTriangles adds
                // m_FirstTriangle to it.
                items[size_t(j)] = DetailBVItem{box.min, box.max, j};
            }
            dynamic_array<DetailBVNode> nodes(kMemTempAlloc);
            BuildDetailBVTree(nodes, items.data(), 0, range.m_TriangleCount);
            range.m_FirstNode = int32_t(view.m_DetailNodes.size());
            range.m_NodeCount = int32_t(nodes.size());
            // Jumps in the tree are relative steps, so the nodes remain valid wherever they are
            // appended.
            view.m_DetailNodes.insert(view.m_DetailNodes.end(), nodes.begin(), nodes.end());
        }
    }

    Matrix4x4f worldToSurface;
    worldToSurface.SetTRInverse(surfacePosition, surfaceRotation);
    dynamic_array<CarveHull> hulls(kMemTempAlloc);
    {
        dynamic_array<CarveHull> shapeHulls(kMemTempAlloc);
        dynamic_array<Plane> planes(kMemTempAlloc);
        planes.reserve(32);
        Vector3f points[kCarveHullPointCount];
        for (int32_t s = 0; s < shapeCount; ++s)
        {
            const NavMeshCarveShape& world = shapes[s];
            if (!IsFiniteShape(world))
                continue;
            NavMeshCarveShape local = world;
            // The transform is only a move and a rotation, so the extents remain valid as copied
            // and just centre, axes and box are converted.
            local.m_Center = worldToSurface.MultiplyPoint3(world.m_Center);
            local.m_XAxis = worldToSurface.MultiplyVector3(world.m_XAxis);
            local.m_YAxis = worldToSurface.MultiplyVector3(world.m_YAxis);
            local.m_ZAxis = worldToSurface.MultiplyVector3(world.m_ZAxis);
            local.m_Bounds = TransformMinMaxAABB(world.m_Bounds, worldToSurface);
            const int count = ComputeCarveHullPoints(local, center, points);
            if (count == 0)
                continue;
            MinMaxAABB bounds;
            if (!BuildCarveShapeVolume(planes, bounds, local, center, points, count, agentHeight, agentRadius))
                continue;
            // Clipping accepts points within the tolerance, so the box used to find polygons is
            // widened to match.
            bounds.min -= Vector3f(tolerance, tolerance, tolerance);
            bounds.max += Vector3f(tolerance, tolerance, tolerance);
            shapeHulls.clear();
            if (CollectCarveHulls(shapeHulls, planes, bounds, view, tolerance, center))
                for (const CarveHull& hull : shapeHulls)
                    hulls.push_back(hull);
        }
    }

    CarveMesh mesh(tolerance);
    // Polygons refer to vertices by their number in the tile, so all vertices go in first and in
    // tile order. The polygon's number p is passed along as its source and later finds its area
    // and detail.
    mesh.Reserve(size_t(header->vertCount), size_t(header->polyCount));
    for (int32_t v = 0; v < header->vertCount; ++v)
        mesh.AddVertex(LoadVector(view.m_Vertices + 3 * size_t(v)) - center);
    for (int32_t p = 0; p < header->polyCount; ++p)
        mesh.AddPolygon(view.m_Polygons[p].verts, p, view.m_Polygons[p].vertCount);
    if (!mesh.CarveHulls(hulls))
        return kCarveTileUnchanged;
    // Vertex indices are 16 bits in the tile and in the mesh.
    if (mesh.GetVertices().size() > 0xFFFF)
        return kCarveTileFailed;
    if (mesh.GetPolygons().empty())
        return kCarveTileCarved;
    // Heights are read before Tidy and before the details are rebuilt, as both work on the mesh's
    // final positions.
    mesh.ProjectCarvedVertices(view);
    mesh.Tidy();
    // Sized after Tidy and parallel to the final polygon list. An entry left null makes
    // BuildCarvedTileData copy the source detail for an untouched polygon, or write a fan for a
    // carved one.
    dynamic_array<CarvedPolygonDetail*> details(mesh.GetPolygons().size(), nullptr, kMemTempAlloc);
    CarvedDetailScratch scratch(tolerance);
    for (size_t p = 0; p < mesh.GetPolygons().size(); ++p)
    {
        const CarvePolygon& polygon = mesh.GetPolygons()[p];
        if (!polygon.m_Carved)
            continue;
        const CarvePolygonRange& source = view.m_Ranges[size_t(mesh.GetPolygonSources()[p])];
        if (polygon.m_VertexCount != source.m_VertexCount)
            details[p] = RebuildCarvedDetail(mesh, p, source, view, center, scratch);
    }
    *outData = BuildCarvedTileData(*outSize, mesh, details, view, center);
    // The details are copied into the block by now, and the array holds bare pointers, so each
    // must be released here.
    for (CarvedPolygonDetail* detail : details)
        DestroyCarvedDetail(detail);
    return kCarveTileCarved;
}
