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
    m_a.Read(*m_bodyA);
    m_b.Read(*m_bodyB);
    b2JointBodyState A, B;
    A.ReadPosition(context, m_a.index);
    A.ReadVelocity(context, m_a.index);
    B.ReadPosition(context, m_b.index);
    B.ReadVelocity(context, m_b.index);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2Rotate(qA, m_localAnchorA - m_a.localCenter);
    m_rB = b2Rotate(qB, m_localAnchorB - m_b.localCenter);
    m_u = B.c + m_rB - A.c - m_rA;
    m_length = m_u.Length();
    float C = m_length - m_maxLength;
    m_state = C > 0.0f ? b2LimitState_AtUpper : b2LimitState_Inactive;

    if (!(m_length > b2_linearSlop))
    {
        // Anchors on top of each other: no direction, nothing applied this step.
        m_u.SetZero();
        m_mass = 0.0f;
        m_impulse = 0.0f;
        return;
    }
    m_u *= 1.0f / m_length;
    float crA = b2Cross(m_rA, m_u);
    float crB = b2Cross(m_rB, m_u);
    float invMass = mA + iA * crA * crA + mB + iB * crB * crB;
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

    if (context.step.warmStarting)
    {
        m_impulse *= context.step.dtRatio;
        b2Vec2 P = m_impulse * m_u;
        A.v -= mA * P;
        A.w -= iA * b2Cross(m_rA, P);
        B.v += mB * P;
        B.w += iB * b2Cross(m_rB, P);
    }
    else
    {
        m_impulse = 0.0f;
    }
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
}

void b2RopeJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    A.ReadVelocity(context, m_a.index);
    B.ReadVelocity(context, m_b.index);
    b2Vec2 vpA = A.v + b2Cross(A.w, m_rA);
    b2Vec2 vpB = B.v + b2Cross(B.w, m_rB);
    float C = m_length - m_maxLength;
    float cdot = b2Dot(m_u, vpB - vpA);
    // Slack: act only once it would be used up within the step.
    if (C < 0.0f)
        cdot += context.step.inverseDt * C;
    float impulse = -m_mass * cdot;
    float old = m_impulse;
    m_impulse = std::fmin(0.0f, m_impulse + impulse);
    impulse = m_impulse - old;
    b2Vec2 P = impulse * m_u;
    A.v -= m_a.invMass * P;
    A.w -= m_a.invI * b2Cross(m_rA, P);
    B.v += m_b.invMass * P;
    B.w += m_b.invI * b2Cross(m_rB, P);
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
}

bool b2RopeJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    A.ReadPosition(context, m_a.index);
    B.ReadPosition(context, m_b.index);
    b2Rot qA(A.a), qB(B.a);
    b2Vec2 rA = b2Rotate(qA, m_localAnchorA - m_a.localCenter);
    b2Vec2 rB = b2Rotate(qB, m_localAnchorB - m_b.localCenter);
    b2Vec2 u = B.c + rB - A.c - rA;
    float length = u.Normalize();
    if (length < b2_epsilon)
        length = 0.0f;
    float C = b2Clamp(length - m_maxLength, 0.0f, g_b2Tuning.maxLinearCorrection);
    float impulse = -m_mass * C;
    b2Vec2 P = impulse * u;
    A.c -= m_a.invMass * P;
    A.a -= m_a.invI * b2Cross(rA, P);
    B.c += m_b.invMass * P;
    B.a += m_b.invI * b2Cross(rB, P);
    A.WritePosition(context, m_a.index);
    B.WritePosition(context, m_b.index);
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
