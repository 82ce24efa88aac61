/*
 * Answers two questions about a pair of segments: whether they cross, and which of their points
 * are closest. The crossing test works with signed areas alone until a hit is certain. The
 * closest-point search treats points and parallel segments first, because the general formula
 * would divide by zero there, and then clamps the solution for the two infinite lines back onto
 * the segments.
 */
#include "Modules/physics2d/engine/b2Segment.h"

// Twice the signed area of triangle a, b, c; the sign tells on which side of line a-b the point c
// lies.
static float SegmentOrient(const b2Vec2& a, const b2Vec2& b, const b2Vec2& c)
{
    return b2Cross(a - c, b - c);
}

bool b2SegmentCrossing(const b2Vec2& p1, const b2Vec2& p2, const b2Vec2& e1, const b2Vec2& e2, b2Vec2* normal, float* fraction)
{
    float a1 = SegmentOrient(p1, p2, e2);
    float a2 = SegmentOrient(p1, p2, e1);
    if (a1 * a2 > 0.0f)
        return false;
    float a3 = SegmentOrient(e1, e2, p1);
    // Equals the orientation of p2 against e1-e2 without a fourth cross product. For p (0, 0)-(4,
    // 0) and e (1, -1)-(1, 1): a1 = 4, a2 = -4, a3 = 2, a4 = -6, so the fraction is 2 / 8 = 0.25,
    // at x = 1.
    float a4 = a3 + a2 - a1;
    // Passing this test means a3 and a4 have opposite signs, so the division below cannot be by
    // zero.
    if (a3 * a4 >= 0.0f)
        return false;
    *fraction = a3 / (a3 - a4);
    b2Vec2 n(e2.y - e1.y, -(e2.x - e1.x));
    n.Normalize();
    if (b2Dot(e1 - p1, n) > 0.0f)
        n = -n;
    *normal = n;
    return true;
}

static b2Vec2 ProjectOntoSegment(const b2Vec2& p, const b2Vec2& a, const b2Vec2& d, float lengthSquared)
{
    return a + b2Clamp(b2Dot(p - a, d) / lengthSquared, 0.0f, 1.0f) * d;
}

void b2SegmentClosestPoints(b2Vec2* onFirst, b2Vec2* onSecond, const b2Vec2& p1, const b2Vec2& p2, const b2Vec2& q1, const b2Vec2& q2)
{
    b2Vec2 d1 = p2 - p1;
    b2Vec2 d2 = q2 - q1;
    float l1 = d1.LengthSquared();
    float l2 = d2.LengthSquared();
    const float kPointLength = b2_epsilonSquared;
    if (l1 < kPointLength && l2 < kPointLength)
    {
        *onFirst = p1;
        *onSecond = q1;
        return;
    }
    if (l1 < kPointLength)
    {
        *onFirst = p1;
        *onSecond = ProjectOntoSegment(p1, q1, d2, l2);
        return;
    }
    if (l2 < kPointLength)
    {
        *onSecond = q1;
        *onFirst = ProjectOntoSegment(q1, p1, d1, l1);
        return;
    }

    float d12 = b2Dot(d1, d2);
    float denominator = l1 * l2 - d12 * d12;
    if (std::fabs(denominator) < b2_epsilon)
    {
        // Parallel: project the second segment's ends onto the first line.
        float s1 = b2Dot(q1 - p1, d1) / l1;
        float s2 = b2Dot(q2 - p1, d1) / l1;
        if (s1 < 0.0f && s2 < 0.0f)
        {
            *onFirst = p1;
            *onSecond = s1 > s2 ? q1 : q2;
            return;
        }
        if (s1 > 1.0f && s2 > 1.0f)
        {
            *onFirst = p2;
            *onSecond = s1 < s2 ? q1 : q2;
            return;
        }
        // Takes the middle of the overlap. For (0, 0)-(4, 0) and (2, 1)-(8, 1), s1 = 0.5 and s2 =
        // 2 clamp to a mean of 0.75, giving (3, 0) and (3, 1).
        float mean = 0.5f * (b2Clamp(s1, 0.0f, 1.0f) + b2Clamp(s2, 0.0f, 1.0f));
        *onFirst = p1 + mean * d1;
        *onSecond = q1 + (b2Dot(*onFirst - q1, d2) / l2) * d2;
        return;
    }

    b2Vec2 r = q1 - p1;
    float e = b2Dot(r, d1);
    float f = b2Dot(r, d2);
    // Closest points of the two lines: t on the second, then s on the first.
    float t = (d12 * e - l1 * f) / denominator;
    float s = (e + d12 * t) / l1;
    bool sInside = s >= 0.0f && s <= 1.0f;
    bool tInside = t >= 0.0f && t <= 1.0f;
    if (sInside && tInside)
    {
        *onFirst = p1 + s * d1;
        *onSecond = q1 + t * d2;
        return;
    }
    if (!sInside && tInside)
    {
        *onFirst = p1 + b2Clamp(s, 0.0f, 1.0f) * d1;
        *onSecond = ProjectOntoSegment(*onFirst, q1, d2, l2);
        return;
    }
    if (sInside && !tInside)
    {
        *onSecond = q1 + b2Clamp(t, 0.0f, 1.0f) * d2;
        *onFirst = ProjectOntoSegment(*onSecond, p1, d1, l1);
        return;
    }
    // Both lie outside, so the end of the first segment is tried, and failing that the end of the
    // second nearest to it. For (0, 0)-(4, 0) and (5, 1)-(5, 3), s = 1.25 and t = -0.5 lead to (4,
    // 0) and (5, 1).
    b2Vec2 first = p1 + b2Clamp(s, 0.0f, 1.0f) * d1;
    float tProjected = b2Dot(first - q1, d2) / l2;
    if (tProjected >= 0.0f && tProjected <= 1.0f)
    {
        *onFirst = first;
        *onSecond = q1 + tProjected * d2;
        return;
    }
    b2Vec2 end = tProjected < 0.0f ? q1 : q2;
    *onFirst = ProjectOntoSegment(end, p1, d1, l1);
    *onSecond = ProjectOntoSegment(*onFirst, q1, d2, l2);
}
