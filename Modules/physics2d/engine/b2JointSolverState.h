#pragma once

#include "Modules/physics2d/engine/b2ContactSolver.h"
#include "Modules/physics2d/engine/b2Joint.h"

// A body's entries of the island arrays, read at a joint's cached island index and
// written back when the joint is done with them.
struct b2JointBodyState
{
    b2Vec2 c;
    float a;
    b2Vec2 v;
    float w;

    void ReadPosition(const b2SolverContext& context, int32_t index)
    {
        c = context.positions[index].c;
        a = context.positions[index].a;
    }
    void ReadVelocity(const b2SolverContext& context, int32_t index)
    {
        v = context.velocities[index].v;
        w = context.velocities[index].w;
    }
    void WritePosition(const b2SolverContext& context, int32_t index) const
    {
        context.positions[index].c = c;
        context.positions[index].a = a;
    }
    void WriteVelocity(const b2SolverContext& context, int32_t index) const
    {
        context.velocities[index].v = v;
        context.velocities[index].w = w;
    }
};

// The two island states a step works on: the velocities (b2JointPass_Velocity) or
// the positions (b2JointPass_Position).
enum b2JointPass
{
    b2JointPass_Velocity,
    b2JointPass_Position,
};

template <b2JointPass kPass>
inline b2Vec2& b2Linear(b2JointBodyState& state)
{
    return kPass == b2JointPass_Velocity ? state.v : state.c;
}

template <b2JointPass kPass>
inline float& b2Angular(b2JointBodyState& state)
{
    return kPass == b2JointPass_Velocity ? state.w : state.a;
}

// The shared solver steps of the two-body joints. Each keeps the order of operations
// the joints were written with, so a joint that calls one gives the same bits as its
// own lines did; where two joints group a sum differently they call different
// routines.

// The start of a velocity set-up: both caches filled from the bodies, both states read.
inline void b2BeginVelocitySetUp(const b2Joint& joint, const b2SolverContext& context, b2JointBodyCache& a, b2JointBodyCache& b, b2JointBodyState& A, b2JointBodyState& B)
{
    a.Read(*joint.m_bodyA);
    b.Read(*joint.m_bodyB);
    A.ReadPosition(context, a.index);
    A.ReadVelocity(context, a.index);
    B.ReadPosition(context, b.index);
    B.ReadVelocity(context, b.index);
}

// One of the state's island transfers (ReadVelocity, WritePosition, ...) for both bodies.
template <typename Transfer>
inline void b2TransferBoth(Transfer transfer, const b2SolverContext& context, const b2JointBodyCache& a, const b2JointBodyCache& b, b2JointBodyState& A, b2JointBodyState& B)
{
    (A.*transfer)(context, a.index);
    (B.*transfer)(context, b.index);
}

// A body's lever arm to its anchor: the local anchor from the centre of mass, turned by q.
inline b2Vec2 b2LeverArm(const b2Rot& q, const b2Vec2& localAnchor, const b2JointBodyCache& cache)
{
    return b2Rotate(q, localAnchor - cache.localCenter);
}

// The start of a position pass: both states read and the lever arms at their angles.
// Returns A's rotation, which the joints' axes turn with.
inline b2Rot b2BeginPositionPass(const b2SolverContext& context, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& localAnchorA,
    const b2Vec2& localAnchorB, b2JointBodyState& A, b2JointBodyState& B, b2Vec2* rA, b2Vec2* rB)
{
    A.ReadPosition(context, a.index);
    B.ReadPosition(context, b.index);
    b2Rot qA(A.a), qB(B.a);
    *rA = b2LeverArm(qA, localAnchorA, a);
    *rB = b2LeverArm(qB, localAnchorB, b);
    return qA;
}

// The impulse P at the lever arms rA and rB, taken from A and given to B.
template <b2JointPass kPass = b2JointPass_Velocity>
inline void b2ApplyImpulse(b2JointBodyState& A, b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& P)
{
    b2Linear<kPass>(A) -= a.invMass * P;
    b2Angular<kPass>(A) -= a.invI * b2Cross(rA, P);
    b2Linear<kPass>(B) += b.invMass * P;
    b2Angular<kPass>(B) += b.invI * b2Cross(rB, P);
}

// The same with the angular impulse L added to each body's moment of P.
template <b2JointPass kPass = b2JointPass_Velocity>
inline void b2ApplyImpulse(b2JointBodyState& A, b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& P, float L)
{
    b2Linear<kPass>(A) -= a.invMass * P;
    b2Angular<kPass>(A) -= a.invI * (b2Cross(rA, P) + L);
    b2Linear<kPass>(B) += b.invMass * P;
    b2Angular<kPass>(B) += b.invI * (b2Cross(rB, P) + L);
}

// An impulse whose moments LA and LB the joint has already projected on its axes.
template <b2JointPass kPass = b2JointPass_Velocity>
inline void b2ApplyProjectedImpulse(b2JointBodyState& A, b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& P, float LA, float LB)
{
    b2Linear<kPass>(A) -= a.invMass * P;
    b2Angular<kPass>(A) -= a.invI * LA;
    b2Linear<kPass>(B) += b.invMass * P;
    b2Angular<kPass>(B) += b.invI * LB;
}

// The impulse P at the lever arm r, given to one body (the pulley's sides, the mouse).
template <b2JointPass kPass = b2JointPass_Velocity>
inline void b2AddImpulse(b2JointBodyState& state, const b2JointBodyCache& cache, const b2Vec2& r, const b2Vec2& P)
{
    b2Linear<kPass>(state) += cache.invMass * P;
    b2Angular<kPass>(state) += cache.invI * b2Cross(r, P);
}

// The inverse effective mass along the unit axis u at the lever arms (distance, rope).
inline float b2AxisInverseMass(const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& u)
{
    float crA = b2Cross(rA, u);
    float crB = b2Cross(rB, u);
    return a.invMass + a.invI * crA * crA + b.invMass + b.invI * crB * crB;
}

// The warm start of a joint with one impulse along the unit axis u (distance, rope):
// the impulse scaled by the step's dt ratio and applied, or cleared.
inline void b2WarmStartAxis(const b2SolverContext& context, b2JointBodyState& A, b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& u, float* impulse)
{
    if (context.step.warmStarting)
    {
        *impulse *= context.step.dtRatio;
        b2ApplyImpulse(A, B, a, b, rA, rB, *impulse * u);
    }
    else
    {
        *impulse = 0.0f;
    }
}

// The speed at which the anchors part along the unit axis u.
inline float b2AxisSpeed(const b2JointBodyState& A, const b2JointBodyState& B, const b2Vec2& rA, const b2Vec2& rB, const b2Vec2& u)
{
    b2Vec2 vpA = A.v + b2Cross(A.w, rA);
    b2Vec2 vpB = B.v + b2Cross(B.w, rB);
    return b2Dot(u, vpB - vpA);
}

// The relative speed of the anchors (point constraints).
inline b2Vec2 b2PointSpeed(const b2JointBodyState& A, const b2JointBodyState& B, const b2Vec2& rA, const b2Vec2& rB)
{
    return B.v + b2Cross(B.w, rB) - A.v - b2Cross(A.w, rA);
}

// The anchors' separation in the position pass of a distance-like joint: the lever
// arms, the unit direction u from A's anchor to B's, and the length (0 below epsilon).
inline float b2AnchorSeparation(const b2JointBodyState& A, const b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& localAnchorA, const b2Vec2& localAnchorB, b2Vec2* rA, b2Vec2* rB, b2Vec2* u)
{
    b2Rot qA(A.a), qB(B.a);
    *rA = b2LeverArm(qA, localAnchorA, a);
    *rB = b2LeverArm(qB, localAnchorB, b);
    *u = B.c + *rB - A.c - *rA;
    float length = u->Normalize();
    return length < b2_epsilon ? 0.0f : length;
}

// A soft constraint's coefficients: a spring of frequencyHz and dampingRatio on the
// effective mass `mass`, at the error C over the step h. *gamma is the softness added
// to the inverse mass (0 for none), *bias the velocity bias.
inline void b2SoftConstraint(float mass, float frequencyHz, float dampingRatio, float C, float h, float* gamma, float* bias)
{
    float omega = b2_twoPi * frequencyHz;
    float damping = 2.0f * mass * dampingRatio * omega;
    float k = mass * omega * omega;
    float softness = h * (damping + h * k);
    softness = softness != 0.0f ? 1.0f / softness : 0.0f;
    *gamma = softness;
    *bias = C * h * k * softness;
}

// An angular impulse -mass * cdot added to *accumulated, the sum held within
// +-maxImpulse; the part that was applied goes to the bodies' spins (motors, friction).
inline void b2SolveClampedAngular(b2JointBodyState& A, b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, float mass, float cdot, float maxImpulse, float* accumulated)
{
    float impulse = -mass * cdot;
    float old = *accumulated;
    *accumulated = b2Clamp(old + impulse, -maxImpulse, maxImpulse);
    impulse = *accumulated - old;
    A.w -= a.invI * impulse;
    B.w += b.invI * impulse;
}

// The point impulse of the velocity-only joints (friction and motor) at the relative
// anchor speed cdot, the sum in *accumulated held within maxImpulse in length.
inline void b2SolveClampedPoint(b2JointBodyState& A, b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, const b2Matrix2& mass, const b2Vec2& cdot, float maxImpulse, b2Vec2* accumulated)
{
    b2Vec2 impulse = -b2Mul(mass, cdot);
    b2Vec2 old = *accumulated;
    *accumulated += impulse;
    if (accumulated->LengthSquared() > maxImpulse * maxImpulse)
    {
        accumulated->Normalize();
        *accumulated *= maxImpulse;
    }
    impulse = *accumulated - old;
    b2ApplyImpulse(A, B, a, b, rA, rB, impulse);
}

// The point mass matrix (determinant rule) and the angular mass shared by the
// velocity-only joints (friction and motor).
void b2VelocityJointMasses(const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, b2Matrix2* linearMass, float* angularMass);

// The warm start of the velocity-only joints: both impulses scaled by the step's dt
// ratio and applied, or cleared when the step does not warm start.
inline void b2WarmStartVelocityJoint(const b2SolverContext& context, b2JointBodyState& A, b2JointBodyState& B, const b2JointBodyCache& a, const b2JointBodyCache& b, const b2Vec2& rA, const b2Vec2& rB, b2Vec2* linearImpulse, float* angularImpulse)
{
    if (context.step.warmStarting)
    {
        *linearImpulse *= context.step.dtRatio;
        *angularImpulse *= context.step.dtRatio;
        b2ApplyImpulse(A, B, a, b, rA, rB, *linearImpulse, *angularImpulse);
    }
    else
    {
        linearImpulse->SetZero();
        *angularImpulse = 0.0f;
    }
}
