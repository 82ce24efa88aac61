#pragma once

// What the world's source files share: the private records of its broad phase,
// contacts and joints, the body and bound helpers more than one of them uses, and
// the broad-phase tree walks (templates, so each caller sees them).

#include "Modules/physics/world/PhysicsWorld.h"

#include "Modules/physics/world/PhysicsGeometry.h"

#include <algorithm>
#include <cmath>

namespace physics
{
// The tree over the static shapes: nodes of a median-split bounding-volume
// hierarchy, leaves of up to four shapes. Rebuilt whole when a static shape changes;
// moving shapes are few and scanned beside it.
struct World::Tree
{
    struct Node
    {
        Vector3f boundsMin, boundsMax;
        int32_t left = -1, right = -1; // children, or -1 for a leaf
        int32_t first = 0, count = 0;  // leaf range in shapes
    };
    std::vector<Node> nodes;
    std::vector<ShapeId> shapes;  // static shapes, leaf order
    std::vector<ShapeId> moving;  // shapes of kinematic and dynamic actors
};

struct World::Contact
{
    ActorId a, b;        // b may be a static actor
    ShapeId shapeA, shapeB;
    Vector3f point;
    Vector3f normal;     // from b towards a
    float depth;
    float friction, restitution;
    Vector3f ra, rb;
    float normalMass, tangentMass[2];
    Vector3f tangents[2];
    float normalImpulse = 0.0f, tangentImpulse[2] = {0.0f, 0.0f};
    float bias = 0.0f;
};

// One scalar constraint of a joint for the current step: a move along a direction at
// the anchors (linear) or a turn about an axis. The solver drives the row's velocity
// towards target with the softness gamma, the accumulated impulse kept in
// [low, high].
struct World::JointRow
{
    JointId joint;
    bool linear;
    Vector3f direction;
    Vector3f ra, rb;
    float mass;
    float target;
    float gamma;
    float low, high;
    float accumulated;
    // A turn of a joint whose anchors are held together: the block's index and the
    // anchors' relative velocity per unit of the row's impulse, which the block's
    // impulse cancels at once, so the turn acts about the anchor (-1: none).
    int32_t point;
    Vector3f coupling;
};

// The anchors of a joint whose three moves are locked, solved as one block: the 3 × 3
// effective mass couples the axes through the bodies' turning, which axis by axis
// converges slowly on long arms.
struct World::JointPoint
{
    JointId joint;
    Vector3f ra, rb;
    float inverseK[9]; // row major
    Vector3f target;
    Vector3f accumulated;
};

namespace worldlocal
{
inline bool IsStaticKind(ActorKind kind)
{
    return kind == ActorKind::kStatic;
}

// The key of an unordered pair of ids (shapes or actors).
inline uint64_t PairKey(int32_t a, int32_t b)
{
    const uint32_t low = uint32_t(std::min(a, b)), high = uint32_t(std::max(a, b));
    return (uint64_t(high) << 32) | low;
}

inline bool BoundsOverlap(const Vector3f& minA, const Vector3f& maxA, const Vector3f& minB, const Vector3f& maxB)
{
    return minA.x <= maxB.x && maxA.x >= minB.x && minA.y <= maxB.y && maxA.y >= minB.y && minA.z <= maxB.z && maxA.z >= minB.z;
}

inline bool RayBounds(const Vector3f& origin, const Vector3f& inverse, float maxDistance, const Vector3f& boundsMin, const Vector3f& boundsMax)
{
    float enter = 0.0f, leave = maxDistance;
    for (int axis = 0; axis < 3; ++axis)
    {
        float t0 = (boundsMin[axis] - origin[axis]) * inverse[axis];
        float t1 = (boundsMax[axis] - origin[axis]) * inverse[axis];
        if (std::isnan(t0) || std::isnan(t1))
        {
            // A zero direction component on a slab boundary: inside unless outside the slab.
            if (origin[axis] < boundsMin[axis] || origin[axis] > boundsMax[axis])
                return false;
            continue;
        }
        if (t0 > t1)
            std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave)
            return false;
    }
    return true;
}

inline Vector3f InverseInertiaTimes(const Body& body, const Vector3f& v)
{
    // World-space inverse inertia of a diagonal body tensor.
    const Vector3f local = RotateVectorByQuat(Conjugate(body.pose.rotation), v);
    Vector3f scaled(local.x / body.inertia.x, local.y / body.inertia.y, local.z / body.inertia.z);
    if (body.constraints & kFreezeRotationX)
        scaled.x = 0.0f;
    if (body.constraints & kFreezeRotationY)
        scaled.y = 0.0f;
    if (body.constraints & kFreezeRotationZ)
        scaled.z = 0.0f;
    return RotateVectorByQuat(body.pose.rotation, scaled);
}

inline float InverseMass(const Body& body)
{
    return body.kind == ActorKind::kDynamic ? 1.0f / body.mass : 0.0f;
}

inline void ApplyImpulse(Body& body, const Vector3f& impulse, const Vector3f& r)
{
    if (body.kind != ActorKind::kDynamic)
        return;
    body.linearVelocity = body.linearVelocity + impulse * InverseMass(body);
    body.angularVelocity = body.angularVelocity + InverseInertiaTimes(body, Cross(r, impulse));
}

// The joint's frame in the world (body A's x, y, z) and the angles of body A's turn
// about each, measured from the rest rotation.
void MeasureJointRotation(const JointState& joint, const Body& a, const Body* b, Vector3f axes[3], float angles[3]);
} // namespace worldlocal

template<class Visit>
void World::QueryTree(const Vector3f& boundsMin, const Vector3f& boundsMax, Visit&& visit) const
{
    if (m_TreeDirty)
        RebuildTree();
    const Tree& tree = *m_Tree;
    if (!tree.nodes.empty())
    {
        int32_t stack[64];
        int32_t top = 0;
        stack[top++] = 0;
        while (top > 0)
        {
            const Tree::Node& node = tree.nodes[size_t(stack[--top])];
            if (!worldlocal::BoundsOverlap(boundsMin, boundsMax, node.boundsMin, node.boundsMax))
                continue;
            if (node.left < 0)
            {
                for (int32_t i = node.first; i < node.first + node.count; ++i)
                {
                    const ShapeId id = tree.shapes[size_t(i)];
                    const Shape& shape = m_Shapes[size_t(id)];
                    if (worldlocal::BoundsOverlap(boundsMin, boundsMax, shape.boundsMin, shape.boundsMax) && !visit(id))
                        return;
                }
                continue;
            }
            stack[top++] = node.right;
            stack[top++] = node.left;
        }
    }
    for (ShapeId id : tree.moving)
    {
        const Shape& shape = m_Shapes[size_t(id)];
        if (worldlocal::BoundsOverlap(boundsMin, boundsMax, shape.boundsMin, shape.boundsMax) && !visit(id))
            return;
    }
}

template<class Visit>
bool World::QueryStaticTreeRay(const Vector3f& origin, const Vector3f& inverse, float& reach, Visit&& visit) const
{
    const Tree& tree = *m_Tree;
    if (tree.nodes.empty())
        return true;
    int32_t stack[64];
    int32_t top = 0;
    stack[top++] = 0;
    while (top > 0)
    {
        const Tree::Node& node = tree.nodes[size_t(stack[--top])];
        if (!worldlocal::RayBounds(origin, inverse, reach, node.boundsMin, node.boundsMax))
            continue;
        if (node.left < 0)
        {
            for (int32_t i = node.first; i < node.first + node.count; ++i)
            {
                const ShapeId id = tree.shapes[size_t(i)];
                const Shape& shape = m_Shapes[size_t(id)];
                if (worldlocal::RayBounds(origin, inverse, reach, shape.boundsMin, shape.boundsMax))
                {
                    reach = visit(id, reach);
                    if (reach < 0.0f)
                        return false;
                }
            }
            continue;
        }
        stack[top++] = node.right;
        stack[top++] = node.left;
    }
    return true;
}

template<class Visit>
void World::QueryTreeRay(const Vector3f& origin, const Vector3f& direction, float maxDistance, Visit&& visit) const
{
    if (m_TreeDirty)
        RebuildTree();
    const Tree& tree = *m_Tree;
    const Vector3f inverse(1.0f / direction.x, 1.0f / direction.y, 1.0f / direction.z);
    // visit returns the distance the ray may still reach (a closest-hit query shortens it).
    float reach = maxDistance;
    if (!QueryStaticTreeRay(origin, inverse, reach, visit))
        return;
    for (ShapeId id : tree.moving)
    {
        const Shape& shape = m_Shapes[size_t(id)];
        if (worldlocal::RayBounds(origin, inverse, reach, shape.boundsMin, shape.boundsMax))
        {
            reach = visit(id, reach);
            if (reach < 0.0f)
                return;
        }
    }
}
} // namespace physics
