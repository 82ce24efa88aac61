/*
 * Implements the concrete 2D joints, each translating stored settings into one kind of engine
 * joint. CreateJoint converts units, derives automatic values and hands a definition to
 * FinalizeCreateJoint. Setters store a value, then push it into the live engine joint where the
 * engine allows that, or rebuild the joint where it does not. Awake lets the base rebuild first
 * and, for animated values, sends the stored fields to the engine again. Stored angles are in
 * degrees and the engine's in radians, so conversions sit at that border. Kinds with a reference
 * angle save it in DestroyJoint, before the engine joint goes.
 */
#include "Modules/physics2d/Joints2D.h"

#include "Modules/physics2d/Physics2DWorldManager.h"
#include "Modules/physics2d/Rigidbody2D.h"
#include "Modules/physics2d/StoredBool.h"
#include "Modules/physics2d/engine/b2DistanceJoint.h"
#include "Modules/physics2d/engine/b2FrictionJoint.h"
#include "Modules/physics2d/engine/b2MotorJoint.h"
#include "Modules/physics2d/engine/b2MouseJoint.h"
#include "Modules/physics2d/engine/b2PrismaticJoint.h"
#include "Modules/physics2d/engine/b2RevoluteJoint.h"
#include "Modules/physics2d/engine/b2RopeJoint.h"
#include "Modules/physics2d/engine/b2WeldJoint.h"
#include "Modules/physics2d/engine/b2WheelJoint.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"

#include <cmath>
#include <utility>

TypeRecord HingeJoint2D::s_TypeRecord;
TypeRecord SliderJoint2D::s_TypeRecord;
TypeRecord WheelJoint2D::s_TypeRecord;
TypeRecord DistanceJoint2D::s_TypeRecord;
TypeRecord SpringJoint2D::s_TypeRecord;
TypeRecord RelativeJoint2D::s_TypeRecord;
TypeRecord FrictionJoint2D::s_TypeRecord;
TypeRecord TargetJoint2D::s_TypeRecord;
TypeRecord FixedJoint2D::s_TypeRecord;

namespace
{
constexpr float kJointDegreesToRadians = 0.017453292f;
constexpr float kJointRadiansToDegrees = 57.29578f;
// Bounds magnitudes such as speeds, forces, angles and distances, so infinite input becomes a
// large finite number.
constexpr float kJointLimit = 1000000.0f;
// Keeps the distance and spring joints from getting a zero length, which would leave no direction
// between the anchors.
constexpr float kMinimumJointDistance = 0.005f;
constexpr float kMinimumMotorStep = 0.0001f;
// The Awake mode bit of values written by the animation system.
constexpr int32_t kAwakeAnimatedValues = 16;

// Infinity becomes 1000000, and NaN becomes -1000000 because Joint2DClamp answers NaN with the low
// end.
float ClampSigned(float value)
{
    return Joint2DClamp(value, -kJointLimit, kJointLimit);
}

// Negative values and NaN both become 0.
float ClampPositive(float value)
{
    return Joint2DClamp(value, 0.0f, kJointLimit);
}

float ClampUnit(float value)
{
    return Joint2DClamp(value, 0.0f, 1.0f);
}

bool IsFiniteJointVector(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

b2Vec2 ToB2(const Vector2f& v)
{
    return b2Vec2(v.x, v.y);
}

// The live engine joint as its own class; null without one.
template<class EngineJoint>
EngineJoint* EngineJointAs(b2Joint* joint)
{
    // The cast also gives null when the live joint is of another engine class. DistanceJoint2D
    // relies on this when it offers its length to two classes in turn.
    return dynamic_cast<EngineJoint*>(joint);
}

// Hands a changed setting to the live engine joint in place (a plain field write that
// wakes neither body); nothing without one.
template<class EngineJoint, class Argument, class Value>
void Push(b2Joint* joint, void (EngineJoint::*push)(Argument), const Value& value)
{
    if (EngineJoint* engine = EngineJointAs<EngineJoint>(joint))
        (engine->*push)(value);
}

// A reading of the live engine joint; zero without one.
template<class EngineJoint, class Result>
Result ReadEngine(b2Joint* joint, Result (EngineJoint::*read)() const)
{
    const EngineJoint* engine = EngineJointAs<EngineJoint>(joint);
    // Result() is value-initialised, so numbers come back as 0 and an enum as its zero value.
    return engine != nullptr ? (engine->*read)() : Result();
}

// A motor's force or torque over the last step; zero without an engine joint or for a
// step too short to divide by.
template<class EngineJoint>
float ReadMotor(b2Joint* joint, float (EngineJoint::*read)(float) const, float timeStep)
{
    const EngineJoint* engine = EngineJointAs<EngineJoint>(joint);
    // The engine multiplies its stored impulse by the inverse step: 0.02 s passes 50. The
    // comparison also turns away zero and negative steps.
    return engine != nullptr && timeStep >= kMinimumMotorStep ? (engine->*read)(1.0f / timeStep) : 0.0f;
}

// The speed keeps its sign, which gives the direction, while the largest force or torque cannot go
// below 0.
void ClampMotor(JointMotor2D& motor)
{
    motor.m_MotorSpeed = ClampSigned(motor.m_MotorSpeed);
    motor.m_MaximumMotorForce = ClampPositive(motor.m_MaximumMotorForce);
}

// Switches the live engine joint's motor on with the motor's speed (times speedScale,
// the kind's unit change) and its largest force or torque.
template<class EngineJoint>
void PushMotor(b2Joint* joint, const JointMotor2D& motor, float speedScale, void (EngineJoint::*setLargest)(float))
{
    if (EngineJoint* engine = EngineJointAs<EngineJoint>(joint))
    {
        engine->EnableMotor(true);
        engine->SetMotorSpeed(motor.m_MotorSpeed * speedScale);
        (engine->*setLargest)(motor.m_MaximumMotorForce);
    }
}

// Switches the live engine joint's limits on at [lower, upper].
template<class EngineJoint>
void PushLimits(b2Joint* joint, float lower, float upper)
{
    // The bounds must arrive in order, as the engine expects lower <= upper; callers sort or raise
    // them beforehand.
    if (EngineJoint* engine = EngineJointAs<EngineJoint>(joint))
    {
        engine->EnableLimit(true);
        engine->SetLimits(lower, upper);
    }
}

// Before the engine joint of a kind that keeps its reference angle goes: forgets the
// kept angle, or keeps the engine joint's for the next creation.
template<class EngineJoint>
void KeepReferenceAngle(b2Joint* joint, bool forget, bool& kept, float& angle)
{
    // Has to run before the base DestroyJoint, which clears the pointer read here. If there is no
    // joint and nothing is to be forgotten, an angle kept earlier stays valid, so destroying twice
    // loses nothing.
    if (forget)
        kept = false;
    else if (const EngineJoint* engine = EngineJointAs<EngineJoint>(joint))
    {
        kept = true;
        angle = engine->GetReferenceAngle();
    }
}

// Animated values reach a live engine joint through the setters. Setting the motor
// or the limits switches them on, so the switches as stored are put back after.
template<class MotorJoint>
void ReapplyMotorAndLimits(MotorJoint& joint)
{
    // Both switches are read before the first setter call, because SetMotor and SetLimits
    // overwrite them with true.
    const bool useMotor = joint.GetUseMotor();
    const bool useLimits = joint.GetUseLimits();
    joint.SetMotor(joint.GetMotor());
    joint.SetLimits(joint.GetLimits());
    joint.SetUseMotor(useMotor);
    joint.SetUseLimits(useLimits);
}

// A switch and the value that follows it in a stored joint: the switch is padded to
// four bytes.
template<class TransferFunction, class Value>
void TransferSwitched(TransferFunction& transfer, bool& on, const char* onName, Value& value, const char* valueName)
{
    transfer.Transfer(on, onName);
    // Without the padding, the four-byte value would start right after the one-byte switch and the
    // stored layout would shift.
    transfer.Align();
    transfer.Transfer(value, valueName);
}
} // namespace

// The one force field serves as a torque for the hinge and the wheel and as a linear force for the
// slider; the speed likewise is in degrees or in distance per second.
template<class TransferFunction>
void JointMotor2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_MotorSpeed, "m_MotorSpeed");
    transfer.Transfer(m_MaximumMotorForce, "m_MaximumMotorForce");
}

// Stored in degrees and possibly in either order; the hinge sorts them when it hands them to the
// engine.
template<class TransferFunction>
void JointAngleLimits2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_LowerAngle, "m_LowerAngle");
    transfer.Transfer(m_UpperAngle, "m_UpperAngle");
}

template<class TransferFunction>
void JointTranslationLimits2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_LowerTranslation, "m_LowerTranslation");
    transfer.Transfer(m_UpperTranslation, "m_UpperTranslation");
}

// The angle is the suspension axis in degrees, which WheelJoint2D::CreateJoint turns into a unit
// vector.
template<class TransferFunction>
void JointSuspension2D::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_DampingRatio, "m_DampingRatio");
    transfer.Transfer(m_Frequency, "m_Frequency");
    transfer.Transfer(m_Angle, "m_Angle");
}

// Generates what the concrete joints have in common: constructor, destructor, serialization entry
// points and type registration. Unlike the two abstract bases, these types get a factory, so they
// can be created by type. The base named here must be the class's real base, since it serves both
// the constructor call and the type record. Each class needs its own ID.
#define QUARN_REGISTER_JOINT2D(ClassName, Base, ClassID)                                                                         \
    ClassName::ClassName(MemoryLabel label, CreationMode mode) : Base(label, mode) {}                                            \
    ClassName::~ClassName() = default;                                                                                           \
    QUARN_IMPLEMENT_OBJECT_SERIALIZE(ClassName)                                                                                  \
    void Register##ClassName##Type()                                                                                             \
    {                                                                                                                            \
        static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(                                                           \
            &ClassName::s_TypeRecord, &Base::s_TypeRecord, #ClassName, "", ClassID, int32_t(sizeof(ClassName)), false, true);     \
        s_Info.factory = ProduceObjectOfClass<ClassName>;                                                                        \
        s_Info.module = "Physics2D";                                                                                             \
        TypeRegistry::RegisterType(s_Info);                                                                                      \
    }

// ---- HingeJoint2D

void HingeJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_Motor = JointMotor2D();
    m_AngleLimits = JointAngleLimits2D();
    m_UseMotor = false;
    m_UseLimits = false;
    // With no kept angle, the next creation measures the angle between the bodies as they then
    // stand.
    m_HasKeptReferenceAngle = false;
    m_KeptReferenceAngle = 0.0f;
}

void HingeJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    ClampMotor(m_Motor);
    // The two ends are clamped separately and may stay in reverse order; CreateJoint and SetLimits
    // sort them for the engine.
    m_AngleLimits.m_LowerAngle = ClampSigned(m_AngleLimits.m_LowerAngle);
    m_AngleLimits.m_UpperAngle = ClampSigned(m_AngleLimits.m_UpperAngle);
}

// Base fields come first, then each switch with its value. The calls follow the stored layout, so
// reordering them would break existing data.
template<class TransferFunction>
void HingeJoint2D::Transfer(TransferFunction& transfer)
{
    AnchoredJoint2D::Transfer(transfer);
    TransferSwitched(transfer, m_UseMotor, "m_UseMotor", m_Motor, "m_Motor");
    TransferSwitched(transfer, m_UseLimits, "m_UseLimits", m_AngleLimits, "m_AngleLimits");
    NormalizeStoredBools(transfer, m_UseMotor, m_UseLimits);
}

void HingeJoint2D::CreateJoint()
{
    // Both bodies are asked for because relativeAngle needs them. If either is missing, no engine
    // joint is made and the settings wait for a later creation.
    Creation creation;
    if (!BeginCreation(creation, true))
        return;
    b2RevoluteJointDef def;
    // A kept angle wins, so a joint rebuilt after the bodies have turned still measures from its
    // first pose. Otherwise the present difference is used: own body at 10 degrees and connected
    // body at 40 give 30 degrees, in radians.
    def.referenceAngle = m_HasKeptReferenceAngle ? m_KeptReferenceAngle : creation.relativeAngle;
    def.localAnchorA = ToB2(creation.localAnchorA);
    def.localAnchorB = ToB2(creation.localAnchorB);
    def.enableLimit = m_UseLimits;
    def.lowerAngle = m_AngleLimits.m_LowerAngle * kJointDegreesToRadians;
    def.upperAngle = m_AngleLimits.m_UpperAngle * kJointDegreesToRadians;
    // The stored limits may be reversed: 90 and -45 reach the engine as -45 to 90, and the stored
    // fields stay as they are.
    if (def.lowerAngle > def.upperAngle)
        std::swap(def.lowerAngle, def.upperAngle);
    def.enableMotor = m_UseMotor;
    // Degrees per second become radians per second: 180 gives about 3.14.
    def.motorSpeed = m_Motor.m_MotorSpeed * kJointDegreesToRadians;
    def.maxMotorTorque = m_Motor.m_MaximumMotorForce;
    FinalizeCreateJoint(def);
}

// Saves or forgets the angle while the engine joint still exists, then lets the base destroy it.
void HingeJoint2D::DestroyJoint(bool resetReferenceAngle)
{
    KeepReferenceAngle<b2RevoluteJoint>(m_Joint, resetReferenceAngle, m_HasKeptReferenceAngle, m_KeptReferenceAngle);
    AnchoredJoint2D::DestroyJoint(resetReferenceAngle);
}

void HingeJoint2D::Awake(int32_t mode)
{
    // The base goes first because it may rebuild the engine joint, and the animated values must
    // reach the joint that remains.
    AnchoredJoint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) != 0)
        ReapplyMotorAndLimits(*this);
}

// The switch is stored even without an engine joint, and the next creation picks it up.
void HingeJoint2D::SetUseMotor(bool value)
{
    m_UseMotor = value;
    Push(m_Joint, &b2RevoluteJoint::EnableMotor, value);
}

void HingeJoint2D::SetUseLimits(bool value)
{
    m_UseLimits = value;
    Push(m_Joint, &b2RevoluteJoint::EnableLimit, value);
}

void HingeJoint2D::SetMotor(const JointMotor2D& motor)
{
    m_Motor = motor;
    ClampMotor(m_Motor);
    // Giving motor settings turns the motor on, also in the stored switch. Callers who want it off
    // must call SetUseMotor(false) afterwards.
    m_UseMotor = true;
    PushMotor(m_Joint, m_Motor, kJointDegreesToRadians, &b2RevoluteJoint::SetMaxMotorTorque);
}

void HingeJoint2D::SetLimits(const JointAngleLimits2D& limits)
{
    m_AngleLimits.m_LowerAngle = ClampSigned(limits.m_LowerAngle);
    m_AngleLimits.m_UpperAngle = ClampSigned(limits.m_UpperAngle);
    // Setting limits also turns them on, as with the motor.
    m_UseLimits = true;
    // The engine takes the limits in order, whichever way round they are stored.
    const float lower = std::min(m_AngleLimits.m_LowerAngle, m_AngleLimits.m_UpperAngle);
    const float upper = std::max(m_AngleLimits.m_LowerAngle, m_AngleLimits.m_UpperAngle);
    // Limits of 90 and -45 are pushed as about -0.785 and 1.571 radians.
    PushLimits<b2RevoluteJoint>(m_Joint, lower * kJointDegreesToRadians, upper * kJointDegreesToRadians);
}

// Gives the engine's enum as an integer, and 0 while there is no engine joint.
int32_t HingeJoint2D::GetLimitState() const
{
    return int32_t(ReadEngine(m_Joint, &b2RevoluteJoint::GetLimitState));
}

float HingeJoint2D::GetReferenceAngle() const
{
    return ReadEngine(m_Joint, &b2RevoluteJoint::GetReferenceAngle) * kJointRadiansToDegrees;
}

float HingeJoint2D::GetJointAngle() const
{
    // A result of 0 can mean either the reference pose or no engine joint; GetEngineJoint tells
    // them apart.
    return ReadEngine(m_Joint, &b2RevoluteJoint::GetJointAngle) * kJointRadiansToDegrees;
}

float HingeJoint2D::GetJointSpeed() const
{
    return ReadEngine(m_Joint, &b2RevoluteJoint::GetJointSpeed) * kJointRadiansToDegrees;
}

float HingeJoint2D::GetMotorTorque(float timeStep) const
{
    return ReadMotor(m_Joint, &b2RevoluteJoint::GetMotorTorque, timeStep);
}

QUARN_REGISTER_JOINT2D(HingeJoint2D, AnchoredJoint2D, 233)

// ---- SliderJoint2D

void SliderJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    // Switches off what the base Reset turned on. An automatic connected anchor would land on the
    // own anchor, and two coinciding anchors give no direction from which to derive the slide
    // angle.
    m_AutoConfigureConnectedAnchor = false;
    m_Angle = 0.0f;
    m_Motor = JointMotor2D();
    m_TranslationLimits = JointTranslationLimits2D();
    m_UseMotor = false;
    m_UseLimits = false;
    m_AutoConfigureAngle = true;
    m_HasKeptReferenceAngle = false;
    m_KeptReferenceAngle = 0.0f;
}

void SliderJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    ClampMotor(m_Motor);
    m_TranslationLimits.m_LowerTranslation = ClampSigned(m_TranslationLimits.m_LowerTranslation);
    // An upper limit below the lower one is raised to it and not swapped: 5 and 2 become 5 and 5.
    m_TranslationLimits.m_UpperTranslation =
        std::max(m_TranslationLimits.m_LowerTranslation, ClampSigned(m_TranslationLimits.m_UpperTranslation));
    m_Angle = ClampSigned(m_Angle);
    AnchoredJoint2D::CheckConsistency();
}

template<class TransferFunction>
void SliderJoint2D::Transfer(TransferFunction& transfer)
{
    AnchoredJoint2D::Transfer(transfer);
    TransferSwitched(transfer, m_AutoConfigureAngle, "m_AutoConfigureAngle", m_Angle, "m_Angle");
    TransferSwitched(transfer, m_UseMotor, "m_UseMotor", m_Motor, "m_Motor");
    TransferSwitched(transfer, m_UseLimits, "m_UseLimits", m_TranslationLimits, "m_TranslationLimits");
    NormalizeStoredBools(transfer, m_AutoConfigureAngle, m_UseMotor, m_UseLimits);
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Angles in data of version 1 or lower are turned back by a quarter: a stored 90 becomes
        // 0, the x axis.
        if (transfer.IsVersionAtMost(1))
            m_Angle -= 90.0f;
        else if (transfer.IsVersionAtMost(3))
        {
            // Data of version 2 or 3 keeps its stored angle, which automatic configuration would
            // replace at the first creation.
            m_AutoConfigureAngle = false;
            m_Motor.m_MotorSpeed *= kJointDegreesToRadians;
        }
    }
}

void SliderJoint2D::CreateJoint()
{
    Creation creation;
    if (!BeginCreation(creation, true))
        return;
    b2PrismaticJointDef def;
    def.referenceAngle = m_HasKeptReferenceAngle ? m_KeptReferenceAngle : creation.relativeAngle;
    def.localAnchorA = ToB2(creation.localAnchorA);
    def.localAnchorB = ToB2(creation.localAnchorB);
    if (m_AutoConfigureAngle && !m_CreatedWhilePlaying)
    {
        // The slide direction runs from the own anchor to the connected one. A world separation of
        // (0, 2) gives 90 degrees, and coinciding anchors give 0. The result overwrites the stored
        // m_Angle.
        const b2Vec2 d = creation.connected->GetWorldPoint(def.localAnchorB) - creation.own->GetWorldPoint(def.localAnchorA);
        m_Angle = ClampSigned(std::atan2(d.y, d.x) * kJointRadiansToDegrees);
    }
    const float angle = m_Angle * kJointDegreesToRadians;
    // Cosine and sine make a unit axis, so translation and speed along it need no rescaling: 90
    // degrees gives (0, 1).
    def.localAxisA = b2Vec2(std::cos(angle), std::sin(angle));
    def.enableLimit = m_UseLimits;
    def.lowerTranslation = m_TranslationLimits.m_LowerTranslation;
    def.upperTranslation = m_TranslationLimits.m_UpperTranslation;
    // CheckConsistency and SetLimits already keep the order; the swap covers values that reached
    // the fields another way, because the engine needs lower <= upper.
    if (def.lowerTranslation > def.upperTranslation)
        std::swap(def.lowerTranslation, def.upperTranslation);
    def.enableMotor = m_UseMotor;
    def.maxMotorForce = m_Motor.m_MaximumMotorForce;
    // No degree conversion here, since a slider's motor speed is a distance per second.
    def.motorSpeed = m_Motor.m_MotorSpeed;
    FinalizeCreateJoint(def);
}

// The slide keeps the bodies at a fixed relative angle, so a rebuild without the saved angle would
// accept whatever rotation they have drifted to.
void SliderJoint2D::DestroyJoint(bool resetReferenceAngle)
{
    KeepReferenceAngle<b2PrismaticJoint>(m_Joint, resetReferenceAngle, m_HasKeptReferenceAngle, m_KeptReferenceAngle);
    AnchoredJoint2D::DestroyJoint(resetReferenceAngle);
}

void SliderJoint2D::Awake(int32_t mode)
{
    // As with the hinge, the base may replace the engine joint, so the values are reapplied
    // afterwards.
    AnchoredJoint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) != 0)
        ReapplyMotorAndLimits(*this);
}

// The axis is set when the engine joint is made, so a live joint has to be rebuilt. Passing true
// drops the kept reference angle, and the present relative rotation becomes the new reference.
void SliderJoint2D::SetAngle(float degrees)
{
    m_Angle = ClampSigned(degrees);
    if (m_Joint != nullptr)
        ReCreate(true);
}

void SliderJoint2D::SetUseMotor(bool value)
{
    m_UseMotor = value;
    Push(m_Joint, &b2PrismaticJoint::EnableMotor, value);
}

void SliderJoint2D::SetUseLimits(bool value)
{
    m_UseLimits = value;
    Push(m_Joint, &b2PrismaticJoint::EnableLimit, value);
}

void SliderJoint2D::SetMotor(const JointMotor2D& motor)
{
    m_Motor = motor;
    ClampMotor(m_Motor);
    m_UseMotor = true;
    // The scale of 1 passes the linear speed through unchanged, where the hinge and the wheel pass
    // the degree factor.
    PushMotor(m_Joint, m_Motor, 1.0f, &b2PrismaticJoint::SetMaxMotorForce);
}

void SliderJoint2D::SetLimits(const JointTranslationLimits2D& limits)
{
    m_TranslationLimits.m_LowerTranslation = ClampSigned(limits.m_LowerTranslation);
    // Compares against the lower limit clamped just above, so the order holds even for
    // out-of-range input. The pair can then go to the engine unsorted.
    m_TranslationLimits.m_UpperTranslation = std::max(m_TranslationLimits.m_LowerTranslation, ClampSigned(limits.m_UpperTranslation));
    m_UseLimits = true;
    PushLimits<b2PrismaticJoint>(m_Joint, m_TranslationLimits.m_LowerTranslation, m_TranslationLimits.m_UpperTranslation);
}

int32_t SliderJoint2D::GetLimitState() const
{
    return int32_t(ReadEngine(m_Joint, &b2PrismaticJoint::GetLimitState));
}

float SliderJoint2D::GetReferenceAngle() const
{
    return ReadEngine(m_Joint, &b2PrismaticJoint::GetReferenceAngle) * kJointRadiansToDegrees;
}

float SliderJoint2D::GetJointTranslation() const
{
    // A distance along the slide axis, so there is no conversion; 0 also stands for no engine
    // joint.
    return ReadEngine(m_Joint, &b2PrismaticJoint::GetJointTranslation);
}

float SliderJoint2D::GetJointSpeed() const
{
    return ReadEngine(m_Joint, &b2PrismaticJoint::GetJointSpeed);
}

float SliderJoint2D::GetMotorForce(float timeStep) const
{
    // The motor's force over the given step, or 0 for steps below 0.0001 s.
    return ReadMotor(m_Joint, &b2PrismaticJoint::GetMotorForce, timeStep);
}

QUARN_REGISTER_JOINT2D(SliderJoint2D, AnchoredJoint2D, 234)

// ---- WheelJoint2D

void WheelJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_Suspension = JointSuspension2D();
    m_Motor = JointMotor2D();
    m_UseMotor = false;
}

// The damping ratio is held to 0..1 and the frequency to 0 or more, while the axis angle may be
// negative.
void WheelJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    ClampMotor(m_Motor);
    m_Suspension.m_DampingRatio = ClampUnit(m_Suspension.m_DampingRatio);
    m_Suspension.m_Frequency = ClampPositive(m_Suspension.m_Frequency);
    m_Suspension.m_Angle = ClampSigned(m_Suspension.m_Angle);
}

// The suspension has no switch of its own, so it is transferred without padding ahead of the motor
// pair.
template<class TransferFunction>
void WheelJoint2D::Transfer(TransferFunction& transfer)
{
    AnchoredJoint2D::Transfer(transfer);
    transfer.Transfer(m_Suspension, "m_Suspension");
    TransferSwitched(transfer, m_UseMotor, "m_UseMotor", m_Motor, "m_Motor");
    NormalizeStoredBools(transfer, m_UseMotor);
}

void WheelJoint2D::CreateJoint()
{
    // Unlike the other joints, a wheel needs a connected body on an active GameObject.
    GameObject* gameObject = GetGameObjectPtr();
    // This kind does its own checks and does not call BeginCreation. GetConnectedBody returning
    // null ends the creation here, so the wheel never falls back to the ground body.
    Rigidbody2D* connected = GetConnectedBody();
    if (gameObject == nullptr || !gameObject->IsActive() || connected == nullptr || connected->GetGameObjectPtr() == nullptr ||
        !connected->GetGameObjectPtr()->IsActive())
        return;
    b2WheelJointDef def;
    const Vector2f scaleA = GetOwnScale();
    const Vector2f scaleB = GetConnectedScale();
    // Both anchors are the stored ones times their side's scale; ConfigureAnchors is not called,
    // so nothing is written back to m_ConnectedAnchor.
    def.localAnchorA = b2Vec2(m_Anchor.x * scaleA.x, m_Anchor.y * scaleA.y);
    def.localAnchorB = b2Vec2(m_ConnectedAnchor.x * scaleB.x, m_ConnectedAnchor.y * scaleB.y);
    // Degrees to radians by way of a fraction of a full turn: 90 / 360 * 2 * pi is about 1.571,
    // giving the axis (0, 1).
    const float angle = m_Suspension.m_Angle / 360.0f * 2.0f * 3.1415927f;
    def.localAxisA = b2Vec2(std::cos(angle), std::sin(angle));
    def.enableMotor = m_UseMotor;
    def.maxMotorTorque = m_Motor.m_MaximumMotorForce;
    def.motorSpeed = m_Motor.m_MotorSpeed * kJointDegreesToRadians;
    // Frequency and damping make the suspension a spring along the axis. In the engine a frequency
    // of 0 means no spring.
    def.frequencyHz = m_Suspension.m_Frequency;
    def.dampingRatio = m_Suspension.m_DampingRatio;
    FinalizeCreateJoint(def);
}

void WheelJoint2D::Awake(int32_t mode)
{
    AnchoredJoint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) == 0)
        return;
    // SetMotor forces the switch on, so the stored one is saved first and put back last. There are
    // no limits to reapply on a wheel.
    const bool useMotor = m_UseMotor;
    SetMotor(m_Motor);
    SetUseMotor(useMotor);
}

// The suspension angle becomes the axis in the definition, so a live joint is rebuilt as a whole
// and nothing is pushed.
void WheelJoint2D::SetSuspension(const JointSuspension2D& suspension)
{
    m_Suspension = suspension;
    if (m_Joint != nullptr)
        ReCreate(false);
}

void WheelJoint2D::SetUseMotor(bool value)
{
    m_UseMotor = value;
    Push(m_Joint, &b2WheelJoint::EnableMotor, value);
}

// Stores the motor, switches it on and pushes the speed in radians per second to a live joint.
void WheelJoint2D::SetMotor(const JointMotor2D& motor)
{
    m_Motor = motor;
    m_UseMotor = true;
    PushMotor(m_Joint, m_Motor, kJointDegreesToRadians, &b2WheelJoint::SetMaxMotorTorque);
}

float WheelJoint2D::GetJointTranslation() const
{
    return ReadEngine(m_Joint, &b2WheelJoint::GetJointTranslation);
}

float WheelJoint2D::GetJointLinearSpeed() const
{
    // Speed along the suspension axis, as opposed to GetJointSpeed, which gives the wheel's
    // rotation in degrees per second.
    return ReadEngine(m_Joint, &b2WheelJoint::GetJointLinearSpeed);
}

float WheelJoint2D::GetJointSpeed() const
{
    return ReadEngine(m_Joint, &b2WheelJoint::GetJointSpeed) * kJointRadiansToDegrees;
}

float WheelJoint2D::GetJointAngle() const
{
    return ReadEngine(m_Joint, &b2WheelJoint::GetJointAngle) * kJointRadiansToDegrees;
}

float WheelJoint2D::GetMotorTorque(float timeStep) const
{
    return ReadMotor(m_Joint, &b2WheelJoint::GetMotorTorque, timeStep);
}

QUARN_REGISTER_JOINT2D(WheelJoint2D, AnchoredJoint2D, 235)

// ---- DistanceJoint2D

void DistanceJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    // With an automatic connected anchor both anchors would coincide, and the automatic distance
    // would shrink to the 0.005 minimum.
    m_AutoConfigureConnectedAnchor = false;
    m_Distance = 1.0f;
    m_MaxDistanceOnly = false;
    m_AutoConfigureDistance = true;
}

void DistanceJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    // Zero, negative and NaN distances all become 0.005.
    m_Distance = Joint2DClamp(m_Distance, kMinimumJointDistance, kJointLimit);
}

template<class TransferFunction>
void DistanceJoint2D::Transfer(TransferFunction& transfer)
{
    AnchoredJoint2D::Transfer(transfer);
    TransferSwitched(transfer, m_AutoConfigureDistance, "m_AutoConfigureDistance", m_Distance, "m_Distance");
    transfer.Transfer(m_MaxDistanceOnly, "m_MaxDistanceOnly");
    // The second switch stands without a value behind it, so it is padded here by hand.
    transfer.Align();
    NormalizeStoredBools(transfer, m_AutoConfigureDistance, m_MaxDistanceOnly);
    // For data of version 3 or lower the stored distance counts, so measuring is switched off
    // after the read.
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.IsVersionAtMost(3))
            m_AutoConfigureDistance = false;
}

void DistanceJoint2D::CreateJoint()
{
    Creation creation;
    // The body pointers are not asked for, as the reference angle plays no part; the distance
    // measurement below fetches the bodies itself.
    if (!BeginCreation(creation, false))
        return;
    // Measures the gap between the anchors as the bodies stand now and stores it: anchors 3 apart
    // in x and 4 in y give 5. Coinciding anchors give 0.005.
    if (m_AutoConfigureDistance && !m_CreatedWhilePlaying)
        m_Distance = Joint2DClamp(GetWorldAnchorDistance(creation.localAnchorA, creation.localAnchorB), kMinimumJointDistance, kJointLimit);
    // A rope only bounds the distance from above, so the bodies may come closer; the distance
    // joint further down holds the length in both directions.
    if (m_MaxDistanceOnly)
    {
        b2RopeJointDef def;
        def.localAnchorA = ToB2(creation.localAnchorA);
        def.localAnchorB = ToB2(creation.localAnchorB);
        def.maxLength = m_Distance;
        FinalizeCreateJoint(def);
        return;
    }
    b2DistanceJointDef def;
    def.localAnchorA = ToB2(creation.localAnchorA);
    def.localAnchorB = ToB2(creation.localAnchorB);
    // A frequency of 0 turns the engine's spring off and makes the joint a rigid rod, so the
    // damping ratio has no effect.
    def.frequencyHz = 0.0f;
    def.dampingRatio = 1.0f;
    def.length = m_Distance;
    FinalizeCreateJoint(def);
}

void DistanceJoint2D::PushDistance()
{
    // Only one of the two is live: a rope while the distance is only a largest one.
    Push(m_Joint, &b2RopeJoint::SetMaxLength, m_Distance);
    // For a rope this cast fails and nothing happens, just as the rope call above does nothing for
    // a rigid joint.
    Push(m_Joint, &b2DistanceJoint::SetLength, m_Distance);
}

void DistanceJoint2D::Awake(int32_t mode)
{
    AnchoredJoint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) == 0)
        return;
    // Animation writes the field directly and skips SetDistance, so the range is enforced again
    // before the value reaches the engine.
    m_Distance = Joint2DClamp(m_Distance, kMinimumJointDistance, kJointLimit);
    PushDistance();
}

void DistanceJoint2D::SetDistance(float distance)
{
    m_Distance = Joint2DClamp(distance, kMinimumJointDistance, kJointLimit);
    PushDistance();
}

void DistanceJoint2D::SetMaxDistanceOnly(bool value)
{
    // An unchanged value returns early to spare the rebuild, which would also measure an automatic
    // distance anew.
    if (value == m_MaxDistanceOnly)
        return;
    m_MaxDistanceOnly = value;
    // The two modes use different engine classes, so a live joint cannot be switched in place.
    if (m_Joint != nullptr)
        ReCreate(false);
}

QUARN_REGISTER_JOINT2D(DistanceJoint2D, AnchoredJoint2D, 232)

// ---- SpringJoint2D

void SpringJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    // Off for the same reason as in the distance joint: coinciding anchors would leave no length
    // to measure.
    m_AutoConfigureConnectedAnchor = false;
    m_Distance = 1.0f;
    m_DampingRatio = 0.0f;
    m_Frequency = 1.0f;
    m_AutoConfigureDistance = true;
}

void SpringJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Distance = Joint2DClamp(m_Distance, kMinimumJointDistance, kJointLimit);
    // A frequency of 0 is allowed and makes the engine treat the spring as rigid.
    m_Frequency = ClampPositive(m_Frequency);
    m_DampingRatio = ClampUnit(m_DampingRatio);
}

template<class TransferFunction>
void SpringJoint2D::Transfer(TransferFunction& transfer)
{
    AnchoredJoint2D::Transfer(transfer);
    TransferSwitched(transfer, m_AutoConfigureDistance, "m_AutoConfigureDistance", m_Distance, "m_Distance");
    transfer.Transfer(m_DampingRatio, "m_DampingRatio");
    transfer.Transfer(m_Frequency, "m_Frequency");
    NormalizeStoredBools(transfer, m_AutoConfigureDistance);
    if constexpr (TransferFunction::IsSafeReading())
        if (transfer.IsVersionAtMost(3))
            m_AutoConfigureDistance = false;
}

void SpringJoint2D::CreateJoint()
{
    Creation creation;
    if (!BeginCreation(creation, false))
        return;
    b2DistanceJointDef def;
    def.localAnchorA = ToB2(creation.localAnchorA);
    def.localAnchorB = ToB2(creation.localAnchorB);
    // The rest length is taken from the present anchor gap, so an automatically configured spring
    // starts without tension. The 0.005 floor applies to it as well.
    if (m_AutoConfigureDistance && !m_CreatedWhilePlaying)
        m_Distance = Joint2DClamp(GetWorldAnchorDistance(creation.localAnchorA, creation.localAnchorB), kMinimumJointDistance, kJointLimit);
    def.length = m_Distance;
    // The same engine class as the rigid distance joint, but with the stored frequency in place of
    // a fixed 0, which is what makes it springy.
    def.frequencyHz = m_Frequency;
    def.dampingRatio = m_DampingRatio;
    FinalizeCreateJoint(def);
}

void SpringJoint2D::Awake(int32_t mode)
{
    AnchoredJoint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) == 0)
        return;
    // Each setter clamps its field and pushes it, so fields written by animation get both in one
    // call.
    SetDistance(m_Distance);
    SetDampingRatio(m_DampingRatio);
    SetFrequency(m_Frequency);
}

void SpringJoint2D::SetDistance(float distance)
{
    m_Distance = Joint2DClamp(distance, kMinimumJointDistance, kJointLimit);
    Push(m_Joint, &b2DistanceJoint::SetLength, m_Distance);
}

// In the engine 0 lets the spring oscillate freely and 1 is critical damping, so the clamp covers
// that span.
void SpringJoint2D::SetDampingRatio(float ratio)
{
    m_DampingRatio = ClampUnit(ratio);
    Push(m_Joint, &b2DistanceJoint::SetDampingRatio, m_DampingRatio);
}

void SpringJoint2D::SetFrequency(float hz)
{
    m_Frequency = ClampPositive(hz);
    Push(m_Joint, &b2DistanceJoint::SetFrequency, m_Frequency);
}

QUARN_REGISTER_JOINT2D(SpringJoint2D, AnchoredJoint2D, 231)

// ---- RelativeJoint2D

void RelativeJoint2D::Reset()
{
    Joint2D::Reset();
    m_MaxForce = 10000.0f;
    m_MaxTorque = 10000.0f;
    m_CorrectionScale = 0.3f;
    m_LinearOffset = Vector2f(0.0f, 0.0f);
    m_AngularOffset = 0.0f;
    m_AutoConfigureOffset = true;
}

void RelativeJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    m_MaxForce = ClampPositive(m_MaxForce);
    m_MaxTorque = ClampPositive(m_MaxTorque);
    m_CorrectionScale = ClampUnit(m_CorrectionScale);
    // Offsets may have any finite size, so they are only tested for NaN and infinity and not
    // clamped.
    if (!IsFiniteJointVector(m_LinearOffset))
        m_LinearOffset = Vector2f(0.0f, 0.0f);
    if (!std::isfinite(m_AngularOffset))
        m_AngularOffset = 0.0f;
}

// Built on Joint2D and not on AnchoredJoint2D, so no anchors are stored; the offsets describe the
// relation between the body origins.
template<class TransferFunction>
void RelativeJoint2D::Transfer(TransferFunction& transfer)
{
    Joint2D::Transfer(transfer);
    transfer.Transfer(m_MaxForce, "m_MaxForce");
    transfer.Transfer(m_MaxTorque, "m_MaxTorque");
    transfer.Transfer(m_CorrectionScale, "m_CorrectionScale");
    TransferSwitched(transfer, m_AutoConfigureOffset, "m_AutoConfigureOffset", m_LinearOffset, "m_LinearOffset");
    transfer.Transfer(m_AngularOffset, "m_AngularOffset");
    NormalizeStoredBools(transfer, m_AutoConfigureOffset);
}

void RelativeJoint2D::CreateJoint()
{
    if (!CanCreateJoint())
        return;
    b2MotorJointDef def;
    def.maxForce = m_MaxForce;
    def.maxTorque = m_MaxTorque;
    def.correctionFactor = m_CorrectionScale;
    // Automatic offsets capture the present pose, so the new joint starts with nothing to correct.
    // If a body is missing, the stored offsets stay, and FinalizeCreateJoint makes no joint.
    if (m_AutoConfigureOffset && !m_CreatedWhilePlaying)
    {
        b2Body* own = GetAttachedEngineBody();
        b2Body* connected = GetConnectedEngineBody();
        if (own != nullptr && connected != nullptr)
        {
            // The offset is in the own body's frame. Own body at (1, 0) turned by 90 degrees and
            // connected body at (1, 2): the world difference (0, 2) becomes (2, 0).
            const b2Vec2 offset = b2RotateBack(own->GetTransform().q, connected->GetPosition() - own->GetPosition());
            m_LinearOffset = Vector2f(offset.x, offset.y);
            // Stored in degrees: own at 90 and connected at 120 give 30.
            m_AngularOffset = (connected->GetAngle() - own->GetAngle()) * kJointRadiansToDegrees;
        }
    }
    def.linearOffset = ToB2(m_LinearOffset);
    def.angularOffset = m_AngularOffset * kJointDegreesToRadians;
    FinalizeCreateJoint(def);
}

// Pushes the fields as they are, so the caller must have clamped them. The cast is done once for
// all five values.
void RelativeJoint2D::PushAll()
{
    b2MotorJoint* joint = EngineJointAs<b2MotorJoint>(m_Joint);
    if (joint == nullptr)
        return;
    joint->SetMaxForce(m_MaxForce);
    joint->SetMaxTorque(m_MaxTorque);
    joint->SetCorrectionFactor(m_CorrectionScale);
    joint->SetLinearOffset(ToB2(m_LinearOffset));
    joint->SetAngularOffset(m_AngularOffset * kJointDegreesToRadians);
}

// Force, torque and correction scale are brought back into range before the push; the offsets go
// through unchanged.
void RelativeJoint2D::Awake(int32_t mode)
{
    Joint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) == 0)
        return;
    m_MaxForce = ClampPositive(m_MaxForce);
    m_MaxTorque = ClampPositive(m_MaxTorque);
    m_CorrectionScale = ClampUnit(m_CorrectionScale);
    PushAll();
}

void RelativeJoint2D::SetMaxForce(float force)
{
    m_MaxForce = ClampPositive(force);
    Push(m_Joint, &b2MotorJoint::SetMaxForce, m_MaxForce);
}

void RelativeJoint2D::SetMaxTorque(float torque)
{
    m_MaxTorque = ClampPositive(torque);
    Push(m_Joint, &b2MotorJoint::SetMaxTorque, m_MaxTorque);
}

// The scale is the share of the remaining error the engine tries to correct, hence the range 0 to
// 1.
void RelativeJoint2D::SetCorrectionScale(float scale)
{
    m_CorrectionScale = ClampUnit(scale);
    Push(m_Joint, &b2MotorJoint::SetCorrectionFactor, m_CorrectionScale);
}

// The live joint's value takes precedence over the stored one, which answers while there is no
// engine joint.
Vector2f RelativeJoint2D::GetLinearOffset() const
{
    const b2MotorJoint* joint = EngineJointAs<b2MotorJoint>(m_Joint);
    return joint != nullptr ? Vector2f(joint->GetLinearOffset().x, joint->GetLinearOffset().y) : m_LinearOffset;
}

void RelativeJoint2D::SetLinearOffset(const Vector2f& offset)
{
    m_LinearOffset = offset;
    Push(m_Joint, &b2MotorJoint::SetLinearOffset, ToB2(offset));
}

float RelativeJoint2D::GetAngularOffset() const
{
    const b2MotorJoint* joint = EngineJointAs<b2MotorJoint>(m_Joint);
    // The engine's radians are converted back, so a value set in degrees can return with a small
    // rounding difference.
    return joint != nullptr ? joint->GetAngularOffset() * kJointRadiansToDegrees : m_AngularOffset;
}

void RelativeJoint2D::SetAngularOffset(float degrees)
{
    m_AngularOffset = degrees;
    Push(m_Joint, &b2MotorJoint::SetAngularOffset, degrees * kJointDegreesToRadians);
}

Vector2f RelativeJoint2D::GetTarget() const
{
    const b2MotorJoint* joint = EngineJointAs<b2MotorJoint>(m_Joint);
    if (joint == nullptr)
        return Vector2f(0.0f, 0.0f);
    const b2Body& connected = *joint->GetBodyB();
    // The own body's wanted angle is the connected body's angle less the angular offset, so the
    // linear offset has to be rotated by that angle.
    const b2Rot rotation(connected.GetAngle() - joint->GetAngularOffset());
    // Steps back from the connected body to where the own body should be: connected at (5, 0),
    // unrotated, with linear offset (2, 0) and no angular offset gives (3, 0).
    const b2Vec2 target = connected.GetPosition() + b2Rotate(rotation, -joint->GetLinearOffset());
    return Vector2f(target.x, target.y);
}

QUARN_REGISTER_JOINT2D(RelativeJoint2D, Joint2D, 254)

// ---- FrictionJoint2D

void FrictionJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_MaxForce = 1.0f;
    m_MaxTorque = 1.0f;
}

void FrictionJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    // Both caps are held to 0 or more; a cap of 0 means the joint applies no friction of that
    // sort.
    m_MaxForce = ClampPositive(m_MaxForce);
    m_MaxTorque = ClampPositive(m_MaxTorque);
}

template<class TransferFunction>
void FrictionJoint2D::Transfer(TransferFunction& transfer)
{
    AnchoredJoint2D::Transfer(transfer);
    transfer.Transfer(m_MaxForce, "m_MaxForce");
    transfer.Transfer(m_MaxTorque, "m_MaxTorque");
}

// Neither a length nor an angle has to be measured, so the shared creation step supplies the
// anchors and the caps are copied over.
void FrictionJoint2D::CreateJoint()
{
    Creation creation;
    if (!BeginCreation(creation, false))
        return;
    b2FrictionJointDef def;
    def.localAnchorA = ToB2(creation.localAnchorA);
    def.localAnchorB = ToB2(creation.localAnchorB);
    def.maxForce = m_MaxForce;
    def.maxTorque = m_MaxTorque;
    FinalizeCreateJoint(def);
}

void FrictionJoint2D::Awake(int32_t mode)
{
    AnchoredJoint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) == 0)
        return;
    // Going through the setters clamps the animated values as well as pushing them.
    SetMaxForce(m_MaxForce);
    SetMaxTorque(m_MaxTorque);
}

// The cap can change in place, so the joint and its anchors stay as they are.
void FrictionJoint2D::SetMaxForce(float force)
{
    m_MaxForce = ClampPositive(force);
    Push(m_Joint, &b2FrictionJoint::SetMaxForce, m_MaxForce);
}

void FrictionJoint2D::SetMaxTorque(float torque)
{
    m_MaxTorque = ClampPositive(torque);
    Push(m_Joint, &b2FrictionJoint::SetMaxTorque, m_MaxTorque);
}

QUARN_REGISTER_JOINT2D(FrictionJoint2D, AnchoredJoint2D, 256)

// ---- TargetJoint2D

void TargetJoint2D::Reset()
{
    Joint2D::Reset();
    m_Anchor = Vector2f(0.0f, 0.0f);
    m_Target = Vector2f(0.0f, 0.0f);
    m_MaxForce = 10000.0f;
    m_DampingRatio = 1.0f;
    m_Frequency = 5.0f;
    m_AutoConfigureTarget = true;
}

// Places the target at the GameObject's position, which the plain Reset cannot do because it sets
// fixed values. Without a Transform the target stays as it was.
void TargetJoint2D::ResetWithContext()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr)
    {
        const Vector3f position = transform->GetPosition();
        m_Target = Vector2f(position.x, position.y);
    }
}

void TargetJoint2D::CheckConsistency()
{
    Joint2D::CheckConsistency();
    if (!IsFiniteJointVector(m_Target))
        m_Target = Vector2f(0.0f, 0.0f);
    if (!IsFiniteJointVector(m_Anchor))
        m_Anchor = Vector2f(0.0f, 0.0f);
    m_MaxForce = ClampPositive(m_MaxForce);
    m_Frequency = ClampPositive(m_Frequency);
    m_DampingRatio = ClampUnit(m_DampingRatio);
    // This kind is always tied to the ground body, so whatever connection was loaded is dropped.
    // Collision stays on, so that the joint does not suppress contacts between its two bodies.
    m_ConnectedRigidBody = 0;
    m_EnableCollision = true;
}

template<class TransferFunction>
void TargetJoint2D::Transfer(TransferFunction& transfer)
{
    Joint2D::Transfer(transfer);
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Target, "m_Target");
    // The switch is followed in storage by the largest force, so that field takes the place after
    // the padding although the two are unrelated.
    TransferSwitched(transfer, m_AutoConfigureTarget, "m_AutoConfigureTarget", m_MaxForce, "m_MaxForce");
    transfer.Transfer(m_DampingRatio, "m_DampingRatio");
    transfer.Transfer(m_Frequency, "m_Frequency");
    NormalizeStoredBools(transfer, m_AutoConfigureTarget);
}

void TargetJoint2D::CreateJoint()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    Transform* transform = gameObject->GetTransformPtr();
    // The target starts at the object's own position, so a new joint does not pull the body away
    // until the target is moved.
    if (m_AutoConfigureTarget && !m_CreatedWhilePlaying && transform != nullptr)
    {
        const Vector3f position = transform->GetPosition();
        m_Target = Vector2f(position.x, position.y);
    }
    const Vector2f scale = GetOwnScale();
    // Set before FinalizeCreateJoint, which reads both: an ID of 0 selects the ground body, and
    // the flag goes into the definition.
    m_ConnectedRigidBody = 0;
    m_EnableCollision = true;
    b2MouseJointDef def;
    def.target = ToB2(m_Target);
    // The own anchor goes on side B, as the engine's mouse joint moves body B. FinalizeCreateJoint
    // must therefore put the own body there, which UsesConnectedBodyAsBodyA decides.
    def.localAnchorB = b2Vec2(m_Anchor.x * scale.x, m_Anchor.y * scale.y);
    def.maxForce = m_MaxForce;
    def.frequencyHz = m_Frequency;
    def.dampingRatio = m_DampingRatio;
    FinalizeCreateJoint(def);
}

void TargetJoint2D::Awake(int32_t mode)
{
    Joint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) == 0)
        return;
    // Fields are clamped even without an engine joint, so the next creation also starts from
    // values in range.
    m_MaxForce = ClampPositive(m_MaxForce);
    m_DampingRatio = ClampUnit(m_DampingRatio);
    m_Frequency = ClampPositive(m_Frequency);
    if (b2MouseJoint* joint = EngineJointAs<b2MouseJoint>(m_Joint))
    {
        joint->SetTarget(ToB2(m_Target));
        joint->SetMaxForce(m_MaxForce);
        joint->SetDampingRatio(m_DampingRatio);
        joint->SetFrequency(m_Frequency);
    }
}

// A live joint is rebuilt because the anchor goes in through the definition; with
// m_AutoConfigureTarget on, a rebuild also moves the target back to the object's position.
void TargetJoint2D::SetAnchor(const Vector2f& anchor)
{
    m_Anchor = anchor;
    if (m_Joint != nullptr)
        ReCreate(false);
}

// Changes in place without a rebuild, so the target can be moved often at little cost.
void TargetJoint2D::SetTarget(const Vector2f& target)
{
    m_Target = target;
    Push(m_Joint, &b2MouseJoint::SetTarget, ToB2(target));
}

void TargetJoint2D::SetMaxForce(float force)
{
    m_MaxForce = ClampPositive(force);
    Push(m_Joint, &b2MouseJoint::SetMaxForce, m_MaxForce);
}

void TargetJoint2D::SetDampingRatio(float ratio)
{
    m_DampingRatio = ClampUnit(ratio);
    Push(m_Joint, &b2MouseJoint::SetDampingRatio, m_DampingRatio);
}

void TargetJoint2D::SetFrequency(float hz)
{
    m_Frequency = ClampPositive(hz);
    Push(m_Joint, &b2MouseJoint::SetFrequency, m_Frequency);
}

QUARN_REGISTER_JOINT2D(TargetJoint2D, Joint2D, 257)

// ---- FixedJoint2D

void FixedJoint2D::Reset()
{
    AnchoredJoint2D::Reset();
    m_DampingRatio = 0.0f;
    // A frequency of 0 makes the weld rigid in the engine; a positive one lets it give like a
    // spring around the reference angle.
    m_Frequency = 0.0f;
}

void FixedJoint2D::CheckConsistency()
{
    AnchoredJoint2D::CheckConsistency();
    m_Frequency = ClampPositive(m_Frequency);
    m_DampingRatio = ClampUnit(m_DampingRatio);
}

template<class TransferFunction>
void FixedJoint2D::Transfer(TransferFunction& transfer)
{
    AnchoredJoint2D::Transfer(transfer);
    transfer.Transfer(m_DampingRatio, "m_DampingRatio");
    transfer.Transfer(m_Frequency, "m_Frequency");
}

void FixedJoint2D::CreateJoint()
{
    Creation creation;
    if (!BeginCreation(creation, true))
        return;
    b2WeldJointDef def;
    // The saved angle keeps a rebuilt weld at its first relative rotation. Without it, any bend at
    // the moment of rebuilding would become the new rest pose.
    def.referenceAngle = m_HasSavedReferenceAngle ? m_SavedReferenceAngle : creation.relativeAngle;
    def.frequencyHz = m_Frequency;
    def.dampingRatio = m_DampingRatio;
    def.localAnchorA = ToB2(creation.localAnchorA);
    def.localAnchorB = ToB2(creation.localAnchorB);
    FinalizeCreateJoint(def);
}

// The weld's angle has to be read before the base call, which destroys the engine joint and clears
// m_Joint.
void FixedJoint2D::DestroyJoint(bool resetReferenceAngle)
{
    KeepReferenceAngle<b2WeldJoint>(m_Joint, resetReferenceAngle, m_HasSavedReferenceAngle, m_SavedReferenceAngle);
    AnchoredJoint2D::DestroyJoint(resetReferenceAngle);
}

void FixedJoint2D::Awake(int32_t mode)
{
    // A rebuild in the base already uses the stored values; the two setters below bring them into
    // range and update the joint that is live afterwards.
    AnchoredJoint2D::Awake(mode);
    if ((mode & kAwakeAnimatedValues) == 0)
        return;
    SetDampingRatio(m_DampingRatio);
    SetFrequency(m_Frequency);
}

void FixedJoint2D::SetDampingRatio(float ratio)
{
    m_DampingRatio = ClampUnit(ratio);
    Push(m_Joint, &b2WeldJoint::SetDampingRatio, m_DampingRatio);
}

void FixedJoint2D::SetFrequency(float hz)
{
    m_Frequency = ClampPositive(hz);
    Push(m_Joint, &b2WeldJoint::SetFrequency, m_Frequency);
}

// The angle held by the live weld, in degrees. It is 0 without an engine joint, even if an angle
// is saved for the next one.
float FixedJoint2D::GetReferenceAngle() const
{
    return ReadEngine(m_Joint, &b2WeldJoint::GetReferenceAngle) * kJointRadiansToDegrees;
}

QUARN_REGISTER_JOINT2D(FixedJoint2D, AnchoredJoint2D, 255)

#undef QUARN_REGISTER_JOINT2D
