/*
 * Computes the distance between two convex shape children with the GJK algorithm, and from it the
 * time at which two moving children come into contact. A b2SupportShape reduces each child to
 * vertices plus a radius; DistanceSimplex searches the vertex differences B minus A for the point
 * nearest the origin. b2ShapeDistance runs that search, starting from the simplex in the caller's
 * cache and writing the final one back. b2ComputeImpactTime calls it at successive times, turns
 * the cached simplex into a SeparationAxis and moves forward along that axis until the gap reaches
 * a target. The cache therefore links the two halves: SetUp reads the vertex indices that the
 * distance call has just stored.
 */
#include "Modules/physics2d/engine/b2Distance.h"

#include "Modules/physics2d/engine/b2Shape.h"

// Points straight into the shape's own vertices except for chains, so the shape must outlive this
// view and keep its vertices in place. An unlisted type returns early and leaves the view, radius
// included, as it was.
void b2SupportShape::SetFromShape(const b2Shape& shape, int32_t childIndex)
{
    switch (shape.m_type)
    {
        case b2ShapeType_Circle:
            points = &static_cast<const b2CircleShape&>(shape).m_p;
            count = 1;
            break;
        case b2ShapeType_Polygon:
        {
            const b2PolygonShape& polygon = static_cast<const b2PolygonShape&>(shape);
            points = polygon.m_points;
            count = polygon.m_pointCount;
            break;
        }
        case b2ShapeType_Chain:
        {
            const b2ChainShape& chain = static_cast<const b2ChainShape&>(shape);
            buffer[0] = chain.m_points[childIndex];
            // The child after the last point wraps to the first one. With 4 points, child 3 joins
            // points 3 and 0, which are not adjacent in memory, hence the copy into buffer.
            buffer[1] = childIndex + 1 < chain.m_pointCount ? chain.m_points[childIndex + 1] : chain.m_points[0];
            points = buffer;
            count = 2;
            break;
        }
        case b2ShapeType_Edge:
            // A count of 2 from the address of m_vertex1 reads the next b2Vec2 in the shape as the
            // other end, so the two must stay adjacent in its declaration. The capsule case below
            // relies on the same layout.
            points = &static_cast<const b2EdgeShape&>(shape).m_vertex1;
            count = 2;
            break;
        case b2ShapeType_Capsule:
            points = &static_cast<const b2CapsuleShape&>(shape).m_center1;
            count = 2;
            break;
        default:
            return;
    }
    radius = shape.m_radius;
}

// Returns the index of the vertex furthest along d, which need not be of unit length. Needs at
// least one vertex, since points[0] is read before the loop. Ties keep the lowest index because
// the comparison is strict, which makes repeated searches return the same vertex.
int32_t b2SupportShape::Support(const b2Vec2& d) const
{
    int32_t best = 0;
    float bestValue = b2Dot(points[0], d);
    for (int32_t i = 1; i < count; ++i)
    {
        float value = b2Dot(points[i], d);
        if (value > bestValue)
        {
            best = i;
            bestValue = value;
        }
    }
    return best;
}

namespace
{
// One simplex vertex: the world points wA and wB, their difference w, the weight a of this vertex
// in the closest point, and the indices that let the pair be rebuilt from a cache.
struct SimplexPoint
{
    b2Vec2 wA;
    b2Vec2 wB;
    b2Vec2 w;
    float a;
    int32_t indexA;
    int32_t indexB;
};

struct DistanceSimplex
{
    SimplexPoint v[3];
    int32_t count;

    // Size of the simplex: the edge length for two vertices, the signed doubled area for three,
    // and 0 for one. It serves only to judge whether a cached simplex still fits.
    float Metric() const
    {
        if (count == 2)
            return b2Distance(v[0].w, v[1].w);
        if (count == 3)
            return b2Cross(v[1].w - v[0].w, v[2].w - v[0].w);
        return 0.0f;
    }

    void FillPoint(SimplexPoint* p, int32_t ia, int32_t ib, const b2DistanceQuery& q)
    {
        p->indexA = ia;
        p->indexB = ib;
        p->wA = b2TransformPoint(q.transformA, q.shapeA.Point(ia));
        p->wB = b2TransformPoint(q.transformB, q.shapeB.Point(ib));
        p->w = p->wB - p->wA;
        // The weight stays 0 until Solve2 or Solve3 assigns one. A lone vertex needs none, as
        // WitnessPoints ignores the weight in that case.
        p->a = 0.0f;
    }

    // Rebuilds the cached vertices under the current transforms, since only indices are stored.
    // The indices must belong to the same two shapes as in the earlier call.
    void ReadCache(const b2DistanceCache& cache, const b2DistanceQuery& q)
    {
        count = cache.count;
        for (int32_t i = 0; i < count; ++i)
            FillPoint(&v[i], cache.indexA[i], cache.indexB[i], q);
        if (count > 1)
        {
            float metric1 = cache.metric;
            float metric2 = Metric();
            // Drops the simplex if its size has more than halved or doubled, or is nearly zero.
            // With a cached metric of 1.0, a new one of 0.6 is kept and one of 0.4 is dropped. A
            // triangle whose winding has flipped has a negative area and so fails the last test.
            if (metric2 < 0.5f * metric1 || 2.0f * metric1 < metric2 || metric2 < b2_epsilon)
                count = 0;
        }
        // Reached with an empty cache as well as a rejected one. Starting from vertex 0 of both
        // shapes is arbitrary but valid, because the search improves on it.
        if (count == 0)
        {
            FillPoint(&v[0], 0, 0, q);
            v[0].a = 1.0f;
            count = 1;
        }
    }

    // Indices are narrowed to 8 bits, so a shape view may not have more than 256 vertices.
    void WriteCache(b2DistanceCache* cache) const
    {
        cache->metric = Metric();
        cache->count = uint16_t(count);
        for (int32_t i = 0; i < count; ++i)
        {
            cache->indexA[i] = uint8_t(v[i].indexA);
            cache->indexB[i] = uint8_t(v[i].indexB);
        }
    }

    // Gives a direction from the simplex towards the origin. It is not normalized, and for an edge
    // it is the perpendicular on the origin's side.
    b2Vec2 SearchDirection() const
    {
        if (count == 1)
            return -v[0].w;
        if (count == 2)
        {
            b2Vec2 e = v[1].w - v[0].w;
            // A positive cross product puts the origin to the left of the edge. For w values
            // (1,-1) and (1,1), e is (0,2), the product is 2, and the result (-2,0) points from
            // the line x = 1 to the origin.
            if (b2Cross(e, -v[0].w) > 0.0f)
                return b2Vec2(-e.y, e.x);
            return b2Vec2(e.y, -e.x);
        }
        return b2Vec2();
    }

    // Blends the world points of both shapes with the weights of the last solve. With three
    // vertices the origin lies inside the triangle, so both points are set equal and the distance
    // comes out as exactly 0.
    void WitnessPoints(b2Vec2* pA, b2Vec2* pB) const
    {
        if (count == 1)
        {
            *pA = v[0].wA;
            *pB = v[0].wB;
        }
        else if (count == 2)
        {
            *pA = v[0].a * v[0].wA + v[1].a * v[1].wA;
            *pB = v[0].a * v[0].wB + v[1].a * v[1].wB;
        }
        else if (count == 3)
        {
            *pA = v[0].a * v[0].wA + v[1].a * v[1].wA + v[2].a * v[2].wA;
            *pB = *pA;
        }
    }

    // Reduces an edge to the part nearest the origin: one end, or both with weights. For w1 =
    // (-1,1) and w2 = (3,1), d12_2 is 4 and d12_1 is 12, so the weights are 0.75 and 0.25 and the
    // closest point is (0,1).
    void Solve2()
    {
        b2Vec2 w1 = v[0].w;
        b2Vec2 w2 = v[1].w;
        b2Vec2 e12 = w2 - w1;
        float d12_2 = -b2Dot(w1, e12);
        // The origin lies behind w1 as seen along the edge, so w1 alone is nearest. This also
        // catches a zero-length edge, which would otherwise divide by zero below.
        if (d12_2 <= 0.0f)
        {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        float d12_1 = b2Dot(w2, e12);
        if (d12_1 <= 0.0f)
        {
            v[1].a = 1.0f;
            count = 1;
            // The surviving vertex has to move to slot 0, because the other methods read the first
            // count entries.
            v[0] = v[1];
            return;
        }
        float inv = 1.0f / (d12_1 + d12_2);
        v[0].a = d12_1 * inv;
        v[1].a = d12_2 * inv;
        count = 2;
    }

    // Finds which region of the triangle is closest to the origin: a corner, an edge or the
    // inside. The d12, d13 and d23 pairs are the edge weights from Solve2, and the d123 values are
    // the weights for the inside. Each branch keeps only the vertices it needs and packs them into
    // the front of v.
    void Solve3()
    {
        b2Vec2 w1 = v[0].w, w2 = v[1].w, w3 = v[2].w;
        b2Vec2 e12 = w2 - w1;
        float d12_1 = b2Dot(w2, e12);
        float d12_2 = -b2Dot(w1, e12);
        b2Vec2 e13 = w3 - w1;
        float d13_1 = b2Dot(w3, e13);
        float d13_2 = -b2Dot(w1, e13);
        b2Vec2 e23 = w3 - w2;
        float d23_1 = b2Dot(w3, e23);
        float d23_2 = -b2Dot(w2, e23);
        // Multiplying the three sub-areas by the triangle's own signed area makes their signs
        // independent of the winding. A value of zero or less then means the origin is on or
        // beyond the edge opposite that vertex.
        float n123 = b2Cross(e12, e13);
        float d123_1 = n123 * b2Cross(w2, w3);
        float d123_2 = n123 * b2Cross(w3, w1);
        float d123_3 = n123 * b2Cross(w1, w2);

        if (d12_2 <= 0.0f && d13_2 <= 0.0f)
        {
            v[0].a = 1.0f;
            count = 1;
            return;
        }
        if (d12_1 > 0.0f && d12_2 > 0.0f && d123_3 <= 0.0f)
        {
            float inv = 1.0f / (d12_1 + d12_2);
            v[0].a = d12_1 * inv;
            v[1].a = d12_2 * inv;
            count = 2;
            return;
        }
        if (d13_1 > 0.0f && d13_2 > 0.0f && d123_2 <= 0.0f)
        {
            float inv = 1.0f / (d13_1 + d13_2);
            v[0].a = d13_1 * inv;
            v[2].a = d13_2 * inv;
            count = 2;
            // Vertex 2 fills the gap left by vertex 1, so the edge occupies slots 0 and 1.
            v[1] = v[2];
            return;
        }
        if (d12_1 <= 0.0f && d23_2 <= 0.0f)
        {
            v[1].a = 1.0f;
            count = 1;
            v[0] = v[1];
            return;
        }
        if (d13_1 <= 0.0f && d23_1 <= 0.0f)
        {
            v[2].a = 1.0f;
            count = 1;
            v[0] = v[2];
            return;
        }
        if (d23_1 > 0.0f && d23_2 > 0.0f && d123_1 <= 0.0f)
        {
            float inv = 1.0f / (d23_1 + d23_2);
            v[1].a = d23_1 * inv;
            v[2].a = d23_2 * inv;
            count = 2;
            // Vertex 0 is dropped and vertex 2 takes its place, which leaves the edge in the order
            // w3, w2. The weights move with the vertices, so the order does not matter.
            v[0] = v[2];
            return;
        }
        // Only the inside is left here. The three terms add up to n123 squared, so the division
        // turns them into weights that sum to 1.
        float inv = 1.0f / (d123_1 + d123_2 + d123_3);
        v[0].a = d123_1 * inv;
        v[1].a = d123_2 * inv;
        v[2].a = d123_3 * inv;
        count = 3;
    }
};
} // namespace

// Runs the search on the bare vertices and applies the radii only at the end. The cache is both
// input and output: it must hold count 0 or a simplex of the same pair, and it is overwritten on
// return.
void b2ShapeDistance(b2DistanceResult* result, b2DistanceCache* cache, const b2DistanceQuery& query)
{
    const int32_t kMaxIterations = 20;
    DistanceSimplex simplex;
    simplex.ReadCache(*cache, query);

    int32_t savedA[3];
    int32_t savedB[3];
    int32_t iterations = 0;
    while (iterations < kMaxIterations)
    {
        // The indices are saved before solving, as Solve2 and Solve3 may drop or move vertices.
        // The duplicate test below has to see the dropped ones too, or the search could alternate
        // between the same vertices.
        int32_t savedCount = simplex.count;
        for (int32_t i = 0; i < savedCount; ++i)
        {
            savedA[i] = simplex.v[i].indexA;
            savedB[i] = simplex.v[i].indexB;
        }
        if (simplex.count == 2)
            simplex.Solve2();
        else if (simplex.count == 3)
            simplex.Solve3();
        // Three vertices surviving Solve3 means the origin is inside the triangle, so the shapes
        // overlap and no search direction exists.
        if (simplex.count == 3)
            break;

        b2Vec2 d = simplex.SearchDirection();
        // The origin practically lies on the simplex, so the direction would be mostly rounding
        // noise.
        if (d.LengthSquared() < b2_epsilon * b2_epsilon)
            break;

        // Writes into the slot after the last used one. There is room, because a simplex that
        // still has three vertices has already left the loop.
        SimplexPoint* vertex = simplex.v + simplex.count;
        // The vertex of B minus A furthest along d combines B's furthest along d with A's furthest
        // along -d. Directions are rotated into each shape's local frame, which is cheaper than
        // transforming all vertices.
        int32_t ia = query.shapeA.Support(b2RotateBack(query.transformA.q, -d));
        int32_t ib = query.shapeB.Support(b2RotateBack(query.transformB.q, d));
        simplex.FillPoint(vertex, ia, ib, query);
        ++iterations;

        bool duplicate = false;
        for (int32_t i = 0; i < savedCount; ++i)
        {
            if (ia == savedA[i] && ib == savedB[i])
            {
                duplicate = true;
                break;
            }
        }
        // A vertex pair that was already present brings the simplex no nearer to the origin, so
        // the current one is final. Leaving before the increment keeps the duplicate out of the
        // result and the cache.
        if (duplicate)
            break;
        ++simplex.count;
    }

    simplex.WitnessPoints(&result->pointA, &result->pointB);
    result->distance = b2Distance(result->pointA, result->pointB);
    result->iterations = iterations;
    simplex.WriteCache(cache);

    if (query.useRadii)
    {
        float rA = query.shapeA.radius;
        float rB = query.shapeB.radius;
        // The core gap exceeds both radii, so each point moves out to its own surface. With a gap
        // of 5 and radii 1 and 2, the distance becomes 2, pointA moves by 1 and pointB by 2.
        if (result->distance > rA + rB && result->distance > b2_epsilon)
        {
            result->distance -= rA + rB;
            b2Vec2 normal = b2Normalized(result->pointB - result->pointA);
            result->pointA += rA * normal;
            result->pointB -= rB * normal;
        }
        else
        {
            // The rounded shapes touch or overlap. Both points collapse to the midpoint and the
            // distance is 0, so callers get no penetration depth from here.
            b2Vec2 p = 0.5f * (result->pointA + result->pointB);
            result->pointA = p;
            result->pointB = p;
            result->distance = 0.0f;
        }
    }
}

// Starts with an empty cache on each call, so nothing carries over between tests. Since overlap is
// reported as distance 0, the small threshold also counts shapes that nearly touch.
bool b2ShapesOverlap(const b2Shape& shapeA, int32_t childA, const b2Shape& shapeB, int32_t childB, const b2Transform& xfA, const b2Transform& xfB)
{
    b2DistanceQuery query;
    query.shapeA.SetFromShape(shapeA, childA);
    query.shapeB.SetFromShape(shapeB, childB);
    query.transformA = xfA;
    query.transformB = xfB;
    query.useRadii = true;
    b2DistanceCache cache;
    b2DistanceResult result;
    b2ShapeDistance(&result, &cache, query);
    return result.distance < b2_overlapDistance;
}

namespace
{
enum SeparationAxisType
{
    kAxisPoints = 0,
    kAxisFaceA = 1,
    kAxisFaceB = 2,
};

// A direction along which the gap between two moving shapes is measured as a function of time. It
// keeps pointers to the support shapes, which must outlive it, but has its own copies of the
// sweeps.
struct SeparationAxis
{
    const b2SupportShape* shapeA;
    const b2SupportShape* shapeB;
    b2Sweep sweepA;
    b2Sweep sweepB;
    SeparationAxisType type;
    b2Vec2 localPoint;
    b2Vec2 axis;

    // Derives the axis from the cached simplex at time t. One vertex pair gives the line between
    // two points, held in world space; two pairs give the normal of a face, held in that body's
    // local space so that it turns with the body. The shapes must be apart at t, otherwise there
    // is no direction to normalize.
    void SetUp(const b2DistanceCache& cache, const b2SupportShape& a, const b2Sweep& sa, const b2SupportShape& b, const b2Sweep& sb, float t)
    {
        shapeA = &a;
        shapeB = &b;
        sweepA = sa;
        sweepB = sb;
        b2Transform xfA = sweepA.TransformAt(t);
        b2Transform xfB = sweepB.TransformAt(t);
        if (cache.count == 1)
        {
            type = kAxisPoints;
            b2Vec2 pA = b2TransformPoint(xfA, a.Point(cache.indexA[0]));
            b2Vec2 pB = b2TransformPoint(xfB, b.Point(cache.indexB[0]));
            axis = b2Normalized(pB - pA);
            localPoint.SetZero();
        }
        else if (cache.indexA[0] == cache.indexA[1])
        {
            type = kAxisFaceB;
            b2Vec2 b1 = b.Point(cache.indexB[0]);
            b2Vec2 b2 = b.Point(cache.indexB[1]);
            axis = b2Normalized(b2Vec2((b2 - b1).y, -(b2 - b1).x));
            localPoint = 0.5f * (b1 + b2);
            b2Vec2 normal = b2Rotate(xfB.q, axis);
            b2Vec2 pA = b2TransformPoint(xfA, a.Point(cache.indexA[0]));
            // The perpendicular of an edge may point either way. Flipping it towards the other
            // shape makes the separation positive while the shapes are apart, as the root search
            // expects.
            if (b2Dot(pA - b2TransformPoint(xfB, localPoint), normal) < 0.0f)
                axis = -axis;
        }
        else
        {
            type = kAxisFaceA;
            b2Vec2 a1 = a.Point(cache.indexA[0]);
            b2Vec2 a2 = a.Point(cache.indexA[1]);
            axis = b2Normalized(b2Vec2((a2 - a1).y, -(a2 - a1).x));
            localPoint = 0.5f * (a1 + a2);
            b2Vec2 normal = b2Rotate(xfA.q, axis);
            b2Vec2 pB = b2TransformPoint(xfB, b.Point(cache.indexB[0]));
            if (b2Dot(pB - b2TransformPoint(xfA, localPoint), normal) < 0.0f)
                axis = -axis;
        }
    }

    // Finds the vertices that reach furthest across the axis at time t and returns their
    // separation, the smallest along this axis. The shape that owns the face gets index -1, which
    // Evaluate does not read for that type.
    float Deepest(int32_t* indexA, int32_t* indexB, float t) const
    {
        b2Transform xfA = sweepA.TransformAt(t);
        b2Transform xfB = sweepB.TransformAt(t);
        switch (type)
        {
            case kAxisPoints:
            {
                *indexA = shapeA->Support(b2RotateBack(xfA.q, axis));
                *indexB = shapeB->Support(b2RotateBack(xfB.q, -axis));
                b2Vec2 pA = b2TransformPoint(xfA, shapeA->Point(*indexA));
                b2Vec2 pB = b2TransformPoint(xfB, shapeB->Point(*indexB));
                return b2Dot(pB - pA, axis);
            }
            case kAxisFaceA:
            {
                b2Vec2 normal = b2Rotate(xfA.q, axis);
                b2Vec2 pA = b2TransformPoint(xfA, localPoint);
                *indexA = -1;
                *indexB = shapeB->Support(b2RotateBack(xfB.q, -normal));
                b2Vec2 pB = b2TransformPoint(xfB, shapeB->Point(*indexB));
                return b2Dot(pB - pA, normal);
            }
            default:
            {
                b2Vec2 normal = b2Rotate(xfB.q, axis);
                b2Vec2 pB = b2TransformPoint(xfB, localPoint);
                *indexB = -1;
                *indexA = shapeA->Support(b2RotateBack(xfA.q, -normal));
                b2Vec2 pA = b2TransformPoint(xfA, shapeA->Point(*indexA));
                return b2Dot(pA - pB, normal);
            }
        }
    }

    // Measures the same separation as Deepest but for fixed vertices. With the indices held, the
    // value changes smoothly over time, which the root search needs; picking vertices anew at each
    // t could switch between them.
    float Evaluate(int32_t indexA, int32_t indexB, float t) const
    {
        b2Transform xfA = sweepA.TransformAt(t);
        b2Transform xfB = sweepB.TransformAt(t);
        switch (type)
        {
            case kAxisPoints:
            {
                b2Vec2 pA = b2TransformPoint(xfA, shapeA->Point(indexA));
                b2Vec2 pB = b2TransformPoint(xfB, shapeB->Point(indexB));
                return b2Dot(pB - pA, axis);
            }
            case kAxisFaceA:
            {
                b2Vec2 normal = b2Rotate(xfA.q, axis);
                b2Vec2 pA = b2TransformPoint(xfA, localPoint);
                b2Vec2 pB = b2TransformPoint(xfB, shapeB->Point(indexB));
                return b2Dot(pB - pA, normal);
            }
            default:
            {
                b2Vec2 normal = b2Rotate(xfB.q, axis);
                b2Vec2 pB = b2TransformPoint(xfB, localPoint);
                b2Vec2 pA = b2TransformPoint(xfA, shapeA->Point(indexA));
                return b2Dot(pA - pB, normal);
            }
        }
    }
};
} // namespace

// Conservative advancement: t1 is a time up to which the shapes are still apart, and each round
// pushes it forward to where the current axis reaches the target gap. A fresh distance query at
// the new t1 then either confirms contact or supplies another axis. The result time lies on the
// same 0 to tMax scale as the sweeps.
void b2ComputeImpactTime(b2ImpactResult* result, const b2ImpactQuery& query)
{
    const int32_t kMaxIterations = 20;
    const int32_t kMaxPushBacks = b2_maxPolygonVertices;
    const int32_t kMaxRootIterations = 50;

    result->state = b2ImpactState_Undecided;
    result->t = query.tMax;

    const b2SupportShape& shapeA = query.shapeA;
    const b2SupportShape& shapeB = query.shapeB;
    b2Sweep sweepA = query.sweepA;
    b2Sweep sweepB = query.sweepB;
    sweepA.NormalizeAngles();
    sweepB.NormalizeAngles();
    float tMax = query.tMax;

    float totalRadius = shapeA.radius + shapeB.radius;
    // Aims at a slight overlap of the rounded shapes, so that a contact exists at the returned
    // time. With a total radius of 10 slops the target is 7 slops; with 4 slops or less it is held
    // at 1 slop, which keeps the cores apart.
    float target = std::fmax(b2_linearSlop, totalRadius - 3.0f * b2_linearSlop);
    float tolerance = 0.25f * b2_linearSlop;

    float t1 = 0.0f;
    b2DistanceCache cache;
    b2DistanceQuery distanceQuery;
    distanceQuery.shapeA = shapeA;
    distanceQuery.shapeB = shapeB;
    // The radii are already part of target, so the distance has to be between the cores; counting
    // them here too would stop the motion early.
    distanceQuery.useRadii = false;

    int32_t iteration = 0;
    for (;;)
    {
        distanceQuery.transformA = sweepA.TransformAt(t1);
        distanceQuery.transformB = sweepB.TransformAt(t1);
        b2DistanceResult distance;
        // The cache survives from round to round, so later queries start from the previous
        // simplex.
        b2ShapeDistance(&distance, &cache, distanceQuery);

        // The cores themselves intersect, which leaves no separating axis to advance along. The
        // time is reported as 0 rather than t1.
        if (distance.distance <= 0.0f)
        {
            result->state = b2ImpactState_Overlapped;
            result->t = 0.0f;
            return;
        }
        if (distance.distance < target + tolerance)
        {
            result->state = b2ImpactState_Touching;
            result->t = t1;
            return;
        }

        SeparationAxis axis;
        axis.SetUp(cache, shapeA, sweepA, shapeB, sweepB, t1);

        // Each new axis is tried against the whole remaining interval first. The loop below then
        // pulls t2 back until the deepest vertices at t2 are at the target gap.
        float t2 = tMax;
        bool done = false;
        for (int32_t pushBack = 0; pushBack < kMaxPushBacks; ++pushBack)
        {
            int32_t indexA, indexB;
            float s2 = axis.Deepest(&indexA, &indexB, t2);
            // Even the deepest vertices at t2 stay clear of the target on this axis, so the shapes
            // do not meet and the full interval is free.
            if (s2 > target + tolerance)
            {
                result->state = b2ImpactState_Separated;
                result->t = tMax;
                done = true;
                break;
            }
            // The gap at t2 equals the target within tolerance, so it is safe to advance to t2 and
            // query the distance again. done stays false, which keeps the outer loop going.
            if (s2 > target - tolerance)
            {
                t1 = t2;
                break;
            }
            float s1 = axis.Evaluate(indexA, indexB, t1);
            // These vertices are already too close at t1, so the interval does not bracket a
            // crossing and no root can be searched for.
            if (s1 < target - tolerance)
            {
                result->state = b2ImpactState_Failed;
                result->t = t1;
                done = true;
                break;
            }
            if (s1 <= target + tolerance)
            {
                result->state = b2ImpactState_Touching;
                result->t = t1;
                done = true;
                break;
            }

            // From here s1 is above the target at a1 and s2 below it at a2. Both updates at the
            // end of the loop preserve that bracket.
            float a1 = t1, a2 = t2;
            for (int32_t rootIteration = 0; rootIteration < kMaxRootIterations; ++rootIteration)
            {
                float t;
                // Odd rounds interpolate linearly, which converges fast on nearly straight curves;
                // even rounds bisect, which guarantees that the interval shrinks. With a1 = 0, a2
                // = 1, s1 = 3, s2 = -1 and a target of 1, interpolation gives t = 0.5.
                if (rootIteration & 1)
                    t = a1 + (target - s1) * (a2 - a1) / (s2 - s1);
                else
                    t = 0.5f * (a1 + a2);
                float s = axis.Evaluate(indexA, indexB, t);
                if (std::fabs(s - target) < tolerance)
                {
                    // Only this vertex pair is known to be at the target at the new t2. The next
                    // push-back asks Deepest again, since another pair may reach further there.
                    t2 = t;
                    break;
                }
                if (s > target)
                {
                    a1 = t;
                    s1 = s;
                }
                else
                {
                    a2 = t;
                    s2 = s;
                }
            }
        }
        if (done)
            return;

        ++iteration;
        // Gives up after a fixed number of axes and reports the time reached so far, so the caller
        // still gets a usable t1 with the Failed state.
        if (iteration == kMaxIterations)
        {
            result->state = b2ImpactState_Failed;
            result->t = t1;
            return;
        }
    }
}
