/*
 * Stores the polygons and shared vertices that carving edits, and welds nearby positions into one
 * vertex through a hashed grid. The grid holds no positions itself: it points at the mesh's vertex
 * array and chains indices into it, so vertices have to enter through the grid for later lookups
 * to find them. Polygons and their sources sit in two parallel arrays that are changed together.
 */
#include "Modules/navigation/carving/CarveMesh.h"

#include <algorithm>

VertexWeldGrid::VertexWeldGrid(float radius, dynamic_array<Vector3f>& vertices)
    : m_Radius(radius)
    , m_Vertices(&vertices)
{
    std::fill(m_Buckets, m_Buckets + kWeldBucketCount, -1);
}

// Truncation toward zero, with negatives first moved down by just under one: the floor
// for every value that is not an exact negative integer, which stays one cell higher
// (-1.0 is in cell -1). The step down is taken in double: in float, -1 - 0.99999994
// rounds to -2.
int32_t VertexWeldGrid::CellOf(float value) const
{
    // With a radius of 0.1 a cell is 1 wide: 2.5 lands in cell 2, and -0.5 becomes about -1.5,
    // which truncates to cell -1.
    const float q = value / (10.0f * m_Radius);
    // Values past the 32-bit cells share the outermost ones; NaN falls in cell 0.
    if (!(q > -2147483520.0f && q < 2147483520.0f))
        return q != q ? 0 : (q > 0.0f ? 2147483520 : -2147483520);
    return q >= 0.0f ? int32_t(q) : int32_t(double(q) - double(0.99999994f));
}

uint32_t VertexWeldGrid::BucketOf(int32_t cx, int32_t cy, int32_t cz) const
{
    // Unsigned arithmetic lets negative cells wrap without overflow, and the mask works as a
    // modulo because the bucket count is a power of two.
    return (uint32_t(cx) * 0x8DA6B343u + uint32_t(cy) * 0xD8163841u + uint32_t(cz) * 0xCB1AB31Fu) & uint32_t(kWeldBucketCount - 1);
}

int32_t VertexWeldGrid::AddVertex(const Vector3f& position)
{
    const uint32_t bucket = BucketOf(CellOf(position.x), CellOf(position.y), CellOf(position.z));
    const int32_t index = int32_t(m_Vertices->size());
    m_Vertices->push_back(position);
    // The link is stored at the vertex's own index, so this array must grow in step with the
    // vertices. The new vertex becomes the head of its bucket's chain.
    m_Next.push_back(m_Buckets[bucket]);
    m_Buckets[bucket] = index;
    return index;
}

int32_t VertexWeldGrid::FindOrAddVertex(const Vector3f& position)
{
    const float r = m_Radius;
    // The search box is two radii wide and a cell ten, so it spans at most two cells per axis,
    // eight in all.
    const int32_t minX = CellOf(position.x - r), maxX = CellOf(position.x + r);
    const int32_t minY = CellOf(position.y - r), maxY = CellOf(position.y + r);
    const int32_t minZ = CellOf(position.z - r), maxZ = CellOf(position.z + r);
    float best = r * r;
    int32_t found = -1;
    for (int32_t z = minZ; z <= maxZ; ++z)
        for (int32_t y = minY; y <= maxY; ++y)
            for (int32_t x = minX; x <= maxX; ++x)
                for (int32_t i = m_Buckets[BucketOf(x, y, z)]; i != -1; i = m_Next[size_t(i)])
                {
                    // Chains mix cells that share a bucket, so the distance decides. If two
                    // searched cells share one, its chain is walked twice, which the strict
                    // comparison makes harmless.
                    const float d = SqrMagnitude((*m_Vertices)[size_t(i)] - position);
                    if (d < best)
                    {
                        best = d;
                        found = i;
                    }
                }
    return found != -1 ? found : AddVertex(position);
}

// One epsilon serves as weld radius and clipping tolerance. The grid takes the address of the
// vertex array, which is declared, and so constructed, before it.
CarveMesh::CarveMesh(float epsilon)
    : m_Weld(epsilon, m_Vertices)
    , m_Epsilon(epsilon)
{
}

void CarveMesh::Reserve(size_t vertexCount, size_t polygonCount)
{
    if (m_Polygons.capacity() < polygonCount)
        m_Polygons.reserve(polygonCount);
    if (m_PolygonSources.capacity() < polygonCount)
        m_PolygonSources.reserve(polygonCount);
    if (m_Vertices.capacity() < vertexCount)
        m_Vertices.reserve(vertexCount);
}

void CarveMesh::AddPolygon(const uint16_t* vertices, int32_t source, int32_t vertexCount)
{
    CarvePolygon polygon;
    polygon.m_VertexCount = uint8_t(vertexCount);
    for (int32_t i = 0; i < vertexCount && i < kMaxCarvePolygonVertices; ++i)
        polygon.m_Vertices[i] = vertices[i];
    m_Polygons.push_back(polygon);
    m_PolygonSources.push_back(source);
}

CarvePolygon CarveMesh::MakeWeldedPolygon(const dynamic_array<Vector3f>& positions, uint8_t carved)
{
    CarvePolygon polygon;
    const size_t count = std::min(positions.size(), size_t(kMaxCarvePolygonVertices));
    // Positions closer than the weld radius may come back as the same index, so the polygon can
    // hold repeats until RemoveRepeatedVertices drops them.
    for (size_t i = 0; i < count; ++i)
        polygon.m_Vertices[i] = uint16_t(FindOrAddVertex(positions[i]));
    polygon.m_VertexCount = uint8_t(count);
    polygon.m_Carved = carved;
    return polygon;
}

void CarveMesh::AddWeldedPolygon(const dynamic_array<Vector3f>& positions, int32_t source, uint8_t carved)
{
    m_Polygons.push_back(MakeWeldedPolygon(positions, carved));
    m_PolygonSources.push_back(source);
}

void CarveMesh::RemovePolygon(size_t index)
{
    // The mesh must not be empty here, or the subtraction wraps. A caller walking the polygons has
    // to look at this slot again, since it now holds another one.
    const size_t last = m_Polygons.size() - 1;
    if (index != last)
    {
        m_Polygons[index] = m_Polygons[last];
        m_PolygonSources[index] = m_PolygonSources[last];
    }
    m_Polygons.pop_back();
    m_PolygonSources.pop_back();
}

// The old vertex stays in the array, unused, until CompactVertices. A polygon that held both
// indices now repeats one of them.
void CarveMesh::ReplaceVertex(uint16_t oldIndex, uint16_t newIndex)
{
    for (CarvePolygon& polygon : m_Polygons)
        for (uint8_t i = 0; i < polygon.m_VertexCount; ++i)
            if (polygon.m_Vertices[i] == oldIndex)
                polygon.m_Vertices[i] = newIndex;
}

void CarveMesh::GetPolygonPositions(const CarvePolygon& polygon, dynamic_array<Vector3f>& out) const
{
    if (out.capacity() < polygon.m_VertexCount)
        out.reserve(polygon.m_VertexCount);
    out.resize_uninitialized(polygon.m_VertexCount);
    for (uint8_t i = 0; i < polygon.m_VertexCount; ++i)
        out[i] = m_Vertices[polygon.m_Vertices[i]];
}
