/*
 * Pulls a point of body B towards a target through a soft velocity constraint. The set-up turns
 * frequency and damping into a softness and a bias, inverts the point's mass matrix and applies
 * the warm start; SolveVelocities reuses these values, so it must run after it. Only B's velocity
 * is written.
 */
#include "Modules/physics2d/engine/b2MouseJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

b2MouseJoint::b2MouseJoint(const b2MouseJointDef& def)
    : b2Joint(def)
    , m_localAnchorB(def.localAnchorB)
    , m_target(def.target)
    , m_frequencyHz(def.frequencyHz)
    , m_dampingRatio(def.dampingRatio)
    , m_maxForce(def.maxForce)
{
}

void b2MouseJoint::SetTarget(const b2Vec2& target)
{
    // Wakes B even when the target is unchanged; body A is left alone.
    if (!m_bodyB->IsAwake())
        m_bodyB->WakeUp();
    m_target = target;
}

void b2MouseJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    m_b.Read(*m_bodyB);
    b2JointBodyState B;
    B.ReadPosition(context, m_b.index);
    B.ReadVelocity(context, m_b.index);
    b2Rot qB(B.a);
    float mass = m_bodyB->GetMass();
    float h = context.step.dt;

    float frequency = m_frequencyHz > 0.0001f ? m_frequencyHz : 0.0001f;
    float omega = b2_twoPi * frequency;
    float d = 2.0f * mass * m_dampingRatio * omega;
    float hk = h * (mass * (omega * omega));
    // With zero mass both terms are 0 and so would be the divisor below; a tiny stiffness replaces
    // it.
    if (d + hk <= b2_epsilon)
        hk = b2_epsilon * h;
    m_gamma = h * (d + hk);
    m_gamma = m_gamma != 0.0f ? 1.0f / m_gamma : 0.0f;
    // The share of the error turned into speed per second. For h = 0.1, d = 1 and hk = 1, gamma
    // and beta are both 5, so an error of 0.2 asks for a speed of 1.
    m_beta = hk * m_gamma;

    m_rB = b2LeverArm(qB, m_localAnchorB, m_b);
    float mB = m_b.invMass, iB = m_b.invI;
    b2Matrix2 K;
    // The softness goes on the diagonal only, so the matrix stays symmetric.
    K.ex.x = mB + iB * m_rB.y * m_rB.y + m_gamma;
    K.ex.y = -iB * m_rB.x * m_rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mB + iB * m_rB.x * m_rB.x + m_gamma;
    m_mass = K.Inverse();
    m_C = m_beta * (B.c + m_rB - m_target);
    // Takes 2 percent of the spin per set-up, whatever the step's length.
    B.w *= 0.98f;

    if (context.step.warmStarting)
    {
        m_impulse *= context.step.dtRatio;
        b2AddImpulse(B, m_b, m_rB, m_impulse);
    }
    else
    {
        m_impulse.SetZero();
    }
    B.WriteVelocity(context, m_b.index);
}

void b2MouseJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState B;
    B.ReadVelocity(context, m_b.index);
    b2Vec2 cdot = B.v + b2Cross(B.w, m_rB);
    // The gamma term uses the impulse gathered so far, which makes the constraint yield as that
    // grows.
    b2Vec2 impulse = b2Mul(m_mass, -(cdot + m_C + m_gamma * m_impulse));
    b2Vec2 old = m_impulse;
    m_impulse += impulse;
    float maxImpulse = context.step.dt * m_maxForce;
    // The limit holds for the sum, not for each pass. With a limit of 5, an old impulse of (3, 0)
    // and a new (4, 0), the sum is cut to (5, 0) and B receives (2, 0).
    if (m_impulse.LengthSquared() > maxImpulse * maxImpulse)
        m_impulse *= maxImpulse / m_impulse.Length();
    impulse = m_impulse - old;
    b2AddImpulse(B, m_b, m_rB, impulse);
    B.WriteVelocity(context, m_b.index);
}

void b2MouseJoint::Dump()
{
    b2Print("Mouse joint dumping is not supported.\n");
}
