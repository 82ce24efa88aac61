/*
 * Sweeps particles as moving spheres, four to a batch, against the physics world and produces
 * collision records, overlap flags and forces. Both queries first cut the world or the given
 * colliders down to a short list, using one box around all finite segments, and then run exact
 * sweeps against that list. The collision query narrows the list again for each particle through
 * ShapeGrid, a bit grid built once a call, while the overlap query drops whole groups with a
 * four-wide box test. Forces are only collected during the query; ApplyParticleForcesToBodies adds
 * them to the bodies afterwards.
 */
#include "Modules/physics/PhysicsParticleQueries.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/Rigidbody.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/objects/Object.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace physics
{
namespace
{
constexpr float kSphereVolumeFactor = 4.1887903f; // 4/3 pi

// The push of one hit on a body that takes forces, or nothing.
bool PushOf(const ParticleCollisionQuerySettings& settings, const Vector3f& segment, float stepLength, const Vector3f& normal, float radius,
    Vector3f& force)
{
    // Written as negated comparisons so that NaN is turned away together with zero and negative
    // values. A positive step length is also what makes the division below valid.
    if (!(settings.colliderForce > 0.0f) || !(stepLength > 0.0f))
        return false;
    // The segment is the path of one step, so 0.5 units in 0.02 s is a speed of 25. A zero speed
    // gives a zero direction and so a zero force.
    const Vector3f velocity = segment / stepLength;
    const float speed = Magnitude(velocity);
    const Vector3f direction = speed > 0.0f ? velocity / speed : Vector3f(0.0f, 0.0f, 0.0f);
    float magnitude = settings.colliderForce;
    // A normal faces against the motion, so a head-on hit has a dot product of -1 and keeps the
    // full push. A hit 60 degrees off the normal keeps half, and a normal pointing along the
    // motion gives none.
    if (settings.multiplyByAngle)
        magnitude *= std::max(0.0f, -Dot(direction, normal));
    if (settings.multiplyBySpeed)
        magnitude *= speed;
    // Scales with the volume of the sphere: a radius of 0.5 gives 4.1887903 * 0.125, about 0.52.
    if (settings.multiplyBySize)
        magnitude *= kSphereVolumeFactor * radius * radius * radius;
    force = direction * magnitude;
    return true;
}

// The gathered shapes binned in a grid of at most 32 cells an axis (4096 in all), each
// cell about the shapes' mean size: a cell holds one bit per shape whose bounds reach it. Binning is
// monotone, so a box overlapping a shape's bounds covers a cell of that shape; the
// exact bounds test then keeps the shapes in their gathered order.
struct ShapeGrid
{
    // Works in three passes: copy the bounds and sum the sizes, choose the cells of each axis,
    // then set each shape's bit in the cells it covers. A word holds 64 shapes, so 65 shapes need
    // (65 + 63) / 64 = 2 words a cell. The ids must name shapes that exist in this world.
    ShapeGrid(const World& world, const std::vector<ShapeId>& shapes)
        : low(shapes.size()), high(shapes.size()), words((shapes.size() + 63) / 64)
    {
        Vector3f gridLow(INFINITY, INFINITY, INFINITY), gridHigh(-INFINITY, -INFINITY, -INFINITY), extent(0.0f, 0.0f, 0.0f);
        int finite[3] = { 0, 0, 0 };
        for (size_t k = 0; k < shapes.size(); ++k)
        {
            const Shape* shape = world.GetShape(shapes[k]);
            low[k] = shape->boundsMin;
            high[k] = shape->boundsMax;
            // Each axis is judged alone, so a shape without finite bounds on one axis still counts
            // on the others.
            for (int axis = 0; axis < 3; ++axis)
                if (std::isfinite(low[k][axis]) && std::isfinite(high[k][axis]))
                {
                    gridLow[axis] = std::min(gridLow[axis], low[k][axis]);
                    gridHigh[axis] = std::max(gridHigh[axis], high[k][axis]);
                    extent[axis] += high[k][axis] - low[k][axis];
                    ++finite[axis];
                }
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            // These defaults leave the axis as a single cell: with an inverse of 0, Cell returns 0
            // for whatever it is given. They stay when the axis has no finite bounds, no width or
            // a mean size of zero.
            origin[axis] = 0.0f;
            inverse[axis] = 0.0f;
            cells[axis] = 1;
            const float span = gridHigh[axis] - gridLow[axis];
            const float mean = finite[axis] > 0 ? extent[axis] / float(finite[axis]) : 0.0f;
            if (!(span > 0.0f) || !std::isfinite(span) || !(mean > 0.0f))
                continue;
            // A span of 100 with a mean size of 3 gives ceil(33.3) = 34 cells, cut to 32, and an
            // inverse of 0.32 cells a unit.
            cells[axis] = int(std::clamp(std::ceil(span / mean), 1.0f, 32.0f));
            origin[axis] = gridLow[axis];
            inverse[axis] = float(cells[axis]) / span;
        }
        // At most 4096 cells: the finest axes are coarsened first.
        while (cells[0] * cells[1] * cells[2] > 4096)
        {
            // Takes the axis with the most cells, ties going to x and then to y. A grid of 32 x 32
            // x 32 goes to 16 x 32 x 32, then 16 x 16 x 32, then 16 x 16 x 16, which is 4096 and
            // ends the loop.
            const int axis = cells[0] >= cells[1] && cells[0] >= cells[2] ? 0 : (cells[1] >= cells[2] ? 1 : 2);
            // The span is recovered from the old count and scale before either changes, so the
            // coarser cells cover the same width. The chosen axis has more than one cell here, so
            // its inverse is not zero.
            const float span = float(cells[axis]) / inverse[axis];
            cells[axis] = (cells[axis] + 1) / 2;
            inverse[axis] = float(cells[axis]) / span;
        }
        bits.assign(size_t(cells[0]) * size_t(cells[1]) * size_t(cells[2]) * words, 0u);
        for (size_t k = 0; k < shapes.size(); ++k)
        {
            int from[3], to[3];
            // A shape with a NaN bound gets no bit and is never reported. An infinite bound is
            // clamped to the edge cell, so a shape unbounded both ways fills its whole axis.
            if (!Range(low[k], high[k], from, to))
                continue;
            // Shape 70, for example, is bit 6 of the second word of each cell it covers.
            ForCells(from, to, [&](size_t cell) { bits[cell * words + k / 64] |= uint64_t(1) << (k % 64); });
        }
    }

    // The cell of a coordinate, clamped into the grid (NaN takes the first).
    int Cell(float value, int axis) const
    {
        const float f = (value - origin[axis]) * inverse[axis];
        // The upper clamp has to come before the conversion, because converting a float beyond the
        // range of int is undefined.
        if (!(f >= 1.0f))
            return 0;
        return f >= float(cells[axis]) ? cells[axis] - 1 : int(f);
    }
    // False when a bound is NaN: such a box reaches no shape.
    bool Range(const Vector3f& boxLow, const Vector3f& boxHigh, int from[3], int to[3]) const
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            if (std::isnan(boxLow[axis]) || std::isnan(boxHigh[axis]))
                return false;
            from[axis] = Cell(boxLow[axis], axis);
            to[axis] = Cell(boxHigh[axis], axis);
        }
        return true;
    }
    template<typename Visit>
    void ForCells(const int from[3], const int to[3], Visit visit) const
    {
        // Both ends are included. Cells are numbered along x first, then y, then z: in a grid of 4
        // x 3 x 2, cell (1, 2, 1) is (1 * 3 + 2) * 4 + 1 = 21.
        for (int z = from[2]; z <= to[2]; ++z)
            for (int y = from[1]; y <= to[1]; ++y)
                for (int x = from[0]; x <= to[0]; ++x)
                    visit((size_t(z) * size_t(cells[1]) + size_t(y)) * size_t(cells[0]) + size_t(x));
    }

    // The shapes whose bounds the box reaches, in gathered order.
    void Reached(const Vector3f& boxLow, const Vector3f& boxHigh, const std::vector<ShapeId>& shapes, std::vector<uint64_t>& candidates,
        std::vector<ShapeId>& out) const
    {
        // Cleared before the range test, so a box with a NaN bound leaves an empty list and not
        // that of the previous call.
        out.clear();
        int from[3], to[3];
        if (!Range(boxLow, boxHigh, from, to))
            return;
        // Scratch space of the caller, which must hold one entry for each of the grid's words. It
        // is wiped because the loop below only adds bits. A shape lying in several covered cells
        // sets the same bit each time, so it is reported once.
        std::fill(candidates.begin(), candidates.end(), 0u);
        ForCells(from, to, [&](size_t cell) {
            for (size_t w = 0; w < words; ++w)
                candidates[w] |= bits[cell * words + w];
        });
        // The lowest set bit is taken and then cleared by word & (word - 1), so the indices rise:
        // a word of binary 1010 gives 1 and then 3.
        for (size_t w = 0; w < words; ++w)
            for (uint64_t word = candidates[w]; word != 0; word &= word - 1)
            {
                const size_t k = w * 64 + size_t(__builtin_ctzll(word));
                // Sharing a cell is not enough, since two boxes can lie at opposite ends of it.
                // Bounds that just touch count as reached.
                if (boxLow.x <= high[k].x && low[k].x <= boxHigh.x && boxLow.y <= high[k].y && low[k].y <= boxHigh.y && boxLow.z <= high[k].z &&
                    low[k].z <= boxHigh.z)
                    out.push_back(shapes[k]);
            }
    }

    // The bounds by gathered index, copied so that the exact test needs no lookup in the world.
    std::vector<Vector3f> low, high;
    size_t words;
    Vector3f origin;
    Vector3f inverse;
    int cells[3];
    std::vector<uint64_t> bits;
};
} // namespace

void CollideParticlesWithWorld(const World& world, bool worldPlaying, float stepLength, const SweptSphereBatch4* blocks, size_t blockCount,
    uint32_t windowEnd, const ParticleCollisionQuerySettings& settings, dynamic_array<ParticleCollisionRecord>& records,
    dynamic_array<ParticleColliderForce>& forces)
{
    // Turning away limits below 1 also keeps the later cast to size_t from making a negative limit
    // huge.
    if (settings.maxCollisionShapes < 1 || blocks == nullptr || blockCount == 0)
        return;
    // The bounds of every live segment, grown by the largest radius and the margin.
    Vector3f low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    float largestRadius = 0.0f;
    bool any = false;
    for (size_t b = 0; b < blockCount; ++b)
    {
        const SweptSphereBatch4& block = blocks[b];
        for (int c = 0; c < 4; ++c)
        {
            // A slot is live when its index is below windowEnd. The unsigned cast makes a negative
            // index very large, so it would be skipped too.
            if (uint32_t(block.index[c]) >= windowEnd)
                continue;
            const Vector3f first(block.firstX[c], block.firstY[c], block.firstZ[c]);
            const Vector3f second(block.secondX[c], block.secondY[c], block.secondZ[c]);
            // A single infinite or NaN particle would spoil the box that all the others share, so
            // it is left out.
            if (!IsFinite(first) || !IsFinite(second) || !std::isfinite(block.radius[c]))
                continue;
            low = Min(low, Min(first, second));
            high = Max(high, Max(first, second));
            largestRadius = std::max(largestRadius, block.radius[c]);
            any = true;
        }
    }
    if (!any)
        return;
    const float grow = largestRadius + world.settings.contactOffset;
    const Vector3f margin(grow, grow, grow);
    QueryFilter filter;
    filter.layerMask = settings.layerMask;
    filter.triggerInteraction = 1; // particles pass through triggers
    std::vector<ShapeId> shapes;
    world.GatherShapes(low - margin, high + margin, filter, settings.dynamicColliders, shapes, size_t(settings.maxCollisionShapes));
    if (shapes.empty())
        return;
    // The gathered shapes in a coarse grid over their bounds: each sweep asks the world
    // only about the shapes its own bounds reach, found through the cells it covers.
    const ShapeGrid grid(world, shapes);
    std::vector<uint64_t> candidates(grid.words);
    std::vector<ShapeId> reached;
    // Reached adds each shape at most once, so with this reserve the list is never reallocated
    // inside the loop.
    reached.reserve(shapes.size());

    for (size_t b = 0; b < blockCount; ++b)
    {
        const SweptSphereBatch4& block = blocks[b];
        for (int c = 0; c < 4; ++c)
        {
            const uint32_t index = uint32_t(block.index[c]);
            if (index >= windowEnd)
                continue;
            const Vector3f first(block.firstX[c], block.firstY[c], block.firstZ[c]);
            const Vector3f segment = Vector3f(block.secondX[c], block.secondY[c], block.secondZ[c]) - first;
            const float length = Magnitude(segment);
            // A particle that has not moved has no direction to sweep along, and the division by
            // the length needs more than zero. The negated test catches a NaN length as well.
            if (!(length > 1e-15f) || !std::isfinite(length))
                continue;
            const float radius = block.radius[c];
            const Vector3f second = first + segment;
            // The small addition to the radius keeps a shape that the sphere only just touches
            // from being lost to rounding.
            const Vector3f reach(radius + 1e-4f, radius + 1e-4f, radius + 1e-4f);
            const Vector3f sweepLow = Min(first, second) - reach, sweepHigh = Max(first, second) + reach;
            grid.Reached(sweepLow, sweepHigh, shapes, candidates, reached);
            Hit hit;
            if (reached.empty() || !world.SweepSphereAgainst(reached.data(), reached.size(), first, radius, segment / length, length, hit))
                continue;
            const Shape* shape = world.GetShape(hit.shape);
            const Collider* collider = shape != nullptr ? static_cast<const Collider*>(shape->desc.owner) : nullptr;
            const Rigidbody* body = collider != nullptr ? collider->GetRigidbody() : nullptr;
            const int32_t colliderID = collider != nullptr ? collider->GetInstanceID() : 0;
            // The receiver is the body where the collider has one, else the collider itself; 0
            // means that no collider was found.
            const int32_t receiverID = body != nullptr ? body->GetInstanceID() : colliderID;
            Vector3f normal = hit.normal;
            const float normalLength = Magnitude(normal);
            // A normal too short to scale is replaced by the reverse of the motion, which PushOf
            // then treats as a head-on hit.
            normal = normalLength > 1e-15f ? normal / normalLength : -segment / length;
            records.push_back(ParticleCollisionRecord { index, first, segment, normal, hit.point, colliderID, receiverID });
            Vector3f force;
            // Every hit has been recorded by now, but only a body that is not kinematic is pushed.
            // PushOf stands last because it also fills in the force.
            if (worldPlaying && body != nullptr && !body->GetIsKinematic() && PushOf(settings, segment, stepLength, normal, radius, force))
                forces.push_back(ParticleColliderForce { force, hit.point, body->GetInstanceID() });
        }
    }
}

void TestParticleOverlapsInWorld(const World& world, SweptSphereBatch4* groups, size_t groupCount, Component* const* colliders,
    size_t colliderCount)
{
    // One box around every slot's sweep, grown by the largest radius and the contact
    // margin: only the listed colliders with a shape whose bounds meet it take part.
    Vector3f low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
    float largestRadius = 0.0f;
    for (size_t g = 0; g < groupCount; ++g)
    {
        const SweptSphereBatch4& group = groups[g];
        // There is no index test here as in CollideParticlesWithWorld: each finite slot widens the
        // box.
        for (int c = 0; c < 4; ++c)
        {
            const Vector3f first(group.firstX[c], group.firstY[c], group.firstZ[c]);
            const Vector3f second(group.secondX[c], group.secondY[c], group.secondZ[c]);
            if (!IsFinite(first) || !IsFinite(second) || !std::isfinite(group.radius[c]))
                continue;
            low = Min(low, Min(first, second));
            high = Max(high, Max(first, second));
            largestRadius = std::max(largestRadius, group.radius[c]);
        }
    }
    // If no slot was finite, low is still infinity and high minus infinity, so no shape with
    // finite bounds passes the test below.
    const float grow = largestRadius + world.settings.contactOffset;
    low -= Vector3f(grow, grow, grow);
    high += Vector3f(grow, grow, grow);

    std::vector<ShapeId> shapes;
    std::vector<BoxCenterExtent> boxes;
    for (size_t k = 0; k < colliderCount; ++k)
    {
        // The listed components must be colliders, since the cast does not check them. Null
        // entries and colliders without a shape in this world are passed over.
        const Collider* collider = static_cast<const Collider*>(colliders[k]);
        const Shape* shape = collider != nullptr ? world.GetShape(collider->GetShape()) : nullptr;
        if (shape == nullptr || !(low.x <= shape->boundsMax.x && shape->boundsMin.x <= high.x && low.y <= shape->boundsMax.y &&
                                    shape->boundsMin.y <= high.y && low.z <= shape->boundsMax.z && shape->boundsMin.z <= high.z))
            continue;
        shapes.push_back(collider->GetShape());
        // Unbounded shapes as very large finite boxes, so that their centres stay numbers.
        constexpr float kHuge = 1e30f;
        BoxCenterExtent box;
        for (int axis = 0; axis < 3; ++axis)
        {
            // The limit leaves room for the arithmetic: two such bounds add up to 2e30 at most,
            // well inside the range of a float.
            const float boxLow = std::clamp(shape->boundsMin[axis], -kHuge, kHuge);
            const float boxHigh = std::clamp(shape->boundsMax[axis], -kHuge, kHuge);
            box.center[axis] = (boxLow + boxHigh) * 0.5f;
            box.extent[axis] = (boxHigh - boxLow) * 0.5f;
        }
        boxes.push_back(box);
    }
    // The flags keep their earlier values on this path as well, so a caller that wants zeros has
    // to write them beforehand.
    if (shapes.empty())
        return;

    for (size_t g = 0; g < groupCount; ++g)
    {
        SweptSphereBatch4& group = groups[g];
        // The group's four sweeps as boxes; a group that meets no kept collider keeps
        // its results.
        Vector3f4 centers, extents;
        for (int c = 0; c < 4; ++c)
        {
            const Vector3f first(group.firstX[c], group.firstY[c], group.firstZ[c]);
            // A sweep of 4 units along x with a radius of 0.5 becomes a box with half sizes 2.5,
            // 0.5 and 0.5 around its midpoint.
            const Vector3f half = (Vector3f(group.secondX[c], group.secondY[c], group.secondZ[c]) - first) * 0.5f;
            const Vector3f center = first + half;
            const Vector3f extent = Abs(half) + Vector3f(group.radius[c], group.radius[c], group.radius[c]);
            centers.x[c] = center.x;
            centers.y[c] = center.y;
            centers.z[c] = center.z;
            extents.x[c] = extent.x;
            extents.y[c] = extent.y;
            extents.z[c] = extent.z;
        }
        if (!AnyBoxOverlapsBoxes4(centers, extents, boxes.data(), boxes.size()))
            continue;
        for (int c = 0; c < 4; ++c)
        {
            const Vector3f first(group.firstX[c], group.firstY[c], group.firstZ[c]);
            const Vector3f travel = Vector3f(group.secondX[c], group.secondY[c], group.secondZ[c]) - first;
            const float length = Magnitude(travel);
            // A slot that has not moved is swept over zero length, so it is tested where it stands
            // and not skipped as in the collision query.
            const Vector3f direction = length > 1e-15f ? travel / length : Vector3f(0.0f, 0.0f, 0.0f);
            Hit hit;
            group.flag[c] =
                world.SweepSphereAgainst(shapes.data(), shapes.size(), first, group.radius[c], direction, length > 1e-15f ? length : 0.0f, hit)
                ? 1u
                : 0u;
        }
    }
}

void ApplyParticleForcesToBodies(const dynamic_array<ParticleColliderForce>& forces)
{
    for (const ParticleColliderForce& push : forces)
    {
        if (push.force.x == 0.0f && push.force.y == 0.0f && push.force.z == 0.0f)
            continue;
        // The force carries an id and not a pointer, because the body may be destroyed between the
        // query and this call. The type is tested before the static cast.
        Object* object = push.bodyInstanceID != 0 ? FindObjectByInstanceID(push.bodyInstanceID, false) : nullptr;
        if (object != nullptr && object->GetType()->IsDerivedFrom(&Rigidbody::s_TypeRecord))
            static_cast<Rigidbody*>(object)->AddForceAtPosition(push.force, push.point, 0);
    }
}
} // namespace physics
