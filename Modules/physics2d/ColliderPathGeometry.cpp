/*
 * Turns 2D paths into convex polygon shapes for colliders and converts paths between floats and
 * Clipper-style integers so that outlines can be united. GeneratePolygonShapes is the main route:
 * it transforms and thins each path, has GLU triangulate the contours with odd winding, merges
 * triangles greedily into convex pieces, and makes one shape from each piece that passes
 * IsValidPolygonShape. TessellateTriangles and TessellateConvexPieces are the middle steps of that
 * route and exchange flat index and count lists. The integer functions stand apart: paths go in
 * through ConvertToIntPaths, through a Clipper union, and back through ConvertFromIntPaths. No
 * state outlives a call.
 */
#include "Modules/physics2d/ColliderPathGeometry.h"

#include "Modules/physics2d/Collider2D.h"
#include "Modules/physics2d/engine/b2Shape.h"
#include "Runtime/sprites/Polygon2D.h"

#include <GL/glu.h>
#include <polyclipping/clipper.hpp>

#include <cmath>
#include <cstring>

namespace
{
// Bounds the merge, the fixed arrays and the points IsValidPolygonShape accepts. The vertices end
// up in b2PolygonShape::Set, so it must not exceed what that takes.
constexpr int32_t kMaxPieceVertices = 8;
// The area a polygon must exceed to count as valid.
constexpr float kPathEpsilon = 1.1920929e-7f;
// Paths up to this many points are transformed on the stack (about 2,000 bytes).
constexpr size_t kPathStackPoints = 250;

// Positive when b lies counter-clockwise of a: (1, 0) and (0, 1) give 1, swapped they give -1. The
// winding, convexity and hull tests below all rest on this sign.
float PathCross(const Vector2f& a, const Vector2f& b)
{
    return a.x * b.y - a.y * b.x;
}

// Stays squared to save the root, so thresholds compared with it must be squared too: a tolerance
// of 0.1 is passed as 0.01.
float PathDistanceSquared(const Vector2f& a, const Vector2f& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// One GLU tessellation: the input vertices and the ones its combine step adds, and
// the triangles it emits as vertex indices (edge flags on, so only triangles).
struct Tessellation
{
    // Refers to points by index rather than by pointer, so the vector may reallocate when the
    // combine step appends to it.
    PathScratch<Vector2f> vertices;
    PathScratch<int32_t> triangles;
    bool failed = false;

    // The data pointer is not an address but the vertex index cast to a pointer, as given to
    // gluTessVertex or returned by OnCombine.
    static void GLAPIENTRY OnVertex(void* data, void* self)
    {
        static_cast<Tessellation*>(self)->triangles.push_back(int32_t(reinterpret_cast<intptr_t>(data)));
    }
    // Empty because registering it is what has the effect. With fans or strips in the output,
    // MergeTriangles could not read the indices in threes.
    static void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}
    // Called where contours cross or points coincide. The new point goes after the inputs, so with
    // 8 input points the first combined one gets index 8. The source vertices and weights are
    // ignored because a vertex carries nothing but its position.
    static void GLAPIENTRY OnCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* self)
    {
        Tessellation& t = *static_cast<Tessellation*>(self);
        t.vertices.push_back(Vector2f(float(coords[0]), float(coords[1])));
        *out = reinterpret_cast<void*>(intptr_t(t.vertices.size() - 1));
    }
    // GLU reports errors only through this callback, so the flag is kept until TessellateTriangles
    // reads it after the polygon ends.
    static void GLAPIENTRY OnError(GLenum, void* self) { static_cast<Tessellation*>(self)->failed = true; }
};

// A convex piece under construction: vertex indices, counter-clockwise.
struct Piece
{
    int32_t indices[kMaxPieceVertices];
    int32_t count;
    bool alive;
};

// Direction matters: 1 -> 2 and 2 -> 1 are different keys. Two counter-clockwise neighbours hold
// their shared edge in opposite directions, so the neighbour is found by looking up the reversed
// edge.
uint64_t EdgeKey(int32_t from, int32_t to)
{
    return (uint64_t(uint32_t(from)) << 32) | uint32_t(to);
}

// Directed edge -> the piece last given it. Insert-only open addressing; an entry
// may name a piece that has since been merged away or reshaped, so every lookup is
// checked against the piece itself.
class EdgeOwners
{
public:
    explicit EdgeOwners(size_t edges)
    {
        // A power of two, so that the mask can stand in for a modulus, and at least twice the
        // expected edges: 600 edges give 2048 slots. The spare slots keep probe runs short and
        // guarantee an empty slot, without which the probing loops would not end on a missing key.
        size_t capacity = 16;
        while (capacity < edges * 2)
            capacity *= 2;
        m_Keys.assign(capacity, kEmpty);
        m_Owners.resize(capacity);
        m_Mask = capacity - 1;
    }
    // Setting a key again replaces its owner, which is how a merged piece takes over edges.
    void Set(uint64_t key, int32_t owner)
    {
        size_t slot = Slot(key);
        while (m_Keys[slot] != kEmpty && m_Keys[slot] != key)
            slot = (slot + 1) & m_Mask;
        m_Keys[slot] = key;
        m_Owners[slot] = owner;
    }
    // Probes from the key's slot to the first empty one; -1 means that no piece was ever given the
    // edge, as on the outer boundary.
    int32_t Find(uint64_t key) const
    {
        for (size_t slot = Slot(key); m_Keys[slot] != kEmpty; slot = (slot + 1) & m_Mask)
            if (m_Keys[slot] == key)
                return m_Owners[slot];
        return -1;
    }

private:
    // Would need both indices to be -1; vertex indices are never negative, so no real edge
    // collides with it.
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    size_t Slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> 32) & m_Mask; }
    PathScratch<uint64_t> m_Keys;
    PathScratch<int32_t> m_Owners;
    size_t m_Mask = 0;
};

// Expects counter-clockwise order and rejects a ring at its first right turn. Collinear points
// give 0 and pass, so a piece may keep vertices in the middle of a straight side.
bool IsConvexRing(const PathScratch<Vector2f>& vertices, const int32_t* ring, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const Vector2f& a = vertices[size_t(ring[i])];
        const Vector2f& b = vertices[size_t(ring[(i + 1) % count])];
        const Vector2f& c = vertices[size_t(ring[(i + 2) % count])];
        if (PathCross(Vector2f(b.x - a.x, b.y - a.y), Vector2f(c.x - b.x, c.y - b.y)) < 0.0f)
            return false;
    }
    return true;
}

// Greedy merge of neighbouring triangles across shared edges while the union stays
// convex and within 8 vertices.
void MergeTriangles(const PathScratch<Vector2f>& vertices, const PathScratch<int32_t>& triangles, PathScratch<Piece>& pieces)
{
    const size_t triangleCount = triangles.size() / 3;
    // The list keeps this size from here on; absorbed pieces are only marked dead. The references
    // held during the merge and the indices stored in the edge table therefore stay valid.
    pieces.resize(triangleCount);
    // Merged pieces add edges of their own: room for twice the triangles' edges.
    EdgeOwners owner(triangleCount * 6);
    for (size_t t = 0; t < triangleCount; ++t)
    {
        Piece& piece = pieces[t];
        piece.count = 3;
        piece.alive = true;
        for (int32_t k = 0; k < 3; ++k)
            piece.indices[k] = triangles[t * 3 + size_t(k)];
        // GLU emits counter-clockwise triangles for the normal (0, 0, 1); make sure.
        const Vector2f& a = vertices[size_t(piece.indices[0])];
        const Vector2f& b = vertices[size_t(piece.indices[1])];
        const Vector2f& c = vertices[size_t(piece.indices[2])];
        // Swapping two corners reverses the winding: (0, 0), (0, 1), (1, 0) gives -1 and becomes
        // (0, 0), (1, 0), (0, 1). A clockwise triangle would break both the reversed-edge lookup
        // and the convexity test.
        if (PathCross(Vector2f(b.x - a.x, b.y - a.y), Vector2f(c.x - a.x, c.y - a.y)) < 0.0f)
            std::swap(piece.indices[1], piece.indices[2]);
        for (int32_t k = 0; k < 3; ++k)
            owner.Set(EdgeKey(piece.indices[k], piece.indices[(k + 1) % 3]), int32_t(t));
    }
    for (size_t p = 0; p < pieces.size(); ++p)
    {
        bool merged = true;
        // After a merge the ring has changed, so the scan starts again from its first edge; the
        // piece is finished when a full pass merges nothing.
        while (merged && pieces[p].alive)
        {
            merged = false;
            Piece& piece = pieces[p];
            for (int32_t k = 0; k < piece.count && !merged; ++k)
            {
                const int32_t from = piece.indices[k];
                const int32_t to = piece.indices[(k + 1) % piece.count];
                const int32_t otherIndex = owner.Find(EdgeKey(to, from));
                if (otherIndex < 0 || otherIndex == int32_t(p) || !pieces[size_t(otherIndex)].alive)
                    continue;
                Piece& other = pieces[size_t(otherIndex)];
                // The entry may be stale: the other piece must still hold the edge
                // to -> from; its ring is walked from `from` round to `to`.
                int32_t start = -1;
                for (int32_t i = 0; i < other.count && start < 0; ++i)
                    if (other.indices[i] == to && other.indices[(i + 1) % other.count] == from)
                        start = (i + 1) % other.count;
                if (start < 0)
                    continue;
                // The two ends of the shared edge are in both rings and count once: 5 and 5
                // vertices make 8, which fits, while 6 and 5 make 9, which does not.
                if (piece.count + other.count - 2 > kMaxPieceVertices)
                    continue;
                // Splices the other ring in between `from` and `to`. With piece 0, 1, 2 and other
                // 2, 1, 3 sharing the edge 1 -> 2, the first loop writes 0, 1, the second 3 and
                // the third 2, giving 0, 1, 3, 2. The result is built aside so that a union that
                // is not convex leaves both pieces untouched.
                int32_t ring[kMaxPieceVertices * 2];
                int32_t count = 0;
                for (int32_t i = 0; i <= k; ++i)
                    ring[count++] = piece.indices[i];
                for (int32_t i = 1; i < other.count - 1; ++i)
                    ring[count++] = other.indices[(start + i) % other.count];
                for (int32_t i = k + 1; i < piece.count; ++i)
                    ring[count++] = piece.indices[i];
                if (!IsConvexRing(vertices, ring, count))
                    continue;
                other.alive = false;
                std::memcpy(piece.indices, ring, sizeof(int32_t) * size_t(count));
                piece.count = count;
                // Hands the edges taken from the absorbed piece to this one. Otherwise lookups
                // from neighbours would reach a dead piece and miss the merge.
                for (int32_t i = 0; i < count; ++i)
                    owner.Set(EdgeKey(piece.indices[i], piece.indices[(i + 1) % count]), int32_t(p));
                merged = true;
            }
        }
    }
}
} // namespace

// Appends one integer path per input path, even for empty ones, and keeps what `out` already
// holds. The offset is added before the matrix, so it is scaled and rotated with the points; z is
// taken as 0.
void ConvertToIntPaths(const Polygon2D& paths, ColliderIntPaths& out, const Matrix4x4f& matrix, const Vector2f& offset)
{
    out.reserve(out.size() + paths.GetPathCount());
    for (size_t p = 0; p < paths.GetPathCount(); ++p)
    {
        const dynamic_array<Vector2f>& path = paths.GetPath(p);
        ColliderIntPath converted(path.size());
        for (size_t i = 0; i < path.size(); ++i)
        {
            const float qx = path[i].x + offset.x;
            const float qy = path[i].y + offset.y;
            const float x = matrix.Get(0, 0) * qx + matrix.Get(0, 1) * qy + matrix.Get(0, 3);
            const float y = matrix.Get(1, 0) * qx + matrix.Get(1, 1) * qy + matrix.Get(1, 3);
            // The cast drops the fraction towards zero: a scaled 12.9 becomes 12 and -12.9 becomes
            // -12.
            converted[i].X = int64_t(x * kColliderIntScale);
            converted[i].Y = int64_t(y * kColliderIntScale);
        }
        out.push_back(std::move(converted));
    }
}

// Replaces the contents of `out`. The scale is a multiplier, so undoing ConvertToIntPaths takes
// the reciprocal of its scale.
void ConvertFromIntPaths(const ColliderIntPaths& in, Polygon2D& out, float scale)
{
    out.SetPathCount(int64_t(in.size()));
    for (size_t p = 0; p < in.size(); ++p)
    {
        dynamic_array<Vector2f>& path = out.m_Paths[p];
        path.resize_uninitialized(in[p].size());
        for (size_t i = 0; i < in[p].size(); ++i)
            path[i] = Vector2f(float(in[p][i].X) * scale, float(in[p][i].Y) * scale);
    }
}

namespace
{
void CopyClipperPaths(const ClipperLib::Paths& in, ColliderIntPaths& out)
{
    out.clear();
    out.resize(in.size());
    for (size_t p = 0; p < in.size(); ++p)
    {
        out[p].reserve(in[p].size());
        for (const ClipperLib::IntPoint& point : in[p])
            out[p].push_back(ColliderIntPoint{point.X, point.Y});
    }
}
} // namespace

// Merges the paths of all the lists into one set of outlines. With evenOdd false, two overlapping
// squares wound the same way become one outline; with it true, their overlap becomes a hole. The
// inputs are copied into Clipper before `out` is cleared, so `out` may also be one of the lists.
void UniteIntPaths(const ColliderIntPaths* const* lists, size_t listCount, ColliderIntPaths& out, bool evenOdd)
{
    ClipperLib::Clipper clipper;
    ClipperLib::Path subject;
    for (size_t l = 0; l < listCount; ++l)
        for (const ColliderIntPath& path : *lists[l])
        {
            // Fewer than three points enclose no area and cannot form a closed path.
            if (path.size() < 3)
                continue;
            subject.clear();
            subject.reserve(path.size());
            for (const ColliderIntPoint& point : path)
                subject.emplace_back(point.X, point.Y);
            clipper.AddPath(subject, ClipperLib::ptSubject, true);
        }
    ClipperLib::Paths united;
    const ClipperLib::PolyFillType fill = evenOdd ? ClipperLib::pftEvenOdd : ClipperLib::pftNonZero;
    clipper.Execute(ClipperLib::ctUnion, united, fill, fill);
    CopyClipperPaths(united, out);
}

// A union by non-zero winding, which also resolves self-crossings, followed by a clean-up of
// nearly coincident and nearly collinear vertices. `out` is written last, so it may be the same
// object as `in`.
void UnionAndCleanPaths(const ColliderIntPaths& in, ColliderIntPaths& out)
{
    ClipperLib::Paths subject(in.size());
    for (size_t p = 0; p < in.size(); ++p)
    {
        subject[p].reserve(in[p].size());
        for (const ColliderIntPoint& point : in[p])
            subject[p].emplace_back(point.X, point.Y);
    }
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    ClipperLib::Paths united;
    clipper.Execute(ClipperLib::ctUnion, united, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    // The distance is in integer units, just above the square root of 2, so neighbours one unit
    // apart on both axes are merged. A path that collapses stays in the list as an empty one, so
    // readers of the result must accept empty paths.
    ClipperLib::CleanPolygons(united, 1.415);
    out.clear();
    out.resize(united.size());
    for (size_t p = 0; p < united.size(); ++p)
    {
        out[p].reserve(united[p].size());
        for (const ClipperLib::IntPoint& point : united[p])
            out[p].push_back(ColliderIntPoint{point.X, point.Y});
    }
}

// Writes at most one point per input point, so `out` needs room for path.size() entries. Returns
// the number written, or 0 if the path is unusable.
int32_t TransformPathPoints(const dynamic_array<Vector2f>& path, const Matrix4x4f& matrix, const Vector2f& offset, Vector2f* out,
    float minDistanceSquared)
{
    int32_t written = 0;
    for (const Vector2f& point : path)
    {
        const Vector3f p = matrix.MultiplyPoint3(Vector3f(point.x + offset.x, point.y + offset.y, 0.0f));
        // One bad point discards the whole path, since leaving it out would change the outline.
        // The limit is on the squared length, so points more than 1,000,000 units from the origin
        // are refused.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || p.x * p.x + p.y * p.y + p.z * p.z > 1e12f)
            return 0;
        // Turns matrix rounding noise around an axis into an exact 0.
        const Vector2f q(std::fabs(p.x) < 0.0000011920929f ? 0.0f : p.x, std::fabs(p.y) < 0.0000011920929f ? 0.0f : p.y);
        // Compares with the last point kept, not the last one read, so short steps add up. With a
        // squared tolerance of 0.01, x values 0, 0.05, 0.12 keep 0 and 0.12.
        if (written == 0 || PathDistanceSquared(out[written - 1], q) > minDistanceSquared)
            out[written++] = q;
    }
    return written;
}

// Judges the points without changing them: it welds close ones, wraps a convex hull round the
// rest, and requires at least three corners, no tiny side and a finite area above kPathEpsilon.
// The order of the points does not matter.
bool IsValidPolygonShape(const Vector2f* points, int32_t count, float minDistanceSquared)
{
    if (count < 3 || count > kMaxPieceVertices)
        return false;
    Vector2f kept[kMaxPieceVertices];
    int32_t keptCount = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        bool unique = true;
        // Tests against every point kept so far, so close points that are not neighbours are
        // welded as well.
        for (int32_t j = 0; j < keptCount && unique; ++j)
            unique = PathDistanceSquared(points[i], kept[j]) >= minDistanceSquared;
        if (unique)
            kept[keptCount++] = points[i];
    }
    if (keptCount < 3)
        return false;
    // Gift wrapping from the rightmost point (lowest on ties).
    int32_t start = 0;
    // An extreme point is certain to be a hull corner; starting from an inner point, the wrap
    // would never return to its start.
    for (int32_t i = 1; i < keptCount; ++i)
        if (kept[i].x > kept[start].x || (kept[i].x == kept[start].x && kept[i].y < kept[start].y))
            start = i;
    int32_t hull[kMaxPieceVertices];
    int32_t hullCount = 0;
    int32_t current = start;
    for (;;)
    {
        // A hull of 8 corners closes before this is reached, so it stops only a wrap that rounding
        // has kept from returning to its start.
        if (hullCount == kMaxPieceVertices)
            return false;
        hull[hullCount++] = current;
        int32_t candidate = current == 0 ? 1 : 0;
        for (int32_t j = 0; j < keptCount; ++j)
        {
            if (j == current || j == candidate)
                continue;
            const Vector2f e(kept[candidate].x - kept[current].x, kept[candidate].y - kept[current].y);
            const Vector2f f(kept[j].x - kept[current].x, kept[j].y - kept[current].y);
            const float c = PathCross(e, f);
            // Moves to any point clockwise of the current candidate, which leaves all the others
            // on the left. Of collinear points the farther wins: from (0, 0), (2, 0) beats (1, 0),
            // so points inside a side are not corners.
            if (c < 0.0f || (c == 0.0f && f.x * f.x + f.y * f.y > e.x * e.x + e.y * e.y))
                candidate = j;
        }
        current = candidate;
        if (current == start)
            break;
    }
    // Points all on one line end here: the wrap goes to the far end and back, giving two corners.
    if (hullCount < 3)
        return false;
    Vector2f centre(0.0f, 0.0f);
    for (int32_t i = 0; i < hullCount; ++i)
    {
        const Vector2f& a = kept[hull[i]];
        const Vector2f& b = kept[hull[(i + 1) % hullCount]];
        // The limit is the square of kPathEpsilon. It matters when the caller's weld distance is
        // zero or smaller than this.
        if (PathDistanceSquared(a, b) <= 1.4210855e-14f)
            return false;
        centre = Vector2f(centre.x + a.x, centre.y + a.y);
    }
    // Measuring from the mean of the corners keeps the products small for a polygon far from the
    // origin. A unit square is four triangles of 0.25 each.
    centre = Vector2f(centre.x / float(hullCount), centre.y / float(hullCount));
    float area = 0.0f;
    for (int32_t i = 0; i < hullCount; ++i)
    {
        const Vector2f& a = kept[hull[i]];
        const Vector2f& b = kept[hull[(i + 1) % hullCount]];
        area += 0.5f * PathCross(Vector2f(a.x - centre.x, a.y - centre.y), Vector2f(b.x - centre.x, b.y - centre.y));
    }
    // The wrap runs counter-clockwise; the size is taken so that no order can hide an area.
    area = std::fabs(area);
    return area > kPathEpsilon && std::isfinite(area);
}

// Triangulates all the contours together, so by the odd rule a contour inside another cuts a hole
// whichever way it is wound. The outputs are replaced on success and left alone on failure.
bool TessellateTriangles(const PathScratch<PathScratch<Vector2f>>& contours, PathScratch<Vector2f>& vertices, PathScratch<int32_t>& triangles)
{
    Tessellation t;
    size_t total = 0;
    for (const PathScratch<Vector2f>& contour : contours)
        total += contour.size() >= 3 ? contour.size() : 0;
    if (total == 0)
        return false;
    t.vertices.reserve(total * 2);
    // Sized once before any pointer into it is handed to GLU, so the coordinates do not move while
    // the tessellation runs.
    PathScratch<GLdouble> coordinates(total * 3);
    GLUtesselator* tess = gluNewTess();
    if (tess == nullptr)
        return false;
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&Tessellation::OnVertex));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&Tessellation::OnEdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&Tessellation::OnCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&Tessellation::OnError));
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
    // Fixes the plane, so GLU need not work out a normal from the points and the winding comes out
    // consistent.
    gluTessNormal(tess, 0.0, 0.0, 1.0);
    gluTessBeginPolygon(tess, &t);
    size_t next = 0;
    for (const PathScratch<Vector2f>& contour : contours)
    {
        if (contour.size() < 3)
            continue;
        gluTessBeginContour(tess);
        for (const Vector2f& point : contour)
        {
            GLdouble* xyz = &coordinates[next * 3];
            xyz[0] = point.x;
            xyz[1] = point.y;
            xyz[2] = 0.0;
            t.vertices.push_back(point);
            // `next` equals the index of the point just pushed, because GLU runs the combine step
            // in gluTessEndPolygon, after all the inputs are in. A point appended in between would
            // shift every later index.
            gluTessVertex(tess, xyz, reinterpret_cast<void*>(intptr_t(next)));
            ++next;
        }
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    gluDeleteTess(tess);
    if (t.failed || t.triangles.size() < 3)
        return false;
    vertices = std::move(t.vertices);
    triangles = std::move(t.triangles);
    return true;
}

// Appends to both lists: each count says how many consecutive entries of `points` belong to one
// piece. Vertices shared by pieces are repeated, so a reader needs no index list.
bool TessellateConvexPieces(const PathScratch<PathScratch<Vector2f>>& contours, PathScratch<Vector2f>& points, PathScratch<int32_t>& counts)
{
    PathScratch<Vector2f> vertices;
    PathScratch<int32_t> triangles;
    if (!TessellateTriangles(contours, vertices, triangles))
        return false;
    PathScratch<Piece> merged;
    MergeTriangles(vertices, triangles, merged);
    const size_t before = counts.size();
    for (const Piece& piece : merged)
    {
        if (!piece.alive)
            continue;
        for (int32_t i = 0; i < piece.count; ++i)
            points.push_back(vertices[size_t(piece.indices[i])]);
        counts.push_back(piece.count);
    }
    return counts.size() > before;
}

// Appends to `shapes` and returns true if at least one was added. `errorState` must be a valid
// pointer; it is set when a piece is rejected and never cleared here, so it can be 2 even though
// the result is true.
bool GeneratePolygonShapes(dynamic_array<b2Shape*>& shapes, const Polygon2D& paths, const Matrix4x4f& matrix, const Vector2f& offset,
    int32_t* errorState, float distance)
{
    const float d2 = distance * distance;
    PathScratch<PathScratch<Vector2f>> contours;
    contours.reserve(paths.GetPathCount());
    Vector2f onStack[kPathStackPoints];
    PathScratch<Vector2f> onHeap;
    for (size_t p = 0; p < paths.GetPathCount(); ++p)
    {
        const dynamic_array<Vector2f>& path = paths.GetPath(p);
        if (path.size() < 3)
            continue;
        Vector2f* buffer = onStack;
        if (path.size() > kPathStackPoints)
        {
            onHeap.resize(path.size());
            buffer = onHeap.data();
        }
        const int32_t count = TransformPathPoints(path, matrix, offset, buffer, d2);
        // Copies the points out, which lets the next path reuse the same buffer.
        if (count >= 3)
            contours.emplace_back(buffer, buffer + count);
    }
    if (contours.empty())
        return false;
    PathScratch<Vector2f> points;
    PathScratch<int32_t> counts;
    if (!TessellateConvexPieces(contours, points, counts))
        return false;
    const size_t before = shapes.size();
    const Vector2f* piece = points.data();
    for (const int32_t pieceCount : counts)
    {
        Vector2f kept[kMaxPieceVertices];
        int32_t count = 0;
        // Thins again because the combine step can put new vertices close to existing ones.
        for (int32_t i = 0; i < pieceCount; ++i)
            if (count < kMaxPieceVertices && (count == 0 || PathDistanceSquared(kept[count - 1], piece[i]) > d2))
                kept[count++] = piece[i];
        // Advances before the checks, so that a rejected piece does not leave the next one reading
        // the wrong points.
        piece += pieceCount;
        if (count < 3 || !IsValidPolygonShape(kept, count, d2))
        {
            *errorState = 2;
            continue;
        }
        b2PolygonShape* polygon = static_cast<b2PolygonShape*>(NewPolygonShape());
        if (polygon == nullptr)
            continue;
        b2Vec2 vertices[kMaxPieceVertices];
        for (int32_t i = 0; i < count; ++i)
            vertices[i] = b2Vec2(kept[i].x, kept[i].y);
        // Receives the thinned points themselves, not the hull that IsValidPolygonShape worked
        // out.
        polygon->Set(vertices, count);
        shapes.push_back(polygon);
    }
    return shapes.size() > before;
}
