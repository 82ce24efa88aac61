/*
 * Holds the bodies, shapes, layer masks and ignored pairs of a rigid-body world and advances them
 * by a time step. Ids are indices into slot arrays; removal marks a slot dead and puts it on a
 * free list, so an id can be handed out again later. Changes to shapes or static poses only mark
 * the tree dirty, and RebuildTree sorts the living shapes afresh into a bounds tree for static
 * ones and a flat list for the rest. Step turns forces into velocities, collects contacts, solves
 * joints and contacts by repeated impulses, and only then moves the bodies, refreshes their shape
 * bounds and measures the joints.
 */
#include "Modules/physics/world/PhysicsWorld.h"

#include "Modules/physics/world/PhysicsGeometry.h"
#include "Modules/physics/world/PhysicsWorld_local.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace physics
{
namespace
{
// Locks work on velocity along world axes, not on the pose. Step calls this twice: after forces
// are added, and again before integration, because solver impulses can bring back motion on a
// locked axis.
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

// Gate for AddShape and SetShapeDesc, so later code can use a stored description without checking
// it again. Each kind has only its own fields tested; a kind outside the switch is refused.
bool ValidDesc(const ShapeDesc& desc)
{
    // The layer is later used as a shift count in PassesFilter, so it has to lie within 0 to
    // kLayerCount - 1.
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
            // ConvexMesh::Build leaves the plane list empty when it fails, so this also refuses a
            // mesh that was not built successfully.
            return desc.convex != nullptr && !desc.convex->planeNormals.empty();
        case ShapeKind::kTriangleMesh:
        case ShapeKind::kHeightField:
        {
            // An empty mesh is refused as well as one whose last triangle is incomplete: 7 indices
            // fail, 6 pass as two triangles. The loops below make sure that each index names a
            // vertex and each vertex is finite.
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
    // The conjugate equals the inverse rotation only for a unit quaternion, which is why poses are
    // checked and normalized on their way in. The translation has to come off before the rotation
    // is undone.
    return RotateVectorByQuat(Conjugate(pose.rotation), point - pose.position);
}

Pose Compose(const Pose& parent, const Pose& child)
{
    // The child is applied first, then the parent. Normalizing the product keeps rounding errors
    // from building up in its length.
    return {TransformPoint(parent, child.position), NormalizeSafe(parent.rotation * child.rotation)};
}

bool IsUnitQuaternion(const Quaternionf& q)
{
    const float length2 = SqrMagnitude(q);
    // The tolerance is on the squared length, so lengths from about 0.9995 to 1.0005 pass. Callers
    // that store a pose normalize it afterwards. A NaN fails the comparison and gives false.
    return std::fabs(length2 - 1.0f) <= 1e-3f;
}

bool IsFinitePose(const Pose& pose)
{
    return IsFinite(pose.position) && std::isfinite(pose.rotation.x) && std::isfinite(pose.rotation.y) &&
        std::isfinite(pose.rotation.z) && std::isfinite(pose.rotation.w) && IsUnitQuaternion(pose.rotation);
}

float CombineValues(float a, Combine modeA, float b, Combine modeB)
{
    // When the two modes differ, the one with the larger enum value wins, so the order of the
    // Combine values is a precedence rule and the result does not depend on which side comes
    // first. With 0.2 and 0.6, average gives 0.4, multiply 0.12, minimum 0.2 and maximum 0.6.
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

// Brute force over point triples: 255 points make about 2.7 million triples, each tried with two
// signs against up to all points. Old planes are cleared first, so a failed build leaves none
// behind.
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
                // The cross product's length is twice the triangle's area. Coincident or collinear
                // points give almost 0 and define no plane, so they are skipped before the
                // division.
                if (length < 1e-9f)
                    continue;
                normal = normal / length;
                // The order of the three points says nothing about which side is outside, so both
                // directions are tried. The outward one has all points at or below its offset,
                // within 1e-5.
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
                    // A face with more than three corners turns up once per triple: a cube's side
                    // has four corners and so four triples, but is stored once. Both direction and
                    // offset must match, since parallel faces may share neither.
                    for (size_t p = 0; p < planeNormals.size() && !known; ++p)
                        known = Dot(planeNormals[p], candidate) > 0.99999f && std::fabs(planeOffsets[p] - offset) < 1e-5f;
                    if (!known)
                    {
                        planeNormals.push_back(candidate);
                        planeOffsets.push_back(offset);
                    }
                }
            }
    // A closed solid needs at least four faces. Points lying in one plane pass the test with both
    // signs and yield just two planes, so flat sets end up here.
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
    // All bits set means that every layer collides with every other until SetLayerCollision clears
    // a pair.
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
    // A reused slot still holds the former body's values, such as velocities, so it is reset in
    // full before the new ones are written.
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
    // Taking the list out of the body lets the loop below reset the shape slots without erasing
    // from the list it walks. The ids are needed again for the ignored pairs.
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
        // Sorting lets each pair be tested with two binary searches. The pairs have to go because
        // shape ids are reused and a later shape would inherit them; remove_if keeps the rest in
        // order, which IsPairIgnored relies on.
        std::sort(shapes.begin(), shapes.end());
        const auto gone = [&](ShapeId id) { return std::binary_search(shapes.begin(), shapes.end(), id); };
        m_IgnoredPairs.erase(std::remove_if(m_IgnoredPairs.begin(), m_IgnoredPairs.end(),
                                 [&](uint64_t key) { return gone(ShapeId(key & 0xffffffffu)) || gone(ShapeId(key >> 32)); }),
            m_IgnoredPairs.end());
    }
    if (!shapes.empty())
        MarkTreeDirty();
    // Joints on either end are removed while the body still counts as alive, so GetBody can still
    // find it during RemoveJoint.
    for (size_t i = 0; i < m_Joints.size(); ++i)
        if (m_Joints[i].alive && (m_Joints[i].desc.bodyA == actor || m_Joints[i].desc.bodyB == actor))
            RemoveJoint(JointId(i));
    body->alive = false;
    body->shapes.clear();
    m_FreeBodies.push_back(actor);
    // The id goes back to the free list, so it must also leave the last step's list of moved
    // actors; otherwise a new actor in the same slot would appear to have moved.
    m_Moved.erase(std::remove(m_Moved.begin(), m_Moved.end(), actor), m_Moved.end());
}

// The common check for an actor id: negative, out of range or dead gives null. Callers that change
// a body test for this and do nothing.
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
    // This is a jump: velocities stay as they are, and a kinematic target that is still pending
    // will replace this pose in the next Step.
    body->pose = {pose.position, Normalize(pose.rotation)};
    for (ShapeId shape : body->shapes)
        UpdateShapeBounds(shape);
    // The tree's nodes hold copies of static bounds and go stale with the move. Other shapes are
    // listed by id only, so updating their own bounds is enough.
    if (worldlocal::IsStaticKind(body->kind))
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
    // Changing between static and another kind moves the body's shapes between the node tree and
    // the flat list, which only a rebuild does.
    MarkTreeDirty();
}

void World::SetMass(ActorId actor, float mass)
{
    Body* body = GetBody(actor);
    if (body == nullptr || !std::isfinite(mass))
        return;
    // Zero and negative masses become 1e-7, so the divisions by mass in AddForce and Step have a
    // usable divisor. NaN is refused above because clamp would let it through.
    body->mass = std::clamp(mass, 1e-7f, 1e9f);
    RecomputeMassProperties(actor);
}

// Only the first non-trigger shape counts; the loop stops there and takes its local position as
// centre of mass. The starting value is a sphere of radius 0.5 (0.25 is the radius squared), and
// it also stays in place for convex and mesh shapes.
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
            // The box formula wants full side lengths, hence the doubling. A unit cube of mass 12
            // gives (1 + 1) * 12 / 12 = 2 on each axis.
            const Vector3f s = desc.halfExtents * 2.0f;
            inertia = Vector3f(s.y * s.y + s.z * s.z, s.x * s.x + s.z * s.z, s.x * s.x + s.y * s.y) * (m / 12.0f);
        }
        else if (desc.kind == ShapeKind::kSphere)
            inertia = Vector3f::one * (0.4f * m * desc.radius * desc.radius);
        else if (desc.kind == ShapeKind::kCapsule)
        {
            // The straight part is treated as a cylinder carrying the whole mass, with an extra
            // term across the axis for the round ends. Mass 12, radius 1 and half height 1 give 7
            // + 2.4 = 9.4 across and 6 along. ValidDesc keeps the axis within 0 to 2, so it can
            // index the vector.
            const float r = desc.radius, h = desc.halfHeight * 2.0f;
            const float across = m * (3.0f * r * r + h * h) / 12.0f + 0.4f * m * r * r * 0.5f;
            const float along = 0.5f * m * r * r;
            inertia = Vector3f(across, across, across);
            inertia[desc.axis] = along;
        }
        body->centerOfMass = desc.local.position;
        break;
    }
    // Very small shapes would give an inertia near 0; the floor keeps its inverse finite.
    for (int axis = 0; axis < 3; ++axis)
        inertia[axis] = std::max(inertia[axis], 1e-7f);
    body->inertia = inertia;
}

void World::AddForce(ActorId actor, const Vector3f& force, ForceMode mode)
{
    Body* body = GetBody(actor);
    if (body == nullptr || body->kind != ActorKind::kDynamic || !IsFinite(force))
        return;
    // Force and acceleration are gathered until the next Step, which multiplies them by dt and
    // clears them; impulse and velocity change alter the velocity at once. For mass 2 and a value
    // of 10, kForce adds 0.1 over a step of 0.02 before drag, while kImpulse adds 5 immediately.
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
            // The inertia is stored per local axis, so the world-space torque is turned into the
            // body's frame, scaled there and turned back. Step applies the inverse inertia later,
            // which leaves the requested angular acceleration.
            const Vector3f local = RotateVectorByQuat(Conjugate(body->pose.rotation), torque);
            body->torque = body->torque + RotateVectorByQuat(body->pose.rotation, Scale(local, body->inertia));
            break;
        }
        case ForceMode::kImpulse:
            body->angularVelocity = body->angularVelocity + worldlocal::InverseInertiaTimes(*body, torque);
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
    // The lever runs from the centre of mass, not from the body's origin, so a force through that
    // centre causes no spin. A force of (0, 10, 0) applied 2 units along x gives a torque of (0,
    // 0, 20).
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
    // The spin adds to the velocity in proportion to the distance from the centre of mass; at the
    // centre itself only the linear velocity remains.
    return body->linearVelocity + Cross(body->angularVelocity, worldPoint - GetWorldCenterOfMass(actor));
}

void World::WakeUp(ActorId actor)
{
    if (Body* body = GetBody(actor))
    {
        body->sleeping = false;
        // Clearing the timer as well gives the body a full new rest period before Step may put it
        // to sleep again.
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
    // The slot needs no reset here, because RemoveShape and RemoveActor reset it before freeing
    // the id. The actor and alive flag must be set before UpdateShapeBounds, which finds the pose
    // through GetShape; otherwise the bounds would be those of a default pose.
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
    // Each key holds one shape id in its low and one in its high 32 bits. Pairs naming this shape
    // are dropped because the id will be reused.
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
    // The id, the owning actor and the ignored pairs survive the change. Bounds, mass properties
    // and the tree depend on the description and are brought up to date below.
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
    // The shape's local pose is relative to its body. A dead shape or body yields a default pose
    // instead of an error.
    return body != nullptr ? Compose(body->pose, shape->desc.local) : Pose();
}

// Indexes the slot without checking, so callers must pass a valid id. The bounds have to be
// refreshed whenever the body's pose or the shape's description changes.
void World::UpdateShapeBounds(ShapeId id)
{
    Shape& shape = m_Shapes[size_t(id)];
    const PosedShape posed{&shape.desc, GetShapeWorldPose(id)};
    ShapeBounds(posed, shape.boundsMin, shape.boundsMax);
}

// Takes points in the shape's local space and only ever widens the bounds. The widening lasts
// until the next UpdateShapeBounds, which computes them from the description again, for example
// after SetActorPose or when a Step moves the body.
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

void World::SetShapeContactOffset(ShapeId id, float offset)
{
    if (id < 0 || size_t(id) >= m_Shapes.size() || !m_Shapes[size_t(id)].alive || std::isnan(offset))
        return;
    Shape& shape = m_Shapes[size_t(id)];
    shape.desc.contactOffset = offset;
    WakeUp(shape.actor);
}

float World::GetShapeContactOffset(ShapeId id) const
{
    const Shape* shape = GetShape(id);
    const float own = shape != nullptr ? shape->desc.contactOffset : 0.0f;
    // An offset of 0 or less means that the world's setting applies, and the result is at least
    // 1e-4. With a setting of 0.01, an own value of 0 gives 0.01 and one of 0.00001 gives 0.0001.
    return std::max(own > 0.0f ? own : settings.contactOffset, 1e-4f);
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
    // Both layers' masks are written so that the table stays symmetric and GetLayerCollision
    // answers the same in either order.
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
    // A sleeping body is not integrated, so one resting on a layer that no longer collides would
    // hang in place unless woken.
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
    const uint64_t key = worldlocal::PairKey(a, b);
    // The list is kept sorted and free of duplicates: lower_bound gives both the place to insert
    // and the test for presence. IsPairIgnored's binary search depends on that order.
    const auto at = std::lower_bound(m_IgnoredPairs.begin(), m_IgnoredPairs.end(), key);
    const bool present = at != m_IgnoredPairs.end() && *at == key;
    if (ignored && !present)
        m_IgnoredPairs.insert(at, key);
    else if (!ignored && present)
        m_IgnoredPairs.erase(at);
}

bool World::IsPairIgnored(ShapeId a, ShapeId b) const
{
    return std::binary_search(m_IgnoredPairs.begin(), m_IgnoredPairs.end(), worldlocal::PairKey(a, b));
}

bool World::PassesFilter(const Shape& shape, const QueryFilter& filter) const
{
    if ((filter.layerMask & (1u << uint32_t(shape.desc.layer))) == 0)
        return false;
    // Interaction 1 always rejects triggers and 2 always accepts them; any other value leaves it
    // to the world's queriesHitTriggers.
    if (shape.desc.trigger)
    {
        if (filter.triggerInteraction == 1)
            return false;
        if (filter.triggerInteraction != 2 && !settings.queriesHitTriggers)
            return false;
    }
    return true;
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
        // The body is indexed without a check, which works because RemoveActor resets a body's
        // shapes along with it, so a living shape has a living owner.
        if (worldlocal::IsStaticKind(m_Bodies[size_t(shape.actor)].kind))
            tree.shapes.push_back(ShapeId(i));
        else
            tree.moving.push_back(ShapeId(i));
    }
    // Cleared before the early return, so a world without static shapes is not rebuilt again and
    // again. In that case the node list stays empty.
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
        // The bounds start inside out, with the minimum at the largest float and the maximum at
        // its negative, so the first shape replaces both.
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
        // Four shapes or fewer form a leaf, which refers to a contiguous run of tree.shapes. Later
        // splits reorder only their own ranges, so the run stays valid.
        if (range.count <= 4)
        {
            node.first = range.first;
            node.count = range.count;
            continue;
        }
        const Vector3f spread = centreMax - centreMin;
        // The axis comes from the spread of the centres rather than of the bounds, so one huge
        // shape does not decide the split.
        const int axis = spread.x >= spread.y && spread.x >= spread.z ? 0 : spread.y >= spread.z ? 1 : 2;
        const int32_t half = range.count / 2;
        const auto begin = tree.shapes.begin() + range.first;
        // Splits by count at the median: 10 shapes become 5 and 5, then 2 and 3 each. Both sides
        // shrink even if all centres coincide, so the loop ends. Comparing min + max orders by
        // centre without the halving, and the id breaks ties so the choice is definite.
        std::nth_element(begin, begin + half, begin + range.count, [&](ShapeId a, ShapeId b) {
            const Shape& sa = m_Shapes[size_t(a)];
            const Shape& sb = m_Shapes[size_t(b)];
            const float ca = sa.boundsMin[axis] + sa.boundsMax[axis], cb = sb.boundsMin[axis] + sb.boundsMax[axis];
            return ca < cb || (ca == cb && a < b);
        });
        const int32_t left = int32_t(tree.nodes.size());
        // Adding nodes can move the array and leave the reference taken above dangling, so the
        // children are written through the index instead.
        tree.nodes.push_back({});
        tree.nodes.push_back({});
        tree.nodes[size_t(range.node)].left = left;
        tree.nodes[size_t(range.node)].right = left + 1;
        stack.push_back({left + 1, range.first + half, range.count - half});
        stack.push_back({left, range.first, half});
    }
}

void World::Step(float dt)
{
    m_Moved.clear();
    m_ContactPairs.clear();
    m_ContactPoints.clear();
    m_TriggerPairs.clear();
    // Written as a negated comparison so that NaN is refused too. The last step's results are
    // already cleared at this point, so a refused step reports none.
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return;
    // Kinematic targets become velocities; forces and gravity act on awake bodies.
    for (Body& body : m_Bodies)
    {
        if (!body.alive)
            continue;
        if (body.kind == ActorKind::kKinematic && body.hasKinematicTarget)
        {
            // The velocity that covers the way to the target in this step lets the solver push
            // dynamic bodies along: 0.1 units in 0.02 seconds is 5 per second. The pose itself is
            // set to the target after solving.
            body.linearVelocity = (body.kinematicTarget.position - body.pose.position) / dt;
            body.angularVelocity = Vector3f::zero;
        }
        if (body.kind != ActorKind::kDynamic || body.sleeping)
            continue;
        Vector3f acceleration = body.force / body.mass;
        if (body.useGravity)
            acceleration = acceleration + settings.gravity;
        body.linearVelocity = body.linearVelocity + acceleration * dt;
        body.angularVelocity = body.angularVelocity + worldlocal::InverseInertiaTimes(body, body.torque) * dt;
        // Dividing by 1 + drag * dt slows the body without reversing it, however large the drag:
        // with drag 100 and dt 0.02 the factor is 1/3, where 1 - drag * dt would be -1.
        body.linearVelocity = body.linearVelocity * (1.0f / (1.0f + body.drag * dt));
        body.angularVelocity = body.angularVelocity * (1.0f / (1.0f + body.angularDrag * dt));
        body.force = Vector3f::zero;
        body.torque = Vector3f::zero;
        ApplyFreeze(body);
    }

    // The shapes of two bodies a joint ties together do not collide, unless it asks.
    m_JointedPairs.clear();
    // These keys are made of actor ids, unlike m_IgnoredPairs, which holds shape ids. A joint
    // without a second body has no pair to exclude, and a broken one lets its bodies collide
    // again.
    for (const JointState& joint : m_Joints)
        if (joint.alive && !joint.broken && !joint.desc.collideConnected && joint.desc.bodyB != kInvalidId)
            m_JointedPairs.push_back(worldlocal::PairKey(joint.desc.bodyA, joint.desc.bodyB));
    std::sort(m_JointedPairs.begin(), m_JointedPairs.end());
    std::vector<Contact> contacts;
    CollectContacts(contacts);
    // A contact with an awake body wakes a sleeping one.
    for (const Contact& contact : contacts)
    {
        Body& a = m_Bodies[size_t(contact.a)];
        Body& b = m_Bodies[size_t(contact.b)];
        // The limit is on the squared speed, so the other body must move faster than 0.001.
        // Velocities already include this step's forces and gravity.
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
        // There is one count for the whole world, the largest found: a single body asking for 20
        // makes all joints and contacts run 20 times.
        iterations = std::max(iterations, std::max(a.solverIterations, b.kind == ActorKind::kDynamic ? b.solverIterations : 1));
        contact.ra = contact.point - TransformPoint(a.pose, a.centerOfMass);
        contact.rb = contact.point - TransformPoint(b.pose, b.centerOfMass);
        // Gives the impulse that changes the relative velocity along n by one unit, counting both
        // bodies' linear and turning response. Two bodies of mass 1 hit through their centres have
        // k = 2 and a result of 0.5. If neither can move, k is 0 and so is the impulse.
        const auto massAlong = [&](const Vector3f& n) {
            float k = worldlocal::InverseMass(a) + Dot(Cross(worldlocal::InverseInertiaTimes(a, Cross(contact.ra, n)), contact.ra), n);
            k += worldlocal::InverseMass(b) + Dot(Cross(worldlocal::InverseInertiaTimes(b, Cross(contact.rb, n)), contact.rb), n);
            return k > 0.0f ? 1.0f / k : 0.0f;
        };
        contact.normalMass = massAlong(contact.normal);
        // The helper must not be parallel to the normal, or the cross product would vanish. If x
        // is 0.57 or more, y can be at most about 0.82, so the y axis is far enough away.
        const Vector3f helper = std::fabs(contact.normal.x) < 0.57f ? Vector3f::xAxis : Vector3f::yAxis;
        contact.tangents[0] = Normalize(Cross(contact.normal, helper));
        contact.tangents[1] = Cross(contact.normal, contact.tangents[0]);
        contact.tangentMass[0] = massAlong(contact.tangents[0]);
        contact.tangentMass[1] = massAlong(contact.tangents[1]);
        const Vector3f relative = (a.linearVelocity + Cross(a.angularVelocity, contact.ra)) - (b.linearVelocity + Cross(b.angularVelocity, contact.rb));
        // The normal points from b towards a, so a negative value means the bodies are closing in.
        const float approach = Dot(relative, contact.normal);
        const float slop = 0.0005f;
        const float maxPush = std::min(a.maxDepenetrationVelocity, 10.0f);
        // The bias is the separating speed the solver aims for. It removes a fifth of the depth
        // beyond the slop per step: depth 0.0105 at dt 0.02 gives 0.1. The cap keeps deep overlaps
        // from being thrown apart.
        contact.bias = std::min(0.2f / dt * std::max(contact.depth - slop, 0.0f), maxPush);
        // A negative depth is a gap, and the bias becomes the closing speed that just uses it up:
        // a gap of 0.01 at dt 0.02 allows -0.5. Slower approaches get no impulse, since the sum is
        // clamped at 0.
        if (contact.depth < 0.0f)
            contact.bias = contact.depth / dt; // speculative: may close the gap, no more
        // Only impacts faster than the threshold bounce, so slow contacts can settle. Closing at 4
        // with restitution 0.5 asks for a separating speed of 2. This must be read before the
        // solver removes the approach speed.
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
        // Each solve works on the velocities left by the one before, so repetition brings them
        // into agreement. Contacts come after joints and have the last word in each round.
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
            // The running total is clamped, not the single impulse, so a later round can take back
            // an earlier push without ever pulling the bodies together. With a total of 3 and an
            // impulse of -5, the total becomes 0 and -3 is applied.
            const float accumulated = std::max(contact.normalImpulse + impulse, 0.0f);
            impulse = accumulated - contact.normalImpulse;
            contact.normalImpulse = accumulated;
            worldlocal::ApplyImpulse(a, contact.normal * impulse, contact.ra);
            worldlocal::ApplyImpulse(b, contact.normal * -impulse, contact.rb);
            // Friction is bounded by the normal impulse just updated, for each tangent separately:
            // friction 0.5 and a normal impulse of 4 allow -2 to 2 on either one.
            const float limit = contact.friction * contact.normalImpulse;
            for (int t = 0; t < 2; ++t)
            {
                const float vt = Dot(relativeVelocity(), contact.tangents[t]);
                float tangentImpulse = -contact.tangentMass[t] * vt;
                const float total = std::clamp(contact.tangentImpulse[t] + tangentImpulse, -limit, limit);
                tangentImpulse = total - contact.tangentImpulse[t];
                contact.tangentImpulse[t] = total;
                worldlocal::ApplyImpulse(a, contact.tangents[t] * tangentImpulse, contact.ra);
                worldlocal::ApplyImpulse(b, contact.tangents[t] * -tangentImpulse, contact.rb);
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
            // The target is taken exactly instead of being integrated, which avoids drift and also
            // sets the rotation. It is used once, and the velocity is cleared so the body counts
            // as resting in a step without a new target.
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
            // The body turns about its centre of mass, so that point is moved first and the origin
            // is worked out from it with the new rotation.
            const Vector3f centre = TransformPoint(body.pose, body.centerOfMass);
            const Vector3f newCentre = centre + body.linearVelocity * dt;
            const Vector3f& w = body.angularVelocity;
            Quaternionf spin(w.x, w.y, w.z, 0.0f);
            // First-order step of the rotation: half the spin times the current rotation, times
            // dt. This lengthens the quaternion slightly, hence the normalization that follows.
            Quaternionf rotation = body.pose.rotation + (spin * body.pose.rotation) * (0.5f * dt);
            rotation = Normalize(rotation);
            body.pose.rotation = rotation;
            body.pose.position = newCentre - RotateVectorByQuat(rotation, body.centerOfMass);
            // The measure leaves out the mass, so light and heavy bodies fall asleep alike; a
            // speed of 0.1 without spin gives 0.005. It must stay below the threshold for 0.4
            // seconds in a row, about 20 steps of 0.02, and one step at or above it restarts the
            // timer.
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
        // The bounds follow the new pose. The tree needs no rebuild, since static bodies were
        // skipped and the others are not held in its nodes.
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
        // Measured after the joints are finished and projected, so the angle matches the final
        // poses. The factor turns radians into degrees; with no second body the velocity is that
        // of a alone.
        worldlocal::MeasureJointRotation(joint, *a, b, axes, angles);
        joint.angle = angles[0] * 57.29578f;
        joint.velocity = Dot(a->angularVelocity - (b != nullptr ? b->angularVelocity : Vector3f::zero), axes[0]) * 57.29578f;
    }
    // Runs last, when the poses and shape bounds of this step are up to date.
    CollectTriggerPairs();
}
} // namespace physics
