// A particle system's sub-emitter events: the update's targets, the particles' events
// that spawn into them, kills and collisions, and the trigger and collision callbacks.

#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleLanes.h"
#include "Modules/particles/ParticleRemoval.h"
#include "Modules/particles/ParticleSystemUpdate_local.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/services/TimeManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

void ParticleSystemUpdateData::PrepareCollisionPlanes()
{
    ReleaseCollisionPlanes();
    if (system == nullptr)
        return;
    CollisionModule& collision = system->GetModules().collision;
    if (!collision.GetEnabled())
        return;
    collision.EnsureCache();
    const bool worldSpace = system->GetSettings().moveWithTransform == 1;
    collision.PreparePlanes(collisionPlanes, collisionPlaneCount, worldSpace ? nullptr : &system->GetState().worldToLocal);
}

void ParticleSystemUpdateData::PrepareTriggerColliders()
{
    triggerColliders = TriggerColliders();
    if (system != nullptr && system->GetModules().trigger.GetEnabled())
        system->GetModules().trigger.ResolveColliders(triggerColliders);
}

void ParticleSystemUpdateData::PrepareWindZones()
{
    ReleaseWindZones();
    if (system != nullptr && system->GetModules().externalForces.GetEnabled())
        ExternalForcesModule::CollectWindZones(windZones, windZoneCount, windTime);
}

void ParticleSystemUpdateData::PrepareSubEmitterTargets()
{
    ReleaseSubEmitterTargets();
    const SubModule& sub = system->GetModules().sub;
    if (!sub.GetEnabled() || sub.subEmitters.empty())
        return;
    const size_t n = sub.subEmitters.size();
    // Each scratch array stays on the stack while it needs at most 1,992 bytes.
    StackOrTempArray<ParticleSystem*> targets(n);
    StackOrTempArray<int32_t, 1993> flags(n);
    int32_t births = 0, collisions = 0, deaths = 0;
    const int32_t total = sub.GetSubEmitterSystems(targets.data(), flags.data(), births, collisions, deaths);
    if (total <= 0)
        return;
    subEmitterTargets = static_cast<SubEmitterTargetEntry*>(MallocWithLabel(sizeof(SubEmitterTargetEntry) * size_t(total), 16, kMemTempJobAlloc));
    subEmitterTargetCount = total;
    birthStart = 0;
    birthCount = births;
    collisionStart = births;
    collisionCount = collisions;
    deathStart = births + collisions;
    deathCount = deaths;
    for (int32_t i = 0; i < total; ++i)
    {
        ParticleSystem* target = targets[size_t(i)];
        new (&subEmitterTargets[i]) SubEmitterTargetEntry { flags[size_t(i)], target };
        if (target == nullptr || target == system)
        {
            // A system that emits into itself would write the particles it is walking.
            subEmitterTargets[i].target = nullptr;
            continue;
        }
        ParticleUpdateLocal::UpdateStreamRequirements(*target);
        ParticleSystemState& targetState = target->GetState();
        targetState.stopEmitting = 1;
        targetState.proceduralInvalidated = 1;
        targetState.isSubEmitterTarget = 1;
        ShapeModule& shape = target->GetModules().shape;
        if (shape.GetEnabled())
            shape.PrepareMeshSnapshot(*target, targetState.worldToLocal);
    }
}

void ParticleSystemUpdateData::ReleaseSubEmitterTargets()
{
    if (subEmitterTargets != nullptr)
        FreeWithLabel(subEmitterTargets, kMemTempJobAlloc);
    subEmitterTargets = nullptr;
    subEmitterTargetCount = 0;
    birthStart = birthCount = collisionStart = collisionCount = deathStart = deathCount = 0;
}

void ParticleSystem::FillInheritedValues(SubEmitterEmitEvent& event, const ParticleArrays& particles, size_t i, int32_t inheritFlags)
{
    if ((inheritFlags & SubEmitterData::kInheritColor) != 0)
    {
        uint8_t rgba[4];
        memcpy(rgba, &particles.color[i], sizeof(rgba));
        event.color = ColorRGBA32(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    if ((inheritFlags & SubEmitterData::kInheritSize) != 0)
    {
        const ParticleArrays::FloatStream* size = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
        event.size = particles.has3DSize ? Vector3f(size[0][i], size[1][i], size[2][i]) : Vector3f(size[0][i], size[0][i], size[0][i]);
    }
    if ((inheritFlags & SubEmitterData::kInheritRotation) != 0)
    {
        event.rotation = particles.has3DRotation ? Vector3f(particles.rotation[0][i], particles.rotation[1][i], particles.rotation[2][i])
                                                 : Vector3f(particles.rotation[2][i], particles.rotation[2][i], particles.rotation[2][i]);
        if (particles.hasAxisOfRotation)
            event.rotationAxis = Vector3f(particles.axisOfRotation[0][i], particles.axisOfRotation[1][i], particles.axisOfRotation[2][i]);
    }
    if ((inheritFlags & SubEmitterData::kInheritLifetime) != 0)
        event.lifetimeFactor = (1.0f - 0.01f * particles.agePercent[i]) / particles.invStartLifetime[i];
}

bool ParticleSystem::SpawnSubEmittersForEvent(Rand& generator, const SubEmitterTargetEntry& entry, ParticleSystemUpdateData& data,
    const ParticleArrays& particles, int kind, int32_t targetNumber, float start, float end, float eventTime, ParticleEmissionState* emission,
    size_t index)
{
    if (entry.target == nullptr)
        return false;
    const ParticleSystemSettings& targetSettings = entry.target->GetSettings();
    const EmissionModule& module = entry.target->GetModules().emission;
    int64_t rateCount = 0, burstCount = 0;
    if (kind == kSubEmitterEventBirth)
    {
        if (emission == nullptr || !module.GetEnabled())
            return false;
        // The parent's interval in the target's cycle: wrapped when it loops, else held
        // at its end.
        const float duration = targetSettings.lengthInSec;
        const auto cycleTime = [&targetSettings, duration](float t) {
            t = std::max(t, 0.0f);
            return targetSettings.looping && duration > 0.0f ? std::fmod(t, duration) : std::min(t, duration);
        };
        uint64_t rate = 0;
        const int64_t total = module.EmitOverTime(*emission, rate, cycleTime(start), cycleTime(end), duration);
        rateCount = int64_t(std::min<uint64_t>(rate, uint64_t(std::max<int64_t>(total, 0))));
        burstCount = std::max<int64_t>(total, 0) - rateCount;
    }
    else
    {
        // Collisions and deaths emit the first burst, never the rates.
        if (module.GetBurstCount() < 1)
            return false;
        burstCount = EmissionModule::EvaluateBurstCount(generator, module.GetBurst(0), eventTime);
    }
    if (rateCount <= 0 && burstCount <= 0)
        return false;

    const ParticleSystemState& state = *data.state;
    // A single event is written straight into the batch that holds it.
    const bool single = rateCount <= 0 || burstCount <= 0;
    SubEmitterEmitEvent local;
    SubEmitterEmitEvent& event = single && data.eventBatch != nullptr ? data.eventBatch->Append(*entry.target) : local;
    event.position = Vector3f(particles.position[0][index], particles.position[1][index], particles.position[2][index]);
    event.velocity = Vector3f(particles.velocity[0][index] + particles.animatedVelocity[0][index],
        particles.velocity[1][index] + particles.animatedVelocity[1][index], particles.velocity[2][index] + particles.animatedVelocity[2][index]);
    if (data.settings->moveWithTransform != 1)
    {
        event.position = state.localToWorld.MultiplyPoint3(event.position);
        event.velocity = state.localToWorld.MultiplyVector3(event.velocity);
    }
    FillInheritedValues(event, particles, index, entry.inheritFlags);
    event.targetIndex = targetNumber;
    event.randomSeed = particles.randomSeed[index];
    event.timeSinceEvent = state.accumulatedTime;
    event.duration = end - start;
    event.time = eventTime;
    const auto emit = [&data, &entry, &local](const SubEmitterEmitEvent& e) {
        if (&e != &local)
            return;
        if (data.eventBatch != nullptr)
            data.eventBatch->Add(*entry.target, e);
        else
            EmitFromSubEmitterEvent(*entry.target, e);
    };
    // The rate emission takes a copy of the generator and the burst the generator
    // itself; a target never hands an event's generator back, so both start from the
    // same state.
    if (rateCount > 0)
    {
        // The rate particles spread over the parent's interval as the emission state
        // left them.
        event.random = generator;
        event.count = rateCount;
        event.spreadCount = rateCount;
        event.spacing = emission->m_ParticleSpacing;
        event.phase = emission->m_ToEmitAccumulated;
        emit(event);
    }
    if (burstCount > 0)
    {
        event.random = generator;
        event.count = burstCount;
        event.spreadCount = 0;
        emit(event);
    }
    return true;
}

void ParticleSystem::KillParticle(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t index, size_t& count)
{
    if (index >= count)
        return;
    const ParticleSystemState& state = *data.state;
    for (int32_t t = 0; t < data.deathCount; ++t)
    {
        Rand generator;
        generator.InitState(particles.randomSeed[index] + state.emissionState.m_Random.GetSeed());
        SpawnSubEmittersForEvent(generator, data.subEmitterTargets[data.deathStart + t], data, particles, kSubEmitterEventDeath, data.deathStart + t,
            0.0f, 0.0f, 1.0f, nullptr, index);
    }
    if (index + 1 != count)
        particles.CopyParticle(index, count - 1);
    --count;
}

void ParticleSystem::RecordCollision(ParticleSystemUpdateData& data, ParticleArrays& particles, size_t index, const CollisionEventRecord& record,
    float start, float end, float eventTime, bool keepEvent)
{
    if (particles.collisionEventsOn && keepEvent)
        particles.collisionEvents.push_back(record);
    const ParticleSystemState& state = *data.state;
    for (int32_t t = 0; t < data.collisionCount; ++t)
    {
        Rand generator;
        generator.InitState(particles.randomSeed[index] + state.emissionState.m_Random.GetSeed());
        SpawnSubEmittersForEvent(generator, data.subEmitterTargets[data.collisionStart + t], data, particles, kSubEmitterEventCollision,
            data.collisionStart + t, start, end, eventTime, nullptr, index);
    }
}

void ParticleSystem::DeliverTriggerLists()
{
    if (!m_Modules->trigger.GetEnabled())
        return;
    // Later steps of the frame may have killed and moved particles: entries past the
    // live particles name nobody any more.
    const int32_t live = int32_t(std::min<size_t>(m_Particles->GetParticleCount(), size_t(INT32_MAX)));
    for (int32_t type = 0; type < 4; ++type)
    {
        dynamic_array<int32_t>& list = m_Particles->triggerLists[type];
        list.resize_uninitialized(size_t(std::remove_if(list.begin(), list.end(), [live](int32_t i) { return i < 0 || i >= live; }) - list.begin()));
    }
    // Every frame of an enabled module, listed particles or not: a script counting its
    // callbacks, or waiting for its lists to become empty, hears each update.
    SendTriggerMessage(*this, *m_Particles);
}

void ParticleSystem::DeliverCollisionEvents()
{
    dynamic_array<CollisionEventRecord>& events = m_Particles->collisionEvents;
    const CollisionModule& collision = m_Modules->collision;
    if (events.empty() || !collision.GetEnabled() || !collision.collisionMessages)
        return;
    std::sort(events.begin(), events.end(), [](const CollisionEventRecord& a, const CollisionEventRecord& b) { return a.colliderID < b.colliderID; });
    SendCollisionMessages(*this, events);
}

namespace
{

// The sub-step that carries an event's new particles over the time since the event,
// before an old event lengthens it (SubEmitterEventStep): the fixed step of the clock the
// target runs on.
float SubEmitterFixedStep(bool useUnscaledTime)
{
    if (IsWorldPlaying())
        if (TimeManager* time = GetTimeManagerPtr())
            return useUnscaledTime ? time->GetFixedClock().m_UnscaledDeltaTime : time->GetFixedDeltaTime();
    return 0.02f;
}

float SubEmitterEventStep(float fixedStep, float timeSinceEvent, float lengthInSec)
{
    if (timeSinceEvent > 10.0f && fixedStep <= 1.0f)
        return std::min(lengthInSec, 1.0f);
    if (timeSinceEvent > 5.0f && fixedStep <= 0.2f)
        return std::min(lengthInSec, 0.2f);
    return fixedStep;
}

bool SubEmitterEventNeedsSteps(float step, float timeSinceEvent)
{
    return step > 0.0001f && timeSinceEvent >= step;
}

// Where an event's particles start in the target's simulation space (scaled by its
// emitter scale) and the parent velocity they inherit, in that space too.
void SubEmitterSpawnFrame(const ParticleSystemState& state, const ParticleSystemSettings& settings, const SubEmitterEmitEvent& event, Matrix4x4f& spawn,
    Vector3f& velocity)
{
    // The new particles leave along the parent's motion, turned by the target's own rotation.
    const float speed = Magnitude(event.velocity);
    const Vector3f direction = speed > 0.00001f ? event.velocity / speed : Vector3f(0.0f, 0.0f, 0.0f);
    const float e = std::fabs(Dot(direction, Vector3f(0.0f, 0.0f, 1.0f)));
    const Vector3f up = Vector3f(0.0f, 0.0f, 1.0f) * (1.0f - e) + Vector3f(0.0f, 1.0f, 0.0f) * e;
    Matrix3x3f look;
    if (!LookRotationToMatrix(direction, up, look))
        look = Matrix3x3f::identity;
    look *= state.localRotation;
    spawn = Matrix4x4f(look);
    spawn.SetPosition(event.position);
    velocity = event.velocity;
    if (settings.moveWithTransform != 1)
    {
        Matrix4x4f local;
        MultiplyMatrices3x4(state.worldToLocal, spawn, local);
        spawn = local;
        velocity = state.worldToLocal.MultiplyVector3(velocity);
    }
    spawn.Scale(state.emitterScale);
}

// SubEmitterSpawnFrame for four events at once, down to what a shapeless emission
// reads of the matrix: the spawn origin (the matrix times the point (0, 0, 0)) and axis
// (times the direction (0, 0, 1), made unit as the start values make it). Lane for lane
// the same operations in the same order, so each lane equals the one-event form bit for
// bit, the zero products included.
void SubEmitterSpawnAxes4(const ParticleSystemState& state, bool worldSpace, const SubEmitterEmitEvent* const events[4], Vector3f origins[4],
    Vector3f axes[4], Vector3f velocities[4])
{
    using namespace ParticleLanes;
    alignas(16) float in[6][4];
    for (int k = 0; k < 4; ++k)
    {
        for (int c = 0; c < 3; ++c)
        {
            in[c][k] = events[k]->velocity[c];
            in[3 + c][k] = events[k]->position[c];
        }
    }
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 epsilon = _mm_set1_ps(Vector3f::epsilon);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const auto squaredLength = [](const Lanes3& v) { return _mm_add_ps(_mm_add_ps(_mm_mul_ps(v.x, v.x), _mm_mul_ps(v.y, v.y)), _mm_mul_ps(v.z, v.z)); };
    const auto divide = [](const Lanes3& v, __m128 s) { return Lanes3 { _mm_div_ps(v.x, s), _mm_div_ps(v.y, s), _mm_div_ps(v.z, s) }; };
    const auto select = [](__m128 mask, const Lanes3& yes, const Lanes3& no) {
        return Lanes3 { Select(mask, yes.x, no.x), Select(mask, yes.y, no.y), Select(mask, yes.z, no.z) };
    };
    const Lanes3 velocity { _mm_load_ps(in[0]), _mm_load_ps(in[1]), _mm_load_ps(in[2]) };
    const Lanes3 position { _mm_load_ps(in[3]), _mm_load_ps(in[4]), _mm_load_ps(in[5]) };

    const __m128 speed = _mm_sqrt_ps(squaredLength(velocity));
    const Lanes3 none { zero, zero, zero };
    const Lanes3 direction = select(_mm_cmpgt_ps(speed, epsilon), divide(velocity, speed), none);
    const __m128 e = _mm_andnot_ps(signBit, _mm_add_ps(_mm_add_ps(_mm_mul_ps(direction.x, zero), _mm_mul_ps(direction.y, zero)), _mm_mul_ps(direction.z, one)));
    const __m128 rest = _mm_sub_ps(one, e);
    const Lanes3 up { _mm_add_ps(_mm_mul_ps(zero, rest), _mm_mul_ps(zero, e)), _mm_add_ps(_mm_mul_ps(zero, rest), _mm_mul_ps(one, e)),
        _mm_add_ps(_mm_mul_ps(one, rest), _mm_mul_ps(zero, e)) };

    // The look rotation, the identity where it cannot be formed.
    const __m128 viewLength = _mm_sqrt_ps(squaredLength(direction));
    const Lanes3 z = divide(direction, viewLength);
    const Lanes3 unscaledX = Cross(up, z);
    const __m128 rightLength = _mm_sqrt_ps(squaredLength(unscaledX));
    const Lanes3 x = divide(unscaledX, rightLength);
    const Lanes3 y = Cross(z, x);
    const __m128 formed = _mm_andnot_ps(_mm_cmpgt_ps(_mm_andnot_ps(signBit, _mm_sub_ps(squaredLength(y), one)), _mm_set1_ps(1e-6f)),
        _mm_and_ps(_mm_cmpnlt_ps(viewLength, epsilon), _mm_cmpnlt_ps(rightLength, epsilon)));
    const Lanes3 look[3] = { select(formed, x, Lanes3 { one, zero, zero }), select(formed, y, Lanes3 { zero, one, zero }),
        select(formed, z, Lanes3 { zero, zero, one }) };

    // Times the target's rotation, column by column; the position is the fourth column.
    const Matrix3x3f& rotation = state.localRotation;
    Lanes3 columns[4];
    for (int c = 0; c < 3; ++c)
        columns[c] = Combine(look[0], _mm_set1_ps(rotation.Get(0, c)), look[1], _mm_set1_ps(rotation.Get(1, c)), look[2], _mm_set1_ps(rotation.Get(2, c)));
    columns[3] = position;
    Lanes3 turnedVelocity = velocity;
    if (!worldSpace)
    {
        // worldToLocal times the spawn matrix (3x4), and times the velocity.
        const Matrix4x4f& w = state.worldToLocal;
        const auto rows = [&w](const Lanes3& v) {
            __m128 out[3];
            for (int r = 0; r < 3; ++r)
                out[r] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(w.Get(r, 0)), v.x), _mm_mul_ps(_mm_set1_ps(w.Get(r, 1)), v.y)),
                    _mm_mul_ps(_mm_set1_ps(w.Get(r, 2)), v.z));
            return Lanes3 { out[0], out[1], out[2] };
        };
        for (Lanes3& column : columns)
            column = rows(column);
        columns[3] = Lanes3 { _mm_add_ps(columns[3].x, _mm_set1_ps(w.Get(0, 3))), _mm_add_ps(columns[3].y, _mm_set1_ps(w.Get(1, 3))),
            _mm_add_ps(columns[3].z, _mm_set1_ps(w.Get(2, 3))) };
        turnedVelocity = rows(velocity);
    }
    for (int c = 0; c < 3; ++c)
        columns[c] = Scale(columns[c], _mm_set1_ps(state.emitterScale[c]));
    // The point (0, 0, 0) and the direction (0, 0, 1) through the matrix.
    const Lanes3 origin = Add(Combine(columns[0], zero, columns[1], zero, columns[2], zero), columns[3]);
    const Lanes3 direction3 = Combine(columns[0], zero, columns[1], zero, columns[2], one);
    // And that direction made unit, as the start values make it.
    const __m128 axisSquared = squaredLength(direction3);
    const Lanes3 axis = select(_mm_cmpgt_ps(axisSquared, _mm_set1_ps(1e-30f)), Scale(direction3, _mm_div_ps(one, _mm_sqrt_ps(axisSquared))), none);
    alignas(16) float out[9][4];
    const Lanes3* results[3] = { &origin, &axis, &turnedVelocity };
    for (int i = 0; i < 3; ++i)
    {
        _mm_store_ps(out[3 * i], results[i]->x);
        _mm_store_ps(out[3 * i + 1], results[i]->y);
        _mm_store_ps(out[3 * i + 2], results[i]->z);
    }
    for (int k = 0; k < 4; ++k)
    {
        origins[k] = Vector3f(out[0][k], out[1][k], out[2][k]);
        axes[k] = Vector3f(out[3][k], out[4][k], out[5][k]);
        velocities[k] = Vector3f(out[6][k], out[7][k], out[8][k]);
    }
}

void ResetEmitOverrides(InitialModule& initial)
{
    initial.SetEmitOverrides(ColorRGBA32(255, 255, 255, 255), Vector3f(1.0f, 1.0f, 1.0f), Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f), 0,
        1.0f);
}

} // namespace

void ParticleSystem::EmitFromSubEmitterEvent(ParticleSystem& target, const SubEmitterEmitEvent& event)
{
    ParticleSystemModules& modules = *target.m_Modules;
    const ParticleSystemSettings& settings = *target.m_Settings;
    ParticleSystemState& state = *target.m_State;
    if (event.count <= 0 || !(event.timeSinceEvent < modules.initial.startLifetime.GetScalar()))
        return;
    ParticleSystemUpdateData data;
    data.system = &target;
    data.settings = target.m_Settings;
    data.state = target.m_State;
    Matrix4x4f spawn;
    SubEmitterSpawnFrame(state, settings, event, spawn, data.spawnVelocity);
    data.spawnMatrix = &spawn;
    const float step = SubEmitterEventStep(SubEmitterFixedStep(settings.useUnscaledTime != 0), event.timeSinceEvent, settings.lengthInSec);

    ParticleArrays& particles = *target.m_Particles;
    const size_t first = particles.GetParticleCount();
    modules.initial.SetEmitOverrides(event.color, event.size, event.rotation, event.rotationAxis, int32_t(event.randomSeed), event.lifetimeFactor);
    // Spread over the parent's step as the event's timing gives.
    ParticleEmissionState timing;
    timing.m_ParticleSpacing = event.spacing;
    timing.m_ToEmitAccumulated = event.phase;
    data.spawnTiming = &timing;
    const uint64_t spread = uint64_t(std::clamp<int64_t>(event.spreadCount, 0, event.count));
    EmitParticles(data, spread, uint64_t(event.count), state.playbackTime, spread != 0 ? event.duration : 0.0f, 0.0f);
    ResetEmitOverrides(modules.initial);
    if (SubEmitterEventNeedsSteps(step, event.timeSinceEvent))
    {
        // The catch-up steps are the new particles' own: their trails take a point at
        // each (the target's trail clock stands, that time has passed for the target
        // already), and modules reading sizes in the step see theirs.
        const bool sizesDuringStep = target.NeedsSizesDuringStep();
        float remaining = event.timeSinceEvent;
        while (remaining >= step && particles.GetParticleCount() > first)
        {
            ParticleUpdateLocal::SimulateSubStep(target, data, first, step);
            ParticleUpdateLocal::RecordTrailPoints(target, first, 0.0f);
            if (sizesDuringStep)
                ParticleUpdateLocal::UpdateSizes(target, first, particles.GetParticleCount());
            remaining -= step;
        }
    }
    // No step of the target need follow (a script's Simulate of the spawning system):
    // its new particles are drawn at their sizes now.
    if (!target.NeedsSizesDuringStep())
        ParticleUpdateLocal::UpdateSizes(target, first, particles.GetParticleCount());
}

void ParticleSystem::EmitFromSubEmitterEvents(ParticleSystem& target, const SubEmitterEmitEvent* const* events, size_t count)
{
    ParticleSystemModules& modules = *target.m_Modules;
    const ParticleSystemSettings& settings = *target.m_Settings;
    ParticleSystemState& state = *target.m_State;
    const auto oneByOne = [&]() {
        for (size_t i = 0; i < count; ++i)
            EmitFromSubEmitterEvent(target, *events[i]);
    };
    // A shape places each emission's particles from its own running state, a force
    // drawn per frame draws once for each group of four of an emission, and an event's
    // sub-steps move only its own particles: those stay one event at a time.
    if (count < 2 || modules.shape.GetEnabled() || (modules.force.GetEnabled() && modules.force.randomizePerFrame))
        return oneByOne();
    const float lifetimeLimit = modules.initial.startLifetime.GetScalar();
    const float fixedStep = SubEmitterFixedStep(settings.useUnscaledTime != 0);
    size_t emitted = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const SubEmitterEmitEvent& event = *events[i];
        if (event.count <= 0 || !(event.timeSinceEvent < lifetimeLimit))
            continue;
        if (SubEmitterEventNeedsSteps(SubEmitterEventStep(fixedStep, event.timeSinceEvent, settings.lengthInSec), event.timeSinceEvent))
            return oneByOne();
        // An event spread over its step has timing of its own.
        if (event.spreadCount > 0 && event.duration != 0.0f)
            return oneByOne();
        ++emitted;
    }
    if (emitted == 0)
        return;
    dynamic_array<EmitRun> runs(kMemTempAlloc);
    runs.resize_uninitialized(emitted);
    for (size_t i = 0, r = 0; i < count; ++i)
    {
        const SubEmitterEmitEvent& event = *events[i];
        if (event.count <= 0 || !(event.timeSinceEvent < lifetimeLimit))
            continue;
        runs[r].emitter = nullptr;
        runs[r].overrides = &event;
        runs[r].count = uint64_t(event.count);
        ++r;
    }
    // The spawn frames four at a time, the last group filled up with its last event.
    const bool worldSpace = settings.moveWithTransform == 1;
    for (size_t r = 0; r < emitted; r += 4)
    {
        const SubEmitterEmitEvent* group[4];
        for (size_t k = 0; k < 4; ++k)
            group[k] = runs[std::min(r + k, emitted - 1)].overrides;
        Vector3f origins[4], axes[4], velocities[4];
        SubEmitterSpawnAxes4(state, worldSpace, group, origins, axes, velocities);
        for (size_t k = 0; k < 4 && r + k < emitted; ++k)
        {
            runs[r + k].origin = origins[k];
            runs[r + k].axis = axes[k];
            runs[r + k].axisNormalized = true;
            runs[r + k].velocity = velocities[k];
        }
    }
    ParticleSystemUpdateData data;
    data.system = &target;
    data.settings = target.m_Settings;
    data.state = target.m_State;
    const size_t first = target.m_Particles->GetParticleCount();
    const bool done = EmitParticleRuns(data, runs.data(), emitted, 0, state.playbackTime, 0.0f, 0.0f);
    ResetEmitOverrides(modules.initial);
    if (!done)
        return oneByOne();
    if (!target.NeedsSizesDuringStep())
        ParticleUpdateLocal::UpdateSizes(target, first, target.m_Particles->GetParticleCount());
}

SubEmitterEventBatch::SubEmitterEventBatch(ParticleSystemUpdateData& data)
    : m_Data(data)
    , m_Outer(data.eventBatch)
{
    data.eventBatch = this;
}

SubEmitterEventBatch::~SubEmitterEventBatch()
{
    Flush();
    m_Data.eventBatch = m_Outer;
}

void SubEmitterEventBatch::Add(ParticleSystem& target, const SubEmitterEmitEvent& event)
{
    Append(target) = event;
}

SubEmitterEmitEvent& SubEmitterEventBatch::Append(ParticleSystem& target)
{
    if (m_Count == kCapacity)
        Flush();
    m_Targets[m_Count] = &target;
    // Default-initialised (the members' own defaults, no zeroing of the whole record first).
    return *new (&Events()[m_Count++]) SubEmitterEmitEvent;
}

void SubEmitterEventBatch::Flush()
{
    // Each target takes its events in their order; targets are separate systems, so the
    // order between them does not matter.
    const SubEmitterEmitEvent* picked[kCapacity];
    for (size_t i = 0; i < m_Count; ++i)
    {
        ParticleSystem* target = m_Targets[i];
        if (target == nullptr)
            continue;
        size_t n = 0;
        for (size_t j = i; j < m_Count; ++j)
        {
            if (m_Targets[j] != target)
                continue;
            picked[n++] = &Events()[j];
            m_Targets[j] = nullptr;
        }
        ParticleSystem::EmitFromSubEmitterEvents(*target, picked, n);
    }
    m_Count = 0;
}
