/*
 * Builds the contact manifolds that contacts store and turns them into world-space normals, points
 * and separations. The manifold routines save points in the local space of the shapes, so a
 * manifold can be replayed through b2WorldManifold::Build after the bodies have moved. Circle
 * cases are solved directly. Polygon cases share one path: find the face of least penetration,
 * take the facing edge of the other polygon, clip it to the sides of that face, and keep the
 * points within the combined radius. Feature keys written along the way let points be matched
 * between two manifolds.
 */
#include "Modules/physics2d/engine/b2Collision.h"

#include "Modules/physics2d/engine/b2Shape.h"

// The manifold kind decides whose space each stored point is in: for PointPair and FaceOfA the
// entries are in B's space, for FaceOfB they are in A's. Array slots at or past entryCount are
// left as they were.
void b2WorldManifold::Build(const b2Manifold& manifold, const b2Transform& xfA, float radiusA, const b2Transform& xfB, float radiusB)
{
    if (manifold.entryCount == 0)
        return;
    switch (manifold.kind)
    {
        case b2ManifoldType_PointPair:
        {
            // Fallback for coincident centres, where there is no direction to normalize.
            normal.Set(1.0f, 0.0f);
            b2Vec2 pA = b2TransformPoint(xfA, manifold.refPoint);
            b2Vec2 pB = b2TransformPoint(xfB, manifold.entries[0].point);
            if ((pB - pA).LengthSquared() > b2_epsilon * b2_epsilon)
            {
                normal = pB - pA;
                normal.Normalize();
            }
            // Surface points along the normal. With centres 3 apart and radii 2 and 1.5, cA is at
            // 2 and cB at 1.5, so the contact point is at 1.75 and the separation is -0.5.
            b2Vec2 cA = pA + radiusA * normal;
            b2Vec2 cB = pB - radiusB * normal;
            points[0] = 0.5f * (cA + cB);
            separations[0] = b2Dot(cB - cA, normal);
            break;
        }
        case b2ManifoldType_FaceOfA:
        {
            normal = b2Rotate(xfA.q, manifold.refNormal);
            b2Vec2 facePoint = b2TransformPoint(xfA, manifold.refPoint);
            for (int32_t i = 0; i < manifold.entryCount; ++i)
            {
                b2Vec2 c = b2TransformPoint(xfB, manifold.entries[i].point);
                // Projects the clip point onto A's face and pushes it out by radiusA. For a point
                // 0.005 in front of the face and both radii 0.01, cA is at 0.01 and cB at -0.005,
                // giving a separation of -0.015.
                b2Vec2 cA = c + (radiusA - b2Dot(c - facePoint, normal)) * normal;
                b2Vec2 cB = c - radiusB * normal;
                points[i] = 0.5f * (cA + cB);
                separations[i] = b2Dot(cB - cA, normal);
            }
            break;
        }
        case b2ManifoldType_FaceOfB:
        {
            normal = b2Rotate(xfB.q, manifold.refNormal);
            b2Vec2 facePoint = b2TransformPoint(xfB, manifold.refPoint);
            for (int32_t i = 0; i < manifold.entryCount; ++i)
            {
                // The roles are swapped here: the entries lie on A and are measured against B's
                // face, along B's outward normal.
                b2Vec2 c = b2TransformPoint(xfA, manifold.entries[i].point);
                b2Vec2 cB = c + (radiusB - b2Dot(c - facePoint, normal)) * normal;
                b2Vec2 cA = c - radiusA * normal;
                points[i] = 0.5f * (cA + cB);
                separations[i] = b2Dot(cA - cB, normal);
            }
            // Flipped only after the loop, because the loop measures along B's outward normal
            // while callers get a normal from A to B.
            normal = -normal;
            break;
        }
    }
}

// Compares two manifolds by feature key. states1 describes the points of manifold1 (removed or
// persisted) and states2 those of manifold2 (added or persisted); unused slots stay Null.
void b2ClassifyManifoldPoints(b2ManifoldPointState states1[b2_maxManifoldPoints], b2ManifoldPointState states2[b2_maxManifoldPoints],
    const b2Manifold& manifold1, const b2Manifold& manifold2)
{
    for (int32_t i = 0; i < b2_maxManifoldPoints; ++i)
    {
        states1[i] = b2PointState_Null;
        states2[i] = b2PointState_Null;
    }
    for (int32_t i = 0; i < manifold1.entryCount; ++i)
    {
        uint32_t key = manifold1.entries[i].feature.Key();
        // Assumed removed until the same key turns up in the second manifold.
        states1[i] = b2PointState_Removed;
        for (int32_t j = 0; j < manifold2.entryCount; ++j)
        {
            if (manifold2.entries[j].feature.Key() == key)
            {
                states1[i] = b2PointState_Persisted;
                break;
            }
        }
    }
    for (int32_t i = 0; i < manifold2.entryCount; ++i)
    {
        uint32_t key = manifold2.entries[i].feature.Key();
        states2[i] = b2PointState_Added;
        for (int32_t j = 0; j < manifold1.entryCount; ++j)
        {
            if (manifold1.entries[j].feature.Key() == key)
            {
                states2[i] = b2PointState_Persisted;
                break;
            }
        }
    }
}

// Keeps the part of the segment where dot(normal, p) <= offset and returns how many points were
// written. For normal (1, 0), offset 2 and ends at x = 0 and x = 4, the distances are -2 and 2, so
// the result is the end at 0 plus a new point at 2.
int32_t b2ClipSegmentBySide(b2ClipPoint out[2], const b2ClipPoint in[2], const b2Vec2& normal, float offset, int32_t indexA)
{
    int32_t count = 0;
    float d0 = b2Dot(normal, in[0].point) - offset;
    float d1 = b2Dot(normal, in[1].point) - offset;
    if (d0 <= 0.0f)
        out[count++] = in[0];
    if (d1 <= 0.0f)
        out[count++] = in[1];
    // True only when the ends are strictly on opposite sides, so exactly one end was kept above
    // and the new point fills the second slot. An end exactly on the line adds no new point.
    if (d0 * d1 < 0.0f)
    {
        float interp = d0 / (d0 - d1);
        out[count].point = in[0].point + interp * (in[1].point - in[0].point);
        // The new point is keyed by the side vertex that cut it. indexB is taken from in[0]
        // whichever end was cut away.
        out[count].feature = b2FeaturePair::Make(uint8_t(indexA), in[0].feature.indexB, b2FeatureType_Vertex, b2FeatureType_Face);
        ++count;
    }
    return count;
}

// For each face of poly1, finds the point of poly2 deepest behind it, then keeps the face where
// that distance is largest. Two boxes of half-width 1 with centres 1.5 apart on x give -0.5 from
// the face between them; a positive result means that face's normal separates the shapes.
float b2PolygonMaxSeparation(int32_t* face, const b2PolygonShape& poly1, const b2Transform& xf1, const b2PolygonShape& poly2, const b2Transform& xf2)
{
    // Brings poly1 into poly2's space, so the inner loop can use poly2's points untransformed.
    b2Transform xf = b2RelativeTransform(xf2, xf1);
    int32_t best = 0;
    float maxSeparation = -FLT_MAX;
    for (int32_t i = 0; i < poly1.m_pointCount; ++i)
    {
        b2Vec2 n = b2Rotate(xf.q, poly1.m_faceNormals[i]);
        b2Vec2 v = b2TransformPoint(xf, poly1.m_points[i]);
        float si = FLT_MAX;
        for (int32_t j = 0; j < poly2.m_pointCount; ++j)
        {
            float sij = b2Dot(n, poly2.m_points[j] - v);
            if (sij < si)
                si = sij;
        }
        if (si > maxSeparation)
        {
            maxSeparation = si;
            best = i;
        }
    }
    *face = best;
    return maxSeparation;
}

// Picks the face of poly2 whose normal points most against the reference normal and returns its
// two ends in world space. Each end is keyed by the reference face and its own vertex index.
void b2PolygonIncidentEdge(b2ClipPoint out[2], const b2PolygonShape& poly1, const b2Transform& xf1, int32_t face1, const b2PolygonShape& poly2, const b2Transform& xf2)
{
    b2Vec2 n = b2RotateBack(xf2.q, b2Rotate(xf1.q, poly1.m_faceNormals[face1]));
    int32_t index = 0;
    float minDot = FLT_MAX;
    for (int32_t i = 0; i < poly2.m_pointCount; ++i)
    {
        float d = b2Dot(n, poly2.m_faceNormals[i]);
        if (d <= minDot)
        {
            minDot = d;
            index = i;
        }
    }
    int32_t i1 = index;
    int32_t i2 = i1 + 1 < poly2.m_pointCount ? i1 + 1 : 0;
    out[0].point = b2TransformPoint(xf2, poly2.m_points[i1]);
    out[0].feature = b2FeaturePair::Make(uint8_t(face1), uint8_t(i1), b2FeatureType_Face, b2FeatureType_Vertex);
    out[1].point = b2TransformPoint(xf2, poly2.m_points[i2]);
    out[1].feature = b2FeaturePair::Make(uint8_t(face1), uint8_t(i2), b2FeatureType_Face, b2FeatureType_Vertex);
}

// Touching counts as contact, since only a distance greater than the summed radii returns early.
// Both centres are stored locally and the normal is left zero, because Build derives it from the
// centres.
void b2ManifoldCircles(b2Manifold* manifold, const b2CircleShape& circleA, const b2Transform& xfA, const b2CircleShape& circleB, const b2Transform& xfB)
{
    manifold->entryCount = 0;
    b2Vec2 pA = b2TransformPoint(xfA, circleA.m_p);
    b2Vec2 pB = b2TransformPoint(xfB, circleB.m_p);
    float radius = circleA.m_radius + circleB.m_radius;
    if ((pB - pA).LengthSquared() > radius * radius)
        return;
    manifold->kind = b2ManifoldType_PointPair;
    manifold->refPoint = circleA.m_p;
    manifold->refNormal.SetZero();
    manifold->entryCount = 1;
    manifold->entries[0].point = circleB.m_p;
    manifold->entries[0].feature = b2FeaturePair();
}

// Works in the polygon's space with the circle reduced to its centre, and adds both radii into one
// limit. The face with the largest separation is then refined by whether the centre lies beyond
// one of its ends.
void b2ManifoldPolygonCircle(b2Manifold* manifold, const b2PolygonShape& polygonA, const b2Transform& xfA, const b2CircleShape& circleB, const b2Transform& xfB)
{
    manifold->entryCount = 0;
    b2Vec2 c = b2TransformPointBack(xfA, b2TransformPoint(xfB, circleB.m_p));
    float radius = polygonA.m_radius + circleB.m_radius;
    int32_t face = 0;
    float separation = -FLT_MAX;
    for (int32_t i = 0; i < polygonA.m_pointCount; ++i)
    {
        float s = b2Dot(polygonA.m_faceNormals[i], c - polygonA.m_points[i]);
        // One face farther away than the combined radius is enough to rule out contact.
        if (s > radius)
            return;
        if (s > separation)
        {
            separation = s;
            face = i;
        }
    }
    b2Vec2 f1 = polygonA.m_points[face];
    b2Vec2 f2 = polygonA.m_points[face + 1 < polygonA.m_pointCount ? face + 1 : 0];

    if (separation < b2_epsilon)
    {
        manifold->refNormal = polygonA.m_faceNormals[face];
        manifold->refPoint = 0.5f * (f1 + f2);
    }
    else if (b2Dot(c - f1, f2 - f1) <= 0.0f)
    {
        // Near a corner the face distances understate the gap. With a radius of 1 and a centre 0.9
        // outside both faces of a square corner, each face passes but the corner is about 1.27
        // away.
        if ((c - f1).LengthSquared() > radius * radius)
            return;
        manifold->refNormal = b2Normalized(c - f1);
        manifold->refPoint = f1;
    }
    else if (b2Dot(c - f2, f1 - f2) <= 0.0f)
    {
        if ((c - f2).LengthSquared() > radius * radius)
            return;
        manifold->refNormal = b2Normalized(c - f2);
        manifold->refPoint = f2;
    }
    else
    {
        b2Vec2 middle = 0.5f * (f1 + f2);
        if (b2Dot(c - middle, polygonA.m_faceNormals[face]) > radius)
            return;
        manifold->refNormal = polygonA.m_faceNormals[face];
        manifold->refPoint = middle;
    }
    manifold->kind = b2ManifoldType_FaceOfA;
    manifold->entryCount = 1;
    manifold->entries[0].point = circleB.m_p;
    manifold->entries[0].feature = b2FeaturePair();
}

// The reference and incident faces of two polygons; shared by the thin and rounded routines.
struct PolygonClipSetup
{
    // poly1 owns the reference face and poly2 the incident edge; either one can be the caller's
    // polygon A.
    const b2PolygonShape* poly1;
    const b2PolygonShape* poly2;
    b2Transform xf1;
    b2Transform xf2;
    int32_t face;
    // True when the reference polygon is B.
    bool flip;
    // Incident edge ends in world space, as are tangent, normal, ref1 and ref2; localNormal and
    // planePoint are in poly1's space.
    b2ClipPoint incident[2];
    b2Vec2 localNormal;
    b2Vec2 planePoint;
    b2Vec2 tangent;
    b2Vec2 normal;
    b2Vec2 ref1;
    b2Vec2 ref2;
    int32_t face2;
};

// False when an axis separates the polygons by more than totalRadius.
static bool SetUpPolygonClip(PolygonClipSetup* setup, const b2PolygonShape& polyA, const b2Transform& xfA, const b2PolygonShape& polyB, const b2Transform& xfB, float totalRadius)
{
    int32_t faceA = 0;
    float separationA = b2PolygonMaxSeparation(&faceA, polyA, xfA, polyB, xfB);
    if (separationA > totalRadius)
        return false;
    int32_t faceB = 0;
    float separationB = b2PolygonMaxSeparation(&faceB, polyB, xfB, polyA, xfA);
    if (separationB > totalRadius)
        return false;

    // B must win by more than the tolerance. Without this bias two nearly equal faces could swap
    // roles from step to step, which would change the feature keys and lose the stored impulses.
    if (separationB > separationA + b2_faceTolerance)
    {
        setup->poly1 = &polyB;
        setup->poly2 = &polyA;
        setup->xf1 = xfB;
        setup->xf2 = xfA;
        setup->face = faceB;
        setup->flip = true;
    }
    else
    {
        setup->poly1 = &polyA;
        setup->poly2 = &polyB;
        setup->xf1 = xfA;
        setup->xf2 = xfB;
        setup->face = faceA;
        setup->flip = false;
    }
    // Needs poly1, poly2 and face as chosen above.
    b2PolygonIncidentEdge(setup->incident, *setup->poly1, setup->xf1, setup->face, *setup->poly2, setup->xf2);

    const b2PolygonShape& poly1 = *setup->poly1;
    // Wraps at the last point; on a two-point polygon face 1 runs from point 1 back to point 0.
    setup->face2 = setup->face + 1 < poly1.m_pointCount ? setup->face + 1 : 0;
    b2Vec2 v1 = poly1.m_points[setup->face];
    b2Vec2 v2 = poly1.m_points[setup->face2];
    b2Vec2 localTangent = b2Normalized(v2 - v1);
    // Turning the tangent clockwise gives the outward normal for counter-clockwise points: a
    // bottom edge along (1, 0) yields (0, -1).
    setup->localNormal = b2Vec2(localTangent.y, -localTangent.x);
    setup->planePoint = 0.5f * (v1 + v2);
    setup->tangent = b2Rotate(setup->xf1.q, localTangent);
    setup->normal = b2Vec2(setup->tangent.y, -setup->tangent.x);
    setup->ref1 = b2TransformPoint(setup->xf1, v1);
    setup->ref2 = b2TransformPoint(setup->xf1, v2);
    return true;
}

// Clips the incident edge to the reference face's sides and writes the surviving
// points; returns false when a clip leaves fewer than two points.
static bool ClipPolygonPoints(b2Manifold* manifold, const PolygonClipSetup& setup, float sideOffset1, float sideOffset2, float totalRadius)
{
    b2ClipPoint clip1[2];
    // The first clip drops what lies before ref1, hence the negated tangent, and the second what
    // lies beyond ref2.
    if (b2ClipSegmentBySide(clip1, setup.incident, -setup.tangent, sideOffset1, setup.face) < 2)
        return false;
    b2ClipPoint clip2[2];
    if (b2ClipSegmentBySide(clip2, clip1, setup.tangent, sideOffset2, setup.face2) < 2)
        return false;

    manifold->refNormal = setup.localNormal;
    manifold->refPoint = setup.planePoint;
    manifold->kind = setup.flip ? b2ManifoldType_FaceOfB : b2ManifoldType_FaceOfA;
    float frontOffset = b2Dot(setup.normal, setup.ref1);
    int32_t count = 0;
    for (int32_t i = 0; i < 2; ++i)
    {
        float separation = b2Dot(setup.normal, clip2[i].point) - frontOffset;
        // Clipping only limits the points sideways, so each is also tested for depth. Both may
        // fail, which gives a true return with no entries.
        if (separation <= totalRadius)
        {
            b2ManifoldEntry& entry = manifold->entries[count];
            // The points lie on poly2 and are stored in its space, as Build expects for both face
            // kinds.
            entry.point = b2TransformPointBack(setup.xf2, clip2[i].point);
            entry.feature = clip2[i].feature;
            if (setup.flip)
            {
                // The clipper puts the reference polygon in the A half of the key. Swapping
                // restores the caller's order: face 2 against vertex 1 becomes indexA 1 and indexB
                // 2, with the types exchanged as well.
                b2FeaturePair f = entry.feature;
                entry.feature = b2FeaturePair::Make(f.indexB, f.indexA, f.typeB, f.typeA);
            }
            ++count;
        }
    }
    manifold->entryCount = count;
    return true;
}

// Widens the side planes by the combined radius. For a reference face from 0 to 4 along its
// tangent and a total radius of 0.02, points between -0.02 and 4.02 survive.
void b2ManifoldPolygons(b2Manifold* manifold, const b2PolygonShape& polygonA, const b2Transform& xfA, const b2PolygonShape& polygonB, const b2Transform& xfB)
{
    manifold->entryCount = 0;
    float totalRadius = polygonA.m_radius + polygonB.m_radius;
    PolygonClipSetup setup;
    if (!SetUpPolygonClip(&setup, polygonA, xfA, polygonB, xfB, totalRadius))
        return;
    float sideOffset1 = -b2Dot(setup.tangent, setup.ref1) + totalRadius;
    float sideOffset2 = b2Dot(setup.tangent, setup.ref2) + totalRadius;
    if (!ClipPolygonPoints(manifold, setup, sideOffset1, sideOffset2, totalRadius))
        manifold->entryCount = 0;
}

// Clips exactly at the face ends, without the radius margin, because beyond them the rounded ends
// meet at a point and not along a face.
void b2ManifoldRoundedPolygons(b2Manifold* manifold, const b2PolygonShape& polygonA, const b2Transform& xfA, const b2PolygonShape& polygonB, const b2Transform& xfB)
{
    manifold->entryCount = 0;
    float totalRadius = polygonA.m_radius + polygonB.m_radius;
    PolygonClipSetup setup;
    if (!SetUpPolygonClip(&setup, polygonA, xfA, polygonB, xfB, totalRadius))
        return;
    float sideOffset1 = -b2Dot(setup.tangent, setup.ref1);
    float sideOffset2 = b2Dot(setup.tangent, setup.ref2);
    if (ClipPolygonPoints(manifold, setup, sideOffset1, sideOffset2, totalRadius) && manifold->entryCount > 0)
        return;

    // End-point contact between the nearest ends of the two faces.
    manifold->entryCount = 0;
    // Squared distances between both incident ends and both reference ends; the first digit names
    // the incident end, the second the reference end.
    b2Vec2 ie0 = setup.incident[0].point;
    b2Vec2 ie1 = setup.incident[1].point;
    float d01 = (ie0 - setup.ref1).LengthSquared();
    float d11 = (ie1 - setup.ref1).LengthSquared();
    float d02 = (ie0 - setup.ref2).LengthSquared();
    float d12 = (ie1 - setup.ref2).LengthSquared();
    float dA = d01 < d11 ? d01 : d11;
    float dB = d02 < d12 ? d02 : d12;
    b2Vec2 referencePoint;
    b2Vec2 incidentPoint;
    float distanceSquared;
    // The closest pair wins. With d01 = 4, d11 = 9, d02 = 1 and d12 = 16, dA is 4 and dB is 1, so
    // ref2 is paired with ie0.
    if (dA > dB)
    {
        referencePoint = setup.ref2;
        incidentPoint = d02 < d12 ? ie0 : ie1;
        distanceSquared = dB;
    }
    else
    {
        referencePoint = setup.ref1;
        incidentPoint = d01 < d11 ? ie0 : ie1;
        distanceSquared = dA;
    }
    if (distanceSquared > totalRadius * totalRadius)
        return;
    manifold->kind = b2ManifoldType_PointPair;
    manifold->refNormal.SetZero();
    manifold->entryCount = 1;
    manifold->entries[0].feature = b2FeaturePair();
    // refPoint lies on A, the entry point on B.
    const b2Vec2& onA = setup.flip ? incidentPoint : referencePoint;
    // With flip set the reference face belongs to B, so the two points change places.
    const b2Vec2& onB = setup.flip ? referencePoint : incidentPoint;
    manifold->refPoint = b2TransformPointBack(xfA, onA);
    manifold->entries[0].point = b2TransformPointBack(xfB, onB);
}

// Splits the plane around the segment into the region before vertex1, the region after vertex2 and
// the stretch between them. Neighbouring vertices, when present, hand an end contact over to the
// adjoining edge.
void b2ManifoldEdgeCircle(b2Manifold* manifold, const b2EdgeShape& edgeA, const b2Transform& xfA, const b2CircleShape& circleB, const b2Transform& xfB)
{
    manifold->entryCount = 0;
    b2Vec2 q = b2TransformPointBack(xfA, b2TransformPoint(xfB, circleB.m_p));
    b2Vec2 a = edgeA.m_vertex1;
    b2Vec2 b = edgeA.m_vertex2;
    b2Vec2 e = b - a;
    // Unscaled weights of the two ends, with u + v equal to dot(e, e). For a = (0, 0), b = (4, 0)
    // and q = (1, 1), u is 12 and v is 4, so the nearest point is at x = 1.
    float u = b2Dot(e, b - q);
    float v = b2Dot(e, q - a);
    float radius = edgeA.m_radius + circleB.m_radius;

    if (v <= 0.0f)
    {
        if ((q - a).LengthSquared() > radius * radius)
            return;
        // The centre projects back onto the previous edge, so the contact is left to that edge;
        // otherwise both edges could report the shared vertex.
        if (edgeA.m_hasVertex0 && b2Dot(a - edgeA.m_vertex0, a - q) > 0.0f)
            return;
        manifold->kind = b2ManifoldType_PointPair;
        manifold->refNormal.SetZero();
        manifold->refPoint = a;
        manifold->entryCount = 1;
        manifold->entries[0].point = circleB.m_p;
        manifold->entries[0].feature = b2FeaturePair::Make(0, 0, b2FeatureType_Vertex, b2FeatureType_Vertex);
        return;
    }
    if (u <= 0.0f)
    {
        if ((q - b).LengthSquared() > radius * radius)
            return;
        // Same rule for the next edge at vertex2.
        if (edgeA.m_hasVertex3 && b2Dot(edgeA.m_vertex3 - b, q - b) > 0.0f)
            return;
        manifold->kind = b2ManifoldType_PointPair;
        manifold->refNormal.SetZero();
        manifold->refPoint = b;
        manifold->entryCount = 1;
        manifold->entries[0].point = circleB.m_p;
        manifold->entries[0].feature = b2FeaturePair::Make(1, 0, b2FeatureType_Vertex, b2FeatureType_Vertex);
        return;
    }
    // u and v are both positive here, so dot(e, e) is not zero; an edge of zero length has already
    // returned through the vertex1 branch.
    b2Vec2 p = (1.0f / b2Dot(e, e)) * (u * a + v * b);
    if ((q - p).LengthSquared() > radius * radius)
        return;
    b2Vec2 n(-e.y, e.x);
    // The normal is turned towards the circle, so the edge collides from both sides.
    if (b2Dot(n, q - a) < 0.0f)
        n = -n;
    n.Normalize();
    manifold->kind = b2ManifoldType_FaceOfA;
    manifold->refNormal = n;
    // Any point on the edge's line would do, since Build uses only the distance along the normal.
    manifold->refPoint = a;
    manifold->entryCount = 1;
    manifold->entries[0].point = circleB.m_p;
    manifold->entries[0].feature = b2FeaturePair::Make(0, 0, b2FeatureType_Face, b2FeatureType_Vertex);
}
