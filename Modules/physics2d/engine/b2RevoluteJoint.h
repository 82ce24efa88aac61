/*
 * Declares a joint that holds one point of each body together, with an optional angle limit and
 * motor. The definition carries the starting values, the constructor takes them, and the three
 * solver overrides do the work of each step. The accumulated impulses stay in the joint between
 * calls, so the reaction getters can turn them into forces and torques afterwards. Angles count
 * from the reference angle, not from the world axes.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2RevoluteJointDef : b2JointDef
{
    b2RevoluteJointDef() { type = b2JointType_Revolute; }
    // Both bodies, each local anchor from the world anchor, the current angle difference.
    void InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor);

    // Each anchor is in its own body's frame, so it moves and turns with that body.
    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    // Angle of B minus angle of A that counts as joint angle 0; lowerAngle and upperAngle are
    // measured from it.
    float referenceAngle = 0.0f;
    bool enableLimit = false;
    float lowerAngle = 0.0f;
    float upperAngle = 0.0f;
    bool enableMotor = false;
    float motorSpeed = 0.0f;
    // With the default of 0 an enabled motor has no torque to work with.
    float maxMotorTorque = 0.0f;
};

// Pins a point of body B to a point of body A; the relative rotation may be limited
// and driven by a motor of bounded torque.
class b2RevoluteJoint final : public b2Joint
{
public:
    explicit b2RevoluteJoint(const b2RevoluteJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    // An impulse divided by the step time is a force: 0.5 at inverseDt 60 gives 30. Pass the
    // inverse of the step that produced the impulse.
    b2Vec2 GetReactionForce(float inverseDt) const override { return inverseDt * b2Vec2(m_impulse.x, m_impulse.y); }
    // The limit impulse only; the motor's is GetMotorTorque.
    float GetReactionTorque(float inverseDt) const override { return inverseDt * m_impulse.z; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

    // The result is not wrapped to one turn: B at 7, A at 0.5 and a reference of 0 give 6.5, a
    // little over a full turn.
    float GetJointAngle() const { return m_bodyB->m_sweep.a - m_bodyA->m_sweep.a - m_referenceAngle; }
    float GetJointSpeed() const { return m_bodyB->m_angularVelocity - m_bodyA->m_angularVelocity; }
    bool IsMotorEnabled() const { return m_enableMotor; }
    bool IsLimitEnabled() const { return m_enableLimit; }
    float GetLowerLimit() const { return m_lowerAngle; }
    float GetUpperLimit() const { return m_upperAngle; }
    float GetMotorSpeed() const { return m_motorSpeed; }
    float GetMaxMotorTorque() const { return m_maxMotorTorque; }
    float GetMotorTorque(float inverseDt) const { return inverseDt * m_motorImpulse; }
    b2LimitState GetLimitState() const { return m_limitState; }
    float GetReferenceAngle() const { return m_referenceAngle; }
    const b2Vec2& GetLocalAnchorA() const { return m_localAnchorA; }
    const b2Vec2& GetLocalAnchorB() const { return m_localAnchorB; }
    const b2Vec3& GetImpulse() const { return m_impulse; }

    void EnableMotor(bool flag) { b2SetWaking(*this, m_enableMotor, flag); }
    void SetMotorSpeed(float speed) { b2SetWaking(*this, m_motorSpeed, speed); }
    void SetMaxMotorTorque(float torque) { b2SetWaking(*this, m_maxMotorTorque, torque); }
    // The limit's impulse is handed over with the flag, because it is accumulated for the old
    // limit setting.
    void EnableLimit(bool flag) { b2SetLimitEnabled(*this, m_enableLimit, flag, m_impulse.z); }
    void SetLimits(float lower, float upper) { b2SetLimitRange(*this, m_lowerAngle, m_upperAngle, lower, upper, m_impulse.z); }

private:
    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    // x and y hold the impulse of the pinned point, z that of the angle limit. The motor
    // accumulates separately in m_motorImpulse.
    b2Vec3 m_impulse;
    float m_motorImpulse = 0.0f;
    bool m_enableMotor;
    float m_maxMotorTorque;
    float m_motorSpeed;
    bool m_enableLimit;
    float m_referenceAngle;
    float m_lowerAngle;
    float m_upperAngle;
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_rA, m_rB;
    b2Matrix3 m_K;
    float m_motorMass = 0.0f;
    b2LimitState m_limitState = b2LimitState_Inactive;
};
