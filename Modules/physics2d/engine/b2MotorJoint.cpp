#include "Modules/physics2d/engine/b2MotorJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2MotorJointDef::InitializeAt(b2Body* a, b2Body* b)
{
    bodyA = a;
    bodyB = b;
    linearOffset = a->GetLocalPoint(b->GetPosition());
    angularOffset = b->GetAngle() - a->GetAngle();
}

b2MotorJoint::b2MotorJoint(const b2MotorJointDef& def)
    : b2Joint(def)
    , m_linearOffset(def.linearOffset)
    , m_angularOffset(def.angularOffset)
    , m_maxForce(def.maxForce)
    , m_maxTorque(def.maxTorque)
    , m_correctionFactor(def.correctionFactor)
{
}

void b2MotorJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    m_a.Read(*m_bodyA);
    m_b.Read(*m_bodyB);
    b2JointBodyState A, B;
    A.ReadPosition(context, m_a.index);
    A.ReadVelocity(context, m_a.index);
    B.ReadPosition(context, m_b.index);
    B.ReadVelocity(context, m_b.index);
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2Rotate(qA, -m_a.localCenter);
    m_rB = b2Rotate(qB, -m_b.localCenter);
    b2VelocityJointMasses(m_a, m_b, m_rA, m_rB, &m_linearMass, &m_angularMass);
    m_linearError = B.c + m_rB - A.c - m_rA - b2Rotate(qA, m_linearOffset);
    m_angularError = B.a - A.a - m_angularOffset;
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

void b2MotorJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    A.ReadVelocity(context, m_a.index);
    B.ReadVelocity(context, m_b.index);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    float h = context.step.dt;
    float invH = context.step.inverseDt;
    {
        float cdot = B.w - A.w + invH * m_correctionFactor * m_angularError;
        float impulse = -m_angularMass * cdot;
        float old = m_angularImpulse;
        float maxImpulse = h * m_maxTorque;
        m_angularImpulse = b2Clamp(old + impulse, -maxImpulse, maxImpulse);
        impulse = m_angularImpulse - old;
        A.w -= iA * impulse;
        B.w += iB * impulse;
    }
    {
        b2Vec2 cdot = B.v + b2Cross(B.w, m_rB) - A.v - b2Cross(A.w, m_rA) + (invH * m_correctionFactor) * m_linearError;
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

void b2MotorJoint::SetLinearOffset(const b2Vec2& offset)
{
    if (offset.x == m_linearOffset.x && offset.y == m_linearOffset.y)
        return;
    b2WakeJointBodies(*this);
    m_linearOffset = offset;
}

void b2MotorJoint::SetAngularOffset(float angle)
{
    if (angle == m_angularOffset)
        return;
    b2WakeJointBodies(*this);
    m_angularOffset = angle;
}

void b2MotorJoint::Dump()
{
    DumpHeader("b2MotorJointDef");
    b2DumpVec2("linearOffset", m_linearOffset);
    b2DumpFloat("angularOffset", m_angularOffset);
    b2DumpFloat("maxForce", m_maxForce);
    b2DumpFloat("maxTorque", m_maxTorque);
    b2DumpFloat("correctionFactor", m_correctionFactor);
    DumpFooter();
}
