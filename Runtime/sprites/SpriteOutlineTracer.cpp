/*
 * Traces the silhouette of an alpha image into closed polygons, thins out their vertices and
 * tessellates them into welded triangles with 16-bit indices. Trace marks covered pixel corners in
 * a bitmap, peels outlines off a working copy one at a time, simplifies their straight runs, and
 * then reduces each ring by removing its cheapest vertices. Solid outlines have sign '+' and
 * positive area, holes have '-' and run the opposite way; normals, turn signs and the winding rule
 * depend on this. Points form a ring, so neighbour indices wrap modulo the count.
 */
#include "Runtime/sprites/SpriteOutlineTracer.h"

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <vector>

namespace
{
// Positive when b points counterclockwise of a with y up, and twice the signed area of the
// triangle they span.
inline float Cross(float ax, float ay, float bx, float by)
{
    return ax * by - ay * bx;
}

// The right-hand perpendicular of an edge, of unit length (zero for a tiny edge).
inline Vector2f EdgeNormal(float dx, float dy)
{
    // On a ring of positive area this points outwards: the bottom edge (2, 0) gives (0, -1). A
    // hole runs the other way, so its normals point into the hole, again away from the solid part.
    const float length = std::sqrt(dx * dx + dy * dy);
    return length > 0.00001f ? Vector2f(dy / length, -dx / length) : Vector2f(0.0f, 0.0f);
}

// Within ulps units in the last place of each other (same sign only; both zeros
// count as one value).
bool AlmostEqualUlps(float a, float b, int32_t ulps)
{
    if (a == b)
        return true;
    // Floats of one sign are ordered like their bit patterns, so the integer difference counts the
    // representable steps between them.
    int32_t ia, ib;
    std::memcpy(&ia, &a, sizeof(ia));
    std::memcpy(&ib, &b, sizeof(ib));
    if ((ia < 0) != (ib < 0))
        return false;
    const int64_t distance = int64_t(ia) - int64_t(ib);
    return (distance < 0 ? -distance : distance) <= ulps;
}

float DistanceToSegment(const Vector2f& p, const Vector2f& a, const Vector2f& b)
{
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float lengthSquared = dx * dx + dy * dy;
    // The projection of p on the segment as a fraction of its length. A segment of zero length
    // uses 0, which measures the distance to a.
    float t = lengthSquared > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.0f;
    // Beyond either end the nearest point is that end.
    t = std::clamp(t, 0.0f, 1.0f);
    const float ex = a.x + t * dx - p.x;
    const float ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

constexpr float kCollinearDistance = 0.0001f;

// The eight neighbours in the order the boundary walk tries them.
constexpr int32_t kDirections[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

// The offset must be one of the eight neighbours; anything else falls back to index 0.
int32_t DirectionIndex(int32_t dx, int32_t dy)
{
    for (int32_t k = 0; k < 8; ++k)
        if (kDirections[k][0] == dx && kDirections[k][1] == dy)
            return k;
    return 0;
}

// The code of a unit step; -1 for a zero step.
int32_t StepCode(float dx, float dy)
{
    // Just the signs count, so longer steps work too. Codes go round the circle, which makes
    // neighbouring directions differ by one modulo 8; SimplifyCorners relies on this.
    const int32_t x = dx > 0.0f ? 1 : (dx < 0.0f ? -1 : 0);
    const int32_t y = dy > 0.0f ? 1 : (dy < 0.0f ? -1 : 0);
    static constexpr int32_t kCodes[3][3] = {
        // y = -1, 0, 1
        {6, 5, 4}, // x = -1
        {7, -1, 3}, // x = 0
        {0, 1, 2}, // x = 1
    };
    return kCodes[x + 1][y + 1];
}
} // namespace

// Cells are packed 32 to a word, rounded up: 33 cells take two words. All start clear.
void OutlineBitmap::Resize(int32_t newWidth, int32_t newHeight)
{
    width = std::max(newWidth, 0);
    height = std::max(newHeight, 0);
    const size_t cells = size_t(width) * size_t(height);
    bits.clear();
    bits.resize_initialized((cells + 31) / 32, 0u);
}

void OutlineBitmap::Build(const ColorRGBA32* pixels, int32_t imageWidth, int32_t imageHeight, uint8_t alphaThreshold, uint32_t extrude)
{
    const int32_t w = std::max(imageWidth, 0);
    const int32_t h = std::max(imageHeight, 0);
    // Cells stand for pixel corners, not pixels, so a row of two pixels needs three cells.
    Resize(w + 1, h + 1);
    if (w == 0 || h == 0)
        return;
    // City-block distance to the nearest opaque cell, forward then backward.
    const uint32_t far = uint32_t(w) + uint32_t(h);
    // The start value far, width plus height, exceeds the largest distance two pixels of the image
    // can have, width + height - 2.
    std::vector<uint32_t> distance(size_t(w) * size_t(h));
    // The comparison is strict: alpha equal to the threshold counts as transparent.
    for (size_t i = 0; i < distance.size(); ++i)
        distance[i] = pixels[i].a > alphaThreshold ? 0u : far;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            // The forward pass reads the neighbours above and to the left, which are already
            // updated in this pass.
            uint32_t& d = distance[size_t(y) * size_t(w) + size_t(x)];
            if (y > 0)
                d = std::min(d, distance[size_t(y - 1) * size_t(w) + size_t(x)] + 1);
            if (x > 0)
                d = std::min(d, distance[size_t(y) * size_t(w) + size_t(x - 1)] + 1);
        }
    for (int32_t y = h - 1; y >= 0; --y)
        for (int32_t x = w - 1; x >= 0; --x)
        {
            // The backward pass adds paths from below and from the right. A row of one opaque and
            // two transparent pixels ends as 0, 1, 2, so extrude 1 covers the first two.
            uint32_t& d = distance[size_t(y) * size_t(w) + size_t(x)];
            if (y + 1 < h)
                d = std::min(d, distance[size_t(y + 1) * size_t(w) + size_t(x)] + 1);
            if (x + 1 < w)
                d = std::min(d, distance[size_t(y) * size_t(w) + size_t(x + 1)] + 1);
        }
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (distance[size_t(y) * size_t(w) + size_t(x)] <= extrude)
            {
                // A covered pixel marks its four corners, so that the traced ring encloses the
                // pixel's full square.
                Set(x, y);
                Set(x + 1, y);
                Set(x, y + 1);
                Set(x + 1, y + 1);
            }
}

void TracedOutline::ComputeNormal(size_t index)
{
    // The vertex normal is the normalised sum of its two edge normals. Where they cancel, as on a
    // spike that doubles back, it is zero and the point will not move. Adding n before subtracting
    // keeps the unsigned index from wrapping below zero.
    const size_t n = points.size();
    const OutlinePoint& p = points[(index + n - 1) % n];
    OutlinePoint& c = points[index];
    const OutlinePoint& q = points[(index + 1) % n];
    const Vector2f a = EdgeNormal(c.x - p.x, c.y - p.y);
    const Vector2f b = EdgeNormal(q.x - c.x, q.y - c.y);
    const float sx = a.x + b.x;
    const float sy = a.y + b.y;
    const float length = std::sqrt(sx * sx + sy * sy);
    c.normalX = length > 0.00001f ? sx / length : 0.0f;
    c.normalY = length > 0.00001f ? sy / length : 0.0f;
}

void TracedOutline::ComputeBounds()
{
    minX = minY = std::numeric_limits<float>::max();
    maxX = maxY = -std::numeric_limits<float>::max();
    for (const OutlinePoint& point : points)
    {
        minX = std::min(minX, point.x);
        minY = std::min(minY, point.y);
        maxX = std::max(maxX, point.x);
        maxY = std::max(maxY, point.y);
    }
    // Without points the extremes would stay inverted.
    if (points.empty())
        minX = minY = maxX = maxY = 0.0f;
    // Corners pushed outwards may leave the image; the stored bounds may not, and ClipToBounds
    // later cuts solid outlines back to them.
    minX = std::clamp(minX, 0.0f, float(width));
    maxX = std::clamp(maxX, 0.0f, float(width));
    minY = std::clamp(minY, 0.0f, float(height));
    maxY = std::clamp(maxY, 0.0f, float(height));
}

void TracedOutline::SetSizeAndComputeBounds(int32_t imageWidth, int32_t imageHeight)
{
    // The size must be in place first, because ComputeBounds clamps to it.
    width = imageWidth;
    height = imageHeight;
    ComputeBounds();
    // Reduce starts from this copy.
    savedPoints = points;
}

// Splits the chain from a to b at its farthest point until each chord fits. It appends the end
// index of each piece but not a itself, so calls on adjoining chains produce no duplicates. The
// chain may wrap past the last point.
void TracedOutline::SplitSegment(int32_t a, int32_t b, dynamic_array<int32_t>& out) const
{
    // In order, without recursion: long outlines split deeply.
    const int32_t n = int32_t(points.size());
    std::vector<std::pair<int32_t, int32_t>> pending;
    pending.push_back({a, b});
    while (!pending.empty())
    {
        const auto [from, to] = pending.back();
        pending.pop_back();
        // Neighbouring points have nothing between them to test.
        if (to == (from + 1) % n || to == from)
        {
            out.push_back(to);
            continue;
        }
        const OutlinePoint& pa = points[size_t(from)];
        const OutlinePoint& pb = points[size_t(to)];
        const float dx = pb.x - pa.x;
        const float dy = pb.y - pa.y;
        float best = -1.0f;
        int32_t bestIndex = from;
        for (int32_t i = from;; i = (i + 1) % n)
        {
            // The cross product is the point's distance from the chord times the chord's length;
            // the length is the same for all candidates, so no division is needed.
            const float value = std::fabs(Cross(dx, dy, points[size_t(i)].x - pa.x, points[size_t(i)].y - pa.y));
            if (value > best)
            {
                best = value;
                bestIndex = i;
            }
            if (i == to)
                break;
        }
        // Dividing by the longer axis gives the deviation along the shorter one, so a chord may
        // miss a point by half a pixel. For chord (10, 1), point (5, 0) gives 5, not above 5, and
        // is dropped; for chord (10, 0), point (5, 1) gives 10 and splits. Both ends give 0, so a
        // split lands strictly between them and the halves shrink.
        if (best > 0.5f * std::max(std::fabs(dx), std::fabs(dy)))
        {
            // The far half is pushed first, so the near half is popped first and indices come out
            // in ring order.
            pending.push_back({bestIndex, to});
            pending.push_back({from, bestIndex});
        }
        else
            out.push_back(to);
    }
}

void TracedOutline::SimplifyCorners(float offset)
{
    const size_t n = points.size();
    // Too few points to simplify. savedPoints is left empty here, which Trace checks for.
    if (n <= 2)
        return;
    // Break points where the chain stops running in one direction (or two neighbouring
    // ones).
    dynamic_array<int32_t> breaks;
    breaks.push_back(0);
    // A rasterised straight line uses at most two neighbouring directions. Codes 1, 1, 2, 1
    // therefore form one run, while a following 0 or 3 would end it.
    bool inRun = false;
    int32_t firstCode = 0;
    int32_t seen[2] = {-1, -1};
    int32_t seenCount = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const OutlinePoint& a = points[i];
        const OutlinePoint& b = points[(i + 1) % n];
        const int32_t code = StepCode(b.x - a.x, b.y - a.y);
        // Coinciding points have no direction and leave the run as it is.
        if (code < 0)
            continue;
        if (!inRun)
        {
            inRun = true;
            firstCode = code;
            seen[0] = code;
            seenCount = 1;
            continue;
        }
        const bool near = code == firstCode || code == (firstCode + 1) % 8 || code == (firstCode + 7) % 8;
        const bool known = code == seen[0] || (seenCount > 1 && code == seen[1]);
        if (near && (known || seenCount < 2))
        {
            if (!known)
                seen[seenCount++] = code;
            continue;
        }
        // The step that does not fit starts at point i, which becomes the break. The next run
        // takes its direction from the step after it.
        breaks.push_back(int32_t(i));
        inRun = false;
    }
    dynamic_array<int32_t> kept;
    for (size_t i = 0; i + 1 < breaks.size(); ++i)
        SplitSegment(breaks[i], breaks[i + 1], kept);
    // The last chain closes the ring, so point 0 comes out last.
    SplitSegment(breaks.back(), 0, kept);
    dynamic_array<OutlinePoint> corners;
    corners.reserve(kept.size());
    for (int32_t index : kept)
        corners.push_back(points[size_t(index)]);
    points = corners;
    // All normals are finished before a point moves, since each depends on its neighbours'
    // positions.
    for (size_t i = 0; i < points.size(); ++i)
        ComputeNormal(i);
    // The shift goes away from the solid side, so solid outlines grow and holes shrink.
    for (OutlinePoint& point : points)
    {
        point.x += offset * point.normalX;
        point.y += offset * point.normalY;
    }
    // Bounds and the saved copy are taken after the shift, so both include it.
    ComputeBounds();
    savedPoints = points;
}

void TracedOutline::ComputeTurnSign(size_t index)
{
    // A point left of the chord from its previous to its next neighbour gets 1. The solid side is
    // on the left, so that is an inward notch, and -1 is an outward corner.
    const size_t n = points.size();
    const OutlinePoint& p = points[(index + n - 1) % n];
    OutlinePoint& c = points[index];
    const OutlinePoint& q = points[(index + 1) % n];
    const float cross = Cross(q.x - p.x, q.y - p.y, c.x - p.x, c.y - p.y);
    // Collinear points also get a side, from the chord's direction. A zero would be costed as a
    // shift in Reduce but removed as a cut in RemoveCheapestVertex.
    if (cross > 0.0f)
        c.turnSign = 1.0f;
    else if (cross < 0.0f)
        c.turnSign = -1.0f;
    else
        c.turnSign = (p.y - q.y < 0.0f || (p.y == q.y && q.x - p.x < 0.0f)) ? 1.0f : -1.0f;
}

void TracedOutline::ComputeCutCost(size_t index)
{
    const size_t n = points.size();
    const OutlinePoint& p = points[(index + n - 1) % n];
    OutlinePoint& c = points[index];
    const OutlinePoint& q = points[(index + 1) % n];
    const float cross = Cross(q.x - p.x, q.y - p.y, c.x - p.x, c.y - p.y);
    // Cutting a notch adds its triangle to the solid area, and the cost is twice that triangle:
    // neighbours (0, 0) and (4, 0) with corner (2, 1) cost 4. The value -1 bars a vertex from
    // removal.
    c.removalCost = cross >= 0.0f ? cross : -1.0f;
}

void TracedOutline::ComputeShiftCost(size_t index)
{
    // An outward corner cannot just be cut without losing solid area. Its neighbours p and q are
    // instead moved along their normals by one distance d, chosen so that the line between the
    // moved points passes through c.
    const size_t n = points.size();
    OutlinePoint& c = points[index];
    c.removalCost = -1.0f;
    // The corner, two neighbours on each side: five distinct points are needed.
    if (n <= 4)
        return;
    const OutlinePoint& p = points[(index + n - 1) % n];
    const OutlinePoint& q = points[(index + 1) % n];
    const OutlinePoint& p2 = points[(index + n - 2) % n];
    const OutlinePoint& q2 = points[(index + 2) % n];
    const float h = p.normalX * q.normalX + p.normalY * q.normalY;
    // h is the cosine between the neighbours' normals. Normals a right angle or more apart, or
    // practically parallel, are left alone; a zero normal also ends here.
    if (h < 0.0f || AlmostEqualUlps(h, 0.0f, 10) || AlmostEqualUlps(h, 1.0f, 10))
        return;
    // Requiring the moved p, the moved q and c to be collinear gives w * d * d - bq * d + cq = 0.
    const float w = q.normalX * p.normalY - q.normalY * p.normalX;
    const float bq = Cross(q.normalX - p.normalX, q.normalY - p.normalY, c.x - p.x, c.y - p.y) - Cross(q.x - p.x, q.y - p.y, p.normalX, p.normalY);
    const float cq = -Cross(q.x - p.x, q.y - p.y, c.x - p.x, c.y - p.y);
    float d;
    // With w near zero the equation is linear and d = cq / bq, provided bq is not near zero as
    // well.
    if (std::fabs(w) < 0.00001f)
    {
        if (!(std::fabs(bq) > 0.00001f))
            return;
        d = std::max(cq / bq, -1.0f);
    }
    else
    {
        const float discriminant = bq * bq - 4.0f * w * cq;
        if (discriminant < 0.0f)
            return;
        const float root = std::sqrt(discriminant);
        const float r1 = (bq + root) / (2.0f * w);
        const float r2 = (bq - root) / (2.0f * w);
        // The smaller of two positive solutions moves the neighbours least. Otherwise the larger
        // is taken, and rejected below if negative.
        d = (r1 > 0.0f && r2 > 0.0f) ? std::min(r1, r2) : std::max(r1, r2);
    }
    // Written as a negation so that NaN is rejected too.
    if (!(d >= 0.0f))
        return;
    c.shiftDistance = d;
    const float px = p.x + d * p.normalX, py = p.y + d * p.normalY;
    const float qx = q.x + d * q.normalX, qy = q.y + d * q.normalY;
    // Twice the area gained, as four triangles: beside the edge from p2, on both sides of c, and
    // beside the edge to q2.
    c.removalCost = Cross(px - p2.x, py - p2.y, p.x - p2.x, p.y - p2.y) + Cross(c.x - px, c.y - py, p.x - px, p.y - py) +
                    Cross(qx - c.x, qy - c.y, q.x - c.x, q.y - c.y) + Cross(q2.x - qx, q2.y - qy, q.x - qx, q.y - qy);
}

bool TracedOutline::SegmentCrossesOutline(const Vector2f& a, const Vector2f& b) const
{
    // Tells whether the segment meets an outline edge. Touching counts as crossing, and
    // near-parallel pairs count as not meeting.
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i)
    {
        const Vector2f e0(points[i].x, points[i].y);
        const Vector2f e1(points[(i + 1) % n].x, points[(i + 1) % n].y);
        // Edges that share an end with the segment meet it there by construction and would be
        // reported each time.
        if (e0 == a || e1 == b || e0 == b || e1 == a)
            continue;
        // Every difference is taken in double: two floats' difference is exact there, so
        // a segment that only touches a vertex gives t or u of exactly 0 or 1.
        const double edgeX = double(e1.x) - double(e0.x), edgeY = double(e1.y) - double(e0.y);
        const double segmentX = double(b.x) - double(a.x), segmentY = double(b.y) - double(a.y);
        const double startX = double(a.x) - double(e0.x), startY = double(a.y) - double(e0.y);
        const double den = edgeY * segmentX - edgeX * segmentY;
        if (std::fabs(den) < 0.00001)
            continue;
        // t is the place along the segment and u along the edge. For (0, 0) to (4, 0) against (2,
        // -1) to (2, 1), den is 8 and both come out as 0.5.
        const double t = (edgeX * startY - edgeY * startX) / den;
        const double u = (segmentX * startY - segmentY * startX) / den;
        if (t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0)
            return true;
    }
    return false;
}

bool TracedOutline::RemoveCheapestVertex()
{
    // Removes one vertex and lists in dirty the points whose values must be recomputed. It returns
    // false when fewer than five points remain or no candidate is allowed, so at least four
    // survive.
    const size_t n = points.size();
    if (n < 5)
        return false;
    // A rejected candidate is barred and the search repeats; after at most n rejections none is
    // left.
    for (size_t attempt = 0; attempt <= n; ++attempt)
    {
        size_t best = n;
        float bestCost = 0.0f;
        for (size_t i = 0; i < n; ++i)
        {
            if (!(points[i].removalCost >= 0.0f))
                continue;
            // The accumulated part makes vertices beside earlier removals dearer, which spreads
            // the loss around the ring: cost 2 with 3 accumulated competes as 5.
            const float cost = points[i].removalCost + points[i].accumulatedCost;
            if (best == n || cost < bestCost)
            {
                best = i;
                bestCost = cost;
            }
        }
        if (best == n)
            return false;
        OutlinePoint& c = points[best];
        const size_t ip = (best + n - 1) % n;
        const size_t iq = (best + 1) % n;
        const Vector2f p(points[ip].x, points[ip].y);
        const Vector2f q(points[iq].x, points[iq].y);
        // Must match the choice in Reduce, because shiftDistance is meaningful just for vertices
        // costed as a shift.
        const bool shift = c.turnSign < 0.0f;
        Vector2f movedP = p, movedQ = q;
        bool crosses;
        if (shift)
        {
            const float d = c.shiftDistance;
            movedP = Vector2f(p.x + d * points[ip].normalX, p.y + d * points[ip].normalY);
            movedQ = Vector2f(q.x + d * points[iq].normalX, q.y + d * points[iq].normalY);
            const OutlinePoint& p2 = points[(best + n - 2) % n];
            const OutlinePoint& q2 = points[(best + 2) % n];
            crosses = SegmentCrossesOutline(Vector2f(p2.x, p2.y), movedP) || SegmentCrossesOutline(movedP, movedQ) ||
                      SegmentCrossesOutline(movedQ, Vector2f(q2.x, q2.y));
        }
        else
            crosses = SegmentCrossesOutline(p, q);
        if (crosses)
        {
            // The vertex stays barred until a nearby removal makes it dirty and its cost is
            // computed again.
            c.removalCost = -1.0f;
            continue;
        }
        // Neighbours inherit the cost of this removal, without what the vertex had accumulated.
        const float cost = c.removalCost;
        points[ip].accumulatedCost += cost;
        points[iq].accumulatedCost += cost;
        if (shift)
        {
            points[ip].x = movedP.x;
            points[ip].y = movedP.y;
            points[iq].x = movedQ.x;
            points[iq].y = movedQ.y;
        }
        // From here on c and the old indices are no longer valid.
        points.erase(points.begin() + best);
        // Indices after the deletion: the points before it keep theirs (modulo the
        // new count), the ones after it move down by one.
        const size_t m = points.size();
        // Removing index 0 of six leaves five points with neighbours 4 and 0; removing index 5
        // gives 4 and 0 as well.
        const size_t before = (best + m - 1) % m;
        const size_t after = best % m;
        // A shift also moved both neighbours, which changes the normals of the points beyond them,
        // so four points are dirty instead of two.
        if (shift)
        {
            dirty.push_back(int32_t((before + m - 1) % m));
            dirty.push_back(int32_t(before));
            dirty.push_back(int32_t(after));
            dirty.push_back(int32_t((after + 1) % m));
        }
        else
        {
            dirty.push_back(int32_t(before));
            dirty.push_back(int32_t(after));
        }
        return true;
    }
    return false;
}

void TracedOutline::ClipToBounds()
{
    // Sutherland-Hodgman, one side of the bounds at a time.
    struct Side
    {
        bool vertical;
        float value;
        bool keepAbove;
    };
    // Shifts in Reduce can carry points past the bounds recorded before it, so each side cuts the
    // ring left by the one before.
    const Side sides[4] = {{true, minX, true}, {true, maxX, false}, {false, minY, true}, {false, maxY, false}};
    dynamic_array<OutlinePoint> input;
    for (const Side& side : sides)
    {
        input = points;
        points.clear();
        const size_t n = input.size();
        auto inside = [&](const OutlinePoint& point) {
            const float v = side.vertical ? point.x : point.y;
            return side.keepAbove ? v >= side.value : v <= side.value;
        };
        for (size_t i = 0; i < n; ++i)
        {
            const OutlinePoint& current = input[i];
            const OutlinePoint& next = input[(i + 1) % n];
            const bool currentIn = inside(current);
            const bool nextIn = inside(next);
            // The crossing is added before the next point, which keeps ring order both on entering
            // and on leaving.
            if (currentIn != nextIn)
            {
                const double k = (double(next.y) - double(current.y)) / (double(next.x) - double(current.x));
                const double m = double(current.y) - k * double(current.x);
                OutlinePoint crossing;
                if (side.vertical)
                {
                    // Ends on opposite sides of a vertical line differ in x, so k is finite. From
                    // (0, 0) to (4, 2) with side 2, k is 0.5 and the crossing's y is 1.
                    crossing.x = side.value;
                    crossing.y = float(k * double(side.value) + m);
                }
                else
                {
                    // A vertical edge has an infinite slope; its crossing keeps the edge's own x.
                    crossing.y = side.value;
                    crossing.x = std::isfinite(k) ? float((double(side.value) - m) / k) : current.x;
                }
                points.push_back(crossing);
            }
            if (nextIn)
                points.push_back(next);
        }
    }
}

void TracedOutline::Reduce(float s)
{
    // Restoring the saved points also resets their accumulated costs, so a second call does not
    // build on the first.
    points = savedPoints;
    const size_t n = points.size();
    if (n > 4)
    {
        // Of 40 points, s 0.25 gives a target of 30; s 1 gives the floor of 5.
        const size_t target = std::max(size_t(float(n) * (1.0f - std::clamp(s, 0.0f, 1.0f))), size_t(5));
        dirty.clear();
        for (size_t i = 0; i < n; ++i)
            dirty.push_back(int32_t(i));
        for (;;)
        {
            const size_t count = points.size();
            // Normals and turn signs of all dirty points come first, because a shift cost reads
            // its neighbours' normals.
            for (int32_t index : dirty)
            {
                ComputeNormal(size_t(index));
                ComputeTurnSign(size_t(index));
            }
            for (int32_t index : dirty)
            {
                if (points[size_t(index)].turnSign > 0.0f)
                    ComputeCutCost(size_t(index));
                else
                    ComputeShiftCost(size_t(index));
            }
            dirty.clear();
            // The count was taken before this removal, so the loop stops after the removal that
            // started at the target: 30 ends at 29.
            if (!RemoveCheapestVertex() || count <= target)
                break;
        }
        dirty.clear();
    }
    if (sign == '+')
        ClipToBounds();
}

void RemoveNearlyCollinearPoints(dynamic_array<Vector2f>& points)
{
    size_t i = 0;
    while (i + 2 < points.size())
    {
        // After an erase i stays put, so the same point is tested against its new neighbours.
        if (DistanceToSegment(points[i + 1], points[i], points[i + 2]) <= kCollinearDistance)
            points.erase(points.begin() + i + 1);
        else
            ++i;
    }
    // The loop does not test the first and last points as middle points; these two checks cover
    // the seam of the ring.
    if (points.size() >= 3 && DistanceToSegment(points[0], points[points.size() - 1], points[1]) <= kCollinearDistance)
        points.erase(points.begin());
    if (points.size() >= 3 && DistanceToSegment(points[points.size() - 1], points[points.size() - 2], points[0]) <= kCollinearDistance)
        points.erase(points.end() - 1);
}

bool SpriteOutlineTracer::TraceNextOutline(TracedOutline& outline)
{
    // Finds a remaining set cell, walks the boundary from it and erases the enclosed shape. It
    // returns false once the working bitmap is empty.
    const int32_t w = m_Working.width;
    const int32_t h = m_Working.height;
    for (;;)
    {
        // The first set cell in row-major order.
        int32_t startX = -1, startY = -1;
        const size_t words = m_Working.bits.size();
        for (size_t word = 0; word < words; ++word)
            if (m_Working.bits[word] != 0)
            {
                // The count of trailing zeros is undefined for 0, which the test above excludes.
                // In a bitmap 9 wide, word 1 with bit 3 is cell 35, that is x 8, y 3.
                const uint32_t bit = uint32_t(__builtin_ctz(m_Working.bits[word]));
                const size_t cell = word * 32 + bit;
                startX = int32_t(cell % size_t(w));
                startY = int32_t(cell / size_t(w));
                break;
            }
        if (startX < 0)
            return false;

        outline = TracedOutline();
        // A cell set here but clear in the reference was turned on when EraseOutline inverted a
        // solid outline's inside, so it belongs to a hole.
        outline.sign = m_Reference.Get(startX, startY) ? '+' : '-';
        auto append = [&](int32_t x, int32_t y) {
            OutlinePoint point;
            point.x = float(x);
            point.y = float(y);
            outline.points.push_back(point);
        };
        append(startX, startY);
        int32_t cx = startX, cy = startY;
        // The walk pretends to arrive from the left, where no cell is set: the start is the first
        // set cell in row order.
        int32_t px = startX - 1, py = startY;
        float area = 0.0f;
        // Every step finds the next cell; a closed walk returns to the start.
        const size_t limit = size_t(w) * size_t(h) * 4 + 8;
        for (size_t step = 0; step < limit; ++step)
        {
            // The search begins just past the cell the walk came from. That cell is tried last,
            // which lets the walk turn back at a dead end.
            const int32_t back = DirectionIndex(px - cx, py - cy);
            int32_t nx = 0, ny = 0;
            bool found = false;
            for (int32_t k = 1; k <= 8; ++k)
            {
                const int32_t* d = kDirections[(back + k) % 8];
                const int32_t x = cx + d[0], y = cy + d[1];
                if (m_Working.Contains(x, y) && m_Working.Get(x, y))
                {
                    nx = x;
                    ny = y;
                    found = true;
                    break;
                }
            }
            // A lone cell has no neighbour and stays an outline of one point.
            if (!found)
                break;
            // One shoelace term per step. The step back to the start is added before the loop
            // ends, so the sum covers the closed ring.
            area += 0.5f * (float(ny) * float(cx) - float(nx) * float(cy));
            if (nx == startX && ny == startY)
                break;
            append(nx, ny);
            px = cx;
            py = cy;
            cx = nx;
            cy = ny;
        }
        // Erasing comes before the size test; otherwise a rejected speck would be found again
        // forever.
        EraseOutline(outline);
        // A ring round 2 by 2 pixels has area 4 and stays; one round 2 by 1 pixels has area 2 and
        // is dropped.
        if (std::fabs(area) < 4.0f)
            continue;
        // Gives solid outlines positive and holes negative area, the direction that normals and
        // turn signs expect.
        if ((outline.sign == '+' && area < 0.0f) || (outline.sign == '-' && area > 0.0f))
            std::reverse(outline.points.begin(), outline.points.end());
        outline.area = std::fabs(area);
        return true;
    }
}

void SpriteOutlineTracer::EraseOutline(const TracedOutline& outline)
{
    // Inverts what the ring encloses and clears the ring itself: solid cells inside go off, while
    // holes inside turn on and are found by a later walk.
    const dynamic_array<OutlinePoint>& points = outline.points;
    const size_t n = points.size();
    if (n == 0)
        return;
    // Each boundary crossing inverts its row from this column up to the crossing. Where two spans
    // overlap they cancel: with column 2 and crossings at 4 and 8, cells 4 to 7 remain inverted.
    const int32_t refX = int32_t(points[0].x);
    // The runs of consecutive points on one row.
    struct Run
    {
        size_t first;
        size_t last;
        int32_t row;
    };
    std::vector<Run> runs;
    for (size_t i = 0; i < n; ++i)
    {
        const int32_t row = int32_t(points[i].y);
        if (runs.empty() || runs.back().row != row)
            runs.push_back({i, i, row});
        else
            runs.back().last = i;
    }
    int32_t prevY = int32_t(points[n - 1].y);
    auto invertRow = [&](int32_t row, int32_t from, int32_t to) {
        if (row < 0 || row >= m_Working.height)
            return;
        for (int32_t x = std::max(from, 0); x < to && x < m_Working.width; ++x)
            m_Working.Invert(x, row);
    };
    for (size_t r = 0; r < runs.size(); ++r)
    {
        const Run& run = runs[r];
        // One x stands for the whole run: the largest if the ring came from a smaller row, the
        // smallest if it came from a larger one.
        int32_t representative = int32_t(points[run.first].x);
        for (size_t i = run.first + 1; i <= run.last; ++i)
        {
            const int32_t x = int32_t(points[i].x);
            if ((x > representative && prevY < run.row) || (x < representative && run.row < prevY))
                representative = x;
        }
        const int32_t from = std::min(representative, refX);
        const int32_t to = std::max(representative, refX);
        invertRow(run.row, from, to);
        const Run& next = runs[(r + 1) % runs.size()];
        // The ring touches this row and goes back, so it does not cross it; inverting the same
        // span again undoes the first inversion.
        if (run.row != prevY && next.row == prevY)
            invertRow(run.row, from, to);
        prevY = run.row;
    }
    // Done last, because the spans may have inverted cells of the ring.
    for (const OutlinePoint& point : points)
        m_Working.Clear(int32_t(point.x), int32_t(point.y));
}

void SpriteOutlineTracer::Trace(const ColorRGBA32* pixels, int32_t width, int32_t height, uint8_t alphaThreshold, bool holeDetection,
    float simplification, float offset, uint32_t extrude)
{
    m_Outlines.clear();
    if (pixels == nullptr || width <= 0 || height <= 0)
        return;
    m_Reference.Build(pixels, width, height, alphaThreshold, extrude);
    // The working copy is used up by the walks; the reference stays whole to tell solids from
    // holes.
    m_Working = m_Reference;
    const bool automatic = simplification < 0.0f;
    float sum = 0.0f;
    float total = 0.0f;
    TracedOutline outline;
    while (TraceNextOutline(outline))
    {
        // Automatic mode keeps a hole from a quarter of the image's area upwards: 2500 for 100 by
        // 100 pixels. A skipped outline has already been erased, so the loop moves on.
        if (outline.sign == '-' && (!holeDetection || (automatic && outline.area < 0.25f * float(width) * float(height))))
            continue;
        sum += outline.sign == '+' ? outline.area : -outline.area;
        // SimplifyCorners clamps its bounds to this size.
        outline.width = width;
        outline.height = height;
        outline.SimplifyCorners(offset);
        // Outlines of one or two points come back from SimplifyCorners without bounds or a saved
        // copy.
        if (outline.savedPoints.empty())
        {
            outline.ComputeBounds();
            outline.savedPoints = outline.points;
        }
        // A simple ring of n points fills with n - 2 triangles; a hole is counted as a flat 2.
        total += outline.sign == '-' ? 2.0f : float(outline.points.size()) - 2.0f;
        m_Outlines.push_back(outline);
    }
    float s = simplification;
    if (automatic)
    {
        // The larger the average area per triangle, the less is removed. A net area of 10000 over
        // 10 triangles gives about 0.59.
        const float value = total != 0.0f ? 1.0f - sum * 0.00040690103f / total : 0.0f;
        s = std::isfinite(value) ? std::clamp(value, 0.0f, 1.0f) : 0.0f;
    }
    // Reduction waits until all outlines are known, because the automatic value depends on their
    // totals.
    for (TracedOutline& traced : m_Outlines)
    {
        traced.Reduce(s);
        for (OutlinePoint& point : traced.points)
        {
            point.x = std::floor(point.x + 0.5f);
            point.y = std::floor(point.y + 0.5f);
        }
    }
}

void SpriteOutlineTracer::AddOutline(const Vector2f* points, size_t count, int32_t imageWidth, int32_t imageHeight)
{
    // Adds a ready-made ring as it is; neither simplification nor reduction runs on it here.
    TracedOutline outline;
    for (size_t i = 0; i < count; ++i)
    {
        OutlinePoint point;
        point.x = points[i].x;
        point.y = points[i].y;
        outline.points.push_back(point);
    }
    outline.SetSizeAndComputeBounds(imageWidth, imageHeight);
    m_Outlines.push_back(outline);
}

dynamic_array<Vector2f> SpriteOutlineTracer::GetOutline(size_t index) const
{
    // The index must be below the outline count. Points are dropped from the returned copy, and
    // the stored outline stays intact.
    dynamic_array<Vector2f> result;
    const TracedOutline& outline = m_Outlines[index];
    result.reserve(outline.points.size());
    for (const OutlinePoint& point : outline.points)
        result.push_back(Vector2f(point.x, point.y));
    RemoveNearlyCollinearPoints(result);
    return result;
}

bool SpriteOutlineTracer::GetBounds(Rectf& rect) const
{
    // Without outlines rect is left untouched.
    if (m_Outlines.empty())
        return false;
    // Traced outlines hold the bounds from before reduction, limited to the image.
    float minX = m_Outlines[0].minX, minY = m_Outlines[0].minY, maxX = m_Outlines[0].maxX, maxY = m_Outlines[0].maxY;
    for (const TracedOutline& outline : m_Outlines)
    {
        minX = std::min(minX, outline.minX);
        minY = std::min(minY, outline.minY);
        maxX = std::max(maxX, outline.maxX);
        maxY = std::max(maxY, outline.maxY);
    }
    rect = Rectf{minX, minY, maxX - minX, maxY - minY};
    return true;
}

namespace
{
// What the tessellator's callbacks fill: the corners of its triangles in order, and
// the positions it makes where contours cross (kept alive until it is deleted).
struct TessellationOutput
{
    std::vector<Vector2f> corners;
    // Tessellate owns these arrays and frees them.
    std::vector<double*> created;
    bool failed = false;
};

// Triangles only: an edge-flag callback keeps the tessellator from emitting fans and
// strips.
void GLAPIENTRY TessEdgeFlag(GLboolean, void*) {}
void GLAPIENTRY TessVertex(void* vertex, void* data)
{
    // The pointer is the one given to gluTessVertex or returned by TessCombine; both lead to three
    // doubles.
    const double* position = static_cast<const double*>(vertex);
    static_cast<TessellationOutput*>(data)->corners.push_back(Vector2f(float(position[0]), float(position[1])));
}
void GLAPIENTRY TessCombine(GLdouble coords[3], void*[4], GLfloat[4], void** out, void* data)
{
    // GLU needs a vertex made for it where contours intersect, and cannot finish such a polygon
    // without this callback.
    double* position = new double[3]{coords[0], coords[1], coords[2]};
    static_cast<TessellationOutput*>(data)->created.push_back(position);
    *out = position;
}
void GLAPIENTRY TessError(GLenum, void* data)
{
    // An error inside GLU is noted here and acted on after the polygon has ended.
    static_cast<TessellationOutput*>(data)->failed = true;
}

// The first emitted vertex within 0.00001 of a position in x and in y, through a grid
// of cells of that size: only the neighbouring cells can hold one, and the smallest
// index among them is the one a search from the first would find.
class VertexWelder
{
public:
    explicit VertexWelder(dynamic_array<Vector2f>& vertices) : m_Vertices(vertices) {}

    size_t Find(const Vector2f& position)
    {
        // Cells are as wide as the weld distance, so a match lies in the same cell or one of the
        // eight around it.
        const int64_t cx = Cell(position.x), cy = Cell(position.y);
        size_t best = SIZE_MAX;
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx)
            {
                const auto found = m_Cells.find(Key(cx + dx, cy + dy));
                if (found == m_Cells.end())
                    continue;
                // Different cells may share a hash key. The distance test uses real positions, so
                // a collision costs time but welds nothing wrongly.
                for (size_t index : found->second)
                {
                    const Vector2f& v = m_Vertices[index];
                    if (index < best && std::fabs(v.x - position.x) <= kWeldDistance && std::fabs(v.y - position.y) <= kWeldDistance)
                        best = index;
                }
            }
        if (best != SIZE_MAX)
            return best;
        m_Vertices.push_back(position);
        m_Cells[Key(cx, cy)].push_back(m_Vertices.size() - 1);
        return m_Vertices.size() - 1;
    }

private:
    static constexpr float kWeldDistance = 0.00001f;
    static int64_t Cell(float v)
    {
        // Limited before the conversion, since a double outside the range of int64_t has no
        // defined result.
        const double cell = std::floor(double(v) / double(kWeldDistance));
        return cell > 4.0e18 ? int64_t(4e18) : (cell < -4.0e18 ? int64_t(-4e18) : int64_t(cell));
    }
    static uint64_t Key(int64_t x, int64_t y) { return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ (uint64_t(y) + 0x632BE59BD9B4E019ull); }

    dynamic_array<Vector2f>& m_Vertices;
    std::unordered_map<uint64_t, std::vector<size_t>> m_Cells;
};
} // namespace

bool WeldOutlineVertices(const Vector2f* corners, size_t count, dynamic_array<Vector2f>& vertices, dynamic_array<uint16_t>& indices)
{
    // Turns triangle corners into shared vertices with one index per corner: two triangles sharing
    // an edge give six indices and four vertices.
    vertices.clear();
    indices.clear();
    VertexWelder welder(vertices);
    indices.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const size_t index = welder.Find(corners[i]);
        // 16-bit indices name at most 65536 vertices: a larger fill cannot be drawn.
        if (index > 0xFFFF)
        {
            // Both arrays are emptied and released, so a caller that looks at the indices alone
            // sees no mesh.
            vertices.clear();
            vertices.shrink_to_fit();
            indices.clear();
            indices.shrink_to_fit();
            return false;
        }
        indices.push_back(uint16_t(index));
    }
    return true;
}

void SpriteOutlineTracer::Tessellate(dynamic_array<Vector2f>& vertices, dynamic_array<uint16_t>& indices, bool snap) const
{
    // Without outlines the caller's arrays are not touched, not even cleared.
    if (m_Outlines.empty())
        return;
    // Cleared before anything can fail, so the later error returns leave both arrays empty.
    vertices.clear();
    vertices.shrink_to_fit();
    indices.clear();
    indices.shrink_to_fit();

    GLUtesselator* tess = gluNewTess();
    if (tess == nullptr)
        return;
    TessellationOutput output;
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessEdgeFlag));
    // The DATA variants receive the pointer passed to gluTessBeginPolygon, which is how output
    // reaches the callbacks.
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<void(GLAPIENTRY*)()>(&TessError));
    // Holes run opposite to solids, so their winding cancels to zero and they stay open, while
    // overlapping solids are still filled.
    gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_NONZERO);
    // A fixed normal keeps GLU from deriving one from the points.
    gluTessNormal(tess, 0.0, 0.0, 1.0);

    // The tessellator keeps pointers to the positions until the end of the polygon.
    std::vector<std::vector<double>> contours;
    for (size_t i = 0; i < m_Outlines.size(); ++i)
    {
        dynamic_array<Vector2f> points;
        points.reserve(m_Outlines[i].points.size());
        for (const OutlinePoint& point : m_Outlines[i].points)
            points.push_back(Vector2f(point.x, point.y));
        RemoveNearlyCollinearPoints(points);
        if (points.empty())
            continue;
        std::vector<double> positions(points.size() * 3);
        for (size_t k = 0; k < points.size(); ++k)
        {
            positions[k * 3] = points[k].x;
            positions[k * 3 + 1] = points[k].y;
            positions[k * 3 + 2] = 0.0;
        }
        // Moving a vector keeps its buffer, and all contours are complete before the first pointer
        // is handed out.
        contours.push_back(std::move(positions));
    }
    gluTessBeginPolygon(tess, &output);
    for (std::vector<double>& contour : contours)
    {
        gluTessBeginContour(tess);
        // The same pointer serves as the coordinates and as the value TessVertex gets back.
        for (size_t k = 0; k < contour.size(); k += 3)
            gluTessVertex(tess, &contour[k], &contour[k]);
        gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
    // The created positions are freed after the tessellator that refers to them.
    gluDeleteTess(tess);
    for (double* position : output.created)
        delete[] position;

    if (output.failed)
        return;
    // The mesh's element order is its faces from the first. GLU stacks the separate
    // triangles as it walks the faces and hands them over from the top, last face
    // first: the triangles are turned back into face order, each keeping its corners.
    const size_t triangles = output.corners.size() / 3;
    // Swaps whole triangles from both ends: of five, 0 trades with 4 and 1 with 3, while 2 stays.
    for (size_t low = 0, high = triangles; low + 1 < high; ++low, --high)
        std::swap_ranges(output.corners.begin() + std::ptrdiff_t(low * 3), output.corners.begin() + std::ptrdiff_t(low * 3 + 3),
            output.corners.begin() + std::ptrdiff_t((high - 1) * 3));
    if (!WeldOutlineVertices(output.corners.data(), triangles * 3, vertices, indices))
        return;
    // Rounding follows welding, so vertices that land on the same pixel remain separate and the
    // indices stay valid.
    if (snap)
        for (Vector2f& v : vertices)
        {
            v.x = std::floor(v.x + 0.5f);
            v.y = std::floor(v.y + 0.5f);
        }
}
