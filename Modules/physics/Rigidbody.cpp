/*
 * Ties a GameObject to an actor in the physics world and adds steady forces through ConstantForce.
 * The members of Rigidbody are the lasting copy of its settings: EnsureActor creates the actor and
 * ApplySettings pushes them into it, while ReleaseActor saves the velocities and takes the actor
 * away. Without an actor, setters of settings and velocities still store their values, but forces
 * and pose changes do nothing. Poses travel both ways, from the body to the Transform after
 * simulation or interpolation and back when the Transform has been moved. Wheels need separate
 * care, because they can sit on descendants and share a vehicle.
 */
#include "Modules/physics/Rigidbody.h"

#include "Modules/physics/Collider.h"
#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/VehiclesModuleInterface.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace physics
{
TypeRecord Rigidbody::s_TypeRecord;
TypeRecord ConstantForce::s_TypeRecord;

namespace
{
void LogRotationError(int32_t instanceID)
{
    LogMessage("Rotation quaternions must be unit length.", 0, "", __LINE__, 0x1, instanceID);
}

// Modes 0, 3 and 4 and unknown numbers all become a plain force, so a bad mode still pushes the
// body and is not rejected.
ForceMode ToForceMode(int32_t mode)
{
    switch (mode)
    {
        case 1:
            return ForceMode::kImpulse;
        case 2:
            return ForceMode::kVelocityChange;
        case 5:
            return ForceMode::kAcceleration;
        default:
            return ForceMode::kForce;
    }
}

// The colliders of the GameObject move onto (or off) its body.
void ReattachColliders(GameObject* gameObject)
{
    if (gameObject == nullptr)
        return;
    for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Component* component = gameObject->GetComponentAtIndex(i);
        if (component != nullptr && component->GetType()->IsDerivedFrom(&Collider::s_TypeRecord))
            static_cast<Collider*>(component)->ReattachToBody();
    }
}

// Below the GameObject, the colliders that join an ancestor's body find theirs again.
void ReattachDescendantColliders(const Transform& transform)
{
    // Only the children are searched, since the GameObject's own colliders are handled by
    // ReattachColliders. The walk goes on through the full depth, and each collider decides in
    // ReattachToBody which body it belongs to.
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
    {
        const Transform& child = transform.GetChild(c);
        if (GameObject* gameObject = child.GetGameObjectPtr())
            for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
            {
                Component* component = gameObject->GetComponentAtIndex(i);
                if (component != nullptr && component->GetType()->IsDerivedFrom(&Collider::s_TypeRecord) &&
                    static_cast<Collider*>(component)->JoinsAncestorBodies())
                    static_cast<Collider*>(component)->ReattachToBody();
            }
        ReattachDescendantColliders(child);
    }
}

// Set while ReleaseActor detaches colliders. EnsureActor does nothing meanwhile, so a collider
// looking for a body can't bring back the actor that is being removed. The flag is shared by all
// Rigidbody objects, not kept per body.
bool s_Releasing = false;
} // namespace

Rigidbody::Rigidbody(MemoryLabel label, CreationMode mode) : Component(label, mode) {}

Rigidbody::~Rigidbody()
{
    ReleaseWheels();
    // The buffer is given back with free, so whoever fills this pointer must allocate it with
    // malloc or its relatives, not with new.
    std::free(m_WheelQueryResults);
    m_WheelQueryResults = nullptr;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
    {
        // After ReleaseActor the id is already invalid and only the manager's entry is left to
        // drop. This branch serves a body destroyed while it still holds its actor.
        if (m_Actor != kInvalidId)
            manager->GetWorld().RemoveActor(m_Actor);
        manager->RemoveBody(this);
    }
    m_Actor = kInvalidId;
}

template<class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(Rigidbody)

Body* Rigidbody::GetBody() const
{
    // The body is looked up by id on each call. Callers take null to mean that there is no actor
    // and fall back to stored values or do nothing.
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr ? manager->GetWorld().GetBody(m_Actor) : nullptr;
}

void Rigidbody::Awake(int32_t mode)
{
    Component::Awake(mode);
    if (m_GameObject != nullptr && m_GameObject->IsActive())
    {
        // The actor must exist before the colliders are reattached, or they would find no body to
        // put their shapes on.
        EnsureActor();
        ReattachColliders(m_GameObject);
        if (const Transform* transform = m_GameObject->GetTransformPtr())
            ReattachDescendantColliders(*transform);
    }
}

void Rigidbody::Deactivate(int32_t mode)
{
    // A body that goes while its GameObject stays active (its removal) hands its wheels
    // on; a deactivated hierarchy takes them along.
    const bool stillActive = m_GameObject != nullptr && m_GameObject->IsActive();
    Component::Deactivate(mode);
    ReleaseActor(stillActive);
}

void Rigidbody::OnWillDestroy()
{
    // If Deactivate has already released the actor, this call ends at the first test in
    // ReleaseActor, so the two can follow each other.
    ReleaseActor(true);
}

void Rigidbody::EnsureActor()
{
    // Does nothing when an actor exists, so it can be called again at will. An inactive GameObject
    // gets none, and Awake asks again once it is active.
    if (m_Actor != kInvalidId || s_Releasing || m_GameObject == nullptr || !m_GameObject->IsActive())
        return;
    const Transform* transform = m_GameObject->GetTransformPtr();
    if (transform == nullptr)
        return;
    PhysicsManager& manager = GetPhysicsManager();
    manager.AddBody(this);
    World& world = manager.GetWorld();
    m_Actor = world.AddActor(m_IsKinematic ? ActorKind::kKinematic : ActorKind::kDynamic,
        {transform->GetPosition(), NormalizeSafe(transform->GetRotation())}, this);
    if (m_Actor == kInvalidId)
        return;
    ApplySettings();
    if (Body* body = GetBody())
    {
        // Restores the velocities that ReleaseActor saved or that were set while there was no
        // actor. A body deactivated while falling at (0, -5, 0) therefore starts again at (0, -5,
        // 0).
        body->linearVelocity = m_Velocity;
        body->angularVelocity = m_AngularVelocity;
    }
}

namespace
{
// The wheels at or below the transform that hold the body without a slot in its vehicle
// (refused by a full vehicle): they keep the body they tried, so they must let it go too.
void CollectRefusedWheels(const Transform& transform, const Rigidbody* body, std::vector<Collider*>& wheels)
{
    if (const GameObject* gameObject = transform.GetGameObjectPtr())
        for (int32_t i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Component* component = gameObject->GetComponentAtIndex(i);
            if (component == nullptr || !component->GetType()->IsDerivedFrom(&Collider::s_TypeRecord))
                continue;
            Collider* collider = static_cast<Collider*>(component);
            // The search for duplicates matters because the list already holds the wheels taken
            // from vehicle slots, and a second entry would be cleaned up and created twice. The
            // test on the body leaves out wheels below this Transform that belong to another
            // Rigidbody.
            if (collider->JoinsAncestorBodies() && collider->GetRigidbody() == body &&
                std::find(wheels.begin(), wheels.end(), collider) == wheels.end())
                wheels.push_back(collider);
        }
    for (size_t c = 0; c < transform.GetChildrenCount(); ++c)
        CollectRefusedWheels(transform.GetChild(c), body, wheels);
}
} // namespace

// Works in two passes: every collected wheel is cleaned up before the first is created again, so
// no new wheel is built while old ones still hold this body. With rebuild false the wheels stay
// detached.
void Rigidbody::ReleaseWheels(bool rebuild, bool refusedToo)
{
    VehiclesModuleInterface* vehicles = GetVehiclesModule();
    // Collected first: the last wheel's leaving releases the vehicle.
    std::vector<Collider*> wheels;
    if (m_Vehicle != nullptr && vehicles != nullptr)
    {
        const int slots = vehicles->GetWheelSlotCount(m_Vehicle);
        for (int slot = 0; slot < slots; ++slot)
            if (Collider* wheel = vehicles->GetWheelCollider(m_Vehicle, slot))
                wheels.push_back(wheel);
    }
    // Only while the hierarchy is whole: the destructor may run amid its destruction.
    if (refusedToo && m_GameObject != nullptr)
        if (const Transform* transform = m_GameObject->GetTransformPtr())
            CollectRefusedWheels(*transform, this, wheels);
    for (Collider* wheel : wheels)
        wheel->Cleanup();
    if (!rebuild)
        return;
    for (Collider* wheel : wheels)
    {
        GameObject* gameObject = wheel->GetGameObjectPtr();
        // A wheel that is inactive or disabled stays cleaned up, since it would not have a shape
        // in the normal course either.
        if (gameObject != nullptr && gameObject->IsActive() && wheel->GetEnabled())
            wheel->Create(this);
    }
}

void Rigidbody::ReleaseActor(bool rebuild)
{
    // This test makes repeated releases harmless, and it keeps the stored velocities from being
    // touched when no actor is there.
    if (m_Actor == kInvalidId)
        return;
    // Wheels go first, while m_Actor is still valid and GetBody still answers.
    ReleaseWheels(rebuild, true);
    if (const Body* body = GetBody())
    {
        // The velocities must be read before m_Actor is cleared, because GetBody finds the body
        // through that id.
        m_Velocity = body->linearVelocity;
        m_AngularVelocity = body->angularVelocity;
    }
    // The colliders leave the body first so that none keeps a shape of a removed actor.
    s_Releasing = true;
    // The local copy keeps the id for RemoveActor at the end. Clearing the member now makes this
    // Rigidbody count as having no actor while its colliders look for a new home.
    const ActorId actor = m_Actor;
    m_Actor = kInvalidId;
    for (int32_t i = 0; m_GameObject != nullptr && i < m_GameObject->GetComponentCount(); ++i)
    {
        Component* component = m_GameObject->GetComponentAtIndex(i);
        if (component != nullptr && component->GetType()->IsDerivedFrom(&Collider::s_TypeRecord))
        {
            Collider* collider = static_cast<Collider*>(component);
            // Colliders on the same GameObject that hold another body, or none, are left alone.
            if (collider->GetRigidbody() == this)
                collider->ReattachToBody();
        }
    }
    s_Releasing = false;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
    {
        manager->GetWorld().RemoveActor(actor);
        manager->RemoveBody(this);
    }
}

// Pushes the whole set of settings each time, whichever one changed. With no actor it returns at
// once, and the members wait until EnsureActor calls it for a new one.
void Rigidbody::ApplySettings()
{
    Body* body = GetBody();
    if (body == nullptr)
        return;
    World& world = GetPhysicsManager().GetWorld();
    body->drag = m_Drag;
    body->angularDrag = m_AngularDrag;
    body->useGravity = m_UseGravity;
    body->detectCollisions = m_DetectCollisions;
    body->constraints = uint32_t(m_Constraints);
    body->maxAngularVelocity = m_MaxAngularVelocity;
    body->maxDepenetrationVelocity = m_MaxDepenetrationVelocity;
    body->sleepThreshold = m_SleepThreshold;
    body->solverIterations = m_SolverIterations;
    body->solverVelocityIterations = m_SolverVelocityIterations;
    world.SetActorKind(m_Actor, m_IsKinematic ? ActorKind::kKinematic : ActorKind::kDynamic);
    world.SetMass(m_Actor, m_Mass);
    // The explicit centre and inertia are written after SetActorKind and SetMass, so they stand
    // whatever those calls put in the same fields. Without the explicit flags the body keeps the
    // values the world gave it.
    if (m_ExplicitCenterOfMass)
        body->centerOfMass = m_CenterOfMass;
    if (m_ExplicitInertia)
        body->inertia = m_Inertia;
    // The vehicle holds its own split of the mass over the wheels, which would go stale if only
    // the body were told.
    if (m_Vehicle != nullptr)
        if (VehiclesModuleInterface* vehicles = GetVehiclesModule())
            vehicles->UpdateSprungMasses(m_Vehicle, m_Mass);
}

void Rigidbody::SetMass(float mass)
{
    if (!std::isfinite(mass))
        return;
    // The lower limit keeps the mass above zero: 0 or a negative value becomes 1e-7. NaN and
    // infinity were turned away above, as clamp can't repair NaN.
    m_Mass = std::clamp(mass, 1e-7f, 1e9f);
    ApplySettings();
}

void Rigidbody::SetDensity(float density)
{
    Body* body = GetBody();
    // The negated comparison also catches NaN, which a test for density <= 0 would let through.
    if (body == nullptr || !(density > 0.0f) || !std::isfinite(density))
        return;
    // Mass from the volume of the solid shapes.
    const World& world = GetPhysicsManager().GetWorld();
    float volume = 0.0f;
    for (ShapeId id : body->shapes)
    {
        const ShapeDesc& desc = world.GetShape(id)->desc;
        // Triggers add no volume, and neither do shapes of kinds not listed below. If nothing adds
        // up, the mass stays as it was.
        if (desc.trigger)
            continue;
        // Extents are halves, hence the 8: half extents (0.5, 1, 0.5) give a volume of 2, and a
        // density of 3 then makes the mass 6. A capsule is a full sphere for its two caps plus a
        // cylinder of length 2 * halfHeight. Overlapping shapes are counted in full each.
        if (desc.kind == ShapeKind::kBox)
            volume += 8.0f * desc.halfExtents.x * desc.halfExtents.y * desc.halfExtents.z;
        else if (desc.kind == ShapeKind::kSphere)
            volume += 4.18879f * desc.radius * desc.radius * desc.radius;
        else if (desc.kind == ShapeKind::kCapsule)
            volume += 4.18879f * desc.radius * desc.radius * desc.radius + 3.14159265f * desc.radius * desc.radius * desc.halfHeight * 2.0f;
    }
    if (volume > 0.0f)
        SetMass(volume * density);
}

// Each generated setter stores the value first and then pushes the settings, so a value set
// without an actor is kept for the next one.
#define QUARN_RIGIDBODY_SETTER(Name, member, Type)  \
    void Rigidbody::Set##Name(Type value)           \
    {                                               \
        member = value;                             \
        ApplySettings();                            \
    }
QUARN_RIGIDBODY_SETTER(Drag, m_Drag, float)
QUARN_RIGIDBODY_SETTER(AngularDrag, m_AngularDrag, float)
QUARN_RIGIDBODY_SETTER(UseGravity, m_UseGravity, bool)
QUARN_RIGIDBODY_SETTER(DetectCollisions, m_DetectCollisions, bool)
QUARN_RIGIDBODY_SETTER(Constraints, m_Constraints, int32_t)
QUARN_RIGIDBODY_SETTER(MaxAngularVelocity, m_MaxAngularVelocity, float)
QUARN_RIGIDBODY_SETTER(MaxDepenetrationVelocity, m_MaxDepenetrationVelocity, float)
QUARN_RIGIDBODY_SETTER(SleepThreshold, m_SleepThreshold, float)
#undef QUARN_RIGIDBODY_SETTER

void Rigidbody::SetIsKinematic(bool value)
{
    // The kind is switched on the existing actor through ApplySettings, so m_Actor keeps its id.
    m_IsKinematic = value;
    ApplySettings();
}

void Rigidbody::SetFreezeRotation(bool value)
{
    // 0x70 covers bits 4 to 6, and the other constraint bits survive both ways: 0x02 becomes 0x72
    // when frozen and 0x02 again when released.
    SetConstraints(value ? (m_Constraints | 0x70) : (m_Constraints & ~0x70));
}

void Rigidbody::SetInterpolation(int32_t mode)
{
    m_Interpolation = mode;
    // The manager only learns whether the mode is zero. Which mode it is matters later, in
    // WriteInterpolatedPose.
    GetPhysicsManager().SetInterpolated(this, mode != 0);
}

void Rigidbody::SetSolverIterations(int32_t value)
{
    m_SolverIterations = std::clamp(value, 1, 255);
    ApplySettings();
}

void Rigidbody::SetSolverVelocityIterations(int32_t value)
{
    m_SolverVelocityIterations = std::clamp(value, 1, 255);
    ApplySettings();
}

Vector3f Rigidbody::GetVelocity() const
{
    // While an actor exists its body holds the current value, which the simulation changes. The
    // member is only brought up to date by SetVelocity and on release.
    const Body* body = GetBody();
    return body != nullptr ? body->linearVelocity : m_Velocity;
}

void Rigidbody::SetVelocity(const Vector3f& velocity)
{
    if (!IsFinite(velocity))
        return;
    m_Velocity = velocity;
    // A kinematic body keeps its own velocity and sleep state, and only the stored member changes.
    // A dynamic one is woken, since a sleeping body would otherwise not act on its new velocity.
    if (Body* body = GetBody(); body != nullptr && body->kind == ActorKind::kDynamic)
    {
        body->linearVelocity = velocity;
        GetPhysicsManager().GetWorld().WakeUp(m_Actor);
    }
}

Vector3f Rigidbody::GetAngularVelocity() const
{
    const Body* body = GetBody();
    return body != nullptr ? body->angularVelocity : m_AngularVelocity;
}

void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
    if (!IsFinite(velocity))
        return;
    m_AngularVelocity = velocity;
    if (Body* body = GetBody(); body != nullptr && body->kind == ActorKind::kDynamic)
    {
        body->angularVelocity = velocity;
        GetPhysicsManager().GetWorld().WakeUp(m_Actor);
    }
}

Vector3f Rigidbody::GetPosition() const
{
    // The body's pose comes first because the Transform may hold an interpolated pose, which
    // differs from the simulated one.
    if (const Body* body = GetBody())
        return body->pose.position;
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

void Rigidbody::SetPosition(const Vector3f& position)
{
    Body* body = GetBody();
    if (body == nullptr)
        return;
    // Places the body at once, for kinematic bodies too, where MovePosition would set a target
    // instead.
    GetPhysicsManager().GetWorld().SetActorPose(m_Actor, {position, body->pose.rotation});
}

Quaternionf Rigidbody::GetRotation() const
{
    if (const Body* body = GetBody())
        return body->pose.rotation;
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    return transform != nullptr ? transform->GetRotation() : Quaternionf::identity;
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
    if (!IsUnitQuaternion(rotation))
    {
        LogRotationError(GetInstanceID());
        return;
    }
    if (Body* body = GetBody())
        GetPhysicsManager().GetWorld().SetActorPose(m_Actor, {body->pose.position, rotation});
}

void Rigidbody::MovePosition(const Vector3f& position)
{
    Body* body = GetBody();
    if (body == nullptr || !IsFinite(position))
        return;
    if (body->kind == ActorKind::kKinematic)
    {
        // The first move seeds the target with the present pose, so MovePosition alone keeps the
        // rotation. While the target is pending, a following MoveRotation changes only its
        // rotation and both moves are kept.
        if (!body->hasKinematicTarget)
            body->kinematicTarget = body->pose;
        body->kinematicTarget.position = position;
        body->hasKinematicTarget = true;
        return;
    }
    GetPhysicsManager().GetWorld().SetActorPose(m_Actor, {position, body->pose.rotation});
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
    if (!IsUnitQuaternion(rotation))
    {
        LogRotationError(GetInstanceID());
        return;
    }
    Body* body = GetBody();
    if (body == nullptr)
        return;
    if (body->kind == ActorKind::kKinematic)
    {
        if (!body->hasKinematicTarget)
            body->kinematicTarget = body->pose;
        // The unit check allows a small error in length, and normalizing removes it from the
        // target.
        body->kinematicTarget.rotation = Normalize(rotation);
        body->hasKinematicTarget = true;
        return;
    }
    GetPhysicsManager().GetWorld().SetActorPose(m_Actor, {body->pose.position, rotation});
}

Vector3f Rigidbody::GetCenterOfMass() const
{
    const Body* body = GetBody();
    return body != nullptr ? body->centerOfMass : m_CenterOfMass;
}

void Rigidbody::SetCenterOfMass(const Vector3f& center)
{
    if (!IsFinite(center))
        return;
    m_CenterOfMass = center;
    m_ExplicitCenterOfMass = true;
    ApplySettings();
}

void Rigidbody::ResetCenterOfMass()
{
    // The flag must drop before ApplySettings runs, or the old centre would be written back.
    // ApplySettings is still needed after the recompute, to restore an explicit inertia that it
    // may have replaced.
    m_ExplicitCenterOfMass = false;
    m_CenterOfMass = Vector3f::zero;
    if (GetBody() != nullptr)
        GetPhysicsManager().GetWorld().RecomputeMassProperties(m_Actor);
    ApplySettings();
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr && GetBody() != nullptr ? manager->GetWorld().GetWorldCenterOfMass(m_Actor) : GetPosition();
}

Vector3f Rigidbody::GetInertiaTensor() const
{
    const Body* body = GetBody();
    return body != nullptr ? body->inertia : m_Inertia;
}

void Rigidbody::SetInertiaTensor(const Vector3f& tensor)
{
    // The comparisons are negated as a group so that NaN fails them, while infinity passes them
    // and needs the IsFinite test. A rejected tensor leaves the old one in force.
    if (!(tensor.x > 1.1920929e-07f && tensor.y > 1.1920929e-07f && tensor.z > 1.1920929e-07f) || !IsFinite(tensor))
    {
        LogMessage("Inertia tensor must be larger then zero in all coordinates.", 0, "", __LINE__, 0x1, GetInstanceID());
        return;
    }
    m_Inertia = tensor;
    m_ExplicitInertia = true;
    ApplySettings();
}

void Rigidbody::ResetInertiaTensor()
{
    m_ExplicitInertia = false;
    if (GetBody() != nullptr)
        GetPhysicsManager().GetWorld().RecomputeMassProperties(m_Actor);
    // Puts back an explicit centre of mass, and an explicit one only, after the recompute.
    ApplySettings();
}

void Rigidbody::AddForce(const Vector3f& force, int32_t mode)
{
    if (GetBody() != nullptr)
        GetPhysicsManager().GetWorld().AddForce(m_Actor, force, ToForceMode(mode));
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int32_t mode)
{
    // Turns the force from the body's axes into the world's. For a body turned a quarter about y,
    // a local (0, 0, 1) becomes (1, 0, 0) in the world.
    AddForce(RotateVectorByQuat(GetRotation(), force), mode);
}

void Rigidbody::AddTorque(const Vector3f& torque, int32_t mode)
{
    if (GetBody() != nullptr)
        GetPhysicsManager().GetWorld().AddTorque(m_Actor, torque, ToForceMode(mode));
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int32_t mode)
{
    AddTorque(RotateVectorByQuat(GetRotation(), torque), mode);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int32_t mode)
{
    if (GetBody() != nullptr)
        GetPhysicsManager().GetWorld().AddForceAtPosition(m_Actor, force, position, ToForceMode(mode));
}

void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int32_t mode)
{
    if (GetBody() == nullptr || !std::isfinite(force) || !IsFinite(position))
        return;
    const Vector3f centre = GetWorldCenterOfMass();
    // Lowering the origin tilts the push upwards, but also lengthens the distance used for range
    // and falloff. With the blast 3 units to the side, a modifier of 4, radius 10 and force 100,
    // the offset is (3, 4, 0), the distance 5 and the falloff 0.5, so the force is (30, 40, 0).
    const Vector3f origin = position - Vector3f(0.0f, upwardsModifier, 0.0f);
    Vector3f toBody = centre - origin;
    const float distance = Magnitude(toBody);
    if (radius > 0.0f && distance > radius)
        return;
    // A body exactly at the origin has no direction of its own and is pushed straight up.
    toBody = NormalizeSafe(toBody, Vector3f::yAxis);
    // The push fades linearly to zero at the radius. A radius of 0 or less means no range limit
    // and full force at any distance.
    const float falloff = radius > 0.0f ? 1.0f - distance / radius : 1.0f;
    AddForceAtPosition(toBody * (force * falloff), centre, mode);
}

Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const
{
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr ? manager->GetWorld().GetPointVelocity(m_Actor, worldPoint) : Vector3f::zero;
}

Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& localPoint) const
{
    // The local point is measured from the body's position, not its centre of mass, and the
    // Transform's scale is not applied.
    return GetPointVelocity(GetPosition() + RotateVectorByQuat(GetRotation(), localPoint));
}

void Rigidbody::ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& distance) const
{
    const Body* body = GetBody();
    closest = point;
    // Without an actor or shapes the caller gets its own point back with FLT_MAX, which tells this
    // case apart from a point inside the bounds, where the distance is 0.
    distance = FLT_MAX;
    if (body == nullptr || body->shapes.empty())
        return;
    const World& world = GetPhysicsManager().GetWorld();
    // Starts with an inverted box so that the first shape's bounds replace it whole. Trigger
    // shapes count as well.
    Vector3f boundsMin(FLT_MAX, FLT_MAX, FLT_MAX), boundsMax = -boundsMin;
    for (ShapeId id : body->shapes)
    {
        boundsMin = Min(boundsMin, world.GetShape(id)->boundsMin);
        boundsMax = Max(boundsMax, world.GetShape(id)->boundsMax);
    }
    // Clamps each axis on its own: for bounds from -1 to 1, the point (5, 0, 0) gives (1, 0, 0)
    // and distance 4. The result lies on or in the box around all shapes, not on the shapes
    // themselves.
    closest = Min(Max(point, boundsMin), boundsMax);
    distance = Magnitude(closest - point);
}

bool Rigidbody::IsSleeping() const
{
    const Body* body = GetBody();
    // A Rigidbody without an actor reports that it sleeps, as nothing moves it.
    return body == nullptr || body->sleeping;
}

void Rigidbody::Sleep()
{
    if (GetBody() != nullptr)
        GetPhysicsManager().GetWorld().Sleep(m_Actor);
}

void Rigidbody::WakeUp()
{
    if (GetBody() != nullptr)
        GetPhysicsManager().GetWorld().WakeUp(m_Actor);
}

bool Rigidbody::SweepTest(const Vector3f& direction, float maxDistance, int32_t triggerInteraction, Hit& hit) const
{
    if (GetBody() == nullptr)
        return false;
    PhysicsManager& manager = GetPhysicsManager();
    // Transforms moved since the last sync must reach the world first, or the sweep would run
    // against old poses.
    manager.SyncTransformsIfNeeded();
    const uint32_t layer = m_GameObject != nullptr ? m_GameObject->GetLayer() : 0;
    // The sweep meets what the body's layer may collide with. A layer above 31 has no row to look
    // up and gets a mask with all bits set but bit 2.
    const QueryFilter filter{layer > 31 ? uint32_t(-5) : manager.GetWorld().GetLayerCollisionMask(int32_t(layer)), triggerInteraction};
    return manager.GetWorld().SweepActor(m_Actor, direction, maxDistance, filter, hit);
}

size_t Rigidbody::SweepTestAll(const Vector3f& direction, float maxDistance, int32_t triggerInteraction, std::vector<Hit>& hits) const
{
    if (GetBody() == nullptr)
        return 0;
    PhysicsManager& manager = GetPhysicsManager();
    manager.SyncTransformsIfNeeded();
    const uint32_t layer = m_GameObject != nullptr ? m_GameObject->GetLayer() : 0;
    const QueryFilter filter{layer > 31 ? uint32_t(-5) : manager.GetWorld().GetLayerCollisionMask(int32_t(layer)), triggerInteraction};
    Hit closest;
    // Hits are appended to what the caller's list holds, and only the new ones are counted: a list
    // of 2 that grows to 5 returns 3. The closest hit is needed for the call and then dropped.
    const size_t before = hits.size();
    manager.GetWorld().SweepActor(m_Actor, direction, maxDistance, filter, closest, &hits);
    return hits.size() - before;
}

void Rigidbody::WritePoseToTransform()
{
    const Body* body = GetBody();
    Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (body == nullptr || transform == nullptr)
        return;
    transform->SetPositionAndRotation(body->pose.position, body->pose.rotation);
}

// Must run before the step that moves the body, or both ends of the blend would be the same pose.
// Without a body the flag is cleared, so an old pose is not blended into a later actor.
void Rigidbody::StorePreviousPose()
{
    const Body* body = GetBody();
    m_HasPreviousPose = body != nullptr;
    if (body != nullptr)
        m_PreviousPose = body->pose;
}

// Returns false and leaves the Transform alone when there is nothing to show. The body's own pose
// is never changed here, only what the Transform displays.
bool Rigidbody::WriteInterpolatedPose(float fraction, float elapsed)
{
    const Body* body = GetBody();
    Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (!m_HasPreviousPose || body == nullptr || transform == nullptr || body->kind == ActorKind::kStatic)
        return false;
    Vector3f position;
    Quaternionf rotation;
    if (m_Interpolation == 1)
    {
        // Mode 1 shows a pose between the last two: from x = 2 to x = 4, a fraction of 0.25 gives
        // 2.5.
        position = m_PreviousPose.position * (1.0f - fraction) + body->pose.position * fraction;
        rotation = Slerp(m_PreviousPose.rotation, body->pose.rotation, fraction);
    }
    else if (m_Interpolation == 2 && !body->sleeping)
    {
        // Mode 2 runs ahead of the body: at a speed of 10 and 0.01 elapsed it shows 0.1 further
        // on.
        position = body->pose.position + body->linearVelocity * elapsed;
        const float angle = Magnitude(body->angularVelocity) * elapsed;
        // The angle test avoids normalizing an angular velocity of almost zero, which has no
        // usable axis. The turn is multiplied from the left because its axis is in world space.
        rotation = angle > 1e-6f ? Normalize(AxisAngleToQuaternion(Normalize(body->angularVelocity), angle) * body->pose.rotation)
                                 : body->pose.rotation;
    }
    else
        return false;
    transform->SetPositionAndRotation(position, rotation);
    return true;
}

void Rigidbody::ReadPoseFromTransform()
{
    const Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    if (GetBody() == nullptr || transform == nullptr)
        return;
    // The counterpart of WritePoseToTransform. The rotation is normalized as in EnsureActor, since
    // the world is given unit quaternions.
    GetPhysicsManager().GetWorld().SetActorPose(m_Actor, {transform->GetPosition(), NormalizeSafe(transform->GetRotation())});
}

// ConstantForce ---------------------------------------------------------------------------
template<class TransferFunction>
void ConstantForce::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(ConstantForce)

void ConstantForce::AddToManager() {}
// Neither hook registers anything, so the forces act only when Apply is called.
void ConstantForce::RemoveFromManager() {}

void ConstantForce::Apply()
{
    // The Rigidbody must be on the same GameObject; one on a parent is not searched for here.
    Rigidbody* body = m_GameObject != nullptr ? m_GameObject->QueryComponent<Rigidbody>() : nullptr;
    if (body == nullptr || !GetEnabled())
        return;
    // Mode 0 is a plain force. The world and the relative parts are added separately, so they sum
    // when both are set.
    body->AddForce(force, 0);
    body->AddRelativeForce(relativeForce, 0);
    body->AddTorque(torque, 0);
    body->AddRelativeTorque(relativeTorque, 0);
}

void RegisterRigidbodyTypes()
{
    // The lookup makes a second call harmless. Each s_Info is static so that the record handed to
    // the registry outlives this function.
    if (FindTypeByClassID(Rigidbody::kClassID) == nullptr)
    {
        static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(
            &Rigidbody::s_TypeRecord, &Component::s_TypeRecord, "Rigidbody", "", Rigidbody::kClassID, int32_t(sizeof(Rigidbody)), false, false);
        s_Info.factory = ProduceObjectOfClass<Rigidbody>;
        s_Info.module = "Physics";
        TypeRegistry::RegisterType(s_Info);
    }
    if (FindTypeByClassID(ConstantForce::kClassID) == nullptr)
    {
        static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ConstantForce::s_TypeRecord, &Behaviour::s_TypeRecord,
            "ConstantForce", "", ConstantForce::kClassID, int32_t(sizeof(ConstantForce)), false, false);
        s_Info.factory = ProduceObjectOfClass<ConstantForce>;
        s_Info.module = "Physics";
        TypeRegistry::RegisterType(s_Info);
    }
}
} // namespace physics
