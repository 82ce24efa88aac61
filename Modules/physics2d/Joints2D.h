#pragma once

#include "Modules/physics2d/Joint2D.h"

// The concrete 2D joints. Each fills the engine definition of its kind at creation,
// keeps its settings in the clamps its setters and CheckConsistency share, and pushes
// a changed setting into a live engine joint (or re-creates the joint when the engine
// joint cannot take it). Angles are degrees here and radians in the engine.

// What a stored setting record of the joints declares: its stored type name and its
// transfer.
#define QUARN_JOINT2D_SETTING(Name)                                \
    static const char* GetTypeString() { return #Name; }          \
    template<class TransferFunction>                              \
    void Transfer(TransferFunction& transfer);

struct JointMotor2D
{
    QUARN_JOINT2D_SETTING(JointMotor2D)
    float m_MotorSpeed = 0.0f;
    float m_MaximumMotorForce = 10000.0f;
};

struct JointAngleLimits2D
{
    QUARN_JOINT2D_SETTING(JointAngleLimits2D)
    float m_LowerAngle = 0.0f;
    float m_UpperAngle = 359.0f;
};

struct JointTranslationLimits2D
{
    QUARN_JOINT2D_SETTING(JointTranslationLimits2D)
    float m_LowerTranslation = 0.0f;
    float m_UpperTranslation = 0.0f;
};

struct JointSuspension2D
{
    QUARN_JOINT2D_SETTING(JointSuspension2D)
    float m_DampingRatio = 0.7f;
    float m_Frequency = 2.0f;
    float m_Angle = 90.0f;
};

#undef QUARN_JOINT2D_SETTING

#define QUARN_JOINT2D_COMMON(ClassName)                                    \
public:                                                                   \
    static TypeRecord s_TypeRecord;                                       \
    ClassName(MemoryLabel label, CreationMode mode);                      \
    ~ClassName() override;                                                \
    const TypeRecord* GetType() const override { return &s_TypeRecord; } \
    void Awake(int32_t mode) override;                                    \
    void CheckConsistency() override;                                     \
    void Reset() override;                                                \
    void CreateJoint() override;                                          \
    QUARN_DECLARE_OBJECT_SERIALIZE()

// The motor and limit settings of the kinds that have both; setting the motor or the
// limits switches them on. The limit state and the reference angle (degrees) are 0
// without an engine joint.
#define QUARN_JOINT2D_MOTOR_AND_LIMITS(LimitsType, limitsMember) \
    bool GetUseMotor() const { return m_UseMotor; }               \
    void SetUseMotor(bool value);                                 \
    bool GetUseLimits() const { return m_UseLimits; }             \
    void SetUseLimits(bool value);                                \
    const JointMotor2D& GetMotor() const { return m_Motor; }      \
    void SetMotor(const JointMotor2D& motor);                     \
    const LimitsType& GetLimits() const { return limitsMember; }  \
    void SetLimits(const LimitsType& limits);                     \
    int32_t GetLimitState() const;                                \
    float GetReferenceAngle() const;

// A hinge about the anchor (engine revolute joint), with a motor and angle limits.
class HingeJoint2D final : public AnchoredJoint2D
{
    QUARN_JOINT2D_COMMON(HingeJoint2D)
    QUARN_JOINT2D_MOTOR_AND_LIMITS(JointAngleLimits2D, m_AngleLimits)
    void DestroyJoint(bool resetReferenceAngle) override;

    float GetJointAngle() const;
    float GetJointSpeed() const;
    float GetMotorTorque(float timeStep) const;

private:
    JointMotor2D m_Motor;
    JointAngleLimits2D m_AngleLimits;
    bool m_UseMotor = false;
    bool m_UseLimits = false;
    bool m_HasKeptReferenceAngle = false;
    float m_KeptReferenceAngle = 0.0f;
};

// A slider along an axis (engine prismatic joint), with a motor and translation limits.
class SliderJoint2D final : public AnchoredJoint2D
{
    QUARN_JOINT2D_COMMON(SliderJoint2D)
    QUARN_JOINT2D_MOTOR_AND_LIMITS(JointTranslationLimits2D, m_TranslationLimits)
    void DestroyJoint(bool resetReferenceAngle) override;

    bool GetAutoConfigureAngle() const { return m_AutoConfigureAngle; }
    void SetAutoConfigureAngle(bool value) { m_AutoConfigureAngle = value; }
    float GetAngle() const { return m_Angle; }
    void SetAngle(float degrees);
    float GetJointTranslation() const;
    float GetJointSpeed() const;
    float GetMotorForce(float timeStep) const;

private:
    float m_Angle = 0.0f;
    JointMotor2D m_Motor;
    JointTranslationLimits2D m_TranslationLimits;
    bool m_UseMotor = false;
    bool m_UseLimits = false;
    bool m_AutoConfigureAngle = true;
    bool m_HasKeptReferenceAngle = false;
    float m_KeptReferenceAngle = 0.0f;
};

// A wheel on a sprung suspension axis with a turning motor (engine wheel joint); it
// needs a connected body.
class WheelJoint2D final : public AnchoredJoint2D
{
    QUARN_JOINT2D_COMMON(WheelJoint2D)

    const JointSuspension2D& GetSuspension() const { return m_Suspension; }
    void SetSuspension(const JointSuspension2D& suspension);
    bool GetUseMotor() const { return m_UseMotor; }
    void SetUseMotor(bool value);
    const JointMotor2D& GetMotor() const { return m_Motor; }
    void SetMotor(const JointMotor2D& motor);
    float GetJointTranslation() const;
    float GetJointLinearSpeed() const;
    float GetJointSpeed() const;
    float GetJointAngle() const;
    float GetMotorTorque(float timeStep) const;

private:
    JointSuspension2D m_Suspension;
    JointMotor2D m_Motor;
    bool m_UseMotor = false;
};

// Keeps the anchors at a distance (engine distance joint), or at most at it (rope).
class DistanceJoint2D final : public AnchoredJoint2D
{
    QUARN_JOINT2D_COMMON(DistanceJoint2D)

    bool GetAutoConfigureDistance() const { return m_AutoConfigureDistance; }
    void SetAutoConfigureDistance(bool value) { m_AutoConfigureDistance = value; }
    float GetDistance() const { return m_Distance; }
    void SetDistance(float distance);
    bool GetMaxDistanceOnly() const { return m_MaxDistanceOnly; }
    void SetMaxDistanceOnly(bool value);

private:
    void PushDistance();
    float m_Distance = 1.0f;
    bool m_MaxDistanceOnly = false;
    bool m_AutoConfigureDistance = true;
};

// Pulls the anchors towards a rest distance through a spring (soft distance joint).
class SpringJoint2D final : public AnchoredJoint2D
{
    QUARN_JOINT2D_COMMON(SpringJoint2D)

    bool GetAutoConfigureDistance() const { return m_AutoConfigureDistance; }
    void SetAutoConfigureDistance(bool value) { m_AutoConfigureDistance = value; }
    float GetDistance() const { return m_Distance; }
    void SetDistance(float distance);
    float GetDampingRatio() const { return m_DampingRatio; }
    void SetDampingRatio(float ratio);
    float GetFrequency() const { return m_Frequency; }
    void SetFrequency(float hz);

private:
    float m_Distance = 1.0f;
    float m_DampingRatio = 0.0f;
    float m_Frequency = 1.0f;
    bool m_AutoConfigureDistance = true;
};

// Drives the own body to an offset from the connected body (engine motor joint).
class RelativeJoint2D final : public Joint2D
{
    QUARN_JOINT2D_COMMON(RelativeJoint2D)

    float GetMaxForce() const { return m_MaxForce; }
    void SetMaxForce(float force);
    float GetMaxTorque() const { return m_MaxTorque; }
    void SetMaxTorque(float torque);
    float GetCorrectionScale() const { return m_CorrectionScale; }
    void SetCorrectionScale(float scale);
    bool GetAutoConfigureOffset() const { return m_AutoConfigureOffset; }
    void SetAutoConfigureOffset(bool value) { m_AutoConfigureOffset = value; }
    Vector2f GetLinearOffset() const;
    void SetLinearOffset(const Vector2f& offset);
    float GetAngularOffset() const;
    void SetAngularOffset(float degrees);
    // The world point the own body is driven to; (0, 0) without an engine joint.
    Vector2f GetTarget() const;

private:
    void PushAll();
    float m_MaxForce = 10000.0f;
    float m_MaxTorque = 10000.0f;
    float m_CorrectionScale = 0.3f;
    Vector2f m_LinearOffset;
    float m_AngularOffset = 0.0f;
    bool m_AutoConfigureOffset = true;
};

// Resists relative motion at the anchors (engine friction joint).
class FrictionJoint2D final : public AnchoredJoint2D
{
    QUARN_JOINT2D_COMMON(FrictionJoint2D)

    float GetMaxForce() const { return m_MaxForce; }
    void SetMaxForce(float force);
    float GetMaxTorque() const { return m_MaxTorque; }
    void SetMaxTorque(float torque);

private:
    float m_MaxForce = 1.0f;
    float m_MaxTorque = 1.0f;
};

// Pulls a point of the own body towards a world target (engine mouse joint against
// the ground body); it never has a connected body.
class TargetJoint2D final : public Joint2D
{
    QUARN_JOINT2D_COMMON(TargetJoint2D)
    void ResetWithContext() override;
    bool UsesConnectedBodyAsBodyA() const override { return true; }
    bool CanChangeConnectedBody() const override { return false; }

    const Vector2f& GetAnchor() const { return m_Anchor; }
    void SetAnchor(const Vector2f& anchor);
    const Vector2f& GetTarget() const { return m_Target; }
    void SetTarget(const Vector2f& target);
    bool GetAutoConfigureTarget() const { return m_AutoConfigureTarget; }
    void SetAutoConfigureTarget(bool value) { m_AutoConfigureTarget = value; }
    float GetMaxForce() const { return m_MaxForce; }
    void SetMaxForce(float force);
    float GetDampingRatio() const { return m_DampingRatio; }
    void SetDampingRatio(float ratio);
    float GetFrequency() const { return m_Frequency; }
    void SetFrequency(float hz);

private:
    Vector2f m_Anchor;
    Vector2f m_Target;
    float m_MaxForce = 10000.0f;
    float m_DampingRatio = 1.0f;
    float m_Frequency = 5.0f;
    bool m_AutoConfigureTarget = true;
};

// Welds the own body to the connected one, or to the world (engine weld joint),
// keeping the relative angle of its first creation across re-creations.
class FixedJoint2D final : public AnchoredJoint2D
{
    QUARN_JOINT2D_COMMON(FixedJoint2D)
    void DestroyJoint(bool resetReferenceAngle) override;

    float GetDampingRatio() const { return m_DampingRatio; }
    void SetDampingRatio(float ratio);
    float GetFrequency() const { return m_Frequency; }
    void SetFrequency(float hz);
    // Degrees; 0 without an engine joint.
    float GetReferenceAngle() const;

private:
    float m_DampingRatio = 0.0f;
    float m_Frequency = 0.0f;
    bool m_HasSavedReferenceAngle = false;
    float m_SavedReferenceAngle = 0.0f;
};

#undef QUARN_JOINT2D_COMMON
#undef QUARN_JOINT2D_MOTOR_AND_LIMITS

void RegisterHingeJoint2DType();
void RegisterSliderJoint2DType();
void RegisterWheelJoint2DType();
void RegisterDistanceJoint2DType();
void RegisterSpringJoint2DType();
void RegisterRelativeJoint2DType();
void RegisterFrictionJoint2DType();
void RegisterTargetJoint2DType();
void RegisterFixedJoint2DType();
