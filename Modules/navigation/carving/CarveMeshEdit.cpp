// Cutting, merging and tidying a carve mesh.
#include "Modules/navigation/carving/CarveClipping.h"
#include "Modules/navigation/carving/CarveMesh.h"

#include <algorithm>

namespace
{
    // Signed and positive outside the volume; it is a true length when the plane's normal has unit
    // length.
    float PlaneDistance(const Plane& plane, const Vector3f& p)
    {
        return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
    }

    // Exact test: points on one line or coinciding give zero, while a very thin triangle still
    // passes as a real one.
    bool IsDegenerateTriangle(const Vector3f& a, const Vector3f& b, const Vector3f& c)
    {
        return SqrMagnitude(Cross(b - a, c - a)) == 0.0f;
    }
}

void CarveMesh::ClipByHull(dynamic_array<Vector3f>& loop, const dynamic_array<Plane>& volume, dynamic_array<Vector3f>& scratch, dynamic_array<uint8_t>& labels) const
{
    ClipPolygonByHull(loop, volume, scratch, labels, m_Epsilon);
}

// Fills the ring between the input polygon and its clipped part. Each clipped edge made by a plane
// gets a triangle to the input vertex farthest beyond that plane, its apex; fans round the clipped
// vertices then fill the gaps between apexes. A polygon wholly inside the volume has no plane
// edges and yields no pieces. An empty clipped loop also yields none, so callers must sort that
// case out first.
void CarveMesh::SubtractHull(CarvePieceList& out, const dynamic_array<Vector3f>& input, const dynamic_array<Vector3f>& clipped,
    dynamic_array<Vector3f>& triangle, const dynamic_array<uint8_t>& labels, const dynamic_array<Plane>& volume) const
{
    out.clear();
    triangle.resize_uninitialized(3);
    const size_t n = input.size();
    const size_t m = clipped.size();
    if (n < 3 || m == 0)
        return;
    // Appends the triangle unless degenerate; false for a degenerate one.
    auto emit = [&](const Vector3f& a, const Vector3f& b, const Vector3f& c) {
        if (IsDegenerateTriangle(a, b, c))
            return false;
        triangle[0] = a;
        triangle[1] = b;
        triangle[2] = c;
        out.emplace_back(triangle, kMemTempAlloc);
        return true;
    };
    // Marks input edges, named by their end vertex, that still bound the clipped part at least
    // partly. The fans stop at them, because beyond such an edge's cut point lies area the volume
    // takes.
    dynamic_array<uint8_t> covered(n, uint8_t(0), kMemTempAlloc);
    for (size_t j = 0; j < m && j < labels.size(); ++j)
        if (labels[j] < kPlaneEdgeLabel && labels[j] < n)
            covered[labels[j]] = 1;
    // The volume touches the polygon at one point, so the whole polygon is fanned round it. For a
    // corner of a square, the two edges meeting there give degenerate triangles and the other two
    // give back the full square.
    if (m == 1)
    {
        for (size_t k = 0; k < n; ++k)
            emit(clipped[0], input[k], input[k + 1 == n ? 0 : k + 1]);
        return;
    }
    // Per clipped vertex, the apex of the plane edge leaving it and of the one arriving at it; -1
    // where that edge is an input edge or has no apex.
    dynamic_array<int32_t> start(m, -1, kMemTempAlloc);
    dynamic_array<int32_t> end(m, -1, kMemTempAlloc);
    for (size_t j = 0; j < m && j < labels.size(); ++j)
    {
        if (labels[j] < kPlaneEdgeLabel)
            continue;
        const size_t p = labels[j] & 0x7F;
        if (p >= volume.size())
            continue;
        int32_t farthest = -1;
        float farthestDistance = m_Epsilon;
        for (size_t k = 0; k < n; ++k)
        {
            const float d = PlaneDistance(volume[p], input[k]);
            // The strict comparison keeps the first of equally far vertices. With no vertex beyond
            // the tolerance there is nothing to fill behind this edge, so it gets no apex.
            if (d > m_Epsilon && (farthest == -1 || d > farthestDistance))
            {
                farthest = int32_t(k);
                farthestDistance = d;
            }
        }
        if (farthest == -1)
            continue;
        const size_t previous = j == 0 ? m - 1 : j - 1;
        end[j] = farthest;
        start[previous] = farthest;
        // The clipped edge is taken backwards, because the outside piece lies on its other side
        // and must keep the input's winding. Example: square (0,0), (4,0), (4,4), (0,4) cut to x
        // <= 1 has labels 0, 1, 0x80, 3. The plane edge from (1,0) to (1,4) picks apex (4,0) and
        // gives the triangle (1,4), (1,0), (4,0).
        emit(clipped[j], clipped[previous], input[size_t(farthest)]);
    }
    // Fans round each clipped vertex over the input edges between the apexes of its two
    // clipped edges; covered edges are never fanned twice, so each walk ends.
    for (size_t j = 0; j < m; ++j)
    {
        if (end[j] != -1 && end[j] != start[j])
        {
            // Walks forward from the arriving edge's apex. In the square example, vertex (1,4)
            // starts at input vertex 1, emits (1,4), (4,0), (4,4), and stops because the edge
            // ending at vertex 3 is covered. The two triangles fill the 3 by 4 remainder.
            size_t a = size_t(end[j]);
            for (size_t steps = 0; steps < n; ++steps)
            {
                const size_t b = a + 1 == n ? 0 : a + 1;
                if (covered[b])
                    break;
                // A degenerate triangle means the clipped vertex lies on the line of this input
                // edge, so the fan has nothing further to fill on this side.
                if (!emit(clipped[j], input[a], input[b]))
                    break;
                covered[b] = 1;
                a = b;
                if (int32_t(a) == start[j])
                    break;
            }
        }
        if (start[j] != -1 && start[j] != end[j])
        {
            // Walks backward from the leaving edge's apex, which serves vertices where an input
            // edge runs into the cut. If the forward walk already joined both apexes, the first
            // edge is covered and this stops at once.
            size_t b = size_t(start[j]);
            for (size_t steps = 0; steps < n; ++steps)
            {
                if (covered[b])
                    break;
                const size_t a = b == 0 ? n - 1 : b - 1;
                if (!emit(clipped[j], input[a], input[b]))
                    break;
                covered[b] = 1;
                b = a;
                if (int32_t(b) == end[j])
                    break;
            }
        }
    }
}

// The output is cleared first, so it must be neither of the inputs.
bool MergeConvexPolygons(dynamic_array<Vector3f>& out, const dynamic_array<Vector3f>& a, const dynamic_array<Vector3f>& b)
{
    out.clear();
    const size_t n = a.size();
    const size_t m = b.size();
    // The joined loop loses two duplicate corners: two triangles give 4 vertices, two quads 6,
    // while a quad and a pentagon would give 7 and are refused.
    if (n <= 2 || m <= 2 || n + m - 2 > size_t(kMaxCarvePolygonVertices))
        return false;
    size_t si = 0, sj = 0;
    bool found = false;
    for (size_t i = 0; i < n && !found; ++i)
        for (size_t j = 0; j < m && !found; ++j)
        {
            const size_t l = i + 1 == n ? 0 : i + 1;
            const size_t k = j + 1 == m ? 0 : j + 1;
            // Loops wound alike run along a common edge in opposite directions, so the start of
            // one must equal the end of the other.
            if (a[i] == b[k] && a[l] == b[j])
            {
                si = i;
                sj = j;
                found = true;
            }
        }
    if (!found)
        return false;
    const size_t i = si, j = sj;
    const size_t l = (i + 1) % n;
    const size_t k = (j + 1) % m;
    // Only the two corners at the ends of the shared edge change their angle, so testing them
    // first rejects most bad joins before anything is built.
    if (CarveCornerCross(a[(i + n - 1) % n], a[i], b[(k + 1) % m]) <= 0.0f)
        return false;
    if (CarveCornerCross(b[(j + m - 1) % m], a[l], a[(l + 1) % n]) <= 0.0f)
        return false;
    // The first loop contributes all but its vertex i, the second all but its vertex j, so each
    // end of the shared edge appears once.
    for (size_t s = 0; s + 1 < n; ++s)
        out.push_back(a[(l + s) % n]);
    for (size_t s = 0; s + 1 < m; ++s)
        out.push_back(b[(k + s) % m]);
    const size_t count = out.size();
    // A stricter second test on every corner, in squared length units: a right-angled corner with
    // legs of 0.05 gives 0.0025 and refuses the merge, which keeps nearly straight or tiny corners
    // out.
    for (size_t c = 0; c < count; ++c)
        if (CarveCornerCross(out[(c + count - 1) % count], out[c], out[(c + 1) % count]) <= 0.01f)
        {
            out.clear();
            return false;
        }
    return true;
}

void MergePieces(CarvePieceList& pieces)
{
    dynamic_array<Vector3f> current(kMemTempAlloc);
    dynamic_array<Vector3f> merged(kMemTempAlloc);
    current.reserve(kMaxCarvePolygonVertices);
    merged.reserve(kMaxCarvePolygonVertices);
    for (size_t i = 0; i + 1 < pieces.size(); ++i)
    {
        current.assign(pieces[i].begin(), pieces[i].end());
        // Counting down means an erase shifts just the pieces already tried. Those are not tried
        // again, even if the grown loop could now take them.
        for (size_t j = pieces.size() - 1; j > i; --j)
            if (MergeConvexPolygons(merged, current, pieces[j]))
            {
                current.assign(merged.begin(), merged.end());
                pieces.erase(pieces.begin() + std::ptrdiff_t(j));
            }
        pieces[i].assign(current.begin(), current.end());
    }
}

// Null lists make every polygon a candidate for every volume. Pieces inherit their polygon's
// source, so later volumes find them through the same lists and the largest source, computed once,
// stays right.
bool CarveMesh::CarveWithVolumes(const dynamic_array<Plane>* const* volumes, const dynamic_array<int32_t>* const* lists, size_t count)
{
    CarvePieceList pieces;
    pieces.reserve(12);
    dynamic_array<Vector3f> positions(kMemTempAlloc);
    dynamic_array<Vector3f> clipped(kMemTempAlloc);
    dynamic_array<Vector3f> scratch(kMemTempAlloc);
    dynamic_array<Vector3f> triangle(kMemTempAlloc);
    dynamic_array<uint8_t> labels(kMemTempAlloc);
    positions.reserve(kMaxCarvePolygonVertices);
    clipped.reserve(32);
    scratch.reserve(32);
    labels.reserve(40);
    // The hull's sources as flags by source index (sources are tile polygon indices),
    // set for each hull and cleared after it: one lookup per polygon instead of a search
    // of the list.
    int32_t largestSource = -1;
    for (int32_t source : m_PolygonSources)
        largestSource = std::max(largestSource, source);
    dynamic_array<uint8_t> listed(size_t(largestSource + 1), uint8_t(0), kMemTempAlloc);
    bool result = false;
    for (size_t h = 0; h < count; ++h)
    {
        const dynamic_array<Plane>& planes = *volumes[h];
        const dynamic_array<int32_t>* list = lists != nullptr ? lists[h] : nullptr;
        if (list != nullptr)
        {
            if (list->empty())
                continue;
            for (int32_t source : *list)
                if (source >= 0 && source <= largestSource)
                    listed[size_t(source)] = 1;
        }
        // The count is fixed before the walk, so pieces appended for this volume are not cut by it
        // again; the next volume reads a new count and does see them.
        const size_t polygonCount = m_Polygons.size();
        size_t cut = 0;
        for (size_t k = 0; k < polygonCount; ++k)
        {
            const int32_t source = m_PolygonSources[k];
            if (list != nullptr && (source < 0 || source > largestSource || !listed[size_t(source)]))
                continue;
            GetPolygonPositions(m_Polygons[k], clipped);
            ClipByHull(clipped, planes, scratch, labels);
            // Nothing in common with the volume leaves the polygon as it is, with its carved flag
            // unchanged. Mere contact gives a non-empty loop, so such a polygon is rewritten as
            // well and makes the result true.
            if (clipped.empty())
                continue;
            GetPolygonPositions(m_Polygons[k], positions);
            SubtractHull(pieces, positions, clipped, triangle, labels, planes);
            MergePieces(pieces);
            // Removes cut polygons without an erase for each: the entry at the front boundary
            // moves into the freed slot, and the front block goes in one erase afterwards. With A,
            // B, C, D and cuts at B and D, the slots become A, A, C, A; erasing two leaves C, A
            // and then the pieces. Survivors can therefore change order.
            if (cut != k)
            {
                m_Polygons[k] = m_Polygons[cut];
                m_PolygonSources[k] = m_PolygonSources[cut];
            }
            ++cut;
            for (const dynamic_array<Vector3f>& piece : pieces)
                AddWeldedPolygon(piece, source, 1);
            result = true;
        }
        if (cut > 0)
        {
            m_Polygons.erase(m_Polygons.begin(), m_Polygons.begin() + cut);
            m_PolygonSources.erase(m_PolygonSources.begin(), m_PolygonSources.begin() + cut);
        }
        // Resets just the flags this list set, so the cost follows the list and the next hull
        // starts from zeros.
        if (list != nullptr)
            for (int32_t source : *list)
                if (source >= 0 && source <= largestSource)
                    listed[size_t(source)] = 0;
    }
    return result;
}

bool CarveMesh::CarveHulls(const dynamic_array<CarveHull>& hulls)
{
    dynamic_array<const dynamic_array<Plane>*> volumes(kMemTempAlloc);
    dynamic_array<const dynamic_array<int32_t>*> lists(kMemTempAlloc);
    volumes.reserve(hulls.size());
    lists.reserve(hulls.size());
    for (const CarveHull& hull : hulls)
    {
        volumes.push_back(&hull.m_Planes);
        lists.push_back(&hull.m_Polygons);
    }
    return CarveWithVolumes(volumes.data(), lists.data(), hulls.size());
}

bool CarveMesh::CarveAllPolygons(const std::vector<dynamic_array<Plane>>& volumes)
{
    dynamic_array<const dynamic_array<Plane>*> pointers(kMemTempAlloc);
    pointers.reserve(volumes.size());
    for (const dynamic_array<Plane>& volume : volumes)
        pointers.push_back(&volume);
    return CarveWithVolumes(pointers.data(), nullptr, volumes.size());
}

// Works on copied positions, since rewriting a polygon can add vertices and move the vertex array.
// Neighbour links are lost even for polygons that merged with nothing, so ConnectNeighbours has to
// run afterwards.
void CarveMesh::MergePolygons()
{
    dynamic_array<Vector3f> current(kMemTempAlloc);
    dynamic_array<Vector3f> other(kMemTempAlloc);
    dynamic_array<Vector3f> merged(kMemTempAlloc);
    for (size_t d = 0; d < m_Polygons.size(); ++d)
    {
        GetPolygonPositions(m_Polygons[d], current);
        for (size_t i = m_Polygons.size() - 1; i > d; --i)
        {
            if (m_PolygonSources[i] != m_PolygonSources[d])
                continue;
            GetPolygonPositions(m_Polygons[i], other);
            if (MergeConvexPolygons(merged, current, other))
            {
                current.assign(merged.begin(), merged.end());
                m_Polygons.erase(m_Polygons.begin() + i);
                m_PolygonSources.erase(m_PolygonSources.begin() + i);
            }
            // With six vertices even a triangle would make 6 + 3 - 2 = 7, so no further merge can
            // succeed.
            if (current.size() >= size_t(kMaxCarvePolygonVertices))
                break;
        }
        m_Polygons[d] = MakeWeldedPolygon(current, 1);
    }
}

// The order matters. Collapsing welds vertices and so creates repeats; dropping repeats can remove
// polygons and leave vertices unused; linking comes last because it stores polygon indices, which
// every removal may change.
void CarveMesh::Tidy()
{
    RemoveDegeneratePolygons();
    RemoveRepeatedVertices();
    CompactVertices();
    ConnectNeighbours();
}

void CarveMesh::RemoveDegeneratePolygons()
{
    // Compared with squared values below, this asks that twice the x-z area exceed 0.01 epsilon
    // times the longest reach from vertex 0. With epsilon 0.1 and a reach of 10 the bound is 0.01:
    // a triangle 0.002 high has 0.02 and stays, one 0.0005 high has 0.005 and goes.
    const float sliver = 0.01f * m_Epsilon * 0.01f * m_Epsilon;
    size_t i = 0;
    while (i < m_Polygons.size())
    {
        const CarvePolygon& polygon = m_Polygons[i];
        const uint8_t n = polygon.m_VertexCount;
        bool keep = false;
        if (n > 2)
        {
            const Vector3f& v0 = m_Vertices[polygon.m_Vertices[0]];
            // Sums twice the signed x-z area over a fan from vertex 0, so a polygon that is
            // vertical or wound the wrong way fails the positive test too.
            float area = 0.0f;
            float extent = 0.0f;
            for (uint8_t k = 2; k < n; ++k)
            {
                const Vector3f a = m_Vertices[polygon.m_Vertices[k - 1]] - v0;
                const Vector3f b = m_Vertices[polygon.m_Vertices[k]] - v0;
                area += a.z * b.x - a.x * b.z;
                extent = std::max(extent, std::max(SqrMagnitude(a), SqrMagnitude(b)));
            }
            keep = area > 0.0f && sliver * extent < area * area;
        }
        if (keep)
            ++i;
        else
            CollapsePolygon(i);
    }
}

// Removes a degenerate polygon and welds its short edges first, so that its neighbours close over
// the gap. For a needle with sides 5, 5 and 0.01 and epsilon 0.05, the ends of the short side
// become one vertex, and the polygons along the long sides then share an edge.
void CarveMesh::CollapsePolygon(size_t index)
{
    uint16_t vertices[kMaxCarvePolygonVertices];
    float lengths[kMaxCarvePolygonVertices];
    size_t n = std::min<size_t>(m_Polygons[index].m_VertexCount, kMaxCarvePolygonVertices);
    for (size_t k = 0; k < n; ++k)
        vertices[k] = m_Polygons[index].m_Vertices[k];
    for (size_t k = 0; k < n; ++k)
        lengths[k] = SqrMagnitude(m_Vertices[vertices[(k + 1) % n]] - m_Vertices[vertices[k]]);
    const float limit = m_Epsilon * m_Epsilon;
    while (n > 2)
    {
        size_t shortest = 0;
        for (size_t k = 1; k < n; ++k)
            if (lengths[k] < lengths[shortest])
                shortest = k;
        // Vertices farther apart than epsilon are not welded, as that would visibly move the
        // neighbours; the polygon is still removed below.
        if (lengths[shortest] > limit)
            break;
        // The local list keeps the indices as copied: the welds change the mesh's
        // polygons (this one's record included), not the list being walked.
        const uint16_t a = vertices[shortest];
        const uint16_t b = vertices[shortest + 1 == n ? 0 : shortest + 1];
        if (a != b)
            ReplaceVertex(a, b);
        for (size_t k = shortest; k + 1 < n; ++k)
        {
            vertices[k] = vertices[k + 1];
            lengths[k] = lengths[k + 1];
        }
        --n;
    }
    RemovePolygon(index);
}

void CarveMesh::RemoveRepeatedVertices()
{
    size_t i = 0;
    while (i < m_Polygons.size())
    {
        CarvePolygon& polygon = m_Polygons[i];
        size_t n = polygon.m_VertexCount;
        size_t l = 0;
        while (l < n && n > 0)
        {
            // The last vertex is compared with the first as well: 5, 7, 9, 5 becomes 7, 9, 5.
            // After a removal the position stays, so a run of equal indices shrinks to one.
            const size_t m = l + 1 == n ? 0 : l + 1;
            if (m != l && polygon.m_Vertices[m] == polygon.m_Vertices[l])
            {
                for (size_t k = m; k + 1 < n; ++k)
                {
                    polygon.m_Vertices[k] = polygon.m_Vertices[k + 1];
                    polygon.m_Neighbours[k] = polygon.m_Neighbours[k + 1];
                }
                --n;
            }
            else
                ++l;
        }
        for (size_t k = n; k < size_t(kMaxCarvePolygonVertices); ++k)
        {
            polygon.m_Vertices[k] = 0;
            polygon.m_Neighbours[k] = 0;
        }
        // A polygon that lost a vertex no longer fits its source's detail, whose corners
        // name the source's vertices by position: it is written as a carved one.
        if (n != polygon.m_VertexCount)
            polygon.m_Carved = 1;
        polygon.m_VertexCount = uint8_t(n);
        // Fewer than three corners enclose no area. The removal refills this slot, so the index
        // stays for the polygon moved in.
        if (n < 3)
            RemovePolygon(i);
        else
            ++i;
    }
}

// Renumbers vertices in the order polygons first use them and drops the rest. The weld grid's
// chains keep the old numbering, so welding must be finished before this runs.
void CarveMesh::CompactVertices()
{
    dynamic_array<int32_t> remap(m_Vertices.size(), -1, kMemTempAlloc);
    dynamic_array<Vector3f> compacted(kMemTempAlloc);
    compacted.reserve(m_Vertices.size());
    for (CarvePolygon& polygon : m_Polygons)
        for (uint8_t k = 0; k < polygon.m_VertexCount; ++k)
        {
            int32_t& target = remap[polygon.m_Vertices[k]];
            if (target == -1)
            {
                target = int32_t(compacted.size());
                compacted.push_back(m_Vertices[polygon.m_Vertices[k]]);
            }
            polygon.m_Vertices[k] = uint16_t(target);
        }
    m_Vertices.assign(compacted.begin(), compacted.end());
}

// Pairs edges in two passes and relies on polygons being wound alike: a shared edge runs from
// lower to higher index in one polygon and back in the other. The first pass records the rising
// ones in chains by lower vertex, the second looks up the falling ones. With 3 to 7 in polygon 0
// and 7 to 3 in polygon 1, the second searches the chain of vertex 3 and fills in polygon 1.
void CarveMesh::BuildEdges(dynamic_array<CarveEdge>& edges) const
{
    edges.clear();
    edges.reserve(m_Polygons.size() * kMaxCarvePolygonVertices);
    // Chains in 32 bits: a mesh of more than 65,535 edges still pairs them all.
    dynamic_array<int32_t> heads(m_Vertices.size(), -1, kMemTempAlloc);
    dynamic_array<int32_t> next(kMemTempAlloc);
    next.reserve(m_Polygons.size() * kMaxCarvePolygonVertices);
    for (size_t p = 0; p < m_Polygons.size(); ++p)
    {
        const CarvePolygon& polygon = m_Polygons[p];
        const size_t n = polygon.m_VertexCount;
        for (size_t s = 0; s < n; ++s)
        {
            const size_t k = s == 0 ? n - 1 : s - 1; // edges n-1, 0, 1, ..., n-2
            const uint16_t v0 = polygon.m_Vertices[k];
            const uint16_t v1 = polygon.m_Vertices[k + 1 == n ? 0 : k + 1];
            if (v0 < v1)
            {
                edges.push_back(CarveEdge{v0, v1, uint16_t(p), 0xFFFF, uint16_t(k), 0xFFFF});
                next.push_back(heads[v0]);
                heads[v0] = int32_t(edges.size() - 1);
            }
        }
    }
    for (size_t p = 0; p < m_Polygons.size(); ++p)
    {
        const CarvePolygon& polygon = m_Polygons[p];
        const size_t n = polygon.m_VertexCount;
        for (size_t s = 0; s < n; ++s)
        {
            const size_t k = s == 0 ? n - 1 : s - 1;
            const uint16_t v0 = polygon.m_Vertices[k];
            const uint16_t v1 = polygon.m_Vertices[k + 1 == n ? 0 : k + 1];
            // Rising edges were recorded already. A falling edge without a partner gets no record
            // at all, so the list is not a full set of border edges.
            if (v0 <= v1)
                continue;
            for (int32_t e = heads[v1]; e != -1; e = next[size_t(e)])
                if (edges[size_t(e)].m_Vertex0 == v1 && edges[size_t(e)].m_Vertex1 == v0)
                {
                    edges[size_t(e)].m_Polygon1 = uint16_t(p);
                    edges[size_t(e)].m_Edge1 = uint16_t(k);
                    break;
                }
        }
    }
}

void CarveMesh::ConnectNeighbours()
{
    dynamic_array<CarveEdge> edges(kMemTempAlloc);
    BuildEdges(edges);
    for (const CarveEdge& edge : edges)
    {
        // The edge number tells an unmatched record apart, since a real one is below six and
        // cannot equal 0xFFFF.
        if (edge.m_Edge1 == 0xFFFF)
            continue;
        // Stored as index + 1 because 0 means no neighbour: polygons 0 and 4 sharing an edge get 5
        // and 1. Unmatched edges are not written and keep what they held.
        m_Polygons[edge.m_Polygon0].m_Neighbours[edge.m_Edge0] = uint16_t(edge.m_Polygon1 + 1);
        m_Polygons[edge.m_Polygon1].m_Neighbours[edge.m_Edge1] = uint16_t(edge.m_Polygon0 + 1);
    }
}
