/*
 * Declares a joint that drags a point of one body towards a world position, and its definition.
 * Callers move the target between steps; the solver reads it in the velocity set-up and keeps the
 * gathered impulse for the next step's warm start.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2MouseJointDef : b2JointDef
{
    b2MouseJointDef() { type = b2JointType_Mouse; }

    b2Vec2 target;
    // In body B's local frame; the default is B's origin.
    b2Vec2 localAnchorB;
    // At the default of 0 the impulse is clamped to zero, so the joint does not pull until a force
    // is set.
    float maxForce = 0.0f;
    float frequencyHz = 5.0f;
    float dampingRatio = 0.7f;
};

// Pulls a point of body B towards a world target with a soft spring of bounded force;
// body A plays no part in the solve.
class b2MouseJoint final : public b2Joint
{
public:
    explicit b2MouseJoint(const b2MouseJointDef& def);

    // The target itself, not a point of body A.
    b2Vec2 GetWorldAnchorA() const override { return m_target; }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    b2Vec2 GetReactionForce(float inverseDt) const override { return inverseDt * m_impulse; }
    // The impulse acts at the anchor, with no angular impulse of its own.
    float GetReactionTorque(float) const override { return 0.0f; }
    void Dump() override;
    // The target is a world position, so it has to shift with the origin.
    void ShiftOrigin(const b2Vec2& newOrigin) override { m_target -= newOrigin; }
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    // The position error is already in the velocity bias m_C.
    bool SolvePositions(const b2SolverContext&) override { return true; }

    void SetTarget(const b2Vec2& target);
    const b2Vec2& GetTarget() const { return m_target; }
    // Does not wake B, unlike SetTarget.
    void SetMaxForce(float force) { m_maxForce = force; }
    float GetMaxForce() const { return m_maxForce; }
    void SetFrequency(float hz) { m_frequencyHz = hz; }
    float GetFrequency() const { return m_frequencyHz; }
    void SetDampingRatio(float ratio) { m_dampingRatio = ratio; }
    float GetDampingRatio() const { return m_dampingRatio; }
    // Gamma and beta come from the latest velocity set-up and are 0 before the first one.
    float GetGamma() const { return m_gamma; }
    float GetBeta() const { return m_beta; }
    const b2Vec2& GetImpulse() const { return m_impulse; }

private:
    b2Vec2 m_localAnchorB;
    b2Vec2 m_target;
    float m_frequencyHz;
    float m_dampingRatio;
    float m_beta = 0.0f;
    // The sum over passes, held within the force limit and carried over to the next step.
    b2Vec2 m_impulse;
    float m_maxForce;
    float m_gamma = 0.0f;
    b2JointBodyCache m_b;
    b2Vec2 m_rB;
    // The inverse of the softened mass matrix, valid for the lever arm m_rB of the same set-up.
    b2Matrix2 m_mass;
    b2Vec2 m_C;
};
