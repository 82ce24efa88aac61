/*
 * Describes a friction joint and holds its state between steps. The definition supplies local
 * anchors and bounds, the constructor copies them, and the accumulated impulses serve both the
 * solver and the reaction getters.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2FrictionJointDef : b2JointDef
{
    b2FrictionJointDef() { type = b2JointType_Friction; }
    void InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor);

    b2Vec2 localAnchorA;
    b2Vec2 localAnchorB;
    // With both bounds left at zero the allowed impulse is zero, so the joint does nothing until
    // they are raised.
    float maxForce = 0.0f;
    float maxTorque = 0.0f;
};

// Drives the relative velocity at an anchor and the relative spin towards zero with a
// bounded force and torque (top-down friction). Velocity only.
class b2FrictionJoint final : public b2Joint
{
public:
    explicit b2FrictionJoint(const b2FrictionJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    // Dividing the step's impulse by its duration gives the force: an impulse of 0.2 with an
    // inverse dt of 50 reads as 10.
    b2Vec2 GetReactionForce(float inverseDt) const override { return inverseDt * m_linearImpulse; }
    float GetReactionTorque(float inverseDt) const override { return inverseDt * m_angularImpulse; }
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext&) override { return true; }

    // Takes effect at the next velocity iteration, which reads the field directly; the bodies are
    // not woken.
    void SetMaxForce(float force) { m_maxForce = force; }
    float GetMaxForce() const { return m_maxForce; }
    void SetMaxTorque(float torque) { m_maxTorque = torque; }
    float GetMaxTorque() const { return m_maxTorque; }

private:
    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    b2Vec2 m_linearImpulse;
    float m_angularImpulse = 0.0f;
    float m_maxForce;
    float m_maxTorque;
    // Valid from one velocity set-up to the next: caches, lever arms and masses are not refreshed
    // between iterations.
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_rA, m_rB;
    b2Matrix2 m_linearMass;
    float m_angularMass = 0.0f;
};
