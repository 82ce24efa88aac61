#include "Modules/physics2d/engine/b2DistanceJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2DistanceJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& anchorA, const b2Vec2& anchorB)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(anchorA);
    localAnchorB = b->GetLocalPoint(anchorB);
    length = b2Distance(anchorA, anchorB);
}

b2DistanceJoint::b2DistanceJoint(const b2DistanceJointDef& def)
    : b2Joint(def)
    , m_frequencyHz(def.frequencyHz)
    , m_dampingRatio(def.dampingRatio)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_length(def.length)
{
}

void b2DistanceJoint::SetUpVelocityConstraints(const b2SolverContext& context)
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
    float length = m_u.Length();
    if (length > b2_linearSlop)
        m_u *= 1.0f / length;
    else
        m_u.SetZero();

    float crA = b2Cross(m_rA, m_u);
    float crB = b2Cross(m_rB, m_u);
    float invMass = mA + iA * crA * crA + mB + iB * crB * crB;
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

    if (m_frequencyHz > 0.0f)
    {
        float C = length - m_length;
        float omega = b2_twoPi * m_frequencyHz;
        float damping = 2.0f * m_mass * m_dampingRatio * omega;
        float k = m_mass * omega * omega;
        float h = context.step.dt;
        m_gamma = h * (damping + h * k);
        m_gamma = m_gamma != 0.0f ? 1.0f / m_gamma : 0.0f;
        m_bias = C * h * k * m_gamma;
        invMass += m_gamma;
        m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;
    }
    else
    {
        m_gamma = 0.0f;
        m_bias = 0.0f;
    }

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

void b2DistanceJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    A.ReadVelocity(context, m_a.index);
    B.ReadVelocity(context, m_b.index);
    b2Vec2 vpA = A.v + b2Cross(A.w, m_rA);
    b2Vec2 vpB = B.v + b2Cross(B.w, m_rB);
    float cdot = b2Dot(m_u, vpB - vpA);
    float impulse = -m_mass * (cdot + m_bias + m_gamma * m_impulse);
    m_impulse += impulse;
    b2Vec2 P = impulse * m_u;
    A.v -= m_a.invMass * P;
    A.w -= m_a.invI * b2Cross(m_rA, P);
    B.v += m_b.invMass * P;
    B.w += m_b.invI * b2Cross(m_rB, P);
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
}

bool b2DistanceJoint::SolvePositions(const b2SolverContext& context)
{
    if (m_frequencyHz > 0.0f)
        return true;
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
    float C = b2Clamp(length - m_length, -g_b2Tuning.maxLinearCorrection, g_b2Tuning.maxLinearCorrection);
    float impulse = -m_mass * C;
    b2Vec2 P = impulse * u;
    A.c -= m_a.invMass * P;
    A.a -= m_a.invI * b2Cross(rA, P);
    B.c += m_b.invMass * P;
    B.a += m_b.invI * b2Cross(rB, P);
    A.WritePosition(context, m_a.index);
    B.WritePosition(context, m_b.index);
    return std::fabs(C) < b2_linearSlop;
}

void b2DistanceJoint::Dump()
{
    DumpHeader("b2DistanceJointDef");
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpFloat("length", m_length);
    b2DumpFloat("frequencyHz", m_frequencyHz);
    b2DumpFloat("dampingRatio", m_dampingRatio);
    DumpFooter();
}
