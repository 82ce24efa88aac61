#pragma once

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Modules/particles/modules/ClampVelocityModule.h"
#include "Modules/particles/modules/CollisionModule.h"
#include "Modules/particles/modules/ColorBySpeedModule.h"
#include "Modules/particles/modules/ColorModule.h"
#include "Modules/particles/modules/CustomDataModule.h"
#include "Modules/particles/modules/EmissionModule.h"
#include "Modules/particles/modules/ExternalForcesModule.h"
#include "Modules/particles/modules/ForceModule.h"
#include "Modules/particles/modules/InheritVelocityModule.h"
#include "Modules/particles/modules/InitialModule.h"
#include "Modules/particles/modules/LightsModule.h"
#include "Modules/particles/modules/NoiseModule.h"
#include "Modules/particles/modules/RotationBySpeedModule.h"
#include "Modules/particles/modules/RotationModule.h"
#include "Modules/particles/modules/ShapeModule.h"
#include "Modules/particles/modules/SizeBySpeedModule.h"
#include "Modules/particles/modules/SizeModule.h"
#include "Modules/particles/modules/SubModule.h"
#include "Modules/particles/modules/TrailModule.h"
#include "Modules/particles/modules/TriggerModule.h"
#include "Modules/particles/modules/UVModule.h"
#include "Modules/particles/modules/VelocityModule.h"
#include "Runtime/math/AABB.h"
#include "Runtime/math/Matrix3x3.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/math/Random.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/objects/Component.h"
#include "Runtime/threads/JobWaitHandle.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

class ParticleSystem;
class ParticleSystemRenderer;
class RendererBase;
class Transform;
struct SceneCullingParameters;
struct TransformAccess;

// One emission waiting to be replayed in closed form by a culled system's catch-up.
struct ParticleEmitReplay
{
    float emissionTime = 0.0f;
    float baseAge = 0.0f;
    float firstIndex = 0.0f;
    float spacing = 0.0f;
    int32_t particleCount = 0;
    uint64_t spacedCount = 0;
};

// The run-time state of one particle system (never stored). The update job writes it;
// the main thread reads or changes it only after the system's job is synced.
struct ParticleSystemState
{
    ParticleSystemState();

    float accumulatedTime = 0.0f;
    float startDelayRemaining = 0.0f;
    // 0 stopped, 1 playing, 2 paused.
    int32_t playState = 0;
    uint8_t needRestart = 1;
    uint8_t stopEmitting = 0;
    // World collision: what this frame may still sweep, where the next window starts,
    // and the pushes on bodies the queries found (applied on the main thread).
    int64_t stepRaycastBudget = 0;
    int64_t nextRaycastStart = 0;
    dynamic_array<ParticleColliderForce> collisionForces { kMemParticles };
    uint8_t isSubEmitterTarget = 0;
    uint8_t supportsProcedural = 1;
    uint8_t proceduralInvalidated = 0;
    uint8_t forceTransformRefresh = 0;
    uint8_t uses3DRotation = 0;
    uint8_t uses3DSize = 0;
    uint8_t culled = 0;
    uint8_t firstUpdatePending = 1;
    double cullTime = 0.0;
    double stopTime = 0.0;
    int32_t loopCount = 0;
    Matrix4x4f localToWorld;
    Quaternionf emitterRotation;
    Matrix4x4f emitterMatrix;
    Matrix4x4f spaceMatrix;
    Matrix4x4f worldToLocal;
    Matrix3x3f localRotation;
    Vector3f previousPosition;
    Vector3f emitterVelocity;
    Vector3f shapeScale;
    Vector3f emitterScale;
    uint8_t rigidbodyVelocityValid = 0;
    Vector3f rigidbodyPreviousPosition;
    Vector3f rigidbodyPosition;
    Vector3f rigidbodyVelocity;
    Vector3f boundsMin;
    Vector3f boundsMax;
    float maxSizeMargin = 0.0f;
    float playbackTime = 0.0f;
    dynamic_array<ParticleEmitReplay> emitReplayList;
    ParticleEmissionState emissionState;
    dynamic_array<void*> pendingQueryBatches;
};

// The module block: every module record of one system, by value, in declaration
// order. Shared with the renderer's geometry jobs through the storage's reference
// count (ParticleArrays::referenceCount); the last holder destroys both.
struct ParticleSystemModules
{
    explicit ParticleSystemModules(MemoryLabel label);

    // Every module to its defaults, in the stored order (the component's reset).
    void ResetAll();

    InitialModule initial;
    ShapeModule shape;
    EmissionModule emission;
    SizeModule size;
    RotationModule rotation;
    ColorModule color;
    UVModule uv;
    VelocityModule velocity;
    InheritVelocityModule inheritVelocity;
    ForceModule force;
    ExternalForcesModule externalForces;
    ClampVelocityModule clampVelocity;
    NoiseModule noise;
    SizeBySpeedModule sizeBySpeed;
    RotationBySpeedModule rotationBySpeed;
    ColorBySpeedModule colorBySpeed;
    CollisionModule collision;
    // Declared here, stored after the lights module.
    TrailModule trail;
    TriggerModule trigger;
    SubModule sub;
    LightsModule lights;
    CustomDataModule customData;
};

// Destroys the module block and the particle storage of a system under its label:
// modules in reverse declaration order, then the storage.
void DestroyParticleSystemSharedData(ParticleSystemModules* modules, ParticleArrays* particles, MemoryLabel label);

// What one system's update job is handed (TempJobAlloc, freed by the job).
// A system this update emits into and what its particles take over from their parent
// (SubEmitterData's inherit bits).
struct SubEmitterTargetEntry
{
    int32_t inheritFlags = 0;
    ParticleSystem* target = nullptr;
};

// One parent event for one target: the event's generator, where the parent particle was
// and how it moved (world space), what the new particles take over, how many to emit,
// the target's place in the update's list, the parent's seed and how long ago within
// the parent's step the event happened. Its timing: the first spreadCount particles are
// spread over the parent's duration (seconds) as the parent's emission spreads its own,
// spacing apart in units of that span and the first at phase spacings; the others, and
// all of a collision or death, are born at its end. time is where in the parent's life
// the event happened, as a fraction of its start lifetime: for a birth counted from the
// end of the target's start delay, 1 for a death.
struct SubEmitterEmitEvent
{
    Rand random;
    Vector3f position;
    Vector3f velocity;
    ColorRGBA32 color = ColorRGBA32(255, 255, 255, 255);
    Vector3f size = Vector3f(1.0f, 1.0f, 1.0f);
    Vector3f rotation = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f rotationAxis = Vector3f(0.0f, 0.0f, 0.0f);
    float lifetimeFactor = 1.0f;
    int64_t count = 0;
    int32_t targetIndex = 0;
    uint32_t randomSeed = 0;
    float timeSinceEvent = 0.0f;
    float duration = 0.0f;
    float time = 1.0f;
    int64_t spreadCount = 0;
    float spacing = 0.0f;
    float phase = 0.0f;
};

struct ParticleSystemUpdateData;

// The sub-emitter events of one pass of a spawning system's job (its kills), held back
// and emitted together, so that each target grows its storage and initialises its new
// particles once for many events rather than once per event. What the targets receive is
// exactly what emitting each event at once would give, in the same order: nothing but
// the events touches a target before the batch is flushed. Opening one on an update
// data routes that data's events into it until it closes; closing (or filling) flushes.
// Lives on the stack of the job that opened it; not shared between threads.
class SubEmitterEventBatch
{
public:
    explicit SubEmitterEventBatch(ParticleSystemUpdateData& data);
    ~SubEmitterEventBatch();
    SubEmitterEventBatch(const SubEmitterEventBatch&) = delete;
    SubEmitterEventBatch& operator=(const SubEmitterEventBatch&) = delete;

    void Add(ParticleSystem& target, const SubEmitterEmitEvent& event);
    // A default event for target, for the caller to fill in before anything else is
    // added, flushed or emitted.
    SubEmitterEmitEvent& Append(ParticleSystem& target);
    // Emits what is held, per target in the order the events came, and empties the batch.
    void Flush();

private:
    // Enough events that a target's per-emission work is shared out thinly, few enough
    // that the held events stay in the cache.
    static constexpr size_t kCapacity = 128;
    ParticleSystemUpdateData& m_Data;
    SubEmitterEventBatch* m_Outer;
    size_t m_Count = 0;
    ParticleSystem* m_Targets[kCapacity];
    // Raw room, so that opening a batch constructs no events.
    alignas(SubEmitterEmitEvent) unsigned char m_Events[kCapacity * sizeof(SubEmitterEmitEvent)];
    SubEmitterEmitEvent* Events() { return reinterpret_cast<SubEmitterEmitEvent*>(m_Events); }
};

struct ParticleSystemUpdateData
{
    ParticleSystem* system = nullptr;
    ParticleSystemSettings* settings = nullptr;
    ParticleSystemState* state = nullptr;
    // When set, the sub-step loop appends the length of every sub-step it runs.
    dynamic_array<float>* subStepTrace = nullptr;
    // The systems the update emits into (TempJobAlloc): the birth, collision and death
    // runs follow each other.
    SubEmitterTargetEntry* subEmitterTargets = nullptr;
    int32_t subEmitterTargetCount = 0;
    int32_t birthStart = 0, birthCount = 0;
    int32_t collisionStart = 0, collisionCount = 0;
    int32_t deathStart = 0, deathCount = 0;
    // Emission at an event rather than at the emitter: the spawn matrix (the target's
    // simulation space) and the parent's velocity.
    const Matrix4x4f* spawnMatrix = nullptr;
    Vector3f spawnVelocity = Vector3f(0.0f, 0.0f, 0.0f);
    // With it, the spread of an event's particles over its step (its spacing and phase)
    // in place of the system's own emission timing.
    const ParticleEmissionState* spawnTiming = nullptr;
    // While set, the events this update spawns wait there instead of being emitted at
    // once (SubEmitterEventBatch).
    SubEmitterEventBatch* eventBatch = nullptr;

    // Main thread, before the system's job: its sub-emitter targets, each prepared to
    // take particles (streams, no emission of its own, its shape's mesh). Whoever
    // prepares releases (the job that ran the update, or the main thread).
    void PrepareSubEmitterTargets();
    void ReleaseSubEmitterTargets();

    // The wind zones of the frame (TempJobAlloc) for the external forces, snapshotted on
    // the main thread when that module is enabled and released with the update data.
    WindZoneSnapshot* windZones = nullptr;
    int32_t windZoneCount = 0;
    float windTime = 0.0f;
    void PrepareWindZones();
    void ReleaseWindZones() { ExternalForcesModule::ReleaseWindZones(windZones, windZoneCount); }

    // The trigger pass's colliders, resolved on the main thread before the job.
    TriggerColliders triggerColliders;
    void PrepareTriggerColliders();

    // The collision planes of the update (TempJobAlloc), in the simulation space.
    CollisionPlane* collisionPlanes = nullptr;
    size_t collisionPlaneCount = 0;
    void PrepareCollisionPlanes();
    void ReleaseCollisionPlanes() { CollisionModule::ReleasePlanes(collisionPlanes, collisionPlaneCount); }

    // After the update: the target list, then the collision and external-forces
    // modules' data of the update.
    void Release()
    {
        ReleaseSubEmitterTargets();
        ReleaseCollisionPlanes();
        ReleaseWindZones();
    }
};

// A particle emitter (class 198, module "ParticleSystem"): its settings, module block,
// particles and run-time state. Not a Behaviour: it has no enabled flag. Main thread,
// except its update job (which touches only its own storage, state and update data).
class ParticleSystem final : public Component
{
public:
    static TypeRecord s_TypeRecord;
    static constexpr int32_t kClassID = 198;

    ParticleSystem(MemoryLabel label, CreationMode mode);
    ~ParticleSystem() override;

    const TypeRecord* GetType() const override { return &s_TypeRecord; }
    void CleanupOnMainThread() override;
    void Awake(int32_t mode) override;
    void CheckConsistency() override;
    void ResetWithContext() override;
    void Deactivate(int32_t mode) override;
    QUARN_DECLARE_OBJECT_SERIALIZE()

    ParticleSystemSettings& GetSettings() { return *m_Settings; }
    const ParticleSystemSettings& GetSettings() const { return *m_Settings; }
    ParticleSystemState& GetState() { return *m_State; }
    const ParticleSystemState& GetState() const { return *m_State; }
    ParticleSystemModules& GetModules() { return *m_Modules; }
    const ParticleSystemModules& GetModules() const { return *m_Modules; }
    ParticleArrays& GetParticleArrays() { return *m_Particles; }
    const ParticleArrays& GetParticleArrays() const { return *m_Particles; }
    size_t GetParticleCount() const { return m_Particles->GetParticleCount(); }
    int32_t GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int32_t index) { m_ManagerIndex = index; }
    bool IsJobPending() const { return m_JobPending != 0; }
    int32_t GetRaycastBudget() const { return m_RaycastBudget; }

    // Queries -----------------------------------------------------------------------
    bool IsPaused() const { return m_State->playState == 2; }
    bool IsPlaying() const;
    bool IsEmitting() const;
    bool IsStopped() const;
    // Whether a culled system still plays or holds particles at that time.
    bool IsCulledSystemAlive(double now) const;

    // Playback ----------------------------------------------------------------------
    void Play(bool allowPrewarm);
    void Pause();
    // 0: stop emitting and clear; 1: stop emitting, the particles die out.
    void Stop(int32_t behaviour);
    void StopAndClear() { Stop(0); }
    void Clear();
    void ClearParticles();
    void Cull();
    void TryCull();
    // A culled system made visible again: caught up and listed again.
    void Uncull();
    // Advances the system synchronously by t seconds and leaves it paused; flags bit 0:
    // fixed steps, bit 1: restart from a cleared system first (only what can still be
    // alive at t is simulated).
    void Simulate(uint32_t flags, float t);
    // A looping system with prewarm starts with the particles it would have had.
    void PrewarmOnPlay();
    // The stretch that a restart to time t must simulate: the playback time and the
    // carried emission set for its start, the duration (over the simulation speed)
    // written out. False when nothing would be alive at t, or the times are too large
    // for float steps (logged).
    bool Prewarm(float t, float& duration);
    // The longest total life along the chains of systems below this one's sub-emitter
    // module, starting from parentLifetime; 0 without sub-emitters.
    float GetSubEmitterChainLifetime(float parentLifetime) const;
    static void SimulateHierarchy(Transform& transform, bool withChildren, float t, uint32_t flags, dynamic_array<ParticleSystem*>& visited);
    // Re-seeds the generators of this system's modules and of the systems it emits
    // into, and resets the noise scroll.
    void ResetModuleSeeds();
    void ResetOwnModuleSeeds();
    // Every system this one emits into (its sub-emitter module enabled) stops emitting
    // of its own and is flagged a target; unlisted targets pass it on, depth first.
    void StopSubEmitterChildren();
    void VisitSubEmitterChain(dynamic_array<ParticleSystem*>& path, dynamic_array<ParticleSystem*>& finished);
    // The systems this one emits into (its sub-emitter module enabled): each resolved
    // system once, when its GameObject is active.
    void CollectSubEmitterTargets(dynamic_array<ParticleSystem*>& out) const;
    // This system and every system it emits into, directly or through others, each
    // once and after every system of the chain that emits into it (siblings in the
    // sub-emitter module's order). A target already on the path back to this system
    // is not entered again: the spawning system logs an error.
    void BuildSubEmitterChain(dynamic_array<ParticleSystem*>& chain);

    // Operations on the system of a transform's GameObject, its sub-emitter targets and,
    // with children, every system below it. A system met as a target (visited) is not
    // handled again as a system of its own.
    static void PlayHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited);
    static void PauseHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited);
    // behaviour 0: stop emitting and clear; 1: stop emitting (targets are left alone).
    static void StopHierarchy(Transform& transform, bool withChildren, int32_t behaviour, dynamic_array<ParticleSystem*>& visited);
    static void ClearHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited);
    // Whether the system plays or holds particles, or else one of its targets does.
    static bool IsAliveHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited);
    // Before the system's job, on the main thread: the rigid-body velocity and what the
    // modules read of other objects.
    void PrepareUpdate();
    // In play mode with useRigidbodyForVelocity: the velocity and position of the
    // non-kinematic 3D (else 2D) rigid body on the GameObject or a parent; otherwise
    // marked invalid.
    void UpdateRigidbodyVelocity();
    void EnsurePlayingForEmission();
    // Emits count particles now, outside the update.
    void EmitCount(int32_t count);
    // Adds one particle given whole by a script (its lifetime cut to its start
    // lifetime); nothing when the system is full or the particle has no life left.
    void EmitParticleRecord(const ParticleSystemParticle& record);
    // Emits count particles (cut to the room under the particle limit) whose set
    // values come from the parameters and the rest from the settings.
    void EmitWithParams(const ParticleSystemEmitParams& params, int32_t count);
    // The settings and start values scripts change (the caller syncs the job first):
    // each kept within its range, a curve's constant set with its polynomial form
    // rebuilt; the start speed, lifetime and gravity leave the closed form.
    void SetStartDelay(float seconds);
    void SetSimulationSpeed(float speed);
    // The topmost system of the unbroken line of systems above this one and every
    // system below it take the flag.
    void SetPlayOnAwake(bool playOnAwake);
    void SetSimulationSpace(int32_t space);
    void SetScalingMode(int32_t mode);
    void SetStopAction(int32_t action);
    void SetDuration(float seconds);
    // A seed of its own: the automatic seed is switched off.
    void SetRandomSeed(uint32_t seed);
    void SetStartSpeed(float speed);
    void SetStartSize(float size);
    void SetStartColor(const ColorRGBA& color);
    void SetStartRotation(float radians);
    void SetStartRotation3D(const Vector3f& radians);
    void SetStartLifetime(float seconds);
    void SetGravityModifier(float modifier);
    void SetMaxParticles(int32_t count);
    // The particles listed for a trigger event (0 inside, 1 outside, 2 enter, 3 exit)
    // when the trigger module calls back for it, else none.
    int32_t GetTriggerParticleCount(int32_t type) const;
    int32_t GetTriggerParticles(int32_t type, ParticleSystemParticle* out, int32_t capacity);
    // Records into the listed particles from entry offset on; an entry past the list logs
    // "Assigning trigger particles to the wrong event type!" and ends the copy.
    void SetTriggerParticles(int32_t type, const ParticleSystemParticle* records, int32_t offset, int32_t count);
    // The texture-sheet module's tiles when it is enabled, else one.
    void GetTextureSheetTiles(int32_t& x, int32_t& y) const;
    // The live particles as script records, at most capacity; returns the number read.
    size_t GetParticles(ParticleSystemParticle* out, size_t capacity);
    // Replaces the live particles by count script records; those already past their
    // lifetime are killed at once.
    void SetParticles(const ParticleSystemParticle* records, size_t count);

    // Jobs --------------------------------------------------------------------------
    // Waits for and finishes this system's update job; with alsoSyncRendering also
    // waits for the renderer's geometry work.
    void SyncJobs(bool alsoSyncRendering);
    // The main-thread completion of an update.
    void FinishUpdate();
    // Advances this system by dt on the calling thread, with its preparation and
    // completion (flags: bit 0 fixed step).
    void UpdateNow(uint32_t flags, int32_t raycastBudget, float dt);
    // Recomputes the transform fields of the state; a late refresh keeps localToWorld.
    void RefreshTransform(bool late);
    void SetTransformInterests(bool interested);
    // The particles' box in world space: the simulation-space bounds carried into the
    // world, or a zero box at the emitter without particles.
    AABB GetWorldBounds() const;
    // Recomputes boundsMin and boundsMax (simulation space) from the live particles,
    // widened by the size, lights, mesh, scale and pivot margins.
    void UpdateBounds();
    // Whether the settings let the system's state and bounds follow from the clock alone
    // (closed form), so that it may be culled while invisible.
    bool SupportsProceduralSimulation() const;
    // The renderer on this GameObject, or null.
    ParticleSystemRenderer* GetRenderer() const;

    // What the renderer's geometry jobs draw the particles with (any thread): into colors
    // the colour stream modulated by the colour and colour-by-speed modules, and into
    // frames the texture sheet's frame of every particle when the sheet module is on.
    // Either buffer may be null (not wanted); each holds the count rounded up to 4.
    static void ComputeRenderColors(const ParticleArrays& particles, const ParticleSystemModules& modules, ColorRGBA32* colors, float* frames);
    // The simulation step of one system (any thread: the job, or UpdateNow).
    static void UpdateSystem(ParticleSystemUpdateData& data, uint32_t flags, int32_t raycastBudget, float dt);
    // The frame's collision raycast budgets of the listed systems (world collision).
    static void DistributeRaycastBudgets(const dynamic_array<ParticleSystem*>& systems);
    void FlagSubEmitterTargets(dynamic_array<const ParticleSystem*>& visited) const;
    // What one walk of the sub-emitter chains knows of each system it has met: whether
    // the system's own chains are being walked (a chain that comes back to it ends), and
    // once they are done the longest life they add below it. Each system's chains are
    // walked once however many chains lead to it, so a lattice of systems costs its links
    // times its systems at most rather than its paths. Where chains form a cycle, a
    // system keeps what its first walk found, without the systems then on the chain.
    // evaluations counts the systems walked.
    struct SubEmitterChainWalk
    {
        struct Entry
        {
            const ParticleSystem* system;
            bool walking;
            // The largest start-lifetime sum along the chains below the system; negative
            // infinity while it names no system to follow.
            float below;
        };
        explicit SubEmitterChainWalk(MemoryLabel label) : entries(label) {}
        Entry* Find(const ParticleSystem* system);
        dynamic_array<Entry> entries;
        size_t evaluations = 0;
    };
    float SubEmitterChainLifetime(float parentLifetime, SubEmitterChainWalk& walk) const;
    // Walks this system's chains (its sub-emitter module on, the system not yet met) and
    // returns what the walk now knows of it.
    float SubEmitterChainBelow(SubEmitterChainWalk& walk) const;
    // Its pieces, exposed for the frame's own tests.
    static void RunSubSteps(ParticleSystemUpdateData& data, uint32_t flags, float subStep);
    // Whether a module reads the particles' current sizes inside a step (drag by size,
    // collision, size-ranged lights, size-lived trails, triggers, sub-emitters
    // inheriting size): then the sizes are computed in every sub-step.
    bool NeedsSizesDuringStep() const;
    // Removes particle index (moving the last one into its place, count lowered), first
    // emitting into every death target of the update (into the update's open event
    // batch, when there is one).
    static void KillParticle(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t index, size_t& count);
    // The event kinds of SpawnSubEmittersForEvent.
    enum SubEmitterEventKind
    {
        kSubEmitterEventBirth = 0,
        kSubEmitterEventCollision = 1,
        kSubEmitterEventDeath = 2,
    };
    // Emits into one target for an event of parent particle index, with generator:
    // a birth (kind 0, over a sub-step) the rate and then the burst count of the
    // target's emission over the parent's [start, end] taken into the target's cycle,
    // in the particle's emission state (the rate with a copy of the generator); a
    // collision or a death the target's first burst at the event time.
    // targetNumber is the target's place in the update's list. False when every count
    // is 0 (a collision or death target without bursts emits nothing).
    static bool SpawnSubEmittersForEvent(Rand& generator, const SubEmitterTargetEntry& entry, ParticleSystemUpdateData& data,
        const ParticleArrays& particles, int kind, int32_t targetNumber, float start, float end, float eventTime, ParticleEmissionState* emission,
        size_t index);
    // A collision of particle index, from the collision module in the job: the record
    // is kept for scripts while the storage records events, and every collision target
    // of the update emits at the particle (the step's interval [start, end], the hit at
    // eventTime).
    static void RecordCollision(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t index, const CollisionEventRecord& record,
        float start, float end, float eventTime, bool keepEvent = true);
    // Main thread, after the job: with the collision module's messages on, the update's
    // collision events sorted by collider and messaged to both sides.
    void DeliverCollisionEvents();
    // "OnParticleTrigger" when a callback list holds live particles.
    void DeliverTriggerLists();
    // An event's particles into target, advanced by the time since the event; nothing
    // when none are asked for or they would be dead already. Runs in the parent's job.
    static void EmitFromSubEmitterEvent(ParticleSystem& target, const SubEmitterEmitEvent& event);
    // The same as EmitFromSubEmitterEvent for each of count events in turn, made as one
    // emission: the storage grown once, the spawn frames worked out four events at a
    // time, the new particles initialised and passed through the modules in one pass.
    // One event at a time still for a target placed by a shape (its placement runs on
    // from emission to emission) or pushed by a force drawn per frame (a draw for each
    // group of four of an emission), and when an event needs sub-steps of its own (its
    // time since the event at least one sub-step).
    static void EmitFromSubEmitterEvents(ParticleSystem& target, const SubEmitterEmitEvent* const* events, size_t count);
    // What a target's particles take over from parent particle i by the inherit bits.
    static void FillInheritedValues(SubEmitterEmitEvent& event, const ParticleArrays& particles, size_t i, int32_t inheritFlags);
    static void EmitParticles(ParticleSystemUpdateData& data, uint64_t spreadCount, uint64_t count, float cycleTime, float dt, float timeOffset);
    // One emission of EmitParticleRuns: count particles at emitter with the inherited
    // velocity; with overrides, the initial module takes that event's overrides for them
    // (else it keeps its own). Without an emitter (and so without a shape) the particles
    // start at origin along axis, the emitter's point (0, 0, 0) and direction (0, 0, 1)
    // worked out by the caller.
    struct EmitRun
    {
        const Matrix4x4f* emitter = nullptr;
        Vector3f origin = Vector3f(0.0f, 0.0f, 0.0f);
        Vector3f axis = Vector3f(0.0f, 0.0f, 1.0f);
        // Set when axis is already the unit start direction the emission makes of it.
        bool axisNormalized = false;
        Vector3f velocity = Vector3f(0.0f, 0.0f, 0.0f);
        const SubEmitterEmitEvent* overrides = nullptr;
        uint64_t count = 0;
    };
    // EmitParticles for several emissions that follow each other at once, each run in
    // turn under the particle limit (count becomes what was granted): the storage grows
    // once, each run's particles are initialised in turn and the module passes run over
    // all of them. With more than one run the shape module must be off and dt 0 (the
    // sub-emitter form); false then, with storage and generators as before the call,
    // when a new particle is dead at birth, for which one run at a time would differ.
    static bool EmitParticleRuns(ParticleSystemUpdateData& data, EmitRun* runs, size_t runCount, uint64_t spreadCount, float cycleTime, float dt,
        float timeOffset);
    // Closed-form catch-up (flags bit 1): an emission is recorded instead of made, kept
    // under the particle limit with its timing (nothing when no room is left)...
    static void QueueReplayEmission(ParticleSystemUpdateData& data, uint64_t spreadCount, uint64_t count, float cycleTime, float span);
    // ...and the recorded emissions rebuild the storage from index 0: each particle at
    // its age, carried along its start velocity and the gravity, the dead killed.
    static void SimulateProcedural(ParticleSystemUpdateData& data);
    // The length of the sub-steps that divide a step (flags bit 0: fixed steps).
    static float ComputeSubStepLength(float step, uint32_t flags, bool useUnscaledTime);
    // The start delay drawn for a seed (the first float of the seed's generator).
    static float DrawStartDelay(const ParticleSystemSettings& settings);

    // The frame's stages and callbacks -------------------------------------------
    static void UpdateStage();
    // The update stage with the frame's delta times (UpdateStage passes the time
    // manager's): schedules one job per listed system.
    static void RunUpdateStage(float deltaTime, float unscaledDeltaTime);
    static void EndOfFrame();
    static void EndOfFrameStage() { EndOfFrame(); }
    static void UpdateAfterSceneLoad();
    // Moves every listed system's drawing matrices to its transform's latest pose.
    static void RefreshLateTransforms();
    // The particle renderers' render-preparation callback for the visible ones: the
    // late transform refresh, then their geometry preparation with the same arguments.
    static void PrepareRender(RendererBase* const* renderers, size_t count, const SceneCullingParameters& parameters);
    static void SyncAllJobs();
    static void UpdateJob(void* userData);

    static void InitializeClass();
    static void CleanupClass();

    // The transform-change systems of the particles: position, rotation and scale for the
    // update stage and for the late refresh, and the hierarchy (-1 until registered).
    static int32_t s_TRSInterest;
    static int32_t s_LateTRSInterest;
    static int32_t s_HierarchyInterest;
    // A re-parented system hands its play-on-awake flag down to the systems below it.
    static void OnHierarchyChanged(const TransformAccess* transforms, uint32_t count);

private:
    friend struct ParticleSystemTestAccess;
    float GetDeltaTimeForSettings() const;

    ParticleArrays* m_Particles;
    ParticleSystemSettings* m_Settings;
    ParticleSystemState* m_State;
    ParticleSystemModules* m_Modules;
    int32_t m_RaycastQualitySeen = 0;
    int32_t m_RaycastInterval = 0;
    int32_t m_RaycastCountdown = 0;
    int32_t m_RaycastBudget = 0;
    int32_t m_ManagerIndex = -1;
    uint8_t m_JobPending = 0;
    JobWaitHandle m_UpdateJob;
};

// The list of systems that need per-frame work, the seed generator, the renderer's
// geometry fences and the frame's delta times. One instance from the class
// initialiser to the class clean-up. Main thread.
class ParticleSystemManager
{
public:
    explicit ParticleSystemManager(uint32_t seedTime);

    void Add(ParticleSystem& system);
    void Remove(ParticleSystem& system);
    // Waits for the renderer's geometry work (device fences, then job fences).
    void SyncManagerFences();
    void SetGfxFenceA(uint32_t fence) { gfxFenceA = fence; }
    void SetGfxFenceB(uint32_t fence) { gfxFenceB = fence; }
    void SetFenceA(const JobWaitHandle& fence) { fenceA = fence; }
    void SetFenceB(const JobWaitHandle& fence) { fenceB = fence; }
    // Hands every listed system's pending collision query batches back to the physics
    // that made them (3D or 2D, by the system's collision mode) and empties the lists.
    void ReleasePendingQueryBatches();
    // One xorshift128 step of the seed generator.
    uint32_t NextSeed() { return random.Get(); }

    dynamic_array<ParticleSystem*> activeSystems;
    uint32_t gfxFenceA = 0;
    uint32_t gfxFenceB = 0;
    JobWaitHandle fenceA;
    JobWaitHandle fenceB;
    Rand random;
    float frameDeltaTime = 1.0f;
    float frameUnscaledDeltaTime = 0.0f;
};

ParticleSystemManager* GetParticleSystemManagerPtr();

// Registers the ParticleSystem class (ParticleSystemRenderer registers beside it).
void RegisterParticleSystemType();
