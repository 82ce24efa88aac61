/*
 * Keeps the joints between bodies, or between a body and the world, and turns them into velocity
 * constraints each step. AddJoint and SetJointDesc store a cleaned description and the rest
 * rotation that angles are measured from. PrepareJoints has to come first in a step, because it
 * rebuilds m_JointPoints, m_JointRows and m_SolvedJoints, which the later calls walk. SolveJoints
 * makes one pass over points and rows, changing velocities and adding to their running impulses.
 * ProjectJoints moves bodies whose anchors drifted too far apart, and FinishJoints converts the
 * impulses to force and torque and decides what breaks.
 */
#include "Modules/physics/world/PhysicsWorld.h"

#include "Modules/physics/world/PhysicsWorld_local.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace physics
{
// Joints ------------------------------------------------------------------------------
JointId World::AddJoint(const JointDesc& desc)
{
    // Body A is required; a missing body B ties the joint to the world. These tests cover
    // everything SetJointDesc refuses, so the call below cannot leave a live slot without a
    // description.
    if (GetBody(desc.bodyA) == nullptr || !IsFinite(desc.anchorA) || !IsFinite(desc.anchorB) || !IsFinite(desc.axis) ||
        !IsFinite(desc.secondaryAxis))
        return kInvalidId;
    JointId id;
    if (!m_FreeJoints.empty())
    {
        // A freed slot is reused, so an id kept after RemoveJoint may later name a different
        // joint.
        id = m_FreeJoints.back();
        m_FreeJoints.pop_back();
    }
    else
    {
        id = JointId(m_Joints.size());
        m_Joints.emplace_back();
    }
    m_Joints[size_t(id)] = JointState();
    m_Joints[size_t(id)].alive = true;
    m_Joints[size_t(id)].desc.bodyA = kInvalidId; // not yet this joint's bodies: SetJointDesc takes the rest rotation
    SetJointDesc(id, desc);
    return id;
}

void World::RemoveJoint(JointId joint)
{
    if (joint < 0 || size_t(joint) >= m_Joints.size() || !m_Joints[size_t(joint)].alive)
        return;
    // The default state has to count as not alive: that makes a second removal return early and
    // keeps the id from entering the free list twice.
    m_Joints[size_t(joint)] = JointState();
    m_FreeJoints.push_back(joint);
}

namespace
{
// A description the solver can use as it is: unit, perpendicular axes, limits in
// order, positive mass scales and non-negative springs.
JointDesc SanitizedJointDesc(const JointDesc& desc)
{
    JointDesc clean = desc;
    clean.axis = NormalizeSafe(desc.axis, Vector3f::xAxis);
    // Removes the part of the secondary axis that lies along the main one: with axis (1,0,0), a
    // secondary of (1,1,0) becomes (0,1,0). The axis must already be unit length for this.
    Vector3f secondary = desc.secondaryAxis - clean.axis * Dot(desc.secondaryAxis, clean.axis);
    // A secondary axis parallel to the main one leaves nothing, so a perpendicular is built from
    // world y, or from world z when the axis is itself close to y. Axis (1,0,0) gets (0,0,-1). The
    // negated comparison sends NaN here too.
    if (!(SqrMagnitude(secondary) > 1e-8f))
        secondary = std::fabs(clean.axis.y) < 0.9f ? Cross(Vector3f::yAxis, clean.axis) : Cross(clean.axis, Vector3f::zAxis);
    clean.secondaryAxis = Normalize(secondary);
    // Mass scales are divided by later, so zero, negative and non-finite values all become the
    // fallback.
    const auto positive = [](float value, float fallback) { return std::isfinite(value) && value > 0.0f ? value : fallback; };
    const auto nonNegative = [](float value) { return std::isfinite(value) && value > 0.0f ? value : 0.0f; };
    clean.massScaleA = positive(desc.massScaleA, 1.0f);
    clean.massScaleB = positive(desc.massScaleB, 1.0f);
    // NaN would make each later comparison false; FLT_MAX states the same outcome openly. For
    // projectionDistance it is also the value that ProjectJoints reads as switched off.
    clean.breakForce = std::isnan(desc.breakForce) ? FLT_MAX : desc.breakForce;
    clean.breakTorque = std::isnan(desc.breakTorque) ? FLT_MAX : desc.breakTorque;
    clean.projectionDistance = std::isnan(desc.projectionDistance) ? FLT_MAX : std::max(desc.projectionDistance, 0.0f);
    clean.linearMin = nonNegative(desc.linearMin);
    // The minimum wins over a smaller maximum: min 2 with max 1 becomes 2 and 2, a fixed distance.
    clean.linearMax = std::max(nonNegative(desc.linearMax), clean.linearMin);
    clean.linearSoftness = {nonNegative(desc.linearSoftness.spring), nonNegative(desc.linearSoftness.damper)};
    for (JointAngularLimit& limit : clean.angularLimits)
    {
        // A non-finite bound becomes 0 and does not mean open: -0.5 to infinity is kept as -0.5 to
        // 0. Bounds given in reverse are swapped below.
        const float low = std::isfinite(limit.low) ? limit.low : 0.0f, high = std::isfinite(limit.high) ? limit.high : 0.0f;
        limit.low = std::min(low, high);
        limit.high = std::max(low, high);
        limit.bounciness = std::clamp(nonNegative(limit.bounciness), 0.0f, 1.0f);
        limit.softness = {nonNegative(limit.softness.spring), nonNegative(limit.softness.damper)};
    }
    const auto cleanDrive = [&](JointDriveDesc& drive) {
        drive.spring = nonNegative(drive.spring);
        drive.damper = nonNegative(drive.damper);
        // NaN gives a drive without strength, while infinity passes through as an unlimited one.
        drive.maxForce = std::isnan(drive.maxForce) ? 0.0f : std::max(drive.maxForce, 0.0f);
        drive.target = std::isfinite(drive.target) ? drive.target : 0.0f;
        drive.targetVelocity = std::isfinite(drive.targetVelocity) ? drive.targetVelocity : 0.0f;
    };
    for (JointDriveDesc& drive : clean.linearDrives)
        cleanDrive(drive);
    for (JointDriveDesc& drive : clean.angularDrives)
        cleanDrive(drive);
    clean.motor.targetVelocity = std::isfinite(desc.motor.targetVelocity) ? desc.motor.targetVelocity : 0.0f;
    clean.motor.maxForce = std::isnan(desc.motor.maxForce) ? 0.0f : std::max(desc.motor.maxForce, 0.0f);
    return clean;
}
} // namespace

void World::SetJointDesc(JointId joint, const JointDesc& desc)
{
    if (joint < 0 || size_t(joint) >= m_Joints.size() || !m_Joints[size_t(joint)].alive)
        return;
    if (!IsFinite(desc.anchorA) || !IsFinite(desc.anchorB) || !IsFinite(desc.axis) || !IsFinite(desc.secondaryAxis))
        return;
    JointState& state = m_Joints[size_t(joint)];
    // Cleaning comes before the comparison because the stored description is a cleaned one.
    // Setting the same raw values again then compares equal and does not wake the bodies.
    const JointDesc clean = SanitizedJointDesc(desc);
    if (clean == state.desc)
        return;
    // The rest rotation is taken only when a body changes. Editing limits or drives in mid-motion
    // therefore keeps the zero angle where it was, and a broken joint stays broken until it is
    // given other bodies.
    if (clean.bodyA != state.desc.bodyA || clean.bodyB != state.desc.bodyB)
    {
        const Body* a = GetBody(clean.bodyA);
        const Body* b = GetBody(clean.bodyB);
        const Quaternionf qa = a != nullptr ? a->pose.rotation : Quaternionf::identity;
        const Quaternionf qb = b != nullptr ? b->pose.rotation : Quaternionf::identity;
        // A's rotation as seen from B; the world stands in for a missing body with the identity
        // rotation.
        state.initialRelative = Conjugate(qb) * qa;
        state.broken = false;
    }
    state.desc = clean;
    // PrepareJoints passes over joints whose bodies all rest, so without waking them the new
    // description would have no effect yet.
    WakeUp(clean.bodyA);
    WakeUp(clean.bodyB);
}

const JointState* World::GetJoint(JointId joint) const
{
    // The pointer shows the slot itself, so removing the joint or reusing its id changes what it
    // points at.
    return joint >= 0 && size_t(joint) < m_Joints.size() && m_Joints[size_t(joint)].alive ? &m_Joints[size_t(joint)] : nullptr;
}

namespace worldlocal
{
// Gives the joint's three axes in world space, carried by body A, and A's turn about each of them
// since the rest rotation was taken. A missing b counts as an unrotated world.
void MeasureJointRotation(const JointState& joint, const Body& a, const Body* b, Vector3f axes[3], float angles[3])
{
    const Vector3f localZ = Cross(joint.desc.axis, joint.desc.secondaryAxis);
    const Vector3f local[3] = {joint.desc.axis, joint.desc.secondaryAxis, localZ};
    const Quaternionf qb = b != nullptr ? b->pose.rotation : Quaternionf::identity;
    // At the rest pose the product is the identity, so all three angles are 0. What remains is the
    // turn in A's own frame, where the local axes are defined.
    Quaternionf turn = Conjugate(joint.initialRelative) * Conjugate(qb) * a.pose.rotation;
    // A quaternion and its negative are the same rotation. Choosing w >= 0 takes the short way
    // round, so a turn of 350 degrees is read as -10.
    if (turn.w < 0.0f)
        turn = Quaternionf(-turn.x, -turn.y, -turn.z, -turn.w);
    const Vector3f vector(turn.x, turn.y, turn.z);
    for (int i = 0; i < 3; ++i)
    {
        axes[i] = RotateVectorByQuat(a.pose.rotation, local[i]);
        // The part of the turn about this axis, between -pi and pi. A quarter turn about it has
        // 0.707 in both arguments, giving 2 * 45 = 90 degrees.
        angles[i] = 2.0f * std::atan2(Dot(vector, local[i]), turn.w);
    }
}
} // namespace worldlocal

namespace
{
// The inverse of a 3 × 3 matrix (row major); false when it is singular.
bool InvertJointMatrix(const float m[9], float out[9])
{
    const float c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
    const float determinant = m[0] * c0 + m[1] * c1 + m[2] * c2;
    // The negated comparison also rejects NaN. On failure out is left unwritten, and the caller
    // drops its point block.
    if (!(std::fabs(determinant) > 1e-20f) || !std::isfinite(determinant))
        return false;
    const float d = 1.0f / determinant;
    out[0] = c0 * d, out[1] = (m[2] * m[7] - m[1] * m[8]) * d, out[2] = (m[1] * m[5] - m[2] * m[4]) * d;
    out[3] = c1 * d, out[4] = (m[0] * m[8] - m[2] * m[6]) * d, out[5] = (m[2] * m[3] - m[0] * m[5]) * d;
    out[6] = c2 * d, out[7] = (m[1] * m[6] - m[0] * m[7]) * d, out[8] = (m[0] * m[4] - m[1] * m[3]) * d;
    return true;
}

Vector3f MultiplyJointMatrix(const float m[9], const Vector3f& v)
{
    return Vector3f(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z, m[6] * v.x + m[7] * v.y + m[8] * v.z);
}
} // namespace

// Requires dt above zero, since it is divided by. Impulses start from zero each step; nothing is
// carried over from the last one.
void World::PrepareJoints(float dt)
{
    m_JointRows.clear();
    m_JointPoints.clear();
    m_SolvedJoints.clear();
    // Speed per unit of error that removes a fifth of it in a step. With dt 0.02 this is 10, so an
    // error of 0.05 gets a speed of 0.5 and shrinks by 0.01.
    const float correction = 0.2f / dt;
    for (size_t id = 0; id < m_Joints.size(); ++id)
    {
        JointState& joint = m_Joints[id];
        if (!joint.alive)
            continue;
        if (joint.broken)
        {
            joint.force = Vector3f::zero;
            joint.torque = Vector3f::zero;
            continue;
        }
        Body* a = GetBody(joint.desc.bodyA);
        Body* b = GetBody(joint.desc.bodyB);
        if (a == nullptr)
            continue;
        // Resting bodies keep the force of their last solved step.
        const bool awakeA = a->kind == ActorKind::kDynamic && !a->sleeping;
        const bool awakeB = b != nullptr && b->kind == ActorKind::kDynamic && !b->sleeping;
        if (!awakeA && !awakeB)
            continue;
        // Cleared only after the rest test, so that resting joints keep their values, and cleared
        // here at all because FinishJoints adds to them.
        joint.force = Vector3f::zero;
        joint.torque = Vector3f::zero;
        m_SolvedJoints.push_back(JointId(id));
        const JointDesc& desc = joint.desc;
        // A mass scale of 2 halves the body's response to this joint, as if it were twice as
        // heavy. SolveJoints and ProjectJoints divide by the same scales; all three must agree.
        const float scaleA = 1.0f / desc.massScaleA, scaleB = 1.0f / desc.massScaleB;
        Vector3f axes[3];
        float angles[3];
        worldlocal::MeasureJointRotation(joint, *a, b, axes, angles);
        const Vector3f worldA = TransformPoint(a->pose, desc.anchorA);
        // Without a body B, anchorB is already a world position.
        const Vector3f worldB = b != nullptr ? TransformPoint(b->pose, desc.anchorB) : desc.anchorB;
        const Vector3f ra = worldA - TransformPoint(a->pose, a->centerOfMass);
        const Vector3f rb = b != nullptr ? worldB - TransformPoint(b->pose, b->centerOfMass) : Vector3f::zero;
        const Vector3f error = worldA - worldB;
        const Vector3f relativeVelocity = (a->linearVelocity + Cross(a->angularVelocity, ra)) -
            (b != nullptr ? b->linearVelocity + Cross(b->angularVelocity, rb) : Vector3f::zero);
        const Vector3f relativeSpin = a->angularVelocity - (b != nullptr ? b->angularVelocity : Vector3f::zero);

        // The inverse effective mass of a row.
        const auto inverseMass = [&](bool linear, const Vector3f& n) {
            if (!linear)
                return scaleA * Dot(worldlocal::InverseInertiaTimes(*a, n), n) + (b != nullptr ? scaleB * Dot(worldlocal::InverseInertiaTimes(*b, n), n) : 0.0f);
            float k = scaleA * (worldlocal::InverseMass(*a) + Dot(Cross(worldlocal::InverseInertiaTimes(*a, Cross(ra, n)), ra), n));
            if (b != nullptr)
                k += scaleB * (worldlocal::InverseMass(*b) + Dot(Cross(worldlocal::InverseInertiaTimes(*b, Cross(rb, n)), rb), n));
            return k;
        };
        int32_t pointIndex = -1;
        const auto addRow = [&](bool linear, const Vector3f& n, float target, float gamma, float low, float high) {
            float k = inverseMass(linear, n);
            Vector3f coupling;
            // When the anchors are held together, a turning impulse also drags them apart.
            // coupling is that anchor velocity change per unit of impulse, and the part the point
            // block will resist is taken off k, so the row is sized for the motion really left,
            // such as a door swinging about its hinge and not about its centre.
            if (!linear && pointIndex >= 0)
            {
                coupling = Cross(worldlocal::InverseInertiaTimes(*a, n), ra) * scaleA;
                if (b != nullptr)
                    coupling = coupling + Cross(worldlocal::InverseInertiaTimes(*b, n), rb) * scaleB;
                k -= Dot(coupling, MultiplyJointMatrix(m_JointPoints[size_t(pointIndex)].inverseK, coupling));
            }
            // Nothing can move along this row, or k is NaN, so the row is dropped before its mass
            // is computed from a useless k.
            if (!(k > 1e-12f))
                return;
            m_JointRows.push_back({JointId(id), linear, n, ra, rb, 1.0f / (k + gamma), target, gamma, low, high, 0.0f,
                linear ? -1 : pointIndex, coupling});
        };
        // A spring's softness and the velocity that pulls the error c back.
        const auto soft = [&](float c, const JointSoftness& softness, float& gamma) {
            // With dt 0.02, spring 100 and damper 10, g is 0.02 * (10 + 2) = 0.24 and gamma about
            // 4.17; an error of 0.1 then asks for a speed of about -0.83. With neither spring nor
            // damper both results are 0.
            const float g = dt * (softness.damper + dt * softness.spring);
            gamma = g > 0.0f ? 1.0f / g : 0.0f;
            return -c * dt * softness.spring * gamma;
        };
        // A one-sided row: c > 0 is past the limit; the row keeps the speed along n at
        // most what closes the gap (hard), or, past it, pulls back with its spring and
        // brakes with its damper either way (soft).
        const auto addLimit = [&](bool linear, const Vector3f& n, float c, const JointSoftness& softness, float bounciness,
                                  float bounceMinVelocity) {
            if (softness.spring > 0.0f || softness.damper > 0.0f)
            {
                if (c <= 0.0f)
                    return;
                float gamma;
                const float target = soft(c, softness, gamma);
                addRow(linear, n, target, gamma, -FLT_MAX, FLT_MAX);
                return;
            }
            // Short of the limit the row still allows the speed that just reaches it: c = -0.1
            // with dt 0.02 permits 5. Past it, c = 0.1 asks for -1. The impulse range ends at 0 in
            // addRow below, so the row can push back but never pull towards the limit.
            float target = c < 0.0f ? -c / dt : -correction * c;
            const float approach = Dot(linear ? relativeVelocity : relativeSpin, n);
            // Bounces only when the motion is fast enough and gets to the limit within this step.
            // Approaching at 3 with bounciness 0.5 asks for -1.5, unless the correction already
            // asks for more.
            if (bounciness > 0.0f && approach > bounceMinVelocity && c + approach * dt >= 0.0f)
                target = std::min(target, -bounciness * approach);
            addRow(linear, n, target, 0.0f, -FLT_MAX, 0.0f);
        };
        const auto addDrive = [&](bool linear, const Vector3f& n, float position, const JointDriveDesc& drive) {
            // A target velocity alone does nothing; it needs a spring or a damper to act through.
            if (!(drive.spring > 0.0f || drive.damper > 0.0f))
                return;
            float gamma;
            const float target = drive.targetVelocity + soft(position - drive.target, {drive.spring, drive.damper}, gamma);
            // A force limit becomes an impulse limit for the whole step, however many solver
            // passes are made.
            const float limit = drive.maxForce * dt;
            addRow(linear, n, target, gamma, -limit, limit);
        };

        // Moves.
        const bool point = desc.linear[0] == JointMotion::kLocked && desc.linear[1] == JointMotion::kLocked &&
            desc.linear[2] == JointMotion::kLocked;
        // Three locked moves are solved together as one 3 x 3 block. It has to be built before the
        // angular rows, which pick up pointIndex when they are added.
        if (point)
        {
            // The velocity change at the anchors of a unit impulse along each world axis.
            float k[9];
            for (int column = 0; column < 3; ++column)
            {
                Vector3f unit;
                unit[column] = 1.0f;
                Vector3f response = (unit * worldlocal::InverseMass(*a) + Cross(worldlocal::InverseInertiaTimes(*a, Cross(ra, unit)), ra)) * scaleA;
                if (b != nullptr)
                    response = response + (unit * worldlocal::InverseMass(*b) + Cross(worldlocal::InverseInertiaTimes(*b, Cross(rb, unit)), rb)) * scaleB;
                k[column] = response.x, k[3 + column] = response.y, k[6 + column] = response.z;
            }
            JointPoint block{JointId(id), ra, rb, {}, error * -correction, Vector3f::zero};
            // If the matrix cannot be inverted there is no block, and the angular rows go without
            // coupling.
            if (InvertJointMatrix(k, block.inverseK))
            {
                pointIndex = int32_t(m_JointPoints.size());
                m_JointPoints.push_back(block);
            }
        }
        Vector3f limitedOffset;
        bool anyLimited = false;
        // Limited axes share one distance instead of having a limit each: offsets of 3 and 4 along
        // two of them are checked as 5 against linearMax. Locked axes get a two-sided row and skip
        // their drive.
        for (int i = 0; !point && i < 3; ++i)
        {
            const float along = Dot(error, axes[i]);
            if (desc.linear[i] == JointMotion::kLocked)
            {
                addRow(true, axes[i], -correction * along, 0.0f, -FLT_MAX, FLT_MAX);
                continue;
            }
            if (desc.linear[i] == JointMotion::kLimited)
            {
                limitedOffset = limitedOffset + axes[i] * along;
                anyLimited = true;
            }
            addDrive(true, axes[i], along, desc.linearDrives[i]);
        }
        const float distance = Magnitude(limitedOffset);
        // Close to zero the offset has no usable direction to divide out.
        if (anyLimited && distance > 1e-6f)
        {
            const Vector3f n = limitedOffset / distance;
            addLimit(true, n, distance - desc.linearMax, desc.linearSoftness, desc.linearBounciness, 0.2f);
            // The minimum is the same one-sided row turned round: the gap counts as past the limit
            // when the distance falls below linearMin.
            if (desc.linearMin > 0.0f)
                addLimit(true, -n, desc.linearMin - distance, desc.linearSoftness, desc.linearBounciness, 0.2f);
        }
        // Turns.
        for (int i = 0; i < 3; ++i)
        {
            if (desc.angular[i] == JointMotion::kLocked)
            {
                addRow(false, axes[i], -correction * angles[i], 0.0f, -FLT_MAX, FLT_MAX);
                continue;
            }
            if (desc.angular[i] == JointMotion::kLimited)
            {
                const JointAngularLimit& limit = desc.angularLimits[i];
                // Each bound is its own row, the lower one along the negated axis so that a
                // positive c means past it. For limits -0.5 to 0.5 and an angle of 0.6, c is 0.1
                // above and -1.1 below.
                addLimit(false, axes[i], angles[i] - limit.high, limit.softness, limit.bounciness, limit.bounceMinVelocity);
                addLimit(false, -axes[i], limit.low - angles[i], limit.softness, limit.bounciness, limit.bounceMinVelocity);
            }
            addDrive(false, axes[i], angles[i], desc.angularDrives[i]);
        }
        if (desc.motor.enabled && desc.angular[0] != JointMotion::kLocked)
        {
            const float limit = desc.motor.maxForce * dt;
            const bool forwards = desc.motor.targetVelocity >= 0.0f;
            // With freeSpin the impulse may only act in the direction of the target speed: a motor
            // set to 5 speeds up a slower body but does not brake one turning at 8.
            addRow(false, axes[0], desc.motor.targetVelocity, 0.0f, desc.motor.freeSpin && forwards ? 0.0f : -limit,
                desc.motor.freeSpin && !forwards ? 0.0f : limit);
        }
    }
}

// One pass; each constraint reads the velocities its predecessors left, so further passes bring
// them closer to agreement. The impulses in points and rows are totals over all passes.
void World::SolveJoints()
{
    for (JointPoint& block : m_JointPoints)
    {
        const JointDesc& desc = m_Joints[size_t(block.joint)].desc;
        // Indexed unchecked because PrepareJoints lists only joints whose body A exists, so bodies
        // must stay in place until the step's joint calls are done.
        Body& a = m_Bodies[size_t(desc.bodyA)];
        Body* b = GetBody(desc.bodyB);
        const Vector3f velocity = (a.linearVelocity + Cross(a.angularVelocity, block.ra)) -
            (b != nullptr ? b->linearVelocity + Cross(b->angularVelocity, block.rb) : Vector3f::zero);
        // The impulse that brings the anchors' relative velocity to its target in all three
        // directions at once. It has no bounds, so no clamping follows.
        const Vector3f impulse = MultiplyJointMatrix(block.inverseK, block.target - velocity);
        block.accumulated = block.accumulated + impulse;
        worldlocal::ApplyImpulse(a, impulse / desc.massScaleA, block.ra);
        if (b != nullptr)
            worldlocal::ApplyImpulse(*b, impulse / -desc.massScaleB, block.rb);
    }
    for (JointRow& row : m_JointRows)
    {
        const JointDesc& desc = m_Joints[size_t(row.joint)].desc;
        Body& a = m_Bodies[size_t(desc.bodyA)];
        Body* b = GetBody(desc.bodyB);
        float speed;
        if (row.linear)
            speed = Dot((a.linearVelocity + Cross(a.angularVelocity, row.ra)) -
                    (b != nullptr ? b->linearVelocity + Cross(b->angularVelocity, row.rb) : Vector3f::zero),
                row.direction);
        else
            speed = Dot(a.angularVelocity - (b != nullptr ? b->angularVelocity : Vector3f::zero), row.direction);
        float impulse = -row.mass * (speed - row.target + row.gamma * row.accumulated);
        // The total is clamped, not the single change, so a later pass can take back an earlier
        // push. With a total of -3, a range up to 0 and a change of 5, the total becomes 0 and
        // only 3 is applied.
        const float total = std::clamp(row.accumulated + impulse, row.low, row.high);
        impulse = total - row.accumulated;
        row.accumulated = total;
        const float impulseA = impulse / desc.massScaleA, impulseB = -impulse / desc.massScaleB;
        if (row.linear)
        {
            worldlocal::ApplyImpulse(a, row.direction * impulseA, row.ra);
            if (b != nullptr)
                worldlocal::ApplyImpulse(*b, row.direction * impulseB, row.rb);
            continue;
        }
        if (a.kind == ActorKind::kDynamic)
            a.angularVelocity = a.angularVelocity + worldlocal::InverseInertiaTimes(a, row.direction * impulseA);
        if (b != nullptr && b->kind == ActorKind::kDynamic)
            b->angularVelocity = b->angularVelocity + worldlocal::InverseInertiaTimes(*b, row.direction * impulseB);
        // The turn just applied moved the anchors by coupling * impulse. The block answers at once
        // with the impulse that cancels this, as PrepareJoints assumed when it reduced k. The
        // answer is added to the block's total so that it counts in the reported force.
        if (row.point >= 0)
        {
            JointPoint& block = m_JointPoints[size_t(row.point)];
            const Vector3f hold = MultiplyJointMatrix(block.inverseK, row.coupling * -impulse);
            block.accumulated = block.accumulated + hold;
            worldlocal::ApplyImpulse(a, hold / desc.massScaleA, block.ra);
            if (b != nullptr)
                worldlocal::ApplyImpulse(*b, hold / -desc.massScaleB, block.rb);
        }
    }
}

void World::ProjectJoints()
{
    for (JointId id : m_SolvedJoints)
    {
        const JointState& joint = m_Joints[size_t(id)];
        const JointDesc& desc = joint.desc;
        // Projection applies only to joints with all three moves locked, and FLT_MAX turns it off.
        if (joint.broken || desc.projectionDistance == FLT_MAX || desc.linear[0] != JointMotion::kLocked ||
            desc.linear[1] != JointMotion::kLocked || desc.linear[2] != JointMotion::kLocked)
            continue;
        Body& a = m_Bodies[size_t(desc.bodyA)];
        Body* b = GetBody(desc.bodyB);
        const Vector3f error = TransformPoint(a.pose, desc.anchorA) - (b != nullptr ? TransformPoint(b->pose, desc.anchorB) : desc.anchorB);
        const float distance = Magnitude(error);
        if (!(distance > desc.projectionDistance))
            continue;
        // The anchors are brought back to the projection distance, shared by inverse mass.
        const float massA = worldlocal::InverseMass(a) / desc.massScaleA, massB = b != nullptr ? worldlocal::InverseMass(*b) / desc.massScaleB : 0.0f;
        // Neither body can be moved, and the division below would be by zero.
        if (!(massA + massB > 0.0f))
            continue;
        // Only the excess is removed. With a distance of 0.5, a projection distance of 0.1 and
        // inverse masses 1 and 3, A moves by 0.1 and B by 0.3, which leaves 0.1.
        const Vector3f correction = error * ((distance - desc.projectionDistance) / distance / (massA + massB));
        a.pose.position = a.pose.position - correction * massA;
        // The pose was changed directly, so the bounds of the body's shapes have to follow it or
        // tree queries would look in the old place.
        for (ShapeId shape : a.shapes)
            UpdateShapeBounds(shape);
        if (b != nullptr && massB > 0.0f)
        {
            b->pose.position = b->pose.position + correction * massB;
            for (ShapeId shape : b->shapes)
                UpdateShapeBounds(shape);
        }
    }
}

// dt must be the one given to PrepareJoints. An impulse of 0.2 over a step of 0.02 is reported as
// a force of 10.
void World::FinishJoints(float dt)
{
    // The step's force and torque on body A; a joint over a threshold breaks.
    for (const JointPoint& block : m_JointPoints)
        m_Joints[size_t(block.joint)].force += block.accumulated / dt;
    for (const JointRow& row : m_JointRows)
    {
        JointState& joint = m_Joints[size_t(row.joint)];
        (row.linear ? joint.force : joint.torque) += row.direction * (row.accumulated / dt);
    }
    for (JointId id : m_SolvedJoints)
    {
        JointState& joint = m_Joints[size_t(id)];
        // The force that broke the joint stays readable until the next PrepareJoints, which clears
        // it and leaves the joint out of solving.
        joint.broken = Magnitude(joint.force) > joint.desc.breakForce || Magnitude(joint.torque) > joint.desc.breakTorque;
    }
}
} // namespace physics
