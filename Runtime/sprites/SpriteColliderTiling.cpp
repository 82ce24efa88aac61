/*
 * Rebuilds a sprite's collider shape for a sliced or tiled sprite drawn at a new size. The source
 * shape is cut along the border lines into a 3 x 3 grid, each slice repeats the piece of its
 * region over its tiles, and the results are appended to one output polygon. A polygon is cut on
 * the calling thread, tiled in parallel by slice and gathered by a final job; a box is one job
 * that tiles only its two corners and spans rectangles between them. One heap object carries the
 * state and is deleted by the last step. The output is held by pointer and must outlive the work.
 */
#include "Runtime/sprites/SpriteColliderTiling.h"

#include "Runtime/math/RayQueries.h"

#include "Runtime/memory/Allocation.h"
#include "Runtime/sprites/Polygon2D.h"
#include "Runtime/sprites/SpriteTiling.h"
#include "Runtime/threads/JobQueue.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kSamePoint = 0.00001f;
constexpr float kSameValue = 0.000001f;
// More tiles than this in one slice would take a collider of millions of pieces: such
// a slice adds nothing.
constexpr float kMaxTilesPerSlice = 65536.0f;

// The 3 x 3 regions of the sprite's borders in collider space.
struct SliceRegions
{
    // Cut lines and region origins are measured from the pivot. With an old width of 10, a pivot
    // of 0.5 and borders of 2 on the left and 3 on the right, the cuts are -3 and 2 and the
    // columns start at -5, -3 and 2.
    float cutX[2];
    float cutY[2];
    float originX[3];
    float originY[3];

    explicit SliceRegions(const SpriteTilingProperty& property)
    {
        const Vector4f& b = property.border;
        const Vector2f& p = property.pivot;
        const Vector2f& o = property.oldSize;
        cutX[0] = b.x - p.x * o.x;
        cutX[1] = (o.x - b.z) - p.x * o.x;
        cutY[0] = b.y - p.y * o.y;
        cutY[1] = (o.y - b.w) - p.y * o.y;
        originX[0] = -p.x * o.x;
        originX[1] = cutX[0];
        originX[2] = cutX[1];
        originY[0] = -p.y * o.y;
        originY[1] = cutY[0];
        originY[2] = cutY[1];
    }
    // A value exactly on a cut belongs to the higher band. Regions are numbered column + 3 * row
    // from the lower left, so region 5 is the right column of the middle row.
    static int32_t Band(float v, const float (&cut)[2]) { return v >= cut[1] ? 2 : (v >= cut[0] ? 1 : 0); }
    int32_t RegionOf(const Vector2f& v) const { return Band(v.x, cutX) + 3 * Band(v.y, cutY); }
    // The outer bands have no outer limit, so points of the shape that lie outside the sprite's
    // rectangle still belong to a region and are not pulled in by Clamp.
    float MinX(int32_t column) const { return column == 0 ? -kInfinity : cutX[column - 1]; }
    float MaxX(int32_t column) const { return column == 2 ? kInfinity : cutX[column]; }
    float MinY(int32_t row) const { return row == 0 ? -kInfinity : cutY[row - 1]; }
    float MaxY(int32_t row) const { return row == 2 ? kInfinity : cutY[row]; }
    Vector2f Clamp(const Vector2f& v, int32_t region) const
    {
        const int32_t column = region % 3, row = region / 3;
        return Vector2f(std::clamp(v.x, MinX(column), MaxX(column)), std::clamp(v.y, MinY(row), MaxY(row)));
    }
    Vector2f Relative(const Vector2f& v, int32_t region) const { return Vector2f(v.x - originX[region % 3], v.y - originY[region / 3]); }
};

inline float DistanceSquared(const Vector2f& a, const Vector2f& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

inline bool Near(const Vector2f& a, const Vector2f& b, float distance)
{
    return std::fabs(a.x - b.x) <= distance && std::fabs(a.y - b.y) <= distance;
}

// Where segment a -> b meets the axis-aligned line (x = value when vertical, else
// y = value): the shared segment-line test, through two points of the line.
bool IntersectSegmentWithAxisLine(const Vector2f& a, const Vector2f& b, bool vertical, float value, Vector2f& point)
{
    const Vector2f c = vertical ? Vector2f(value, 0.0f) : Vector2f(0.0f, value);
    const Vector2f d = vertical ? Vector2f(value, 1.0f) : Vector2f(1.0f, value);
    return IntersectSegmentWithLine(a, b, c, d, point);
}

void AppendUnlessNearEnds(Polygon2D::Path& path, const Vector2f& point)
{
    // Paths are closed, so a point equal to the first is as redundant as one equal to the last.
    if (!path.empty() && (Near(path.back(), point, kSamePoint) || Near(path.front(), point, kSamePoint)))
        return;
    path.push_back(point);
}

// State shared by the steps of one tiling. Two kinds of index are in use: regions is indexed by
// grid region, slices and tiled by position in the slice list, and slices[s].index leads from the
// second to the first. While slices are tiled in parallel each job writes only its own entry of
// tiled, so no lock is needed.
struct SpriteShapeTilingJob
{
    SpriteSlice slices[kMaxSpriteSlices];
    int32_t sliceCount = 0;
    Polygon2D regions[kMaxSpriteSlices];
    SpriteTilingProperty property;
    Polygon2D* output = nullptr;
    float tolerance = 0.0f;
    int32_t minPoints = 3;
    Polygon2D tiled[kMaxSpriteSlices];
    bool box = false;
    Vector4f boxRect;

    // The pieces cut from the input stay with the engine's general memory; the tiled
    // pieces live only as long as the job.
    SpriteShapeTilingJob()
    {
        for (int32_t i = 0; i < kMaxSpriteSlices; ++i)
        {
            regions[i].m_Paths.set_memory_label(kMemDefault);
            tiled[i].m_Paths.set_memory_label(kMemTempJobAlloc);
        }
    }
};

Polygon2D::Path& RegionPath(Polygon2D& polygon, size_t path)
{
    // Path k of a region holds what path k of the input left there. Paths are added on demand, so
    // a region can hold empty paths for input paths that never touched it.
    if (polygon.GetPathCount() <= path)
        polygon.SetPathCount(int64_t(path) + 1);
    return polygon.m_Paths[path];
}

void SplitPolygonIntoSliceRegions(const Polygon2D& input, const SliceRegions& regions, Polygon2D (&out)[kMaxSpriteSlices])
{
    std::vector<Vector2f> collected[kMaxSpriteSlices];
    for (size_t k = 0; k < input.GetPathCount(); ++k)
    {
        const Polygon2D::Path& path = input.GetPath(k);
        const size_t n = path.size();
        for (size_t i = 0; i < n; ++i)
        {
            const Vector2f prev = path[(i + n - 1) % n];
            const Vector2f cur = path[i];
            const int32_t from = regions.RegionOf(prev);
            // Each edge adds only its start point, so every vertex is added once, by the edge that
            // leaves it. Points are stored relative to the region's origin, which lets tiling
            // place them anywhere.
            AppendUnlessNearEnds(RegionPath(out[from], k), regions.Relative(prev, from));
            const int32_t to = regions.RegionOf(cur);
            if (to == from)
                continue;
            const int32_t r1 = std::min(from, to), r2 = std::max(from, to);
            for (std::vector<Vector2f>& points : collected)
                points.clear();
            // Crossings of the cut lines between the two regions, put on both sides of
            // each line: the pieces' corners on the region borders.
            auto collect = [&](bool vertical, int32_t line) {
                Vector2f point;
                if (!IntersectSegmentWithAxisLine(prev, cur, vertical, vertical ? regions.cutX[line] : regions.cutY[line], point))
                    return;
                // One crossing goes to six regions: the two bands beside the line, in all three
                // bands of the other axis. Clamping moves it to the nearest point of each region,
                // so a region the edge passes by receives its own corner, which its piece needs to
                // close along the border.
                for (int32_t side = line; side <= line + 1; ++side)
                    for (int32_t other = 0; other < 3; ++other)
                    {
                        const int32_t region = vertical ? side + 3 * other : other + 3 * side;
                        collected[region].push_back(regions.Clamp(point, region));
                    }
            };
            for (int32_t row = r1 / 3; row < r2 / 3; ++row)
                collect(false, row);
            for (int32_t column = r1 % 3; column < r2 % 3; ++column)
                collect(true, column);
            for (int32_t region = 0; region < kMaxSpriteSlices; ++region)
            {
                std::vector<Vector2f>& points = collected[region];
                // Points were gathered line by line; sorting by distance from the edge's start
                // puts them in the order in which the outline runs through the region.
                std::stable_sort(points.begin(), points.end(),
                    [&](const Vector2f& a, const Vector2f& b) { return DistanceSquared(a, prev) < DistanceSquared(b, prev); });
                for (const Vector2f& point : points)
                    AppendUnlessNearEnds(RegionPath(out[region], k), regions.Relative(point, region));
            }
        }
    }
    for (Polygon2D& region : out)
    {
        // A region in which no path has two points is emptied, and TileSliceRegionShape then skips
        // it at once.
        bool keep = false;
        for (const Polygon2D::Path& path : region.m_Paths)
            keep = keep || path.size() >= 2;
        if (!keep)
            region.SetPathCount(0);
    }
}

// Appends point unless a point of the path lies within the tolerance.
void AppendMerged(Polygon2D::Path& path, const Vector2f& point, float tolerance)
{
    // The new point is compared with the whole path, not just its ends, so the cost grows with the
    // square of the path's length. A tolerance of 0 drops exact repeats only.
    const float limit = tolerance * tolerance;
    for (const Vector2f& existing : path)
        if (DistanceSquared(existing, point) <= limit)
            return;
    path.push_back(point);
}

void TileSliceRegionShape(SpriteShapeTilingJob& job, int32_t sliceIndex)
{
    const SpriteSlice& slice = job.slices[sliceIndex];
    const Polygon2D& region = job.regions[slice.index];
    Polygon2D& out = job.tiled[sliceIndex];
    if (region.GetPathCount() == 0)
        return;
    const SpriteTilingProperty& property = job.property;
    Vector2f tile, count;
    ComputeSliceTiling(slice, property.drawMode, property.adaptiveTiling, tile, count, property.adaptiveTilingThreshold);
    // 256 x 256 tiles are exactly at the limit and pass, 300 x 300 are not tiled. Both tests are
    // written negated so that a NaN count or size is refused too, and the size test guards the
    // divisions below.
    if (!(std::ceil(count.x) * std::ceil(count.y) <= kMaxTilesPerSlice) || !(slice.sourceSize.x > 0.0f) || !(slice.sourceSize.y > 0.0f))
        return;
    const Vector2f scale(tile.x / slice.sourceSize.x, tile.y / slice.sourceSize.y);
    const Vector2f half(slice.sourceSize.x * 0.5f, slice.sourceSize.y * 0.5f);
    // How much smaller the target is than the source, per axis, as a value of zero or less: a
    // source of 4 on a target of 3 gives -1.
    const Vector2f shortfall(std::min(slice.targetSize.x - slice.sourceSize.x, 0.0f), std::min(slice.targetSize.y - slice.sourceSize.y, 0.0f));
    const int32_t column = slice.index % 3, row = slice.index / 3;
    // A slice is bounded on the sides where the grid has a neighbouring region. On its open sides
    // the shape may reach past the sprite's rectangle.
    const bool boundedBelow[2] = {column != 0, row != 0};
    const bool boundedAbove[2] = {column != 2, row != 2};
    const float sizes[2] = {slice.sourceSize.x, slice.sourceSize.y};
    const float halves[2] = {half.x, half.y};
    const float scales[2] = {scale.x, scale.y};

    float remainingY = count.y;
    // The count may have a fraction, which becomes a last partial tile: 2.5 gives two whole tiles
    // and one of 0.5. Adaptive tiling treats every tile as whole.
    for (int32_t j = 0; remainingY > 0.0f; ++j, remainingY -= 1.0f)
    {
        const float fy = property.adaptiveTiling ? 1.0f : std::min(remainingY, 1.0f);
        float remainingX = count.x;
        for (int32_t i = 0; remainingX > 0.0f; ++i, remainingX -= 1.0f)
        {
            const float fx = property.adaptiveTiling ? 1.0f : std::min(remainingX, 1.0f);
            const Vector2f offset(float(i) * tile.x, float(j) * tile.y);
            const Vector2f centre(slice.targetPosition.x + offset.x + tile.x * 0.5f, slice.targetPosition.y + offset.y + tile.y * 0.5f);
            // Partial tiles add their unscaled source coordinates to this point, while whole tiles
            // are scaled about the centre.
            const Vector2f origin(centre.x - half.x, centre.y - half.y);
            const bool whole = fx == 1.0f && fy == 1.0f;
            const float limit[2] = {fx * tile.x, fy * tile.y};
            for (const Polygon2D::Path& path : region.m_Paths)
            {
                Polygon2D::Path result;
                const size_t n = path.size();
                for (size_t p = 0; p < n; ++p)
                {
                    const Vector2f v = path[p];
                    const Vector2f prev = path[(p + n - 1) % n];
                    if (whole)
                    {
                        float mapped[2];
                        const float coords[2] = {v.x, v.y};
                        for (int axis = 0; axis < 2; ++axis)
                        {
                            const float c = coords[axis];
                            // Inside the source the point scales with the tile. Past an open side
                            // only the sprite's part scales and the overhang keeps its length:
                            // with a size of 4 and a scale of 2, the edge at 4 maps to 4 from the
                            // centre and a point at 5 maps to 5, still one unit outside.
                            if ((c >= 0.0f && c <= sizes[axis]) || (c < 0.0f && boundedBelow[axis]))
                                mapped[axis] = (c - halves[axis]) * scales[axis];
                            else
                                mapped[axis] = std::copysign(scales[axis] * halves[axis] + (std::fabs(c - halves[axis]) - halves[axis]), c);
                        }
                        AppendMerged(result, Vector2f(centre.x + mapped[0], centre.y + mapped[1]), job.tolerance);
                        continue;
                    }
                    // A partial tile of continuous tiling: the piece cut at the limit.
                    auto moveBeyond = [&](const Vector2f& point) {
                        float c[2] = {point.x, point.y};
                        // A coordinate cut off by the limit stops at it, but one beyond the
                        // source's own edge is shifted to keep its overhang. With a size of 4 and
                        // both limit and target at 3, 3.5 becomes 3 and 5 becomes 4, one unit past
                        // the new edge.
                        for (int axis = 0; axis < 2; ++axis)
                            if (c[axis] > limit[axis])
                                c[axis] = c[axis] > sizes[axis] ? c[axis] + (axis == 0 ? shortfall.x : shortfall.y) : limit[axis];
                        return Vector2f(c[0], c[1]);
                    };
                    std::vector<Vector2f> step;
                    const bool beyond = v.x > limit[0] || v.y > limit[1];
                    // The previous point is moved by the same rule, so the sort below measures
                    // from where the outline really stood.
                    const Vector2f from = (prev.x > limit[0] || prev.y > limit[1]) ? moveBeyond(prev) : prev;
                    if (!beyond)
                    {
                        Vector2f inside = v;
                        if (boundedBelow[0])
                            inside.x = std::max(inside.x, 0.0f);
                        if (boundedBelow[1])
                            inside.y = std::max(inside.y, 0.0f);
                        step.push_back(inside);
                    }
                    else if (!boundedAbove[0] || !boundedAbove[1])
                        step.push_back(moveBeyond(v));
                    if (!job.box)
                    {
                        for (int axis = 0; axis < 2; ++axis)
                        {
                            Vector2f crossing;
                            // Where the edge leaves or re-enters the kept part it gets a point on
                            // the limit, so the cut piece has a straight side there.
                            if (boundedAbove[axis] && IntersectSegmentWithAxisLine(prev, v, axis == 0, limit[axis], crossing))
                                step.push_back(Vector2f(std::min(crossing.x, limit[0]), std::min(crossing.y, limit[1])));
                        }
                    }
                    else
                    {
                        // A box corner is a path of one point, so the previous point is the point
                        // itself and there is no edge to intersect. The corner is clamped into the
                        // kept part instead.
                        Vector2f clamped = v;
                        if (boundedAbove[0] || boundedBelow[0])
                            clamped.x = std::clamp(clamped.x, 0.0f, limit[0]);
                        if (boundedAbove[1] || boundedBelow[1])
                            clamped.y = std::clamp(clamped.y, 0.0f, limit[1]);
                        step.push_back(clamped);
                    }
                    std::stable_sort(step.begin(), step.end(),
                        [&](const Vector2f& a, const Vector2f& b) { return DistanceSquared(a, from) < DistanceSquared(b, from); });
                    for (const Vector2f& point : step)
                        AppendMerged(result, Vector2f(origin.x + point.x, origin.y + point.y), job.tolerance);
                }
                // Pieces left with too few points are dropped for each tile on its own. Boxes set
                // the minimum to 1, as their single corner must pass.
                if (int32_t(result.size()) >= job.minPoints)
                {
                    out.SetPathCount(int64_t(out.GetPathCount()) + 1);
                    out.SetPath(int64_t(out.GetPathCount()) - 1, result.data(), result.size());
                }
            }
        }
    }
}

void MergeTiledSlicePolygons(SpriteShapeTilingJob& job)
{
    Polygon2D& output = *job.output;
    // Slices are appended in list order, so the output does not depend on which parallel job
    // finished first.
    for (int32_t s = 0; s < job.sliceCount; ++s)
        for (const Polygon2D::Path& path : job.tiled[s].m_Paths)
            if (!path.empty())
            {
                output.SetPathCount(int64_t(output.GetPathCount()) + 1);
                output.SetPath(int64_t(output.GetPathCount()) - 1, path.data(), path.size());
            }
}

void RunSliceJob(void* userData, unsigned index)
{
    SpriteShapeTilingJob& job = *static_cast<SpriteShapeTilingJob*>(userData);
    if (int32_t(index) < job.sliceCount)
        TileSliceRegionShape(job, int32_t(index));
}

void RunMergeJob(void* userData)
{
    SpriteShapeTilingJob* job = static_cast<SpriteShapeTilingJob*>(userData);
    MergeTiledSlicePolygons(*job);
    // The job is gone after this call, so nothing may use it once the merge has run.
    QuarnDelete(job, kMemTempJobAlloc);
}

SpriteShapeTilingJob* CreateJob(const SpriteTilingProperty& property, Polygon2D& output, float tolerance)
{
    SpriteShapeTilingJob* job = QUARN_NEW(SpriteShapeTilingJob, kMemTempJobAlloc)();
    // The property is copied, so the caller's may end before the jobs run, while the output is
    // kept by address.
    job->property = property;
    job->output = &output;
    job->tolerance = tolerance;
    const Vector2f origin(-property.newSize.x * property.pivot.x, -property.newSize.y * property.pivot.y);
    ComputeSpriteSlices(property.border, origin, property.newSize, property.oldSize, job->slices, job->sliceCount);
    // Cleared at once on the calling thread, so a shape that yields nothing leaves an empty output
    // rather than the former one.
    output.SetPathCount(0);
    return job;
}

// The slice whose region is one of the candidates, in slice order; -1 for none.
int32_t FindSliceOfRegions(const SpriteShapeTilingJob& job, std::initializer_list<int32_t> regions)
{
    for (int32_t s = 0; s < job.sliceCount; ++s)
        for (int32_t region : regions)
            if (job.slices[s].index == region)
                return s;
    return -1;
}

int32_t FindSliceOfRegion(const SpriteShapeTilingJob& job, int32_t region)
{
    return FindSliceOfRegions(job, {region});
}

// The band of a box corner along one axis: cut lines that coincide with the sprite's
// far edge do not start a band, and a first cut at or below the near edge makes the
// middle band start there.
int32_t ClassifyBoxCornerBand(float v, const float (&cut)[2], float nearEdge, float farEdge)
{
    const auto same = [](float a, float b) { return std::fabs(a - b) <= kSameValue; };
    // Without borders the cuts lie on the edges, for example -5 and 5, and every value falls in
    // the middle band: 5 is not taken for a right band of no width, nor -6 for a left one. With
    // cuts at -3 and 5, -4 is in the first band.
    if (v >= cut[1] && !same(cut[1], farEdge))
        return 2;
    if (v >= cut[0] && !same(cut[0], farEdge))
        return 1;
    if (cut[0] < nearEdge || same(cut[0], nearEdge))
        return 1;
    return 0;
}

void TileBoxShape(void* userData)
{
    SpriteShapeTilingJob* job = static_cast<SpriteShapeTilingJob*>(userData);
    const SpriteTilingProperty& property = job->property;
    const SliceRegions regions(property);
    const Vector4f& box = job->boxRect;
    const Vector2f corners[2] = {Vector2f(box.x, box.y), Vector2f(box.z, box.w)};

    // How far into the centre band each side of the box reaches, per axis.
    auto fractions = [](float lo, float hi, float c1, float c2, float& fMin, float& fMax) {
        fMin = fMax = 0.0f;
        if (std::fabs(c2 - c1) <= kSameValue)
            return;
        // A side outside the band, or exactly on its cut, gives 0. For cuts at -3 and 2, a low
        // side at -2 gives 0.2 and a high side at 1 gives 0.2.
        if (lo >= c1 && lo <= c2)
            fMin = (lo - c1) / (c2 - c1);
        if (hi >= c1 && hi <= c2)
            fMax = (c2 - hi) / (c2 - c1);
    };
    float fMinX, fMaxX, fMinY, fMaxY;
    fractions(box.x, box.z, regions.cutX[0], regions.cutX[1], fMinX, fMaxX);
    fractions(box.y, box.w, regions.cutY[0], regions.cutY[1], fMinY, fMaxY);

    const float left = -property.pivot.x * property.oldSize.x, right = (1.0f - property.pivot.x) * property.oldSize.x;
    const float bottom = -property.pivot.y * property.oldSize.y, top = (1.0f - property.pivot.y) * property.oldSize.y;
    int32_t region[2], slice[2];
    for (int c = 0; c < 2; ++c)
    {
        region[c] = ClassifyBoxCornerBand(corners[c].x, regions.cutX, left, right) +
                    3 * ClassifyBoxCornerBand(corners[c].y, regions.cutY, bottom, top);
        slice[c] = FindSliceOfRegion(*job, region[c]);
    }
    for (int c = 0; c < 2; ++c)
    {
        // A corner can fall in a region that has no slice. Edge and centre regions then try their
        // neighbours, and a corner region borrows the slice of the box's other corner.
        if (slice[c] >= 0)
            continue;
        switch (region[c])
        {
            case 1: slice[c] = FindSliceOfRegions(*job, {0, 2}); break;
            case 3: slice[c] = FindSliceOfRegions(*job, {0, 6}); break;
            case 4: slice[c] = FindSliceOfRegions(*job, {1, 3, 5, 7}); break;
            case 5: slice[c] = FindSliceOfRegions(*job, {2, 8}); break;
            case 7: slice[c] = FindSliceOfRegions(*job, {6, 8}); break;
            default: slice[c] = slice[1 - c]; break;
        }
        if (slice[c] >= 0)
            region[c] = job->slices[slice[c]].index;
    }
    // The first corner may have found nothing to borrow because the second was still unresolved,
    // so both are tried once more. If both are still -1, no shape is produced.
    for (int c = 0; c < 2; ++c)
        if (slice[c] < 0)
            slice[c] = slice[1 - c];
    const auto middleRow = [](int32_t r) { return r / 3 == 1; };
    const auto middleColumn = [](int32_t r) { return r % 3 == 1; };
    bool produce = slice[0] >= 0 && slice[1] >= 0;
    // A box wholly below or above the middle row would be clamped onto one cut line and end up
    // without height, so it produces nothing. The next test does the same for columns.
    if (produce && middleRow(region[0]) && middleRow(region[1]) &&
        ((corners[0].y < regions.cutY[0] && corners[1].y < regions.cutY[0]) || (corners[0].y > regions.cutY[1] && corners[1].y > regions.cutY[1])))
        produce = false;
    if (produce && middleColumn(region[0]) && middleColumn(region[1]) &&
        ((corners[0].x < regions.cutX[0] && corners[1].x < regions.cutX[0]) || (corners[0].x > regions.cutX[1] && corners[1].x > regions.cutX[1])))
        produce = false;

    std::vector<Vector2f> positions[2];
    if (produce)
    {
        const bool sliced = property.drawMode == kSpriteDrawModeSliced;
        // A corner needs a point in each tile only when tiling repeats it, that is when the box
        // starts or ends inside the centre band. Otherwise its outermost point is enough.
        const bool onlyEnds[2] = {sliced || (fMinX <= 0.0f && fMinY <= 0.0f), sliced || (fMaxX <= 0.0f && fMaxY <= 0.0f)};
        for (int c = 0; c < 2; ++c)
        {
            const int32_t r = job->slices[slice[c]].index;
            Vector2f point = corners[c];
            if (middleRow(r))
                point.y = std::clamp(point.y, regions.cutY[0], regions.cutY[1]);
            if (middleColumn(r))
                point.x = std::clamp(point.x, regions.cutX[0], regions.cutX[1]);
            Polygon2D& source = job->regions[r];
            // The region is replaced by the corner alone and sent through the same tiling as a
            // polygon. Both corners may share a slice, so its result is cleared before and after
            // each use.
            source.SetPathCount(0);
            const Vector2f relative = regions.Relative(point, r);
            source.SetPoints(&relative, 1);
            job->tiled[slice[c]].SetPathCount(0);
            TileSliceRegionShape(*job, slice[c]);
            for (const Polygon2D::Path& path : job->tiled[slice[c]].m_Paths)
                for (const Vector2f& p : path)
                    positions[c].push_back(p);
            job->tiled[slice[c]].SetPathCount(0);
            if (onlyEnds[c] && !positions[c].empty())
            {
                // Tiles are produced row by row from the lower left, so the first point belongs to
                // the lowest tile and the last to the highest.
                const Vector2f end = c == 0 ? positions[c].front() : positions[c].back();
                positions[c].assign(1, end);
            }
        }

        Polygon2D& output = *job->output;
        auto addRectangle = [&](const Vector2f& a, const Vector2f& b) {
            const Vector2f rectangle[4] = {Vector2f(a.x, a.y), Vector2f(a.x, b.y), Vector2f(b.x, b.y), Vector2f(b.x, a.y)};
            output.SetPathCount(int64_t(output.GetPathCount()) + 1);
            output.SetPath(int64_t(output.GetPathCount()) - 1, rectangle, 4);
        };
        if (!positions[0].empty() && !positions[1].empty())
        {
            const bool anyFraction = fMinX > 0.0f || fMinY > 0.0f || fMaxX > 0.0f || fMaxY > 0.0f;
            if (!sliced && anyFraction)
            {
                const SpriteSlice& a = job->slices[slice[0]];
                const SpriteSlice& b = job->slices[slice[1]];
                Vector2f tileA, countA, tileB, countB;
                ComputeSliceTiling(a, property.drawMode, property.adaptiveTiling, tileA, countA, property.adaptiveTilingThreshold);
                ComputeSliceTiling(b, property.drawMode, property.adaptiveTiling, tileB, countB, property.adaptiveTilingThreshold);
                // A single position stands for the whole slice, so it counts as a 1 x 1 grid
                // whatever the tile count says.
                const int32_t aX = positions[0].size() == 1 ? 1 : int32_t(std::ceil(countA.x));
                const int32_t aY = positions[0].size() == 1 ? 1 : int32_t(std::ceil(countA.y));
                const int32_t bX = positions[1].size() == 1 ? 1 : int32_t(std::ceil(countB.x));
                const int32_t bY = positions[1].size() == 1 ? 1 : int32_t(std::ceil(countB.y));
                const int32_t rows = std::max(aY, bY), columns = std::max(aX, bX);
                for (int32_t r = 0; r < rows; ++r)
                    for (int32_t c = 0; c < columns; ++c)
                    {
                        // Positions are stored by row: with three columns, row 1 and column 2 give
                        // index 5. Rows and columns past the grid reuse its last one, and the
                        // lines below then move the coordinate to the start of that tile.
                        const size_t ai = size_t(std::min(r, aY - 1)) * size_t(aX) + size_t(std::min(c, aX - 1));
                        Vector2f lo = positions[0][std::min(ai, positions[0].size() - 1)];
                        if (c >= aX)
                            lo.x = float(c) * tileB.x + b.targetPosition.x;
                        if (r >= aY)
                            lo.y = float(r) * tileB.y + b.targetPosition.y;
                        const size_t bi = size_t(std::min(r, bY - 1)) * size_t(bX) + size_t(std::min(c, bX - 1));
                        Vector2f hi = bi < positions[1].size()
                                          ? positions[1][bi]
                                          : Vector2f(float(c + 1) * tileA.x + a.targetPosition.x, float(r + 1) * tileA.y + a.targetPosition.y);
                        // When the box reaches the end of the centre band, each tile before the
                        // last ends at its own tile border: with a tile width of 2 and a target
                        // starting at -3, the first rectangle ends at -1.
                        if (fMaxX <= 0.0f && c < aX - 1)
                            hi.x = float(c + 1) * tileA.x + a.targetPosition.x;
                        if (fMaxY <= 0.0f && r < aY - 1)
                            hi.y = float(r + 1) * tileA.y + a.targetPosition.y;
                        addRectangle(lo, hi);
                    }
            }
            else
                addRectangle(positions[0].front(), positions[1].back());
        }
    }
    // No merge job follows for a box, so this function frees the job itself, also when nothing was
    // produced.
    QuarnDelete(job, kMemTempJobAlloc);
}
} // namespace

void ScheduleSpriteTilingForPolygon(JobWaitHandle& fence, const SpriteTilingProperty& property, int32_t minPoints, const Polygon2D& input,
    Polygon2D& output, float tolerance)
{
    SpriteShapeTilingJob* job = CreateJob(property, output, tolerance);
    job->minPoints = minPoints;
    // The input is read only here, before anything is scheduled, so it need not outlive the call.
    SplitPolygonIntoSliceRegions(input, SliceRegions(property), job->regions);
    if (job->sliceCount == 0)
    {
        // With no slices there is nothing to schedule: the merge runs directly to free the job,
        // the output stays empty and the fence is not touched.
        RunMergeJob(job);
        return;
    }
    ScheduleJobParallelFor(fence, RunSliceJob, job, uint32_t(job->sliceCount), RunMergeJob);
}

void ScheduleSpriteTilingForBox(JobWaitHandle& fence, const SpriteTilingProperty& property, const Vector4f& box, Polygon2D& output, float tolerance)
{
    SpriteShapeTilingJob* job = CreateJob(property, output, tolerance);
    // Set before scheduling, since the job may start, and delete its data, as soon as it is
    // queued.
    job->minPoints = 1;
    job->box = true;
    job->boxRect = box;
    ScheduleJob(fence, TileBoxShape, job);
}
