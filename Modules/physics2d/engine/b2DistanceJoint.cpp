/*
 * Solves a joint that holds two anchor points at a set distance, using one scalar impulse along
 * the line between them. SetUpVelocityConstraints computes the axis, lever arms and mass that
 * SolveVelocities then reads, so it must run first in each step. A positive frequency makes the
 * constraint a damped spring through m_gamma and m_bias; otherwise both are 0 and SolvePositions
 * corrects the remaining length error. Body state is read from and written back to the solver
 * context around each pass.
 */
#include "Modules/physics2d/engine/b2DistanceJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

// Takes world anchors and stores them in body space, with their present distance as the rest
// length. The bodies must therefore already be placed as the joint should hold them.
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
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2LeverArm(qA, m_localAnchorA, m_a);
    m_rB = b2LeverArm(qB, m_localAnchorB, m_b);
    m_u = B.c + m_rB - A.c - m_rA;
    float length = m_u.Length();
    // With the anchors almost on top of each other there is no reliable direction. A zero axis
    // makes the joint apply no push in this step and avoids dividing by a tiny length.
    if (length > b2_linearSlop)
        m_u *= 1.0f / length;
    else
        m_u.SetZero();

    float invMass = b2AxisInverseMass(m_a, m_b, m_rA, m_rB, m_u);
    // An inverse mass of 0 means that neither body can respond along the axis; a mass of 0 then
    // turns the impulses into 0.
    m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;

    if (m_frequencyHz > 0.0f)
    {
        // The spring terms are derived from the rigid mass, so that has to be computed first.
        // Afterwards gamma is added to the inverse mass and m_mass is inverted again, which
        // softens the response.
        b2SoftConstraint(m_mass, m_frequencyHz, m_dampingRatio, length - m_length, context.step.dt, &m_gamma, &m_bias);
        invMass += m_gamma;
        m_mass = invMass != 0.0f ? 1.0f / invMass : 0.0f;
    }
    else
    {
        m_gamma = 0.0f;
        m_bias = 0.0f;
    }

    b2WarmStartAxis(context, A, B, m_a, m_b, m_rA, m_rB, m_u, &m_impulse);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2DistanceJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float cdot = b2AxisSpeed(A, B, m_rA, m_rB, m_u);
    // Including the accumulated impulse through m_gamma lets the spring yield as its load grows.
    // For a rigid joint with mass 2 and separating speed 0.5 the formula gives -1, which opposes
    // the stretching.
    float impulse = -m_mass * (cdot + m_bias + m_gamma * m_impulse);
    m_impulse += impulse;
    b2ApplyImpulse(A, B, m_a, m_b, m_rA, m_rB, impulse * m_u);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

bool b2DistanceJoint::SolvePositions(const b2SolverContext& context)
{
    // A spring is meant to deviate from its rest length, so there is no position error to remove
    // and the joint reports itself as solved.
    if (m_frequencyHz > 0.0f)
        return true;
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadPosition, context, m_a, m_b, A, B);
    b2Vec2 rA, rB, u;
    float length = b2AnchorSeparation(A, B, m_a, m_b, m_localAnchorA, m_localAnchorB, &rA, &rB, &u);
    // The cap limits how far one iteration may move the bodies; larger errors are spread over
    // several. Axis and lever arms are recomputed from the current positions, while m_mass is
    // still the value from the velocity set-up.
    float C = b2Clamp(length - m_length, -g_b2Tuning.maxLinearCorrection, g_b2Tuning.maxLinearCorrection);
    float impulse = -m_mass * C;
    b2ApplyImpulse<b2JointPass_Position>(A, B, m_a, m_b, rA, rB, impulse * u);
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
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
