/*
 * Solves a pin joint: two anchor points are held together while the bodies turn freely, within an
 * optional angle range and with an optional motor. SetUpVelocityConstraints prepares the arms, the
 * matrix and the limit state, which both later passes rely on, so it has to run first.
 * SolveVelocities handles the motor, then the point together with an active limit. SolvePositions
 * corrects the angle first and the anchor gap second. In m_impulse, x and y hold the force impulse
 * at the pin and z the angular impulse of the limit.
 */
#include "Modules/physics2d/engine/b2RevoluteJoint.h"

#include "Modules/physics2d/engine/b2JointSolverState.h"

void b2RevoluteJointDef::InitializeAt(b2Body* a, b2Body* b, const b2Vec2& worldAnchor)
{
    bodyA = a;
    bodyB = b;
    // One world point expressed in both body frames means no gap at the start; the present
    // relative angle becomes the zero of the limit range.
    localAnchorA = a->GetLocalPoint(worldAnchor);
    localAnchorB = b->GetLocalPoint(worldAnchor);
    referenceAngle = b->GetAngle() - a->GetAngle();
}

b2RevoluteJoint::b2RevoluteJoint(const b2RevoluteJointDef& def)
    : b2Joint(def)
    , m_localAnchorA(def.localAnchorA)
    , m_localAnchorB(def.localAnchorB)
    , m_enableMotor(def.enableMotor)
    , m_maxMotorTorque(def.maxMotorTorque)
    , m_motorSpeed(def.motorSpeed)
    , m_enableLimit(def.enableLimit)
    , m_referenceAngle(def.referenceAngle)
    , m_lowerAngle(def.lowerAngle)
    , m_upperAngle(def.upperAngle)
{
}

void b2RevoluteJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    b2Rot qA(A.a), qB(B.a);
    m_rA = b2LeverArm(qA, m_localAnchorA, m_a);
    m_rB = b2LeverArm(qB, m_localAnchorB, m_b);

    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    // If neither body can turn, the third row and column of the matrix are zero and a 3x3 solve is
    // impossible, so the motor and limit are skipped here and in both solver passes.
    bool fixedRotation = iA + iB == 0.0f;
    // Symmetric matrix: rows x and y belong to the pin, z to the relative angle. The mirrored
    // entries are copied, so the upper ones must be set first. The upper left 2x2 block alone
    // describes the pin without a limit.
    m_K.ex.x = mA + mB + m_rA.y * m_rA.y * iA + m_rB.y * m_rB.y * iB;
    m_K.ey.x = -m_rA.y * m_rA.x * iA - m_rB.y * m_rB.x * iB;
    m_K.ez.x = -m_rA.y * iA - m_rB.y * iB;
    m_K.ex.y = m_K.ey.x;
    m_K.ey.y = mA + mB + m_rA.x * m_rA.x * iA + m_rB.x * m_rB.x * iB;
    m_K.ez.y = m_rA.x * iA + m_rB.x * iB;
    m_K.ex.z = m_K.ez.x;
    m_K.ey.z = m_K.ez.y;
    m_K.ez.z = iA + iB;

    // Needed even with the motor off, since SolvePositions uses it to correct the limit angle.
    m_motorMass = iA + iB > 0.0f ? 1.0f / (iA + iB) : 0.0f;
    if (!m_enableMotor || fixedRotation)
        m_motorImpulse = 0.0f;

    if (m_enableLimit && !fixedRotation)
    {
        float jointAngle = B.a - A.a - m_referenceAngle;
        // A range below two slops is treated as a fixed angle, where the limit may push both ways
        // and the motor has no part.
        if (std::fabs(m_upperAngle - m_lowerAngle) < 2.0f * b2_angularSlop)
        {
            m_limitState = b2LimitState_Equal;
        }
        else if (jointAngle <= m_lowerAngle)
        {
            // The impulse survives while the joint stays on the same stop, which makes warm
            // starting useful there, and is cleared on arrival from another state.
            if (m_limitState != b2LimitState_AtLower)
                m_impulse.z = 0.0f;
            m_limitState = b2LimitState_AtLower;
        }
        else if (jointAngle >= m_upperAngle)
        {
            if (m_limitState != b2LimitState_AtUpper)
                m_impulse.z = 0.0f;
            m_limitState = b2LimitState_AtUpper;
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
    }

    if (context.step.warmStarting)
    {
        m_impulse = context.step.dtRatio * m_impulse;
        m_motorImpulse *= context.step.dtRatio;
        b2Vec2 P(m_impulse.x, m_impulse.y);
        A.v -= mA * P;
        // Motor and limit impulses are pure torques: they add to the turning effect of P but not
        // to the linear velocity.
        A.w -= iA * (b2Cross(m_rA, P) + m_motorImpulse + m_impulse.z);
        B.v += mB * P;
        B.w += iB * (b2Cross(m_rB, P) + m_motorImpulse + m_impulse.z);
    }
    else
    {
        m_impulse.SetZero();
        m_motorImpulse = 0.0f;
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

void b2RevoluteJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    float iA = m_a.invI, iB = m_b.invI;
    bool fixedRotation = iA + iB == 0.0f;

    if (m_enableMotor && m_limitState != b2LimitState_Equal && !fixedRotation)
    {
        // Passes the speed error, so a relative spin of 3 with a motor speed of 5 gives -2. The
        // torque bound is multiplied by dt because the stored total is an impulse.
        b2SolveClampedAngular(A, B, m_a, m_b, m_motorMass, B.w - A.w - m_motorSpeed, context.step.dt * m_maxMotorTorque, &m_motorImpulse);
    }

    if (m_enableLimit && m_limitState != b2LimitState_Inactive && !fixedRotation)
    {
        b2Vec2 cdot1 = b2PointSpeed(A, B, m_rA, m_rB);
        float cdot2 = B.w - A.w;
        // Pin and limit are solved together, as an impulse at the pin also changes the spin and
        // the other way round.
        b2Vec3 lambda = -m_K.Solve3(b2Vec3(cdot1.x, cdot1.y, cdot2));
        if (m_limitState == b2LimitState_Equal)
        {
            m_impulse += lambda;
        }
        else
        {
            // Judges the total that would result: the lower stop may only push toward larger
            // angles and the upper one only toward smaller ones. At the lower stop a stored 2 and
            // a new -3 would end at -1, so it is clamped.
            bool clamp = m_limitState == b2LimitState_AtLower ? m_impulse.z + lambda.z < 0.0f : m_impulse.z + lambda.z > 0.0f;
            if (clamp)
            {
                // Taking back the stored limit impulse disturbs the pin speed, and the added term
                // accounts for that in the 2x2 solve. In the example lambda.z becomes -2, which
                // brings the total to exactly 0.
                b2Vec2 rhs = -cdot1 + m_impulse.z * b2Vec2(m_K.ez.x, m_K.ez.y);
                b2Vec2 reduced = m_K.Solve2(rhs);
                lambda = b2Vec3(reduced.x, reduced.y, -m_impulse.z);
                m_impulse.x += reduced.x;
                m_impulse.y += reduced.y;
                m_impulse.z = 0.0f;
            }
            else
            {
                m_impulse += lambda;
            }
        }
        b2ApplyImpulse(A, B, m_a, m_b, m_rA, m_rB, b2Vec2(lambda.x, lambda.y), lambda.z);
    }
    else
    {
        b2Vec2 lambda = m_K.Solve2(-b2PointSpeed(A, B, m_rA, m_rB));
        m_impulse.x += lambda.x;
        m_impulse.y += lambda.y;
        b2ApplyImpulse(A, B, m_a, m_b, m_rA, m_rB, lambda);
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
}

bool b2RevoluteJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B;
    b2TransferBoth(&b2JointBodyState::ReadPosition, context, m_a, m_b, A, B);
    float mA = m_a.invMass, mB = m_b.invMass, iA = m_a.invI, iB = m_b.invI;
    bool fixedRotation = iA + iB == 0.0f;
    float angularError = 0.0f;
    const float maxAngular = g_b2Tuning.maxAngularCorrection;

    // Goes by the state chosen in the velocity set-up, though the angle itself is measured from
    // the current poses.
    if (m_enableLimit && m_limitState != b2LimitState_Inactive && !fixedRotation)
    {
        float angle = B.a - A.a - m_referenceAngle;
        float C = 0.0f;
        if (m_limitState == b2LimitState_Equal)
        {
            C = b2Clamp(angle - m_lowerAngle, -maxAngular, maxAngular);
            angularError = std::fabs(C);
        }
        else if (m_limitState == b2LimitState_AtLower)
        {
            C = angle - m_lowerAngle;
            // The error is recorded before slop and clamp. Three slops below the limit it reads
            // three, while the correction aims at two, if maxAngular allows, and leaves one slop
            // so that contact with the stop is kept.
            angularError = -C;
            C = b2Clamp(C + b2_angularSlop, -maxAngular, 0.0f);
        }
        else
        {
            C = angle - m_upperAngle;
            angularError = C;
            C = b2Clamp(C - b2_angularSlop, 0.0f, maxAngular);
        }
        // Shares the correction by inverse inertia. With 1 for A, 3 for B and C of -0.1 the mass
        // is 0.25 and the impulse 0.025: A turns by -0.025 and B by 0.075, together 0.1.
        float limitImpulse = -m_motorMass * C;
        A.a -= iA * limitImpulse;
        B.a += iB * limitImpulse;
    }

    // Rotations are formed only now, so that the arms and the gap include the limit correction
    // just made.
    b2Rot qA(A.a), qB(B.a);
    b2Vec2 rA = b2LeverArm(qA, m_localAnchorA, m_a);
    b2Vec2 rB = b2LeverArm(qB, m_localAnchorB, m_b);
    b2Vec2 C = B.c + rB - A.c - rA;
    float positionError = C.Length();
    // Built from the fresh arms; m_K still describes the poses at the velocity set-up.
    b2Matrix2 K;
    K.ex.x = mA + mB + iA * rA.y * rA.y + iB * rB.y * rB.y;
    K.ex.y = -iA * rA.x * rA.y - iB * rB.x * rB.y;
    K.ey.x = K.ex.y;
    K.ey.y = mA + mB + iA * rA.x * rA.x + iB * rB.x * rB.x;
    b2ApplyImpulse<b2JointPass_Position>(A, B, m_a, m_b, rA, rB, -K.Solve(C));

    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
    // Both errors date from before their corrections in this pass, so success is reported only by
    // a pass that already found the joint within tolerance.
    return positionError <= b2_linearSlop && angularError <= b2_angularSlop;
}

// Writes the settings under the field names of the def; impulses and limit state are left out.
void b2RevoluteJoint::Dump()
{
    DumpHeader("b2RevoluteJointDef");
    b2DumpVec2("localAnchorA", m_localAnchorA);
    b2DumpVec2("localAnchorB", m_localAnchorB);
    b2DumpFloat("referenceAngle", m_referenceAngle);
    b2DumpBool("enableLimit", m_enableLimit);
    b2DumpFloat("lowerAngle", m_lowerAngle);
    b2DumpFloat("upperAngle", m_upperAngle);
    b2DumpBool("enableMotor", m_enableMotor);
    b2DumpFloat("motorSpeed", m_motorSpeed);
    b2DumpFloat("maxMotorTorque", m_maxMotorTorque);
    DumpFooter();
}
