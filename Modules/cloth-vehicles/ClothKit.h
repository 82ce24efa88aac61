#pragma once

#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Vector3.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

// The project's own cloth layer under the Cloth component: a fabric of distance
// constraints cooked from welded triangles, particles with inverse masses, motion
// constraints, and a position-based solver stepped at the cloth's solver frequency.

// A particle: position and inverse mass (0 holds it where it is put).
struct PxClothParticle
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float invWeight = 1.0f;
};

// A sphere that a particle may not leave: centre and radius.
struct PxClothParticleMotionConstraint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float radius = 0.0f;
};

// The kinds of distance constraint a fabric holds, solved in this order.
enum class PxClothFabricPhaseType : uint32_t
{
    eINVALID = 0,
    eVERTICAL,   // triangle edges within 45 degrees of the gravity direction
    eHORIZONTAL, // the other triangle edges
    eBENDING,    // across the shared edge of two triangles, between their far corners
    eCOUNT
};

// The stiffness of a phase: the share of a constraint's stretch that one solver
// iteration takes back (0 to 1).
struct PxClothStretchConfig
{
    float stiffness = 1.0f;
};

// The constraints of a cloth: every distinct triangle edge at its rest length, sorted
// into vertical and horizontal phases by the gravity direction it was cooked with (in
// the cloth's frame; all horizontal without one), a bending constraint across every
// edge two triangles share, and a tether from every free particle to its nearest fixed
// one (when there is any), which may not grow beyond its rest length.
class PxClothFabric
{
public:
    // Null when there are no particles, no triangles or an index outside the particles.
    static PxClothFabric* Cook(const PxClothParticle* particles, uint32_t particleCount, const uint32_t* triangles, uint32_t triangleCount,
        const Vector3f& gravityDirection = Vector3f::zero);

    uint32_t getNbParticles() const { return m_ParticleCount; }
    // All constraints of the phases: edges and bending ones.
    uint32_t getNbEdges() const { return uint32_t(m_EdgeRestLengths.size()); }
    uint32_t getNbPhaseConstraints(PxClothFabricPhaseType type) const
    {
        const uint32_t phase = uint32_t(type);
        return phase > 0 && phase < uint32_t(PxClothFabricPhaseType::eCOUNT) ? m_PhaseEnds[phase] - m_PhaseEnds[phase - 1] : 0u;
    }
    // The two particles of the n-th constraint of a phase.
    std::pair<uint32_t, uint32_t> getPhaseConstraint(PxClothFabricPhaseType type, uint32_t n) const
    {
        const size_t e = m_PhaseEnds[uint32_t(type) - 1] + n;
        return {m_Edges[e * 2], m_Edges[e * 2 + 1]};
    }
    uint32_t getNbTethers() const { return uint32_t(m_TetherAnchors.size()); }
    void release() { delete this; }

private:
    friend class PxCloth;
    PxClothFabric() = default;

    uint32_t m_ParticleCount = 0;
    std::vector<uint32_t> m_Edges; // two particle indices per constraint, phase by phase
    std::vector<float> m_EdgeRestLengths;
    // Where each phase's constraints end (index 0: 0, then one per phase type).
    uint32_t m_PhaseEnds[uint32_t(PxClothFabricPhaseType::eCOUNT)] = {};
    std::vector<uint32_t> m_TetherAnchors; // the anchor of every tethered particle
    std::vector<uint32_t> m_TetherParticles;
    std::vector<float> m_TetherLengths;
};

class PxScene;

// A rigid frame: a rotation, then a position.
struct PxTransform
{
    Quaternionf q = Quaternionf::identity;
    Vector3f p = Vector3f::zero;

    Vector3f transform(const Vector3f& v) const { return RotateVectorByQuat(q, v) + p; }
    Vector3f transformInv(const Vector3f& v) const { return RotateVectorByQuat(Conjugate(q), v - p); }
    Vector3f rotateInv(const Vector3f& v) const { return RotateVectorByQuat(Conjugate(q), v); }
};

// One simulated cloth. Main-thread calls and the step of its scene must not overlap.
class PxCloth
{
public:
    // Null without a fabric or with a particle count other than the fabric's.
    static PxCloth* Create(PxClothFabric* fabric, const PxClothParticle* particles, uint32_t count);

    PxClothFabric* getFabric() const { return m_Fabric; }
    // Leaves its scene, if it is in one, and goes.
    void release();
    PxScene* getScene() const { return m_Scene; }
    // The owner's pointer, for whoever lists the scene's actors.
    void* userData = nullptr;

    uint32_t getNbParticles() const { return uint32_t(m_Particles.size()); }
    const PxClothParticle* lockParticleData() const { return m_Particles.data(); }
    void setParticles(const PxClothParticle* current, const PxClothParticle* previous);
    void setMotionConstraints(const PxClothParticleMotionConstraint* constraints);
    bool hasMotionConstraints() const { return !m_MotionConstraints.empty(); }
    const PxClothParticleMotionConstraint* getMotionConstraints() const { return m_MotionConstraints.empty() ? nullptr : m_MotionConstraints.data(); }
    // Spheres that a particle may not enter (same record as the motion constraints).
    void setSeparationConstraints(const PxClothParticleMotionConstraint* constraints);
    bool hasSeparationConstraints() const { return !m_SeparationConstraints.empty(); }
    const PxClothParticleMotionConstraint* getSeparationConstraints() const
    {
        return m_SeparationConstraints.empty() ? nullptr : m_SeparationConstraints.data();
    }
    void setExternalAcceleration(const Vector3f& acceleration) { m_ExternalAcceleration = acceleration; }
    void setDampingCoefficient(const Vector3f& damping) { m_Damping = damping; }
    void setSolverFrequency(float frequency) { m_SolverFrequency = frequency > 1.0f ? frequency : 1.0f; }
    void setGravityEnabled(bool enabled) { m_UseGravity = enabled; }
    void setTetherStiffness(float stiffness) { m_TetherStiffness = stiffness; }
    float getTetherStiffness() const { return m_TetherStiffness; }
    // A phase's stiffness (clamped to 0 to 1); the invalid type is ignored.
    PxClothStretchConfig getStretchConfig(PxClothFabricPhaseType type) const
    {
        return type > PxClothFabricPhaseType::eINVALID && type < PxClothFabricPhaseType::eCOUNT ? m_PhaseConfigs[uint32_t(type)] : PxClothStretchConfig();
    }
    void setStretchConfig(PxClothFabricPhaseType type, const PxClothStretchConfig& config)
    {
        if (type > PxClothFabricPhaseType::eINVALID && type < PxClothFabricPhaseType::eCOUNT)
            m_PhaseConfigs[uint32_t(type)].stiffness = std::clamp(config.stiffness, 0.0f, 1.0f);
    }
    // The vertical and horizontal phases together.
    void setStretchStiffness(float stiffness)
    {
        setStretchConfig(PxClothFabricPhaseType::eVERTICAL, {stiffness});
        setStretchConfig(PxClothFabricPhaseType::eHORIZONTAL, {stiffness});
    }
    float getStretchStiffness() const { return m_PhaseConfigs[uint32_t(PxClothFabricPhaseType::eVERTICAL)].stiffness; }
    // The bending phase.
    void setBendStiffness(float stiffness) { setStretchConfig(PxClothFabricPhaseType::eBENDING, {stiffness}); }
    float getBendStiffness() const { return m_PhaseConfigs[uint32_t(PxClothFabricPhaseType::eBENDING)].stiffness; }
    void setInertiaScale(float scale) { m_InertiaScale = scale; }
    float getInertiaScale() const { return m_InertiaScale; }
    // The share of a particle's sliding that a contact with a sphere or capsule takes
    // away (0 to 1).
    void setFrictionCoefficient(float friction) { m_Friction = std::clamp(friction, 0.0f, 1.0f); }
    float getFrictionCoefficient() const { return m_Friction; }
    void setCollisionMassScale(float scale) { m_CollisionMassScale = scale; }
    float getCollisionMassScale() const { return m_CollisionMassScale; }
    void setSweptContact(bool enabled) { m_SweptContact = enabled; }
    bool getSweptContact() const { return m_SweptContact; }
    void setStiffnessFrequency(float frequency) { m_StiffnessFrequency = frequency; }
    float getStiffnessFrequency() const { return m_StiffnessFrequency; }
    void setSleepLinearVelocity(float threshold) { m_SleepLinearVelocity = threshold; }
    float getSleepLinearVelocity() const { return m_SleepLinearVelocity; }
    // Particles of the self-collision set are kept this far apart, each iteration
    // taking back the given share of an overlap.
    void setSelfCollisionDistance(float distance) { m_SelfCollisionDistance = std::max(distance, 0.0f); }
    float getSelfCollisionDistance() const { return m_SelfCollisionDistance; }
    void setSelfCollisionStiffness(float stiffness) { m_SelfCollisionStiffness = std::clamp(stiffness, 0.0f, 1.0f); }
    float getSelfCollisionStiffness() const { return m_SelfCollisionStiffness; }
    // Points on the triangles that collide like particles: each record names three
    // particles and an entry of the weight table (their weights); the point's push
    // goes back to the three by their weights. False, keeping the earlier set, when a
    // record names a particle or a weight the cloth lacks.
    bool setVirtualParticles(uint32_t count, const uint32_t* records, uint32_t weightCount, const Vector3f* weights);
    uint32_t getNbVirtualParticles() const { return uint32_t(m_VirtualParticles.size() / 4); }
    uint32_t getNbVirtualParticleWeights() const { return uint32_t(m_VirtualParticleWeights.size()); }
    const uint32_t* getVirtualParticles() const { return m_VirtualParticles.data(); }
    // The particles that collide with each other; false, keeping the earlier set, when
    // an index is not below the particle count.
    bool setSelfCollisionIndices(const uint32_t* indices, uint32_t count);
    uint32_t getNbSelfCollisionIndices() const { return uint32_t(m_SelfCollisionIndices.size()); }
    // The cloth's frame: particles, constraints and spheres are in it. The global pose
    // puts the frame somewhere at once; the target pose is where the next step moves
    // it, and the frame's motion acts on the particles by the inertia scale (1: they
    // keep their world motion, 0: the frame carries them). Gravity and the external
    // acceleration are world directions.
    void setGlobalPose(const PxTransform& pose);
    void setTargetPose(const PxTransform& pose) { m_TargetPose = pose; }
    const PxTransform& getGlobalPose() const { return m_Pose; }
    // The next step takes no frame motion from before (after a teleport).
    void clearInterpolation();
    // A sleeping cloth's steps move nothing until it is woken.
    bool isSleeping() const { return m_Sleeping; }
    void putToSleep() { m_Sleeping = true; }
    void wakeUp() { m_Sleeping = false; }
    // Collision spheres (centre and radius) and capsules between two of them (tapered
    // by their radii); particles are pushed out of both.
    void setCollisionSpheres(const PxClothParticleMotionConstraint* spheres, uint32_t count);
    uint32_t getNbCollisionSpheres() const { return uint32_t(m_Spheres.size()); }
    const PxClothParticleMotionConstraint* getCollisionSpheres() const { return m_Spheres.data(); }
    void addCollisionCapsule(uint32_t first, uint32_t second) { m_Capsules.push_back({first, second}); }
    void removeCollisionCapsules() { m_Capsules.clear(); }
    uint32_t getNbCollisionCapsules() const { return uint32_t(m_Capsules.size()); }
    // The world box around the particles (the global pose's frame; around the turned
    // local box when the frame is turned).
    void getWorldBounds(Vector3f& minimum, Vector3f& maximum) const;

    // Advances the particles by deltaTime: gravity and the external acceleration, then
    // per solver iteration the edges, the tethers, the motion and the separation
    // constraints.
    void simulate(float deltaTime, const Vector3f& gravity);

private:
    friend class PxScene;
    PxCloth() = default;
    ~PxCloth() = default;
    // Pushes a point (a particle or a virtual one) out of the collision spheres and
    // capsules; the push, with friction against its sliding, or zero.
    Vector3f CollidePoint(const Vector3f& point, const Vector3f& motion) const;
    void SolveSelfCollision();

    PxScene* m_Scene = nullptr;
    PxClothFabric* m_Fabric = nullptr;
    // The frame now, the one the previous particles were in, and the next one.
    PxTransform m_Pose;
    PxTransform m_PreviousPose;
    PxTransform m_TargetPose;
    std::vector<PxClothParticle> m_Particles;
    std::vector<PxClothParticle> m_Previous;
    std::vector<PxClothParticleMotionConstraint> m_MotionConstraints;
    std::vector<PxClothParticleMotionConstraint> m_SeparationConstraints;
    std::vector<PxClothParticleMotionConstraint> m_Spheres;
    struct Capsule
    {
        uint32_t first;
        uint32_t second;
    };
    std::vector<Capsule> m_Capsules;
    std::vector<uint32_t> m_SelfCollisionIndices;
    std::vector<uint32_t> m_VirtualParticles;
    std::vector<Vector3f> m_VirtualParticleWeights;
    Vector3f m_ExternalAcceleration = Vector3f::zero;
    // Per phase type: stretching 1, bending 0.
    PxClothStretchConfig m_PhaseConfigs[uint32_t(PxClothFabricPhaseType::eCOUNT)] = {{1.0f}, {1.0f}, {1.0f}, {0.0f}};
    float m_InertiaScale = 1.0f;
    float m_Friction = 0.0f;
    float m_CollisionMassScale = 0.0f;
    bool m_SweptContact = false;
    float m_StiffnessFrequency = 10.0f;
    float m_SleepLinearVelocity = 0.0f;
    float m_SelfCollisionDistance = 0.0f;
    float m_SelfCollisionStiffness = 1.0f;
    Vector3f m_Damping = Vector3f::zero;
    float m_SolverFrequency = 120.0f;
    float m_TetherStiffness = 1.0f;
    bool m_UseGravity = true;
    bool m_Sleeping = false;
};

class PxScene;

// Tells the one who started a scene's step when the step is over. It counts the
// step's outstanding parts: the starter's own reference, taken by Prepare, and one for
// every part the scene runs; the last one dropped completes the task. The starter
// drops its own after starting the step and then waits.
class ClothSimulationCompletionTask
{
public:
    // Ready for a step of the scene, holding the starter's reference only.
    void Prepare(PxScene& scene);
    void AddReference() { m_References.fetch_add(1, std::memory_order_relaxed); }
    void RemoveReference();
    bool IsComplete() const { return m_References.load(std::memory_order_acquire) == 0; }
    // Until every reference is dropped.
    void Wait() const;
    PxScene* GetScene() const { return m_Scene; }
    // Steps completed since start-up.
    uint32_t GetCompletionCount() const { return m_Completions.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_References{0};
    std::atomic<uint32_t> m_Completions{0};
    PxScene* m_Scene = nullptr;
};

// The scene every cloth is simulated in: its gravity, its cloth actors, and the step
// that advances them all. The inter-collision values are kept for whoever reads them.
// The step is whole when simulate returns; fetchResults only ends it. Its owner keeps
// main-thread calls and the step apart.
class PxScene
{
public:
    static PxScene* Create(const Vector3f& gravity);
    // Its actors stay, outside any scene.
    void release();

    void setGravity(const Vector3f& gravity) { m_Gravity = gravity; }
    const Vector3f& getGravity() const { return m_Gravity; }
    // False when the cloth is in a scene already.
    bool addActor(PxCloth& cloth);
    void removeActor(PxCloth& cloth);
    uint32_t getNbActors() const { return uint32_t(m_Actors.size()); }
    // Up to size actors from the start-th on; the number written.
    uint32_t getActors(PxCloth** buffer, uint32_t size, uint32_t start = 0) const;
    // Steps every actor by elapsedTime with the scene's gravity; a completion task
    // holds a reference for the step while it runs.
    void simulate(float elapsedTime, ClothSimulationCompletionTask* completion = nullptr);
    // True once the step of the last simulate is over (at once here).
    bool fetchResults(bool block);
    uint32_t getSimulationCount() const { return m_SimulationCount; }

    float getClothInterCollisionDistance() const { return m_InterCollisionDistance; }
    void setClothInterCollisionDistance(float distance) { m_InterCollisionDistance = distance; }
    float getClothInterCollisionStiffness() const { return m_InterCollisionStiffness; }
    void setClothInterCollisionStiffness(float stiffness) { m_InterCollisionStiffness = stiffness; }

private:
    PxScene() = default;
    ~PxScene() = default;

    std::vector<PxCloth*> m_Actors;
    Vector3f m_Gravity = Vector3f::zero;
    float m_InterCollisionDistance = 0.0f;
    float m_InterCollisionStiffness = 0.0f;
    uint32_t m_SimulationCount = 0;
};

// The cloth's time step: a delta time as it is while there is no step yet (or the step
// was 0), then 0.7 of each new delta time plus 0.3 of the step before, so that uneven
// frames do not jolt the cloth.
class ClothStepSmoother
{
public:
    float Next(float deltaTime)
    {
        m_Step = m_Step != 0.0f ? 0.7f * deltaTime + 0.3f * m_Step : deltaTime;
        return m_Step;
    }
    float GetStep() const { return m_Step; }

private:
    float m_Step = 0.0f;
};
