/*
 * Keeps two anchors from moving further apart than a maximum length, while leaving them free to
 * come closer. SetUpVelocityConstraints computes the direction, lever arms and effective mass for
 * the step. SolveVelocities uses these with the accumulated impulse, and SolvePositions then
 * removes remaining excess length using the same mass, so the set-up must come first.
 */
#include "Modules/physics2d/engine/b2RopeJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

b2RopeJoint::b2RopeJoint(const b2RopeJointDef& def)
    : b2Joint(def)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_maxLength(def.maxLength)
{
}

void b2RopeJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2LeverArm(qA, m_localAnchorA, m_a);
    m_rB = b2LeverArm(qB, m_localAnchorB, m_b);
    // Points from A's anchor to B's, so a negative impulse along it pulls the anchors together.
    m_u = B.c + m_rB - A.c - m_rA;
    m_length = m_u.Length();
    float C = m_length - m_maxLength;
    m_state = C > 0.0f ? b2LimitState_AtUpper : b2LimitState_Inactive;

    if (!(m_length > b2_linearSlop))
    {
        // Anchors on top of each other: no direction, nothing applied this step.
        m_u.SetZero();
        // Zero mass also turns SolvePositions into a no-op for this step, and clearing the impulse
        // keeps an old pull from being reused.
        m_mass = 0.0f;
        m_impulse = 0.0f;
        return;
    }
    m_u *= 1.0f / m_length;
    float invMass = b2AxisInverseMass(m_a, m_b, m_rA, m_rB, m_u);
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

    b2WarmStartAxis(context, A, B, m_a, m_b, m_rA, m_rB, m_u, &m_impulse);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2RopeJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float C = m_length - m_maxLength;
    float cdot = b2AxisSpeed(A, B, m_rA, m_rB, m_u);
    // Slack: act only once it would be used up within the step.
    if (C < 0.0f)
        cdot += context.step.inverseDt * C;
    float impulse = -m_mass * cdot;
    float old = m_impulse;
    // The clamp is on the running total, not on this call's share, so a later iteration can take
    // back part of an earlier pull. The total never rises above 0, since a rope cannot push.
    m_impulse = std::fmin(0.0f, m_impulse + impulse);
    impulse = m_impulse - old;
    b2ApplyImpulse(A, B, m_a, m_b, m_rA, m_rB, impulse * m_u);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

bool b2RopeJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadPosition, context, m_a, m_b, A, B);
    b2Vec2 rA, rB, u;
    float length = b2AnchorSeparation(A, B, m_a, m_b, m_localAnchorA, m_localAnchorB, &rA, &rB, &u);
    // Limits one pass: with a maxLinearCorrection of 0.2, an excess of 0.5 is corrected as 0.2.
    // Slack gives 0.
    float C = b2Clamp(length - m_maxLength, 0.0f, g_b2Tuning.maxLinearCorrection);
    float impulse = -m_mass * C;
    b2ApplyImpulse<b2JointPass_Position>(A, B, m_a, m_b, rA, rB, impulse * u);
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
    // Judges the length measured before this pass's correction.
    return length - m_maxLength < b2_linearSlop;
}

void b2RopeJoint::Dump()
{
    DumpHeader("b2RopeJointDef");
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpFloat("maxLength", m_maxLength);
    DumpFooter();
}
