/*
 * Answers spatial questions about the world's shapes: ray casts, sweeps of convex pieces,
 * overlaps, closest points and penetration. Most queries reject bad input, let the tree propose
 * shapes by ray or bounds, then filter and test each one exactly in a callback whose return value
 * steers the traversal. Sweeps through the tree share SweepPieceThroughTree, and AdvancePiece does
 * the exact work for each shape. The batched ray cast reads the tree's moving list directly, so it
 * brings the tree up to date first. ClosestPoint and ComputePenetration bypass the tree and use
 * poses given by the caller.
 */
#include "Modules/physics/world/PhysicsWorld.h"

#include "Modules/physics/world/PhysicsGeometry.h"
#include "Modules/physics/world/PhysicsWorld_local.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace physics
{
// Queries ---------------------------------------------------------------------------------
bool World::Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, const QueryFilter& filter, Hit& hit) const
{
    // NaN needs its own test because every comparison with it is false, so the check for a
    // negative distance would let it through. An infinite distance is accepted and clamped below.
    // On any false return hit keeps its old contents.
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance) || maxDistance < 0.0f)
        return false;
    maxDistance = std::min(maxDistance, FLT_MAX);
    bool found = false;
    // The callback returns the reach for the rest of the traversal. A miss hands it back
    // unchanged, while a hit shortens it, so shapes farther away can be dropped early.
    QueryTreeRay(origin, direction, maxDistance, [&](ShapeId id, float reach) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (!PassesFilter(shape, filter))
            return reach;
        Hit candidate;
        const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
        // Equal distances go to the lower shape id, so the winner does not depend on the order in
        // which the tree visits shapes. With shapes 7 and 3 both hit at 2.5, shape 3 is reported
        // whichever comes first.
        if (RayShape(posed, origin, direction, reach, settings.queriesHitBackfaces, candidate) &&
            (!found || candidate.distance < hit.distance || (candidate.distance == hit.distance && id < hit.shape)))
        {
            candidate.shape = id;
            hit = candidate;
            found = true;
            return candidate.distance;
        }
        return reach;
    });
    return found;
}

// Tells only whether something is hit. The first accepted shape ends the search, so it need not be
// the nearest, and no hit details are returned.
bool World::RaycastAny(const Vector3f& origin, const Vector3f& direction, float maxDistance, const QueryFilter& filter) const
{
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance) || maxDistance < 0.0f)
        return false;
    bool found = false;
    QueryTreeRay(origin, direction, std::min(maxDistance, FLT_MAX), [&](ShapeId id, float reach) {
        const Shape& shape = m_Shapes[size_t(id)];
        Hit candidate;
        const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
        if (PassesFilter(shape, filter) && RayShape(posed, origin, direction, reach, settings.queriesHitBackfaces, candidate))
        {
            found = true;
            // No distance can lie within a negative reach, so this ends the traversal.
            return -1.0f;
        }
        return reach;
    });
    return found;
}

// Appends one hit for each shape struck and returns how many were added; hits already in the
// vector stay. The order is that of the traversal, not of distance, so a small capacity yields the
// first hits found rather than the nearest. Callers that need them sorted must do it themselves.
size_t World::RaycastAll(const Vector3f& origin, const Vector3f& direction, float maxDistance, const QueryFilter& filter,
    std::vector<Hit>& hits, size_t capacity) const
{
    if (capacity == 0 || !IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance) || maxDistance < 0.0f)
        return 0;
    size_t count = 0;
    QueryTreeRay(origin, direction, std::min(maxDistance, FLT_MAX), [&](ShapeId id, float reach) {
        const Shape& shape = m_Shapes[size_t(id)];
        Hit candidate;
        const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
        if (PassesFilter(shape, filter) && RayShape(posed, origin, direction, reach, settings.queriesHitBackfaces, candidate))
        {
            candidate.shape = id;
            hits.push_back(candidate);
            if (++count == capacity)
                return -1.0f;
        }
        // The reach is never shortened by a hit, since shapes behind it are wanted too.
        return reach;
    });
    return count;
}

namespace
{
// The moving shapes of a ray batch by the cells of a grid over x and z: cell c holds
// the positions (in the tree's moving list) of the shapes whose bounds reach into it,
// ascending. Shapes that span too many cells are kept apart and tested by every ray.
struct MovingGrid
{
    float minX = 0.0f, minZ = 0.0f, inverseCell = 1.0f;
    int32_t columns = 0, rows = 0;
    // Cell c owns entries[cellStart[c]] up to, but not including, entries[cellStart[c + 1]]. The
    // extra last element closes the final cell and equals the size of entries.
    std::vector<uint32_t> cellStart; // columns * rows + 1
    std::vector<uint32_t> entries;
    std::vector<uint32_t> wide;

    int32_t Column(float x) const { return Cell((x - minX) * inverseCell, columns); }
    int32_t Row(float z) const { return Cell((z - minZ) * inverseCell, rows); }
    // Clamped before the conversion, so that no value (not even a NaN) overflows it.
    static int32_t Cell(float at, int32_t count)
    {
        // Written as a negated comparison so that NaN also lands in cell 0. With 8 cells, -3 gives
        // 0, 3.7 gives 3 and 8.0 gives 7. Positions outside the grid fold onto its border cells,
        // and since the mapping keeps order, ranges that overlap in the world still share a cell.
        if (!(at >= 0.0f))
            return 0;
        return at >= float(count) ? count - 1 : int32_t(at);
    }
};

// A shape covering 4 by 4 cells still goes into the grid; one covering 4 by 5 goes to the wide
// list. This bounds the entries a single shape can add.
constexpr int32_t kWideShapeCells = 16;
} // namespace

// Casts many rays and packs their hits into one vector. The hits of ray i run from offsets[i] up
// to offsets[i + 1], so every path must push exactly one offset per ray, even for a rejected ray.
// Three rays with 2, 0 and 1 hits give offsets 0, 2, 2, 3. Unlike RaycastAll, it discards what
// hits held before.
void World::RaycastAllBatch(const BatchRay* rays, size_t count, const QueryFilter& filter, std::vector<Hit>& hits,
    std::vector<uint32_t>& offsets) const
{
    hits.clear();
    offsets.assign(1, 0u);
    // The moving list is read straight from the tree below, so a stale tree has to be rebuilt
    // before the reference is taken.
    if (m_TreeDirty)
        RebuildTree();
    const std::vector<ShapeId>& moving = m_Tree->moving;
    // Few rays or few moving shapes: the grid would not pay for itself.
    if (count < 16 || moving.size() < 64)
    {
        for (size_t i = 0; i < count; ++i)
        {
            RaycastAll(rays[i].origin, rays[i].direction, rays[i].maxDistance, filter, hits);
            offsets.push_back(uint32_t(hits.size()));
        }
        return;
    }

    MovingGrid grid;
    Vector3f low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    // Shapes with unbounded or NaN bounds are left out, as one of them would ruin the grid's
    // extent. If none is finite, low stays above high, the extent comes out negative and the
    // fallback below takes over.
    for (ShapeId id : moving)
        if (IsFinite(m_Shapes[size_t(id)].boundsMin) && IsFinite(m_Shapes[size_t(id)].boundsMax))
        {
            low = Min(low, m_Shapes[size_t(id)].boundsMin);
            high = Max(high, m_Shapes[size_t(id)].boundsMax);
        }
    const float extent = std::max(high.x - low.x, high.z - low.z);
    // About one cell per moving shape on a square layout: 100 shapes give a side of 10. The cap of
    // 256 is reached at 65536 shapes.
    const int32_t side = std::clamp(int32_t(std::sqrt(float(moving.size()))), 1, 256);
    if (!(extent > 0.0f) || !std::isfinite(extent))
    {
        // Everything moving stacked on one column (or unbounded): one ray at a time.
        for (size_t i = 0; i < count; ++i)
        {
            RaycastAll(rays[i].origin, rays[i].direction, rays[i].maxDistance, filter, hits);
            offsets.push_back(uint32_t(hits.size()));
        }
        return;
    }
    grid.minX = low.x;
    grid.minZ = low.z;
    // Cells are square and sized by the longer side. With 100 shapes spread over 200 in x and 50
    // in z, a cell is 20 wide, giving 10 columns and 4 rows: 50 / 20 rounds up to 3, plus one for
    // shapes on the far edge.
    grid.inverseCell = float(side) / extent;
    grid.columns = std::max(1, std::min(side, int32_t(std::ceil((high.x - low.x) * grid.inverseCell)) + 1));
    grid.rows = std::max(1, std::min(side, int32_t(std::ceil((high.z - low.z) * grid.inverseCell)) + 1));
    const size_t cells = size_t(grid.columns) * size_t(grid.rows);
    grid.cellStart.assign(cells + 1, 0u);
    // Two passes: count per cell, then fill in list order (so each cell is ascending).
    for (int pass = 0; pass < 2; ++pass)
    {
        if (pass == 1)
        {
            // The first pass left the count of cell c in cellStart[c + 1], so a running sum turns
            // counts into starts. Counts 2, 0, 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5.
            for (size_t c = 0; c < cells; ++c)
                grid.cellStart[c + 1] += grid.cellStart[c];
            grid.entries.resize(grid.cellStart[cells]);
        }
        std::vector<uint32_t> cursor;
        // Each cell's next free slot. It is a copy because cellStart must keep the starts for the
        // lookups later on.
        if (pass == 1)
            cursor.assign(grid.cellStart.begin(), grid.cellStart.end() - 1);
        for (uint32_t k = 0; k < uint32_t(moving.size()); ++k)
        {
            const Shape& shape = m_Shapes[size_t(moving[k])];
            const int32_t c0 = grid.Column(shape.boundsMin.x), c1 = grid.Column(shape.boundsMax.x);
            const int32_t r0 = grid.Row(shape.boundsMin.z), r1 = grid.Row(shape.boundsMax.z);
            // Shapes over many cells, and any without finite bounds, meet every ray.
            if ((c1 - c0 + 1) * (r1 - r0 + 1) > kWideShapeCells || !IsFinite(shape.boundsMin) || !IsFinite(shape.boundsMax))
            {
                if (pass == 0)
                    grid.wide.push_back(k);
                continue;
            }
            for (int32_t r = r0; r <= r1; ++r)
                for (int32_t c = c0; c <= c1; ++c)
                {
                    const size_t cell = size_t(r) * size_t(grid.columns) + size_t(c);
                    if (pass == 0)
                        ++grid.cellStart[cell + 1];
                    else
                        grid.entries[cursor[cell]++] = k;
                }
        }
    }

    std::vector<uint32_t> candidates;
    for (size_t i = 0; i < count; ++i)
    {
        const BatchRay& ray = rays[i];
        if (!IsFinite(ray.origin) || !IsFinite(ray.direction) || std::isnan(ray.maxDistance) || ray.maxDistance < 0.0f)
        {
            offsets.push_back(uint32_t(hits.size()));
            continue;
        }
        const float maxDistance = std::min(ray.maxDistance, FLT_MAX);
        // The ray's reach is measured in multiples of direction, so the end point is found without
        // normalising it. A very long ray can overflow here; it then has no usable rectangle on
        // the grid and tests the whole moving list.
        const Vector3f end = ray.origin + ray.direction * maxDistance;
        const bool bounded = IsFinite(end);
        // A zero component becomes an infinity, which marks the ray as parallel to that pair of
        // slabs in the bounds test.
        const Vector3f inverse(1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z);
        float reach = maxDistance;
        // Shared by the static and the moving part. It returns the limit it was given, so a hit
        // never hides shapes farther along the ray.
        const auto test = [&](ShapeId id, float limit) {
            const Shape& shape = m_Shapes[size_t(id)];
            Hit candidate;
            const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
            if (PassesFilter(shape, filter) && RayShape(posed, ray.origin, ray.direction, limit, settings.queriesHitBackfaces, candidate))
            {
                candidate.shape = id;
                hits.push_back(candidate);
            }
            return limit;
        };
        // Static shapes come first, so within one ray their hits precede those of moving shapes.
        QueryStaticTreeRay(ray.origin, inverse, reach, test);
        // The moving shapes of the cells the ray's bounds cover, in list order; a ray
        // over much of the grid tests the whole list, as RaycastAll does.
        candidates.clear();
        bool whole = !bounded;
        if (bounded)
        {
            // Padded, so that no shape the slab test takes by a rounding is left out.
            const float pad = 1e-3f * (1.0f + std::max({std::fabs(ray.origin.x), std::fabs(ray.origin.z), std::fabs(end.x), std::fabs(end.z)}));
            const int32_t c0 = grid.Column(std::min(ray.origin.x, end.x) - pad), c1 = grid.Column(std::max(ray.origin.x, end.x) + pad);
            const int32_t r0 = grid.Row(std::min(ray.origin.z, end.z) - pad), r1 = grid.Row(std::max(ray.origin.z, end.z) + pad);
            // Past a quarter of the grid, collecting and sorting candidates is skipped. With 40
            // cells, a 3 by 3 rectangle (36 after the factor) uses the grid, while 3 by 4 (48)
            // walks the whole list.
            if (size_t(c1 - c0 + 1) * size_t(r1 - r0 + 1) * 4 > cells)
                whole = true;
            else
            {
                for (int32_t r = r0; r <= r1; ++r)
                    for (int32_t c = c0; c <= c1; ++c)
                    {
                        const size_t cell = size_t(r) * size_t(grid.columns) + size_t(c);
                        candidates.insert(candidates.end(), grid.entries.begin() + grid.cellStart[cell],
                            grid.entries.begin() + grid.cellStart[cell + 1]);
                    }
                candidates.insert(candidates.end(), grid.wide.begin(), grid.wide.end());
                // A shape lying in several cells was collected once for each, and would be
                // reported as often without the removal of duplicates. Sorting is needed for that,
                // and it also merges the wide shapes back into list order, so hits come out in the
                // same order as when the whole list is walked.
                std::sort(candidates.begin(), candidates.end());
                candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            }
        }
        const auto visitMoving = [&](uint32_t k) {
            const Shape& shape = m_Shapes[size_t(moving[k])];
            if (worldlocal::RayBounds(ray.origin, inverse, reach, shape.boundsMin, shape.boundsMax))
                reach = test(moving[k], reach);
        };
        if (whole)
            for (uint32_t k = 0; k < uint32_t(moving.size()); ++k)
                visitMoving(k);
        else
            for (uint32_t k : candidates)
                visitMoving(k);
        offsets.push_back(uint32_t(hits.size()));
    }
}

namespace
{
// Conservative advancement of a piece along a unit direction against one shape:
// the first distance at which they touch (0 when they start overlapping).
bool AdvancePiece(const ConvexPiece& start, const PosedShape& shape, const Vector3f& direction, float maxDistance, Hit& hit)
{
    ConvexPiece moving = start;
    float travelled = 0.0f;
    for (int iteration = 0; iteration < 64; ++iteration)
    {
        Vector3f onPiece, onShape;
        const float distance = PieceShapeDistance(moving, shape, onPiece, onShape);
        if (distance <= 1e-4f)
        {
            hit.distance = travelled;
            hit.point = onShape;
            // Pieces that overlap at the start have no gap to take a normal from, so the hit faces
            // back along the motion and sits at the piece's centre. A start that is merely within
            // the tolerance takes the other branch, also with distance 0.
            if (travelled == 0.0f && distance <= 0.0f)
            {
                hit.normal = -direction;
                hit.point = start.Center();
            }
            else
            {
                Vector3f surface, normal;
                // The normal is asked for halfway between the two nearest points, which are at
                // most 1e-4 apart here.
                SignedDistance(shape, onShape + (onPiece - onShape) * 0.5f, surface, normal);
                hit.normal = normal;
            }
            return true;
        }
        // The share of the motion that closes the gap, as the cosine of the angle between the two.
        // The distance is above 1e-4 at this point, so the division is well defined.
        const float approach = Dot(onShape - onPiece, direction) / distance;
        if (approach <= 1e-6f)
            return false; // moving away or sideways
        // With a gap of 2 and a cosine of 0.5, the piece can travel 4 before it could touch.
        const float step = distance / approach;
        travelled += step;
        if (travelled > maxDistance)
            return false;
        // Points and pose both describe where the piece is, so they have to move together.
        for (int32_t i = 0; i < moving.count; ++i)
            moving.points[i] = moving.points[i] + direction * step;
        moving.pose.position = moving.pose.position + direction * step;
    }
    return false;
}

// True when the min/max box lies within the oriented box (centre, half extents, the
// inverse of its rotation).
bool BoundsInsideBox(const Vector3f& boundsMin, const Vector3f& boundsMax, const Vector3f& center, const Vector3f& half,
    const Quaternionf& inverse)
{
    const Vector3f local = RotateVectorByQuat(inverse, (boundsMin + boundsMax) * 0.5f - center);
    const Vector3f extent = (boundsMax - boundsMin) * 0.5f;
    // The world axes seen in the query box's frame, which lets the loop add up how far each world
    // extent reaches along a box axis. For a box turned 45 degrees about y, extents of 1 reach
    // 0.707 + 0.707 = 1.414 along its x axis.
    const Vector3f axes[3] = {RotateVectorByQuat(inverse, Vector3f(1, 0, 0)), RotateVectorByQuat(inverse, Vector3f(0, 1, 0)),
        RotateVectorByQuat(inverse, Vector3f(0, 0, 1))};
    for (int axis = 0; axis < 3; ++axis)
    {
        // The world box's reach along the query box's axis.
        const float reach = std::fabs(axes[0][axis]) * extent.x + std::fabs(axes[1][axis]) * extent.y + std::fabs(axes[2][axis]) * extent.z;
        if (std::fabs(local[axis]) + reach > half[axis])
            return false;
    }
    return true;
}

// Returns the upper corner and writes the lower one to boundsMin. The support points describe the
// core, so the margin is added outside: a core point at x = 5 with margin 2 spans 3 to 7.
Vector3f PieceBoundsExtent(const ConvexPiece& piece, Vector3f& boundsMin)
{
    Vector3f boundsMax;
    for (int axis = 0; axis < 3; ++axis)
    {
        Vector3f d;
        d[axis] = 1.0f;
        boundsMax[axis] = Dot(piece.Support(d), d) + piece.margin;
        boundsMin[axis] = Dot(piece.Support(-d), d) - piece.margin;
    }
    return boundsMax;
}
} // namespace

// Returns whether anything is touched, with the nearest contact in hit. If all is given, every
// touched shape is appended to it, in traversal order.
bool World::SweepCapsule(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction, float maxDistance,
    const QueryFilter& filter, Hit& hit, std::vector<Hit>* all, ShapeId ignoreActorShapes) const
{
    if (!IsFinite(p0) || !IsFinite(p1) || !IsFinite(direction) || !(radius >= 0.0f) || !std::isfinite(radius) ||
        std::isnan(maxDistance) || maxDistance < 0.0f)
        return false;
    const ConvexPiece piece = SegmentPiece(p0, p1, radius);
    // Despite its type, the argument is used as an actor id: all shapes of that actor are skipped.
    // A negative value skips nobody.
    const ActorId ignored = ignoreActorShapes >= 0 ? ActorId(ignoreActorShapes) : kInvalidId;
    bool found = false;
    SweepPieceThroughTree(piece, direction, maxDistance, filter, ignored, hit, all, found);
    return found;
}

// Can be called several times for one query. The caller sets found to false once, then hit keeps
// the nearest contact over all the pieces swept so far. On equal distances the earlier contact
// stays.
void World::SweepPieceThroughTree(const ConvexPiece& piece, const Vector3f& direction, float maxDistance, const QueryFilter& filter,
    ActorId skipped, Hit& hit, std::vector<Hit>* all, bool& found) const
{
    // Only the search bounds use this cap. An infinite distance times a zero direction component
    // would be NaN and spoil the bounds.
    const float reach = std::min(maxDistance, 1e6f);
    Vector3f boundsMin;
    Vector3f boundsMax = PieceBoundsExtent(piece, boundsMin);
    // Stretches the box over the whole path. Bounds of 3 to 7 moved by +10 become 3 to 17; moved
    // by -10 they become -7 to 7.
    boundsMin = Min(boundsMin, boundsMin + direction * reach);
    boundsMax = Max(boundsMax, boundsMax + direction * reach);
    QueryTree(boundsMin, boundsMax, [&](ShapeId id) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (shape.actor == skipped || !PassesFilter(shape, filter))
            return true;
        Hit candidate;
        const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
        if (AdvancePiece(piece, posed, direction, maxDistance, candidate))
        {
            candidate.shape = id;
            if (all != nullptr)
                all->push_back(candidate);
            if (!found || candidate.distance < hit.distance)
                hit = candidate;
            found = true;
        }
        return true;
    });
}

// Collects candidates by bounds alone, without an exact shape test, so the result can include
// shapes that a later sweep misses. The list can be handed to SweepSphereAgainst to avoid walking
// the tree for every sweep.
size_t World::GatherShapes(const Vector3f& boundsMin, const Vector3f& boundsMax, const QueryFilter& filter, bool movingToo,
    std::vector<ShapeId>& out, size_t capacity) const
{
    const size_t before = out.size();
    if (capacity == 0 || !IsFinite(boundsMin) || !IsFinite(boundsMax))
        return 0;
    QueryTree(boundsMin, boundsMax, [&](ShapeId id) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (!PassesFilter(shape, filter) || (!movingToo && !worldlocal::IsStaticKind(m_Bodies[size_t(shape.actor)].kind)))
            return true;
        out.push_back(id);
        // Capacity counts only what this call adds: with 3 ids already in out and a capacity of 2,
        // the search stops at 5.
        return out.size() - before < capacity;
    });
    return out.size() - before;
}

// Sweeps a sphere over a list of ids instead of the tree. No filter is applied, so the list must
// already hold just the wanted shapes. On equal distances the one listed first wins.
bool World::SweepSphereAgainst(const ShapeId* shapes, size_t count, const Vector3f& center, float radius, const Vector3f& direction,
    float maxDistance, Hit& hit) const
{
    if (!IsFinite(center) || !IsFinite(direction) || !(radius >= 0.0f) || !std::isfinite(radius) || !(maxDistance >= 0.0f))
        return false;
    const ConvexPiece piece = SegmentPiece(center, center, radius);
    const float reach = std::min(maxDistance, 1e6f);
    Vector3f boundsMin;
    Vector3f boundsMax = PieceBoundsExtent(piece, boundsMin);
    boundsMin = Min(boundsMin, boundsMin + direction * reach);
    boundsMax = Max(boundsMax, boundsMax + direction * reach);
    bool found = false;
    for (size_t i = 0; i < count; ++i)
    {
        // Ids that no longer resolve to a shape are skipped, so a list kept for a while does not
        // fail the sweep.
        const Shape* shape = GetShape(shapes[i]);
        if (shape == nullptr || !worldlocal::BoundsOverlap(boundsMin, boundsMax, shape->boundsMin, shape->boundsMax))
            continue;
        Hit candidate;
        const PosedShape posed{&shape->desc, GetShapeWorldPose(shapes[i])};
        if (AdvancePiece(piece, posed, direction, maxDistance, candidate) && (!found || candidate.distance < hit.distance))
        {
            candidate.shape = shapes[i];
            hit = candidate;
            found = true;
        }
    }
    return found;
}

bool World::SweepBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation, const Vector3f& direction,
    float maxDistance, const QueryFilter& filter, Hit& hit, std::vector<Hit>* all) const
{
    if (!IsFinite(center) || !IsFinite(halfExtents) || !IsFinite(direction) || !IsFinitePose({center, orientation}) ||
        std::isnan(maxDistance) || maxDistance < 0.0f)
        return false;
    // Negative half extents are taken by their size, and the orientation need not have unit
    // length.
    const ConvexPiece piece = BoxPiece(center, Abs(halfExtents), Normalize(orientation));
    bool found = false;
    // Every live shape has an actor, so none is skipped.
    SweepPieceThroughTree(piece, direction, maxDistance, filter, kInvalidId, hit, all, found);
    return found;
}

// Sweeps the actor's own shapes one after another from their current poses and keeps the nearest
// contact of them all. The actor itself is skipped, or its shapes would hit each other at distance
// 0. The list in all can name the same shape more than once, when several of the actor's shapes
// touch it.
bool World::SweepActor(ActorId actor, const Vector3f& direction, float maxDistance, const QueryFilter& filter, Hit& hit,
    std::vector<Hit>* all) const
{
    const Body* body = GetBody(actor);
    if (body == nullptr)
        return false;
    bool found = false;
    for (ShapeId id : body->shapes)
    {
        const Shape& own = m_Shapes[size_t(id)];
        // Triggers do not block, so they take no part in the actor's sweep. Shapes that cannot be
        // expressed as one convex piece are passed over below.
        if (own.desc.trigger)
            continue;
        const PosedShape posed{&own.desc, GetShapeWorldPose(id)};
        ConvexPiece piece;
        if (!ShapePiece(posed, piece))
            continue;
        SweepPieceThroughTree(piece, direction, maxDistance, filter, actor, hit, all, found);
    }
    return found;
}

// Appends the shapes that overlap or just touch the capsule and returns how many were added, at
// most capacity. The tree narrows by bounds, then the measured distance decides.
size_t World::OverlapCapsule(const Vector3f& p0, const Vector3f& p1, float radius, const QueryFilter& filter,
    std::vector<ShapeId>& out, size_t capacity) const
{
    if (capacity == 0 || !IsFinite(p0) || !IsFinite(p1) || !std::isfinite(radius) || radius < 0.0f)
        return 0;
    const ConvexPiece piece = SegmentPiece(p0, p1, radius);
    Vector3f boundsMin;
    const Vector3f boundsMax = PieceBoundsExtent(piece, boundsMin);
    size_t count = 0;
    QueryTree(boundsMin, boundsMax, [&](ShapeId id) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (!PassesFilter(shape, filter))
            return true;
        Vector3f a, b;
        const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
        if (PieceShapeDistance(piece, posed, a, b) <= 0.0f)
        {
            out.push_back(id);
            return ++count < capacity;
        }
        return true;
    });
    return count;
}

size_t World::OverlapSphere(const Vector3f& center, float radius, const QueryFilter& filter, std::vector<ShapeId>& out,
    size_t capacity) const
{
    // A capsule whose two ends coincide is a sphere.
    return OverlapCapsule(center, center, radius, filter, out, capacity);
}

size_t World::OverlapBox(const Vector3f& center, const Vector3f& halfExtents, const Quaternionf& orientation,
    const QueryFilter& filter, std::vector<ShapeId>& out, size_t capacity) const
{
    if (capacity == 0 || !IsFinite(halfExtents) || !IsFinitePose({center, orientation}))
        return 0;
    const ConvexPiece piece = BoxPiece(center, Abs(halfExtents), Normalize(orientation));
    Vector3f boundsMin;
    const Vector3f boundsMax = PieceBoundsExtent(piece, boundsMin);
    const Vector3f half = Abs(halfExtents);
    const Quaternionf inverse = Conjugate(Normalize(orientation));
    size_t count = 0;
    QueryTree(boundsMin, boundsMax, [&](ShapeId id) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (!PassesFilter(shape, filter))
            return true;
        Vector3f a, b;
        const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
        // A shape whose bounds lie inside the box overlaps it; the distance test alone
        // loses shapes deep inside the box (and all of them in boxes far larger).
        if (BoundsInsideBox(shape.boundsMin, shape.boundsMax, center, half, inverse) || PieceShapeDistance(piece, posed, a, b) <= 0.0f)
        {
            out.push_back(id);
            return ++count < capacity;
        }
        return true;
    });
    return count;
}

// Works on the shape as if it stood at worldPose, not where the world has it. A point inside the
// shape is its own closest point. Triangle meshes and height fields are refused, and out is
// untouched on every false return.
bool World::ClosestPoint(ShapeId id, const Pose& worldPose, const Vector3f& point, Vector3f& out) const
{
    const Shape* shape = GetShape(id);
    if (shape == nullptr || shape->desc.kind == ShapeKind::kTriangleMesh || shape->desc.kind == ShapeKind::kHeightField || !IsFinitePose(worldPose) || !IsFinite(point))
        return false;
    const PosedShape posed{&shape->desc, worldPose};
    Vector3f surface, normal;
    out = SignedDistance(posed, point, surface, normal) <= 0.0f ? point : surface;
    if (shape->desc.kind == ShapeKind::kConvex && SignedDistance(posed, point, surface, normal) > 0.0f)
    {
        // The plane distance is exact on faces only: the convex piece's nearest point.
        Vector3f onPoint, onShape;
        // A segment of no length and no radius stands for the point. For a cube from -1 to 1 and
        // the point (2, 2, 0), the face planes give a distance of 1, while the nearest point (1,
        // 1, 0) is about 1.41 away.
        const ConvexPiece single = SegmentPiece(point, point, 0.0f);
        PieceShapeDistance(single, posed, onPoint, onShape);
        out = onShape;
    }
    return true;
}

// Tests two shapes at poses chosen by the caller. The roles differ: a must be expressible as one
// convex piece, while b may also be a triangle mesh. The outputs are zeroed before anything is
// checked, so they hold defined values when the input is rejected.
bool World::ComputePenetration(ShapeId a, const Pose& poseA, ShapeId b, const Pose& poseB, Vector3f& direction, float& distance) const
{
    direction = Vector3f::zero;
    distance = 0.0f;
    const Shape* shapeA = GetShape(a);
    const Shape* shapeB = GetShape(b);
    if (shapeA == nullptr || shapeB == nullptr || !IsFinitePose(poseA) || !IsFinitePose(poseB))
        return false;
    const PosedShape posedA{&shapeA->desc, poseA};
    const PosedShape posedB{&shapeB->desc, poseB};
    ConvexPiece pieceA;
    if (!ShapePiece(posedA, pieceA))
        return false; // a triangle mesh moves nowhere
    ConvexPiece pieceB;
    if (ShapePiece(posedB, pieceB))
    {
        Vector3f pa, pb;
        if (PieceDistance(pieceA, pieceB, pa, pb) > 0.0f)
            return false;
        return PiecePenetration(pieceA, pieceB, direction, distance);
    }
    // Against a mesh: the deepest overlapping triangle.
    const TriangleMesh& mesh = *shapeB->desc.mesh;
    bool found = false;
    // The bound on i + 2 ignores an incomplete triangle at the end: 7 indices give two triangles.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
    {
        const ConvexPiece triangle = TrianglePiece(TransformPoint(poseB, mesh.vertices[mesh.indices[i]]),
            TransformPoint(poseB, mesh.vertices[mesh.indices[i + 1]]), TransformPoint(poseB, mesh.vertices[mesh.indices[i + 2]]));
        Vector3f pa, pb, d;
        float depth;
        // Since distance starts at 0, only a positive depth counts. Depths of 0.1, 0.3 and 0.2
        // leave 0.3 with its direction, and on a tie the earlier triangle stays.
        if (PieceDistance(pieceA, triangle, pa, pb) <= 0.0f && PiecePenetration(pieceA, triangle, d, depth) && depth > distance)
        {
            distance = depth;
            direction = d;
            found = true;
        }
    }
    return found;
}
} // namespace physics
