/*
 * Declares the weld joint and the definition it is built from; the constructor copies the
 * settings, and the solver passes share the impulse, lever arms and mass matrix kept between
 * calls.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2WeldJointDef : b2JointDef
{
    b2WeldJointDef() { type = b2JointType_Weld; }
    void InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor);

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    float referenceAngle = 0.0f;
    // At 0 the angle is rigid and the solver does not read dampingRatio.
    float frequencyHz = 0.0f;
    float dampingRatio = 0.0f;
};

// Glues two bodies at a point and a relative angle; a frequency above 0 turns the
// angular part into a spring.
class b2WeldJoint final : public b2Joint
{
public:
    explicit b2WeldJoint(const b2WeldJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    b2Vec2 GetReactionForce(float inverseDt) const override { return inverseDt * b2Vec2(m_impulse.x, m_impulse.y); }
    float GetReactionTorque(float inverseDt) const override { return inverseDt * m_impulse.z; }
    float GetReferenceAngle() const { return m_referenceAngle; }
    float GetFrequency() const { return m_frequencyHz; }
    // Change it between steps: SetUpVelocityConstraints lays out m_mass for one mode, and
    // SolveVelocities picks its mode from the current value.
    void SetFrequency(float hz) { m_frequencyHz = hz; }
    float GetDampingRatio() const { return m_dampingRatio; }
    void SetDampingRatio(float ratio) { m_dampingRatio = ratio; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

private:
    void BuildK(const b2Vec2& rA, const b2Vec2& rB, b2Matrix3* K) const;

    float m_frequencyHz;
    float m_dampingRatio;
    float m_bias = 0.0f;
    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    float m_referenceAngle;
    float m_gamma = 0.0f;
    // Running total for the step: x and y act at the anchor, z on the angle. Multiplying by
    // inverseDt turns it into force and torque.
    b2Vec3 m_impulse;
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_rA, m_rB;
    b2Matrix3 m_mass;
};
