/*
 * Declares the settings and the runtime state of the sliding joint. A def is filled in, by hand or
 * through InitializeAt, and its values are copied into the joint at construction. Setters on the
 * joint change the copies, which the next solver calls read. The impulses and the limit state live
 * on between steps, while axes, arms and matrix are renewed in each velocity set-up.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2PrismaticJointDef : b2JointDef
{
    b2PrismaticJointDef() { type = b2JointType_Prismatic; }
    // Sets the bodies, anchors, axis and reference angle from the present pose; limit and motor
    // settings keep their values.
    void InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor, const b2Vec2& worldAxis);

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    // In body A's frame; needs a direction but not unit length, as the joint normalizes it.
    b2Vec2 localAxisA = b2Vec2(1.0f, 0.0f);
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    // Should not exceed upperTranslation. The solver tests the lower limit first, so with a lower
    // of 2 and an upper of 1 a translation of 1.5 would count as being at the lower stop.
    float lowerTranslation = 0.0f;
    float upperTranslation = 0.0f;
    bool enableMotor = false;
    float maxMotorForce = 0.0f;
    // Left at zero with the motor enabled, this makes the motor a brake that resists sliding with
    // up to maxMotorForce.
    float motorSpeed = 0.0f;
};

// Keeps body B on a line fixed in body A at a fixed relative angle; the translation
// may be limited and driven by a motor of bounded force.
class b2PrismaticJoint final : public b2Joint
{
public:
    explicit b2PrismaticJoint(const b2PrismaticJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    b2Vec2 GetReactionForce(float inverseDt) const override;
    // The y part is the impulse of the angle row; the other two parts are linear and appear in
    // GetReactionForce.
    float GetReactionTorque(float inverseDt) const override { return inverseDt * m_impulse.y; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

    float GetJointTranslation() const;
    float GetJointSpeed() const;
    bool IsLimitEnabled() const { return m_enableLimit; }
    float GetLowerLimit() const { return m_lowerTranslation; }
    float GetUpperLimit() const { return m_upperTranslation; }
    bool IsMotorEnabled() const { return m_enableMotor; }
    float GetMotorForce(float inverseDt) const { return inverseDt * m_motorImpulse; }
    // Reflects the last velocity set-up, not the present pose.
    b2LimitState GetLimitState() const { return m_limitState; }
    float GetReferenceAngle() const { return m_referenceAngle; }
    const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
    const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
    const b2Vec2& GetLocalAxisA() const { return m_localXAxisA; }

    void EnableLimit(bool flag) { b2SetLimitEnabled(*this, m_enableLimit, flag, m_impulse.z); }
    void SetLimits(float lower, float upper) { b2SetLimitRange(*this, m_lowerTranslation, m_upperTranslation, lower, upper, m_impulse.z); }
    void EnableMotor(bool flag) { b2SetWaking(*this, m_enableMotor, flag); }
    void SetMotorSpeed(float speed) { b2SetWaking(*this, m_motorSpeed, speed); }
    void SetMaxMotorForce(float force) { b2SetWaking(*this, m_maxMotorForce, force); }

private:
    // The 3x3 block of the line, angle and limit rows.
    void BuildK(float mA, float mB, float iA, float iB, float s1, float s2, float a1, float a2, b2Matrix3* K) const;

    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    b2Vec2 m_localXAxisA;
    b2Vec2 m_localYAxisA;
    float m_referenceAngle;
    // Totals for the current step: x across the axis, y for the relative angle, z for the limit.
    // At the lower stop z is not negative after a solve, at the upper stop not positive.
    b2Vec3 m_impulse;
    float m_motorImpulse = 0.0f;
    float m_lowerTranslation;
    float m_upperTranslation;
    float m_maxMotorForce;
    float m_motorSpeed;
    bool m_enableLimit;
    bool m_enableMotor;
    // Compared with the new state at each set-up to decide whether the stored limit impulse still
    // applies.
    b2LimitState m_limitState = b2LimitState_Inactive;
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_axis, m_perp;
    // Lever arms of bodies A and B about the perpendicular (s) and about the axis (a), valid for
    // one velocity pass.
    float m_s1 = 0.0f, m_s2 = 0.0f, m_a1 = 0.0f, m_a2 = 0.0f;
    b2Matrix3 m_K;
    float m_motorMass = 0.0f;
};
