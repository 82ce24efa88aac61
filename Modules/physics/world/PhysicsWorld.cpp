#include "Modules/physics/world/PhysicsWorld.h"

#include "Modules/physics/world/PhysicsGeometry.h"

#include <algorithm>
#include <cfloat>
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

namespace
{
bool IsFinite(float f)
{
    return std::isfinite(f);
}

bool IsStaticKind(ActorKind kind)
{
    return kind == ActorKind::kStatic;
}

// The key of an unordered pair of ids (shapes or actors).
uint64_t PairKey(int32_t a, int32_t b)
{
    const uint32_t low = uint32_t(std::min(a, b)), high = uint32_t(std::max(a, b));
    return (uint64_t(high) << 32) | low;
}

bool BoundsOverlap(const Vector3f& minA, const Vector3f& maxA, const Vector3f& minB, const Vector3f& maxB)
{
    return minA.x <= maxB.x && maxA.x >= minB.x && minA.y <= maxB.y && maxA.y >= minB.y && minA.z <= maxB.z && maxA.z >= minB.z;
}

bool RayBounds(const Vector3f& origin, const Vector3f& inverse, float maxDistance, const Vector3f& boundsMin, const Vector3f& boundsMax)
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

Vector3f InverseInertiaTimes(const Body& body, const Vector3f& v)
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

float InverseMass(const Body& body)
{
    return body.kind == ActorKind::kDynamic ? 1.0f / body.mass : 0.0f;
}

void ApplyImpulse(Body& body, const Vector3f& impulse, const Vector3f& r)
{
    if (body.kind != ActorKind::kDynamic)
        return;
    body.linearVelocity = body.linearVelocity + impulse * InverseMass(body);
    body.angularVelocity = body.angularVelocity + InverseInertiaTimes(body, Cross(r, impulse));
}

void ApplyFreeze(Body& body)
{
    if (body.constraints & kFreezePositionX)
        body.linearVelocity.x = 0.0f;
    if (body.constraints & kFreezePositionY)
        body.linearVelocity.y = 0.0f;
    if (body.constraints & kFreezePositionZ)
        body.linearVelocity.z = 0.0f;
    if (body.constraints & kFreezeRotationX)
        body.angularVelocity.x = 0.0f;
    if (body.constraints & kFreezeRotationY)
        body.angularVelocity.y = 0.0f;
    if (body.constraints & kFreezeRotationZ)
        body.angularVelocity.z = 0.0f;
}

// The contact sample points of a shape: box corners, capsule ends, sphere centre and
// convex points, each with the radius around it.
int32_t SamplePoints(const PosedShape& shape, Vector3f* points, float& radius, const std::vector<Vector3f>** many)
{
    const ShapeDesc& desc = *shape.desc;
    *many = nullptr;
    radius = 0.0f;
    switch (desc.kind)
    {
        case ShapeKind::kBox:
        {
            const ConvexPiece piece = BoxPiece(shape.pose.position, desc.halfExtents, shape.pose.rotation);
            for (int i = 0; i < 8; ++i)
                points[i] = piece.points[i];
            return 8;
        }
        case ShapeKind::kSphere:
            points[0] = shape.pose.position;
            radius = desc.radius;
            return 1;
        case ShapeKind::kCapsule:
        {
            const Vector3f axis = RotateVectorByQuat(shape.pose.rotation, CapsuleAxis(desc.axis)) * desc.halfHeight;
            points[0] = shape.pose.position - axis;
            points[1] = shape.pose.position + axis;
            radius = desc.radius;
            return 2;
        }
        case ShapeKind::kConvex:
            *many = &desc.convex->points;
            return 0;
        case ShapeKind::kTriangleMesh:
        case ShapeKind::kHeightField:
            return 0;
    }
    return 0;
}

bool ValidDesc(const ShapeDesc& desc)
{
    if (!IsFinitePose(desc.local) || desc.layer < 0 || desc.layer >= kLayerCount)
        return false;
    switch (desc.kind)
    {
        case ShapeKind::kBox:
            return IsFinite(desc.halfExtents) && desc.halfExtents.x > 0.0f && desc.halfExtents.y > 0.0f && desc.halfExtents.z > 0.0f;
        case ShapeKind::kSphere:
            return IsFinite(desc.radius) && desc.radius > 0.0f;
        case ShapeKind::kCapsule:
            return IsFinite(desc.radius) && desc.radius > 0.0f && IsFinite(desc.halfHeight) && desc.halfHeight >= 0.0f &&
                desc.axis >= 0 && desc.axis <= 2;
        case ShapeKind::kConvex:
            return desc.convex != nullptr && !desc.convex->planeNormals.empty();
        case ShapeKind::kTriangleMesh:
        case ShapeKind::kHeightField:
        {
            if (desc.mesh == nullptr || desc.mesh->indices.size() < 3 || desc.mesh->indices.size() % 3 != 0)
                return false;
            for (uint32_t index : desc.mesh->indices)
                if (index >= desc.mesh->vertices.size())
                    return false;
            for (const Vector3f& v : desc.mesh->vertices)
                if (!IsFinite(v))
                    return false;
            return true;
        }
    }
    return false;
}
} // namespace

// Poses -----------------------------------------------------------------------------
Vector3f TransformPoint(const Pose& pose, const Vector3f& point)
{
    return pose.position + RotateVectorByQuat(pose.rotation, point);
}

Vector3f InverseTransformPoint(const Pose& pose, const Vector3f& point)
{
    return RotateVectorByQuat(Conjugate(pose.rotation), point - pose.position);
}

Pose Compose(const Pose& parent, const Pose& child)
{
    return {TransformPoint(parent, child.position), NormalizeSafe(parent.rotation * child.rotation)};
}

bool IsUnitQuaternion(const Quaternionf& q)
{
    const float length2 = SqrMagnitude(q);
    return std::fabs(length2 - 1.0f) <= 1e-3f;
}

bool IsFinitePose(const Pose& pose)
{
    return IsFinite(pose.position) && std::isfinite(pose.rotation.x) && std::isfinite(pose.rotation.y) &&
        std::isfinite(pose.rotation.z) && std::isfinite(pose.rotation.w) && IsUnitQuaternion(pose.rotation);
}

float CombineValues(float a, Combine modeA, float b, Combine modeB)
{
    switch (std::max(modeA, modeB))
    {
        case Combine::kAverage:
            return (a + b) * 0.5f;
        case Combine::kMinimum:
            return std::min(a, b);
        case Combine::kMultiply:
            return a * b;
        case Combine::kMaximum:
            return std::max(a, b);
    }
    return (a + b) * 0.5f;
}

bool ConvexMesh::Build()
{
    planeNormals.clear();
    planeOffsets.clear();
    if (points.size() < 4 || points.size() > 255)
        return false;
    for (const Vector3f& p : points)
        if (!IsFinite(p))
            return false;
    // Every plane through three points with all points on its inner side is a face
    // plane; small point sets only (a collider's convex hull is capped at 255).
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            for (size_t k = j + 1; k < n; ++k)
            {
                Vector3f normal = Cross(points[j] - points[i], points[k] - points[i]);
                const float length = Magnitude(normal);
                if (length < 1e-9f)
                    continue;
                normal = normal / length;
                for (float sign : {1.0f, -1.0f})
                {
                    const Vector3f candidate = normal * sign;
                    const float offset = Dot(candidate, points[i]);
                    bool outer = true;
                    for (size_t m = 0; m < n && outer; ++m)
                        outer = Dot(candidate, points[m]) - offset <= 1e-5f;
                    if (!outer)
                        continue;
                    bool known = false;
                    for (size_t p = 0; p < planeNormals.size() && !known; ++p)
                        known = Dot(planeNormals[p], candidate) > 0.99999f && std::fabs(planeOffsets[p] - offset) < 1e-5f;
                    if (!known)
                    {
                        planeNormals.push_back(candidate);
                        planeOffsets.push_back(offset);
                    }
                }
            }
    if (planeNormals.size() < 4)
    {
        planeNormals.clear();
        planeOffsets.clear();
        return false;
    }
    return true;
}

// World -----------------------------------------------------------------------------
World::World() : m_Tree(std::make_unique<Tree>())
{
    for (uint32_t& mask : m_LayerMasks)
        mask = 0xffffffffu;
}

World::~World() = default;

ActorId World::AddActor(ActorKind kind, const Pose& pose, void* owner)
{
    if (!IsFinitePose(pose))
        return kInvalidId;
    ActorId id;
    if (!m_FreeBodies.empty())
    {
        id = m_FreeBodies.back();
        m_FreeBodies.pop_back();
    }
    else
    {
        id = ActorId(m_Bodies.size());
        m_Bodies.emplace_back();
    }
    Body& body = m_Bodies[size_t(id)];
    body = Body();
    body.kind = kind;
    body.pose = {pose.position, Normalize(pose.rotation)};
    body.owner = owner;
    body.sleepThreshold = settings.sleepThreshold;
    body.alive = true;
    return id;
}

void World::RemoveActor(ActorId actor)
{
    Body* body = GetBody(actor);
    if (body == nullptr)
        return;
    // Every shape at once: none is looked for in the body's list, and the ignored pairs
    // are walked once for all of them.
    std::vector<ShapeId> shapes;
    shapes.swap(body->shapes);
    for (ShapeId id : shapes)
    {
        if (id < 0 || size_t(id) >= m_Shapes.size() || !m_Shapes[size_t(id)].alive)
            continue;
        m_Shapes[size_t(id)] = Shape();
        m_FreeShapes.push_back(id);
    }
    if (!m_IgnoredPairs.empty() && !shapes.empty())
    {
        std::sort(shapes.begin(), shapes.end());
        const auto gone = [&](ShapeId id) { return std::binary_search(shapes.begin(), shapes.end(), id); };
        m_IgnoredPairs.erase(std::remove_if(m_IgnoredPairs.begin(), m_IgnoredPairs.end(),
                                 [&](uint64_t key) { return gone(ShapeId(key & 0xffffffffu)) || gone(ShapeId(key >> 32)); }),
            m_IgnoredPairs.end());
    }
    if (!shapes.empty())
        MarkTreeDirty();
    for (size_t i = 0; i < m_Joints.size(); ++i)
        if (m_Joints[i].alive && (m_Joints[i].desc.bodyA == actor || m_Joints[i].desc.bodyB == actor))
            RemoveJoint(JointId(i));
    body->alive = false;
    body->shapes.clear();
    m_FreeBodies.push_back(actor);
    m_Moved.erase(std::remove(m_Moved.begin(), m_Moved.end(), actor), m_Moved.end());
}

Body* World::GetBody(ActorId actor)
{
    return actor >= 0 && size_t(actor) < m_Bodies.size() && m_Bodies[size_t(actor)].alive ? &m_Bodies[size_t(actor)] : nullptr;
}

const Body* World::GetBody(ActorId actor) const
{
    return actor >= 0 && size_t(actor) < m_Bodies.size() && m_Bodies[size_t(actor)].alive ? &m_Bodies[size_t(actor)] : nullptr;
}

bool World::SetActorPose(ActorId actor, const Pose& pose)
{
    Body* body = GetBody(actor);
    if (body == nullptr || !IsFinitePose(pose))
        return false;
    body->pose = {pose.position, Normalize(pose.rotation)};
    for (ShapeId shape : body->shapes)
        UpdateShapeBounds(shape);
    if (IsStaticKind(body->kind))
        MarkTreeDirty();
    WakeUp(actor);
    return true;
}

void World::SetActorKind(ActorId actor, ActorKind kind)
{
    Body* body = GetBody(actor);
    if (body == nullptr || body->kind == kind)
        return;
    body->kind = kind;
    if (kind != ActorKind::kDynamic)
    {
        body->linearVelocity = Vector3f::zero;
        body->angularVelocity = Vector3f::zero;
    }
    body->sleeping = false;
    MarkTreeDirty();
}

void World::SetMass(ActorId actor, float mass)
{
    Body* body = GetBody(actor);
    if (body == nullptr || !std::isfinite(mass))
        return;
    body->mass = std::clamp(mass, 1e-7f, 1e9f);
    RecomputeMassProperties(actor);
}

void World::RecomputeMassProperties(ActorId actor)
{
    Body* body = GetBody(actor);
    if (body == nullptr)
        return;
    // Inertia of the first solid shape at the body's mass, about its own centre (a
    // unit sphere's when it has none).
    Vector3f inertia = Vector3f(0.4f, 0.4f, 0.4f) * body->mass * 0.25f;
    for (ShapeId id : body->shapes)
    {
        const ShapeDesc& desc = m_Shapes[size_t(id)].desc;
        if (desc.trigger)
            continue;
        const float m = body->mass;
        if (desc.kind == ShapeKind::kBox)
        {
            const Vector3f s = desc.halfExtents * 2.0f;
            inertia = Vector3f(s.y * s.y + s.z * s.z, s.x * s.x + s.z * s.z, s.x * s.x + s.y * s.y) * (m / 12.0f);
        }
        else if (desc.kind == ShapeKind::kSphere)
            inertia = Vector3f::one * (0.4f * m * desc.radius * desc.radius);
        else if (desc.kind == ShapeKind::kCapsule)
        {
            const float r = desc.radius, h = desc.halfHeight * 2.0f;
            const float across = m * (3.0f * r * r + h * h) / 12.0f + 0.4f * m * r * r * 0.5f;
            const float along = 0.5f * m * r * r;
            inertia = Vector3f(across, across, across);
            inertia[desc.axis] = along;
        }
        body->centerOfMass = desc.local.position;
        break;
    }
    for (int axis = 0; axis < 3; ++axis)
        inertia[axis] = std::max(inertia[axis], 1e-7f);
    body->inertia = inertia;
}

void World::AddForce(ActorId actor, const Vector3f& force, ForceMode mode)
{
    Body* body = GetBody(actor);
    if (body == nullptr || body->kind != ActorKind::kDynamic || !IsFinite(force))
        return;
    switch (mode)
    {
        case ForceMode::kForce:
            body->force = body->force + force;
            break;
        case ForceMode::kAcceleration:
            body->force = body->force + force * body->mass;
            break;
        case ForceMode::kImpulse:
            body->linearVelocity = body->linearVelocity + force / body->mass;
            break;
        case ForceMode::kVelocityChange:
            body->linearVelocity = body->linearVelocity + force;
            break;
    }
    WakeUp(actor);
}

void World::AddTorque(ActorId actor, const Vector3f& torque, ForceMode mode)
{
    Body* body = GetBody(actor);
    if (body == nullptr || body->kind != ActorKind::kDynamic || !IsFinite(torque))
        return;
    switch (mode)
    {
        case ForceMode::kForce:
            body->torque = body->torque + torque;
            break;
        case ForceMode::kAcceleration:
        {
            const Vector3f local = RotateVectorByQuat(Conjugate(body->pose.rotation), torque);
            body->torque = body->torque + RotateVectorByQuat(body->pose.rotation, Scale(local, body->inertia));
            break;
        }
        case ForceMode::kImpulse:
            body->angularVelocity = body->angularVelocity + InverseInertiaTimes(*body, torque);
            break;
        case ForceMode::kVelocityChange:
            body->angularVelocity = body->angularVelocity + torque;
            break;
    }
    WakeUp(actor);
}

void World::AddForceAtPosition(ActorId actor, const Vector3f& force, const Vector3f& position, ForceMode mode)
{
    const Body* body = GetBody(actor);
    if (body == nullptr || !IsFinite(position))
        return;
    const Vector3f r = position - GetWorldCenterOfMass(actor);
    AddForce(actor, force, mode);
    AddTorque(actor, Cross(r, force), mode);
}

Vector3f World::GetWorldCenterOfMass(ActorId actor) const
{
    const Body* body = GetBody(actor);
    return body != nullptr ? TransformPoint(body->pose, body->centerOfMass) : Vector3f::zero;
}

Vector3f World::GetPointVelocity(ActorId actor, const Vector3f& worldPoint) const
{
    const Body* body = GetBody(actor);
    if (body == nullptr)
        return Vector3f::zero;
    return body->linearVelocity + Cross(body->angularVelocity, worldPoint - GetWorldCenterOfMass(actor));
}

void World::WakeUp(ActorId actor)
{
    if (Body* body = GetBody(actor))
    {
        body->sleeping = false;
        body->sleepTime = 0.0f;
    }
}

void World::Sleep(ActorId actor)
{
    Body* body = GetBody(actor);
    if (body == nullptr || body->kind != ActorKind::kDynamic)
        return;
    body->sleeping = true;
    body->linearVelocity = Vector3f::zero;
    body->angularVelocity = Vector3f::zero;
}

// Shapes ------------------------------------------------------------------------------
ShapeId World::AddShape(ActorId actor, const ShapeDesc& desc)
{
    Body* body = GetBody(actor);
    if (body == nullptr || !ValidDesc(desc))
        return kInvalidId;
    ShapeId id;
    if (!m_FreeShapes.empty())
    {
        id = m_FreeShapes.back();
        m_FreeShapes.pop_back();
    }
    else
    {
        id = ShapeId(m_Shapes.size());
        m_Shapes.emplace_back();
    }
    Shape& shape = m_Shapes[size_t(id)];
    shape.desc = desc;
    shape.actor = actor;
    shape.alive = true;
    body->shapes.push_back(id);
    UpdateShapeBounds(id);
    if (body->kind == ActorKind::kDynamic)
        RecomputeMassProperties(actor);
    MarkTreeDirty();
    return id;
}

void World::RemoveShape(ShapeId id)
{
    if (id < 0 || size_t(id) >= m_Shapes.size() || !m_Shapes[size_t(id)].alive)
        return;
    Shape& shape = m_Shapes[size_t(id)];
    if (Body* body = GetBody(shape.actor))
        body->shapes.erase(std::remove(body->shapes.begin(), body->shapes.end(), id), body->shapes.end());
    m_IgnoredPairs.erase(std::remove_if(m_IgnoredPairs.begin(), m_IgnoredPairs.end(),
                             [id](uint64_t key) { return ShapeId(key & 0xffffffffu) == id || ShapeId(key >> 32) == id; }),
        m_IgnoredPairs.end());
    shape = Shape();
    m_FreeShapes.push_back(id);
    MarkTreeDirty();
}

bool World::SetShapeDesc(ShapeId id, const ShapeDesc& desc)
{
    if (id < 0 || size_t(id) >= m_Shapes.size() || !m_Shapes[size_t(id)].alive || !ValidDesc(desc))
        return false;
    Shape& shape = m_Shapes[size_t(id)];
    shape.desc = desc;
    UpdateShapeBounds(id);
    if (Body* body = GetBody(shape.actor))
    {
        if (body->kind == ActorKind::kDynamic)
            RecomputeMassProperties(shape.actor);
        WakeUp(shape.actor);
    }
    MarkTreeDirty();
    return true;
}

const Shape* World::GetShape(ShapeId id) const
{
    return id >= 0 && size_t(id) < m_Shapes.size() && m_Shapes[size_t(id)].alive ? &m_Shapes[size_t(id)] : nullptr;
}

Pose World::GetShapeWorldPose(ShapeId id) const
{
    const Shape* shape = GetShape(id);
    const Body* body = shape != nullptr ? GetBody(shape->actor) : nullptr;
    return body != nullptr ? Compose(body->pose, shape->desc.local) : Pose();
}

void World::UpdateShapeBounds(ShapeId id)
{
    Shape& shape = m_Shapes[size_t(id)];
    const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
    ShapeBounds(posed, shape.boundsMin, shape.boundsMax);
}

void World::IncludeInShapeBounds(ShapeId id, const Vector3f* points, size_t count)
{
    if (id < 0 || size_t(id) >= m_Shapes.size() || !m_Shapes[size_t(id)].alive)
        return;
    Shape& shape = m_Shapes[size_t(id)];
    const Pose pose = GetShapeWorldPose(id);
    for (size_t i = 0; i < count; ++i)
    {
        const Vector3f p = TransformPoint(pose, points[i]);
        shape.boundsMin = Vector3f(std::min(shape.boundsMin.x, p.x), std::min(shape.boundsMin.y, p.y), std::min(shape.boundsMin.z, p.z));
        shape.boundsMax = Vector3f(std::max(shape.boundsMax.x, p.x), std::max(shape.boundsMax.y, p.y), std::max(shape.boundsMax.z, p.z));
    }
    MarkTreeDirty();
}

void World::SetShapeQueryFilterWord2(ShapeId id, uint32_t word)
{
    if (id >= 0 && size_t(id) < m_Shapes.size() && m_Shapes[size_t(id)].alive)
        m_Shapes[size_t(id)].desc.queryFilterWord2 = word;
}

size_t World::GetShapeCount() const
{
    size_t count = 0;
    for (const Shape& shape : m_Shapes)
        count += shape.alive ? 1 : 0;
    return count;
}

// Filtering ---------------------------------------------------------------------------
void World::SetLayerCollision(int32_t layerA, int32_t layerB, bool collide)
{
    if (layerA < 0 || layerA >= kLayerCount || layerB < 0 || layerB >= kLayerCount)
        return;
    if (collide)
    {
        m_LayerMasks[layerA] |= 1u << layerB;
        m_LayerMasks[layerB] |= 1u << layerA;
    }
    else
    {
        m_LayerMasks[layerA] &= ~(1u << layerB);
        m_LayerMasks[layerB] &= ~(1u << layerA);
    }
    for (Body& body : m_Bodies)
        if (body.alive && body.kind == ActorKind::kDynamic)
            body.sleeping = false;
}

bool World::GetLayerCollision(int32_t layerA, int32_t layerB) const
{
    if (layerA < 0 || layerA >= kLayerCount || layerB < 0 || layerB >= kLayerCount)
        return false;
    return (m_LayerMasks[layerA] & (1u << layerB)) != 0;
}

void World::SetPairIgnored(ShapeId a, ShapeId b, bool ignored)
{
    const uint64_t key = PairKey(a, b);
    const auto at = std::lower_bound(m_IgnoredPairs.begin(), m_IgnoredPairs.end(), key);
    const bool present = at != m_IgnoredPairs.end() && *at == key;
    if (ignored && !present)
        m_IgnoredPairs.insert(at, key);
    else if (!ignored && present)
        m_IgnoredPairs.erase(at);
}

bool World::IsPairIgnored(ShapeId a, ShapeId b) const
{
    return std::binary_search(m_IgnoredPairs.begin(), m_IgnoredPairs.end(), PairKey(a, b));
}

bool World::PassesFilter(const Shape& shape, const QueryFilter& filter) const
{
    if ((filter.layerMask & (1u << uint32_t(shape.desc.layer))) == 0)
        return false;
    if (shape.desc.trigger)
    {
        if (filter.triggerInteraction == 1)
            return false;
        if (filter.triggerInteraction != 2 && !settings.queriesHitTriggers)
            return false;
    }
    return true;
}

// Joints ------------------------------------------------------------------------------
JointId World::AddJoint(const JointDesc& desc)
{
    if (GetBody(desc.bodyA) == nullptr || !IsFinite(desc.anchorA) || !IsFinite(desc.anchorB) || !IsFinite(desc.axis) ||
        !IsFinite(desc.secondaryAxis))
        return kInvalidId;
    JointId id;
    if (!m_FreeJoints.empty())
    {
        id = m_FreeJoints.back();
        m_FreeJoints.pop_back();
    }
    else
    {
        id = JointId(m_Joints.size());
        m_Joints.emplace_back();
    }
    m_Joints[size_t(id)] = JointState();
    m_Joints[size_t(id)].alive = true;
    m_Joints[size_t(id)].desc.bodyA = kInvalidId; // not yet this joint's bodies: SetJointDesc takes the rest rotation
    SetJointDesc(id, desc);
    return id;
}

void World::RemoveJoint(JointId joint)
{
    if (joint < 0 || size_t(joint) >= m_Joints.size() || !m_Joints[size_t(joint)].alive)
        return;
    m_Joints[size_t(joint)] = JointState();
    m_FreeJoints.push_back(joint);
}

namespace
{
// A description the solver can use as it is: unit, perpendicular axes, limits in
// order, positive mass scales and non-negative springs.
JointDesc SanitizedJointDesc(const JointDesc& desc)
{
    JointDesc clean = desc;
    clean.axis = NormalizeSafe(desc.axis, Vector3f::xAxis);
    Vector3f secondary = desc.secondaryAxis - clean.axis * Dot(desc.secondaryAxis, clean.axis);
    if (!(SqrMagnitude(secondary) > 1e-8f))
        secondary = std::fabs(clean.axis.y) < 0.9f ? Cross(Vector3f::yAxis, clean.axis) : Cross(clean.axis, Vector3f::zAxis);
    clean.secondaryAxis = Normalize(secondary);
    const auto positive = [](float value, float fallback) { return std::isfinite(value) && value > 0.0f ? value : fallback; };
    const auto nonNegative = [](float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; };
    clean.massScaleA = positive(desc.massScaleA, 1.0f);
    clean.massScaleB = positive(desc.massScaleB, 1.0f);
    clean.breakForce = std::isnan(desc.breakForce) ? FLT_MAX : desc.breakForce;
    clean.breakTorque = std::isnan(desc.breakTorque) ? FLT_MAX : desc.breakTorque;
    clean.projectionDistance = std::isnan(desc.projectionDistance) ? FLT_MAX : std::max(desc.projectionDistance, 0.0f);
    clean.linearMin = nonNegative(desc.linearMin);
    clean.linearMax = std::max(nonNegative(desc.linearMax), clean.linearMin);
    clean.linearSoftness = {nonNegative(desc.linearSoftness.spring), nonNegative(desc.linearSoftness.damper)};
    for (JointAngularLimit& limit : clean.angularLimits)
    {
        const float low = std::isfinite(limit.low) ? limit.low : 0.0f, high = std::isfinite(limit.high) ? limit.high : 0.0f;
        limit.low = std::min(low, high);
        limit.high = std::max(low, high);
        limit.bounciness = std::clamp(nonNegative(limit.bounciness), 0.0f, 1.0f);
        limit.softness = {nonNegative(limit.softness.spring), nonNegative(limit.softness.damper)};
    }
    const auto cleanDrive = [&](JointDriveDesc& drive) {
        drive.spring = nonNegative(drive.spring);
        drive.damper = nonNegative(drive.damper);
        drive.maxForce = std::isnan(drive.maxForce) ? 0.0f : std::max(drive.maxForce, 0.0f);
        drive.target = std::isfinite(drive.target) ? drive.target : 0.0f;
        drive.targetVelocity = std::isfinite(drive.targetVelocity) ? drive.targetVelocity : 0.0f;
    };
    for (JointDriveDesc& drive : clean.linearDrives)
        cleanDrive(drive);
    for (JointDriveDesc& drive : clean.angularDrives)
        cleanDrive(drive);
    clean.motor.targetVelocity = std::isfinite(desc.motor.targetVelocity) ? desc.motor.targetVelocity : 0.0f;
    clean.motor.maxForce = std::isnan(desc.motor.maxForce) ? 0.0f : std::max(desc.motor.maxForce, 0.0f);
    return clean;
}
} // namespace

void World::SetJointDesc(JointId joint, const JointDesc& desc)
{
    if (joint < 0 || size_t(joint) >= m_Joints.size() || !m_Joints[size_t(joint)].alive)
        return;
    if (!IsFinite(desc.anchorA) || !IsFinite(desc.anchorB) || !IsFinite(desc.axis) || !IsFinite(desc.secondaryAxis))
        return;
    JointState& state = m_Joints[size_t(joint)];
    const JointDesc clean = SanitizedJointDesc(desc);
    if (clean == state.desc)
        return;
    if (clean.bodyA != state.desc.bodyA || clean.bodyB != state.desc.bodyB)
    {
        const Body* a = GetBody(clean.bodyA);
        const Body* b = GetBody(clean.bodyB);
        const Quaternionf qa = a != nullptr ? a->pose.rotation : Quaternionf::identity;
        const Quaternionf qb = b != nullptr ? b->pose.rotation : Quaternionf::identity;
        state.initialRelative = Conjugate(qb) * qa;
        state.broken = false;
    }
    state.desc = clean;
    WakeUp(clean.bodyA);
    WakeUp(clean.bodyB);
}

const JointState* World::GetJoint(JointId joint) const
{
    return joint >= 0 && size_t(joint) < m_Joints.size() && m_Joints[size_t(joint)].alive ? &m_Joints[size_t(joint)] : nullptr;
}

// The tree ------------------------------------------------------------------------------
void World::RebuildTree() const
{
    Tree& tree = *m_Tree;
    tree.nodes.clear();
    tree.shapes.clear();
    tree.moving.clear();
    for (size_t i = 0; i < m_Shapes.size(); ++i)
    {
        const Shape& shape = m_Shapes[i];
        if (!shape.alive)
            continue;
        if (IsStaticKind(m_Bodies[size_t(shape.actor)].kind))
            tree.shapes.push_back(ShapeId(i));
        else
            tree.moving.push_back(ShapeId(i));
    }
    m_TreeDirty = false;
    if (tree.shapes.empty())
        return;
    struct Range
    {
        int32_t node, first, count;
    };
    std::vector<Range> stack;
    tree.nodes.push_back({});
    stack.push_back({0, 0, int32_t(tree.shapes.size())});
    while (!stack.empty())
    {
        const Range range = stack.back();
        stack.pop_back();
        Vector3f boundsMin(FLT_MAX, FLT_MAX, FLT_MAX), boundsMax = -boundsMin;
        Vector3f centreMin = boundsMin, centreMax = boundsMax;
        for (int32_t i = range.first; i < range.first + range.count; ++i)
        {
            const Shape& shape = m_Shapes[size_t(tree.shapes[size_t(i)])];
            boundsMin = Min(boundsMin, shape.boundsMin);
            boundsMax = Max(boundsMax, shape.boundsMax);
            const Vector3f centre = (shape.boundsMin + shape.boundsMax) * 0.5f;
            centreMin = Min(centreMin, centre);
            centreMax = Max(centreMax, centre);
        }
        Tree::Node& node = tree.nodes[size_t(range.node)];
        node.boundsMin = boundsMin;
        node.boundsMax = boundsMax;
        if (range.count <= 4)
        {
            node.first = range.first;
            node.count = range.count;
            continue;
        }
        const Vector3f spread = centreMax - centreMin;
        const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : spread.y >= spread.z ? 1 : 2;
        const int32_t half = range.count / 2;
        const auto begin = tree.shapes.begin() + range.first;
        std::nth_element(begin, begin + half, begin + range.count, [&](ShapeId a, ShapeId b) {
            const Shape& sa = m_Shapes[size_t(a)];
            const Shape& sb = m_Shapes[size_t(b)];
            const float ca = sa.boundsMin[axis] + sa.boundsMax[axis], cb = sb.boundsMin[axis] + sb.boundsMax[axis];
            return ca < cb || (ca == cb && a < b);
        });
        const int32_t left = int32_t(tree.nodes.size());
        tree.nodes.push_back({});
        tree.nodes.push_back({});
        tree.nodes[size_t(range.node)].left = left;
        tree.nodes[size_t(range.node)].right = left + 1;
        stack.push_back({left + 1, range.first + half, range.count - half});
        stack.push_back({left, range.first, half});
    }
}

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
            if (!BoundsOverlap(boundsMin, boundsMax, node.boundsMin, node.boundsMax))
                continue;
            if (node.left < 0)
            {
                for (int32_t i = node.first; i < node.first + node.count; ++i)
                {
                    const ShapeId id = tree.shapes[size_t(i)];
                    const Shape& shape = m_Shapes[size_t(id)];
                    if (BoundsOverlap(boundsMin, boundsMax, shape.boundsMin, shape.boundsMax) && !visit(id))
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
        if (BoundsOverlap(boundsMin, boundsMax, shape.boundsMin, shape.boundsMax) && !visit(id))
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
        if (!RayBounds(origin, inverse, reach, node.boundsMin, node.boundsMax))
            continue;
        if (node.left < 0)
        {
            for (int32_t i = node.first; i < node.first + node.count; ++i)
            {
                const ShapeId id = tree.shapes[size_t(i)];
                const Shape& shape = m_Shapes[size_t(id)];
                if (RayBounds(origin, inverse, reach, shape.boundsMin, shape.boundsMax))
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
        if (RayBounds(origin, inverse, reach, shape.boundsMin, shape.boundsMax))
        {
            reach = visit(id, reach);
            if (reach < 0.0f)
                return;
        }
    }
}

// Queries ---------------------------------------------------------------------------------
bool World::Raycast(const Vector3f& origin, const Vector3f& direction, float maxDistance, const QueryFilter& filter, Hit& hit) const
{
    if (!IsFinite(origin) || !IsFinite(direction) || std::isnan(maxDistance) || maxDistance < 0.0f)
        return false;
    maxDistance = std::min(maxDistance, FLT_MAX);
    bool found = false;
    QueryTreeRay(origin, direction, maxDistance, [&](ShapeId id, float reach) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (!PassesFilter(shape, filter))
            return reach;
        Hit candidate;
        const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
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
            return -1.0f;
        }
        return reach;
    });
    return found;
}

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
    std::vector<uint32_t> cellStart; // columns * rows + 1
    std::vector<uint32_t> entries;
    std::vector<uint32_t> wide;

    int32_t Column(float x) const { return Cell((x - minX) * inverseCell, columns); }
    int32_t Row(float z) const { return Cell((z - minZ) * inverseCell, rows); }
    // Clamped before the conversion, so that no value (not even a NaN) overflows it.
    static int32_t Cell(float at, int32_t count)
    {
        if (!(at >= 0.0f))
            return 0;
        return at >= float(count) ? count - 1 : int32_t(at);
    }
};

constexpr int32_t kWideShapeCells = 16;
} // namespace

void World::RaycastAllBatch(const BatchRay* rays, size_t count, const QueryFilter& filter, std::vector<Hit>& hits,
    std::vector<uint32_t>& offsets) const
{
    hits.clear();
    offsets.assign(1, 0u);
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
    for (ShapeId id : moving)
        if (IsFinite(m_Shapes[size_t(id)].boundsMin) && IsFinite(m_Shapes[size_t(id)].boundsMax))
        {
            low = Min(low, m_Shapes[size_t(id)].boundsMin);
            high = Max(high, m_Shapes[size_t(id)].boundsMax);
        }
    const float extent = std::max(high.x - low.x, high.z - low.z);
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
            for (size_t c = 0; c < cells; ++c)
                grid.cellStart[c + 1] += grid.cellStart[c];
            grid.entries.resize(grid.cellStart[cells]);
        }
        std::vector<uint32_t> cursor;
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
        const Vector3f end = ray.origin + ray.direction * maxDistance;
        const bool bounded = IsFinite(end);
        const Vector3f inverse(1.0f / ray.direction.x, 1.0f / ray.direction.y, 1.0f / ray.direction.z);
        float reach = maxDistance;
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
                std::sort(candidates.begin(), candidates.end());
                candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
            }
        }
        const auto visitMoving = [&](uint32_t k) {
            const Shape& shape = m_Shapes[size_t(moving[k])];
            if (RayBounds(ray.origin, inverse, reach, shape.boundsMin, shape.boundsMax))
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
            if (travelled == 0.0f && distance <= 0.0f)
            {
                hit.normal = -direction;
                hit.point = start.Center();
            }
            else
            {
                Vector3f surface, normal;
                SignedDistance(shape, onShape + (onPiece - onShape) * 0.5f, surface, normal);
                hit.normal = normal;
            }
            return true;
        }
        const float approach = Dot(onShape - onPiece, direction) / distance;
        if (approach <= 1e-6f)
            return false; // moving away or sideways
        const float step = distance / approach;
        travelled += step;
        if (travelled > maxDistance)
            return false;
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

bool World::SweepCapsule(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction, float maxDistance,
    const QueryFilter& filter, Hit& hit, std::vector<Hit>* all, ShapeId ignoreActorShapes) const
{
    if (!IsFinite(p0) || !IsFinite(p1) || !IsFinite(direction) || !(radius >= 0.0f) || !std::isfinite(radius) ||
        std::isnan(maxDistance) || maxDistance < 0.0f)
        return false;
    const ConvexPiece piece = SegmentPiece(p0, p1, radius);
    const ActorId ignored = ignoreActorShapes >= 0 ? ActorId(ignoreActorShapes) : kInvalidId;
    const float reach = std::min(maxDistance, 1e6f);
    Vector3f boundsMin;
    Vector3f boundsMax = PieceBoundsExtent(piece, boundsMin);
    boundsMin = Min(boundsMin, boundsMin + direction * reach);
    boundsMax = Max(boundsMax, boundsMax + direction * reach);
    bool found = false;
    QueryTree(boundsMin, boundsMax, [&](ShapeId id) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (shape.actor == ignored || !PassesFilter(shape, filter))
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
    return found;
}

size_t World::GatherShapes(const Vector3f& boundsMin, const Vector3f& boundsMax, const QueryFilter& filter, bool movingToo,
    std::vector<ShapeId>& out, size_t capacity) const
{
    const size_t before = out.size();
    if (capacity == 0 || !IsFinite(boundsMin) || !IsFinite(boundsMax))
        return 0;
    QueryTree(boundsMin, boundsMax, [&](ShapeId id) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (!PassesFilter(shape, filter) || (!movingToo && !IsStaticKind(m_Bodies[size_t(shape.actor)].kind)))
            return true;
        out.push_back(id);
        return out.size() - before < capacity;
    });
    return out.size() - before;
}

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
        const Shape* shape = GetShape(shapes[i]);
        if (shape == nullptr || !BoundsOverlap(boundsMin, boundsMax, shape->boundsMin, shape->boundsMax))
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
    const ConvexPiece piece = BoxPiece(center, Abs(halfExtents), Normalize(orientation));
    const float reach = std::min(maxDistance, 1e6f);
    Vector3f boundsMin;
    Vector3f boundsMax = PieceBoundsExtent(piece, boundsMin);
    boundsMin = Min(boundsMin, boundsMin + direction * reach);
    boundsMax = Max(boundsMax, boundsMax + direction * reach);
    bool found = false;
    QueryTree(boundsMin, boundsMax, [&](ShapeId id) {
        const Shape& shape = m_Shapes[size_t(id)];
        if (!PassesFilter(shape, filter))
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
    return found;
}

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
        if (own.desc.trigger)
            continue;
        const PosedShape posed{&own.desc, GetShapeWorldPose(id)};
        ConvexPiece piece;
        if (!ShapePiece(posed, piece))
            continue;
        Vector3f boundsMin;
        Vector3f boundsMax = PieceBoundsExtent(piece, boundsMin);
        const float reach = std::min(maxDistance, 1e6f);
        boundsMin = Min(boundsMin, boundsMin + direction * reach);
        boundsMax = Max(boundsMax, boundsMax + direction * reach);
        QueryTree(boundsMin, boundsMax, [&](ShapeId other) {
            const Shape& shape = m_Shapes[size_t(other)];
            if (shape.actor == actor || !PassesFilter(shape, filter))
                return true;
            Hit candidate;
            const PosedShape target{&shape.desc, GetShapeWorldPose(other)};
            if (AdvancePiece(piece, target, direction, maxDistance, candidate))
            {
                candidate.shape = other;
                if (all != nullptr)
                    all->push_back(candidate);
                if (!found || candidate.distance < hit.distance)
                    hit = candidate;
                found = true;
            }
            return true;
        });
    }
    return found;
}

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
        const ConvexPiece single = SegmentPiece(point, point, 0.0f);
        PieceShapeDistance(single, posed, onPoint, onShape);
        out = onShape;
    }
    return true;
}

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
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3)
    {
        const ConvexPiece triangle = TrianglePiece(TransformPoint(poseB, mesh.vertices[mesh.indices[i]]),
            TransformPoint(poseB, mesh.vertices[mesh.indices[i + 1]]), TransformPoint(poseB, mesh.vertices[mesh.indices[i + 2]]));
        Vector3f pa, pb, d;
        float depth;
        if (PieceDistance(pieceA, triangle, pa, pb) <= 0.0f && PiecePenetration(pieceA, triangle, d, depth) && depth > distance)
        {
            distance = depth;
            direction = d;
            found = true;
        }
    }
    return found;
}

// The step ----------------------------------------------------------------------------------
void World::CollectContacts(std::vector<Contact>& contacts) const
{
    const float offset = std::max(settings.contactOffset, 1e-4f);
    for (size_t ia = 0; ia < m_Shapes.size(); ++ia)
    {
        const Shape& shapeA = m_Shapes[ia];
        if (!shapeA.alive || shapeA.desc.trigger)
            continue;
        const Body& bodyA = m_Bodies[size_t(shapeA.actor)];
        if (bodyA.kind != ActorKind::kDynamic || !bodyA.detectCollisions)
            continue;
        const Vector3f grow(offset, offset, offset);
        QueryTree(shapeA.boundsMin - grow, shapeA.boundsMax + grow, [&](ShapeId ib) {
            const Shape& shapeB = m_Shapes[size_t(ib)];
            if (shapeB.actor == shapeA.actor || shapeB.desc.trigger)
                return true;
            const Body& bodyB = m_Bodies[size_t(shapeB.actor)];
            // Dynamic pairs once (from the lower id), and only when one is awake.
            if (bodyB.kind == ActorKind::kDynamic && size_t(ib) < ia)
                return true;
            if (bodyA.sleeping && (bodyB.kind != ActorKind::kDynamic || bodyB.sleeping))
                return true;
            if (!bodyB.detectCollisions || !GetLayerCollision(shapeA.desc.layer, shapeB.desc.layer) || IsPairIgnored(ShapeId(ia), ib))
                return true;
            if (!m_JointedPairs.empty() &&
                std::binary_search(m_JointedPairs.begin(), m_JointedPairs.end(), PairKey(shapeA.actor, shapeB.actor)))
                return true;
            const PosedShape posedA{&shapeA.desc, GetShapeWorldPose(ShapeId(ia))};
            const PosedShape posedB{&shapeB.desc, GetShapeWorldPose(ib)};
            const float friction = CombineValues(shapeA.desc.material.dynamicFriction, shapeA.desc.material.frictionCombine,
                shapeB.desc.material.dynamicFriction, shapeB.desc.material.frictionCombine);
            const float restitution = CombineValues(shapeA.desc.material.bounciness, shapeA.desc.material.bounceCombine,
                shapeB.desc.material.bounciness, shapeB.desc.material.bounceCombine);
            // The sample points of each side against the other's surface.
            for (int side = 0; side < 2; ++side)
            {
                const PosedShape& from = side == 0 ? posedA : posedB;
                const PosedShape& against = side == 0 ? posedB : posedA;
                Vector3f points[8];
                float radius;
                const std::vector<Vector3f>* many;
                int32_t count = SamplePoints(from, points, radius, &many);
                const size_t total = many != nullptr ? many->size() : size_t(count);
                for (size_t i = 0; i < total; ++i)
                {
                    const Vector3f p = many != nullptr ? TransformPoint(from.pose, (*many)[i]) : points[i];
                    Vector3f surface, normal;
                    const float distance = SignedDistance(against, p, surface, normal) - radius;
                    if (distance > offset)
                        continue;
                    Contact contact{};
                    contact.a = shapeA.actor;
                    contact.b = shapeB.actor;
                    contact.shapeA = ShapeId(ia);
                    contact.shapeB = ib;
                    // The normal points from B towards A.
                    contact.normal = side == 0 ? normal : -normal;
                    contact.point = side == 0 ? p - normal * radius : p - normal * radius;
                    contact.depth = -distance;
                    contact.friction = friction;
                    contact.restitution = restitution;
                    contacts.push_back(contact);
                }
            }
            return true;
        });
    }
}

bool World::PairPassesFilter(ShapeId a, ShapeId b) const
{
    const Shape& shapeA = m_Shapes[size_t(a)];
    const Shape& shapeB = m_Shapes[size_t(b)];
    const Body& bodyA = m_Bodies[size_t(shapeA.actor)];
    const Body& bodyB = m_Bodies[size_t(shapeB.actor)];
    if (!bodyA.detectCollisions || !bodyB.detectCollisions || !GetLayerCollision(shapeA.desc.layer, shapeB.desc.layer) ||
        IsPairIgnored(a, b))
        return false;
    return m_JointedPairs.empty() ||
        !std::binary_search(m_JointedPairs.begin(), m_JointedPairs.end(), PairKey(shapeA.actor, shapeB.actor));
}

namespace
{
// Whether a body can move over a step: an awake dynamic one, and for trigger pairs a
// kinematic one too (its target moves it into or out of a trigger).
bool CanMove(const Body& body, bool triggerPair)
{
    return (body.kind == ActorKind::kDynamic && !body.sleeping) || (triggerPair && body.kind == ActorKind::kKinematic);
}

bool ShapesOverlap(const PosedShape& a, const PosedShape& b)
{
    ConvexPiece piece;
    Vector3f onPiece, onShape;
    if (ShapePiece(a, piece))
        return PieceShapeDistance(piece, b, onPiece, onShape) <= 0.0f;
    if (ShapePiece(b, piece))
        return PieceShapeDistance(piece, a, onPiece, onShape) <= 0.0f;
    return false; // two triangle meshes are surfaces without an inside
}
} // namespace

bool World::IsPairResting(ShapeId a, ShapeId b) const
{
    const Shape* shapeA = GetShape(a);
    const Shape* shapeB = GetShape(b);
    if (shapeA == nullptr || shapeB == nullptr || shapeA->actor == shapeB->actor || !PairPassesFilter(a, b))
        return false;
    const bool triggerPair = shapeA->desc.trigger || shapeB->desc.trigger;
    return !CanMove(m_Bodies[size_t(shapeA->actor)], triggerPair) && !CanMove(m_Bodies[size_t(shapeB->actor)], triggerPair);
}

void World::ReportContacts(const std::vector<Contact>& contacts, const std::vector<Vector3f>& relativeVelocities)
{
    // The contacts of one shape pair stand together: the step collects them pair by pair.
    for (size_t i = 0; i < contacts.size(); ++i)
    {
        const Contact& contact = contacts[i];
        if (m_ContactPairs.empty() || m_ContactPairs.back().shapeA != contact.shapeA || m_ContactPairs.back().shapeB != contact.shapeB)
        {
            ContactPair pair;
            pair.shapeA = contact.shapeA;
            pair.shapeB = contact.shapeB;
            pair.relativeVelocity = relativeVelocities[i];
            pair.firstPoint = uint32_t(m_ContactPoints.size());
            m_ContactPairs.push_back(pair);
        }
        ContactPointReport point;
        point.point = contact.point;
        point.normal = contact.normal;
        point.separation = -contact.depth;
        point.normalImpulse = contact.normalImpulse;
        m_ContactPoints.push_back(point);
        ++m_ContactPairs.back().pointCount;
    }
}

void World::CollectTriggerPairs()
{
    for (size_t it = 0; it < m_Shapes.size(); ++it)
    {
        const Shape& trigger = m_Shapes[it];
        if (!trigger.alive || !trigger.desc.trigger)
            continue;
        const Body& triggerBody = m_Bodies[size_t(trigger.actor)];
        QueryTree(trigger.boundsMin, trigger.boundsMax, [&](ShapeId other) {
            const Shape& shape = m_Shapes[size_t(other)];
            if (shape.actor == trigger.actor || (shape.desc.trigger && size_t(other) < it))
                return true; // two triggers once, from the lower id
            const Body& body = m_Bodies[size_t(shape.actor)];
            // A pair of which nothing moves is not tested: it overlaps as it did.
            if (!CanMove(triggerBody, true) && !CanMove(body, true))
                return true;
            if (!PairPassesFilter(ShapeId(it), other))
                return true;
            if (ShapesOverlap({&trigger.desc, GetShapeWorldPose(ShapeId(it))}, {&shape.desc, GetShapeWorldPose(other)}))
                m_TriggerPairs.push_back({ShapeId(it), other});
            return true;
        });
    }
}

namespace
{
// The joint's frame in the world (body A's x, y, z) and the angles of body A's turn
// about each, measured from the rest rotation.
void MeasureJointRotation(const JointState& joint, const Body& a, const Body* b, Vector3f axes[3], float angles[3])
{
    const Vector3f localZ = Cross(joint.desc.axis, joint.desc.secondaryAxis);
    const Vector3f local[3] = {joint.desc.axis, joint.desc.secondaryAxis, localZ};
    const Quaternionf qb = b != nullptr ? b->pose.rotation : Quaternionf::identity;
    Quaternionf turn = Conjugate(joint.initialRelative) * Conjugate(qb) * a.pose.rotation;
    if (turn.w < 0.0f)
        turn = Quaternionf(-turn.x, -turn.y, -turn.z, -turn.w);
    const Vector3f vector(turn.x, turn.y, turn.z);
    for (int i = 0; i < 3; ++i)
    {
        axes[i] = RotateVectorByQuat(a.pose.rotation, local[i]);
        angles[i] = 2.0f * std::atan2(Dot(vector, local[i]), turn.w);
    }
}
} // namespace

namespace
{
// The inverse of a 3 × 3 matrix (row major); false when it is singular.
bool InvertJointMatrix(const float m[9], float out[9])
{
    const float c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
    const float determinant = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (!(std::fabs(determinant) > 1e-20f) || !std::isfinite(determinant))
        return false;
    const float d = 1.0f / determinant;
    out[0] = c0 * d, out[1] = (m[2] * m[7] - m[1] * m[8]) * d, out[2] = (m[1] * m[5] - m[2] * m[4]) * d;
    out[3] = c1 * d, out[4] = (m[0] * m[8] - m[2] * m[6]) * d, out[5] = (m[2] * m[3] - m[0] * m[5]) * d;
    out[6] = c2 * d, out[7] = (m[1] * m[6] - m[0] * m[7]) * d, out[8] = (m[0] * m[4] - m[1] * m[3]) * d;
    return true;
}

Vector3f MultiplyJointMatrix(const float m[9], const Vector3f& v)
{
    return Vector3f(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z, m[6] * v.x + m[7] * v.y + m[8] * v.z);
}
} // namespace

void World::PrepareJoints(float dt)
{
    m_JointRows.clear();
    m_JointPoints.clear();
    m_SolvedJoints.clear();
    const float correction = 0.2f / dt;
    for (size_t id = 0; id < m_Joints.size(); ++id)
    {
        JointState& joint = m_Joints[id];
        if (!joint.alive)
            continue;
        if (joint.broken)
        {
            joint.force = Vector3f::zero;
            joint.torque = Vector3f::zero;
            continue;
        }
        Body* a = GetBody(joint.desc.bodyA);
        Body* b = GetBody(joint.desc.bodyB);
        if (a == nullptr)
            continue;
        // Resting bodies keep the force of their last solved step.
        const bool awakeA = a->kind == ActorKind::kDynamic && !a->sleeping;
        const bool awakeB = b != nullptr && b->kind == ActorKind::kDynamic && !b->sleeping;
        if (!awakeA && !awakeB)
            continue;
        joint.force = Vector3f::zero;
        joint.torque = Vector3f::zero;
        m_SolvedJoints.push_back(JointId(id));
        const JointDesc& desc = joint.desc;
        const float scaleA = 1.0f / desc.massScaleA, scaleB = 1.0f / desc.massScaleB;
        Vector3f axes[3];
        float angles[3];
        MeasureJointRotation(joint, *a, b, axes, angles);
        const Vector3f worldA = TransformPoint(a->pose, desc.anchorA);
        const Vector3f worldB = b != nullptr ? TransformPoint(b->pose, desc.anchorB) : desc.anchorB;
        const Vector3f ra = worldA - TransformPoint(a->pose, a->centerOfMass);
        const Vector3f rb = b != nullptr ? worldB - TransformPoint(b->pose, b->centerOfMass) : Vector3f::zero;
        const Vector3f error = worldA - worldB;
        const Vector3f relativeVelocity = (a->linearVelocity + Cross(a->angularVelocity, ra)) -
            (b != nullptr ? b->linearVelocity + Cross(b->angularVelocity, rb) : Vector3f::zero);
        const Vector3f relativeSpin = a->angularVelocity - (b != nullptr ? b->angularVelocity : Vector3f::zero);

        // The inverse effective mass of a row.
        const auto inverseMass = [&](bool linear, const Vector3f& n) {
            if (!linear)
                return scaleA * Dot(InverseInertiaTimes(*a, n), n) + (b != nullptr ? scaleB * Dot(InverseInertiaTimes(*b, n), n) : 0.0f);
            float k = scaleA * (InverseMass(*a) + Dot(Cross(InverseInertiaTimes(*a, Cross(ra, n)), ra), n));
            if (b != nullptr)
                k += scaleB * (InverseMass(*b) + Dot(Cross(InverseInertiaTimes(*b, Cross(rb, n)), rb), n));
            return k;
        };
        int32_t pointIndex = -1;
        const auto addRow = [&](bool linear, const Vector3f& n, float target, float gamma, float low, float high) {
            float k = inverseMass(linear, n);
            Vector3f coupling;
            if (!linear && pointIndex >= 0)
            {
                coupling = Cross(InverseInertiaTimes(*a, n), ra) * scaleA;
                if (b != nullptr)
                    coupling = coupling + Cross(InverseInertiaTimes(*b, n), rb) * scaleB;
                k -= Dot(coupling, MultiplyJointMatrix(m_JointPoints[size_t(pointIndex)].inverseK, coupling));
            }
            if (!(k > 1e-12f))
                return;
            m_JointRows.push_back({JointId(id), linear, n, ra, rb, 1.0f / (k + gamma), target, gamma, low, high, 0.0f,
                linear ? -1 : pointIndex, coupling});
        };
        // A spring's softness and the velocity that pulls the error c back.
        const auto soft = [&](float c, const JointSoftness& softness, float& gamma) {
            const float g = dt * (softness.damper + dt * softness.spring);
            gamma = g > 0.0f ? 1.0f / g : 0.0f;
            return -c * dt * softness.spring * gamma;
        };
        // A one-sided row: c > 0 is past the limit; the row keeps the speed along n at
        // most what closes the gap (hard), or, past it, pulls back with its spring and
        // brakes with its damper either way (soft).
        const auto addLimit = [&](bool linear, const Vector3f& n, float c, const JointSoftness& softness, float bounciness,
                                  float bounceMinVelocity) {
            if (softness.spring > 0.0f || softness.damper > 0.0f)
            {
                if (c <= 0.0f)
                    return;
                float gamma;
                const float target = soft(c, softness, gamma);
                addRow(linear, n, target, gamma, -FLT_MAX, FLT_MAX);
                return;
            }
            float target = c < 0.0f ? -c / dt : -correction * c;
            const float approach = Dot(linear ? relativeVelocity : relativeSpin, n);
            if (bounciness > 0.0f && approach > bounceMinVelocity && c + approach * dt >= 0.0f)
                target = std::min(target, -bounciness * approach);
            addRow(linear, n, target, 0.0f, -FLT_MAX, 0.0f);
        };
        const auto addDrive = [&](bool linear, const Vector3f& n, float position, const JointDriveDesc& drive) {
            if (!(drive.spring > 0.0f || drive.damper > 0.0f))
                return;
            float gamma;
            const float target = drive.targetVelocity + soft(position - drive.target, {drive.spring, drive.damper}, gamma);
            const float limit = drive.maxForce * dt;
            addRow(linear, n, target, gamma, -limit, limit);
        };

        // Moves.
        const bool point = desc.linear[0] == JointMotion::kLocked && desc.linear[1] == JointMotion::kLocked &&
            desc.linear[2] == JointMotion::kLocked;
        if (point)
        {
            // The velocity change at the anchors of a unit impulse along each world axis.
            float k[9];
            for (int column = 0; column < 3; ++column)
            {
                Vector3f unit;
                unit[column] = 1.0f;
                Vector3f response = (unit * InverseMass(*a) + Cross(InverseInertiaTimes(*a, Cross(ra, unit)), ra)) * scaleA;
                if (b != nullptr)
                    response = response + (unit * InverseMass(*b) + Cross(InverseInertiaTimes(*b, Cross(rb, unit)), rb)) * scaleB;
                k[column] = response.x, k[3 + column] = response.y, k[6 + column] = response.z;
            }
            JointPoint block{JointId(id), ra, rb, {}, error * -correction, Vector3f::zero};
            if (InvertJointMatrix(k, block.inverseK))
            {
                pointIndex = int32_t(m_JointPoints.size());
                m_JointPoints.push_back(block);
            }
        }
        Vector3f limitedOffset;
        bool anyLimited = false;
        for (int i = 0; !point && i < 3; ++i)
        {
            const float along = Dot(error, axes[i]);
            if (desc.linear[i] == JointMotion::kLocked)
            {
                addRow(true, axes[i], -correction * along, 0.0f, -FLT_MAX, FLT_MAX);
                continue;
            }
            if (desc.linear[i] == JointMotion::kLimited)
            {
                limitedOffset = limitedOffset + axes[i] * along;
                anyLimited = true;
            }
            addDrive(true, axes[i], along, desc.linearDrives[i]);
        }
        const float distance = Magnitude(limitedOffset);
        if (anyLimited && distance > 1e-6f)
        {
            const Vector3f n = limitedOffset / distance;
            addLimit(true, n, distance - desc.linearMax, desc.linearSoftness, desc.linearBounciness, 0.2f);
            if (desc.linearMin > 0.0f)
                addLimit(true, -n, desc.linearMin - distance, desc.linearSoftness, desc.linearBounciness, 0.2f);
        }
        // Turns.
        for (int i = 0; i < 3; ++i)
        {
            if (desc.angular[i] == JointMotion::kLocked)
            {
                addRow(false, axes[i], -correction * angles[i], 0.0f, -FLT_MAX, FLT_MAX);
                continue;
            }
            if (desc.angular[i] == JointMotion::kLimited)
            {
                const JointAngularLimit& limit = desc.angularLimits[i];
                addLimit(false, axes[i], angles[i] - limit.high, limit.softness, limit.bounciness, limit.bounceMinVelocity);
                addLimit(false, -axes[i], limit.low - angles[i], limit.softness, limit.bounciness, limit.bounceMinVelocity);
            }
            addDrive(false, axes[i], angles[i], desc.angularDrives[i]);
        }
        if (desc.motor.enabled && desc.angular[0] != JointMotion::kLocked)
        {
            const float limit = desc.motor.maxForce * dt;
            const bool forwards = desc.motor.targetVelocity >= 0.0f;
            addRow(false, axes[0], desc.motor.targetVelocity, 0.0f, desc.motor.freeSpin && forwards ? 0.0f : -limit,
                desc.motor.freeSpin && !forwards ? 0.0f : limit);
        }
    }
}

void World::SolveJoints()
{
    for (JointPoint& block : m_JointPoints)
    {
        const JointDesc& desc = m_Joints[size_t(block.joint)].desc;
        Body& a = m_Bodies[size_t(desc.bodyA)];
        Body* b = GetBody(desc.bodyB);
        const Vector3f velocity = (a.linearVelocity + Cross(a.angularVelocity, block.ra)) -
            (b != nullptr ? b->linearVelocity + Cross(b->angularVelocity, block.rb) : Vector3f::zero);
        const Vector3f impulse = MultiplyJointMatrix(block.inverseK, block.target - velocity);
        block.accumulated = block.accumulated + impulse;
        ApplyImpulse(a, impulse / desc.massScaleA, block.ra);
        if (b != nullptr)
            ApplyImpulse(*b, impulse / -desc.massScaleB, block.rb);
    }
    for (JointRow& row : m_JointRows)
    {
        const JointDesc& desc = m_Joints[size_t(row.joint)].desc;
        Body& a = m_Bodies[size_t(desc.bodyA)];
        Body* b = GetBody(desc.bodyB);
        float speed;
        if (row.linear)
            speed = Dot((a.linearVelocity + Cross(a.angularVelocity, row.ra)) -
                    (b != nullptr ? b->linearVelocity + Cross(b->angularVelocity, row.rb) : Vector3f::zero),
                row.direction);
        else
            speed = Dot(a.angularVelocity - (b != nullptr ? b->angularVelocity : Vector3f::zero), row.direction);
        float impulse = -row.mass * (speed - row.target + row.gamma * row.accumulated);
        const float total = std::clamp(row.accumulated + impulse, row.low, row.high);
        impulse = total - row.accumulated;
        row.accumulated = total;
        const float impulseA = impulse / desc.massScaleA, impulseB = -impulse / desc.massScaleB;
        if (row.linear)
        {
            ApplyImpulse(a, row.direction * impulseA, row.ra);
            if (b != nullptr)
                ApplyImpulse(*b, row.direction * impulseB, row.rb);
            continue;
        }
        if (a.kind == ActorKind::kDynamic)
            a.angularVelocity = a.angularVelocity + InverseInertiaTimes(a, row.direction * impulseA);
        if (b != nullptr && b->kind == ActorKind::kDynamic)
            b->angularVelocity = b->angularVelocity + InverseInertiaTimes(*b, row.direction * impulseB);
        if (row.point >= 0)
        {
            JointPoint& block = m_JointPoints[size_t(row.point)];
            const Vector3f hold = MultiplyJointMatrix(block.inverseK, row.coupling * -impulse);
            block.accumulated = block.accumulated + hold;
            ApplyImpulse(a, hold / desc.massScaleA, block.ra);
            if (b != nullptr)
                ApplyImpulse(*b, hold / -desc.massScaleB, block.rb);
        }
    }
}

void World::ProjectJoints()
{
    for (JointId id : m_SolvedJoints)
    {
        const JointState& joint = m_Joints[size_t(id)];
        const JointDesc& desc = joint.desc;
        if (joint.broken || desc.projectionDistance == FLT_MAX || desc.linear[0] != JointMotion::kLocked ||
            desc.linear[1] != JointMotion::kLocked || desc.linear[2] != JointMotion::kLocked)
            continue;
        Body& a = m_Bodies[size_t(desc.bodyA)];
        Body* b = GetBody(desc.bodyB);
        const Vector3f error = TransformPoint(a.pose, desc.anchorA) - (b != nullptr ? TransformPoint(b->pose, desc.anchorB) : desc.anchorB);
        const float distance = Magnitude(error);
        if (!(distance > desc.projectionDistance))
            continue;
        // The anchors are brought back to the projection distance, shared by inverse mass.
        const float massA = InverseMass(a) / desc.massScaleA, massB = b != nullptr ? InverseMass(*b) / desc.massScaleB : 0.0f;
        if (!(massA + massB > 0.0f))
            continue;
        const Vector3f correction = error * ((distance - desc.projectionDistance) / distance / (massA + massB));
        a.pose.position = a.pose.position - correction * massA;
        for (ShapeId shape : a.shapes)
            UpdateShapeBounds(shape);
        if (b != nullptr && massB > 0.0f)
        {
            b->pose.position = b->pose.position + correction * massB;
            for (ShapeId shape : b->shapes)
                UpdateShapeBounds(shape);
        }
    }
}

void World::FinishJoints(float dt)
{
    // The step's force and torque on body A; a joint over a threshold breaks.
    for (const JointPoint& block : m_JointPoints)
        m_Joints[size_t(block.joint)].force += block.accumulated / dt;
    for (const JointRow& row : m_JointRows)
    {
        JointState& joint = m_Joints[size_t(row.joint)];
        (row.linear ? joint.force : joint.torque) += row.direction * (row.accumulated / dt);
    }
    for (JointId id : m_SolvedJoints)
    {
        JointState& joint = m_Joints[size_t(id)];
        joint.broken = Magnitude(joint.force) > joint.desc.breakForce || Magnitude(joint.torque) > joint.desc.breakTorque;
    }
}

void World::Step(float dt)
{
    m_Moved.clear();
    m_ContactPairs.clear();
    m_ContactPoints.clear();
    m_TriggerPairs.clear();
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return;
    // Kinematic targets become velocities; forces and gravity act on awake bodies.
    for (Body& body : m_Bodies)
    {
        if (!body.alive)
            continue;
        if (body.kind == ActorKind::kKinematic && body.hasKinematicTarget)
        {
            body.linearVelocity = (body.kinematicTarget.position - body.pose.position) / dt;
            body.angularVelocity = Vector3f::zero;
        }
        if (body.kind != ActorKind::kDynamic || body.sleeping)
            continue;
        Vector3f acceleration = body.force / body.mass;
        if (body.useGravity)
            acceleration = acceleration + settings.gravity;
        body.linearVelocity = body.linearVelocity + acceleration * dt;
        body.angularVelocity = body.angularVelocity + InverseInertiaTimes(body, body.torque) * dt;
        body.linearVelocity = body.linearVelocity * (1.0f / (1.0f + body.drag * dt));
        body.angularVelocity = body.angularVelocity * (1.0f / (1.0f + body.angularDrag * dt));
        body.force = Vector3f::zero;
        body.torque = Vector3f::zero;
        ApplyFreeze(body);
    }

    // The shapes of two bodies a joint ties together do not collide, unless it asks.
    m_JointedPairs.clear();
    for (const JointState& joint : m_Joints)
        if (joint.alive && !joint.broken && !joint.desc.collideConnected && joint.desc.bodyB != kInvalidId)
            m_JointedPairs.push_back(PairKey(joint.desc.bodyA, joint.desc.bodyB));
    std::sort(m_JointedPairs.begin(), m_JointedPairs.end());
    std::vector<Contact> contacts;
    CollectContacts(contacts);
    // A contact with an awake body wakes a sleeping one.
    for (const Contact& contact : contacts)
    {
        Body& a = m_Bodies[size_t(contact.a)];
        Body& b = m_Bodies[size_t(contact.b)];
        if (a.sleeping && b.kind != ActorKind::kStatic && !b.sleeping && SqrMagnitude(b.linearVelocity) > 1e-6f)
            WakeUp(contact.a);
        if (b.kind == ActorKind::kDynamic && b.sleeping && !a.sleeping && SqrMagnitude(a.linearVelocity) > 1e-6f)
            WakeUp(contact.b);
    }
    // Joints are solved with the iterations of their bodies, contacts with the
    // larger of their pair's.
    int32_t iterations = 1;
    for (const JointState& joint : m_Joints)
        if (const Body* body = joint.alive ? GetBody(joint.desc.bodyA) : nullptr)
            iterations = std::max(iterations, body->solverIterations);
    for (Contact& contact : contacts)
    {
        Body& a = m_Bodies[size_t(contact.a)];
        Body& b = m_Bodies[size_t(contact.b)];
        iterations = std::max(iterations, std::max(a.solverIterations, b.kind == ActorKind::kDynamic ? b.solverIterations : 1));
        contact.ra = contact.point - TransformPoint(a.pose, a.centerOfMass);
        contact.rb = contact.point - TransformPoint(b.pose, b.centerOfMass);
        const auto massAlong = [&](const Vector3f& n) {
            float k = InverseMass(a) + Dot(Cross(InverseInertiaTimes(a, Cross(contact.ra, n)), contact.ra), n);
            k += InverseMass(b) + Dot(Cross(InverseInertiaTimes(b, Cross(contact.rb, n)), contact.rb), n);
            return k > 0.0f ? 1.0f / k : 0.0f;
        };
        contact.normalMass = massAlong(contact.normal);
        const Vector3f helper = std::fabs(contact.normal.x) < 0.57f ? Vector3f::xAxis : Vector3f::yAxis;
        contact.tangents[0] = Normalize(Cross(contact.normal, helper));
        contact.tangents[1] = Cross(contact.normal, contact.tangents[0]);
        contact.tangentMass[0] = massAlong(contact.tangents[0]);
        contact.tangentMass[1] = massAlong(contact.tangents[1]);
        const Vector3f relative = (a.linearVelocity + Cross(a.angularVelocity, contact.ra)) - (b.linearVelocity + Cross(b.angularVelocity, contact.rb));
        const float approach = Dot(relative, contact.normal);
        const float slop = 0.0005f;
        const float maxPush = std::min(a.maxDepenetrationVelocity, 10.0f);
        contact.bias = std::min(0.2f / dt * std::max(contact.depth - slop, 0.0f), maxPush);
        if (contact.depth < 0.0f)
            contact.bias = contact.depth / dt; // speculative: may close the gap, no more
        if (-approach > settings.bounceThreshold && contact.restitution > 0.0f)
            contact.bias = std::max(contact.bias, -approach * contact.restitution);
    }
    // The velocities the pairs met with, before the solver changes them.
    std::vector<Vector3f> relativeVelocities(contacts.size());
    for (size_t i = 0; i < contacts.size(); ++i)
        relativeVelocities[i] = m_Bodies[size_t(contacts[i].b)].linearVelocity - m_Bodies[size_t(contacts[i].a)].linearVelocity;
    PrepareJoints(dt);
    for (int32_t iteration = 0; iteration < iterations; ++iteration)
    {
        SolveJoints();
        for (Contact& contact : contacts)
        {
            Body& a = m_Bodies[size_t(contact.a)];
            Body& b = m_Bodies[size_t(contact.b)];
            const auto relativeVelocity = [&]() {
                return (a.linearVelocity + Cross(a.angularVelocity, contact.ra)) - (b.linearVelocity + Cross(b.angularVelocity, contact.rb));
            };
            const float vn = Dot(relativeVelocity(), contact.normal);
            float impulse = contact.normalMass * (contact.bias - vn);
            const float accumulated = std::max(contact.normalImpulse + impulse, 0.0f);
            impulse = accumulated - contact.normalImpulse;
            contact.normalImpulse = accumulated;
            ApplyImpulse(a, contact.normal * impulse, contact.ra);
            ApplyImpulse(b, contact.normal * -impulse, contact.rb);
            const float limit = contact.friction * contact.normalImpulse;
            for (int t = 0; t < 2; ++t)
            {
                const float vt = Dot(relativeVelocity(), contact.tangents[t]);
                float tangentImpulse = -contact.tangentMass[t] * vt;
                const float total = std::clamp(contact.tangentImpulse[t] + tangentImpulse, -limit, limit);
                tangentImpulse = total - contact.tangentImpulse[t];
                contact.tangentImpulse[t] = total;
                ApplyImpulse(a, contact.tangents[t] * tangentImpulse, contact.ra);
                ApplyImpulse(b, contact.tangents[t] * -tangentImpulse, contact.rb);
            }
        }
    }

    ReportContacts(contacts, relativeVelocities);

    // Integrate, clamp, sleep.
    for (size_t i = 0; i < m_Bodies.size(); ++i)
    {
        Body& body = m_Bodies[i];
        if (!body.alive || body.kind == ActorKind::kStatic)
            continue;
        if (body.kind == ActorKind::kKinematic)
        {
            if (!body.hasKinematicTarget)
                continue;
            body.pose = body.kinematicTarget;
            body.hasKinematicTarget = false;
            body.linearVelocity = Vector3f::zero;
        }
        else
        {
            if (body.sleeping)
                continue;
            ApplyFreeze(body);
            const float angularSpeed = Magnitude(body.angularVelocity);
            if (angularSpeed > body.maxAngularVelocity)
                body.angularVelocity = body.angularVelocity * (body.maxAngularVelocity / angularSpeed);
            const Vector3f centre = TransformPoint(body.pose, body.centerOfMass);
            const Vector3f newCentre = centre + body.linearVelocity * dt;
            const Vector3f& w = body.angularVelocity;
            Quaternionf spin(w.x, w.y, w.z, 0.0f);
            Quaternionf rotation = body.pose.rotation + (spin * body.pose.rotation) * (0.5f * dt);
            rotation = Normalize(rotation);
            body.pose.rotation = rotation;
            body.pose.position = newCentre - RotateVectorByQuat(rotation, body.centerOfMass);
            const float energy = 0.5f * (SqrMagnitude(body.linearVelocity) + SqrMagnitude(body.angularVelocity));
            if (energy < body.sleepThreshold)
            {
                body.sleepTime += dt;
                if (body.sleepTime >= 0.4f)
                {
                    body.sleeping = true;
                    body.linearVelocity = Vector3f::zero;
                    body.angularVelocity = Vector3f::zero;
                }
            }
            else
                body.sleepTime = 0.0f;
        }
        for (ShapeId shape : body.shapes)
            UpdateShapeBounds(shape);
        m_Moved.push_back(ActorId(i));
    }
    FinishJoints(dt);
    ProjectJoints();
    for (JointState& joint : m_Joints)
    {
        const Body* a = joint.alive ? GetBody(joint.desc.bodyA) : nullptr;
        if (a == nullptr)
            continue;
        const Body* b = GetBody(joint.desc.bodyB);
        Vector3f axes[3];
        float angles[3];
        MeasureJointRotation(joint, *a, b, axes, angles);
        joint.angle = angles[0] * 57.29578f;
        joint.velocity = Dot(a->angularVelocity - (b != nullptr ? b->angularVelocity : Vector3f::zero), axes[0]) * 57.29578f;
    }
    CollectTriggerPairs();
}
} // namespace physics
