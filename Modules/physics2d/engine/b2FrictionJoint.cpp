/*
 * Applies friction between two bodies at an anchor point by removing their relative velocity and
 * spin, within a force and a torque bound. The set-up fills the body caches, lever arms and masses
 * once per step, and each velocity iteration then reuses them, so it must run first. Velocities
 * are read from the island's arrays into local states, changed there and written back.
 */
#include "Modules/physics2d/engine/b2FrictionJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2VelocityJointMasses(const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, b2Matrix2* linearMass, float* angularMass)
{
    // An effective mass turns a velocity error into the impulse that cancels it. With both inverse
    // masses 1 and no rotation, K is 2 on its diagonal and the result 0.5, so a relative speed of
    // 4 needs an impulse of 2. Two bodies that cannot rotate get an angular mass of 0 instead of a
    // division by zero.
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
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2LeverArm(qA, m_localAnchorA, m_a);
    m_rB = b2LeverArm(qB, m_localAnchorB, m_b);
    b2VelocityJointMasses(m_a, m_b, m_rA, m_rB, &m_linearMass, &m_angularMass);
    b2WarmStartVelocityJoint(context, A, B, m_a, m_b, m_rA, m_rB, &m_linearImpulse, &m_angularImpulse);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2FrictionJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float h = context.step.dt;
    b2SolveClampedAngular(A, B, m_a, m_b, m_angularMass, B.w - A.w, h * m_maxTorque, &m_angularImpulse);
    // The point speed is evaluated after the angular solve, so it includes the spin change just
    // made. The bounds are impulses: a force of 10 over a step of 0.02 allows 0.2.
    b2SolveClampedPoint(A, B, m_a, m_b, m_rA, m_rB, m_linearMass, b2PointSpeed(A, B, m_rA, m_rB), h * m_maxForce, &m_linearImpulse);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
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
