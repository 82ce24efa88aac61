// Construction of b2PolygonShape records: hull, boxes and segment stand-ins.
#include "Modules/physics2d/engine/b2Shape.h"

// Turns the edge a quarter turn clockwise, which points outward when the vertices run
// counter-clockwise: an edge of (2, 0) becomes (0, -2) and then (0, -1). The two points must
// differ, or there is no direction to normalize.
static b2Vec2 PolygonFaceNormal(const b2Vec2& from, const b2Vec2& to)
{
    b2Vec2 e = to - from;
    b2Vec2 n(e.y, -e.x);
    n.Normalize();
    return n;
}

// Welds the first min(count, 8) points in order; returns the number retained.
static int32_t WeldPolygonPoints(const b2Vec2* points, int32_t count, b2Vec2* retained)
{
    int32_t n = count < b2_maxPolygonVertices ? count : b2_maxPolygonVertices;
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        bool unique = true;
        for (int32_t j = 0; j < kept; ++j)
        {
            // Compares with the points already kept, not with the previous input, so the first of
            // a cluster wins. With a weld distance w, points at 0, 0.6w and 1.2w on a line keep
            // the first and the third: the second is dropped and no longer counts.
            if ((points[i] - retained[j]).LengthSquared() < b2_weldDistanceSquared)
            {
                unique = false;
                break;
            }
        }
        if (unique)
            retained[kept++] = points[i];
    }
    return kept;
}

// Gift wrapping from the rightmost, lowest point; the hull indices into points go to
// hull. Returns the hull size, or -1 when it does not close within 8 points.
static int32_t WrapPolygonHull(const b2Vec2* points, int32_t count, int32_t* hull)
{
    // The rightmost point, the lower one on a tie, is sure to be a corner of the hull, so the walk
    // can begin and end there.
    int32_t start = 0;
    for (int32_t i = 1; i < count; ++i)
    {
        if (points[i].x > points[start].x || (points[i].x == points[start].x && points[i].y < points[start].y))
            start = i;
    }
    int32_t size = 0;
    int32_t current = start;
    for (;;)
    {
        // Tested before the write, so hull never gets a ninth entry. A proper hull of 8 has
        // already returned below, when the walk came back to start.
        if (size == b2_maxPolygonVertices)
            return -1;
        hull[size++] = current;
        int32_t candidate = 0;
        for (int32_t j = 1; j < count; ++j)
        {
            // The search may begin on the current point itself, which gives no direction to
            // compare against, so the next index replaces it unconditionally.
            if (candidate == current)
            {
                candidate = j;
                continue;
            }
            b2Vec2 r = points[candidate] - points[current];
            b2Vec2 v = points[j] - points[current];
            float c = b2Cross(r, v);
            // A negative cross product puts j to the right of the line to candidate, so the final
            // pick has no point on its right and the hull runs counter-clockwise. On a tie the
            // farther point wins: from (0, 0), point (2, 0) replaces (1, 0), which drops vertices
            // in the middle of an edge.
            if (c < 0.0f || (c == 0.0f && v.LengthSquared() > r.LengthSquared()))
                candidate = j;
        }
        current = candidate;
        if (current == start)
            return size;
    }
}

// Reads points only while welding into a local copy and writes the members once the hull has
// passed its checks. Input that yields no usable hull gives a box of 2 by 2 around the origin
// instead of an error.
void b2PolygonShape::Set(const b2Vec2* points, int32_t count)
{
    if (count < 3)
    {
        SetBox(1.0f, 1.0f);
        return;
    }
    b2Vec2 retained[b2_maxPolygonVertices];
    int32_t kept = WeldPolygonPoints(points, count, retained);
    int32_t hull[b2_maxPolygonVertices];
    int32_t hullSize = kept < 3 ? -1 : WrapPolygonHull(retained, kept, hull);
    if (hullSize < 3)
    {
        SetBox(1.0f, 1.0f);
        return;
    }

    // The plain average of the vertices serves as apex for a fan of triangles; a nearby apex keeps
    // the products small and so limits rounding.
    b2Vec2 s;
    for (int32_t i = 0; i < hullSize; ++i)
        s += retained[hull[i]];
    s *= 1.0f / float(hullSize);
    b2Vec2 weighted;
    float area = 0.0f;
    // Sums the triangle centroids weighted by area. For the square from (0, 0) to (2, 2) the apex
    // is (1, 1), four triangles of area 1 add up to a weighted sum of (4, 4), and dividing by 4
    // gives the center (1, 1).
    for (int32_t i = 0; i < hullSize; ++i)
    {
        const b2Vec2& p1 = retained[hull[i]];
        const b2Vec2& p2 = retained[hull[i + 1 < hullSize ? i + 1 : 0]];
        float triangleArea = 0.5f * b2Cross(p1 - s, p2 - s);
        area += triangleArea;
        weighted += (triangleArea / 3.0f) * (s + p1 + p2);
    }
    // Points all on one line wrap into a hull without area: the unit box, as for
    // fewer than three points.
    if (std::fabs(area) <= b2_epsilon)
    {
        SetBox(1.0f, 1.0f);
        return;
    }

    m_pointCount = hullSize;
    for (int32_t i = 0; i < hullSize; ++i)
        m_points[i] = retained[hull[i]];
    // Needs a loop of its own, since normal i reads vertex i + 1 and the last one reads vertex 0.
    for (int32_t i = 0; i < hullSize; ++i)
        m_faceNormals[i] = PolygonFaceNormal(m_points[i], m_points[i + 1 < hullSize ? i + 1 : 0]);
    m_center = (1.0f / std::fabs(area)) * weighted;
}

// Takes half extents: 1 and 2 give a box 2 wide and 4 high. Vertices run counter-clockwise for
// positive extents, and normal i belongs to the edge from vertex i to i + 1.
void b2PolygonShape::SetBox(float hx, float hy)
{
    m_pointCount = 4;
    m_points[0].Set(-hx, -hy);
    m_points[1].Set(hx, -hy);
    m_points[2].Set(hx, hy);
    m_points[3].Set(-hx, hy);
    m_faceNormals[0].Set(0.0f, -1.0f);
    m_faceNormals[1].Set(1.0f, 0.0f);
    m_faceNormals[2].Set(0.0f, 1.0f);
    m_faceNormals[3].Set(-1.0f, 0.0f);
    m_center.SetZero();
}

void b2PolygonShape::SetOrientedBox(float hx, float hy, const b2Vec2& center, float angle)
{
    // Fills in the upright box first, as the loop below turns the vertices and normals in place.
    // Normals are directions, so they are rotated but not moved by center.
    SetBox(hx, hy);
    b2Rot q(angle);
    for (int32_t i = 0; i < 4; ++i)
    {
        m_points[i] = center + b2Rotate(q, m_points[i]);
        m_faceNormals[i] = b2Rotate(q, m_faceNormals[i]);
    }
    m_center = center;
}

void b2PolygonShape::SetSegment(const b2Vec2& a, const b2Vec2& b)
{
    m_pointCount = 2;
    m_points[0] = a;
    m_points[1] = b;
    m_center = 0.5f * (a + b);
    // The segment has two opposite faces: from (0, 0) to (2, 0) the normals are (0, -1) and (0,
    // 1).
    m_faceNormals[0] = PolygonFaceNormal(a, b);
    m_faceNormals[1] = -m_faceNormals[0];
}

bool b2PolygonShape::IsValidHull(const b2Vec2* points, int32_t count)
{
    // A list of more than 8 points is refused here, whereas Set would quietly use its first 8.
    if (count < 3 || count > b2_maxPolygonVertices)
        return false;
    b2Vec2 retained[b2_maxPolygonVertices];
    int32_t kept = WeldPolygonPoints(points, count, retained);
    if (kept < 3)
        return false;
    int32_t hull[b2_maxPolygonVertices];
    int32_t hullSize = WrapPolygonHull(retained, kept, hull);
    if (hullSize < 0)
        return false;
    for (int32_t k = 0; k < hullSize; ++k)
    {
        if ((points[(k + 1) % hullSize] - points[k]).LengthSquared() <= b2_epsilonSquared)
            return false;
    }
    b2Vec2 c;
    for (int32_t i = 0; i < count; ++i)
        c += points[i];
    c *= 1.0f / float(count);
    float area = 0.0f;
    for (int32_t i = 0; i < count; ++i)
        area += 0.5f * b2Cross(points[i] - c, points[i + 1 < count ? i + 1 : 0] - c);
    // The sign of the area depends on the winding, so taking the magnitude accepts both
    // directions.
    return std::fabs(area) > b2_epsilon;
}
