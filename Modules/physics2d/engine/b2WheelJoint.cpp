/*
 * Keeps body B's anchor on a line fixed in body A, with an optional spring along that line and an
 * optional motor on the relative spin. SetUpVelocityConstraints comes first in a step, because it
 * computes the world axes, their lever arms and the effective masses that the later passes read.
 * SolveVelocities works through spring, motor and line in turn, each keeping its own accumulated
 * impulse for the next warm start. SolvePositions corrects only the distance from the line.
 */
#include "Modules/physics2d/engine/b2WheelJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2WheelJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor, const b2Vec2& worldAxis)
{
    bodyA = a;
    bodyB = b;
    localAnchorA = a->GetLocalPoint(worldAnchor);
    localAnchorB = b->GetLocalPoint(worldAnchor);
    // Only the direction is converted. The effective masses count mA + mB without an axis length
    // factor, so worldAxis must be a unit vector.
    localAxisA = b2RotateBack(a->GetTransform().q, worldAxis);
}

b2WheelJoint::b2WheelJoint(const b2WheelJointDef& def)
    : b2Joint(def)
    , m_frequencyHz(def.frequencyHz)
    , m_dampingRatio(def.dampingRatio)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_localXAxisA(def.localAxisA)
    , m_maxMotorTorque(def.maxMotorTorque)
    , m_motorSpeed(def.motorSpeed)
    , m_enableMotor(def.enableMotor)
{
    // The x axis turned a quarter counter-clockwise: (1, 0) gives (0, 1). Movement along y is what
    // the joint forbids.
    m_localYAxisA = b2Vec2(-m_localXAxisA.y, m_localXAxisA.x);
    m_ax.SetZero();
    m_ay.SetZero();
}

float b2WheelJoint::GetJointTranslation() const
{
    b2Vec2 d = GetWorldAnchorB() - GetWorldAnchorA();
    // Signed travel along A's axis, 0 when the anchors coincide; any offset across the axis drops
    // out of the dot product.
    return b2Dot(d, b2Rotate(m_bodyA->GetTransform().q, m_localXAxisA));
}

float b2WheelJoint::GetJointLinearSpeed() const
{
    const b2Body& a = *m_bodyA;
    const b2Body& b = *m_bodyB;
    b2Vec2 rA = b2Rotate(a.m_xf.q, m_localAnchorA - a.m_sweep.localCenter);
    b2Vec2 rB = b2Rotate(b.m_xf.q, m_localAnchorB - b.m_sweep.localCenter);
    b2Vec2 d = (b.m_sweep.c + rB) - (a.m_sweep.c + rA);
    b2Vec2 axis = b2Rotate(a.m_xf.q, m_localXAxisA);
    float wA = a.m_angularVelocity, wB = b.m_angularVelocity;
    // Time derivative of dot(d, axis). The first term is there because the axis itself turns with
    // A; the second is the relative anchor velocity along it.
    return b2Dot(d, b2Cross(wA, axis)) + b2Dot(axis, b.m_linearVelocity + b2Cross(wB, rB) - a.m_linearVelocity - b2Cross(wA, rA));
}

void b2WheelJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    float h = context.step.dt;
    b2Rot qA(A.a), qB(B.a);
    b2Vec2 rA = b2LeverArm(qA, m_localAnchorA, m_a);
    b2Vec2 rB = b2LeverArm(qB, m_localAnchorB, m_b);
    b2Vec2 d = (B.c - A.c) + rB - rA;

    m_ay = b2Rotate(qA, m_localYAxisA);
    // A's arm reaches from its centre to B's anchor, not to its own, because the axis turns with
    // A. If that reach is (3, 0) and m_ay is (0, 1), m_sAy is 3.
    m_sAy = b2Cross(d + rA, m_ay);
    m_sBy = b2Cross(rB, m_ay);
    m_mass = mA + mB + iA * m_sAy * m_sAy + iB * m_sBy * m_sBy;
    // The sum is 0 when neither body can move; it then stays 0 and the line impulse comes out as 0
    // instead of dividing by zero.
    if (m_mass > 0.0f)
        m_mass = 1.0f / m_mass;

    m_springMass = 0.0f;
    m_bias = 0.0f;
    m_gamma = 0.0f;
    if (m_frequencyHz > 0.0f)
    {
        m_ax = b2Rotate(qA, m_localXAxisA);
        m_sAx = b2Cross(d + rA, m_ax);
        m_sBx = b2Cross(rB, m_ax);
        float invMass = mA + mB + iA * m_sAx * m_sAx + iB * m_sBx * m_sBx;
        if (invMass > 0.0f)
        {
            // Holds the plain effective mass for now, because damping and k below are scaled by
            // it; the softened value replaces it afterwards.
            m_springMass = 1.0f / invMass;
            float C = b2Dot(d, m_ax);
            float omega = b2_twoPi * m_frequencyHz;
            float damping = 2.0f * m_springMass * m_dampingRatio * omega;
            float k = m_springMass * omega * omega;
            // Spring and damper in implicit form. With h = 0.1, k = 100, no damping, invMass = 1
            // and C = 0.2: gamma = 1 / (0.1 * 10) = 1, m_bias = 0.2 * 0.1 * 100 * 1 = 2 and
            // m_springMass = 1 / (1 + 1) = 0.5.
            m_gamma = h * (damping + h * k);
            if (m_gamma > 0.0f)
                m_gamma = 1.0f / m_gamma;
            m_bias = C * h * k * m_gamma;
            m_springMass = invMass + m_gamma;
            if (m_springMass > 0.0f)
                m_springMass = 1.0f / m_springMass;
        }
    }
    else
    {
        // m_ax and its arms are not refreshed without a spring, so the zero impulse keeps old
        // values out of the warm-start sums.
        m_springImpulse = 0.0f;
    }

    if (m_enableMotor)
    {
        m_motorMass = iA + iB;
        if (m_motorMass > 0.0f)
            m_motorMass = 1.0f / m_motorMass;
    }
    else
    {
        m_motorMass = 0.0f;
        // Dropped so that a motor switched on again later does not start with an old impulse.
        m_motorImpulse = 0.0f;
    }

    if (context.step.warmStarting && (m_frequencyHz > 0.0f || m_enableMotor))
    {
        float ratio = context.step.dtRatio;
        // All three totals are rescaled before use, so what is applied here equals what
        // SolveVelocities continues from.
        m_impulse *= ratio;
        m_springImpulse *= ratio;
        m_motorImpulse *= ratio;
        b2Vec2 P = m_impulse * m_ay + m_springImpulse * m_ax;
        float LA = m_impulse * m_sAy + m_springImpulse * m_sAx + m_motorImpulse;
        float LB = m_impulse * m_sBy + m_springImpulse * m_sBx + m_motorImpulse;
        b2ApplyProjectedImpulse(A, B, m_a, m_b, P, LA, LB);
    }
    else
    {
        m_impulse = 0.0f;
        m_springImpulse = 0.0f;
        m_motorImpulse = 0.0f;
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2WheelJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;

    if (m_frequencyHz > 0.0f)
    {
        float cdot = b2Dot(m_ax, B.v - A.v) + m_sBx * B.w - m_sAx * A.w;
        // The accumulated impulse feeds back through gamma. With the set-up example, a body at
        // rest and no earlier impulse, lambda = -0.5 * (0 + 2 + 0) = -1.
        float lambda = -m_springMass * (cdot + m_bias + m_gamma * m_springImpulse);
        m_springImpulse += lambda;
        b2Vec2 P = lambda * m_ax;
        A.v -= mA * P;
        A.w -= iA * lambda * m_sAx;
        B.v += mB * P;
        B.w += iB * lambda * m_sBx;
    }
    if (m_enableMotor)
    {
        // The torque limit becomes an impulse limit for the step: a maximum of 60 with dt = 0.5
        // gives 30.
        b2SolveClampedAngular(A, B, m_a, m_b, m_motorMass, B.w - A.w - m_motorSpeed, context.step.dt * m_maxMotorTorque, &m_motorImpulse);
    }
    {
        // The line comes last, so its velocity error is removed after the spring and motor have
        // had their effect; those two may give way, the line may not.
        float cdot = b2Dot(m_ay, B.v - A.v) + m_sBy * B.w - m_sAy * A.w;
        float lambda = -m_mass * cdot;
        m_impulse += lambda;
        b2Vec2 P = lambda * m_ay;
        A.v -= mA * P;
        A.w -= iA * lambda * m_sAy;
        B.v += mB * P;
        B.w += iB * lambda * m_sBy;
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

bool b2WheelJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2Vec2 rA, rB;
    // Arms and axis are taken afresh from the current poses, since the bodies have moved since the
    // set-up.
    const b2Rot qA = b2BeginPositionPass(context, m_a, m_b, m_localAnchorA, m_localAnchorB, A, B, &rA, &rB);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    b2Vec2 d = (B.c - A.c) + rB - rA;
    b2Vec2 ay = b2Rotate(qA, m_localYAxisA);
    float sAy = b2Cross(d + rA, ay);
    float sBy = b2Cross(rB, ay);
    // Distance from the line only; travel along the axis is left to the spring.
    float C = b2Dot(d, ay);
    // The effective mass uses the lever arms of the set-up.
    float k = mA + mB + iA * m_sAy * m_sAy + iB * m_sBy * m_sBy;
    float impulse = k != 0.0f ? -C / k : 0.0f;
    b2Vec2 P = impulse * ay;
    A.c -= mA * P;
    A.a -= iA * impulse * sAy;
    B.c += mB * P;
    B.a += iB * impulse * sBy;
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
    // C dates from before the correction, so a pass that repairs a larger error still returns
    // false.
    return std::fabs(C) <= b2_linearSlop;
}

// The y axis is not written, as the constructor derives it from localAxisA.
void b2WheelJoint::Dump()
{
    DumpHeader("b2WheelJointDef");
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpVec2("localAxisA", m_localXAxisA);
    b2DumpBool("enableMotor", m_enableMotor);
    b2DumpFloat("motorSpeed", m_motorSpeed);
    b2DumpFloat("maxMotorTorque", m_maxMotorTorque);
    b2DumpFloat("frequencyHz", m_frequencyHz);
    b2DumpFloat("dampingRatio", m_dampingRatio);
    DumpFooter();
}
