/*
 * Keeps a weighted sum of two joints' coordinates constant by applying one impulse across four
 * bodies: the moving and the fixed body of each coupled joint. The constructor copies anchors,
 * axes and reference angles out of the coupled joints and records the sum to hold. Each step the
 * set-up fills the body caches and Jacobians, the velocity iterations cancel the rate of change of
 * the sum, and the position iterations correct its drift. The later passes depend on the caches,
 * so the set-up has to come first.
 */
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
    // An angle for a revolute joint, a distance along the axis for a prismatic one.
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
        // The sweep angles are used because they are integrated without wrapping, so whole turns
        // count. Angles of 2.0 and 0.5 with a reference of 0.25 give a coordinate of 1.25.
        side.coordinate = side.movingBody->m_sweep.a - side.fixedBody->m_sweep.a - side.referenceAngle;
        return side;
    }
    // Anything else is read with the prismatic layout.
    b2PrismaticJoint* prismatic = static_cast<b2PrismaticJoint*>(joint);
    side.localAnchorFixed = prismatic->GetLocalAnchorA();
    side.localAnchorMoving = prismatic->GetLocalAnchorB();
    side.referenceAngle = prismatic->GetReferenceAngle();
    side.localAxis = prismatic->GetLocalAxisA();
    // Brings the moving anchor into the fixed body's frame, so that the slide does not depend on
    // where the pair stands in the world. With an unrotated fixed body at the origin, the moving
    // body at (3, 1), zero local anchors and the axis (1, 0), the coordinate is 3.
    b2Vec2 p = b2RotateBack(xfFixed.q, b2Rotate(xfMoving.q, side.localAnchorMoving) + (xfMoving.p - xfFixed.p));
    side.coordinate = b2Dot(p - side.localAnchorFixed, side.localAxis);
    return side;
}

// Runs before the base constructor, which takes its bodies from the definition. The bodies set by
// the caller are replaced with the coupled joints' second bodies, so both joint pointers must be
// set.
b2JointDef GearBaseDef(const b2GearJointDef& def)
{
    b2JointDef base = def;
    base.bodyA = def.joint1->GetBodyB();
    base.bodyB = def.joint2->GetBodyB();
    return base;
}
// One side's Jacobian at the island's positions, scaled by the side's ratio (1 for the
// first side): a revolute side couples the angles, a prismatic one the slide along the
// fixed body's axis. `mass` is the side's share of the inverse mass, `coordinate` its
// joint coordinate (unscaled).
struct GearJacobian
{
    b2Vec2 Jv;
    float JwMoving;
    float JwFixed;
    float mass;
    float coordinate;
};

GearJacobian GearSideJacobian(b2JointType type, float ratio, const b2JointBodyState& moving, const b2JointBodyState& fixed, const b2JointBodyCache& movingCache, const b2JointBodyCache& fixedCache, const b2Vec2& localAnchorMoving, const b2Vec2& localAnchorFixed, const b2Vec2& localAxis, float referenceAngle)
{
    GearJacobian side;
    if (type == b2JointType_Revolute)
    {
        side.Jv.SetZero();
        side.JwMoving = ratio;
        side.JwFixed = ratio;
        // The ratio enters squared because it scales both the velocity measured and the impulse
        // applied. A ratio of 2 with inverse inertias of 0.5 and 0.5 gives 4.
        side.mass = ratio * ratio * (movingCache.invI + fixedCache.invI);
        side.coordinate = moving.a - fixed.a - referenceAngle;
        return side;
    }
    b2Rot qMoving(moving.a), qFixed(fixed.a);
    b2Vec2 u = b2Rotate(qFixed, localAxis);
    b2Vec2 rFixed = b2LeverArm(qFixed, localAnchorFixed, fixedCache);
    b2Vec2 rMoving = b2LeverArm(qMoving, localAnchorMoving, movingCache);
    side.Jv = ratio * u;
    side.JwFixed = ratio * b2Cross(rFixed, u);
    side.JwMoving = ratio * b2Cross(rMoving, u);
    side.mass = ratio * ratio * (fixedCache.invMass + movingCache.invMass) + fixedCache.invI * side.JwFixed * side.JwFixed + movingCache.invI * side.JwMoving * side.JwMoving;
    // Both anchors are taken relative to the fixed body's centre of mass, since the solver state
    // holds centres and not body origins. That offset cancels in the difference, so the coordinate
    // is comparable with the one ReadGearSide computed for the constant.
    b2Vec2 pFixed = localAnchorFixed - fixedCache.localCenter;
    b2Vec2 pMoving = b2RotateBack(qFixed, rMoving + (moving.c - fixed.c));
    side.coordinate = b2Dot(pMoving - pFixed, localAxis);
    return side;
}

// The impulse along one side's Jacobian: given to the gear's body, taken from the
// coupled joint's fixed body.
template <b2JointPass kPass>
void ApplyGearSide(b2JointBodyState& moving, b2JointBodyState& fixed, const b2JointBodyCache& movingCache, const b2JointBodyCache& fixedCache, const b2Vec2& Jv, float JwMoving, float JwFixed, float impulse)
{
    // An impulse of 2 along (1, 0) with an inverse mass of 0.5 adds (1, 0) to the moving body. A
    // fixed body with zero inverse mass and inertia is left unchanged by the subtraction.
    b2Linear<kPass>(moving) += (movingCache.invMass * impulse) * Jv;
    b2Angular<kPass>(moving) += movingCache.invI * impulse * JwMoving;
    b2Linear<kPass>(fixed) -= (fixedCache.invMass * impulse) * Jv;
    b2Angular<kPass>(fixed) -= fixedCache.invI * impulse * JwFixed;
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

    // Coordinates of 0.5 and 1.0 with a ratio of 2 give a constant of 2.5. If the second
    // coordinate later drops to 0.75, the first has to reach 1.0.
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
    // This is the linear impulse given to body A. It is zero when the first joint is revolute,
    // because that side has no linear part.
    return (inverseDt * m_impulse) * m_JvAC;
}

float b2GearJoint::GetReactionTorque(float inverseDt) const
{
    return inverseDt * m_impulse * m_JwA;
}

void b2GearJoint::SetUpVelocityConstraints(const b2SolverContext& context)
{
    b2JointBodyState A, B, C, D;
    b2BeginVelocitySetUp(*this, context, m_a, m_b, A, B);
    // The shared set-up covers only the joint's own pair, so the two fixed bodies are cached and
    // read by hand. Their indices address the island's arrays and are therefore read again every
    // step.
    m_c.Read(*m_bodyC);
    m_d.Read(*m_bodyD);
    C.ReadPosition(context, m_c.index);
    C.ReadVelocity(context, m_c.index);
    D.ReadPosition(context, m_d.index);
    D.ReadVelocity(context, m_d.index);

    GearJacobian sideA = GearSideJacobian(m_typeA, 1.0f, A, C, m_a, m_c, m_localAnchorA, m_localAnchorC, m_localAxisC, m_referenceAngleA);
    GearJacobian sideB = GearSideJacobian(m_typeB, m_ratio, B, D, m_b, m_d, m_localAnchorB, m_localAnchorD, m_localAxisD, m_referenceAngleB);
    m_JvAC = sideA.Jv;
    m_JwA = sideA.JwMoving;
    m_JwC = sideA.JwFixed;
    m_JvBD = sideB.Jv;
    m_JwB = sideB.JwMoving;
    m_JwD = sideB.JwFixed;
    float sum = 0.0f;
    sum += sideA.mass;
    sum += sideB.mass;
    // A zero mass, when none of the four bodies can respond, makes every velocity impulse zero.
    m_mass = sum > 0.0f ? 1.0f / sum : 0.0f;

    // Warm started with the last impulse as it is, whatever the dt ratio.
    if (context.step.warmStarting)
    {
        ApplyGearSide<b2JointPass_Velocity>(A, C, m_a, m_c, m_JvAC, m_JwA, m_JwC, m_impulse);
        ApplyGearSide<b2JointPass_Velocity>(B, D, m_b, m_d, m_JvBD, m_JwB, m_JwD, m_impulse);
    }
    else
    {
        m_impulse = 0.0f;
    }
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_c, m_d, C, D);
}

void b2GearJoint::SolveVelocities(const b2SolverContext& context)
{
    b2JointBodyState A, B, C, D;
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_a, m_b, A, B);
    b2TransferBoth(&b2JointBodyState::ReadVelocity, context, m_c, m_d, C, D);
    // The ratio is already contained in the second side's Jacobian. Take two revolute sides, ratio
    // 2, inverse inertia 1 for A and B and 0 for C and D, with A turning at 4 and B at 1. The rate
    // is 4 + 2 = 6, the mass 1 / (1 + 4) = 0.2 and the impulse -1.2. A drops to 2.8 and B to -1.4,
    // and 2.8 - 2.8 is 0.
    float cdot = b2Dot(m_JvAC, A.v - C.v) + b2Dot(m_JvBD, B.v - D.v) + (m_JwA * A.w - m_JwC * C.w) + (m_JwB * B.w - m_JwD * D.w);
    float lambda = -m_mass * cdot;
    // The total is not clamped: this is an equality, so the impulse may push either way. It is
    // kept for the next warm start.
    m_impulse += lambda;
    ApplyGearSide<b2JointPass_Velocity>(A, C, m_a, m_c, m_JvAC, m_JwA, m_JwC, lambda);
    ApplyGearSide<b2JointPass_Velocity>(B, D, m_b, m_d, m_JvBD, m_JwB, m_JwD, lambda);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_a, m_b, A, B);
    b2TransferBoth(&b2JointBodyState::WriteVelocity, context, m_c, m_d, C, D);
}

bool b2GearJoint::SolvePositions(const b2SolverContext& context)
{
    b2JointBodyState A, B, C, D;
    b2TransferBoth(&b2JointBodyState::ReadPosition, context, m_a, m_b, A, B);
    b2TransferBoth(&b2JointBodyState::ReadPosition, context, m_c, m_d, C, D);
    // Rebuilt from the current positions, because the integration and earlier corrections have
    // moved the bodies. The Jacobians stored for the velocity passes stay as they are.
    GearJacobian sideA = GearSideJacobian(m_typeA, 1.0f, A, C, m_a, m_c, m_localAnchorA, m_localAnchorC, m_localAxisC, m_referenceAngleA);
    GearJacobian sideB = GearSideJacobian(m_typeB, m_ratio, B, D, m_b, m_d, m_localAnchorB, m_localAnchorD, m_localAxisD, m_referenceAngleB);
    float sum = 0.0f;
    sum += sideA.mass;
    sum += sideB.mass;
    // With a constant of 2.5, a ratio of 2 and coordinates of 0.7 and 1.0, the error is 0.2. A
    // mass sum of 5 then gives a correction of -0.04.
    float C_ = (sideA.coordinate + m_ratio * sideB.coordinate) - m_constant;
    float impulse = sum > 0.0f ? -C_ / sum : 0.0f;
    ApplyGearSide<b2JointPass_Position>(A, C, m_a, m_c, sideA.Jv, sideA.JwMoving, sideA.JwFixed, impulse);
    ApplyGearSide<b2JointPass_Position>(B, D, m_b, m_d, sideB.Jv, sideB.JwMoving, sideB.JwFixed, impulse);
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_a, m_b, A, B);
    b2TransferBoth(&b2JointBodyState::WritePosition, context, m_c, m_d, C, D);
    return true;
}

void b2GearJoint::Dump()
{
    DumpHeader("b2GearJointDef");
    // The coupled joints are named by their slot in the printed array, so their own dumps must
    // come earlier in the text for the gear's lines to work.
    b2Print("  jd.joint1 = joints[%d];\n", m_joint1->m_index);
    b2Print("  jd.joint2 = joints[%d];\n", m_joint2->m_index);
    b2DumpFloat("ratio", m_ratio);
    DumpFooter();
}
