/*
 * Declares the settings and the state of the pulley joint. The def supplies anchors, rest lengths
 * and ratio, from which the joint forms the constant that its solver keeps. The impulse carries
 * over between steps, whereas directions, arms and mass are renewed by the velocity set-up. The
 * current-length getters measure the present pose and do not depend on the solver.
 */
#pragma once

#include "Modules/physics2d/engine/b2Joint.h"

struct b2PulleyJointDef : b2JointDef
{
    b2PulleyJointDef() { type = b2JointType_Pulley; collideConnected = true; }
    void InitializeAt(b2Body* a, b2Body* b, const b2Vec2& groundA, const b2Vec2& groundB, const b2Vec2& anchorA, const b2Vec2& anchorB, float ratio);

    b2Vec2 groundAnchorA = b2Vec2(-1.0f, 1.0f);
    b2Vec2 groundAnchorB = b2Vec2(1.0f, 1.0f);
    b2Vec2 localAnchorA = b2Vec2(-1.0f, 0.0f);
    b2Vec2 localAnchorB = b2Vec2(1.0f, 0.0f);
    // The rest lengths are not derived from the default anchors; InitializeAt fills them in, or
    // the caller must.
    float lengthA = 0.0f;
    float lengthB = 0.0f;
    // Weight of side B: with a ratio of 2, side A gains 2 units for each unit that side B loses.
    float ratio = 1.0f;
};

// Hangs each body from a fixed ground anchor, keeping length A + ratio x length B
// constant.
class b2PulleyJoint final : public b2Joint
{
public:
    explicit b2PulleyJoint(const b2PulleyJointDef& def);

    b2Vec2 GetWorldAnchorA() const override { return m_bodyA->GetWorldPoint(m_localAnchorA); }
    b2Vec2 GetWorldAnchorB() const override { return m_bodyB->GetWorldPoint(m_localAnchorB); }
    b2Vec2 GetReactionForce(float inverseDt) const override { return (inverseDt * m_impulse) * m_uB; }
    // The rope force acts at the anchors, and the joint applies no separate torque.
    float GetReactionTorque(float) const override { return 0.0f; }
    void Dump() override;
    void ShiftOrigin(const b2Vec2& newOrigin) override;
    void SetUpVelocityConstraints(const b2SolverContext& context) override;
    void SolveVelocities(const b2SolverContext& context) override;
    bool SolvePositions(const b2SolverContext& context) override;

    b2Vec2 GetGroundAnchorA() const { return m_groundAnchorA; }
    b2Vec2 GetGroundAnchorB() const { return m_groundAnchorB; }
    float GetLengthA() const { return m_lengthA; }
    float GetLengthB() const { return m_lengthB; }
    float GetRatio() const { return m_ratio; }
    float GetCurrentLengthA() const { return b2Distance(GetWorldAnchorA(), m_groundAnchorA); }
    float GetCurrentLengthB() const { return b2Distance(GetWorldAnchorB(), m_groundAnchorB); }
    // Unit vector from the ground anchor to the body anchor as of the last velocity set-up, or
    // zero for a side that was too short.
    const b2Vec2& GetDirectionA() const { return m_uA; }
    const b2Vec2& GetDirectionB() const { return m_uB; }

    // A side no longer than this loses its direction for the step.
    static constexpr float kMinSideLength = 10.0f * b2_linearSlop;

private:
    b2Vec2 m_groundAnchorA;
    b2Vec2 m_groundAnchorB;
    // The two rest lengths serve the getters and Dump; the solver works with m_constant, so
    // changing them alone would not move the joint.
    float m_lengthA;
    float m_lengthB;
    b2Vec2 m_localAnchorA;
    b2Vec2 m_localAnchorB;
    float m_constant;
    float m_ratio;
    // Total of the single constraint row, built up over the iterations and rescaled at the next
    // warm start.
    float m_impulse = 0.0f;
    b2JointBodyCache m_a, m_b;
    b2Vec2 m_uA, m_uB, m_rA, m_rB;
    float m_mass = 0.0f;
};
