/*
 * Declares a joint that acts like a loose cord between two anchors. The definition supplies
 * anchors and maximum length, and the solver overrides keep direction, length and impulse in the
 * joint, where the getters read them.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2RopeJointDef : b2JointDef
{
    b2RopeJointDef() { type = b2JointType_Rope; }

    b2Vec2 localAnchorA = b2Vec2(-1.0f, 0.0f);
    b2Vec2 localAnchorB = b2Vec2(1.0f, 0.0f);
    float maxLength = 0.0f;
};

// Limits the distance of two anchors from above only.
class b2RopeJoint final : public b2Joint
{
public:
    explicit b2RopeJoint(const b2RopeJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    // Uses the direction of the last set-up; m_impulse is never positive after solving, so the
    // force points against m_u.
    b2Vec2 GetReactionForce(float inverseDt) const override { return (inverseDt * m_impulse) * m_u; }
    float GetReactionTorque(float) const override { return 0.0f; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

    float GetMaxLength() const { return m_maxLength; }
    // Only stores the value; the solver picks it up through m_maxLength.
    void SetMaxLength(float length) { m_maxLength = length; }
    b2LimitState GetLimitState() const { return m_state; }
    float GetImpulse() const { return m_impulse; }

private:
    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    float m_maxLength;
    float m_length = 0.0f;
    // Survives from step to step as the starting guess for the next one.
    float m_impulse = 0.0f;
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_u, m_rA, m_rB;
    float m_mass = 0.0f;
    // Set for GetLimitState; the solver itself compares m_length with m_maxLength.
    b2LimitState m_state = b2LimitState_Inactive;
};
