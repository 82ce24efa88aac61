// A particle system's simulation step: the streams its modules need, the sub-steps
// that move, age, collide and trigger its particles, and the emission of a step.

#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleRemoval.h"
#include "Modules/particles/ParticleSystemUpdate_local.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/cameras/CullResults.h"
#include "Runtime/cameras/LightCulling.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/renderers/SceneNodes.h"
#include "Runtime/services/TimeManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Turns the enabled modules and the renderer's wishes into per-particle streams. UpdateSystem
// calls it ahead of the sub-steps, so the module passes find the streams they write to. Wishes for
// 3D rotation and 3D size are gathered first and settled at the end, since several modules can ask
// for the same one.
void ParticleUpdateLocal::UpdateStreamRequirements(ParticleSystem& system)
{
    ParticleArrays& particles = system.GetParticleArrays();
    const ParticleSystemModules& modules = system.GetModules();
    const ParticleSystemState& state = system.GetState();
    bool wants3DRotation = false;
    bool wants3DSize = false;
    if (const ParticleSystemRenderer* renderer = system.GetRenderer())
        if (renderer->m_RenderMode == kParticleRenderMesh)
            particles.EnsureAxisOfRotation();
    if (modules.initial.rotation3D)
        wants3DRotation = true;
    if (modules.initial.size3D)
        wants3DSize = true;
    if (modules.shape.GetEnabled() && modules.shape.alignToDirection)
        wants3DRotation = true;
    if (modules.rotation.GetEnabled())
    {
        wants3DRotation = wants3DRotation || modules.rotation.separateAxes;
        particles.EnsureAngularVelocity();
    }
    if (modules.rotationBySpeed.GetEnabled())
    {
        wants3DRotation = wants3DRotation || modules.rotationBySpeed.separateAxes;
        particles.EnsureAngularVelocity();
    }
    if (modules.size.GetEnabled())
    {
        wants3DSize = wants3DSize || modules.size.separateAxes;
        particles.EnsureCurrentSize();
    }
    if (modules.sizeBySpeed.GetEnabled())
    {
        wants3DSize = wants3DSize || modules.sizeBySpeed.separateAxes;
        particles.EnsureCurrentSize();
    }
    if (modules.inheritVelocity.GetEnabled() && modules.inheritVelocity.NeedsInheritedVelocityStream())
        particles.EnsureInheritedVelocity();
    if (modules.noise.GetEnabled())
    {
        if (const ParticleSystemRenderer* renderer = system.GetRenderer())
        {
            if (renderer->m_UsesNoiseAccumulatedStream)
                particles.EnsureNoiseStreamA();
            if (renderer->m_UsesNoiseLatestStream)
                particles.EnsureNoiseStreamB();
        }
        // Size noise changes the drawn size, so it needs the current size stream even when both
        // size modules are off.
        if (modules.noise.sizeAmount.GetScalar() > 0.0f)
        {
            particles.EnsureNoiseStreamB();
            particles.EnsureCurrentSize();
        }
    }
    const MinMaxCurve& speedModifier = modules.velocity.speedModifier;
    // A constant modifier of exactly 1 would change nothing, so it gets no stream and
    // AgeAndIntegrate takes its branch without the multiplication. A constant 0.5, or a modifier
    // in another mode, gets one.
    if (modules.velocity.GetEnabled() && !(speedModifier.GetMode() == kMinMaxCurveConstant && speedModifier.GetScalar() == 1.0f))
        particles.EnsureVelocityScale();
    // The point history itself comes with the trail geometry; the flag tells whether it
    // is wanted.
    particles.hasTrailHistory = modules.trail.GetEnabled() && modules.trail.mode == TrailModule::kModeParticles ? 1 : 0;
    if (modules.lights.GetEnabled())
        particles.EnsureLightBits();
    if (modules.customData.GetEnabled())
        for (int stream = 0; stream < CustomDataModule::kStreamCount; ++stream)
            if (modules.customData.mode[stream] != CustomDataModule::kModeDisabled)
                particles.EnsureCustomData(stream);
    if (modules.trail.GetEnabled() && modules.trail.mode == TrailModule::kModeRibbon)
        particles.EnsureTrailStream();
    // The first two birth targets keep the fraction each particle owes them.
    if (modules.sub.GetEnabled())
    {
        // Counts birth entries that have a target; entries of another type or with emitter 0 add
        // nothing. Three birth targets and one death target give 3, which is then held to
        // kMaxEmitAccumulators. With no births the accumulator count stays as it was.
        int births = 0;
        for (const SubEmitterData& entry : modules.sub.subEmitters)
            births += entry.type == SubModule::kBirth && entry.emitter != 0 ? 1 : 0;
        if (births > 0)
            particles.SetEmitAccumulatorCount(std::min(births, ParticleArrays::kMaxEmitAccumulators));
    }
    if (wants3DRotation)
        particles.Ensure3DRotation();
    if (wants3DSize)
        particles.Ensure3DSize();
    // A 3D stream is given up when no module asked for it in this call and the state's own flag
    // does not claim it either. Dropping it on the module settings alone would take it from
    // particles for which the state still wants three axes.
    if (!wants3DSize && !state.uses3DSize && particles.has3DSize)
        particles.Disable3DSize();
    if (!wants3DRotation && !state.uses3DRotation && particles.has3DRotation)
        particles.Disable3DRotation();
}

namespace
{

// The start of each step's module pass over particles first..end: the animated velocity
// and, while a rotation module adds its share, the angular velocity start at 0, so what
// the modules give is this step's alone.
void ClearStepVelocities(ParticleSystem& system, size_t first, size_t end)
{
    ParticleArrays& particles = system.GetParticleArrays();
    // The range is cut to the live count, so a caller may pass an end that lies past the last
    // particle.
    end = std::min(end, particles.GetParticleCount());
    if (first >= end)
        return;
    for (int c = 0; c < 3; ++c)
        std::fill(particles.animatedVelocity[c].data() + first, particles.animatedVelocity[c].data() + end, 0.0f);
    const ParticleSystemModules& modules = system.GetModules();
    // With both rotation modules off nothing would refill the angular velocity, so it is left as
    // it stands: IntegrateRotation applies it whenever the stream exists, and the particles go on
    // turning at that rate.
    if (!particles.hasAngularVelocity || !(modules.rotation.GetEnabled() || modules.rotationBySpeed.GetEnabled()))
        return;
    // Without 3D rotation the single angle is kept on axis 2, so the other two axes are skipped.
    for (int a = particles.has3DRotation ? 0 : 2; a < 3; ++a)
        std::fill(particles.angularVelocity[a].data() + first, particles.angularVelocity[a].data() + end, 0.0f);
}

// New particles first..end leave at the start speed drawn from their seeds; a constant
// speed needs no draw.
void ApplyStartSpeed(ParticleArrays& particles, const MinMaxCurve& startSpeed, size_t start, size_t end, float normalizedTime)
{
    // On entry the velocity holds the direction given at initialisation, so multiplying it by the
    // speed yields the start velocity. Running this twice on the same particles would apply the
    // speed twice.
    if (startSpeed.GetMode() == kMinMaxCurveConstant)
    {
        const float speed = startSpeed.GetScalar();
        for (int c = 0; c < 3; ++c)
            for (size_t i = start; i < end; ++i)
                particles.velocity[c][i] *= speed;
        return;
    }
    for (size_t i = start; i < end; i += 4)
    {
        float times[4] = { normalizedTime, normalizedTime, normalizedTime, normalizedTime };
        float randoms[4], speed[4];
        // The curve is evaluated for four lanes at once. Lanes past the particle count draw 0 in
        // place of a seed, and results at or past end are thrown away below. With start 4 and end
        // 6, one group is evaluated and its first two lanes are used. The draw depends on the
        // particle's seed and a fixed purpose value, so SimulateProcedural finds the same speed
        // for the same seed.
        for (int k = 0; k < 4; ++k)
            randoms[k] = i + size_t(k) < particles.GetParticleCount() ? ParticleRandomFromSeed(particles.randomSeed[i + size_t(k)], ParticleUpdateLocal::kParticleRandomStartSpeed) : 0.0f;
        EvaluateMinMaxCurveX4(startSpeed, times, randoms, speed);
        for (size_t k = 0; k < 4 && i + k < end; ++k)
            for (int c = 0; c < 3; ++c)
                particles.velocity[c][i + k] *= speed[k];
    }
}

// The velocity-over-lifetime step of particles first..end.
void UpdateVelocity(ParticleSystem& system, size_t first, size_t end)
{
    ParticleArrays& particles = system.GetParticleArrays();
    end = std::min(end, particles.GetParticleCount());
    const VelocityModule& velocity = system.GetModules().velocity;
    if (!velocity.GetEnabled())
        return;
    const ParticleSystemState& state = system.GetState();
    // The module's vectors are given either in world space or in the emitter's space, while the
    // particles live in world space when moveWithTransform is 1. The matrix chosen here turns the
    // one into the other; UpdateForces selects its matrix the same way.
    Matrix3x3f toSimulation;
    SelectModuleSpaceMatrix(toSimulation, system.GetSettings().moveWithTransform == 1, velocity.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
        state.emitterScale);
    velocity.Update(particles, first, end, toSimulation);
}

// The noise field's step of particles first..end; only the ordinary pass scrolls it.
void UpdateNoise(ParticleSystem& system, size_t first, size_t end, float dt, const float* steps, bool advance)
{
    NoiseModule& noise = system.GetModules().noise;
    if (!noise.GetEnabled())
        return;
    const ParticleSystemSettings& settings = system.GetSettings();
    const float normalizedTime = settings.lengthInSec > 0.0f ? system.GetState().playbackTime / settings.lengthInSec : 0.0f;
    // EmitParticleRuns passes advance as false because it runs inside a sub-step whose ordinary
    // pass has already scrolled the field; a second scroll would move the noise too far in steps
    // that emit.
    noise.UpdateParticles(system.GetParticleArrays(), first, end, uint32_t(settings.randomSeed), normalizedTime, advance, dt, steps);
}

// The force-over-lifetime step of particles first..end: each with dt, or with its own
// step from steps.
void UpdateForces(ParticleSystem& system, size_t first, size_t end, float dt, const float* steps)
{
    ForceModule& force = system.GetModules().force;
    if (!force.GetEnabled())
        return;
    const ParticleSystemState& state = system.GetState();
    Matrix3x3f toSimulation;
    SelectModuleSpaceMatrix(toSimulation, system.GetSettings().moveWithTransform == 1, force.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
        state.emitterScale);
    force.Update(system.GetParticleArrays(), first, end, toSimulation, dt, steps);
}

// The wind zones' push on particles first..end, after the forces.
void UpdateExternalForces(ParticleSystem& system, const ParticleSystemUpdateData* data, size_t first, size_t end, float dt, const float* steps)
{
    const ExternalForcesModule& external = system.GetModules().externalForces;
    if (!external.GetEnabled() || data == nullptr || data->windZoneCount == 0)
        return;
    const ParticleSystemState& state = system.GetState();
    // The zones' push is worked out against the world, so particles already in world space need no
    // conversion, and those in another space get the world-to-local matrix. The bounds from the
    // state decide which zones matter, which is why RunSubSteps refreshes them between sub-steps
    // when this module is on.
    const Matrix4x4f& toSimulation = system.GetSettings().moveWithTransform == 1 ? Matrix4x4f::identity : state.worldToLocal;
    external.UpdateParticles(system.GetParticleArrays(), first, end, data->windZones, data->windZoneCount, toSimulation, state.boundsMin, state.boundsMax, dt,
        steps);
}

// The limit-velocity step of particles first..end, after the forces.
void UpdateVelocityLimit(ParticleSystem& system, size_t first, size_t end, float dt, const float* steps)
{
    const ClampVelocityModule& limit = system.GetModules().clampVelocity;
    if (!limit.GetEnabled())
        return;
    const ParticleSystemState& state = system.GetState();
    limit.UpdateParticles(system.GetParticleArrays(), first, end, system.GetSettings().moveWithTransform == 1, state.localToWorld, state.worldToLocal, dt,
        steps);
}

// The over-lifetime pass of particles first..end with one step.
void UpdateModules(ParticleSystem& system, const ParticleSystemUpdateData* data, size_t first, size_t end, float dt)
{
    // The shape's looping phases move with every step, particles or none, and while
    // the shape is off: each sub-step's emission then spreads over that step's own
    // part of the sweep, and a shape switched back on resumes where the speed took it.
    ShapeModule& shape = system.GetModules().shape;
    if (system.GetSettings().lengthInSec > 0.0f)
        shape.UpdatePhases(system.GetState().playbackTime / system.GetSettings().lengthInSec, dt);
    // The empty range is turned away here and not at the top, because the shape's phases above
    // have to move even when there is nothing to update.
    if (first >= end)
        return;
    ParticleArrays& particles = system.GetParticleArrays();
    const ParticleSystemModules& modules = system.GetModules();
    const ParticleSystemSettings& settings = system.GetSettings();
    const ParticleSystemState& state = system.GetState();
    const bool worldSpace = settings.moveWithTransform == 1;
    // The order from here on matters: the clearing comes before the modules that add their share,
    // the limit comes after the forces so that it acts on what they gave, and rotation by speed
    // follows the limit so that it sees the limited speed. EmitParticleRuns repeats this sequence
    // for new particles with a step of their own, so a module added or moved here needs the same
    // change there.
    ClearStepVelocities(system, first, end);
    modules.initial.ApplyGravity(particles, first, end, dt, state.playbackTime / settings.lengthInSec, state.worldToLocal, worldSpace);
    if (modules.rotation.GetEnabled())
        modules.rotation.Update(particles, first, end, modules.initial.randomizeRotationDirection);
    UpdateVelocity(system, first, end);
    UpdateNoise(system, first, end, dt, nullptr, true);
    if (modules.inheritVelocity.GetEnabled())
        modules.inheritVelocity.UpdateParticles(particles, first, end, state.emitterVelocity, worldSpace);
    UpdateForces(system, first, end, dt, nullptr);
    UpdateExternalForces(system, data, first, end, dt, nullptr);
    UpdateVelocityLimit(system, first, end, dt, nullptr);
    if (modules.rotationBySpeed.GetEnabled())
        modules.rotationBySpeed.UpdateParticles(particles, first, end, modules.initial.randomizeRotationDirection);
    // Last of the pass, at the ages the step started from.
    if (modules.customData.GetEnabled())
        modules.customData.UpdateParticles(particles, first, end);
}

// The cameras' light culling asks every system it sees with enabled lights for them.
void AddParticleSystemLights(void*, const SceneCullingParameters& parameters, int32_t lightType, dynamic_array<ActiveLight>& extraLights)
{
    // A culling pass without visible lists has nothing to look up, so no lights are added for it.
    if (parameters.visibleLists == nullptr)
        return;
    for (int source = 0; source < kCullSourceCount; ++source)
    {
        // A source's node span and its visible list belong together: the numbers in the list are
        // indices into that span's nodes. Either may be absent for a source, which is then passed
        // over while the others are still searched.
        const SceneNodeSpan& span = parameters.sources[source];
        const IndexList& visible = parameters.visibleLists[source];
        if (span.nodes == nullptr || visible.indices == nullptr)
            continue;
        for (uint32_t k = 0; k < visible.count; ++k)
        {
            const RendererBase* renderer = span.nodes[visible.indices[k]].renderer;
            // The renderer type is tested before the cast. The particle system is then found
            // through the renderer's game object, since the scene node knows the renderer alone.
            if (renderer == nullptr || renderer->GetRendererType() != kRendererParticleSystem)
                continue;
            const GameObject* gameObject = static_cast<const Renderer*>(renderer)->GetGameObjectPtr();
            const ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
            if (system != nullptr && system->GetModules().lights.GetEnabled())
                system->GetModules().lights.AddCulledLights(parameters, lightType, extraLights);
        }
    }
}

} // namespace

// Asking first whether the hook is registered makes repeated calls harmless: a second registration
// would have the same lights handed out twice.
void ParticleUpdateLocal::RegisterParticleLightsHook()
{
    if (!IsAdditionalLightsCallbackRegistered(AddParticleSystemLights, nullptr))
        RegisterAdditionalLightsCallback(AddParticleSystemLights, nullptr);
}

// The function and the null user data are the pair used at registration, and they identify the
// entry to take out.
void ParticleUpdateLocal::UnregisterParticleLightsHook()
{
    UnregisterAdditionalLightsCallback(AddParticleSystemLights, nullptr);
}

namespace
{

// Per-particle trails record and expire their points; in any other case an existing
// history is emptied.
void UpdateTrailHistory(ParticleSystem& system, float dt, size_t first = 0)
{
    TrailModule& trail = system.GetModules().trail;
    ParticleArrays& particles = system.GetParticleArrays();
    if (trail.GetEnabled() && trail.mode == TrailModule::kModeParticles)
    {
        const ParticleSystemState& state = system.GetState();
        // Points need turning into world space when the trail is kept there but the particles are
        // not. If the system already simulates in world space its positions can be recorded as
        // they are, so no matrix is passed.
        const bool toWorld = trail.worldSpace && system.GetSettings().moveWithTransform != 1;
        trail.UpdateHistory(particles, first, dt, toWorld ? &state.localToWorld : nullptr);
    }
    else if (particles.trailHistory.Exists())
    {
        // Points left over from an earlier setting would otherwise join up with new ones if
        // per-particle trails were switched on again. The vertex count goes to 0 along with them,
        // as there is no longer any geometry to count.
        particles.trailHistory.ClearAll();
        particles.trailVertexCount = 0;
    }
}

// The current sizes of every particle.
void UpdateParticleSizes(ParticleSystem& system)
{
    ParticleUpdateLocal::UpdateSizes(system, 0, system.GetParticleArrays().GetParticleCount());
}

// Two ways to give the step: with dts, particle i uses dts[i - first], so the array starts at the
// range's first particle and not at particle 0; with null they all use dt. Sub-steps pass null,
// and emission passes the part of the step that each new particle has lived.
void IntegrateRotation(ParticleArrays& particles, size_t first, size_t end, const float* dts, float dt)
{
    if (!particles.hasAngularVelocity)
        return;
    const int firstAxis = particles.has3DRotation ? 0 : 2;
    for (int a = firstAxis; a < 3; ++a)
        for (size_t i = first; i < end; ++i)
            particles.rotation[a][i] += particles.angularVelocity[a][i] * (dts != nullptr ? dts[i - first] : dt);
}

// Ages and moves particles first..count by dt, then removes the dead ones.
void AgeAndIntegrate(ParticleSystem& system, size_t first, float dt, ParticleKillContext& kill)
{
    ParticleArrays& particles = system.GetParticleArrays();
    size_t count = particles.GetParticleCount();
    float* age = particles.agePercent.data();
    const float* inverse = particles.invStartLifetime.data();
    // Age is kept in percent of the lifetime. With a lifetime of 2 seconds the inverse is 0.5, so
    // a step of 0.1 adds 0.5 * 100 * 0.1 = 5 percent. A particle at exactly 100 still counts as
    // alive; the cap lies just above 100, so a dead one passes the test for more than 100 while
    // its age stops growing.
    for (size_t i = first; i < count; ++i)
        age[i] = std::min(age[i] + inverse[i] * 100.0f * dt, 100.00001f);
    // Per-particle trails that outlive their particles keep the dead ones while their
    // points fade, standing where they died.
    const TrailModule& trail = system.GetModules().trail;
    const bool keepWithTrail = trail.GetEnabled() && trail.mode == TrailModule::kModeParticles && !trail.dieWithParticles;
    if (keepWithTrail)
    {
        // The dead particles that are kept went through this step's module pass like the others
        // and may have gained velocity from gravity or forces. Both velocities are therefore
        // zeroed in each step, and before the positions are integrated, or the end of the trail
        // would drift.
        for (size_t i = first; i < count; ++i)
        {
            if (!(age[i] > 100.0f))
                continue;
            for (int c = 0; c < 3; ++c)
            {
                particles.velocity[c][i] = 0.0f;
                particles.animatedVelocity[c][i] = 0.0f;
            }
        }
    }
    for (int c = 0; c < 3; ++c)
    {
        float* position = particles.position[c].data();
        const float* velocity = particles.velocity[c].data();
        const float* animated = particles.animatedVelocity[c].data();
        // The velocity scale multiplies the displacement and leaves the stored velocities alone,
        // so modules that read the velocity in the next step see it unscaled.
        if (particles.hasVelocityScale)
        {
            const float* scale = particles.velocityScale.data();
            for (size_t i = first; i < count; ++i)
                position[i] += (velocity[i] + animated[i]) * dt * scale[i];
        }
        else
        {
            for (size_t i = first; i < count; ++i)
                position[i] += (velocity[i] + animated[i]) * dt;
        }
    }
    // Removal works from a multiple of 4, so first is rounded down to the start of its group: 6
    // becomes 4.
    RemoveDeadParticles(count, keepWithTrail, kill, particles, first & ~size_t(3), nullptr);
    // Rotation follows the removal so that no work goes into removed particles. The count is read
    // again because the removal may have lowered it.
    IntegrateRotation(particles, first, particles.GetParticleCount(), nullptr, dt);
}

// A contact's collision sub-emitters and, with a collider, its event for scripts.
void OnParticleContact(void* userData, ParticleArrays& particles, const ParticleContact& contact)
{
    CollisionEventRecord record;
    FillCollisionEventRecord(record, contact.point, contact.normal, contact.velocity, contact.collider, contact.receiver);
    // The user data is the update data that CollideParticles hands to ApplyResponse along with
    // this function, so the cast and that call have to change together. The last argument asks for
    // a script event only if the contact has a collider.
    ParticleSystem::RecordCollision(*static_cast<ParticleSystemUpdateData*>(userData), particles, contact.particle, record, 0.0f, 0.0f,
        contact.normalizedAge, contact.collider != 0);
}

// The collision step of particles first..count after their integration.
void CollideParticles(ParticleSystem& system, ParticleSystemUpdateData& data, size_t first, float dt)
{
    CollisionModule& collision = system.GetModules().collision;
    ParticleArrays& particles = system.GetParticleArrays();
    const size_t count = particles.GetParticleCount();
    if (!collision.GetEnabled() || first >= count)
        return;
    // The script setting may have changed since the last step; the streams are switched only when
    // their state differs from it, not in each step.
    if ((particles.collisionEventsOn != 0) != (collision.collisionMessages != 0))
        particles.SetEmitBitsAndCollisionEvents(collision.collisionMessages != 0);
    dynamic_array<ParticleCollisionRecord> records(kMemTempAlloc);
    // A first guess at the number of contacts: 32 at most, fewer for small systems. The list grows
    // beyond it if more particles hit something.
    records.reserve(std::min<size_t>(count, 32));
    ParticleSystemState& state = system.GetState();
    const bool worldSpace = system.GetSettings().moveWithTransform == 1;
    if (collision.type == 0)
        collision.CollidePlanes(data.collisionPlanes, data.collisionPlaneCount, particles, first, records);
    else
    {
        // The 3D or the 2D world, when its module is part of the player.
        CollisionWorldStep step;
        step.raycasts = collision.collisionMode == 0 ? GetRaycastModule() : nullptr;
        step.physics2D = collision.collisionMode == 1 ? GetPhysics2DModule() : nullptr;
        step.localToWorld = worldSpace ? nullptr : &state.localToWorld;
        step.worldToLocal = worldSpace ? nullptr : &state.worldToLocal;
        // This is the address of the one budget that UpdateSystem sets per update, so the
        // sub-steps of a long update share it and do not each start with a full one. The start
        // position also lives in the state and so outlasts the sub-step.
        step.queryBudget = &state.stepRaycastBudget;
        step.nextQueryStart = &state.nextRaycastStart;
        step.forces = &state.collisionForces;
        step.stepLength = dt;
        collision.CollideWorld(records, particles, first, step);
    }
    if (records.empty())
        return;
    // Contacts are gathered first and answered here in one go, so the collision search runs over
    // particles that no response has changed yet. The step length is passed for world collisions
    // that use the cache; planes and uncached collisions get 0.
    collision.ApplyResponse(records, particles, worldSpace ? nullptr : &state.localToWorld, OnParticleContact, &data,
        collision.type == 1 && collision.UsesCache() ? dt : 0.0f);
}

// The trigger pass of particles first..count after their collisions.
void TriggerParticles(ParticleSystem& system, ParticleSystemUpdateData& data, size_t first, float dt)
{
    const TriggerModule& trigger = system.GetModules().trigger;
    if (!trigger.GetEnabled())
        return;
    TriggerPassContext context;
    context.colliders = &data.triggerColliders;
    // A physics interface is fetched only if the update collected colliders of its dimension. With
    // none of them the pointer stays null, and that half of the test has nothing to work on.
    context.raycasts = data.triggerColliders.count3D != 0 ? GetRaycastModule() : nullptr;
    context.physics2D = data.triggerColliders.count2D != 0 ? GetPhysics2DModule() : nullptr;
    context.localToWorld = system.GetSettings().moveWithTransform == 1 ? nullptr : &system.GetState().localToWorld;
    trigger.TestParticles(system.GetParticleArrays(), first, dt, context);
}

} // namespace

ParticleKillContext ParticleUpdateLocal::s_PlainKill;

// The way in for code outside this source to the trail recording above. When per-particle trails
// are off it empties the whole history, whatever first is.
void ParticleUpdateLocal::RecordTrailPoints(ParticleSystem& system, size_t first, float dt)
{
    UpdateTrailHistory(system, dt, first);
}

void ParticleUpdateLocal::UpdateSizes(ParticleSystem& system, size_t first, size_t end)
{
    ParticleArrays& particles = system.GetParticleArrays();
    const ParticleSystemModules& modules = system.GetModules();
    if (modules.size.GetEnabled())
        modules.size.UpdateSizes(particles, first, end);
    // The flag passed to a later module tells it whether an earlier one has already written
    // current sizes in this pass, so size by speed and then noise can build on that result.
    // Calling them in another order would make the flags untrue.
    if (modules.sizeBySpeed.GetEnabled())
        modules.sizeBySpeed.UpdateSizes(particles, first, end, modules.size.GetEnabled());
    if (modules.noise.GetEnabled())
        modules.noise.ApplySizeNoise(particles, modules.size.GetEnabled() || modules.sizeBySpeed.GetEnabled(), first, end);
}

// One step for the particles from first on. The modules settle the velocities, integration uses
// them to age and move the particles, collisions then correct the new positions, and triggers are
// tested on the corrected ones. Particles can be removed along the way, so the count is not
// carried over from one stage to the next but read again.
void ParticleUpdateLocal::SimulateSubStep(ParticleSystem& system, ParticleSystemUpdateData& data, size_t first, float dt, ParticleKillContext& kill)
{
    UpdateModules(system, &data, first, system.GetParticleArrays().GetParticleCount(), dt);
    AgeAndIntegrate(system, first, dt, kill);
    CollideParticles(system, data, first, dt);
    TriggerParticles(system, data, first, dt);
}

namespace
{

// A dying particle emits into the update's death targets first.
class DeathEventKill final : public ParticleKillContext
{
public:
    // Keeps a reference and no copy, so the update data must outlive this object. RunSubSteps
    // makes one on the stack for a single sub-step.
    explicit DeathEventKill(ParticleSystemUpdateData& data) : m_Data(data) {}
    void KillParticle(ParticleArrays& particles, size_t index, size_t& liveCount) override
    {
        // Killing goes through the system with the update data at hand, which is where the death
        // targets are found. The live count is passed on by reference, so the caller sees it
        // shrink.
        ParticleSystem::KillParticle(m_Data, particles, index, liveCount);
    }

private:
    ParticleSystemUpdateData& m_Data;
};
} // namespace

// With bit 1 of the flags the length is the fixed time step, or 0.02 when the world is not playing
// or there is no time manager, and step itself is ignored. An update shorter than that may then
// run no sub-step at all; its time waits in accumulatedTime for a later update.
float ParticleSystem::ComputeSubStepLength(float step, uint32_t flags, bool useUnscaledTime)
{
    const TimeManager* time = GetTimeManagerPtr();
    if ((flags & 1u) != 0)
    {
        if (IsWorldPlaying() && time != nullptr)
            return useUnscaledTime ? time->GetFixedClock().m_UnscaledDeltaTime : time->GetFixedDeltaTime();
        return 0.02f;
    }
    const float maximum = time != nullptr ? time->GetMaximumParticleDeltaTime() : 0.03f;
    // A long step is cut into equal parts no longer than the maximum, leaving no short remainder.
    // A step of 0.1 with a maximum of 0.03 needs ceil(3.33) = 4 parts of 0.025 each. A maximum of
    // 0 or less turns the splitting off.
    if (maximum > 0.0f && step > maximum)
        return step / std::ceil(step / maximum);
    return step;
}

// One update of a system. The emitter's velocity is found first, because emission by distance and
// inherited velocity read it; the streams are made ready next; then the time is added to the
// backlog and worked off in sub-steps. Sizes, lights and bounds come last, since they describe
// where the particles ended up. A system that is not playing still has its events cleared and its
// streams adjusted, but takes no step.
void ParticleSystem::UpdateSystem(ParticleSystemUpdateData& data, uint32_t flags, int32_t raycastBudget, float dt)
{
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    // Rounds the budget up to a multiple of 4: 10 becomes 12, 12 stays 12 and 0 stays 0. The sum
    // is done in 64 bits so that adding 3 to a budget near the int limit cannot overflow.
    state.stepRaycastBudget = (int64_t(raycastBudget) + 3) & ~int64_t(3);
    if (state.firstUpdatePending)
    {
        // Starting from the present position makes the first movement zero; otherwise the emitter
        // would seem to have jumped here from wherever the old value lay, and would pass on a huge
        // velocity. The start delay is drawn only if the system's clocks are still at 0, so one
        // that has already been advanced does not wait again.
        state.previousPosition = ParticleUpdateLocal::EmitterPosition(state);
        if (state.playbackTime == 0.0f && state.cullTime == 0.0)
            state.startDelayRemaining = DrawStartDelay(settings);
        state.firstUpdatePending = 0;
    }
    // With a tiny dt the divisions below would blow small movements up into large velocities, so
    // the previous emitter velocity is kept.
    if (state.playState == 1 && dt > 0.0001f)
    {
        const Vector3f moved = ParticleUpdateLocal::EmitterPosition(state) - state.previousPosition;
        // The body's velocity is taken as given, and only the emitter's movement beyond the body's
        // is derived from positions. If the body has velocity 10 and moved 1.0 in 0.1 seconds
        // while the emitter moved 1.2, the result is 10 + 0.2 / 0.1 = 12.
        if (state.rigidbodyVelocityValid)
            state.emitterVelocity = state.rigidbodyVelocity + (moved - (state.rigidbodyPosition - state.rigidbodyPreviousPosition)) / dt;
        else
            state.emitterVelocity = moved / dt;
    }
    // Emptied once per update and not per sub-step, so the list gathers the contacts of all
    // sub-steps.
    ClearEventList(system.m_Particles->collisionEvents);
    ParticleUpdateLocal::UpdateStreamRequirements(system);
    // A negative simulation speed counts as 0. In the ordinary mode the sub-step is then 0 as
    // well, and the test below ends the update before any time is added.
    const float step = dt * std::max(0.0f, settings.simulationSpeed);
    const float subStep = ComputeSubStepLength(step, flags, settings.useUnscaledTime != 0);
    if (subStep < 0.00001f || state.playState != 1)
        return;
    // Added to what the previous update left over, so time shorter than one sub-step is not lost.
    state.accumulatedTime += step;
    const EmissionModule& emission = system.m_Modules->emission;
    if (!state.stopEmitting && emission.GetEnabled() && emission.GetRateOverDistance().GetScalar() > 0.0f)
    {
        // The cycle time that the backlog will have reached once it is worked off. With a length
        // of 5, a playback time of 4.8 and 0.5 seconds pending, a looping system gets 0.3 and a
        // non-looping one is held at 5.
        float t = state.playbackTime + state.accumulatedTime;
        t = settings.looping ? std::fmod(t, settings.lengthInSec) : std::min(t, settings.lengthInSec);
        const uint64_t count = emission.EmitOverDistance(state.emissionState, state.emitterVelocity, state.playbackTime, t, step, settings.lengthInSec);
        // Emission by distance runs once per update, ahead of the sub-steps. The count is passed
        // as the spread count too, so all of these particles are spread along the whole step.
        EmitParticles(data, count, count, t, step, 0.0f);
    }
    RunSubSteps(data, flags, subStep);
    // The sub-steps have only aged the replay records; the particles themselves are now built from
    // those records.
    if ((flags & 2u) != 0)
        SimulateProcedural(data);
    // Replayed emissions take no steps: their trails record once for the update.
    if ((flags & 2u) != 0)
        UpdateTrailHistory(system, step);
    // Worked out even if the sub-steps already did so, because the particles have since aged and
    // new ones may have been born.
    UpdateParticleSizes(system);
    // The light bookkeeping recycles every light and hands them out again from the
    // particles as they are: once after the last sub-step gives what each sub-step's
    // turn would leave.
    if (system.m_Modules->lights.GetEnabled())
    {
        system.m_Modules->lights.Update(system, *system.m_Particles);
    }
    system.UpdateBounds();
}

// Either output may be null when the caller does not need it. The colours start as a raw copy of
// the stored ones, so ColorRGBA32 has to stay four bytes like the uint32_t it is copied from.
// Colour by speed works on what colour over lifetime left. The frames are not touched when the uv
// module is off, so the caller has to give them a starting value.
void ParticleSystem::ComputeRenderColors(const ParticleArrays& particles, const ParticleSystemModules& modules, ColorRGBA32* colors, float* frames)
{
    if (colors != nullptr)
    {
        std::memcpy(static_cast<void*>(colors), particles.color.data(), sizeof(uint32_t) * particles.GetParticleCount());
        if (modules.color.GetEnabled())
            modules.color.ApplyToColors(particles, colors);
        if (modules.colorBySpeed.GetEnabled())
            modules.colorBySpeed.ApplyToColors(particles, colors);
    }
    if (frames != nullptr && modules.uv.GetEnabled())
        modules.uv.UpdateFrames(particles, frames);
}

// Names the modules that read current sizes inside a sub-step. If none of them applies, sizes are
// computed once at the end of the update, which saves a pass per sub-step. A new module that reads
// sizes during the step has to be added here, or it would work with sizes from the last update.
bool ParticleSystem::NeedsSizesDuringStep() const
{
    const ParticleSystemModules& modules = *m_Modules;
    if (modules.clampVelocity.GetEnabled() && modules.clampVelocity.drag.GetScalar() != 0.0f && modules.clampVelocity.multiplyDragByParticleSize)
        return true;
    if (modules.collision.GetEnabled() || modules.trigger.GetEnabled())
        return true;
    if (modules.lights.GetEnabled() && modules.lights.sizeAffectsRange)
        return true;
    if (modules.trail.GetEnabled() && modules.trail.sizeAffectsLifetime)
        return true;
    return modules.sub.GetEnabled() && modules.sub.InheritsSize();
}

// Works off accumulatedTime in steps: the clock advances, the particles already alive are
// simulated, and then the step's new ones are emitted. The order keeps new particles out of the
// step they are born in; EmitParticleRuns gives them their own share of it. Less than one step of
// time stays behind for the next update.
void ParticleSystem::RunSubSteps(ParticleSystemUpdateData& data, uint32_t flags, float subStep)
{
    // Replay mode: the recorded emissions age, nothing is simulated step by step.
    const bool replay = (flags & 2u) != 0;
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    const EmissionModule& emission = system.m_Modules->emission;
    const float base = subStep;
    // Read once before the loop, so the clock's movement during this update does not change the
    // answer: a start delay is counted down only in an update that began at playback time 0.
    const bool cycleStarted = state.playbackTime != 0.0f;
    const bool sizesDuringStep = !replay && system.NeedsSizesDuringStep();
    float s = subStep;
    while (state.accumulatedTime >= s)
    {
        // A large backlog is worked off in coarser steps. With 12 seconds pending, a base of 0.02
        // and a cycle of 5 seconds, the step becomes 1 and stays 1 until 5 seconds are left, as a
        // step of 1 is too large for the 0.2 branch; then the base returns. A backlog of 8 goes
        // straight to 0.2. The coarse step is held to one cycle, because AdvanceCycleTime takes
        // off a single cycle per call.
        if (state.accumulatedTime > 10.0f && s <= 1.0f)
            s = std::min(settings.lengthInSec, 1.0f);
        else if (state.accumulatedTime > 5.0f && s <= 0.2f)
            s = std::min(settings.lengthInSec, 0.2f);
        else if (state.accumulatedTime <= 5.0f)
            s = base;
        // Far beyond what float steps resolve, a step no longer lowers the backlog:
        // the rest is dropped instead of stepping forever.
        if (!(state.accumulatedTime - s < state.accumulatedTime))
        {
            // A backlog of a billion seconds is such a case: floats of that size lie 64 apart, so
            // taking 1 away gives the same number again.
            state.accumulatedTime = 0.0f;
            break;
        }
        // Kept because EmitOverTime needs the cycle time from both before and after the step.
        const float before = state.playbackTime;
        // The cycle clock stands still until the delay has run out. The exact comparison with 0
        // works because the countdown below ends in std::max with 0.
        if (state.startDelayRemaining == 0.0f)
            settings.AdvanceCycleTime(state, s);
        // AdvanceCycleTime holds a non-looping clock at exactly lengthInSec, so the comparison is
        // met in the step that reaches the end. The stopEmitting test leaves a system alone that
        // has already stopped.
        if (!settings.looping && !state.stopEmitting && state.playbackTime >= settings.lengthInSec)
            system.Stop(1);
        if (data.subStepTrace != nullptr)
            data.subStepTrace->push_back(s);
        if (replay)
        {
            // The age gathered here becomes the batch's elapsed time when SimulateProcedural
            // rebuilds the particles.
            for (ParticleEmitReplay& record : state.emitReplayList)
                record.baseAge += s;
        }
        else
        {
            // Modules that read sizes during the step see those of its particles now.
            if (sizesDuringStep)
                UpdateParticleSizes(system);
            if (data.deathCount > 0)
            {
                // The step's deaths (and collisions) spawn together, before the births.
                SubEmitterEventBatch batch(data);
                DeathEventKill kill(data);
                ParticleUpdateLocal::SimulateSubStep(system, data, 0, s, kill);
            }
            else
                ParticleUpdateLocal::SimulateSubStep(system, data, 0, s);
            // Trails record with each step, before the step's emission: a particle born
            // now has its first point at the next step. A long update (a script's
            // Simulate) otherwise leaves each particle one point where it stands.
            UpdateTrailHistory(system, s);
            // Runs after the step's deaths, so the count read here covers the particles left. They
            // have all lived the full step, so no steps of their own are passed; those born in
            // this step are handled in EmitParticleRuns.
            if (system.m_Modules->sub.GetEnabled())
                system.m_Modules->sub.EmitFromBirthSubEmitters(data, *system.m_Particles, 0, system.m_Particles->GetParticleCount(), s);
        }
        if (!state.stopEmitting)
        {
            float span = s;
            if (!cycleStarted && state.startDelayRemaining > 0.0f)
            {
                // The step in which the delay ends emits only for the part after it. With a delay
                // of 0.03 and steps of 0.02, the first step leaves 0.01 and a span of 0; the
                // second brings the delay to 0 and has a span of 0.01.
                const float delay = state.startDelayRemaining;
                state.startDelayRemaining = std::max(0.0f, delay - s);
                span = std::max(0.0f, s - delay);
            }
            if (span > 0.0f && emission.GetEnabled())
            {
                // EmitOverTime fills this in: how many of the total are to be spread over the
                // step. The rest are treated as born at its end.
                uint64_t spread = 0;
                const int64_t total = emission.EmitOverTime(state.emissionState, spread, before, state.playbackTime, settings.lengthInSec);
                // The number of steps still to come after this one, as the backlog has not yet
                // been reduced: 0.06 pending with steps of 0.02 gives 2. The emitter already
                // stands where the whole update ends, so new particles are set back by that many
                // steps of its movement.
                const float offset = std::max(state.accumulatedTime / s - 1.0f, 0.0f);
                if (total > 0 && replay)
                    QueueReplayEmission(data, spread, uint64_t(total), state.playbackTime, span);
                else if (total > 0)
                    EmitParticles(data, spread, uint64_t(total), state.playbackTime, span, offset);
            }
        }
        // Taken off only after the emission, whose offset counts on the current step still being
        // in the backlog.
        state.accumulatedTime -= s;
        // External forces find their zones by the system's bounds: the next sub-step
        // sees where the particles are now.
        if (!replay && state.accumulatedTime >= s && system.m_Modules->externalForces.GetEnabled())
            system.UpdateBounds();
    }
}

void ParticleSystem::QueueReplayEmission(ParticleSystemUpdateData& data, uint64_t spreadCount, uint64_t count, float cycleTime, float span)
{
    ParticleSystemState& state = *data.state;
    uint64_t queued = 0;
    // The records stand for particles that do not exist as such yet, so the limit is checked
    // against their sum. With a maximum of 1000 and 990 queued, a request for 25 is cut to 10.
    // Negative counts and a negative maximum are taken as 0, which keeps the unsigned sums from
    // wrapping.
    for (const ParticleEmitReplay& record : state.emitReplayList)
        queued += uint64_t(std::max(record.particleCount, 0));
    const uint64_t limit = uint64_t(std::max(data.system->m_Modules->initial.maxNumParticles, 0));
    const uint64_t room = limit > queued ? limit - queued : 0;
    count = std::min(count, room);
    if (count == 0)
        return;
    ParticleEmitReplay record;
    record.emissionTime = cycleTime;
    record.baseAge = 0.0f;
    record.particleCount = int32_t(count);
    record.firstIndex = state.emissionState.m_ToEmitAccumulated;
    record.spacedCount = spreadCount;
    // In the emission state the spacing is a share of the step; multiplied by the span it becomes
    // seconds. The record has to carry seconds because it is read in later updates, when the
    // length of this step is no longer known.
    record.spacing = state.emissionState.m_ParticleSpacing * span;
    state.emitReplayList.push_back(record);
}

// Rebuilds all particles from the replay records: start values again from each record, then
// position and velocity in closed form from the age. The positions of the last update play no
// part, so the cost does not depend on how much time has passed. Runs after RunSubSteps has aged
// the records.
void ParticleSystem::SimulateProcedural(ParticleSystemUpdateData& data)
{
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    ParticleSystemModules& modules = *system.m_Modules;
    ParticleArrays& particles = *system.m_Particles;
    dynamic_array<ParticleEmitReplay>& records = state.emitReplayList;
    if (records.empty())
        return;
    const bool worldSpace = settings.moveWithTransform == 1;
    // Gravity is a world vector, so for particles outside world space it is turned into the
    // emitter's space once here and not per particle.
    Vector3f gravity = modules.initial.GetGravity() * modules.initial.gravityModifier.GetScalar();
    if (!worldSpace)
        gravity = state.worldToLocal.MultiplyVector3(gravity);

    size_t total = 0;
    for (const ParticleEmitReplay& record : records)
        total += size_t(std::max(record.particleCount, 0));
    // Rounded up to a multiple of 32 with at least three slots to spare, which is as far as a
    // group of four can reach past the last particle. A total of 10 reserves 32, and a total of 30
    // reserves 64.
    particles.Reserve((total + 3 + 31) & ~size_t(31));
    particles.Resize(total);
    // Particles that do not live in world space are placed relative to the emitter, so its matrix
    // is the identity and its velocity is zero for them.
    const Matrix4x4f& emitter = worldSpace ? state.emitterMatrix : Matrix4x4f::identity;
    const Vector3f emitterVelocity = worldSpace ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
    const Vector3f origin = emitter.MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f));
    const Vector3f direction = emitter.MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f));
    // Each record's particles and the time their start values were taken at.
    struct Span
    {
        size_t first, end;
        float normalizedTime;
    };
    StackOrTempArray<Span> spans(records.size());
    size_t spanCount = 0;
    size_t running = 0;
    // The loop has no step of its own: r moves on only when a record is kept.
    for (size_t r = 0; r < records.size();)
    {
        const ParticleEmitReplay& record = records[r];
        InitialModule::OffsetBatch batch;
        batch.elapsed = record.baseAge;
        batch.firstIndex = record.firstIndex;
        batch.spacing = record.spacing;
        batch.count = size_t(std::max(record.particleCount, 0));
        batch.spacedCount = record.spacedCount;
        const float normalizedTime = record.emissionTime / settings.lengthInSec;
        const size_t first = running;
        modules.initial.InitializeParticlesWithOffsets(particles, running, batch, normalizedTime, origin, direction, emitterVelocity);
        if (running == first)
        {
            // A record whose particles have all outlived their lifetime is done.
            records[r] = records.back();
            // The last record has taken the finished one's place, which avoids shifting the list
            // but does not keep its order. As r stays where it is, that record is handled in the
            // next turn.
            records.pop_back();
            continue;
        }
        spans[spanCount++] = Span { first, running, normalizedTime };
        ++r;
    }
    // Cut back to the particles actually written, because those past their lifetime were left out
    // above and total was only an upper bound.
    particles.Resize(running);
    if (modules.shape.GetEnabled() && running > 0)
        modules.shape.Emit(particles, 0, running, emitter, state.shapeScale, 0.0f, 0.0f, running, true);
    if (modules.lights.GetEnabled() && running > 0)
        modules.lights.OnParticlesEmitted(particles, 0, running);

    // Each particle along its start velocity and the gravity over its age.
    for (size_t n = 0; n < spanCount; ++n)
    {
        const Span& span = spans[n];
        for (size_t i = span.first; i < span.end; i += 4)
        {
            const float times[4] = { span.normalizedTime, span.normalizedTime, span.normalizedTime, span.normalizedTime };
            float randoms[4] = {}, speed[4];
            for (size_t k = 0; k < 4 && i + k < span.end; ++k)
                randoms[k] = ParticleRandomFromSeed(particles.randomSeed[i + k], ParticleUpdateLocal::kParticleRandomStartSpeed);
            EvaluateMinMaxCurveX4(modules.initial.startSpeed, times, randoms, speed);
            for (size_t k = 0; k < 4 && i + k < span.end; ++k)
            {
                const size_t p = i + k;
                // Turns the percentage back into seconds: 25 percent of a 2 second lifetime is
                // 0.25 / 0.5 = 0.5 seconds.
                const float age = particles.agePercent[p] * 0.01f / particles.invStartLifetime[p];
                for (int c = 0; c < 3; ++c)
                {
                    const float v = particles.velocity[c][p] * speed[k];
                    // The closed form for constant acceleration. A start velocity of 4 and gravity
                    // of -10 after 0.5 seconds give a displacement of 2 - 1.25 = 0.75 and a
                    // velocity of -1. The position is the start position from the shape, so this
                    // must run exactly once per rebuild.
                    particles.position[c][p] += v * age + 0.5f * gravity[c] * age * age;
                    particles.velocity[c][p] = v + gravity[c] * age;
                }
            }
        }
    }
    // The dead, found from each group's last slot back to its first.
    size_t count = particles.GetParticleCount();
    SubEmitterEventBatch batch(data);
    for (size_t group = 0; group < count; group += 4)
    {
        for (size_t k = std::min<size_t>(group + 4, count); k-- > group;)
        {
            if (particles.agePercent[k] > 100.0f)
            {
                KillParticle(data, particles, k, count);
                // After a kill the count is lower and slot k may hold another particle, which
                // could be dead too. The group is therefore searched again from its last live
                // slot; if the count has dropped to the group's start, the inner loop ends.
                k = std::min<size_t>(group + 4, count);
            }
        }
    }
    // Flushed here and not left to the end of the scope, so the deaths have spawned before the
    // arrays shrink and the modules below run.
    batch.Flush();
    particles.Resize(count);
    // These modules act over the particle's whole age at once instead of step by step. They come
    // after the removal, so they run over survivors alone.
    if (modules.rotation.GetEnabled())
        modules.rotation.IntegrateOverAge(particles, modules.initial.randomizeRotationDirection);
    if (modules.velocity.GetEnabled())
    {
        Matrix3x3f toSimulation;
        SelectModuleSpaceMatrix(toSimulation, settings.moveWithTransform == 1, modules.velocity.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
            state.emitterScale);
        modules.velocity.UpdateProcedural(particles, toSimulation);
    }
    if (modules.force.GetEnabled())
    {
        Matrix3x3f toSimulation;
        SelectModuleSpaceMatrix(toSimulation, settings.moveWithTransform == 1, modules.force.inWorldSpace != 0, state.localToWorld, state.worldToLocal,
            state.emitterScale);
        modules.force.IntegrateOverAge(particles, toSimulation);
    }
}

void ParticleSystem::EmitParticles(ParticleSystemUpdateData& data, uint64_t spreadCount, uint64_t count, float cycleTime, float dt, float timeOffset)
{
    if (count == 0)
        return;
    const ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    // An event's particles start at the parent particle, with its velocity to inherit.
    EmitRun run;
    // An event's matrix takes precedence. Otherwise particles in local space start from the
    // identity, and the other modes use the emitter's matrix. The emitter's velocity is handed on
    // in world space alone, as particles in the emitter's space already move along with it.
    run.emitter = data.spawnMatrix != nullptr ? data.spawnMatrix : settings.moveWithTransform == 0 ? &Matrix4x4f::identity : &state.emitterMatrix;
    run.velocity = data.spawnMatrix != nullptr ? data.spawnVelocity : settings.moveWithTransform == 1 ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
    run.count = count;
    EmitParticleRuns(data, &run, 1, spreadCount, cycleTime, dt, timeOffset);
}

// Emits several runs as one block of new particles. On return the run counts hold what was really
// allotted under the particle limit. False is returned only with more than one run, when a new
// particle is already past its lifetime: the particle count and the initial module's random
// generator are then put back, so the caller can emit the runs one at a time from the same
// starting point.
bool ParticleSystem::EmitParticleRuns(ParticleSystemUpdateData& data, EmitRun* runs, size_t runCount, uint64_t spreadCount, float cycleTime, float dt,
    float timeOffset)
{
    ParticleSystem& system = *data.system;
    ParticleSystemState& state = *data.state;
    const ParticleSystemSettings& settings = *data.settings;
    ParticleSystemModules& modules = *system.m_Modules;
    ParticleArrays& particles = *system.m_Particles;
    uint64_t total = 0;
    // The sum stops at the largest value instead of wrapping round, since a wrapped sum could come
    // out small or even 0 and lose the emission.
    for (size_t r = 0; r < runCount; ++r)
        total += std::min(runs[r].count, UINT64_MAX - total);
    if (total == 0)
        return true;
    const size_t countBefore = particles.GetParticleCount();
    const Rand4 generatorBefore = modules.initial.m_Random;
    size_t requested = size_t(std::min<uint64_t>(total, uint64_t(SIZE_MAX)));
    size_t oldCount = 0;
    // The request is passed by reference and read back as the number granted. The new particles
    // are written from start, which can lie past oldCount and leave a gap that the calls at the
    // end close.
    const size_t start = particles.BeginAddParticles(requested, oldCount, modules.initial.maxNumParticles);
    size_t added = requested;
    // The granted room goes to the runs in order: two runs of 10 with 14 granted become 10 and 4.
    // Later runs can end up with 0 and are skipped below.
    for (size_t r = 0, left = added; r < runCount; ++r)
    {
        runs[r].count = std::min<uint64_t>(runs[r].count, left);
        left -= size_t(runs[r].count);
    }
    if (added != 0)
    {
        const size_t end = start + added;
        const bool worldSpace = settings.moveWithTransform == 1;
        const float normalizedTime = cycleTime / settings.lengthInSec;
        // Particles leave the emitter's origin along its z axis, unless the shape places
        // them; emission from code puts them all at the shape's current phase. Without a
        // shape, all runs are initialised in one pass.
        const bool placedByShape = modules.shape.GetEnabled();
        const ParticleEmissionState& timing = data.spawnTiming != nullptr ? *data.spawnTiming : state.emissionState;
        InitialModule::EmitSpan oneSpan;
        dynamic_array<InitialModule::EmitSpan> manySpans(kMemTempAlloc);
        if (!placedByShape && runCount > 1)
            manySpans.resize_uninitialized(runCount);
        InitialModule::EmitSpan* spans = runCount > 1 ? manySpans.data() : &oneSpan;
        size_t spanCount = 0;
        // The runs lie one after the other from start on, and the position advances by each run's
        // count even when the body skips an empty run.
        for (size_t r = 0, first = start; r < runCount; first += size_t(runs[r].count), ++r)
        {
            if (runs[r].count == 0)
                continue;
            // With a shape, each run is initialised and placed before the next one, so one span is
            // reused; without it the spans are gathered for a single call after the loop.
            InitialModule::EmitSpan& span = placedByShape ? oneSpan : spans[spanCount++];
            span.first = first;
            span.end = first + size_t(runs[r].count);
            const Matrix4x4f* emitter = runs[r].emitter;
            // A run without a matrix brings its origin and axis directly. The shape is not applied
            // to such a run, so its particles stay at that origin.
            span.position = emitter != nullptr ? emitter->MultiplyPoint3(Vector3f(0.0f, 0.0f, 0.0f)) : runs[r].origin;
            span.direction = emitter != nullptr ? emitter->MultiplyVector3(Vector3f(0.0f, 0.0f, 1.0f)) : runs[r].axis;
            span.directionNormalized = emitter == nullptr && runs[r].axisNormalized;
            // An event's own values take the place of those set on the initial module, so runs
            // from different parent particles can differ in colour, size, rotation and lifetime
            // within one call.
            const SubEmitterEmitEvent* e = runs[r].overrides;
            const InitialModule& initial = modules.initial;
            span.color = e != nullptr ? e->color : initial.m_EmitColor;
            span.sizeScale = e != nullptr ? e->size : initial.m_EmitSizeScale;
            span.rotation = e != nullptr ? e->rotation : initial.m_EmitRotation;
            span.rotationAxis = e != nullptr ? e->rotationAxis : initial.m_EmitRotationAxis;
            span.lifetimeScale = e != nullptr ? e->lifetimeFactor : initial.m_EmitLifetimeScale;
            span.ribbonGroup = e != nullptr ? int32_t(e->randomSeed) : initial.m_EmitRibbonGroup;
            if (placedByShape)
            {
                modules.initial.InitializeParticleSpans(particles, &span, 1, normalizedTime);
                if (emitter != nullptr)
                {
                    const float spacing = dt > 0.0f ? timing.m_ParticleSpacing : 0.0f;
                    modules.shape.Emit(particles, span.first, span.end, *emitter, state.shapeScale, spacing, timing.m_ToEmitAccumulated,
                        size_t(runs[r].count), true);
                }
            }
        }
        if (!placedByShape)
            modules.initial.InitializeParticleSpans(particles, spans, spanCount, normalizedTime);
        // Start speed, then the inherited emitter velocity. A sub-emitter event's
        // particles inherit the parent particle's velocity (already turned into this
        // system's space) whatever the space: the event is emitted as in world space.
        ApplyStartSpeed(particles, modules.initial.startSpeed, start, end, normalizedTime);
        if (modules.inheritVelocity.GetEnabled())
            for (size_t r = 0, first = start; r < runCount; first += size_t(runs[r].count), ++r)
                modules.inheritVelocity.ApplyAtBirth(particles, first, first + size_t(runs[r].count), runs[r].velocity,
                    worldSpace || data.spawnMatrix != nullptr || runs[r].overrides != nullptr);

        // Each spread particle has lived part of the step: the modules act on it for that
        // part, then it ages and moves by it.
        const float interval = timing.m_ParticleSpacing;
        const float phase = timing.m_ToEmitAccumulated;
        StackOrTempArray<float> livedShares(added);
        StackOrTempArray<float> ownSteps(added);
        for (size_t k = 0; k < added; ++k)
        {
            // The share of the step a particle has already lived. With a spacing of 0.25 and a
            // phase of 0.5, the first four get 0.125, 0.375, 0.625 and 0.875; with dt 0.02 the
            // first has lived 0.0025 seconds. Particles from spreadCount on get 0, as they are
            // born at the step's end.
            livedShares[k] = k < spreadCount ? std::min(1.0f, std::max(0.0f, (float(k) + phase) * interval)) : 0.0f;
            ownSteps[k] = dt * livedShares[k];
        }
        // Without spread particles every one has lived the same share, so the gravity
        // takes one call.
        if (spreadCount == 0)
            modules.initial.ApplyGravity(particles, start, end, dt * 0.0f, normalizedTime, state.worldToLocal, worldSpace);
        else
            for (size_t k = 0; k < added; ++k)
                modules.initial.ApplyGravity(particles, start + k, start + k + 1, ownSteps[k], normalizedTime, state.worldToLocal, worldSpace);
        // The same module sequence as in UpdateModules, but each particle takes its own step: dt
        // is 0 and ownSteps[k] belongs to particle start + k. It has to come after the start speed
        // and the velocity taken over at birth, since the limit and rotation by speed work on the
        // complete velocity.
        ClearStepVelocities(system, start, end);
        if (modules.rotation.GetEnabled())
            modules.rotation.Update(particles, start, end, modules.initial.randomizeRotationDirection);
        UpdateVelocity(system, start, end);
        UpdateNoise(system, start, end, 0.0f, ownSteps.data(), false);
        if (modules.inheritVelocity.GetEnabled())
            modules.inheritVelocity.UpdateParticles(particles, start, end, state.emitterVelocity, worldSpace);
        UpdateForces(system, start, end, 0.0f, ownSteps.data());
        UpdateExternalForces(system, &data, start, end, 0.0f, ownSteps.data());
        UpdateVelocityLimit(system, start, end, 0.0f, ownSteps.data());
        if (modules.rotationBySpeed.GetEnabled())
            modules.rotationBySpeed.UpdateParticles(particles, start, end, modules.initial.randomizeRotationDirection);
        if (modules.customData.GetEnabled())
            modules.customData.UpdateParticles(particles, start, end);
        // Born earlier in a moving emitter's step, a particle lies behind the emitter.
        for (size_t r = 0, k = 0; r < runCount; ++r)
        {
            const Vector3f& emitterVelocity = runs[r].velocity;
            for (const size_t runEnd = k + size_t(runs[r].count); k < runEnd; ++k)
            {
                const size_t p = start + k;
                const float own = ownSteps[k];
                particles.agePercent[p] += 100.0f * own * particles.invStartLifetime[p];
                // The first term moves the particle back to where the emitter was at its birth,
                // the second moves it on by its own velocity since then. With an emitter velocity
                // of 10, dt 0.02, a share of 0.5 and an offset of 2 steps, the first term is -10 *
                // 2.5 * 0.02 = -0.5.
                for (int c = 0; c < 3; ++c)
                    particles.position[c][p] += -emitterVelocity[c] * (livedShares[k] + timeOffset) * dt +
                        (particles.velocity[c][p] + particles.animatedVelocity[c][p]) * own;
            }
        }
        IntegrateRotation(particles, start, end, ownSteps.data(), 0.0f);
        // The sub-step's size pass ran before these particles existed. The birth sub-emitters
        // below may inherit the size, so it has to be worked out first.
        if (system.NeedsSizesDuringStep())
            ParticleUpdateLocal::UpdateSizes(system, start, end);
        // The part of the step the new particles have lived counts for their birth
        // targets too: a target's burst at time 0 lies in it.
        if (modules.sub.GetEnabled())
            modules.sub.EmitFromBirthSubEmitters(data, particles, start, end, dt, ownSteps.data());
        // New particles that are already past their lifetime die at once, firing their
        // death sub-emitters, each run's on their own: several runs give way to one run
        // at a time then.
        for (size_t k = added; k-- > 0;)
        {
            // The search runs from the last new particle back to the first, so a particle that a
            // kill brings in from the end has already been tested.
            const size_t p = start + k;
            if (particles.agePercent[p] <= 100.0f)
                continue;
            if (runCount > 1)
            {
                // Takes the new particles away again and rewinds the random generator, so that
                // emitting the runs singly draws the same numbers as if this attempt had not been
                // made.
                particles.Resize(countBefore);
                modules.initial.m_Random = generatorBefore;
                return false;
            }
            // The kill works on a count from slot 0, gap included, so it is turned back into a
            // number of new particles afterwards.
            size_t live = start + added;
            KillParticle(data, particles, p, live);
            added = live - start;
        }
    }
    if (runCount > 1)
    {
        // One run at a time, each run's particles were written from the first multiple
        // of 4 at or after the count, and the last of them moved down into the gap
        // before it: the same turn here, before all move down in order.
        for (size_t r = 0, runStart = oldCount; r < runCount; runStart += size_t(runs[r].count), ++r)
        {
            const size_t n = size_t(runs[r].count);
            // A run that would begin at 5 would be written from 8, leaving a gap of 3, so its last
            // 3 particles move to its front. The gap can be larger than the run, hence the limit
            // to n.
            const size_t moved = std::min(((runStart + 3) & ~size_t(3)) - runStart, n);
            const size_t first = start + (runStart - oldCount);
            // Moving none or all of a run would leave its order as it is, so both cases are
            // skipped.
            if (moved != 0 && moved != n)
                particles.RotateNewParticles(first, first + n - moved, first + n);
        }
        particles.EndAddParticlesInOrder(start, oldCount, added);
    }
    else
        particles.EndAddParticles(start, oldCount, added);
    // Told after the gap is closed, because only now do the new particles have their final places
    // from oldCount on.
    if (modules.lights.GetEnabled())
        modules.lights.OnParticlesEmitted(particles, oldCount, added);
    return true;
}
