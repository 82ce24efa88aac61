/*
 * Holds two bodies together at a point and at a relative angle, the angle either rigidly or
 * through a spring. SetUpVelocityConstraints has to run first in a step: it fills the body caches,
 * lever arms and m_mass and deals with the impulse carried over. SolveVelocities then adds its
 * corrections to m_impulse, and SolvePositions removes remaining drift with arms and a matrix
 * built from the current poses. Whether m_frequencyHz is above 0 picks the path in all three.
 */
#include "Modules/physics2d/engine/b2WeldJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2WeldJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(worldAnchor);
    localAnchorB = b->GetLocalPoint(worldAnchor);
    // The present relative angle becomes the rest angle, so both bodies must be posed first: 0.5
    // for A and 1.25 for B give 0.75.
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

// Velocity change at the joint per unit of impulse, with rows x, y and angle. With A immovable, mB
// = 1, iB = 2 and rB = (3, 0), ey.y = 1 + 9 * 2 = 19 and ez.y = 3 * 2 = 6.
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
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    float iA = m_a.invI, iB = m_b.invI;
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2LeverArm(qA, m_localAnchorA, m_a);
    m_rB = b2LeverArm(qB, m_localAnchorB, m_b);
    b2Matrix3 K;
    BuildK(m_rA, m_rB, &K);

    if (m_frequencyHz > 0.0f)
    {
        // The point stays rigid and uses the 2x2 inverse, while ez.z separately holds the softened
        // angular mass: iA + iB = 2 and gamma = 0.5 give 1 / 2.5 = 0.4.
        K.Inverse2(&m_mass);
        float invM = iA + iB;
        float m = invM > 0.0f ? 1.0f / invM : 0.0f;
        b2SoftConstraint(m, m_frequencyHz, m_dampingRatio, B.a - A.a - m_referenceAngle, context.step.dt, &m_gamma, &m_bias);
        invM += m_gamma;
        m_mass.ez.z = invM != 0.0f ? 1.0f / invM : 0.0f;
    }
    else if (K.ez.z == 0.0f)
    {
        // Neither body can turn, so the angular row and column of K are zero and no 3x3 inverse
        // exists; only the point is solved.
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
        b2ApplyImpulse(A, B, m_a, m_b, m_rA, m_rB, b2Vec2(m_impulse.x, m_impulse.y), m_impulse.z);
    }
    else
    {
        // SolveVelocities adds to this total and its spring term reads it, so an impulse that was
        // not applied this step must not linger.
        m_impulse.SetZero();
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2WeldJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float iA = m_a.invI, iB = m_b.invI;

    if (m_frequencyHz > 0.0f)
    {
        float cdot2 = B.w - A.w;
        // Solves cdot2 + bias + gamma * (total impulse) = 0, which is why the old total enters
        // here before the increment is added.
        float impulse2 = -m_mass.ez.z * (cdot2 + m_bias + m_gamma * m_impulse.z);
        m_impulse.z += impulse2;
        A.w -= iA * impulse2;
        B.w += iB * impulse2;
        // Measured after the spring has changed both spins, so the rigid point constraint has the
        // last word.
        b2Vec2 impulse1 = -b2Mul22(m_mass, b2PointSpeed(A, B, m_rA, m_rB));
        m_impulse.x += impulse1.x;
        m_impulse.y += impulse1.y;
        b2ApplyImpulse(A, B, m_a, m_b, m_rA, m_rB, impulse1);
    }
    else
    {
        b2Vec2 cdot1 = b2PointSpeed(A, B, m_rA, m_rB);
        float cdot2 = B.w - A.w;
        b2Vec3 impulse = -b2Mul(m_mass, b2Vec3(cdot1.x, cdot1.y, cdot2));
        m_impulse += impulse;
        b2ApplyImpulse(A, B, m_a, m_b, m_rA, m_rB, b2Vec2(impulse.x, impulse.y), impulse.z);
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

bool b2WeldJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2Vec2 rA, rB;
    b2BeginPositionPass(context, m_a, m_b, m_localAnchorA, m_localAnchorB, A, B, &rA, &rB);
    b2Matrix3 K;
    BuildK(rA, rB, &K);
    b2Vec2 C1 = B.c + rB - A.c - rA;
    float positionError = C1.Length();
    float angularError = 0.0f;

    if (m_frequencyHz > 0.0f)
    {
        // The angle is left alone, since correcting it would cancel the spring's deflection;
        // angularError stays 0 for the same reason.
        b2ApplyImpulse<b2JointPass_Position>(A, B, m_a, m_b, rA, rB, -K.Solve2(C1));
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
        b2ApplyImpulse<b2JointPass_Position>(A, B, m_a, m_b, rA, rB, b2Vec2(impulse.x, impulse.y), impulse.z);
    }
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
    // Both errors were measured before the correction, so true means that this pass began within
    // tolerance.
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
