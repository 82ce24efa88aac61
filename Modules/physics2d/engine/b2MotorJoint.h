/*
 * Declares a joint that holds one body at a pose relative to another, and the definition it is
 * built from. The constructor copies the definition's values, so later changes to it do not reach
 * the joint. Impulses accumulate in the joint across solver passes and steps, serving both the
 * warm start and the reaction getters.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2MotorJointDef : b2JointDef
{
    b2MotorJointDef() { type = b2JointType_Motor; }
    void InitializeAt(b2Body* a, b2Body* b);

    // In body A's local frame, so the target turns with A. The angle is B's minus A's, in radians.
    b2Vec2 linearOffset;
    float angularOffset = 0.0f;
    float maxForce = 1.0f;
    float maxTorque = 1.0f;
    // At 0.3 about 70 percent of the error is left after a step, if the force and torque limits
    // allow the correction.
    float correctionFactor = 0.3f;
};

// Drives body B towards an offset position and angle relative to body A with a bounded
// force and torque, closing a fraction of the error per step. Velocity only.
class b2MotorJoint final : public b2Joint
{
public:
    explicit b2MotorJoint(const b2MotorJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetPosition(); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetPosition(); }
    // Impulse over time is force, so inverseDt should belong to the step that produced the
    // impulse.
    b2Vec2 GetReactionForce(float inverseDt) const override { return inverseDt * m_linearImpulse; }
    float GetReactionTorque(float inverseDt) const override { return inverseDt * m_angularImpulse; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    // Reports the positions as solved, since the errors are fed into the velocity solve.
    bool SolvePositions(const b2SolverContext&) override { return true; }

    void SetLinearOffset(const b2Vec2& offset);
    const b2Vec2& GetLinearOffset() const { return m_linearOffset; }
    void SetAngularOffset(float angle);
    float GetAngularOffset() const { return m_angularOffset; }
    // Unlike the offset setters, the setters for limits and factor do not wake the bodies.
    void SetMaxForce(float force) { m_maxForce = force; }
    float GetMaxForce() const { return m_maxForce; }
    void SetMaxTorque(float torque) { m_maxTorque = torque; }
    float GetMaxTorque() const { return m_maxTorque; }
    void SetCorrectionFactor(float factor) { m_correctionFactor = factor; }
    float GetCorrectionFactor() const { return m_correctionFactor; }

private:
    b2Vec2 m_linearOffset;
    float m_angularOffset;
    b2Vec2 m_linearImpulse;
    float m_angularImpulse = 0.0f;
    float m_maxForce;
    float m_maxTorque;
    float m_correctionFactor;
    // From here on the members are work data that each velocity set-up refreshes.
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_rA, m_rB;
    b2Vec2 m_linearError;
    float m_angularError = 0.0f;
    b2Matrix2 m_linearMass;
    float m_angularMass = 0.0f;
};
