/*
 * Describes a joint between two bodies: its settings, the impulses it last applied and the working
 * values of its solver. b2WheelJointDef carries the setup into the constructor, and the solver
 * then works through the three overrides that take a b2SolverContext. The getters read the stored
 * impulses or the bodies' current state and change nothing.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

// CreateJoint receives a plain b2JointDef, so type is what marks this definition as a wheel joint.
// By default the motor is off and its torque limit is zero.
struct b2WheelJointDef : b2JointDef
{
    b2WheelJointDef() { type = b2JointType_Wheel; }
    void InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor, const b2Vec2& worldAxis);

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    b2Vec2 localAxisA = b2Vec2(1.0f, 0.0f);
    bool enableMotor = false;
    float maxMotorTorque = 0.0f;
    float motorSpeed = 0.0f;
    float frequencyHz = 2.0f;
    float dampingRatio = 0.7f;
};

// Keeps a point of body B on a line fixed in body A; B rotates freely, optionally held
// along the line by a spring and driven by a motor of bounded torque.
class b2WheelJoint final : public b2Joint
{
public:
    explicit b2WheelJoint(const b2WheelJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    // Multiplying an impulse by 1/dt gives a force: with inverseDt 60, an m_impulse of 0.5 reads
    // as 30 along m_ay.
    b2Vec2 GetReactionForce(float inverseDt) const override { return inverseDt * (m_impulse * m_ay + m_springImpulse * m_ax); }
    float GetReactionTorque(float inverseDt) const override { return inverseDt * m_motorImpulse; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

    float GetJointTranslation() const;
    float GetJointLinearSpeed() const;
    // The difference is not wrapped into one turn, so callers must not expect a value between -pi
    // and pi.
    float GetJointAngle() const { return m_bodyB->m_sweep.a - m_bodyA->m_sweep.a; }
    float GetJointSpeed() const { return m_bodyB->m_angularVelocity - m_bodyA->m_angularVelocity; }
    bool IsMotorEnabled() const { return m_enableMotor; }
    void EnableMotor(bool flag) { b2SetWaking(*this, m_enableMotor, flag); }
    void SetMotorSpeed(float speed) { b2SetWaking(*this, m_motorSpeed, speed); }
    void SetMaxMotorTorque(float torque) { b2SetWaking(*this, m_maxMotorTorque, torque); }
    float GetMotorTorque(float inverseDt) const { return inverseDt * m_motorImpulse; }
    float GetLineImpulse() const { return m_impulse; }
    float GetSpringImpulse() const { return m_springImpulse; }
    float GetMotorImpulse() const { return m_motorImpulse; }

private:
    float m_frequencyHz;
    float m_dampingRatio;
    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    b2Vec2 m_localXAxisA;
    b2Vec2 m_localYAxisA;
    // The impulses start at zero, so a joint that has not been solved yet reports no reaction.
    float m_impulse = 0.0f;
    float m_motorImpulse = 0.0f;
    float m_springImpulse = 0.0f;
    float m_maxMotorTorque;
    float m_motorSpeed;
    bool m_enableMotor;
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_ax, m_ay;
    float m_sAx = 0.0f, m_sBx = 0.0f, m_sAy = 0.0f, m_sBy = 0.0f;
    float m_mass = 0.0f;
    float m_motorMass = 0.0f;
    float m_springMass = 0.0f;
    float m_bias = 0.0f;
    float m_gamma = 0.0f;
};
