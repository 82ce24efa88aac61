#include "Modules/physics2d/engine/b2GearJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"
#include "Modules/physics2d/engine/b2PrismaticJoint.h"
#include "Modules/physics2d/engine/b2RevoluteJoint.h"

namespace
{
// The coupled joint's side: its anchors, axis, reference angle and current coordinate.
struct GearSide
{
    b2Body* fixedBody;  // the coupled joint's body A
    b2Body* movingBody; // the coupled joint's body B: the gear's own body
    b2Vec2 localAnchorFixed;
    b2Vec2 localAnchorMoving;
    b2Vec2 localAxis;
    float referenceAngle;
    float coordinate;
};

GearSide ReadGearSide(b2Joint* joint)
{
    GearSide side;
    side.fixedBody = joint->GetBodyA();
    side.movingBody = joint->GetBodyB();
    const b2Transform& xfFixed = side.fixedBody->GetTransform();
    const b2Transform& xfMoving = side.movingBody->GetTransform();
    if (joint->GetType() == b2JointType_Revolute)
    {
        b2RevoluteJoint* revolute = static_cast<b2RevoluteJoint*>(joint);
        side.localAnchorFixed = revolute->GetLocalAnchorA();
        side.localAnchorMoving = revolute->GetLocalAnchorB();
        side.referenceAngle = revolute->GetReferenceAngle();
        side.localAxis.SetZero();
        side.coordinate = side.movingBody->m_sweep.a - side.fixedBody->m_sweep.a - side.referenceAngle;
        return side;
    }
    // Anything else is read with the prismatic layout.
    b2PrismaticJoint* prismatic = static_cast<b2PrismaticJoint*>(joint);
    side.localAnchorFixed = prismatic->GetLocalAnchorA();
    side.localAnchorMoving = prismatic->GetLocalAnchorB();
    side.referenceAngle = prismatic->GetReferenceAngle();
    side.localAxis = prismatic->GetLocalAxisA();
    b2Vec2 p = b2RotateBack(xfFixed.q, b2Rotate(xfMoving.q, side.localAnchorMoving) + (xfMoving.p - xfFixed.p));
    side.coordinate = b2Dot(p - side.localAnchorFixed, side.localAxis);
    return side;
}

b2JointDef GearBaseDef(const b2GearJointDef& def)
{
    b2JointDef base = def;
    base.bodyA = def.joint1->GetBodyB();
    base.bodyB = def.joint2->GetBodyB();
    return base;
}
} // namespace

b2GearJoint::b2GearJoint(const b2GearJointDef& def)
    : b2Joint(GearBaseDef(def))
    , m_joint1(def.joint1)
    , m_joint2(def.joint2)
    , m_typeA(def.joint1->GetType())
    , m_typeB(def.joint2->GetType())
    , m_ratio(def.ratio)
{
    GearSide sideA = ReadGearSide(m_joint1);
    m_bodyC = sideA.fixedBody;
    m_localAnchorC = sideA.localAnchorFixed;
    m_localAnchorA = sideA.localAnchorMoving;
    m_referenceAngleA = sideA.referenceAngle;
    m_localAxisC = sideA.localAxis;

    GearSide sideB = ReadGearSide(m_joint2);
    m_bodyD = sideB.fixedBody;
    m_localAnchorD = sideB.localAnchorFixed;
    m_localAnchorB = sideB.localAnchorMoving;
    m_referenceAngleB = sideB.referenceAngle;
    m_localAxisD = sideB.localAxis;

    m_constant = sideA.coordinate + m_ratio * sideB.coordinate;
}

b2Vec2 b2GearJoint::GetWorldAnchorA() const
{
    return m_bodyA->GetWorldPoint(m_localAnchorA);
}

b2Vec2 b2GearJoint::GetWorldAnchorB() const
{
    return m_bodyB->GetWorldPoint(m_localAnchorB);
}

b2Vec2 b2GearJoint::GetReactionForce(float inverseDt) const
{
    return (inverseDt * m_impulse) * m_JvAC;
}

float b2GearJoint::GetReactionTorque(float inverseDt) const
{
    return inverseDt * m_impulse * m_JwA;
}

void b2GearJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    m_a.Read(*m_bodyA);
    m_b.Read(*m_bodyB);
    m_c.Read(*m_bodyC);
    m_d.Read(*m_bodyD);
    b2JointBodyState A, B, C, D;
    A.ReadPosition(context, m_a.index);
    A.ReadVelocity(context, m_a.index);
    B.ReadPosition(context, m_b.index);
    B.ReadVelocity(context, m_b.index);
    C.ReadPosition(context, m_c.index);
    C.ReadVelocity(context, m_c.index);
    D.ReadPosition(context, m_d.index);
    D.ReadVelocity(context, m_d.index);
    b2Rot qA(A.a), qB(B.a), qC(C.a), qD(D.a);
    float mA = m_a.invMass, mB = m_b.invMass, mC = m_c.invMass, mD = m_d.invMass;
    float iA = m_a.invI, iB = m_b.invI, iC = m_c.invI, iD = m_d.invI;

    float sum = 0.0f;
    if (m_typeA == b2JointType_Revolute)
    {
        m_JvAC.SetZero();
        m_JwA = 1.0f;
        m_JwC = 1.0f;
        sum += iA + iC;
    }
    else
    {
        b2Vec2 u = b2Rotate(qC, m_localAxisC);
        b2Vec2 rC = b2Rotate(qC, m_localAnchorC - m_c.localCenter);
        b2Vec2 rA = b2Rotate(qA, m_localAnchorA - m_a.localCenter);
        m_JvAC = u;
        m_JwC = b2Cross(rC, u);
        m_JwA = b2Cross(rA, u);
        sum += mC + mA + iC * m_JwC * m_JwC + iA * m_JwA * m_JwA;
    }
    if (m_typeB == b2JointType_Revolute)
    {
        m_JvBD.SetZero();
        m_JwB = m_ratio;
        m_JwD = m_ratio;
        sum += m_ratio * m_ratio * (iB + iD);
    }
    else
    {
        b2Vec2 u = b2Rotate(qD, m_localAxisD);
        b2Vec2 rD = b2Rotate(qD, m_localAnchorD - m_d.localCenter);
        b2Vec2 rB = b2Rotate(qB, m_localAnchorB - m_b.localCenter);
        m_JvBD = m_ratio * u;
        m_JwD = m_ratio * b2Cross(rD, u);
        m_JwB = m_ratio * b2Cross(rB, u);
        sum += m_ratio * m_ratio * (mD + mB) + iD * m_JwD * m_JwD + iB * m_JwB * m_JwB;
    }
    m_mass = sum > 0.0f ? 1.0f / sum : 0.0f;

    // Warm started with the last impulse as it is, whatever the dt ratio.
    if (context.step.warmStarting)
    {
        A.v += (mA * m_impulse) * m_JvAC;
        A.w += iA * m_impulse * m_JwA;
        B.v += (mB * m_impulse) * m_JvBD;
        B.w += iB * m_impulse * m_JwB;
        C.v -= (mC * m_impulse) * m_JvAC;
        C.w -= iC * m_impulse * m_JwC;
        D.v -= (mD * m_impulse) * m_JvBD;
        D.w -= iD * m_impulse * m_JwD;
    }
    else
    {
        m_impulse = 0.0f;
    }
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
    C.WriteVelocity(context, m_c.index);
    D.WriteVelocity(context, m_d.index);
}

void b2GearJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B, C, D;
    A.ReadVelocity(context, m_a.index);
    B.ReadVelocity(context, m_b.index);
    C.ReadVelocity(context, m_c.index);
    D.ReadVelocity(context, m_d.index);
    float cdot = b2Dot(m_JvAC, A.v - C.v) + b2Dot(m_JvBD, B.v - D.v) + (m_JwA * A.w - m_JwC * C.w) + (m_JwB * B.w - m_JwD * D.w);
    float lambda = -m_mass * cdot;
    m_impulse += lambda;
    A.v += (m_a.invMass * lambda) * m_JvAC;
    A.w += m_a.invI * lambda * m_JwA;
    B.v += (m_b.invMass * lambda) * m_JvBD;
    B.w += m_b.invI * lambda * m_JwB;
    C.v -= (m_c.invMass * lambda) * m_JvAC;
    C.w -= m_c.invI * lambda * m_JwC;
    D.v -= (m_d.invMass * lambda) * m_JvBD;
    D.w -= m_d.invI * lambda * m_JwD;
    A.WriteVelocity(context, m_a.index);
    B.WriteVelocity(context, m_b.index);
    C.WriteVelocity(context, m_c.index);
    D.WriteVelocity(context, m_d.index);
}

bool b2GearJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B, C, D;
    A.ReadPosition(context, m_a.index);
    B.ReadPosition(context, m_b.index);
    C.ReadPosition(context, m_c.index);
    D.ReadPosition(context, m_d.index);
    b2Rot qA(A.a), qB(B.a), qC(C.a), qD(D.a);
    float mA = m_a.invMass, mB = m_b.invMass, mC = m_c.invMass, mD = m_d.invMass;
    float iA = m_a.invI, iB = m_b.invI, iC = m_c.invI, iD = m_d.invI;

    b2Vec2 JvAC, JvBD;
    float JwA, JwB, JwC, JwD;
    float sum = 0.0f;
    float coordinateA, coordinateB;
    if (m_typeA == b2JointType_Revolute)
    {
        JvAC.SetZero();
        JwA = 1.0f;
        JwC = 1.0f;
        sum += iA + iC;
        coordinateA = A.a - C.a - m_referenceAngleA;
    }
    else
    {
        b2Vec2 u = b2Rotate(qC, m_localAxisC);
        b2Vec2 rC = b2Rotate(qC, m_localAnchorC - m_c.localCenter);
        b2Vec2 rA = b2Rotate(qA, m_localAnchorA - m_a.localCenter);
        JvAC = u;
        JwC = b2Cross(rC, u);
        JwA = b2Cross(rA, u);
        sum += mC + mA + iC * JwC * JwC + iA * JwA * JwA;
        b2Vec2 pC = m_localAnchorC - m_c.localCenter;
        b2Vec2 pA = b2RotateBack(qC, rA + (A.c - C.c));
        coordinateA = b2Dot(pA - pC, m_localAxisC);
    }
    if (m_typeB == b2JointType_Revolute)
    {
        JvBD.SetZero();
        JwB = m_ratio;
        JwD = m_ratio;
        sum += m_ratio * m_ratio * (iB + iD);
        coordinateB = B.a - D.a - m_referenceAngleB;
    }
    else
    {
        b2Vec2 u = b2Rotate(qD, m_localAxisD);
        b2Vec2 rD = b2Rotate(qD, m_localAnchorD - m_d.localCenter);
        b2Vec2 rB = b2Rotate(qB, m_localAnchorB - m_b.localCenter);
        JvBD = m_ratio * u;
        JwD = m_ratio * b2Cross(rD, u);
        JwB = m_ratio * b2Cross(rB, u);
        sum += m_ratio * m_ratio * (mD + mB) + iD * JwD * JwD + iB * JwB * JwB;
        b2Vec2 pD = m_localAnchorD - m_d.localCenter;
        b2Vec2 pB = b2RotateBack(qD, rB + (B.c - D.c));
        coordinateB = b2Dot(pB - pD, m_localAxisD);
    }

    float C_ = (coordinateA + m_ratio * coordinateB) - m_constant;
    float impulse = sum > 0.0f ? -C_ / sum : 0.0f;
    A.c += (mA * impulse) * JvAC;
    A.a += iA * impulse * JwA;
    B.c += (mB * impulse) * JvBD;
    B.a += iB * impulse * JwB;
    C.c -= (mC * impulse) * JvAC;
    C.a -= iC * impulse * JwC;
    D.c -= (mD * impulse) * JvBD;
    D.a -= iD * impulse * JwD;
    A.WritePosition(context, m_a.index);
    B.WritePosition(context, m_b.index);
    C.WritePosition(context, m_c.index);
    D.WritePosition(context, m_d.index);
    return true;
}

void b2GearJoint::Dump()
{
    DumpHeader("b2GearJointDef");
    b2Print("  jd.joint1 = joints[%d];\n", m_joint1->m_index);
    b2Print("  jd.joint2 = joints[%d];\n", m_joint2->m_index);
    b2DumpFloat("ratio", m_ratio);
    DumpFooter();
}
