#pragma once

#include "Modules/physics/world/PhysicsWorld.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/SerializeObject.h"

#include <cfloat>
#include <cstdint>

namespace physics
{
class Rigidbody;

struct JointSpring
{
    float spring = 0.0f;
    float damper = 0.0f;
    float targetPosition = 0.0f;

    static const char* GetTypeString() { return "JointSpring"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(spring, "spring");
        transfer.Transfer(damper, "damper");
        transfer.Transfer(targetPosition, "targetPosition");
    }
};

struct JointMotor
{
    float targetVelocity = 0.0f;
    float force = 0.0f;
    int32_t freeSpin = 0;
};

struct JointLimits
{
    float min = 0.0f;
    float max = 0.0f;
    float bounciness = 0.0f;
    float bounceMinVelocity = 0.2f;
    float contactDistance = 0.0f;
};

struct SoftJointLimitSpring
{
    float spring = 0.0f;
    float damper = 0.0f;
};

struct SoftJointLimit
{
    float limit = 0.0f;
    float bounciness = 0.0f;
    float contactDistance = 0.0f;
};

struct JointDrive
{
    float positionSpring = 0.0f;
    float positionDamper = 0.0f;
    float maximumForce = 3.4028233e38f;
};

// The character and configurable joints' settings limited to what the world's joint
// takes, so that what a script reads back is what the joint uses: springs, dampers,
// forces and distances not negative (NaN: 0), bounciness within 0 to 1, limits finite
// (else 0; a linear one not negative), modes within 0 to their last (past either end:
// the nearer one), a projection distance not negative (NaN: none, the largest float).
SoftJointLimitSpring LimitJointSetting(const SoftJointLimitSpring& value);
SoftJointLimit LimitJointSetting(const SoftJointLimit& value, bool linear = false);
JointDrive LimitJointSetting(const JointDrive& value);
float LimitJointDistance(float value);
int32_t LimitJointMode(int32_t value, int32_t last);

// The base of the joints: it ties its GameObject's Rigidbody to the connected body (or
// to the world) at its anchor. The world's joint is made from the anchors, axes and
// kinds' settings; settings changed by scripts reach it before the next step. A joint
// whose force or torque goes over its break threshold breaks: it acts no more until its
// bodies, anchors or axis change. Main thread only.
class Joint : public Component
{
public:
    static TypeRecord s_TypeRecord;
    Joint(MemoryLabel label, CreationMode mode) : Component(label, mode) {}
    ~Joint() override;
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void Awake(int32_t mode) override;
    void Deactivate(int32_t mode) override;
    void OnWillDestroy() override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t GetConnectedBodyID() const { return m_ConnectedBodyID; }
    // The joint's own body is refused with "A joint can't connect the body to itself.".
    void SetConnectedBodyID(int32_t instanceID);
    const Vector3f& GetAnchor() const { return m_Anchor; }
    void SetAnchor(const Vector3f& anchor);
    const Vector3f& GetConnectedAnchor() const { return m_ConnectedAnchor; }
    void SetConnectedAnchor(const Vector3f& anchor);
    const Vector3f& GetAxis() const { return m_Axis; }
    void SetAxis(const Vector3f& axis);
    bool GetAutoConfigureConnectedAnchor() const { return m_AutoConfigureConnectedAnchor; }
    void SetAutoConfigureConnectedAnchor(bool value);
    float GetBreakForce() const { return m_BreakForce; }
    void SetBreakForce(float value) { m_BreakForce = value, ApplySettings(); }
    float GetBreakTorque() const { return m_BreakTorque; }
    void SetBreakTorque(float value) { m_BreakTorque = value, ApplySettings(); }
    bool GetEnableCollision() const { return m_EnableCollision; }
    void SetEnableCollision(bool value) { m_EnableCollision = value, ApplySettings(); }
    bool GetEnablePreprocessing() const { return m_EnablePreprocessing; }
    void SetEnablePreprocessing(bool value) { m_EnablePreprocessing = value; }
    float GetMassScale() const { return m_MassScale; }
    void SetMassScale(float value) { m_MassScale = value, ApplySettings(); }
    float GetConnectedMassScale() const { return m_ConnectedMassScale; }
    void SetConnectedMassScale(float value) { m_ConnectedMassScale = value, ApplySettings(); }
    void GetCurrentForces(Vector3f& force, Vector3f& torque) const;
    bool IsBroken() const;

    // Makes (or remakes) the world's joint when its bodies exist and brings its settings
    // up to date; the manager calls it before every step.
    void EnsureJoint();
    // The stored settings to the world's joint now, when one exists (setters call it;
    // so may code that changed a kind's public settings).
    void ApplySettings();
    void ReleaseJoint();

protected:
    // Each kind's motions, limits, drives and motor; poseA is the own body's pose when
    // the world's joint was made.
    virtual void FillMotions(JointDesc& desc, const Pose& poseA) const { (void)desc, (void)poseA; }
    void FillSettings(JointDesc& desc, const Pose& poseA) const;
    const JointState* GetState() const;

    int32_t m_ConnectedBodyID = 0;
    Vector3f m_Anchor;
    Vector3f m_ConnectedAnchor;
    Vector3f m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
    bool m_AutoConfigureConnectedAnchor = true;
    float m_BreakForce = FLT_MAX;
    float m_BreakTorque = FLT_MAX;
    bool m_EnableCollision = false;
    bool m_EnablePreprocessing = true;
    float m_MassScale = 1.0f;
    float m_ConnectedMassScale = 1.0f;
    JointId m_Joint = kInvalidId;
    ActorId m_JointBodyA = kInvalidId;
    ActorId m_JointBodyB = kInvalidId;
    Pose m_JointPoseA; // the own body's pose when the world's joint was made
};

class HingeJoint : public Joint
{
public:
    static TypeRecord s_TypeRecord;
    HingeJoint(MemoryLabel label, CreationMode mode) : Joint(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    bool useSpring = false, useMotor = false, useLimits = false;
    JointSpring spring;
    JointMotor motor;
    JointLimits limits;
    void SetUseSpring(bool value) { useSpring = value, ApplySettings(); }
    void SetUseMotor(bool value) { useMotor = value, ApplySettings(); }
    void SetUseLimits(bool value) { useLimits = value, ApplySettings(); }
    void SetSpring(const JointSpring& value) { spring = value, ApplySettings(); }
    void SetMotor(const JointMotor& value) { motor = value, ApplySettings(); }
    void SetLimits(const JointLimits& value) { limits = value, ApplySettings(); }
    float GetAngle() const;     // degrees
    float GetVelocity() const;  // degrees per second

protected:
    void FillMotions(JointDesc& desc, const Pose& poseA) const override;
};

class FixedJoint : public Joint
{
public:
    static TypeRecord s_TypeRecord;
    FixedJoint(MemoryLabel label, CreationMode mode) : Joint(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

protected:
    void FillMotions(JointDesc& desc, const Pose&) const override { desc.MakeFixed(); }
};

class SpringJoint : public Joint
{
public:
    static TypeRecord s_TypeRecord;
    SpringJoint(MemoryLabel label, CreationMode mode) : Joint(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    float GetSpring() const { return m_Spring; }
    void SetSpring(float value);          // 0 .. 3.4028233e38
    float GetDamper() const { return m_Damper; }
    void SetDamper(float value);          // 0 .. 3.4028233e38
    float GetMinDistance() const { return m_MinDistance; }
    void SetMinDistance(float value);     // 0 .. 3.402823e36
    float GetMaxDistance() const { return m_MaxDistance; }
    void SetMaxDistance(float value);     // 0 .. 3.402823e36
    float GetTolerance() const { return m_Tolerance; }
    void SetTolerance(float value);       // 1e-20 .. 3.4028233e38

protected:
    void FillMotions(JointDesc& desc, const Pose& poseA) const override;

private:
    float m_Spring = 10.0f;
    float m_Damper = 0.2f;
    float m_MinDistance = 0.0f;
    float m_MaxDistance = 0.0f;
    float m_Tolerance = 0.025f;
};

// A ball joint whose twist about the axis and swings about the swing axis and the
// third axis stay within their limits; with projection, anchors drifted further apart
// than the projection distance are moved together (the projection angle is kept, not
// applied).
class CharacterJoint : public Joint
{
public:
    static TypeRecord s_TypeRecord;
    CharacterJoint(MemoryLabel label, CreationMode mode) : Joint(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    Vector3f swingAxis = Vector3f(0.0f, 1.0f, 0.0f);
    SoftJointLimitSpring twistLimitSpring, swingLimitSpring;
    SoftJointLimit lowTwistLimit{-20.0f, 0.0f, 0.0f}, highTwistLimit{70.0f, 0.0f, 0.0f}, swing1Limit{40.0f, 0.0f, 0.0f},
        swing2Limit{40.0f, 0.0f, 0.0f};
    bool enableProjection = false;
    float projectionDistance = 0.1f;
    float projectionAngle = 180.0f;

protected:
    void FillMotions(JointDesc& desc, const Pose& poseA) const override;
};

// A joint of six motions (0 locked, 1 limited, 2 free) along its axis, secondary axis
// and their cross product, with limits, drives towards its targets (rotation drive mode
// 0: x and yz drives, 1: the slerp drive on all three turns). A projection mode other
// than 0 moves drifted anchors together past the projection distance; the projection
// angle and swapped bodies are kept, not applied.
class ConfigurableJoint : public Joint
{
public:
    static TypeRecord s_TypeRecord;
    ConfigurableJoint(MemoryLabel label, CreationMode mode) : Joint(label, mode) {}
    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    QUARN_DECLARE_OBJECT_SERIALIZE()

    int32_t xMotion = 2, yMotion = 2, zMotion = 2, angularXMotion = 2, angularYMotion = 2, angularZMotion = 2;
    SoftJointLimitSpring linearLimitSpring, angularXLimitSpring, angularYZLimitSpring;
    SoftJointLimit linearLimit, lowAngularXLimit, highAngularXLimit, angularYLimit, angularZLimit;
    JointDrive xDrive, yDrive, zDrive, angularXDrive, angularYZDrive, slerpDrive;
    Vector3f targetPosition, targetVelocity, targetAngularVelocity;
    Quaternionf targetRotation = Quaternionf::identity;
    Vector3f secondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
    int32_t rotationDriveMode = 0;
    int32_t projectionMode = 0;
    float projectionDistance = 0.1f;
    float projectionAngle = 180.0f;
    bool configuredInWorldSpace = false;
    bool swapBodies = false;

protected:
    void FillMotions(JointDesc& desc, const Pose& poseA) const override;
};

void RegisterJointTypes();
} // namespace physics
