/*
 * Implements the five collision shapes: containment, ray casts, bounds, mass and copying. Capsule
 * helpers carry much of the work, since a rounded edge, chain link or polygon face is treated as a
 * capsule around its segment. Queries take a transform and either bring the input into shape space
 * or move the shape into world space. Copies live in a block allocator and must go back through
 * Destroy, which finds their size from the type tag. The skin is read from the global tuning on
 * each call, so changing it affects existing shapes too.
 */
#include "Modules/physics2d/engine/b2Shape.h"

#include "Modules/physics2d/engine/b2BlockAllocator.h"
#include "Modules/physics2d/engine/b2Segment.h"

#include <cstring>
#include <new>

float b2Skin()
{
    return g_b2Tuning.contactOffset;
}

float b2Shape::InnerRadius() const
{
    float skin = b2Skin();
    return m_radius <= skin ? m_radius : m_radius - skin;
}

// Each size must match what that class's Copy allocates, because Destroy releases blocks by it. A
// new shape type needs its case here; 0 means unknown.
int32_t b2Shape::SizeOfType(int32_t type)
{
    switch (type)
    {
        case b2ShapeType_Circle: return int32_t(sizeof(b2CircleShape));
        case b2ShapeType_Edge: return int32_t(sizeof(b2EdgeShape));
        case b2ShapeType_Polygon: return int32_t(sizeof(b2PolygonShape));
        case b2ShapeType_Chain: return int32_t(sizeof(b2ChainShape));
        case b2ShapeType_Capsule: return int32_t(sizeof(b2CapsuleShape));
        default: return 0;
    }
}

void b2Shape::Destroy(b2Shape* shape, b2BlockAllocator& allocator)
{
    if (shape == nullptr)
        return;
    // The size is looked up first, since m_type must not be read once the destructor has run.
    int32_t size = SizeOfType(shape->m_type);
    if (size == 0)
        return;
    shape->~b2Shape();
    allocator.Release(shape, size);
}

b2Vec2 b2ClosestPointOnSegment(const b2Vec2& p, const b2Vec2& a, const b2Vec2& b)
{
    b2Vec2 d = b - a;
    // A segment this short counts as a point, which also keeps the division below away from zero.
    float lengthSquared = d.LengthSquared();
    if (lengthSquared < b2_epsilonSquared)
        return a;
    float t = b2Clamp(b2Dot(p - a, d) / lengthSquared, 0.0f, 1.0f);
    return a + t * d;
}

// One-sided test against a segment whose front lies to the right of s1 towards s2. Values stay
// scaled by the segment length until a hit is certain. For s1 (0, 0), s2 (0, 2) and a ray from (3,
// 1) to (-1, 1): denominator = 8, a = 6, mu = 4, so it hits halfway along the segment at fraction
// 0.75.
bool b2RayFrontHitsSegment(b2RayHit* hit, const b2RayInput& input, const b2Vec2& s1, const b2Vec2& s2)
{
    b2Vec2 n(s2.y - s1.y, -(s2.x - s1.x));
    b2Vec2 d = input.p2 - input.p1;
    float denominator = -b2Dot(d, n);
    // Rejects rays that run parallel to the segment or come from behind; written this way round it
    // also rejects NaN.
    if (!(denominator > b2_segmentSlop))
        return false;
    b2Vec2 b = input.p1 - s1;
    float a = b2Dot(b, n);
    // Negative a means the ray starts behind the segment.
    if (a < 0.0f || a > input.maxFraction * denominator)
        return false;
    // mu / denominator is the position along the segment, 0 at s1 and 1 at s2. The small slop lets
    // a ray through at the very ends still count.
    float mu = -d.x * b.y + d.y * b.x;
    if (mu < -b2_segmentSlop * denominator || mu > denominator * (1.0f + b2_segmentSlop))
        return false;
    hit->fraction = a / denominator;
    n.Normalize();
    hit->normal = n;
    return true;
}

bool b2CapsuleContains(const b2Vec2& c1, const b2Vec2& c2, float radius, const b2Vec2& localPoint)
{
    b2Vec2 closest = b2ClosestPointOnSegment(localPoint, c1, c2);
    return (closest - localPoint).LengthSquared() <= radius * radius;
}

// Tries the straight side facing the ray's start, then the two round ends. Works in whatever space
// the ray and the centres share. A start inside the capsule gives no hit, and hit is written only
// when the result is true.
bool b2CapsuleCastRay(b2RayHit* hit, const b2RayInput& input, const b2Vec2& w1, const b2Vec2& w2, float radius)
{
    const b2Vec2 p1 = input.p1;
    if (b2CapsuleContains(w1, w2, radius, p1))
        return false;

    b2Vec2 d = w2 - w1;
    float a = d.LengthSquared();
    // v is the distance of p1 from the axis line times the axis length, and its sign tells the
    // side. Within radius of that line the ray can enter only through an end, so the sides are
    // skipped. Coinciding centres give 0 > 0 and skip them as well, which avoids dividing by zero.
    float v = b2Cross(d, w1 - p1);
    if (v * v > radius * radius * a)
    {
        // For w1 (0, -1), w2 (0, 1), radius 0.5 and a start at (3, 0), v is 6 and offset is (0.5,
        // 0), the side facing the start. On the other side the ends are swapped so that the normal
        // still points outwards.
        b2Vec2 offset = (radius / std::sqrt(a)) * b2Vec2(d.y, -d.x);
        bool sideHit = v < 0.0f ? b2RayFrontHitsSegment(hit, input, w2 - offset, w1 - offset)
                                : b2RayFrontHitsSegment(hit, input, w1 + offset, w2 + offset);
        if (sideHit)
            return true;
    }

    b2Vec2 rayD = input.p2 - p1;
    float f = rayD.LengthSquared();
    if (f < b2_epsilon)
        return false;
    b2Vec2 caps[2] = { w1, w2 };
    // The loop returns at the first end it hits, so the one nearer to the start goes first.
    if ((w2 - p1).LengthSquared() < (w1 - p1).LengthSquared())
    {
        caps[0] = w2;
        caps[1] = w1;
    }
    for (const b2Vec2& center : caps)
    {
        b2Vec2 s = p1 - center;
        float b = b2Dot(rayD, s);
        // Discriminant of the ray and circle equation; negative means the ray's line passes the
        // circle by.
        float k = b * b - (s.LengthSquared() - radius * radius) * f;
        if (k < 0.0f)
            continue;
        float t = -(b + std::sqrt(k));
        // t is still multiplied by f here, so it is compared with the scaled maximum and divided
        // only on a hit.
        if (t >= 0.0f && t <= input.maxFraction * f)
        {
            hit->fraction = t / f;
            b2Vec2 n = s + hit->fraction * rayD;
            n.Normalize();
            hit->normal = n;
            return true;
        }
    }
    return false;
}

void b2CapsuleBounds(b2AABB* box, const b2Vec2& w1, const b2Vec2& w2, float radius)
{
    b2Vec2 r(radius, radius);
    box->lower = b2Min(w1, w2) - r;
    box->upper = b2Max(w1, w2) + r;
}

// --- circle ---------------------------------------------------------------------------

b2Shape* b2CircleShape::Copy(b2BlockAllocator& allocator) const
{
    void* memory = allocator.Allocate(int32_t(sizeof(b2CircleShape)));
    // The allocator hands out raw memory, so the object is constructed in place before its members
    // are assigned. Copies of the other shapes do the same.
    b2CircleShape* copy = new (memory) b2CircleShape;
    *copy = *this;
    return copy;
}

bool b2CircleShape::ContainsPoint(const b2Transform& xf, const b2Vec2& point) const
{
    b2Vec2 center = b2TransformPoint(xf, m_p);
    return (point - center).LengthSquared() <= m_radius * m_radius;
}

bool b2CircleShape::CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t) const
{
    b2Vec2 center = b2TransformPoint(xf, m_p);
    b2Vec2 s = input.p1 - center;
    float b = s.LengthSquared() - m_radius * m_radius;
    b2Vec2 r = input.p2 - input.p1;
    float c = b2Dot(s, r);
    float rr = r.LengthSquared();
    // The smaller root is the entry point. For radius 1 at the origin and a ray from (-3, 0) to
    // (1, 0): b = 8, c = -12, rr = 16, sigma = 16, a = 8, so the fraction is 0.5 at x = -1. A
    // start inside makes b negative and then a negative, which is a miss.
    float sigma = c * c - rr * b;
    if (sigma < 0.0f || rr < b2_epsilon)
        return false;
    float a = -(c + std::sqrt(sigma));
    if (a >= 0.0f && a <= input.maxFraction * rr)
    {
        hit->fraction = a / rr;
        hit->normal = s + hit->fraction * r;
        hit->normal.Normalize();
        return true;
    }
    return false;
}

// The flag is ignored, because the radius is the circle itself and not a rounding added to it.
void b2CircleShape::ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t, bool) const
{
    b2Vec2 center = b2TransformPoint(xf, m_p);
    box->lower = b2Vec2(center.x - m_radius, center.y - m_radius);
    box->upper = b2Vec2(center.x + m_radius, center.y + m_radius);
}

void b2CircleShape::ComputeMassProperties(b2MassProperties* mass, float density) const
{
    mass->area = b2_pi * m_radius * m_radius;
    mass->mass = density * mass->area;
    mass->center = m_p;
    // Inertia about the body origin, not the circle's centre: the second term moves it there.
    // Radius 1, density 1 and centre (2, 0) give pi * (0.5 + 4).
    mass->inertia = mass->mass * (0.5f * m_radius * m_radius + b2Dot(m_p, m_p));
}

// --- edge -----------------------------------------------------------------------------

void b2EdgeShape::SetEndpoints(const b2Vec2& a, const b2Vec2& b)
{
    m_vertex1 = a;
    m_vertex2 = b;
    // While these flags are false, the old m_vertex0 and m_vertex3 values have no meaning and can
    // stay.
    m_hasVertex0 = false;
    m_hasVertex3 = false;
}

b2Shape* b2EdgeShape::Copy(b2BlockAllocator& allocator) const
{
    void* memory = allocator.Allocate(int32_t(sizeof(b2EdgeShape)));
    b2EdgeShape* copy = new (memory) b2EdgeShape;
    *copy = *this;
    return copy;
}

bool b2EdgeShape::ContainsPoint(const b2Transform& xf, const b2Vec2& point) const
{
    return b2CapsuleContains(m_vertex1, m_vertex2, m_radius, b2TransformPointBack(xf, point));
}

// A ray against an edge given in shape coordinates; shared by edges and chain children.
static bool EdgeCastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, const b2Vec2& v1, const b2Vec2& v2, float radius)
{
    float skin = b2Skin();
    // A radius within the skin is cast as a bare line. b2SegmentCrossing turns the normal towards
    // the start, so the edge is hit from both sides. Fractions are the same in both spaces, but
    // the normal has to be rotated back.
    if (radius <= skin)
    {
        b2Vec2 p1 = b2TransformPointBack(xf, input.p1);
        b2Vec2 p2 = b2TransformPointBack(xf, input.p2);
        b2Vec2 normal;
        float t = 0.0f;
        if (!b2SegmentCrossing(p1, p2, v1, v2, &normal, &t))
            return false;
        if (t > input.maxFraction)
            return false;
        hit->fraction = t;
        hit->normal = b2Rotate(xf.q, normal);
        return true;
    }
    return b2CapsuleCastRay(hit, input, b2TransformPoint(xf, v1), b2TransformPoint(xf, v2), radius - skin);
}

bool b2EdgeShape::CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t) const
{
    return EdgeCastRay(hit, input, xf, m_vertex1, m_vertex2, m_radius);
}

void b2EdgeShape::ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t, bool includeRadius) const
{
    b2CapsuleBounds(box, b2TransformPoint(xf, m_vertex1), b2TransformPoint(xf, m_vertex2), includeRadius ? InnerRadius() : 0.0f);
}

// An edge has no area, so it adds no mass whatever the density; its centre is still the midpoint.
void b2EdgeShape::ComputeMassProperties(b2MassProperties* mass, float) const
{
    mass->mass = 0.0f;
    mass->center = 0.5f * (m_vertex1 + m_vertex2);
    mass->inertia = 0.0f;
    mass->area = 0.0f;
}

// --- polygon --------------------------------------------------------------------------

b2Shape* b2PolygonShape::Copy(b2BlockAllocator& allocator) const
{
    void* memory = allocator.Allocate(int32_t(sizeof(b2PolygonShape)));
    b2PolygonShape* copy = new (memory) b2PolygonShape;
    *copy = *this;
    return copy;
}

bool b2PolygonShape::ContainsPoint(const b2Transform& xf, const b2Vec2& point) const
{
    b2Vec2 q = b2TransformPointBack(xf, point);
    float skin = b2Skin();
    bool thin = skin >= m_radius;
    // A point outside the polygon lies in the rounding when it is within the inner
    // radius of one of the faces it is in front of. The nearest of those faces decides:
    // near a blunt corner the first one in order can be farther away than the next.
    bool outside = false;
    float nearestSquared = FLT_MAX;
    for (int32_t i = 0; i < m_pointCount; ++i)
    {
        if (b2Dot(m_faceNormals[i], q - m_points[i]) <= 0.0f)
            continue;
        // Without rounding, being in front of a single face already puts the point outside.
        if (thin)
            return false;
        outside = true;
        const b2Vec2& next = m_points[i + 1 < m_pointCount ? i + 1 : 0];
        float distanceSquared = (b2ClosestPointOnSegment(q, m_points[i], next) - q).LengthSquared();
        if (distanceSquared < nearestSquared)
            nearestSquared = distanceSquared;
    }
    if (!outside)
        return true;
    // Compared as squares to save the root: radius 0.06 with skin 0.01 gives 0.05, so a point 0.04
    // in front of a face is still inside.
    float inner = m_radius - skin;
    return nearestSquared <= inner * inner;
}

bool b2PolygonShape::CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t) const
{
    float skin = b2Skin();
    if (m_radius > skin)
    {
        float inner = m_radius - skin;
        bool found = false;
        // Shrinks with each accepted hit, so the nearest face wins. faceHit is separate so that a
        // farther hit does not overwrite the result.
        float best = input.maxFraction;
        for (int32_t i = 0; i < m_pointCount; ++i)
        {
            const b2Vec2& next = m_points[i + 1 < m_pointCount ? i + 1 : 0];
            b2RayHit faceHit;
            if (b2CapsuleCastRay(&faceHit, input, b2TransformPoint(xf, m_points[i]), b2TransformPoint(xf, next), inner) && faceHit.fraction <= best)
            {
                best = faceHit.fraction;
                *hit = faceHit;
                found = true;
            }
        }
        return found;
    }

    b2Vec2 p1 = b2TransformPointBack(xf, input.p1);
    b2Vec2 p2 = b2TransformPointBack(xf, input.p2);
    b2Vec2 d = p2 - p1;
    // Clips the ray against one face after another, keeping the stretch from lower to upper that
    // is still inside. Entering faces raise lower, leaving faces reduce upper, and a crossed pair
    // means a miss.
    float lower = 0.0f;
    float upper = input.maxFraction;
    int32_t index = -1;
    for (int32_t i = 0; i < m_pointCount; ++i)
    {
        float numerator = b2Dot(m_faceNormals[i], m_points[i] - p1);
        float denominator = b2Dot(m_faceNormals[i], d);
        // The ray runs parallel to this face: it misses if it lies in front, otherwise the face
        // sets no bound.
        if (denominator == 0.0f)
        {
            if (numerator < 0.0f)
                return false;
        }
        else if (denominator < 0.0f && numerator < lower * denominator)
        {
            lower = numerator / denominator;
            index = i;
        }
        else if (denominator > 0.0f && numerator < upper * denominator)
        {
            upper = numerator / denominator;
        }
        if (upper < lower)
            return false;
    }
    // No face was entered from outside, as when the ray starts within the polygon, so there is no
    // surface to report.
    if (index < 0)
        return false;
    hit->fraction = lower;
    hit->normal = b2Rotate(xf.q, m_faceNormals[index]);
    return true;
}

void b2PolygonShape::ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t, bool includeRadius) const
{
    // Seeds both corners, so the polygon must have at least one vertex.
    b2Vec2 lower = b2TransformPoint(xf, m_points[0]);
    b2Vec2 upper = lower;
    for (int32_t i = 1; i < m_pointCount; ++i)
    {
        b2Vec2 v = b2TransformPoint(xf, m_points[i]);
        lower = b2Min(lower, v);
        upper = b2Max(upper, v);
    }
    if (includeRadius)
    {
        b2Vec2 r(InnerRadius(), InnerRadius());
        lower -= r;
        upper += r;
    }
    box->lower = lower;
    box->upper = upper;
}

void b2PolygonShape::ComputeMassProperties(b2MassProperties* mass, float density) const
{
    // The mean vertex serves as the common tip of the triangles below; working relative to it
    // keeps the numbers small for a polygon far from the origin.
    b2Vec2 s;
    for (int32_t i = 0; i < m_pointCount; ++i)
        s += m_points[i];
    if (m_pointCount > 0)
        s *= 1.0f / float(m_pointCount);

    b2Vec2 center;
    float area = 0.0f;
    float inertia = 0.0f;
    const float kInvThree = 1.0f / 3.0f;
    for (int32_t i = 0; i < m_pointCount; ++i)
    {
        b2Vec2 e1 = m_points[i] - s;
        b2Vec2 e2 = m_points[i + 1 < m_pointCount ? i + 1 : 0] - s;
        float cross = b2Cross(e1, e2);
        float triangleArea = 0.5f * cross;
        area += triangleArea;
        // A triangle's centroid is a third of the sum of its corners, and the tip counts as zero
        // here. The sum is weighted by area and divided by the total further down.
        center += (triangleArea * kInvThree) * (e1 + e2);
        float intx2 = e1.x * e1.x + e2.x * e1.x + e2.x * e2.x;
        float inty2 = e1.y * e1.y + e2.y * e1.y + e2.y * e2.y;
        inertia += (0.083333336f * cross) * (intx2 + inty2);
    }
    area = std::fabs(area);
    mass->area = area;
    mass->mass = density * area;
    // A polygon without area keeps the mean vertex as its centre instead of dividing by zero.
    b2Vec2 local = area > 0.0f ? (1.0f / area) * center : b2Vec2();
    mass->center = local + s;
    // The triangles give the inertia about s. Subtracting the local term moves it to the centroid,
    // adding the centre term moves it to the body origin. A unit square with corners (0, 0) and
    // (1, 1) and density 1 gives 1/6 + 0.5 = 2/3.
    mass->inertia = density * inertia + mass->mass * (b2Dot(mass->center, mass->center) - b2Dot(local, local));
}

// --- chain ----------------------------------------------------------------------------

b2ChainShape::~b2ChainShape()
{
    ReleasePoints();
}

void b2ChainShape::ReleasePoints()
{
    b2Free(m_points);
    m_points = nullptr;
    m_pointCount = 0;
}

// The old points are freed before the new ones are copied, so points must not refer to this
// chain's own array. Neighbour vertices are reset and have to be set afterwards.
void b2ChainShape::CreateChain(const b2Vec2* points, int32_t count)
{
    ReleasePoints();
    if (count > 0)
    {
        m_points = static_cast<b2Vec2*>(b2Alloc(int32_t(count * sizeof(b2Vec2))));
        std::memcpy(static_cast<void*>(m_points), points, count * sizeof(b2Vec2));
    }
    m_pointCount = count;
    m_prevVertex.SetZero();
    m_nextVertex.SetZero();
    m_hasPrevVertex = false;
    m_hasNextVertex = false;
}

void b2ChainShape::CreateClosedChain(const b2Vec2* points, int32_t count)
{
    // Returns before anything is released, so the chain keeps its earlier points.
    if (count < 3)
        return;
    ReleasePoints();
    // The first point is stored again at the end: 4 points become 5 and form 4 edges. The
    // neighbours on either side of the seam are points 3 and 1, so the joint there is treated like
    // the others.
    m_pointCount = count + 1;
    m_points = static_cast<b2Vec2*>(b2Alloc(int32_t(m_pointCount * sizeof(b2Vec2))));
    std::memcpy(static_cast<void*>(m_points), points, count * sizeof(b2Vec2));
    m_points[count] = m_points[0];
    m_prevVertex = m_points[count - 1];
    m_nextVertex = m_points[1];
    m_hasPrevVertex = true;
    m_hasNextVertex = true;
}

void b2ChainShape::SetPrevGhost(const b2Vec2& v)
{
    m_prevVertex = v;
    m_hasPrevVertex = true;
}

void b2ChainShape::SetNextGhost(const b2Vec2& v)
{
    m_nextVertex = v;
    m_hasNextVertex = true;
}

// Fills a caller's edge with one link and its neighbours, taken from the chain or, at its ends,
// from the ghost vertices. The index must lie between 0 and m_pointCount - 2. With 4 points, child
// 1 gets points 0 and 3 as neighbours, and child 2 gets m_nextVertex. All vertices and flags are
// written, so one edge can be reused for several children.
void b2ChainShape::ChildEdge(b2EdgeShape* edge, int32_t index) const
{
    edge->m_type = b2ShapeType_Edge;
    edge->m_radius = m_radius;
    edge->m_vertex1 = m_points[index];
    edge->m_vertex2 = m_points[index + 1];
    if (index > 0)
    {
        edge->m_vertex0 = m_points[index - 1];
        edge->m_hasVertex0 = true;
    }
    else
    {
        edge->m_vertex0 = m_prevVertex;
        edge->m_hasVertex0 = m_hasPrevVertex;
    }
    if (index < m_pointCount - 2)
    {
        edge->m_vertex3 = m_points[index + 2];
        edge->m_hasVertex3 = true;
    }
    else
    {
        edge->m_vertex3 = m_nextVertex;
        edge->m_hasVertex3 = m_hasNextVertex;
    }
}

b2Shape* b2ChainShape::Copy(b2BlockAllocator& allocator) const
{
    void* memory = allocator.Allocate(int32_t(sizeof(b2ChainShape)));
    b2ChainShape* copy = new (memory) b2ChainShape;
    copy->m_radius = m_radius;
    // The chain owns its array, so a plain assignment would leave two owners of one block.
    // CreateChain also suits a closed chain, whose repeated point is already stored, but it clears
    // the neighbours, which is why they are copied after it.
    copy->CreateChain(m_points, m_pointCount);
    copy->m_prevVertex = m_prevVertex;
    copy->m_nextVertex = m_nextVertex;
    copy->m_hasPrevVertex = m_hasPrevVertex;
    copy->m_hasNextVertex = m_hasNextVertex;
    return copy;
}

bool b2ChainShape::ContainsPoint(const b2Transform& xf, const b2Vec2& point) const
{
    if (m_pointCount < 2)
        return false;
    b2Vec2 q = b2TransformPointBack(xf, point);
    float radius = m_radius - b2Skin();
    for (int32_t i = 0; i + 1 < m_pointCount; ++i)
    {
        if (b2CapsuleContains(m_points[i], m_points[i + 1], radius, q))
            return true;
    }
    return false;
}

bool b2ChainShape::CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t childIndex) const
{
    // Child indices up to m_pointCount - 2 do not wrap; the index of the last point would pair it
    // with the first.
    int32_t next = childIndex + 1 == m_pointCount ? 0 : childIndex + 1;
    return EdgeCastRay(hit, input, xf, m_points[childIndex], m_points[next], m_radius);
}

void b2ChainShape::ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t childIndex, bool includeRadius) const
{
    int32_t next = childIndex + 1 == m_pointCount ? 0 : childIndex + 1;
    b2CapsuleBounds(box, b2TransformPoint(xf, m_points[childIndex]), b2TransformPoint(xf, m_points[next]), includeRadius ? InnerRadius() : 0.0f);
}

void b2ChainShape::ComputeMassProperties(b2MassProperties* mass, float) const
{
    *mass = b2MassProperties();
}

// --- capsule --------------------------------------------------------------------------

void b2CapsuleShape::SetVertical(float radius, float length)
{
    SetEnds(b2Vec2(0.0f, -0.5f * length), b2Vec2(0.0f, 0.5f * length), radius);
}

void b2CapsuleShape::SetHorizontal(float radius, float length)
{
    SetEnds(b2Vec2(-0.5f * length, 0.0f), b2Vec2(0.5f * length, 0.0f), radius);
}

void b2CapsuleShape::SetVerticalAt(const b2Vec2& center, float radius, float length, float angle)
{
    b2Rot q(angle);
    // Each end is turned about the capsule's own middle and then moved, so center stays the
    // midpoint at any angle.
    SetEnds(center + b2Rotate(q, b2Vec2(0.0f, -0.5f * length)), center + b2Rotate(q, b2Vec2(0.0f, 0.5f * length)), radius);
}

void b2CapsuleShape::SetHorizontalAt(const b2Vec2& center, float radius, float length, float angle)
{
    b2Rot q(angle);
    SetEnds(center + b2Rotate(q, b2Vec2(-0.5f * length, 0.0f)), center + b2Rotate(q, b2Vec2(0.5f * length, 0.0f)), radius);
}

void b2CapsuleShape::SetEnds(const b2Vec2& center1, const b2Vec2& center2, float radius)
{
    m_center1 = center1;
    m_center2 = center2;
    m_radius = radius;
}

b2Shape* b2CapsuleShape::Copy(b2BlockAllocator& allocator) const
{
    void* memory = allocator.Allocate(int32_t(sizeof(b2CapsuleShape)));
    b2CapsuleShape* copy = new (memory) b2CapsuleShape;
    *copy = *this;
    return copy;
}

bool b2CapsuleShape::ContainsPoint(const b2Transform& xf, const b2Vec2& point) const
{
    return b2CapsuleContains(m_center1, m_center2, m_radius, b2TransformPointBack(xf, point));
}

bool b2CapsuleShape::CastRay(b2RayHit* hit, const b2RayInput& input, const b2Transform& xf, int32_t) const
{
    return b2CapsuleCastRay(hit, input, b2TransformPoint(xf, m_center1), b2TransformPoint(xf, m_center2), m_radius);
}

void b2CapsuleShape::ComputeBounds(b2AABB* box, const b2Transform& xf, int32_t, bool) const
{
    // The full radius is always included, since it is the body of the capsule and not a rounding.
    b2CapsuleBounds(box, b2TransformPoint(xf, m_center1), b2TransformPoint(xf, m_center2), m_radius);
}

void b2CapsuleShape::ComputeMassProperties(b2MassProperties* mass, float density) const
{
    float r = m_radius;
    float length = (m_center2 - m_center1).Length();
    float rectangleArea = 2.0f * r * length;
    float discArea = b2_pi * r * r;
    // The two half discs make one whole: radius 0.5 and length 2 give 2 + 0.785. With length 0 the
    // rectangle terms vanish and the results equal those of a circle.
    mass->area = rectangleArea + discArea;
    mass->mass = density * mass->area;
    mass->center = 0.5f * (m_center1 + m_center2);
    // The rectangle term uses r^2 + L^2, as the engine has always computed it.
    float rectangleInertia = density * rectangleArea * (r * r + length * length) / 12.0f;
    float discInertia = density * discArea * (0.5f * r * r + 0.25f * length * length);
    mass->inertia = rectangleInertia + discInertia + mass->mass * b2Dot(mass->center, mass->center);
}
