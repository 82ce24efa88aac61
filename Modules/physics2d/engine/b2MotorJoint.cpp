/*
 * Steers body B towards a pose relative to body A by correcting velocities. The set-up stores
 * lever arms, masses and pose errors and applies the warm start; SolveVelocities then reuses them,
 * changing the bodies' velocities and the accumulated impulses, so the set-up must come first in a
 * step. The offsets are read in the set-up, the force and torque limits in the solve.
 */
#include "Modules/physics2d/engine/b2MotorJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

// Takes the bodies' present pose as the target, so the joint starts without error.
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
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    b2Rot qA(A.a), qB(B.a);
    // The anchors are the body origins, so each arm runs from the centre of mass back to the
    // origin.
    m_rA = b2Rotate(qA, -m_a.localCenter);
    m_rB = b2Rotate(qB, -m_b.localCenter);
    b2VelocityJointMasses(m_a, m_b, m_rA, m_rB, &m_linearMass, &m_angularMass);
    // B's origin minus A's, less the wanted offset turned into world axes. With A unrotated at (0,
    // 0), B at (3, 0) and an offset of (2, 0) the error is (1, 0).
    m_linearError = B.c + m_rB - A.c - m_rA - b2Rotate(qA, m_linearOffset);
    m_angularError = B.a - A.a - m_angularOffset;
    b2WarmStartVelocityJoint(context, A, B, m_a, m_b, m_rA, m_rB, &m_linearImpulse, &m_angularImpulse);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2MotorJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float h = context.step.dt;
    float invH = context.step.inverseDt;
    // The error becomes extra speed: 0.1 radians at factor 0.3 and 60 steps a second add 1.8
    // radians per second. Torque times h is the impulse limit.
    b2SolveClampedAngular(A, B, m_a, m_b, m_angularMass, B.w - A.w + invH * m_correctionFactor * m_angularError, h * m_maxTorque, &m_angularImpulse);
    // Read after the angular solve, so that the linear one sees the spins it has just changed.
    b2Vec2 cdot = b2PointSpeed(A, B, m_rA, m_rB) + (invH * m_correctionFactor) * m_linearError;
    b2SolveClampedPoint(A, B, m_a, m_b, m_rA, m_rB, m_linearMass, cdot, h * m_maxForce, &m_linearImpulse);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2MotorJoint::SetLinearOffset(const b2Vec2& offset)
{
    // Setting the same offset again returns early and leaves sleeping bodies asleep.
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
