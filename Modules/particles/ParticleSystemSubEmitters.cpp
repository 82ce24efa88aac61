// A particle system's sub-emitter events: the update's targets, the particles' events
// that spawn into them, kills and collisions, and the trigger and collision callbacks.

#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleEvents.h"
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
    StackOrTempArray<ParticleSystem*> targets(n);
    StackOrTempArray<int32_t> flags(n);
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
        uint64_t rate = 0;
        const int64_t total = module.EmitOverTime(*emission, rate, start, end, targetSettings.lengthInSec);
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
    SubEmitterEmitEvent event;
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
    const auto emit = [&data, &entry](const SubEmitterEmitEvent& e) {
        if (data.eventBatch != nullptr)
            data.eventBatch->Add(*entry.target, e);
        else
            EmitFromSubEmitterEvent(*entry.target, e);
    };
    if (rateCount > 0)
    {
        event.random = generator;
        event.count = rateCount;
        emit(event);
    }
    if (burstCount > 0)
    {
        event.random = generator;
        event.count = burstCount;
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
    bool any = false;
    for (int32_t type = 0; type < 4; ++type)
    {
        dynamic_array<int32_t>& list = m_Particles->triggerLists[type];
        list.resize_uninitialized(size_t(std::remove_if(list.begin(), list.end(), [live](int32_t i) { return i < 0 || i >= live; }) - list.begin()));
        any = any || (!list.empty() && ParticleUpdateLocal::CallbackTriggerList(*m_Modules, *m_Particles, type) != nullptr);
    }
    if (any)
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

// The fixed step the new particles of an event are carried over the time since the
// event with, before it is lengthened for old events.
float SubEmitterFixedStep()
{
    if (IsWorldPlaying())
        if (TimeManager* time = GetTimeManagerPtr())
            return time->GetFixedDeltaTime();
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
    const float step = SubEmitterEventStep(SubEmitterFixedStep(), event.timeSinceEvent, settings.lengthInSec);

    ParticleArrays& particles = *target.m_Particles;
    const size_t first = particles.GetParticleCount();
    modules.initial.SetEmitOverrides(event.color, event.size, event.rotation, event.rotationAxis, 0, event.lifetimeFactor);
    EmitParticles(data, 0, uint64_t(event.count), state.playbackTime, 0.0f, 0.0f);
    ResetEmitOverrides(modules.initial);
    if (SubEmitterEventNeedsSteps(step, event.timeSinceEvent))
    {
        float remaining = event.timeSinceEvent;
        while (remaining >= step && particles.GetParticleCount() > first)
        {
            ParticleUpdateLocal::SimulateSubStep(target, data, first, step);
            remaining -= step;
        }
    }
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
    // A shape places each emission's particles from its own running state, and an
    // event's sub-steps move only its own particles: those stay one event at a time.
    if (count < 2 || modules.shape.GetEnabled())
        return oneByOne();
    const float lifetimeLimit = modules.initial.startLifetime.GetScalar();
    const float fixedStep = SubEmitterFixedStep();
    size_t emitted = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const SubEmitterEmitEvent& event = *events[i];
        if (event.count <= 0 || !(event.timeSinceEvent < lifetimeLimit))
            continue;
        if (SubEmitterEventNeedsSteps(SubEmitterEventStep(fixedStep, event.timeSinceEvent, settings.lengthInSec), event.timeSinceEvent))
            return oneByOne();
        ++emitted;
    }
    if (emitted == 0)
        return;
    StackOrTempArray<EmitRun> runs(emitted);
    StackOrTempArray<Matrix4x4f> spawns(emitted);
    if (runs.size() != emitted || spawns.size() != emitted)
        return oneByOne();
    for (size_t i = 0, r = 0; i < count; ++i)
    {
        const SubEmitterEmitEvent& event = *events[i];
        if (event.count <= 0 || !(event.timeSinceEvent < lifetimeLimit))
            continue;
        SubEmitterSpawnFrame(state, settings, event, spawns[r], runs[r].velocity);
        runs[r].emitter = &spawns[r];
        runs[r].overrides = &event;
        runs[r].count = uint64_t(event.count);
        ++r;
    }
    ParticleSystemUpdateData data;
    data.system = &target;
    data.settings = target.m_Settings;
    data.state = target.m_State;
    const bool done = EmitParticleRuns(data, runs.data(), emitted, 0, state.playbackTime, 0.0f, 0.0f);
    ResetEmitOverrides(modules.initial);
    if (!done)
        oneByOne();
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
    if (m_Count == kCapacity)
        Flush();
    m_Targets[m_Count] = &target;
    new (&Events()[m_Count]) SubEmitterEmitEvent(event);
    ++m_Count;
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
