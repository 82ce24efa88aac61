/*
 * Solves the single constraint that ties the two rope lengths of a pulley together. The velocity
 * set-up stores directions, arms and the inverse effective mass, applies the impulse kept from the
 * previous step, and must run before SolveVelocities, which reads them. The position pass measures
 * the lengths anew and moves the bodies toward the stored constant. One scalar impulse drives both
 * sides, with the share of B multiplied by the ratio.
 */
#include "Modules/physics2d/engine/b2PulleyJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2PulleyJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& groundA, const b2Vec2& groundB, const b2Vec2& anchorA, const b2Vec2& anchorB, float r)
{
    bodyA = a;
    bodyB = b;
    groundAnchorA = groundA;
    groundAnchorB = groundB;
    localAnchorA = a->GetLocalPoint(anchorA);
    localAnchorB = b->GetLocalPoint(anchorB);
    // The present distances become the rest lengths, so the joint starts without error. The ground
    // anchors stay in world coordinates, unlike the body anchors.
    lengthA = b2Distance(anchorA, groundA);
    lengthB = b2Distance(anchorB, groundB);
    ratio = r;
}

b2PulleyJoint::b2PulleyJoint(const b2PulleyJointDef& def)
    : b2Joint(def)
    , m_groundAnchorA(def.groundAnchorA)
    , m_groundAnchorB(def.groundAnchorB)
    , m_lengthA(def.lengthA)
    , m_lengthB(def.lengthB)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_constant(def.lengthA + def.ratio * def.lengthB)
    , m_ratio(def.ratio)
{
}

// Unit directions from the ground anchors; a side no longer than the minimum gets none.
static void PulleyDirection(b2Vec2* u)
{
    // Works in place, so a caller that needs the length must take it beforehand. The zero vector
    // also avoids a division by a tiny length, and the impulse then has no effect on that side.
    float length = u->Length();
    if (length > b2PulleyJoint::kMinSideLength)
        *u *= 1.0f / length;
    else
        u->SetZero();
}

void b2PulleyJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2LeverArm(qA, m_localAnchorA, m_a);
    m_rB = b2LeverArm(qB, m_localAnchorB, m_b);
    m_uA = A.c + m_rA - m_groundAnchorA;
    m_uB = B.c + m_rB - m_groundAnchorB;
    PulleyDirection(&m_uA);
    PulleyDirection(&m_uB);

    float ruA = b2Cross(m_rA, m_uA);
    float ruB = b2Cross(m_rB, m_uB);
    // The ratio is squared because it scales both B's speed in the constraint and the impulse B
    // receives. With inverse masses of 1, no rotation and a ratio of 2 the sum is 5, and the
    // stored mass 0.2.
    m_mass = (mA + iA * ruA * ruA) + m_ratio * m_ratio * (mB + iB * ruB * ruB);
    if (m_mass > 0.0f)
        m_mass = 1.0f / m_mass;

    if (context.step.warmStarting)
    {
        m_impulse *= context.step.dtRatio;
        // The directions point away from the ground anchors, so a positive impulse pulls both
        // bodies toward them.
        b2Vec2 PA = -m_impulse * m_uA;
        b2Vec2 PB = (-m_ratio * m_impulse) * m_uB;
        b2AddImpulse(A, m_a, m_rA, PA);
        b2AddImpulse(B, m_b, m_rB, PB);
    }
    else
    {
        m_impulse = 0.0f;
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2PulleyJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    b2Vec2 vpA = A.v + b2Cross(A.w, m_rA);
    b2Vec2 vpB = B.v + b2Cross(B.w, m_rB);
    // Rate of change of the constant minus both weighted lengths. In the example above, with A
    // moving away at 1 and B at rest, cdot is -1 and the impulse 0.2. A slows to 0.8, B gets -0.4,
    // and 0.8 + 2 x -0.4 is 0.
    float cdot = -b2Dot(m_uA, vpA) - m_ratio * b2Dot(m_uB, vpB);
    float impulse = -m_mass * cdot;
    // The total is not clamped to one sign, so the joint resists shortening as well as
    // lengthening.
    m_impulse += impulse;
    b2Vec2 PA = -impulse * m_uA;
    b2Vec2 PB = (-m_ratio * impulse) * m_uB;
    b2AddImpulse(A, m_a, m_rA, PA);
    b2AddImpulse(B, m_b, m_rB, PB);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

bool b2PulleyJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2Vec2 rA, rB;
    b2BeginPositionPass(context, m_a, m_b, m_localAnchorA, m_localAnchorB, A, B, &rA, &rB);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    b2Vec2 uA = A.c + rA - m_groundAnchorA;
    b2Vec2 uB = B.c + rB - m_groundAnchorB;
    // Taken before PulleyDirection overwrites the vectors with unit or zero ones.
    float lengthA = uA.Length();
    float lengthB = uB.Length();
    PulleyDirection(&uA);
    PulleyDirection(&uB);
    float ruA = b2Cross(rA, uA);
    float ruB = b2Cross(rB, uB);
    float mass = (mA + iA * ruA * ruA) + m_ratio * m_ratio * (mB + iB * ruB * ruB);
    if (mass > 0.0f)
        mass = 1.0f / mass;
    // Negative when the rope is too long. A constant of 7 with lengths 4 and 2 and a ratio of 2
    // gives -1; a mass of 0.2 then moves A by 0.2 and B by 0.4 toward their anchors, and 3.8 + 2 x
    // 1.6 is 7 again.
    float C = m_constant - lengthA - m_ratio * lengthB;
    float linearError = std::fabs(C);
    float impulse = -mass * C;
    b2Vec2 PA = -impulse * uA;
    b2Vec2 PB = (-m_ratio * impulse) * uB;
    b2AddImpulse<b2JointPass_Position>(A, m_a, rA, PA);
    b2AddImpulse<b2JointPass_Position>(B, m_b, rB, PB);
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
    return linearError < b2_linearSlop;
}

// Only the ground anchors are world positions held by the joint; body anchors are relative to
// their bodies, and lengths do not change with the origin.
void b2PulleyJoint::ShiftOrigin(const b2Vec2& newOrigin)
{
    m_groundAnchorA -= newOrigin;
    m_groundAnchorB -= newOrigin;
}

void b2PulleyJoint::Dump()
{
    DumpHeader("b2PulleyJointDef");
    b2DumpVec2("groundAnchorA", m_groundAnchorA);
    b2DumpVec2("groundAnchorB", m_groundAnchorB);
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpFloat("lengthA", m_lengthA);
    b2DumpFloat("lengthB", m_lengthB);
    b2DumpFloat("ratio", m_ratio);
    DumpFooter();
}
