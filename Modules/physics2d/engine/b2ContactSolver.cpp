/*
 * Resolves an island's contacts with sequential impulses, changing the caller's position and
 * velocity arrays in place. The constructor copies contact data into constraints;
 * SetUpVelocityConstraints must then run before ApplyWarmStart and SolveVelocities, since it
 * computes normals, arms and effective masses. SaveImpulses stores the results in the manifolds
 * for the next solve. SolvePositions and SolveImpactPositions work separately on the position
 * constraints, removing overlap by moving bodies without touching velocities. Bodies are addressed
 * by m_islandIndex, which must match those arrays.
 */
#include "Modules/physics2d/engine/b2ContactSolver.h"

#include "Modules/physics2d/engine/b2Body.h"
#include "Modules/physics2d/engine/b2Contact.h"
#include "Modules/physics2d/engine/b2StackAllocator.h"

b2ContactSolver::b2ContactSolver(const b2ContactSolverSetup& setup)
    : m_step(setup.step)
    , m_positions(setup.positions)
    , m_velocities(setup.velocities)
    , m_allocator(setup.allocator)
    , m_contacts(setup.contacts)
    , m_count(setup.count)
{
    // The block comes back as raw memory and no constructors run, so every field read later must
    // be assigned explicitly.
    m_positionConstraints = static_cast<b2PositionConstraint*>(m_allocator->Push(int32_t(m_count * sizeof(b2PositionConstraint))));
    m_velocityConstraints = static_cast<b2VelocityConstraint*>(m_allocator->Push(int32_t(m_count * sizeof(b2VelocityConstraint))));

    for (int32_t i = 0; i < m_count; ++i)
    {
        b2Contact* contact = m_contacts[i];
        b2Body* bodyA = contact->m_fixtureA->GetBody();
        b2Body* bodyB = contact->m_fixtureB->GetBody();
        const b2Manifold& manifold = contact->m_manifold;
        int32_t pointCount = manifold.entryCount;

        b2VelocityConstraint& vc = m_velocityConstraints[i];
        vc.friction = contact->m_friction;
        vc.restitution = contact->m_restitution;
        vc.tangentSpeed = contact->m_tangentSpeed;
        vc.indexA = bodyA->m_islandIndex;
        vc.indexB = bodyB->m_islandIndex;
        // An inverse mass or inertia of zero makes a body immovable: every correction is
        // multiplied by it and vanishes.
        vc.invMassA = bodyA->m_invMass;
        vc.invMassB = bodyB->m_invMass;
        vc.invIA = bodyA->m_invI;
        vc.invIB = bodyB->m_invI;
        vc.contactIndex = i;
        vc.pointCount = pointCount;
        // Filled later only for two well-conditioned points; otherwise these stay zero and are not
        // used.
        vc.K.SetZero();
        vc.normalMass.SetZero();

        b2PositionConstraint& pc = m_positionConstraints[i];
        pc.indexA = bodyA->m_islandIndex;
        pc.indexB = bodyB->m_islandIndex;
        pc.invMassA = bodyA->m_invMass;
        pc.invMassB = bodyB->m_invMass;
        pc.localCenterA = bodyA->m_sweep.localCenter;
        pc.localCenterB = bodyB->m_sweep.localCenter;
        pc.invIA = bodyA->m_invI;
        pc.invIB = bodyB->m_invI;
        pc.localNormal = manifold.refNormal;
        pc.localPoint = manifold.refPoint;
        // Separate from vc.pointCount, which setup may cut to 1; the position passes still handle
        // both points.
        pc.pointCount = pointCount;
        pc.radiusA = contact->m_radiusA;
        pc.radiusB = contact->m_radiusB;
        pc.type = manifold.kind;

        for (int32_t j = 0; j < pointCount; ++j)
        {
            const b2ManifoldEntry& entry = manifold.entries[j];
            b2ConstraintPoint& point = vc.points[j];
            if (m_step.warmStarting)
            {
                // Stored impulses belong to the previous step's length, so they are rescaled. With
                // a ratio of 0.5, an impulse of 4 starts at 2.
                point.normalImpulse = m_step.dtRatio * entry.normalImpulse;
                point.tangentImpulse = m_step.dtRatio * entry.tangentImpulse;
            }
            else
            {
                point.normalImpulse = 0.0f;
                point.tangentImpulse = 0.0f;
            }
            point.rA.SetZero();
            point.rB.SetZero();
            point.normalMass = 0.0f;
            point.tangentMass = 0.0f;
            point.velocityBias = 0.0f;
            pc.localPoints[j] = entry.point;
        }
    }
}

b2ContactSolver::~b2ContactSolver()
{
    // Popped in the reverse order of the pushes, as a stack allocator needs.
    m_allocator->Pop(m_velocityConstraints);
    m_allocator->Pop(m_positionConstraints);
}

// Positions track the centre of mass, while manifold points are relative to the body origin. With
// c = (5, 0), angle 0 and a local centre of (1, 0), the origin comes out at (4, 0).
static b2Transform SolverBodyTransform(const b2SolverPosition& position, const b2Vec2& localCenter)
{
    b2Transform xf;
    xf.q.Set(position.a);
    xf.p = position.c - b2Rotate(xf.q, localCenter);
    return xf;
}

// Prepares each constraint from the current positions and velocities. The bounce target depends on
// the approach speed found here, so call it before impulses alter the velocities.
void b2ContactSolver::SetUpVelocityConstraints()
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        b2VelocityConstraint& vc = m_velocityConstraints[i];
        const b2PositionConstraint& pc = m_positionConstraints[i];
        const b2Manifold& manifold = m_contacts[vc.contactIndex]->m_manifold;

        float mA = vc.invMassA, mB = vc.invMassB, iA = vc.invIA, iB = vc.invIB;
        const b2SolverPosition& posA = m_positions[vc.indexA];
        const b2SolverPosition& posB = m_positions[vc.indexB];
        const b2SolverVelocity& velA = m_velocities[vc.indexA];
        const b2SolverVelocity& velB = m_velocities[vc.indexB];
        b2Transform xfA = SolverBodyTransform(posA, pc.localCenterA);
        b2Transform xfB = SolverBodyTransform(posB, pc.localCenterB);

        b2WorldManifold worldManifold;
        worldManifold.Build(manifold, xfA, pc.radiusA, xfB, pc.radiusB);
        vc.normal = worldManifold.normal;
        // The normal turned clockwise by 90 degrees: (0, 1) gives (1, 0). ApplyWarmStart and
        // SolveVelocities rebuild it with the same formula, and all must agree or stored tangent
        // impulses change sign.
        b2Vec2 tangent(vc.normal.y, -vc.normal.x);

        int32_t pointCount = vc.pointCount;
        for (int32_t j = 0; j < pointCount; ++j)
        {
            b2ConstraintPoint& point = vc.points[j];
            // Arms run from each centre of mass, because impulses turn a body about that point.
            point.rA = worldManifold.points[j] - posA.c;
            point.rB = worldManifold.points[j] - posB.c;

            float rnA = b2Cross(point.rA, vc.normal);
            float rnB = b2Cross(point.rB, vc.normal);
            float kNormal = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
            // Effective mass, the impulse needed per unit of velocity change. Two inverse masses
            // of 1 with no rotation give 1 / 2 = 0.5. Zero when neither body can respond, which
            // avoids a division by zero.
            point.normalMass = kNormal > 0.0f ? 1.0f / kNormal : 0.0f;

            float rtA = b2Cross(point.rA, tangent);
            float rtB = b2Cross(point.rB, tangent);
            float kTangent = mA + mB + iA * rtA * rtA + iB * rtB * rtB;
            point.tangentMass = kTangent > 0.0f ? 1.0f / kTangent : 0.0f;

            point.velocityBias = 0.0f;
            // Velocity of B relative to A at the point, along the normal; negative means
            // approaching.
            float vRel = b2Dot(vc.normal, velB.v + b2Cross(velB.w, point.rB) - velA.v - b2Cross(velA.w, point.rA));
            // Slower approaches get no bounce, so resting contacts can settle. With a threshold of
            // 1 and restitution 0.5, a vRel of -4 gives a target separating speed of 2.
            if (vRel < -g_b2Tuning.velocityThreshold)
                point.velocityBias = -vc.restitution * vRel;
        }

        if (pointCount == 2)
        {
            const b2ConstraintPoint& p1 = vc.points[0];
            const b2ConstraintPoint& p2 = vc.points[1];
            float rn1A = b2Cross(p1.rA, vc.normal), rn1B = b2Cross(p1.rB, vc.normal);
            float rn2A = b2Cross(p2.rA, vc.normal), rn2B = b2Cross(p2.rB, vc.normal);
            float k11 = mA + mB + iA * rn1A * rn1A + iB * rn1B * rn1B;
            float k22 = mA + mB + iA * rn2A * rn2A + iB * rn2B * rn2B;
            // Coupling term: how much an impulse at one point changes the normal velocity at the
            // other.
            float k12 = mA + mB + iA * rn1A * rn2A + iB * rn1B * rn2B;
            // Accepts the 2x2 matrix only if its determinant is not tiny beside k11 squared. With
            // k11 = k22 = 3 and k12 = 1, 9 < 8000 passes; with all three equal to 2, the
            // determinant is 0 and the test fails.
            if (k11 * k11 < 1000.0f * (k11 * k22 - k12 * k12))
            {
                vc.K.ex = b2Vec2(k11, k12);
                vc.K.ey = b2Vec2(k12, k22);
                vc.normalMass = vc.K.Inverse();
            }
            else
            {
                // Nearly redundant points would make the inverse unstable, so the velocity solver
                // goes on with the first point alone.
                vc.pointCount = 1;
            }
        }
    }
}

// Applies the starting impulses to the velocities so that iteration begins near the previous
// solution. The accumulated totals already include them, so skipping this call while totals are
// nonzero would leave velocities and totals out of step.
void b2ContactSolver::ApplyWarmStart()
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        const b2VelocityConstraint& vc = m_velocityConstraints[i];
        b2SolverVelocity& velA = m_velocities[vc.indexA];
        b2SolverVelocity& velB = m_velocities[vc.indexB];
        b2Vec2 tangent(vc.normal.y, -vc.normal.x);
        for (int32_t j = 0; j < vc.pointCount; ++j)
        {
            const b2ConstraintPoint& point = vc.points[j];
            b2Vec2 P = point.normalImpulse * vc.normal + point.tangentImpulse * tangent;
            // A receives the opposite of B's impulse, which conserves momentum between the two.
            velA.w -= vc.invIA * b2Cross(point.rA, P);
            velA.v -= vc.invMassA * P;
            velB.w += vc.invIB * b2Cross(point.rB, P);
            velB.v += vc.invMassB * P;
        }
    }
}

// One iteration over all constraints. Velocities are written back after each constraint, so later
// ones see earlier results; further calls refine the answer.
void b2ContactSolver::SolveVelocities()
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        b2VelocityConstraint& vc = m_velocityConstraints[i];
        float mA = vc.invMassA, mB = vc.invMassB, iA = vc.invIA, iB = vc.invIB;
        b2Vec2 vA = m_velocities[vc.indexA].v;
        float wA = m_velocities[vc.indexA].w;
        b2Vec2 vB = m_velocities[vc.indexB].v;
        float wB = m_velocities[vc.indexB].w;
        b2Vec2 normal = vc.normal;
        b2Vec2 tangent(normal.y, -normal.x);
        int32_t pointCount = vc.pointCount;

        // Friction first, bounded by the normal impulse from before this iteration.
        for (int32_t j = 0; j < pointCount; ++j)
        {
            b2ConstraintPoint& point = vc.points[j];
            b2Vec2 dv = vB + b2Cross(wB, point.rB) - vA - b2Cross(wA, point.rA);
            float vt = b2Dot(dv, tangent) - vc.tangentSpeed;
            float lambda = -point.tangentMass * vt;
            // Coulomb limit applied to the accumulated impulse, not the increment. With friction
            // 0.5 and normal impulse 4 the range is -2 to 2; a total of 1.5 plus a lambda of 1 is
            // clamped to 2, so only 0.5 is applied.
            float maxFriction = vc.friction * point.normalImpulse;
            float newImpulse = b2Clamp(point.tangentImpulse + lambda, -maxFriction, maxFriction);
            lambda = newImpulse - point.tangentImpulse;
            point.tangentImpulse = newImpulse;
            b2Vec2 P = lambda * tangent;
            vA -= mA * P;
            wA -= iA * b2Cross(point.rA, P);
            vB += mB * P;
            wB += iB * b2Cross(point.rB, P);
        }

        if (pointCount == 1)
        {
            b2ConstraintPoint& point = vc.points[0];
            b2Vec2 dv = vB + b2Cross(wB, point.rB) - vA - b2Cross(wA, point.rA);
            float vn = b2Dot(dv, normal);
            // Drives the normal velocity towards velocityBias rather than zero, which produces the
            // bounce.
            float lambda = -point.normalMass * (vn - point.velocityBias);
            // The total may not pull the bodies together, but an increment may be negative: a
            // total of 1 with a lambda of -3 clamps to 0 and takes back 1.
            float newImpulse = std::fmax(point.normalImpulse + lambda, 0.0f);
            lambda = newImpulse - point.normalImpulse;
            point.normalImpulse = newImpulse;
            b2Vec2 P = lambda * normal;
            vA -= mA * P;
            wA -= iA * b2Cross(point.rA, P);
            vB += mB * P;
            wB += iB * b2Cross(point.rB, P);
        }
        else if (pointCount == 2)
        {
            b2ConstraintPoint& cp1 = vc.points[0];
            b2ConstraintPoint& cp2 = vc.points[1];
            // Solves both points together for new totals x, with x >= 0, K * x + b >= 0, and at
            // each point either the impulse or the remaining velocity error zero. The cases below
            // try each combination of active points in turn.
            b2Vec2 a(cp1.normalImpulse, cp2.normalImpulse);
            b2Vec2 dv1 = vB + b2Cross(wB, cp1.rB) - vA - b2Cross(wA, cp1.rA);
            b2Vec2 dv2 = vB + b2Cross(wB, cp2.rB) - vA - b2Cross(wA, cp2.rA);
            float vn1 = b2Dot(dv1, normal);
            float vn2 = b2Dot(dv2, normal);
            b2Vec2 b(vn1 - cp1.velocityBias, vn2 - cp2.velocityBias);
            // Removes the effect of the old totals, so b is the velocity error with no normal
            // impulse from this contact, and x is a total rather than an increment.
            b -= b2Mul(vc.K, a);

            b2Vec2 x;
            bool found = false;
            // Both points active.
            x = -b2Mul(vc.normalMass, b);
            // Accepted only if neither point has to pull. For K with 3 on the diagonal and 1 off
            // it, b = (-4, -4) gives x = (1, 1), while b = (-6, 2) gives (2.5, -1.5) and falls
            // through.
            if (x.x >= 0.0f && x.y >= 0.0f)
                found = true;
            if (!found)
            {
                // Only point 1.
                x = b2Vec2(-cp1.normalMass * b.x, 0.0f);
                // ex.y is the coupling term. Continuing with b = (-6, 2), x.x is 2 and point 2 is
                // left with 1 * 2 + 2 = 4, so it separates without an impulse and the case holds.
                float resultVn2 = vc.K.ex.y * x.x + b.y;
                if (x.x >= 0.0f && resultVn2 >= 0.0f)
                    found = true;
            }
            if (!found)
            {
                // Only point 2.
                x = b2Vec2(0.0f, -cp2.normalMass * b.y);
                // The mirrored check: point 1 must not still be approaching once point 2 alone has
                // pushed.
                float resultVn1 = vc.K.ey.x * x.y + b.x;
                if (x.y >= 0.0f && resultVn1 >= 0.0f)
                    found = true;
            }
            if (!found)
            {
                x = b2Vec2(0.0f, 0.0f);
                // Both points already separate fast enough, so the totals drop to zero and any
                // earlier impulse is taken back below.
                if (b.x >= 0.0f && b.y >= 0.0f)
                    found = true;
            }
            // If rounding leaves no case valid, the normal impulses keep their previous totals for
            // this iteration.
            if (found)
            {
                // The velocities already contain the old totals, so only the difference is
                // applied.
                b2Vec2 d = x - a;
                b2Vec2 P1 = d.x * normal;
                b2Vec2 P2 = d.y * normal;
                vA -= mA * (P1 + P2);
                wA -= iA * (b2Cross(cp1.rA, P1) + b2Cross(cp2.rA, P2));
                vB += mB * (P1 + P2);
                wB += iB * (b2Cross(cp1.rB, P1) + b2Cross(cp2.rB, P2));
                cp1.normalImpulse = x.x;
                cp2.normalImpulse = x.y;
            }
        }

        m_velocities[vc.indexA].v = vA;
        m_velocities[vc.indexA].w = wA;
        m_velocities[vc.indexB].v = vB;
        m_velocities[vc.indexB].w = wB;
    }
}

// Writes the totals into the contacts' manifolds, where the next solver's constructor picks them
// up for warm starting. Call it after the last velocity iteration.
void b2ContactSolver::SaveImpulses()
{
    for (int32_t i = 0; i < m_count; ++i)
    {
        const b2VelocityConstraint& vc = m_velocityConstraints[i];
        b2Manifold& manifold = m_contacts[vc.contactIndex]->m_manifold;
        for (int32_t j = 0; j < vc.pointCount; ++j)
        {
            manifold.entries[j].normalImpulse = vc.points[j].normalImpulse;
            manifold.entries[j].tangentImpulse = vc.points[j].tangentImpulse;
        }
    }
}

namespace
{
// World-space contact data for one manifold point. The normal points from A to B for every
// manifold type, so the position pass can treat them alike.
struct PositionPoint
{
    b2Vec2 normal;
    b2Vec2 point;
    float separation;
};

// Rebuilds the contact geometry from the given transforms instead of reusing the velocity
// constraint's normal, because bodies move during position correction.
PositionPoint EvaluatePositionPoint(const b2PositionConstraint& pc, const b2Transform& xfA, const b2Transform& xfB, int32_t index)
{
    PositionPoint out;
    switch (pc.type)
    {
        // Two points pushed apart along the line joining them. Points 1.5 apart with radii of 1
        // each give a separation of -0.5.
        case b2ManifoldType_PointPair:
        {
            b2Vec2 pA = b2TransformPoint(xfA, pc.localPoint);
            b2Vec2 pB = b2TransformPoint(xfB, pc.localPoints[0]);
            out.normal = b2Normalized(pB - pA);
            out.point = 0.5f * (pA + pB);
            out.separation = b2Dot(pB - pA, out.normal) - pc.radiusA - pc.radiusB;
            break;
        }
        // The plane is fixed to A and the clip points are stored in B's frame, so each is
        // transformed by a different body.
        case b2ManifoldType_FaceOfA:
        {
            out.normal = b2Rotate(xfA.q, pc.localNormal);
            b2Vec2 planePoint = b2TransformPoint(xfA, pc.localPoint);
            b2Vec2 clipPoint = b2TransformPoint(xfB, pc.localPoints[index]);
            out.separation = b2Dot(clipPoint - planePoint, out.normal) - pc.radiusA - pc.radiusB;
            out.point = clipPoint;
            break;
        }
        case b2ManifoldType_FaceOfB:
        {
            out.normal = b2Rotate(xfB.q, pc.localNormal);
            b2Vec2 planePoint = b2TransformPoint(xfB, pc.localPoint);
            b2Vec2 clipPoint = b2TransformPoint(xfA, pc.localPoints[index]);
            out.separation = b2Dot(clipPoint - planePoint, out.normal) - pc.radiusA - pc.radiusB;
            out.point = clipPoint;
            // Flipped only after the separation has been measured against B's outward normal;
            // flipping earlier would reverse its sign.
            out.normal = -out.normal;
            break;
        }
    }
    return out;
}

// One pass over the position constraints; bodies outside {indexA, indexB} are
// immovable when restrict is set. Returns the minimum separation.
float SolveContactPositionPass(const b2PositionConstraint* constraints, int32_t count, b2SolverPosition* positions, float factor, bool restrict, int32_t toiA, int32_t toiB)
{
    // Starting at zero means the result is never positive, and an empty constraint list returns 0,
    // which both callers accept as solved.
    float minSeparation = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        const b2PositionConstraint& pc = constraints[i];
        int32_t indexA = pc.indexA;
        int32_t indexB = pc.indexB;
        float mA = pc.invMassA, iA = pc.invIA, mB = pc.invMassB, iB = pc.invIB;
        if (restrict)
        {
            // Zeroing the inverse mass and inertia keeps this body still while the contact can
            // still move the other one.
            if (indexA != toiA && indexA != toiB)
                mA = iA = 0.0f;
            if (indexB != toiA && indexB != toiB)
                mB = iB = 0.0f;
        }
        b2Vec2 cA = positions[indexA].c;
        float aA = positions[indexA].a;
        b2Vec2 cB = positions[indexB].c;
        float aB = positions[indexB].a;

        for (int32_t j = 0; j < pc.pointCount; ++j)
        {
            // Rebuilt for every point, so the second point is measured after the first one's
            // correction.
            b2Transform xfA = SolverBodyTransform(b2SolverPosition{ cA, aA }, pc.localCenterA);
            b2Transform xfB = SolverBodyTransform(b2SolverPosition{ cB, aB }, pc.localCenterB);
            PositionPoint pp = EvaluatePositionPoint(pc, xfA, xfB, j);
            b2Vec2 rA = pp.point - cA;
            b2Vec2 rB = pp.point - cB;
            // Records the separation before this point's correction, so the result describes what
            // the pass found, not what it left.
            if (pp.separation < minSeparation)
                minSeparation = pp.separation;
            // Only overlap deeper than the slop is corrected, by a fraction per pass and up to a
            // maximum. With factor 0.2 and slop 0.005, a separation of -0.055 gives C = -0.01; a
            // separation of -0.004 gives 0.
            float C = b2Clamp(factor * (pp.separation + b2_linearSlop), -g_b2Tuning.maxLinearCorrection, 0.0f);
            float rnA = b2Cross(rA, pp.normal);
            float rnB = b2Cross(rB, pp.normal);
            float K = mA + mB + iA * rnA * rnA + iB * rnB * rnB;
            // C is never positive, so this pseudo-impulse can only push the bodies apart.
            float impulse = K > 0.0f ? -C / K : 0.0f;
            b2Vec2 P = impulse * pp.normal;
            cA -= mA * P;
            aA -= iA * b2Cross(rA, P);
            cB += mB * P;
            aB += iB * b2Cross(rB, P);
        }
        positions[indexA].c = cA;
        positions[indexA].a = aA;
        positions[indexB].c = cB;
        positions[indexB].a = aB;
    }
    return minSeparation;
}
} // namespace

// Runs one pass in which every body with mass may move, and returns true when no overlap exceeded
// three slops. The limit is not zero because the correction deliberately leaves up to one slop of
// overlap. The -1 indices are ignored as restrict is false.
bool b2ContactSolver::SolvePositions()
{
    float minSeparation = SolveContactPositionPass(m_positionConstraints, m_count, m_positions, g_b2Tuning.baumgarteScale, false, -1, -1);
    return minSeparation >= -3.0f * b2_linearSlop;
}

bool b2ContactSolver::SolveImpactPositions(int32_t indexA, int32_t indexB)
{
    float minSeparation = SolveContactPositionPass(m_positionConstraints, m_count, m_positions, g_b2Tuning.baumgarteImpactScale, true, indexA, indexB);
    return minSeparation >= -1.5f * b2_linearSlop;
}
