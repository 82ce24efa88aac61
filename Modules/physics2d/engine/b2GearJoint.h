#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2GearJointDef : b2JointDef
{
    b2GearJointDef() { type = b2JointType_Gear; }
    b2Joint* joint1 = nullptr; // revolute or prismatic
    b2Joint* joint2 = nullptr;
    float ratio = 1.0f;
};

// Couples two revolute or prismatic joints so that coordinate 1 + ratio x coordinate 2
// stays constant. Its bodies are the coupled joints' bodies B; the world destroys a
// gear before either joint it couples.
class b2GearJoint final : public b2Joint
{
public:
    explicit b2GearJoint(const b2GearJointDef& def);

    b2Vec2 GetWorldAnchorA() const override;
    b2Vec2 GetWorldAnchorB() const override;
    b2Vec2 GetReactionForce(float inverseDt) const override;
    float GetReactionTorque(float inverseDt) const override;
    void Dump() override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

    b2Joint* GetJoint1() const { return m_joint1; }
    b2Joint* GetJoint2() const { return m_joint2; }
    // Stores the ratio; the constant is kept and nobody is woken.
    void SetRatio(float ratio) { m_ratio = ratio; }
    float GetRatio() const { return m_ratio; }
    float GetConstant() const { return m_constant; }

private:
    b2Joint* m_joint1;
    b2Joint* m_joint2;
    b2JointType m_typeA;
    b2JointType m_typeB;
    b2Body* m_bodyC;
    b2Body* m_bodyD;
    b2Vec2 m_localAnchorA, m_localAnchorB, m_localAnchorC, m_localAnchorD;
    b2Vec2 m_localAxisC, m_localAxisD;
    float m_referenceAngleA = 0.0f;
    float m_referenceAngleB = 0.0f;
    float m_constant = 0.0f;
    float m_ratio;
    float m_impulse = 0.0f;
    b2JointBodyCache m_a, m_b, m_c, m_d;
    b2Vec2 m_JvAC, m_JvBD;
    float m_JwA = 0.0f, m_JwB = 0.0f, m_JwC = 0.0f, m_JwD = 0.0f;
    float m_mass = 0.0f;
};
