#include "Modules/physics2d/engine/b2FrictionJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2VelocityJointMasses(const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, b2Matrix2* linearMass, float* angularMass)
{
    float mA = a.invMass, mB = b.invMass, iA = a.invI, iB = b.invI;
    b2Matrix2 K;
    K.ex.x = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
    K.ex.y = -iA * rA.x * rA.y - iB * rB.x * rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
    *linearMass = K.Inverse();
    *angularMass = iA + iB > 0.0f ? 1.0f / (iA + iB) : 0.0f;
}

void b2FrictionJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(worldAnchor);
    localAnchorB = b->GetLocalPoint(worldAnchor);
}

b2FrictionJoint::b2FrictionJoint(const b2FrictionJointDef& def)
    : b2Joint(def)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_maxForce(def.maxForce)
    , m_maxTorque(def.maxTorque)
{
}

void b2FrictionJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    m_a.Read(*m_bodyA);
    m_b.Read(*m_bodyB);
    b2JointBodyState A, B;
    A.ReadPosition(context, m_a.index);
    A.ReadVelocity(context, m_a.index);
    B.ReadPosition(context, m_b.index);
    B.ReadVelocity(context, m_b.index);
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2Rotate(qA, m_localAnchorA - m_a.localCenter);
    m_rB = b2Rotate(qB, m_localAnchorB - m_b.localCenter);
    b2VelocityJointMasses(m_a, m_b, m_rA, m_rB, &m_linearMass, &m_angularMass);
    if (context.step.warmStarting)
    {
        m_linearImpulse *= context.step.dtRatio;
        m_angularImpulse *= context.step.dtRatio;
        b2Vec2 P = m_linearImpulse;
        A.v -= m_a.invMass * P;
        A.w -= m_a.invI * (b2Cross(m_rA, P) + m_angularImpulse);
        B.v += m_b.invMass * P;
        B.w += m_b.invI * (b2Cross(m_rB, P) + m_angularImpulse);
    }
    else
    {
        m_linearImpulse.SetZero();
        m_angularImpulse = 0.0f;
    }
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
}

void b2FrictionJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    A.ReadVelocity(context, m_a.index);
    B.ReadVelocity(context, m_b.index);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    float h = context.step.dt;
    {
        float cdot = B.w - A.w;
        float impulse = -m_angularMass * cdot;
        float old = m_angularImpulse;
        float maxImpulse = h * m_maxTorque;
        m_angularImpulse = b2Clamp(old + impulse, -maxImpulse, maxImpulse);
        impulse = m_angularImpulse - old;
        A.w -= iA * impulse;
        B.w += iB * impulse;
    }
    {
        b2Vec2 cdot = B.v + b2Cross(B.w, m_rB) - A.v - b2Cross(A.w, m_rA);
        b2Vec2 impulse = -b2Mul(m_linearMass, cdot);
        b2Vec2 old = m_linearImpulse;
        m_linearImpulse += impulse;
        float maxImpulse = h * m_maxForce;
        if (m_linearImpulse.LengthSquared() > maxImpulse * maxImpulse)
        {
            m_linearImpulse.Normalize();
            m_linearImpulse *= maxImpulse;
        }
        impulse = m_linearImpulse - old;
        A.v -= mA * impulse;
        A.w -= iA * b2Cross(m_rA, impulse);
        B.v += mB * impulse;
        B.w += iB * b2Cross(m_rB, impulse);
    }
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
}

void b2FrictionJoint::Dump()
{
    DumpHeader("b2FrictionJointDef");
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpFloat("maxForce", m_maxForce);
    b2DumpFloat("maxTorque", m_maxTorque);
    DumpFooter();
}
