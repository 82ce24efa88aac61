/*
 * Keeps at most one joint of the physics world in step with each joint component, which stores the
 * settings and finds its world joint through m_Joint. EnsureJoint builds that joint or, when both
 * bodies are unchanged, refreshes it through ApplySettings; both paths fill the description with
 * FillSettings, which ends in the class's own FillMotions. ReleaseJoint drops the world joint, and
 * the setters for the anchors, axis and connected body call it before EnsureJoint to force a
 * rebuild. Forces, angle and velocity are read back from the world's state. Limits are stored in
 * degrees and handed over in radians.
 */
#include "Modules/physics/Joints.h"

#include "Modules/physics/PhysicsManager.h"
#include "Modules/physics/Rigidbody.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/threads/Log.h"

#include <algorithm>
#include <cmath>

namespace physics
{
TypeRecord Joint::s_TypeRecord;
TypeRecord HingeJoint::s_TypeRecord;
TypeRecord FixedJoint::s_TypeRecord;
TypeRecord SpringJoint::s_TypeRecord;
TypeRecord CharacterJoint::s_TypeRecord;
TypeRecord ConfigurableJoint::s_TypeRecord;

// Does the same as OnWillDestroy, for a joint that is deleted without it. After an earlier release
// m_Joint is already kInvalidId, so ReleaseJoint leaves the world alone. The manager is tested
// because it may be gone before the joint is.
Joint::~Joint()
{
    ReleaseJoint();
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RemoveJoint(this);
}

template<class TransferFunction>
void Joint::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
}
QUARN_IMPLEMENT_OBJECT_SERIALIZE(Joint)

#define QUARN_JOINT_TRANSFER(ClassName)                  \
    template<class TransferFunction>                     \
    void ClassName::Transfer(TransferFunction& transfer) \
    {                                                    \
        Component::Transfer(transfer);                   \
    }                                                    \
    QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)
QUARN_JOINT_TRANSFER(HingeJoint)
QUARN_JOINT_TRANSFER(FixedJoint)
QUARN_JOINT_TRANSFER(SpringJoint)
QUARN_JOINT_TRANSFER(CharacterJoint)
QUARN_JOINT_TRANSFER(ConfigurableJoint)
#undef QUARN_JOINT_TRANSFER

void Joint::Awake(int32_t mode)
{
    Component::Awake(mode);
    // The joint registers even if EnsureJoint then builds nothing (inactive GameObject, no
    // Rigidbody). Deactivate drops only the world joint; the registration lasts until
    // OnWillDestroy or the destructor.
    GetPhysicsManager().AddJoint(this);
    EnsureJoint();
}

void Joint::Deactivate(int32_t mode)
{
    Component::Deactivate(mode);
    ReleaseJoint();
}

void Joint::OnWillDestroy()
{
    ReleaseJoint();
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->RemoveJoint(this);
}

// Null without a manager or when the world has no joint for m_Joint. The getters built on this
// answer false or zero then, so they can be called on an inactive joint.
const JointState* Joint::GetState() const
{
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr ? manager->GetWorld().GetJoint(m_Joint) : nullptr;
}

// Can be called repeatedly: it builds the world joint when there is none, rebuilds it when either
// body's actor has changed, and otherwise only refreshes the settings. Needs an active GameObject
// with a Rigidbody; without them it returns and leaves m_Joint as it was.
void Joint::EnsureJoint()
{
    if (m_GameObject == nullptr || !m_GameObject->IsActive())
        return;
    Rigidbody* own = m_GameObject->QueryComponent<Rigidbody>();
    if (own == nullptr)
        return;
    // The actors must exist before their ids are read below, because those ids decide whether the
    // present joint can stay.
    own->EnsureActor();
    // An id of 0, one that finds no object, or one that names something other than a Rigidbody all
    // give a null connected body. bodyB is then kInvalidId and the joint holds bodyA to a fixed
    // point of the world.
    Object* connectedObject = m_ConnectedBodyID != 0 ? InstanceIDToObject(m_ConnectedBodyID) : nullptr;
    Rigidbody* connected = connectedObject != nullptr && connectedObject->GetType()->IsDerivedFrom(&Rigidbody::s_TypeRecord)
        ? static_cast<Rigidbody*>(connectedObject)
        : nullptr;
    if (connected != nullptr)
        connected->EnsureActor();
    const ActorId bodyA = own->GetActor();
    const ActorId bodyB = connected != nullptr ? connected->GetActor() : kInvalidId;
    World& world = GetPhysicsManager().GetWorld();
    const JointState* state = m_Joint != kInvalidId ? world.GetJoint(m_Joint) : nullptr;
    // An id alone does not prove that the world joint is this component's, so the joint's bodyA
    // must match the one recorded when it was built. The other two comparisons ask whether the
    // component still joins the same pair of actors.
    if (state != nullptr && state->desc.bodyA == m_JointBodyA && m_JointBodyA == bodyA && m_JointBodyB == bodyB)
    {
        ApplySettings();
        return;
    }
    // Removed only if it is still this component's joint; otherwise the id is merely forgotten.
    if (state != nullptr && state->desc.bodyA == m_JointBodyA)
        world.RemoveJoint(m_Joint);
    m_Joint = kInvalidId;
    // The anchors are placed from where the Transforms are now.
    own->ReadPoseFromTransform();
    if (connected != nullptr)
        connected->ReadPoseFromTransform();
    // Read after the poses were refreshed, since the anchors below depend on them. Without a body
    // m_Joint stays kInvalidId, and a later call tries again.
    const Body* a = world.GetBody(bodyA);
    if (a == nullptr)
        return;
    JointDesc desc;
    desc.bodyA = bodyA;
    desc.bodyB = bodyB;
    desc.anchorA = m_Anchor;
    // Kept so that ApplySettings can later convert world-space axes with the rotation the joint
    // was built at, not the one the body has turned to since.
    m_JointPoseA = a->pose;
    FillSettings(desc, m_JointPoseA);
    // The connected anchor: where the own anchor is now, in the other body's frame (or
    // in the world), unless it was set by hand.
    const Vector3f worldAnchor = TransformPoint(a->pose, m_Anchor);
    const Body* b = world.GetBody(bodyB);
    // With body A at (0, 2, 0), no rotation and m_Anchor (0, 1, 0), worldAnchor is (0, 3, 0). For
    // an unrotated body B at (3, 3, 0) the connected anchor becomes (-3, 0, 0); without a body B
    // it is (0, 3, 0). The result overwrites the stored m_ConnectedAnchor.
    if (m_AutoConfigureConnectedAnchor)
        m_ConnectedAnchor = b != nullptr ? InverseTransformPoint(b->pose, worldAnchor) : worldAnchor;
    desc.anchorB = m_ConnectedAnchor;
    m_Joint = world.AddJoint(desc);
    m_JointBodyA = bodyA;
    m_JointBodyB = bodyB;
}

// Changes the settings of the existing joint in place. It starts from the world's own description,
// so the bodies and anchors stay as they were built; a changed anchor therefore needs ReleaseJoint
// and EnsureJoint instead. Does nothing when there is no world joint or it belongs to another
// body.
void Joint::ApplySettings()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    const JointState* state = manager != nullptr ? manager->GetWorld().GetJoint(m_Joint) : nullptr;
    if (state == nullptr || state->desc.bodyA != m_JointBodyA)
        return;
    JointDesc desc = state->desc;
    FillSettings(desc, m_JointPoseA);
    manager->GetWorld().SetJointDesc(m_Joint, desc);
}

// The settings all joint classes share, then those of the class. FillMotions must come last:
// ConfigurableJoint rotates desc.axis in place, so it needs the fresh m_Axis each time, or
// repeated ApplySettings calls would add up the rotation.
void Joint::FillSettings(JointDesc& desc, const Pose& poseA) const
{
    desc.axis = m_Axis;
    desc.massScaleA = m_MassScale;
    desc.massScaleB = m_ConnectedMassScale;
    desc.breakForce = m_BreakForce;
    desc.breakTorque = m_BreakTorque;
    desc.collideConnected = m_EnableCollision;
    FillMotions(desc, poseA);
}

bool Joint::IsBroken() const
{
    const JointState* state = GetState();
    return state != nullptr && state->broken;
}

namespace
{
constexpr float kJointDegreesToRadians = 0.017453292f;

// Only the angles are converted: -45 and 90 degrees become about -0.785 and 1.571 radians. Both
// ends share one bounciness and one spring.
JointAngularLimit JointLimitFromDegrees(float low, float high, float bounciness, const SoftJointLimitSpring& spring)
{
    JointAngularLimit limit;
    limit.low = low * kJointDegreesToRadians;
    limit.high = high * kJointDegreesToRadians;
    limit.bounciness = bounciness;
    limit.softness = {spring.spring, spring.damper};
    return limit;
}

// Stored 0 is locked and 1 is limited; every other value counts as free.
JointMotion JointMotionFromStored(int32_t motion)
{
    return motion == 0 ? JointMotion::kLocked : motion == 1 ? JointMotion::kLimited : JointMotion::kFree;
}

JointDriveDesc JointDriveFromStored(const JointDrive& drive, float target, float targetVelocity)
{
    return {drive.positionSpring, drive.positionDamper, drive.maximumForce, target, targetVelocity};
}
} // namespace

namespace
{
float NonNegativeSetting(float value)
{
    return value > 0.0f ? value : 0.0f; // NaN compares false: 0
}
} // namespace

SoftJointLimitSpring LimitJointSetting(const SoftJointLimitSpring& value)
{
    return {NonNegativeSetting(value.spring), NonNegativeSetting(value.damper)};
}

SoftJointLimit LimitJointSetting(const SoftJointLimit& value, bool linear)
{
    const float limit = std::isfinite(value.limit) ? value.limit : 0.0f;
    return {linear ? NonNegativeSetting(limit) : limit, std::clamp(NonNegativeSetting(value.bounciness), 0.0f, 1.0f),
        NonNegativeSetting(value.contactDistance)};
}

JointDrive LimitJointSetting(const JointDrive& value)
{
    return {NonNegativeSetting(value.positionSpring), NonNegativeSetting(value.positionDamper), NonNegativeSetting(value.maximumForce)};
}

// NaN means no bound here, so it is caught before NonNegativeSetting would turn it into 0.
// Negative distances become 0.
float LimitJointDistance(float value)
{
    return std::isnan(value) ? FLT_MAX : NonNegativeSetting(value);
}

// Brings a stored mode into 0 to last, both included: with last 2, a value of 5 becomes 2 and -1
// becomes 0. last must not be negative, as std::clamp needs ordered bounds.
int32_t LimitJointMode(int32_t value, int32_t last)
{
    return std::clamp(value, int32_t(0), last);
}

void HingeJoint::FillMotions(JointDesc& desc, const Pose&) const
{
    desc.MakeHinge();
    if (useLimits)
    {
        desc.angular[0] = JointMotion::kLimited;
        desc.angularLimits[0] = JointLimitFromDegrees(limits.min, limits.max, limits.bounciness, {});
        desc.angularLimits[0].bounceMinVelocity = limits.bounceMinVelocity * kJointDegreesToRadians;
    }
    // The spring is a drive towards the target angle with no practical force limit. A
    // targetPosition of 45 degrees is passed as about 0.785 radians with a target velocity of 0.
    if (useSpring)
        desc.angularDrives[0] = {spring.spring, spring.damper, FLT_MAX, spring.targetPosition * kJointDegreesToRadians, 0.0f};
    desc.motor = {useMotor, motor.targetVelocity * kJointDegreesToRadians, motor.force, motor.freeSpin != 0};
}

// With spring and damper both 0 the linear axes are left free, because a limit without softness
// settings would not act as a spring.
void SpringJoint::FillMotions(JointDesc& desc, const Pose&) const
{
    // The spring pulls the anchors back when they are further apart than the maximum
    // distance or nearer than the minimum; between them it does nothing.
    const bool acts = m_Spring > 0.0f || m_Damper > 0.0f;
    for (JointMotion& motion : desc.linear)
        motion = acts ? JointMotion::kLimited : JointMotion::kFree;
    desc.linearMin = m_MinDistance;
    desc.linearMax = m_MaxDistance;
    desc.linearSoftness = {m_Spring, m_Damper};
}

void CharacterJoint::FillMotions(JointDesc& desc, const Pose&) const
{
    desc.secondaryAxis = swingAxis;
    for (JointMotion& motion : desc.angular)
        motion = JointMotion::kLimited;
    // The twist range runs from the low to the high limit, with the low limit's bounciness for
    // both ends. The swings are symmetric: a swing1Limit of 40 degrees allows about -0.698 to
    // 0.698 radians.
    desc.angularLimits[0] = JointLimitFromDegrees(lowTwistLimit.limit, highTwistLimit.limit, lowTwistLimit.bounciness, twistLimitSpring);
    desc.angularLimits[1] = JointLimitFromDegrees(-swing1Limit.limit, swing1Limit.limit, swing1Limit.bounciness, swingLimitSpring);
    desc.angularLimits[2] = JointLimitFromDegrees(-swing2Limit.limit, swing2Limit.limit, swing2Limit.bounciness, swingLimitSpring);
    // FLT_MAX is a distance the anchors never reach in practice, which turns projection off.
    desc.projectionDistance = enableProjection ? projectionDistance : FLT_MAX;
}

void ConfigurableJoint::FillMotions(JointDesc& desc, const Pose& poseA) const
{
    // Axes given in the world are turned into the body's space.
    desc.secondaryAxis = secondaryAxis;
    if (configuredInWorldSpace)
    {
        // The conjugate of a unit rotation is its inverse, so this takes a world direction into
        // the body's frame. If the body is turned 90 degrees about y, the axis is turned back by
        // 90 degrees.
        desc.axis = RotateVectorByQuat(Conjugate(poseA.rotation), desc.axis);
        desc.secondaryAxis = RotateVectorByQuat(Conjugate(poseA.rotation), desc.secondaryAxis);
    }
    const int32_t motions[6] = {xMotion, yMotion, zMotion, angularXMotion, angularYMotion, angularZMotion};
    for (int i = 0; i < 3; ++i)
    {
        desc.linear[i] = JointMotionFromStored(motions[i]);
        desc.angular[i] = JointMotionFromStored(motions[3 + i]);
    }
    desc.linearMax = linearLimit.limit;
    desc.linearBounciness = linearLimit.bounciness;
    desc.linearSoftness = {linearLimitSpring.spring, linearLimitSpring.damper};
    desc.angularLimits[0] = JointLimitFromDegrees(lowAngularXLimit.limit, highAngularXLimit.limit, lowAngularXLimit.bounciness,
        angularXLimitSpring);
    desc.angularLimits[1] = JointLimitFromDegrees(-angularYLimit.limit, angularYLimit.limit, angularYLimit.bounciness, angularYZLimitSpring);
    desc.angularLimits[2] = JointLimitFromDegrees(-angularZLimit.limit, angularZLimit.limit, angularZLimit.bounciness, angularYZLimitSpring);
    const JointDrive* linearDrives[3] = {&xDrive, &yDrive, &zDrive};
    for (int i = 0; i < 3; ++i)
        desc.linearDrives[i] = JointDriveFromStored(*linearDrives[i], targetPosition[i], targetVelocity[i]);
    // The target rotation's turn about each of the joint's axes.
    Quaternionf target = IsUnitQuaternion(targetRotation) ? targetRotation : Quaternionf::identity;
    // q and -q are the same rotation; choosing w >= 0 keeps each angle below within -pi to pi, the
    // short way round. A turn of 270 degrees about x has x 0.707 and w -0.707; flipped, it gives 2
    // * atan2(-0.707, 0.707), about -1.571, which is -90 degrees.
    if (target.w < 0.0f)
        target = Quaternionf(-target.x, -target.y, -target.z, -target.w);
    const float targetAngles[3] = {2.0f * std::atan2(target.x, target.w), 2.0f * std::atan2(target.y, target.w),
        2.0f * std::atan2(target.z, target.w)};
    // Projection mode 1 and 2 move the anchors together past the projection distance.
    desc.projectionDistance = projectionMode != 0 ? projectionDistance : FLT_MAX;
    // Y and Z share one drive. In rotation drive mode 1 slerpDrive replaces all three, while the
    // targets stay separate for each axis.
    const JointDrive* angularDrives[3] = {&angularXDrive, &angularYZDrive, &angularYZDrive};
    for (int i = 0; i < 3; ++i)
        desc.angularDrives[i] = JointDriveFromStored(rotationDriveMode == 1 ? slerpDrive : *angularDrives[i], targetAngles[i],
            targetAngularVelocity[i]);
}

// Safe to repeat, since m_Joint is invalid afterwards. The world joint is removed only if its
// bodyA is the recorded one, so a joint of another body under the same id is left in place.
void Joint::ReleaseJoint()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr && m_Joint != kInvalidId)
    {
        const JointState* state = manager->GetWorld().GetJoint(m_Joint);
        if (state != nullptr && state->desc.bodyA == m_JointBodyA)
            manager->GetWorld().RemoveJoint(m_Joint);
    }
    m_Joint = kInvalidId;
}

void Joint::SetConnectedBodyID(int32_t instanceID)
{
    const Rigidbody* own = m_GameObject != nullptr ? m_GameObject->QueryComponent<Rigidbody>() : nullptr;
    // Refusing before anything is stored leaves the old connection and its world joint untouched.
    if (instanceID != 0 && own != nullptr && own->GetInstanceID() == instanceID)
    {
        LogMessage("A joint can't connect the body to itself.", 0, "", __LINE__, 0x1, GetInstanceID());
        return;
    }
    m_ConnectedBodyID = instanceID;
    ReleaseJoint();
    EnsureJoint();
}

void Joint::SetAnchor(const Vector3f& anchor)
{
    if (!IsFinite(anchor))
        return;
    m_Anchor = anchor;
    // Releasing first is what makes the new anchor count: with the same bodies EnsureJoint would
    // only call ApplySettings, which keeps the old anchors. The rebuild also places an automatic
    // connected anchor again from the current poses.
    ReleaseJoint();
    EnsureJoint();
}

void Joint::SetConnectedAnchor(const Vector3f& anchor)
{
    if (!IsFinite(anchor))
        return;
    m_ConnectedAnchor = anchor;
    // A connected anchor set by hand has to switch the automatic one off, or the rebuild below
    // would overwrite it.
    m_AutoConfigureConnectedAnchor = false;
    ReleaseJoint();
    EnsureJoint();
}

void Joint::SetAxis(const Vector3f& axis)
{
    if (!IsFinite(axis))
        return;
    m_Axis = axis;
    ReleaseJoint();
    EnsureJoint();
}

void Joint::SetAutoConfigureConnectedAnchor(bool value)
{
    // Takes effect when EnsureJoint next builds the joint; the present one keeps its connected
    // anchor.
    m_AutoConfigureConnectedAnchor = value;
}

void Joint::GetCurrentForces(Vector3f& force, Vector3f& torque) const
{
    const JointState* state = GetState();
    force = state != nullptr ? state->force : Vector3f::zero;
    torque = state != nullptr ? state->torque : Vector3f::zero;
}

float HingeJoint::GetAngle() const
{
    const JointState* state = GetState();
    return state != nullptr ? state->angle : 0.0f;
}

float HingeJoint::GetVelocity() const
{
    const JointState* state = GetState();
    return state != nullptr ? state->velocity : 0.0f;
}

void SpringJoint::SetSpring(float value)
{
    // The upper bound lies just below FLT_MAX, so infinity is stored as a finite number.
    // ApplySettings is enough here, as the bodies and anchors do not change.
    m_Spring = std::clamp(value, 0.0f, 3.4028233e38f);
    ApplySettings();
}

void SpringJoint::SetDamper(float value)
{
    m_Damper = std::clamp(value, 0.0f, 3.4028233e38f);
    ApplySettings();
}

void SpringJoint::SetMinDistance(float value)
{
    m_MinDistance = std::clamp(value, 0.0f, 3.402823e36f);
    ApplySettings();
}

void SpringJoint::SetMaxDistance(float value)
{
    m_MaxDistance = std::clamp(value, 0.0f, 3.402823e36f);
    ApplySettings();
}

void SpringJoint::SetTolerance(float value)
{
    // Zero and negative values become 1e-20.
    m_Tolerance = std::clamp(value, 1e-20f, 3.4028233e38f);
}

namespace
{
template<class T>
void RegisterJoint(const TypeRecord* base, const char* name, int32_t id, bool isAbstract)
{
    // A class id that is already registered is skipped, so RegisterJointTypes can run more than
    // once.
    if (FindTypeByClassID(id) != nullptr)
        return;
    // Each T has its own static record, which outlives the call. An abstract class gets no
    // factory.
    static TypeRegistrationInfo s_Info;
    s_Info = MakeTypeRegistrationInfo(&T::s_TypeRecord, base, name, "", id, int32_t(sizeof(T)), isAbstract, false);
    s_Info.factory = isAbstract ? nullptr : ProduceObjectOfClass<T>;
    s_Info.module = "Physics";
    TypeRegistry::RegisterType(s_Info);
}
} // namespace

void RegisterJointTypes()
{
    RegisterJoint<Joint>(&Component::s_TypeRecord, "Joint", 57, true);
    RegisterJoint<HingeJoint>(&Joint::s_TypeRecord, "HingeJoint", 59, false);
    RegisterJoint<FixedJoint>(&Joint::s_TypeRecord, "FixedJoint", 138, false);
    RegisterJoint<SpringJoint>(&Joint::s_TypeRecord, "SpringJoint", 145, false);
    RegisterJoint<CharacterJoint>(&Joint::s_TypeRecord, "CharacterJoint", 144, false);
    RegisterJoint<ConfigurableJoint>(&Joint::s_TypeRecord, "ConfigurableJoint", 153, false);
}
} // namespace physics
