#include "Modules/physics2d/engine/b2WeldJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2WeldJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(worldAnchor);
    localAnchorB = b->GetLocalPoint(worldAnchor);
    referenceAngle = b->GetAngle() - a->GetAngle();
}

b2WeldJoint::b2WeldJoint(const b2WeldJointDef& def)
    : b2Joint(def)
    , m_frequencyHz(def.frequencyHz)
    , m_dampingRatio(def.dampingRatio)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_referenceAngle(def.referenceAngle)
{
}

void b2WeldJoint::BuildK(const b2Vec2& rA, const b2Vec2& rB, b2Matrix3* K) const
{
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    K->ex.x = mA + mB + rA.y * rA.y * iA + rB.y * rB.y * iB;
    K->ey.x = -rA.y * rA.x * iA - rB.y * rB.x * iB;
    K->ez.x = -rA.y * iA - rB.y * iB;
    K->ex.y = K->ey.x;
    K->ey.y = mA + mB + rA.x * rA.x * iA + rB.x * rB.x * iB;
    K->ez.y = rA.x * iA + rB.x * iB;
    K->ex.z = K->ez.x;
    K->ey.z = K->ez.y;
    K->ez.z = iA + iB;
}

void b2WeldJoint::SetUpVelocityConstraints(const b2SolverContext& context)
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
    b2Matrix3 K;
    BuildK(m_rA, m_rB, &K);

    if (m_frequencyHz > 0.0f)
    {
        K.Inverse2(&m_mass);
        float invM = iA + iB;
        float m = invM > 0.0f ? 1.0f / invM : 0.0f;
        float C = B.a - A.a - m_referenceAngle;
        float omega = b2_twoPi * m_frequencyHz;
        float damping = 2.0f * m * m_dampingRatio * omega;
        float k = m * omega * omega;
        float h = context.step.dt;
        m_gamma = h * (damping + h * k);
        m_gamma = m_gamma != 0.0f ? 1.0f / m_gamma : 0.0f;
        m_bias = C * h * k * m_gamma;
        invM += m_gamma;
        m_mass.ez.z = invM != 0.0f ? 1.0f / invM : 0.0f;
    }
    else if (K.ez.z == 0.0f)
    {
        K.Inverse2(&m_mass);
        m_gamma = 0.0f;
        m_bias = 0.0f;
    }
    else
    {
        K.SymmetricInverse3(&m_mass);
        m_gamma = 0.0f;
        m_bias = 0.0f;
    }

    if (context.step.warmStarting)
    {
        m_impulse = context.step.dtRatio * m_impulse;
        b2Vec2 P(m_impulse.x, m_impulse.y);
        A.v -= mA * P;
        A.w -= iA * (b2Cross(m_rA, P) + m_impulse.z);
        B.v += mB * P;
        B.w += iB * (b2Cross(m_rB, P) + m_impulse.z);
    }
    else
    {
        m_impulse.SetZero();
    }
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
}

void b2WeldJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    A.ReadVelocity(context, m_a.index);
    B.ReadVelocity(context, m_b.index);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;

    if (m_frequencyHz > 0.0f)
    {
        float cdot2 = B.w - A.w;
        float impulse2 = -m_mass.ez.z * (cdot2 + m_bias + m_gamma * m_impulse.z);
        m_impulse.z += impulse2;
        A.w -= iA * impulse2;
        B.w += iB * impulse2;
        b2Vec2 cdot1 = B.v + b2Cross(B.w, m_rB) - A.v - b2Cross(A.w, m_rA);
        b2Vec2 impulse1 = -b2Mul22(m_mass, cdot1);
        m_impulse.x += impulse1.x;
        m_impulse.y += impulse1.y;
        A.v -= mA * impulse1;
        A.w -= iA * b2Cross(m_rA, impulse1);
        B.v += mB * impulse1;
        B.w += iB * b2Cross(m_rB, impulse1);
    }
    else
    {
        b2Vec2 cdot1 = B.v + b2Cross(B.w, m_rB) - A.v - b2Cross(A.w, m_rA);
        float cdot2 = B.w - A.w;
        b2Vec3 impulse = -b2Mul(m_mass, b2Vec3(cdot1.x, cdot1.y, cdot2));
        m_impulse += impulse;
        b2Vec2 P(impulse.x, impulse.y);
        A.v -= mA * P;
        A.w -= iA * (b2Cross(m_rA, P) + impulse.z);
        B.v += mB * P;
        B.w += iB * (b2Cross(m_rB, P) + impulse.z);
    }
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
}

bool b2WeldJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    A.ReadPosition(context, m_a.index);
    B.ReadPosition(context, m_b.index);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    b2Rot qA(A.a), qB(B.a);
    b2Vec2 rA = b2Rotate(qA, m_localAnchorA - m_a.localCenter);
    b2Vec2 rB = b2Rotate(qB, m_localAnchorB - m_b.localCenter);
    b2Matrix3 K;
    BuildK(rA, rB, &K);
    b2Vec2 C1 = B.c + rB - A.c - rA;
    float positionError = C1.Length();
    float angularError = 0.0f;

    if (m_frequencyHz > 0.0f)
    {
        b2Vec2 P = -K.Solve2(C1);
        A.c -= mA * P;
        A.a -= iA * b2Cross(rA, P);
        B.c += mB * P;
        B.a += iB * b2Cross(rB, P);
    }
    else
    {
        float C2 = B.a - A.a - m_referenceAngle;
        angularError = std::fabs(C2);
        b2Vec3 impulse;
        if (K.ez.z > 0.0f)
        {
            impulse = -K.Solve3(b2Vec3(C1.x, C1.y, C2));
        }
        else
        {
            b2Vec2 impulse2 = -K.Solve2(C1);
            impulse = b2Vec3(impulse2.x, impulse2.y, 0.0f);
        }
        b2Vec2 P(impulse.x, impulse.y);
        A.c -= mA * P;
        A.a -= iA * (b2Cross(rA, P) + impulse.z);
        B.c += mB * P;
        B.a += iB * (b2Cross(rB, P) + impulse.z);
    }
    A.WritePosition(context, m_a.index);
    B.WritePosition(context, m_b.index);
    return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

void b2WeldJoint::Dump()
{
    DumpHeader("b2WeldJointDef");
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpFloat("referenceAngle", m_referenceAngle);
    b2DumpFloat("frequencyHz", m_frequencyHz);
    b2DumpFloat("dampingRatio", m_dampingRatio);
    DumpFooter();
}
