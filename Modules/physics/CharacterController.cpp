/*
 * Moves an upright capsule through the physics world by sweeping it, without any forces. A move
 * turns the Transform's position into a capsule centre, lets overlap recovery and then a series of
 * slides change that centre, and writes it back to the Transform and the collider's own actor. The
 * flags and velocity it leaves behind are what the grounded test and the gravity-driven move read,
 * so the outcome of one move feeds the next. Radius, height and centre rebuild the collision shape
 * when set, while the other settings are simply read by the next move.
 */
#include "Modules/physics/CharacterController.h"

#include "Modules/physics/PhysicsManager.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace physics
{
TypeRecord CharacterController::s_TypeRecord;

template<class TransferFunction>
void CharacterController::Transfer(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(CharacterController)

namespace
{
float FrameDeltaTime()
{
    // Without a TimeManager the step is 0, which Move answers with a zero velocity instead of a
    // division.
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetActiveClock().m_DeltaTime : 0.0f;
}
} // namespace

bool CharacterController::BuildShape(const Vector3f& scale, ShapeDesc& desc) const
{
    desc.kind = ShapeKind::kCapsule;
    desc.axis = 1;
    desc.radius = std::fabs(m_Radius) * std::max(std::fabs(scale.x), std::fabs(scale.z));
    // The half height covers only the straight part between the cap centres. Height 2 and radius
    // 0.5 at unit scale give 0.5, so the whole capsule is 2 * (0.5 + 0.5) = 2 high. A height below
    // the diameter clamps to 0 and leaves a sphere.
    desc.halfHeight = std::max(std::fabs(m_Height * scale.y) * 0.5f - desc.radius, 0.0f);
    desc.local.position = Scale(m_Center, scale);
    return std::isfinite(desc.radius) && std::isfinite(desc.halfHeight) && IsFinite(desc.local.position);
}

void CharacterController::Segment(const Vector3f& center, Vector3f& bottom, Vector3f& top, float& radius) const
{
    ShapeDesc desc;
    BuildShape(GetLossyScale(), desc);
    radius = desc.radius;
    // The ends are the cap centres, so the lowest point of the capsule is bottom.y - radius; Move
    // relies on that for the foot.
    bottom = center - Vector3f(0.0f, desc.halfHeight, 0.0f);
    top = center + Vector3f(0.0f, desc.halfHeight, 0.0f);
}

int32_t CharacterController::Slide(Vector3f& center, const Vector3f& motion, int32_t iterations, bool horizontal, float* contactHeight)
{
    World& world = GetPhysicsManager().GetWorld();
    const uint32_t layer = m_GameObject != nullptr ? m_GameObject->GetLayer() & 31 : 0;
    const QueryFilter filter{world.GetLayerCollisionMask(int32_t(layer)), 1};
    // For a unit normal, normal.y is the cosine of the slope's angle. A limit of 45 degrees gives
    // about 0.707, so a 30 degree slope (0.866) counts as ground and a 60 degree one (0.5) as a
    // side.
    const float walkable = std::cos(m_SlopeLimit * 0.017453292f);
    int32_t flags = 0;
    Vector3f remaining = motion;
    for (int32_t i = 0; i < iterations; ++i)
    {
        const float length = Magnitude(remaining);
        // Written as a negation so that a NaN length ends the loop too; it also keeps the division
        // below away from zero.
        if (!(length > 1e-6f))
            break;
        const Vector3f direction = remaining / length;
        Vector3f bottom, top;
        float radius;
        Segment(center, bottom, top, radius);
        Hit hit;
        // The sweep reaches one skin width past the motion, so a surface just beyond its end still
        // stops the capsule short. With collision detection off, the whole motion is taken and no
        // flag is set.
        if (!m_DetectCollisions || !world.SweepCapsule(bottom, top, radius, direction, length + m_SkinWidth, filter, hit, nullptr, GetActor()))
        {
            center = center + remaining;
            break;
        }
        // Stops one skin width before the surface: a hit at 0.5 with a skin of 0.08 travels 0.42.
        // A hit closer than the skin travels 0 rather than backwards.
        const float travel = std::clamp(hit.distance - m_SkinWidth, 0.0f, length);
        center = center + direction * travel;
        // Only ever raised, so the caller must give it a starting value.
        if (contactHeight != nullptr)
            *contactHeight = std::max(*contactHeight, hit.point.y);
        const Vector3f& normal = hit.normal;
        if (normal.y >= walkable)
            flags |= kCollidedBelow;
        else if (normal.y <= -0.5f)
            flags |= kCollidedAbove;
        else
            flags |= kCollidedSides;
        // What is left slides along the surface; across, only along its upright part,
        // so that nothing is climbed but by the step offset.
        remaining = remaining - direction * travel;
        // With a sloped normal (-0.8, 0.6, 0) and (1, 0, 0) left, sliding along the real surface
        // would add 0.48 of climb. The flattened normal (-1, 0, 0) cancels the motion instead.
        Vector3f along = normal;
        if (horizontal)
        {
            along.y = 0.0f;
            const float length2 = SqrMagnitude(along);
            // A vertical normal has no sideways part to slide along, so the rest of the motion is
            // dropped.
            if (length2 < 1e-8f)
                break;
            along = along / std::sqrt(length2);
        }
        // Negative means heading into the surface; only that part is removed, and motion leading
        // away is kept.
        const float into = Dot(remaining, along);
        if (into < 0.0f)
            remaining = remaining - along * into;
    }
    return flags;
}

void CharacterController::RecoverFromOverlaps(Vector3f& center)
{
    World& world = GetPhysicsManager().GetWorld();
    const QueryFilter filter{0xffffffffu, 1};
    std::vector<ShapeId> overlapping;
    // One push can cause another overlap, so the query is repeated up to four times and ends early
    // once a pass moves nothing.
    for (int iteration = 0; iteration < 4; ++iteration)
    {
        Vector3f bottom, top;
        float radius;
        Segment(center, bottom, top, radius);
        overlapping.clear();
        world.OverlapCapsule(bottom, top, radius, filter, overlapping);
        bool moved = false;
        for (ShapeId other : overlapping)
        {
            if (other == m_Shape)
                continue;
            Vector3f direction;
            float depth;
            if (world.ComputePenetration(m_Shape, {center, Quaternionf::identity}, other, world.GetShapeWorldPose(other), direction, depth) &&
                depth > 0.0f)
            {
                // Later shapes in the same pass are measured from the centre already pushed here.
                center = center + direction * depth;
                moved = true;
            }
        }
        if (!moved)
            break;
    }
}

int32_t CharacterController::Move(const Vector3f& motion)
{
    Transform* transform = m_GameObject != nullptr ? m_GameObject->GetTransformPtr() : nullptr;
    // These early exits leave the stored flags and velocity as the last move set them.
    if (m_Shape == kInvalidId || transform == nullptr || !IsFinite(motion))
        return 0;
    PhysicsManager& manager = GetPhysicsManager();
    manager.SyncTransformsIfNeeded();
    const Vector3f offset = Scale(m_Center, GetLossyScale());
    const Vector3f start = transform->GetPosition() + offset;
    // Too short a motion changes nothing and returns the previous flags, so a grounded controller
    // stays grounded.
    if (Magnitude(motion) < m_MinMoveDistance)
        return m_CollisionFlags;
    Vector3f center = start;
    if (m_EnableOverlapRecovery)
        RecoverFromOverlaps(center);
    const Vector3f horizontal(motion.x, 0.0f, motion.z);
    Vector3f bottom, top;
    float radius;
    Segment(center, bottom, top, radius);
    const float foot = bottom.y - radius;
    // Up by the step offset first, across, then down by it again plus the fall. A
    // landing whose contact is higher above the foot than the step offset is no step:
    // the move is made again without climbing.
    int32_t flags = 0;
    // Rising motion never takes the step path, so a jump gains no extra height from the step
    // offset.
    if (SqrMagnitude(horizontal) > 0.0f && m_StepOffset > 0.0f && motion.y <= 0.0f)
    {
        Vector3f stepped = center;
        int32_t stepFlags = Slide(stepped, Vector3f(0.0f, m_StepOffset, 0.0f), 1, false) & kCollidedAbove;
        // A ceiling can cut the climb short, so the descent undoes the height really gained: 0.3
        // raised and a fall of 0.1 go down by 0.4.
        const float raised = stepped.y - center.y;
        stepFlags |= Slide(stepped, horizontal, 4, true);
        float contact = -std::numeric_limits<float>::infinity();
        stepFlags |= Slide(stepped, Vector3f(0.0f, motion.y - raised, 0.0f), 1, false, &contact);
        // With the foot at 0 and a step offset of 0.3, a contact at 0.25 is accepted and one at
        // 0.5 is not. Landing on nothing leaves minus infinity, which passes.
        if (contact <= foot + m_StepOffset + 1e-3f)
        {
            center = stepped;
            flags = stepFlags;
        }
        else
        {
            // The climb worked on a copy, so this starts again from the recovered centre and its
            // flags are dropped.
            flags |= Slide(center, horizontal, 4, true);
            flags |= Slide(center, Vector3f(0.0f, motion.y, 0.0f), 1, false);
        }
    }
    else
    {
        flags |= Slide(center, horizontal, 4, true);
        flags |= Slide(center, Vector3f(0.0f, motion.y, 0.0f), 1, false);
    }
    transform->SetPosition(center - offset);
    UpdatePoseFromTransform();
    const float dt = FrameDeltaTime();
    // Measured from the position before overlap recovery, so a push out of an overlap counts as
    // velocity.
    m_Velocity = dt > 0.0f ? (center - start) / dt : Vector3f::zero;
    m_CollisionFlags = flags;
    return flags;
}

bool CharacterController::SimpleMove(const Vector3f& speed)
{
    const float dt = FrameDeltaTime();
    const float gravity = GetPhysicsManager().GetGravity().y;
    // IsGrounded still describes the previous move here. On the ground the fall restarts at one
    // step of gravity, which keeps pressing the capsule down so that the next move finds the
    // floor. With -9.81 and a step of 0.02 that is -0.196, then -0.392 if the ground is gone. The
    // y of speed is ignored.
    m_FallSpeed = IsGrounded() ? gravity * dt : m_FallSpeed + gravity * dt;
    Move(Vector3f(speed.x * dt, m_FallSpeed * dt, speed.z * dt));
    if (IsGrounded())
        m_FallSpeed = 0.0f;
    return IsGrounded();
}

void CharacterController::SetRadius(float radius)
{
    m_Radius = radius;
    RebuildShape();
}

void CharacterController::SetHeight(float height)
{
    m_Height = height;
    RebuildShape();
}

void CharacterController::SetCenter(const Vector3f& center)
{
    m_Center = center;
    RebuildShape();
}

void CharacterController::SetSlopeLimit(float degrees)
{
    // Kept in degrees; Slide takes the cosine on each call, so no rebuild is needed.
    m_SlopeLimit = degrees;
}

void CharacterController::SetStepOffset(float offset)
{
    if (offset < 0.0f)
    {
        LogMessage("Step offset can't be negative", 0, "", __LINE__, 0x1, GetInstanceID());
        offset = 0.0f;
    }
    else if (offset > m_Height)
    {
        LogMessage("Step offset can't be greater than the height of the character controller", 0, "", __LINE__, 0x1, GetInstanceID());
        offset = m_Height;
    }
    m_StepOffset = offset;
}

void CharacterController::SetSkinWidth(float width)
{
    if (width < 0.0f)
    {
        LogMessage("Skin width can't be negative", 0, "", __LINE__, 0x1, GetInstanceID());
        width = 0.0f;
    }
    m_SkinWidth = width;
}

void CharacterController::SetMinMoveDistance(float distance)
{
    m_MinMoveDistance = std::max(distance, 0.0f);
}

void CharacterController::SetDetectCollisions(bool detect)
{
    m_DetectCollisions = detect;
}

void RegisterCharacterControllerType()
{
    // A second registration does nothing.
    if (FindTypeByClassID(CharacterController::kClassID) != nullptr)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&CharacterController::s_TypeRecord, &Collider::s_TypeRecord,
        "CharacterController", "", CharacterController::kClassID, int32_t(sizeof(CharacterController)), false, false);
    s_Info.factory = ProduceObjectOfClass<CharacterController>;
    s_Info.module = "Physics";
    TypeRegistry::RegisterType(s_Info);
}
} // namespace physics
