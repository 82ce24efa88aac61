/*
 * Solves a joint that leaves body B one free movement, along an axis carried by body A.
 * SetUpVelocityConstraints runs first in a step: it derives the world axes, lever arms and matrix,
 * picks the limit state and applies the impulses kept from the step before. SolveVelocities then
 * reuses those values and adds to the stored impulses, first for the motor and then for the line,
 * angle and limit rows together. SolvePositions works on the poses instead, derives its own
 * geometry as these have moved, and reports whether the error was small enough. BuildK serves both
 * passes, so its row order of line, angle, limit must match m_impulse and the right-hand sides.
 */
#include "Modules/physics2d/engine/b2PrismaticJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2PrismaticJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor, const b2Vec2& worldAxis)
{
    bodyA = a;
    bodyB = b;
    // Both anchors come from the same world point and the angle from the present pose, so the
    // joint starts with no error and a translation of zero.
    localAnchorA = a->GetLocalPoint(worldAnchor);
    localAnchorB = b->GetLocalPoint(worldAnchor);
    localAxisA = b2RotateBack(a->GetTransform().q, worldAxis);
    referenceAngle = b->GetAngle() - a->GetAngle();
}

b2PrismaticJoint::b2PrismaticJoint(const b2PrismaticJointDef& def)
    : b2Joint(def)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_localXAxisA(b2Normalized(def.localAxisA))
    , m_referenceAngle(def.referenceAngle)
    , m_lowerTranslation(def.lowerTranslation)
    , m_upperTranslation(def.upperTranslation)
    , m_maxMotorForce(def.maxMotorForce)
    , m_motorSpeed(def.motorSpeed)
    , m_enableLimit(def.enableLimit)
    , m_enableMotor(def.enableMotor)
{
    // The axis turned a quarter turn counter-clockwise: (1, 0) gives (0, 1). It is built from the
    // normalized axis and so has unit length too.
    m_localYAxisA = b2Vec2(-m_localXAxisA.y, m_localXAxisA.x);
    m_axis.SetZero();
    m_perp.SetZero();
}

b2Vec2 b2PrismaticJoint::GetReactionForce(float inverseDt) const
{
    // The motor and the limit both push along the axis, so their impulses add up; the line row
    // pushes across it. Uses the axes of the last set-up and turns impulse into force through
    // inverseDt.
    return inverseDt * (m_impulse.x * m_perp + (m_motorImpulse + m_impulse.z) * m_axis);
}

float b2PrismaticJoint::GetJointTranslation() const
{
    b2Vec2 d = GetWorldAnchorB() - GetWorldAnchorA();
    b2Vec2 axis = b2Rotate(m_bodyA->GetTransform().q, m_localXAxisA);
    return b2Dot(d, axis);
}

float b2PrismaticJoint::GetJointSpeed() const
{
    const b2Body& a = *m_bodyA;
    const b2Body& b = *m_bodyB;
    b2Vec2 rA = b2Rotate(a.m_xf.q, m_localAnchorA - a.m_sweep.localCenter);
    b2Vec2 rB = b2Rotate(b.m_xf.q, m_localAnchorB - b.m_sweep.localCenter);
    b2Vec2 d = (b.m_sweep.c + rB) - (a.m_sweep.c + rA);
    b2Vec2 axis = b2Rotate(a.m_xf.q, m_localXAxisA);
    b2Vec2 vA = a.m_linearVelocity, vB = b.m_linearVelocity;
    float wA = a.m_angularVelocity, wB = b.m_angularVelocity;
    // This is the time derivative of the dot product of d and axis. The first term is there
    // because the axis turns with body A; without it, a spinning A would give a wrong speed
    // whenever the anchors are apart across the axis.
    return b2Dot(d, b2Cross(wA, axis)) + b2Dot(axis, vB + b2Cross(wB, rB) - vA - b2Cross(wA, rA));
}

void b2PrismaticJoint::BuildK(float mA, float mB, float iA, float iB, float s1, float s2, float a1, float a2, b2Matrix3* K) const
{
    float k11 = mA + mB + iA * s1 * s1 + iB * s2 * s2;
    float k12 = iA * s1 + iB * s2;
    float k13 = iA * s1 * a1 + iB * s2 * a2;
    float k22 = iA + iB;
    // With no rotational freedom in either body, k12 and k23 are zero as well, so a 1 here stands
    // alone in its row and column and keeps the matrix from being singular on that account.
    if (k22 == 0.0f)
        k22 = 1.0f;
    float k23 = iA * a1 + iB * a2;
    float k33 = mA + mB + iA * a1 * a1 + iB * a2 * a2;
    K->ex = b2Vec3(k11, k12, k13);
    K->ey = b2Vec3(k12, k22, k23);
    K->ez = b2Vec3(k13, k23, k33);
}

void b2PrismaticJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    b2Rot qA(A.a), qB(B.a);
    b2Vec2 rA = b2LeverArm(qA, m_localAnchorA, m_a);
    b2Vec2 rB = b2LeverArm(qB, m_localAnchorB, m_b);
    b2Vec2 d = (B.c - A.c) + rB - rA;
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;

    m_axis = b2Rotate(qA, m_localXAxisA);
    // The arm of A reaches to the anchor on B, d + rA, and not to its own anchor, since the axis
    // turns with A and the impulse acts at B's anchor.
    m_a1 = b2Cross(d + rA, m_axis);
    m_a2 = b2Cross(rB, m_axis);
    m_motorMass = mA + mB + iA * m_a1 * m_a1 + iB * m_a2 * m_a2;
    // A zero sum stays zero, so the motor then yields no impulse rather than dividing by zero.
    if (m_motorMass > 0.0f)
        m_motorMass = 1.0f / m_motorMass;

    m_perp = b2Rotate(qA, m_localYAxisA);
    m_s1 = b2Cross(d + rA, m_perp);
    m_s2 = b2Cross(rB, m_perp);
    BuildK(mA, mB, iA, iB, m_s1, m_s2, m_a1, m_a2, &m_K);

    if (m_enableLimit)
    {
        float translation = b2Dot(m_axis, d);
        // A range narrower than two slops counts as a lock: the limit row may push both ways and
        // the motor is skipped.
        if (std::fabs(m_upperTranslation - m_lowerTranslation) < 2.0f * b2_linearSlop)
        {
            m_limitState = b2LimitState_Equal;
        }
        else if (translation <= m_lowerTranslation)
        {
            // The stored limit impulse is dropped only on entering the state. While the joint
            // rests on the same stop it is kept for warm starting; coming from the other stop it
            // would have the wrong sign.
            if (m_limitState != b2LimitState_AtLower)
            {
                m_limitState = b2LimitState_AtLower;
                m_impulse.z = 0.0f;
            }
        }
        else if (translation >= m_upperTranslation)
        {
            if (m_limitState != b2LimitState_AtUpper)
            {
                m_limitState = b2LimitState_AtUpper;
                m_impulse.z = 0.0f;
            }
        }
        else
        {
            m_limitState = b2LimitState_Inactive;
            m_impulse.z = 0.0f;
        }
    }
    else
    {
        m_limitState = b2LimitState_Inactive;
        m_impulse.z = 0.0f;
    }
    if (!m_enableMotor)
        m_motorImpulse = 0.0f;

    if (context.step.warmStarting)
    {
        // Scales the old impulses to the new step length: with a dtRatio of 0.5 a stored 4 starts
        // as 2. This must follow the limit and motor resets above, or stale impulses would be
        // applied.
        m_impulse = context.step.dtRatio * m_impulse;
        m_motorImpulse *= context.step.dtRatio;
        float f = m_motorImpulse + m_impulse.z;
        b2Vec2 P = m_impulse.x * m_perp + f * m_axis;
        // The angle impulse is a pure torque and enters both sums with factor 1, while the line
        // and axis impulses enter through their lever arms.
        float LA = m_impulse.x * m_s1 + m_impulse.y + f * m_a1;
        float LB = m_impulse.x * m_s2 + m_impulse.y + f * m_a2;
        b2ApplyProjectedImpulse(A, B, m_a, m_b, P, LA, LB);
    }
    else
    {
        // Without warm starting the totals must begin at zero, because the clamps in
        // SolveVelocities act on the totals of the present step.
        m_impulse.SetZero();
        m_motorImpulse = 0.0f;
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2PrismaticJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;

    // The motor goes first, so that the rows solved after it, which hold the joint together, have
    // the last word in each iteration.
    if (m_enableMotor && m_limitState != b2LimitState_Equal)
    {
        float cdot = b2Dot(m_axis, B.v - A.v) + m_a2 * B.w - m_a1 * A.w;
        float lambda = m_motorMass * (m_motorSpeed - cdot);
        float old = m_motorImpulse;
        float maxImpulse = context.step.dt * m_maxMotorForce;
        // Clamps the running total, not the single increment, so repeated iterations cannot exceed
        // the force bound. With dt 0.02 and a maximum force of 50 the bound is 1: an old total of
        // 0.75 plus 0.5 is cut to 1, and only 0.25 is applied.
        m_motorImpulse = b2Clamp(old + lambda, -maxImpulse, maxImpulse);
        lambda = m_motorImpulse - old;
        b2Vec2 P = lambda * m_axis;
        A.v -= mA * P;
        A.w -= iA * lambda * m_a1;
        B.v += mB * P;
        B.w += iB * lambda * m_a2;
    }

    // Computed after the motor has changed the velocities, so the motor's side effects are
    // corrected in the same iteration.
    b2Vec2 cdot1(b2Dot(m_perp, B.v - A.v) + m_s2 * B.w - m_s1 * A.w, B.w - A.w);
    b2Vec3 df;
    if (m_enableLimit && m_limitState != b2LimitState_Inactive)
    {
        float cdot2 = b2Dot(m_axis, B.v - A.v) + m_a2 * B.w - m_a1 * A.w;
        b2Vec3 f1 = m_impulse;
        df = m_K.Solve3(-b2Vec3(cdot1.x, cdot1.y, cdot2));
        m_impulse += df;
        // The lower stop may only push toward larger translations and the upper stop only toward
        // smaller ones. A total of 2 with an increment of -3 at the lower stop ends at 0 instead
        // of -1.
        if (m_limitState == b2LimitState_AtLower)
            m_impulse.z = std::fmax(m_impulse.z, 0.0f);
        else if (m_limitState == b2LimitState_AtUpper)
            m_impulse.z = std::fmin(m_impulse.z, 0.0f);
        // After the clamp the limit impulse differs from the joint solution, so line and angle are
        // solved again with the actual change in z as a known term. In the example of 2 going to 0
        // that change is -2.
        b2Vec2 b = -cdot1 - (m_impulse.z - f1.z) * b2Vec2(m_K.ez.x, m_K.ez.y);
        b2Vec2 f2r = m_K.Solve2(b) + b2Vec2(f1.x, f1.y);
        m_impulse.x = f2r.x;
        m_impulse.y = f2r.y;
        // What gets applied is the difference from the old totals, as those already act on the
        // velocities.
        df = m_impulse - f1;
    }
    else
    {
        // With the limit inactive the upper left 2x2 block is enough, and m_impulse.z is left as
        // it is.
        b2Vec2 reduced = m_K.Solve2(-cdot1);
        m_impulse.x += reduced.x;
        m_impulse.y += reduced.y;
        df = b2Vec3(reduced.x, reduced.y, 0.0f);
    }
    b2Vec2 P = df.x * m_perp + df.z * m_axis;
    float LA = df.x * m_s1 + df.y + df.z * m_a1;
    float LB = df.x * m_s2 + df.y + df.z * m_a2;
    b2ApplyProjectedImpulse(A, B, m_a, m_b, P, LA, LB);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

bool b2PrismaticJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2Vec2 rA, rB;
    const b2Rot qA = b2BeginPositionPass(context, m_a, m_b, m_localAnchorA, m_localAnchorB, A, B, &rA, &rB);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    b2Vec2 d = B.c + rB - A.c - rA;
    b2Vec2 axis = b2Rotate(qA, m_localXAxisA);
    float a1 = b2Cross(d + rA, axis);
    float a2 = b2Cross(rB, axis);
    b2Vec2 perp = b2Rotate(qA, m_localYAxisA);
    float s1 = b2Cross(d + rA, perp);
    float s2 = b2Cross(rB, perp);

    b2Vec2 C1(b2Dot(perp, d), B.a - A.a - m_referenceAngle);
    float linearError = std::fabs(C1.x);
    float angularError = std::fabs(C1.y);
    float C2 = 0.0f;
    bool active = false;
    const float maxLinear = g_b2Tuning.maxLinearCorrection;
    if (m_enableLimit)
    {
        float translation = b2Dot(axis, d);
        if (std::fabs(m_upperTranslation - m_lowerTranslation) < 2.0f * b2_linearSlop)
        {
            C2 = b2Clamp(translation, -maxLinear, maxLinear);
            linearError = std::fmax(linearError, std::fabs(translation));
            active = true;
        }
        else if (translation <= m_lowerTranslation)
        {
            // Aims one slop short of the limit, so the joint stays in contact and does not flicker
            // between states. Three slops below the limit, C2 is minus two slops, if maxLinear
            // allows that much.
            C2 = b2Clamp(translation - m_lowerTranslation + b2_linearSlop, -maxLinear, 0.0f);
            // The reported error is the full overshoot, without slop or clamp, so a clamped
            // correction does not pass for a solved one.
            linearError = std::fmax(linearError, m_lowerTranslation - translation);
            active = true;
        }
        else if (translation >= m_upperTranslation)
        {
            C2 = b2Clamp(translation - m_upperTranslation - b2_linearSlop, 0.0f, maxLinear);
            linearError = std::fmax(linearError, translation - m_upperTranslation);
            active = true;
        }
    }

    // Built from the local arms of this pass; m_K belongs to the velocity pass and stays
    // untouched.
    b2Matrix3 K;
    BuildK(mA, mB, iA, iB, s1, s2, a1, a2, &K);
    b2Vec3 impulse;
    if (active)
    {
        impulse = K.Solve3(-b2Vec3(C1.x, C1.y, C2));
    }
    else
    {
        b2Matrix2 K2;
        K2.ex = b2Vec2(K.ex.x, K.ex.y);
        K2.ey = b2Vec2(K.ey.x, K.ey.y);
        b2Vec2 reduced = K2.Solve(-C1);
        impulse = b2Vec3(reduced.x, reduced.y, 0.0f);
    }
    b2Vec2 P = impulse.x * perp + impulse.z * axis;
    float LA = impulse.x * s1 + impulse.y + impulse.z * a1;
    float LB = impulse.x * s2 + impulse.y + impulse.z * a2;
    b2ApplyProjectedImpulse<b2JointPass_Position>(A, B, m_a, m_b, P, LA, LB);
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
    // The errors were measured before the correction above, so a pass that brings the joint within
    // tolerance is confirmed by the next one.
    return linearError <= b2_linearSlop && angularError <= b2_angularSlop;
}

// Writes settings under the field names of the def and leaves out solver state. The axis appears
// in its normalized form.
void b2PrismaticJoint::Dump()
{
    DumpHeader("b2PrismaticJointDef");
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpVec2("localAxisA", m_localXAxisA);
    b2DumpFloat("referenceAngle", m_referenceAngle);
    b2DumpBool("enableLimit", m_enableLimit);
    b2DumpFloat("lowerTranslation", m_lowerTranslation);
    b2DumpFloat("upperTranslation", m_upperTranslation);
    b2DumpBool("enableMotor", m_enableMotor);
    b2DumpFloat("motorSpeed", m_motorSpeed);
    b2DumpFloat("maxMotorForce", m_maxMotorForce);
    DumpFooter();
}
