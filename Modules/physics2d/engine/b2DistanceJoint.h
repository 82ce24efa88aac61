/*
 * Declares the definition and the joint class for a distance constraint between two bodies. The
 * definition carries the settings, and the constructor copies them into the joint; the remaining
 * members are solver state that each set-up refreshes. Only m_impulse carries meaning from one
 * step to the next, as the starting value for the warm start.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2DistanceJointDef : b2JointDef
{
    b2DistanceJointDef() { type = b2JointType_Distance; }
    void InitializeAt(b2Body* a, b2Body* b, const b2Vec2& anchorA, const b2Vec2& anchorB);

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    float length = 1.0f;
    // Selects the mode: above 0 the joint acts as a spring, and at 0 or below it is rigid, in
    // which case dampingRatio has no effect.
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

// Keeps two anchors at a rest length, rigidly or as a damped spring.
class b2DistanceJoint final : public b2Joint
{
public:
    explicit b2DistanceJoint(const b2DistanceJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    // Dividing the impulse by the time step gives a force: an impulse of 2 at an inverseDt of 60
    // is 120 along m_u.
    b2Vec2 GetReactionForce(float inverseDt) const override { return (inverseDt * m_impulse) * m_u; }
    // The impulse acts along the line between the anchors, so the constraint itself exerts no
    // torque.
    float GetReactionTorque(float) const override { return 0.0f; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

    float GetLength() const { return m_length; }
    // The setters store the value and nothing else: they leave m_impulse alone, and a changed
    // spring setting reaches m_gamma and m_bias at the next set-up.
    void SetLength(float length) { m_length = length; }
    float GetFrequency() const { return m_frequencyHz; }
    void SetFrequency(float hz) { m_frequencyHz = hz; }
    float GetDampingRatio() const { return m_dampingRatio; }
    void SetDampingRatio(float ratio) { m_dampingRatio = ratio; }

private:
    float m_frequencyHz;
    float m_dampingRatio;
    float m_bias = 0.0f;
    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    float m_gamma = 0.0f;
    float m_impulse = 0.0f;
    float m_length;
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_u, m_rA, m_rB;
    // Effective mass along m_u, or 0 if neither body can move that way.
    float m_mass = 0.0f;
};
