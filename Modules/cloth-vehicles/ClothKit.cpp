/*
 * Simulates cloth on the CPU with position-based constraints, in coordinates local to the cloth's
 * pose. Cook turns a triangle mesh into constraint edges grouped by phase and tethers to fixed
 * particles; a cloth built on that fabric keeps current and previous particle positions, whose
 * difference serves as velocity. A step integrates the particles, then repeats passes over edges,
 * tethers, motion constraints, collision, self collision and separation constraints, where later
 * stages see the positions earlier ones wrote. A scene holds pointers to cloths, steps them one
 * after another on the calling thread, and signals an optional completion task through a reference
 * count.
 */
#include "Modules/cloth-vehicles/ClothKit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <xmmintrin.h>

namespace
{
Vector3f PositionOf(const PxClothParticle& particle)
{
    return Vector3f(particle.x, particle.y, particle.z);
}

// Writes the position only; invWeight stays as it was, so a particle keeps its mass or its fixed
// state through the solver.
void Place(PxClothParticle& particle, const Vector3f& position)
{
    particle.x = position.x;
    particle.y = position.y;
    particle.z = position.z;
}
} // namespace

// Builds the fabric in two parts: edges with rest lengths taken from the given positions, then one
// tether for each particle that is not fixed. Returns nullptr on missing input or a corner index
// out of range; otherwise the caller receives a newly allocated fabric.
PxClothFabric* PxClothFabric::Cook(const PxClothParticle* particles, uint32_t particleCount, const uint32_t* triangles, uint32_t triangleCount,
    const Vector3f& gravityDirection)
{
    if (particles == nullptr || particleCount == 0 || triangles == nullptr || triangleCount == 0)
        return nullptr;
    // Every distinct edge with the far corners of the triangles on either side of it.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> edges;
    for (uint32_t t = 0; t < triangleCount; ++t)
    {
        const uint32_t* corner = triangles + size_t(t) * 3;
        for (int k = 0; k < 3; ++k)
        {
            const uint32_t a = corner[k];
            const uint32_t b = corner[(k + 1) % 3];
            // The far corner stored below is not tested here, but it is an end of the triangle's
            // next edge, so a bad index still ends the cook before it is used.
            if (a >= particleCount || b >= particleCount)
                return nullptr;
            // The sorted pair makes (2, 1) and (1, 2) the same key, so triangles sharing an edge
            // add their far corners to one entry. Zero-length index pairs of a degenerate triangle
            // are skipped.
            if (a != b)
                edges[std::minmax(a, b)].push_back(corner[(k + 2) % 3]);
        }
    }
    const float gravityLength = Magnitude(gravityDirection);
    // Without a usable gravity direction this is zero, so the test below classes every mesh edge
    // as horizontal.
    const Vector3f down = gravityLength > 0.0f && std::isfinite(gravityLength) ? gravityDirection / gravityLength : Vector3f::zero;
    std::vector<std::pair<uint32_t, uint32_t>> phases[uint32_t(PxClothFabricPhaseType::eCOUNT)];
    std::set<std::pair<uint32_t, uint32_t>> bending;
    for (const auto& [edge, across] : edges)
    {
        const Vector3f delta = PositionOf(particles[edge.second]) - PositionOf(particles[edge.first]);
        const float length = Magnitude(delta);
        // Within 45 degrees of gravity: cos^2 above 1/2.
        const float along = Dot(delta, down);
        // Squaring drops the sign, so edges running up or down count alike. With down (0, -1, 0),
        // the delta (1, -2, 0) gives along 2, and 4 > 2.5 makes it vertical.
        const bool vertical = length > 0.0f && along * along > 0.5f * length * length;
        phases[uint32_t(vertical ? PxClothFabricPhaseType::eVERTICAL : PxClothFabricPhaseType::eHORIZONTAL)].push_back(edge);
        // Corners on opposite sides of a shared edge get a bending edge, unless the mesh already
        // joins them. Triangles (0, 1, 2) and (2, 1, 3) share edge 1-2, so 0-3 is added. The set
        // drops pairs found through more than one edge.
        for (size_t i = 0; i < across.size(); ++i)
            for (size_t j = i + 1; j < across.size(); ++j)
                if (across[i] != across[j] && edges.find(std::minmax(across[i], across[j])) == edges.end())
                    bending.insert(std::minmax(across[i], across[j]));
    }
    phases[uint32_t(PxClothFabricPhaseType::eBENDING)].assign(bending.begin(), bending.end());

    PxClothFabric* fabric = new PxClothFabric();
    fabric->m_ParticleCount = particleCount;
    for (uint32_t phase = 1; phase < uint32_t(PxClothFabricPhaseType::eCOUNT); ++phase)
    {
        for (const auto& [a, b] : phases[phase])
        {
            fabric->m_Edges.push_back(a);
            fabric->m_Edges.push_back(b);
            fabric->m_EdgeRestLengths.push_back(Magnitude(PositionOf(particles[a]) - PositionOf(particles[b])));
        }
        // Ends are running totals across phases: 5 edges in phase 1 and 4 in phase 2 give ends 5
        // and 9. An empty phase repeats the end before it. The solver depends on this order to
        // find an edge's phase.
        fabric->m_PhaseEnds[phase] = uint32_t(fabric->m_EdgeRestLengths.size());
    }
    std::vector<uint32_t> fixed;
    for (uint32_t i = 0; i < particleCount; ++i)
        if (particles[i].invWeight == 0.0f)
            fixed.push_back(i);
    // Tethers need an anchor, so a cloth with no fixed particle gets none.
    if (!fixed.empty())
    {
        for (uint32_t i = 0; i < particleCount; ++i)
        {
            if (particles[i].invWeight == 0.0f)
                continue;
            uint32_t nearest = fixed[0];
            float best = std::numeric_limits<float>::max();
            for (uint32_t anchor : fixed)
            {
                const float distance = Magnitude(PositionOf(particles[i]) - PositionOf(particles[anchor]));
                // The strict comparison gives a tie to the fixed particle with the lowest index.
                // Distance is a straight line between positions, not a path along the mesh.
                if (distance < best)
                {
                    best = distance;
                    nearest = anchor;
                }
            }
            fabric->m_TetherAnchors.push_back(nearest);
            fabric->m_TetherParticles.push_back(i);
            fabric->m_TetherLengths.push_back(best);
        }
    }
    return fabric;
}

PxCloth* PxCloth::Create(PxClothFabric* fabric, const PxClothParticle* particles, uint32_t count)
{
    // The counts must match because the solver uses the fabric's particle indices on m_Particles
    // without checking them again.
    if (fabric == nullptr || particles == nullptr || count != fabric->getNbParticles())
        return nullptr;
    PxCloth* cloth = new PxCloth();
    cloth->m_Fabric = fabric;
    cloth->m_Particles.assign(particles, particles + count);
    // Equal current and previous positions mean that the cloth starts at rest.
    cloth->m_Previous = cloth->m_Particles;
    return cloth;
}

// Either pointer may be null to leave that array alone. A non-null one must hold as many entries
// as the cloth has particles. Replacing only the current positions also changes velocity, since
// the next step reads it from the difference between the two arrays.
void PxCloth::setParticles(const PxClothParticle* current, const PxClothParticle* previous)
{
    if (current != nullptr)
        std::copy(current, current + m_Particles.size(), m_Particles.begin());
    if (previous != nullptr)
        std::copy(previous, previous + m_Previous.size(), m_Previous.begin());
}

// Takes one sphere per particle, matched by index, so the array must be as long as the particle
// list. Null removes the constraints, and the solver's loop then has nothing to run over.
void PxCloth::setMotionConstraints(const PxClothParticleMotionConstraint* constraints)
{
    if (constraints == nullptr)
        m_MotionConstraints.clear();
    else
        m_MotionConstraints.assign(constraints, constraints + m_Particles.size());
}

void PxCloth::setSeparationConstraints(const PxClothParticleMotionConstraint* constraints)
{
    if (constraints == nullptr)
        m_SeparationConstraints.clear();
    else
        m_SeparationConstraints.assign(constraints, constraints + m_Particles.size());
}

// Replaces the whole list. Capsules refer to these spheres by index, so a shorter or reordered
// list changes them too; CollidePoint skips a capsule whose index no longer exists.
void PxCloth::setCollisionSpheres(const PxClothParticleMotionConstraint* spheres, uint32_t count)
{
    if (spheres == nullptr)
        count = 0;
    m_Spheres.assign(spheres, spheres + count);
}

// Finds the local box over the particles, then moves it into the world by the current pose. An
// empty cloth yields a zero-sized box at the world origin, whatever its pose.
void PxCloth::getWorldBounds(Vector3f& minimum, Vector3f& maximum) const
{
    minimum = maximum = Vector3f::zero;
    if (m_Particles.empty())
        return;
    // A particle is four floats: one vector minimum and maximum each, over two
    // independent pairs of accumulators so that the steps do not wait on each other.
    static_assert(sizeof(PxClothParticle) == 16);
    const float* data = &m_Particles[0].x;
    const size_t count = m_Particles.size();
    // Both accumulator pairs start from particle 0, so the loop begins at 1 and a single particle
    // needs no special case. The fourth lane carries invWeight through the same minimum and
    // maximum and is ignored at the end.
    __m128 low0 = _mm_loadu_ps(data), high0 = low0, low1 = low0, high1 = low0;
    size_t i = 1;
    for (; i + 1 < count; i += 2)
    {
        const __m128 a = _mm_loadu_ps(data + i * 4);
        const __m128 b = _mm_loadu_ps(data + i * 4 + 4);
        low0 = _mm_min_ps(low0, a);
        high0 = _mm_max_ps(high0, a);
        low1 = _mm_min_ps(low1, b);
        high1 = _mm_max_ps(high1, b);
    }
    // An even particle count leaves one over: with 4 particles the loop takes 1 and 2, and
    // particle 3 is handled here.
    if (i < count)
    {
        const __m128 a = _mm_loadu_ps(data + i * 4);
        low0 = _mm_min_ps(low0, a);
        high0 = _mm_max_ps(high0, a);
    }
    alignas(16) float lows[4], highs[4];
    _mm_store_ps(lows, _mm_min_ps(low0, low1));
    _mm_store_ps(highs, _mm_max_ps(high0, high1));
    const Vector3f low(lows[0], lows[1], lows[2]), high(highs[0], highs[1], highs[2]);
    if (m_Pose.q == Quaternionf::identity)
    {
        minimum = low + m_Pose.p;
        maximum = high + m_Pose.p;
        return;
    }
    // A turned frame: the box around the turned local box (never smaller than the
    // particles' own).
    const Vector3f centre = m_Pose.transform((low + high) * 0.5f);
    const Vector3f half = (high - low) * 0.5f;
    const Vector3f ax = RotateVectorByQuat(m_Pose.q, Vector3f(half.x, 0.0f, 0.0f));
    const Vector3f ay = RotateVectorByQuat(m_Pose.q, Vector3f(0.0f, half.y, 0.0f));
    const Vector3f az = RotateVectorByQuat(m_Pose.q, Vector3f(0.0f, 0.0f, half.z));
    // Each world axis sums the absolute reach of the three turned half axes. A half size of (1, 2,
    // 0) turned 90 degrees about z gives an extent of (2, 1, 0).
    const Vector3f extent(std::abs(ax.x) + std::abs(ay.x) + std::abs(az.x), std::abs(ax.y) + std::abs(ay.y) + std::abs(az.y),
        std::abs(ax.z) + std::abs(ay.z) + std::abs(az.z));
    minimum = centre - extent;
    maximum = centre + extent;
}

// Leaves m_PreviousPose alone, so the next step still sees the jump as frame motion and passes it
// to the particles by the inertia scale. Calling clearInterpolation afterwards removes that
// effect.
void PxCloth::setGlobalPose(const PxTransform& pose)
{
    m_Pose = pose;
    m_TargetPose = pose;
}

// Makes all three poses equal, so the next step finds a frame at rest. A target pose set before
// this call is lost; one set after it still takes effect.
void PxCloth::clearInterpolation()
{
    m_PreviousPose = m_Pose;
    m_TargetPose = m_Pose;
}

// Checks the whole list before storing it, so a failure keeps the old indices. SolveSelfCollision
// relies on this check when it indexes the particles. A count of zero clears the list.
bool PxCloth::setSelfCollisionIndices(const uint32_t* indices, uint32_t count)
{
    const uint32_t particleCount = getNbParticles();
    if (std::any_of(indices, indices + count, [&](uint32_t index) { return index >= particleCount; }))
        return false;
    m_SelfCollisionIndices.assign(indices, indices + count);
    return true;
}

void PxCloth::simulate(float deltaTime, const Vector3f& gravity)
{
    // Written as a negated comparison so that a NaN time step is turned away along with zero and
    // negative ones.
    if (!(deltaTime > 0.0f) || m_Particles.empty() || m_Sleeping)
        return;
    // The step moves the frame to the target pose; accelerations are world directions.
    const PxTransform next = m_TargetPose;
    const Vector3f acceleration = next.rotateInv((m_UseGravity ? gravity : Vector3f::zero) + m_ExternalAcceleration);
    // The share of velocity kept per axis: damping 0 keeps all of it and 1 none. It applies once
    // per step and is not scaled by deltaTime.
    const Vector3f keep(1.0f - std::clamp(m_Damping.x, 0.0f, 1.0f), 1.0f - std::clamp(m_Damping.y, 0.0f, 1.0f),
        1.0f - std::clamp(m_Damping.z, 0.0f, 1.0f));
    const float inertia = std::clamp(m_InertiaScale, 0.0f, 1.0f);
    const bool framesMove = !(next.p == m_Pose.p && next.q == m_Pose.q && m_PreviousPose.p == m_Pose.p && m_PreviousPose.q == m_Pose.q);
    // Verlet integration: the velocity is what the last step moved. With a moving frame
    // the inertial share is taken in the world (the current particles in the frame now,
    // the previous ones in the frame before) and expressed in the next frame.
    for (size_t i = 0; i < m_Particles.size(); ++i)
    {
        PxClothParticle& particle = m_Particles[i];
        Vector3f position = PositionOf(particle);
        Vector3f previous = PositionOf(m_Previous[i]);
        // Inertia blends between following the frame (0) and staying put in the world (1). If the
        // frame moves 1 along x, a resting particle at local 0 has an inertial position of -1;
        // with inertia 0.25 it lands at -0.25, trailing the frame. Its previous position shifts
        // equally, so no velocity is added. Fixed particles skip this and ride with the frame.
        if (framesMove && inertia > 0.0f && particle.invWeight != 0.0f)
        {
            const Vector3f inertialPosition = next.transformInv(m_Pose.transform(position));
            const Vector3f inertialPrevious = next.transformInv(m_PreviousPose.transform(previous));
            position = position + (inertialPosition - position) * inertia;
            previous = previous + (inertialPrevious - previous) * inertia;
        }
        // The start of this step becomes the previous position, which both the next step's
        // velocity and this step's friction are measured from. The old value was read above,
        // before this overwrites it.
        Place(m_Previous[i], position);
        if (particle.invWeight == 0.0f)
            continue;
        const Vector3f moved = position - previous;
        Place(particle, position + Vector3f(moved.x * keep.x, moved.y * keep.y, moved.z * keep.z) + acceleration * (deltaTime * deltaTime));
    }
    // The previous positions were just rewritten for the new frame, so both poses advance
    // together. The next step then sees frame motion only if a pose is changed in between.
    m_PreviousPose = next;
    m_Pose = next;
    // A frequency of 120 over a step of 0.03125 gives 3.75, rounded up to 4 passes. At least one
    // pass runs even at frequency 0, and 64 caps the cost of a long step.
    const int iterations = std::clamp(int(std::ceil(m_SolverFrequency * deltaTime)), 1, 64);
    const PxClothFabric& fabric = *m_Fabric;
    for (int iteration = 0; iteration < iterations; ++iteration)
    {
        for (size_t e = 0, phase = 1; e < fabric.m_EdgeRestLengths.size(); ++e)
        {
            // Edges are stored in phase order, so the phase only moves forward. A loop is needed
            // to pass empty phases: with ends 5, 5 and 8, edge 5 goes straight from phase 1 to
            // phase 3.
            while (e >= fabric.m_PhaseEnds[phase])
                ++phase;
            const float stiffness = m_PhaseConfigs[phase].stiffness;
            if (stiffness <= 0.0f)
                continue;
            PxClothParticle& a = m_Particles[fabric.m_Edges[e * 2]];
            PxClothParticle& b = m_Particles[fabric.m_Edges[e * 2 + 1]];
            const float weights = a.invWeight + b.invWeight;
            if (weights == 0.0f)
                continue;
            const Vector3f delta = PositionOf(b) - PositionOf(a);
            const float length = Magnitude(delta);
            if (length <= 0.0f)
                continue;
            // Splits the length error by inverse weight. At length 12, rest 10, stiffness 1 and
            // weights 1 and 1, the factor is 2 / 24 and each end moves 1 inwards; if one end is
            // fixed, the other moves the full 2. Stiffness acts on each pass, so more passes make
            // a softer edge behave more stiffly.
            const Vector3f correction = delta * (stiffness * (length - fabric.m_EdgeRestLengths[e]) / (length * weights));
            Place(a, PositionOf(a) + correction * a.invWeight);
            Place(b, PositionOf(b) - correction * b.invWeight);
        }
        for (size_t t = 0; t < fabric.m_TetherLengths.size() && m_TetherStiffness > 0.0f; ++t)
        {
            PxClothParticle& particle = m_Particles[fabric.m_TetherParticles[t]];
            const Vector3f anchor = PositionOf(m_Particles[fabric.m_TetherAnchors[t]]);
            const Vector3f delta = PositionOf(particle) - anchor;
            const float length = Magnitude(delta);
            // A tether only pulls in when overstretched and never pushes out. The particle takes
            // the whole correction, as the anchor was fixed when the fabric was cooked.
            if (length > fabric.m_TetherLengths[t])
                Place(particle, PositionOf(particle) - delta * (m_TetherStiffness * (length - fabric.m_TetherLengths[t]) / length));
        }
        for (size_t i = 0; i < m_MotionConstraints.size(); ++i)
        {
            const PxClothParticleMotionConstraint& sphere = m_MotionConstraints[i];
            const Vector3f centre(sphere.x, sphere.y, sphere.z);
            const Vector3f delta = PositionOf(m_Particles[i]) - centre;
            const float length = Magnitude(delta);
            // Pulls a particle back to the sphere's surface: at distance 5 with radius 2 the
            // factor is 0.4. A radius of zero or less pins it to the centre. There is no weight
            // test, so fixed particles are moved as well, which lets these constraints place them.
            if (length > sphere.radius)
                Place(m_Particles[i], length > 0.0f ? centre + delta * (std::max(sphere.radius, 0.0f) / length) : centre);
        }
        // Capsules are built from spheres, so an empty sphere list rules out both kinds of
        // contact.
        if (!m_Spheres.empty())
        {
            for (size_t i = 0; i < m_Particles.size(); ++i)
            {
                PxClothParticle& particle = m_Particles[i];
                if (particle.invWeight == 0.0f)
                    continue;
                const Vector3f position = PositionOf(particle);
                Place(particle, position + CollidePoint(position, position - PositionOf(m_Previous[i])));
            }
            // A virtual particle's push goes to its three particles by their weights,
            // scaled so that the point itself moves by the push.
            for (size_t v = 0; v + 3 < m_VirtualParticles.size(); v += 4)
            {
                // A record holds three particle indices followed by an index into the weight list;
                // setVirtualParticles has checked all four.
                const uint32_t* record = &m_VirtualParticles[v];
                const Vector3f& w = m_VirtualParticleWeights[record[3]];
                const float weights[3] = {w.x, w.y, w.z};
                Vector3f point = Vector3f::zero, motion = Vector3f::zero;
                float norm = 0.0f;
                for (int k = 0; k < 3; ++k)
                {
                    point += PositionOf(m_Particles[record[k]]) * weights[k];
                    motion += (PositionOf(m_Particles[record[k]]) - PositionOf(m_Previous[record[k]])) * weights[k];
                    norm += weights[k] * weights[k] * m_Particles[record[k]].invWeight;
                }
                const Vector3f push = CollidePoint(point, motion);
                // The norm is zero when the corners that carry weight are all fixed; nothing can
                // move then, and the division below must not run.
                if (norm <= 0.0f || SqrMagnitude(push) == 0.0f)
                    continue;
                for (int k = 0; k < 3; ++k)
                {
                    PxClothParticle& corner = m_Particles[record[k]];
                    // With weights (0.5, 0.5, 0) and inverse weights of 1, norm is 0.5, so the
                    // first two corners each move by the full push and the point moves 0.5 + 0.5
                    // of it.
                    Place(corner, PositionOf(corner) + push * (weights[k] * corner.invWeight / norm));
                }
            }
        }
        SolveSelfCollision();
        for (size_t i = 0; i < m_SeparationConstraints.size(); ++i)
        {
            const PxClothParticleMotionConstraint& sphere = m_SeparationConstraints[i];
            const Vector3f centre(sphere.x, sphere.y, sphere.z);
            const Vector3f delta = PositionOf(m_Particles[i]) - centre;
            const float length = Magnitude(delta);
            // Pushes particles out of their sphere, the reverse of the motion constraints, and
            // leaves fixed ones alone. At the exact centre there is no direction to push in.
            // Running last in the pass, it can override what the earlier stages settled.
            if (length < sphere.radius && length > 0.0f && m_Particles[i].invWeight != 0.0f)
                Place(m_Particles[i], centre + delta * (sphere.radius / length));
        }
    }
}

// Leaves the scene before deletion so that its actor list keeps no pointer to freed memory. The
// cloth must not be used after this call.
void PxCloth::release()
{
    if (m_Scene != nullptr)
        m_Scene->removeActor(*this);
    delete this;
}

PxScene* PxScene::Create(const Vector3f& gravity)
{
    PxScene* scene = new PxScene();
    scene->m_Gravity = gravity;
    return scene;
}

// Detaches the cloths without deleting them. Clearing their scene pointers matters because a later
// PxCloth::release would otherwise call into the deleted scene.
void PxScene::release()
{
    for (PxCloth* cloth : m_Actors)
        cloth->m_Scene = nullptr;
    delete this;
}

// A cloth belongs to one scene at a time; adding it again, even to the same scene, returns false.
// This keeps duplicates out of m_Actors, so removeActor needs to erase just one entry.
bool PxScene::addActor(PxCloth& cloth)
{
    if (cloth.m_Scene != nullptr)
        return false;
    cloth.m_Scene = this;
    m_Actors.push_back(&cloth);
    return true;
}

void PxScene::removeActor(PxCloth& cloth)
{
    // Besides ignoring cloths of other scenes, this ensures that the search below finds an entry,
    // since erasing the end iterator is not allowed.
    if (cloth.m_Scene != this)
        return;
    cloth.m_Scene = nullptr;
    m_Actors.erase(std::find(m_Actors.begin(), m_Actors.end(), &cloth));
}

// Copies one page of the list and returns its length: with 5 actors, start 3 and size 10 give 2.
// Removing an actor shifts later ones down, so start positions do not stay valid across removals.
uint32_t PxScene::getActors(PxCloth** buffer, uint32_t size, uint32_t start) const
{
    if (start >= m_Actors.size())
        return 0;
    const uint32_t count = std::min(size, uint32_t(m_Actors.size()) - start);
    std::copy_n(m_Actors.begin() + start, count, buffer);
    return count;
}

// The step is finished when this returns. The completion reference is held around the loop, so the
// task cannot reach zero while cloths are still being stepped.
void PxScene::simulate(float elapsedTime, ClothSimulationCompletionTask* completion)
{
    if (completion != nullptr)
        completion->AddReference();
    ++m_SimulationCount;
    for (PxCloth* cloth : m_Actors)
        cloth->simulate(elapsedTime, m_Gravity);
    if (completion != nullptr)
        completion->RemoveReference();
}

// Starts the count at one reference for the caller, so it must come before the task is passed to
// simulate. The count reaches zero only once the caller has also called RemoveReference.
void ClothSimulationCompletionTask::Prepare(PxScene& scene)
{
    m_Scene = &scene;
    m_References.store(1, std::memory_order_release);
}

void ClothSimulationCompletionTask::RemoveReference()
{
    // fetch_sub returns the value before the subtraction, so 1 marks the call that dropped the
    // last reference; only that one counts a completion and wakes the waiters.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    m_Completions.fetch_add(1, std::memory_order_release);
    m_References.notify_all();
}

void ClothSimulationCompletionTask::Wait() const
{
    // The wait can return because the count went from 2 to 1, so the value is loaded and tested
    // again until it is zero.
    for (int32_t left = m_References.load(std::memory_order_acquire); left != 0; left = m_References.load(std::memory_order_acquire))
        m_References.wait(left, std::memory_order_acquire);
}

// There is nothing to wait for, because simulate does its work before returning; the argument has
// no effect.
bool PxScene::fetchResults(bool)
{
    return true;
}

// Returns the displacement to add to the point, not a new position, and zero if nothing was
// touched. Contacts are resolved in turn from the already pushed position, so the last one touched
// supplies the normal for friction.
Vector3f PxCloth::CollidePoint(const Vector3f& point, const Vector3f& motion) const
{
    Vector3f position = point;
    bool touched = false;
    Vector3f normal = Vector3f::zero;
    for (const PxClothParticleMotionConstraint& sphere : m_Spheres)
    {
        const Vector3f centre(sphere.x, sphere.y, sphere.z);
        const Vector3f delta = position - centre;
        const float length = Magnitude(delta);
        if (length < sphere.radius && length > 0.0f)
        {
            normal = delta * (1.0f / length);
            position = centre + normal * sphere.radius;
            touched = true;
        }
    }
    for (const Capsule& capsule : m_Capsules)
    {
        if (capsule.first >= m_Spheres.size() || capsule.second >= m_Spheres.size())
            continue;
        const PxClothParticleMotionConstraint& a = m_Spheres[capsule.first];
        const PxClothParticleMotionConstraint& b = m_Spheres[capsule.second];
        const Vector3f start(a.x, a.y, a.z);
        const Vector3f axis = Vector3f(b.x, b.y, b.z) - start;
        const float lengthSquared = SqrMagnitude(axis);
        // Finds the nearest place on the segment, clamped to its ends so that the spheres act as
        // round caps. Coinciding centres give t = 0, which avoids a division by zero.
        const float t = lengthSquared > 0.0f ? std::clamp(Dot(position - start, axis) / lengthSquared, 0.0f, 1.0f) : 0.0f;
        const Vector3f closest = start + axis * t;
        // The radius tapers between the two spheres: radii 1 and 3 at t = 0.25 give 1.5.
        const float radius = a.radius + (b.radius - a.radius) * t;
        const Vector3f delta = position - closest;
        const float length = Magnitude(delta);
        if (length < radius && length > 0.0f)
        {
            normal = delta * (1.0f / length);
            position = closest + normal * radius;
            touched = true;
        }
    }
    if (!touched)
        return Vector3f::zero;
    // Friction takes back part of this step's sliding along the last contact's surface.
    const Vector3f sliding = motion - normal * Dot(motion, normal);
    return position - point - sliding * m_Friction;
}

// Tests each pair of listed particles once, so the cost grows with the square of the list: 100
// indices make 4950 pairs in every solver pass.
void PxCloth::SolveSelfCollision()
{
    const float distance = m_SelfCollisionDistance;
    if (distance <= 0.0f || m_SelfCollisionStiffness <= 0.0f || m_SelfCollisionIndices.size() < 2)
        return;
    for (size_t i = 0; i < m_SelfCollisionIndices.size(); ++i)
        for (size_t j = i + 1; j < m_SelfCollisionIndices.size(); ++j)
        {
            PxClothParticle& a = m_Particles[m_SelfCollisionIndices[i]];
            PxClothParticle& b = m_Particles[m_SelfCollisionIndices[j]];
            const float weights = a.invWeight + b.invWeight;
            // An index listed twice would pair a particle with itself, which the address test
            // skips.
            if (&a == &b || weights == 0.0f)
                continue;
            const Vector3f delta = PositionOf(b) - PositionOf(a);
            const float length = Magnitude(delta);
            if (length >= distance || length <= 0.0f)
                continue;
            // Only pairs closer than the distance are pushed apart. At distance 1, length 0.6,
            // stiffness 1 and equal weights, each particle moves 0.2 outwards.
            const Vector3f correction = delta * (m_SelfCollisionStiffness * (distance - length) / (length * weights));
            Place(a, PositionOf(a) - correction * a.invWeight);
            Place(b, PositionOf(b) + correction * b.invWeight);
        }
}

// Checks every record before changing anything, so a rejected call keeps the old set. The solver
// indexes particles and weights from these records without further tests.
bool PxCloth::setVirtualParticles(uint32_t count, const uint32_t* records, uint32_t weightCount, const Vector3f* weights)
{
    const uint32_t particleCount = getNbParticles();
    for (uint32_t v = 0; v < count; ++v)
    {
        const uint32_t* record = records + size_t(v) * 4;
        if (record[0] >= particleCount || record[1] >= particleCount || record[2] >= particleCount || record[3] >= weightCount)
            return false;
    }
    m_VirtualParticles.assign(records, records + size_t(count) * 4);
    // With no records the weights are cleared too, and the weights pointer is not read.
    m_VirtualParticleWeights.assign(weights, weights + (count != 0 ? weightCount : 0));
    return true;
}
