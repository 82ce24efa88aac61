// The edge-polygon manifold: the edge's ghost vertices decide which side of the edge
// the polygon is on and which contact normals are admissible.
#include "Modules/physics2d/engine/b2Collision.h"

#include "Modules/physics2d/engine/b2Shape.h"

namespace
{
// The chosen side of the edge in A's frame. The limits bound how far a polygon face normal may
// lean away from normal: upperLimit governs leaning toward (-normal.y, normal.x), lowerLimit the
// other way. A limit equal to normal allows almost no lean, and one equal to -normal allows any.
struct EdgeCollisionLimits
{
    b2Vec2 normal;
    b2Vec2 lowerLimit;
    b2Vec2 upperLimit;
    bool front;
};

// Places the polygon's centroid against the lines of the edge and its neighbours, all in the
// edge's frame. With w1 = (0, 0) and w2 = (1, 0), n1 is (0, -1), so a centroid at (0.5, -2) gives
// offset1 = 2 and is in front. outNormal1 receives n1 whichever side is chosen.
EdgeCollisionLimits ChooseEdgeSide(const b2EdgeShape& edge, const b2Vec2& centroidB, b2Vec2* outNormal1)
{
    const b2Vec2 w0 = edge.m_vertex0, w1 = edge.m_vertex1, w2 = edge.m_vertex2, w3 = edge.m_vertex3;
    b2Vec2 edge1 = b2Normalized(w2 - w1);
    b2Vec2 n1(edge1.y, -edge1.x);
    float offset1 = b2Dot(n1, centroidB - w1);
    b2Vec2 n0, n2;
    float offset0 = 0.0f, offset2 = 0.0f;
    bool convex1 = false, convex2 = false;
    if (edge.m_hasVertex0)
    {
        b2Vec2 edge0 = b2Normalized(w1 - w0);
        n0 = b2Vec2(edge0.y, -edge0.x);
        // A left turn at w1 is a corner that bulges toward the front. A straight joint counts as
        // convex here but not at w2; the limits agree either way, because the neighbour's normal
        // then equals n1.
        convex1 = b2Cross(edge0, edge1) >= 0.0f;
        offset0 = b2Dot(n0, centroidB - w0);
    }
    if (edge.m_hasVertex3)
    {
        b2Vec2 edge2 = b2Normalized(w3 - w2);
        n2 = b2Vec2(edge2.y, -edge2.x);
        convex2 = b2Cross(edge1, edge2) > 0.0f;
        offset2 = b2Dot(n2, centroidB - w2);
    }
    *outNormal1 = n1;

    EdgeCollisionLimits out;
    b2Vec2 frontLower, frontUpper, backLower, backUpper;
    if (edge.m_hasVertex0 && edge.m_hasVertex3)
    {
        if (convex1 && convex2)
        {
            // With two convex corners, being in front of one of the three lines is enough. Front
            // normals may turn as far as the neighbours' normals, while from behind both corners
            // are hollows, so just -n1 is admitted.
            out.front = offset0 >= 0.0f || offset1 >= 0.0f || offset2 >= 0.0f;
            frontLower = n0; frontUpper = n2; backLower = -n1; backUpper = -n1;
        }
        else if (convex1)
        {
            out.front = offset0 >= 0.0f || (offset1 >= 0.0f && offset2 >= 0.0f);
            frontLower = n0; frontUpper = n1; backLower = -n2; backUpper = -n1;
        }
        else if (convex2)
        {
            out.front = offset2 >= 0.0f || (offset0 >= 0.0f && offset1 >= 0.0f);
            frontLower = n1; frontUpper = n2; backLower = -n1; backUpper = -n0;
        }
        else
        {
            // With two hollow corners the centroid must be in front of all three lines, and the
            // wider range belongs to the back. Lower and upper are measured from the flipped
            // normal, so the w2 neighbour supplies the lower back limit.
            out.front = offset0 >= 0.0f && offset1 >= 0.0f && offset2 >= 0.0f;
            frontLower = n1; frontUpper = n1; backLower = -n2; backUpper = -n0;
        }
    }
    else if (edge.m_hasVertex0)
    {
        if (convex1)
        {
            out.front = offset0 >= 0.0f || offset1 >= 0.0f;
            // The end at w2 has no neighbour, so its limit is the opposite of the chosen normal.
            // For unit vectors b2Dot(n + n1, n1) is at least 0, so the limit test rejects nothing
            // there.
            frontLower = n0; frontUpper = -n1; backLower = n1; backUpper = -n1;
        }
        else
        {
            out.front = offset0 >= 0.0f && offset1 >= 0.0f;
            frontLower = n1; frontUpper = -n1; backLower = n1; backUpper = -n0;
        }
    }
    else if (edge.m_hasVertex3)
    {
        if (convex2)
        {
            out.front = offset1 >= 0.0f || offset2 >= 0.0f;
            frontLower = -n1; frontUpper = n2; backLower = -n1; backUpper = n1;
        }
        else
        {
            out.front = offset1 >= 0.0f && offset2 >= 0.0f;
            frontLower = -n1; frontUpper = n1; backLower = -n2; backUpper = n1;
        }
    }
    else
    {
        out.front = offset1 >= 0.0f;
        frontLower = -n1; frontUpper = -n1; backLower = n1; backUpper = n1;
    }
    if (out.front)
    {
        out.normal = n1;
        out.lowerLimit = frontLower;
        out.upperLimit = frontUpper;
    }
    else
    {
        out.normal = -n1;
        out.lowerLimit = backLower;
        out.upperLimit = backUpper;
    }
    return out;
}
} // namespace

// Works in A's frame: separating-axis tests pick a reference face, the opposing segment is clipped
// to its sides, and points within the combined radius become entries.
void b2ManifoldEdgePolygon(b2Manifold* manifold, const b2EdgeShape& edgeA, const b2Transform& xfA, const b2PolygonShape& polygonB, const b2Transform& xfB)
{
    // Cleared first, so each early return below reports no contact.
    manifold->entryCount = 0;
    b2Transform xf = b2RelativeTransform(xfA, xfB);
    b2Vec2 centroidB = b2TransformPoint(xf, polygonB.m_center);
    const b2Vec2 w1 = edgeA.m_vertex1;
    const b2Vec2 w2 = edgeA.m_vertex2;
    b2Vec2 normal1;
    EdgeCollisionLimits limits = ChooseEdgeSide(edgeA, centroidB, &normal1);

    int32_t count = polygonB.m_pointCount;
    // Fixed buffers: m_pointCount must not exceed b2_maxPolygonVertices.
    b2Vec2 points[b2_maxPolygonVertices];
    b2Vec2 normals[b2_maxPolygonVertices];
    for (int32_t i = 0; i < count; ++i)
    {
        points[i] = b2TransformPoint(xf, polygonB.m_points[i]);
        normals[i] = b2Rotate(xf.q, polygonB.m_faceNormals[i]);
    }
    float radius = polygonB.m_radius + edgeA.m_radius;

    // Edge axis.
    float edgeSeparation = FLT_MAX;
    for (int32_t i = 0; i < count; ++i)
    {
        float s = b2Dot(limits.normal, points[i] - w1);
        if (s < edgeSeparation)
            edgeSeparation = s;
    }
    // Even the polygon point nearest along the normal is out of reach of both radii.
    if (edgeSeparation > radius)
        return;

    // Polygon axis.
    b2Vec2 perp(-limits.normal.y, limits.normal.x);
    int32_t polygonFace = -1;
    float polygonSeparation = -FLT_MAX;
    for (int32_t i = 0; i < count; ++i)
    {
        b2Vec2 n = -normals[i];
        float s1 = b2Dot(n, points[i] - w1);
        float s2 = b2Dot(n, points[i] - w2);
        // The edge end deeper behind the face sets its separation: 0.3 and -0.1 give -0.1.
        float s = s1 < s2 ? s1 : s2;
        // This comes before the limit test because a face whose normal is not admissible as a
        // contact normal can still prove the shapes apart.
        if (s > radius)
            return;
        if (b2Dot(n, perp) >= 0.0f)
        {
            // Compares how far n and the limit point along the normal. If the limit is the normal
            // itself, a face tilted by 60 degrees gives 0.5 - 1 = -0.5 and is skipped, which keeps
            // a polygon sliding along joined edges from catching on their shared vertex.
            if (b2Dot(n - limits.upperLimit, limits.normal) < -b2_angularSlop)
                continue;
        }
        else if (b2Dot(n - limits.lowerLimit, limits.normal) < -b2_angularSlop)
        {
            continue;
        }
        if (s > polygonSeparation)
        {
            polygonSeparation = s;
            polygonFace = i;
        }
    }

    // Near ties go to the edge, so the reference face does not flip between steps. An
    // edgeSeparation of -0.01 sets the bar at -0.0088: -0.009 stays with the edge, -0.008
    // switches. polygonFace is still -1 when the limits rejected every face.
    bool polygonAxis = polygonFace >= 0 && polygonSeparation > 0.98f * edgeSeparation + 0.001f;

    b2ClipPoint incident[2];
    int32_t firstIndex, secondIndex;
    b2Vec2 r1, r2, referenceNormal;
    if (!polygonAxis)
    {
        manifold->kind = b2ManifoldType_FaceOfA;
        // The face most opposed to the chosen normal becomes the incident segment.
        int32_t best = 0;
        float bestDot = FLT_MAX;
        for (int32_t i = 0; i < count; ++i)
        {
            float d = b2Dot(limits.normal, normals[i]);
            if (d < bestDot)
            {
                bestDot = d;
                best = i;
            }
        }
        int32_t i1 = best;
        // Face i runs from point i to the next one, so the last face wraps: with 4 points, i1 = 3
        // gives i2 = 0.
        int32_t i2 = i1 + 1 < count ? i1 + 1 : 0;
        incident[0].point = points[i1];
        incident[0].feature = b2FeaturePair::Make(0, uint8_t(i1), b2FeatureType_Face, b2FeatureType_Vertex);
        incident[1].point = points[i2];
        incident[1].feature = b2FeaturePair::Make(0, uint8_t(i2), b2FeatureType_Face, b2FeatureType_Vertex);
        if (limits.front)
        {
            firstIndex = 0; secondIndex = 1; r1 = w1; r2 = w2; referenceNormal = normal1;
        }
        else
        {
            // The ends swap with the normal so that the side planes face outwards. For w1 = (0, 0)
            // and w2 = (1, 0), sideNormal1 is (1, 0) here; starting from w2 bounds x to 0..1,
            // while unswapped ends would ask for x <= 0 and x >= 1.
            firstIndex = 1; secondIndex = 0; r1 = w2; r2 = w1; referenceNormal = -normal1;
        }
    }
    else
    {
        manifold->kind = b2ManifoldType_FaceOfB;
        int32_t k = polygonFace;
        incident[0].point = w1;
        incident[0].feature = b2FeaturePair::Make(0, uint8_t(k), b2FeatureType_Vertex, b2FeatureType_Face);
        incident[1].point = w2;
        incident[1].feature = b2FeaturePair::Make(0, uint8_t(k), b2FeatureType_Vertex, b2FeatureType_Face);
        firstIndex = k;
        secondIndex = k + 1 < count ? k + 1 : 0;
        r1 = points[firstIndex];
        r2 = points[secondIndex];
        referenceNormal = normals[k];
    }

    b2Vec2 sideNormal1(referenceNormal.y, -referenceNormal.x);
    b2Vec2 sideNormal2 = -sideNormal1;
    b2ClipPoint clip1[2];
    if (b2ClipSegmentBySide(clip1, incident, sideNormal1, b2Dot(sideNormal1, r1), firstIndex) < 2)
        return;
    b2ClipPoint clip2[2];
    if (b2ClipSegmentBySide(clip2, clip1, sideNormal2, b2Dot(sideNormal2, r2), secondIndex) < 2)
        return;

    if (!polygonAxis)
    {
        manifold->refNormal = referenceNormal;
        manifold->refPoint = r1;
    }
    else
    {
        // Taken from the untransformed polygon, since a FaceOfB manifold keeps its reference in
        // B's frame.
        manifold->refNormal = polygonB.m_faceNormals[polygonFace];
        manifold->refPoint = polygonB.m_points[polygonFace];
    }

    int32_t entryCount = 0;
    for (int32_t i = 0; i < 2; ++i)
    {
        // The side planes do not limit distance from the reference face, so a clipped point can
        // still be too far out; the remaining entries stay packed from index 0.
        if (b2Dot(referenceNormal, clip2[i].point - r1) > radius)
            continue;
        b2ManifoldEntry& entry = manifold->entries[entryCount++];
        if (!polygonAxis)
        {
            // Entry points are stored in the frame of the non-reference shape: B's here, A's in
            // the other branch, where the points already are.
            entry.point = b2TransformPointBack(xf, clip2[i].point);
            entry.feature = clip2[i].feature;
        }
        else
        {
            entry.point = clip2[i].point;
            const b2FeaturePair& f = clip2[i].feature;
            // Swapped so that the reference shape's feature comes first, as it does for FaceOfA.
            entry.feature = b2FeaturePair::Make(f.indexB, f.indexA, f.typeB, f.typeA);
        }
    }
    manifold->entryCount = entryCount;
}
