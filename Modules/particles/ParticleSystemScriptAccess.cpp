// What scripts do to a particle system directly: emit, read and write its particles,
// and set its main settings and its trigger particles.

#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleRemoval.h"
#include "Modules/particles/ParticleSystemUpdate_local.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/threads/Log.h"

#include <algorithm>

void ParticleSystem::EmitCount(int32_t count)
{
    if (count < 1)
        return;
    EnsurePlayingForEmission();
    ParticleUpdateLocal::UpdateStreamRequirements(*this);
    // The emission takes the transform's pose of now; the step's own matrices return.
    ParticleSystemState& state = *m_State;
    const Matrix4x4f localToWorld = state.localToWorld;
    const Matrix4x4f worldToLocal = state.worldToLocal;
    const Matrix3x3f localRotation = state.localRotation;
    const Vector3f shapeScale = state.shapeScale;
    const Vector3f emitterScale = state.emitterScale;
    RefreshTransform(false);
    ParticleSystemUpdateData data;
    data.system = this;
    data.settings = m_Settings;
    data.state = m_State;
    ShapeModule& shape = m_Modules->shape;
    if (shape.GetEnabled())
        shape.PrepareMeshSnapshot(*this, state.worldToLocal);
    ParticleArrays& particles = *m_Particles;
    const size_t before = particles.GetParticleCount() & ~size_t(3);
    EmitParticles(data, 0, uint64_t(count), state.playbackTime, 0.0f, 0.0f);
    // The new particles are drawn at their sizes before any step; modules that read
    // sizes during a step have them computed there.
    if (!NeedsSizesDuringStep())
        ParticleUpdateLocal::UpdateSizes(*this, before, particles.GetParticleCount());
    shape.ReleaseMeshSnapshot();
    state.localToWorld = localToWorld;
    state.worldToLocal = worldToLocal;
    state.localRotation = localRotation;
    state.shapeScale = shapeScale;
    state.emitterScale = emitterScale;
}

namespace
{
// A script record's remaining lifetime cut to its start lifetime, and the size margin
// grown to its start sizes.
void TakeScriptRecord(ParticleSystemParticle& record, ParticleSystemState& state)
{
    record.remainingLifetime = std::min(record.remainingLifetime, record.startLifetime);
    state.maxSizeMargin = std::max(state.maxSizeMargin, std::max(record.startSize[0], std::max(record.startSize[1], record.startSize[2])));
}

// Kills a script's particles as the update kills its own: the death targets first.
class ScriptDeathKill final : public ParticleKillContext
{
public:
    explicit ScriptDeathKill(ParticleSystemUpdateData& data) : m_Data(data) {}
    void KillParticle(ParticleArrays& particles, size_t index, size_t& liveCount) override
    {
        ParticleSystem::KillParticle(m_Data, particles, index, liveCount);
    }

private:
    ParticleSystemUpdateData& m_Data;
};

// The streams a script record needs beyond the defaults.
void EnsureStreamsForRecord(ParticleArrays& particles, ParticleSystemState& state, const ParticleSystemParticle& record)
{
    const float* spin = record.angularVelocity;
    if (spin[0] != 0.0f || spin[1] != 0.0f || spin[2] != 0.0f)
        particles.EnsureAngularVelocity();
    if (record.rotation[0] != 0.0f || record.rotation[1] != 0.0f || spin[0] != 0.0f || spin[1] != 0.0f)
    {
        particles.Ensure3DRotation();
        state.uses3DRotation = 1;
    }
    if (record.startSize[0] != record.startSize[1] || record.startSize[0] != record.startSize[2])
    {
        particles.Ensure3DSize();
        state.uses3DSize = 1;
    }
    const float* axis = record.axisOfRotation;
    if (axis[0] != 0.0f || axis[1] != 0.0f || axis[2] != 0.0f)
        particles.EnsureAxisOfRotation();
}
}

void ParticleSystem::EmitParticleRecord(const ParticleSystemParticle& given)
{
    ParticleSystemState& state = *m_State;
    state.proceduralInvalidated = 1;
    ParticleSystemParticle record = given;
    TakeScriptRecord(record, state);
    if (!(record.remainingLifetime > 0.0f))
        return;
    EnsurePlayingForEmission();
    ParticleArrays& particles = *m_Particles;
    EnsureStreamsForRecord(particles, state, record);
    size_t granted = 1;
    size_t oldCount = 0;
    const size_t start = particles.BeginAddParticles(granted, oldCount, m_Modules->initial.maxNumParticles);
    if (granted == 0)
    {
        particles.EndAddParticles(start, oldCount, 0);
        return;
    }
    const Vector3f inherited = m_Settings->moveWithTransform == 1 ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
    record.inheritedVelocity[0] = inherited.x;
    record.inheritedVelocity[1] = inherited.y;
    record.inheritedVelocity[2] = inherited.z;
    // The record fills the rest of its group of four too.
    for (size_t i = start; i < particles.GetParticleCount(); ++i)
        particles.SetFromParticleRecords(&record, 1, i);
    particles.EndAddParticles(start, oldCount, 1);
    if (!IsPlaying())
        UpdateBounds();
}

void ParticleSystem::EmitWithParams(const ParticleSystemEmitParams& params, int32_t count)
{
    typedef ParticleSystemEmitParams Params;
    ParticleSystemState& state = *m_State;
    const ParticleSystemSettings& settings = *m_Settings;
    ParticleSystemModules& modules = *m_Modules;
    state.proceduralInvalidated = 1;
    EnsurePlayingForEmission();
    ParticleUpdateLocal::UpdateStreamRequirements(*this);
    ParticleArrays& particles = *m_Particles;
    EnsureStreamsForRecord(particles, state, params.particle);
    // Only as many as the limit leaves room for are built (none for a negative count),
    // whatever the script asked for.
    const size_t before = particles.GetParticleCount();
    const int32_t limit = modules.initial.maxNumParticles;
    const size_t room = limit > 0 && size_t(limit) > before ? size_t(limit) - before : 0;
    const size_t wanted = std::min(room, count > 0 ? size_t(count) : 0);
    if (wanted == 0)
        return;
    const uint8_t* set = params.set;
    const bool worldSpace = settings.moveWithTransform == 1;
    // The copies, their last group of four filled out, completed from the settings
    // where the script gave nothing, from the emitter of the last step (unlike
    // EmitCount, the transform's pose is not taken again).
    const Matrix4x4f emitter = settings.moveWithTransform == 0 ? Matrix4x4f::identity : state.emitterMatrix;
    const size_t copies = (wanted + 3) & ~size_t(3);
    StackOrTempArray<ParticleSystemParticle> records(copies);
    const Vector3f inherited = worldSpace ? state.emitterVelocity : Vector3f(0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < copies; ++i)
    {
        records[i] = params.particle;
        for (int c = 0; c < 3; ++c)
            records[i].inheritedVelocity[c] = inherited[c];
    }
    const float normalizedTime = state.playbackTime / settings.lengthInSec;
    modules.initial.FillScriptEmitRecords(records.data(), copies, set, emitter, normalizedTime, particles.hasAxisOfRotation != 0,
        particles.has3DRotation != 0, particles.has3DSize != 0);
    for (size_t i = 0; i < copies; ++i)
        TakeScriptRecord(records[i], state);

    size_t added = wanted;
    size_t oldCount = 0;
    const size_t start = particles.BeginAddParticles(added, oldCount, limit);
    const size_t end = start + added;
    const size_t filled = particles.GetParticleCount();
    for (size_t i = start; i < filled; ++i)
        particles.SetFromParticleRecords(&records[std::min(i - start, copies - 1)], 1, i);

    // The shape places them, from a generator of the system's seed, unless the script
    // put them somewhere without asking for the shape.
    ShapeModule& shape = modules.shape;
    if (added != 0 && shape.GetEnabled() && (!set[Params::kPositionSet] || set[Params::kApplyShapeToPosition]))
    {
        shape.PrepareMeshSnapshot(*this, state.worldToLocal);
        shape.EmitWithSeed(uint32_t(settings.randomSeed), particles, start, end, emitter, state.shapeScale, added, !set[Params::kAxisOfRotationSet]);
        shape.ReleaseMeshSnapshot();
        if (set[Params::kVelocitySet])
            for (size_t i = start; i < end; ++i)
                for (int c = 0; c < 3; ++c)
                    particles.velocity[c][i] = records[i - start].velocity[c];
    }
    // New particles start without custom data.
    for (int k = 0; k < 4; ++k)
        for (size_t i = start; i < end; ++i)
        {
            if (particles.hasCustomData1 && particles.customData1[k].size() > i)
                particles.customData1[k][i] = 0.0f;
            if (particles.hasCustomData2 && particles.customData2[k].size() > i)
                particles.customData2[k][i] = 0.0f;
        }

    // Their start speed along the placed direction unless the script gave the velocity,
    // the emitter's velocity to inherit in world space, then their sizes.
    if (!set[Params::kVelocitySet])
    {
        for (size_t i = start; i < end; i += 4)
        {
            const float times[4] = { normalizedTime, normalizedTime, normalizedTime, normalizedTime };
            float randoms[4] = {}, speed[4];
            for (size_t k = 0; k < 4 && i + k < end; ++k)
                randoms[k] = ParticleRandomFromSeed(particles.randomSeed[i + k], ParticleUpdateLocal::kParticleRandomStartSpeed);
            EvaluateMinMaxCurveX4(modules.initial.startSpeed, times, randoms, speed);
            for (size_t k = 0; k < 4 && i + k < end; ++k)
                for (int c = 0; c < 3; ++c)
                    particles.velocity[c][i + k] *= speed[k];
        }
    }
    if (worldSpace && modules.inheritVelocity.GetEnabled())
        modules.inheritVelocity.ApplyAtBirth(particles, start, end, state.emitterVelocity, worldSpace);
    ParticleUpdateLocal::UpdateSizes(*this, start, end);
    particles.EndAddParticles(start, oldCount, added);
    // Lights go to the new particles where they now stand, after the old ones.
    if (added != 0 && modules.lights.GetEnabled())
        modules.lights.OnParticlesEmitted(particles, oldCount, added);
    if (!IsPlaying())
        UpdateBounds();
}

size_t ParticleSystem::GetParticles(ParticleSystemParticle* out, size_t capacity)
{
    ParticleArrays& particles = *m_Particles;
    particles.EnsureAxisOfRotation();
    particles.SetEmitAccumulatorCount(2);
    const size_t count = std::min(capacity, particles.GetParticleCount());
    particles.CopyToParticleRecords(out, count, 0);
    return count;
}

void ParticleSystem::SetParticles(const ParticleSystemParticle* records, size_t count)
{
    ParticleSystemState& state = *m_State;
    ParticleArrays& particles = *m_Particles;
    state.proceduralInvalidated = 1;
    for (size_t i = 0; i < count; ++i)
    {
        ParticleSystemParticle record = records[i];
        TakeScriptRecord(record, state);
        if (!state.uses3DRotation &&
            (record.rotation[0] != 0.0f || record.rotation[1] != 0.0f || record.angularVelocity[0] != 0.0f || record.angularVelocity[1] != 0.0f))
        {
            particles.Ensure3DRotation();
            state.uses3DRotation = 1;
        }
        if (!state.uses3DSize && (record.startSize[0] != record.startSize[1] || record.startSize[0] != record.startSize[2]))
        {
            particles.Ensure3DSize();
            state.uses3DSize = 1;
        }
    }
    particles.EnsureAxisOfRotation();
    particles.SetEmitAccumulatorCount(2);
    particles.Reserve((count + ParticleArrays::kCapacityGranularity - 1) / ParticleArrays::kCapacityGranularity * ParticleArrays::kCapacityGranularity);
    particles.Resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        ParticleSystemParticle record = records[i];
        TakeScriptRecord(record, state);
        particles.SetFromParticleRecords(&record, 1, i);
    }
    // Records already past their lifetime die at once, firing their death targets as a
    // death in a step does.
    size_t live = count;
    ParticleSystemUpdateData data;
    data.system = this;
    data.settings = m_Settings;
    data.state = m_State;
    // The targets are readied (their emission stopped) only when a record dies.
    bool anyDead = false;
    for (size_t i = 0; i < count && !anyDead; ++i)
        anyDead = particles.agePercent[i] > 100.0f;
    if (anyDead)
        data.PrepareSubEmitterTargets();
    if (data.deathCount > 0)
    {
        ScriptDeathKill kill(data);
        RemoveDeadParticles(live, false, kill, particles, 0, nullptr);
        // No step of the targets follows to drop their shapes' mesh data.
        for (int32_t t = 0; t < data.subEmitterTargetCount; ++t)
            if (ParticleSystem* target = data.subEmitterTargets[t].target)
                target->GetModules().shape.ReleaseMeshSnapshot();
    }
    else
    {
        RemoveDeadParticles(live, false, ParticleUpdateLocal::s_PlainKill, particles, 0, nullptr);
    }
    data.Release();
    UpdateBounds();
    if (ParticleSystemRenderer* renderer = GetRenderer())
    {
        RefreshTransform(false);
        renderer->BoundsChanged();
        renderer->SetVisibilitySwitch(true);
    }
}

// Script-facing properties ----------------------------------------------------------------

namespace
{
void SetCurveConstant(MinMaxCurve& curve, float value)
{
    curve.SetScalar(value);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}
}

const dynamic_array<int32_t>* ParticleUpdateLocal::CallbackTriggerList(const ParticleSystemModules& modules, const ParticleArrays& particles, int32_t type)
{
    const TriggerModule& trigger = modules.trigger;
    const int32_t actions[4] = { trigger.inside, trigger.outside, trigger.enter, trigger.exit };
    if (type < 0 || type > 3 || actions[type] != TriggerModule::kCallback)
        return nullptr;
    return &particles.triggerLists[type];
}

void ParticleSystem::SetStartDelay(float seconds)
{
    SetCurveConstant(m_Settings->startDelay, seconds);
}

void ParticleSystem::SetSimulationSpeed(float speed)
{
    m_Settings->simulationSpeed = std::clamp(speed, 0.0f, 100.0f);
}

void ParticleSystem::SetPlayOnAwake(bool playOnAwake)
{
    Transform* top = GetGameObjectPtr() != nullptr ? GetGameObjectPtr()->QueryComponent<Transform>() : nullptr;
    if (top == nullptr)
    {
        m_Settings->playOnAwake = playOnAwake ? 1 : 0;
        return;
    }
    while (Transform* parent = top->GetParent())
    {
        GameObject* above = parent->GetGameObjectPtr();
        if (above == nullptr || above->QueryComponent<ParticleSystem>() == nullptr)
            break;
        top = parent;
    }
    ParticleUpdateLocal::SetPlayOnAwakeRecursive(*top, playOnAwake ? 1 : 0);
}

void ParticleSystem::SetSimulationSpace(int32_t space)
{
    m_Settings->moveWithTransform = std::clamp(space, 0, 2);
}

void ParticleSystem::SetScalingMode(int32_t mode)
{
    m_Settings->scalingMode = std::clamp(mode, 0, 2);
}

void ParticleSystem::SetStopAction(int32_t action)
{
    m_Settings->stopAction = std::clamp(action, 0, 3);
}

void ParticleSystem::SetDuration(float seconds)
{
    m_Settings->lengthInSec = std::clamp(AtLeast(seconds, 0.0001f), 0.0001f, 100000.0f);
}

void ParticleSystem::SetRandomSeed(uint32_t seed)
{
    m_Settings->randomSeed = int32_t(seed);
    m_Settings->autoRandomSeed = 0;
}

void ParticleSystem::SetStartSpeed(float speed)
{
    SetCurveConstant(m_Modules->initial.startSpeed, speed);
    m_State->proceduralInvalidated = 1;
}

void ParticleSystem::SetStartSize(float size)
{
    SetCurveConstant(m_Modules->initial.startSize, size);
}

void ParticleSystem::SetStartColor(const ColorRGBA& color)
{
    m_Modules->initial.startColor.SetMaxColor(color);
}

void ParticleSystem::SetStartRotation(float radians)
{
    SetCurveConstant(m_Modules->initial.startRotation, radians);
}

void ParticleSystem::SetStartRotation3D(const Vector3f& radians)
{
    SetCurveConstant(m_Modules->initial.startRotationX, radians.x);
    SetCurveConstant(m_Modules->initial.startRotationY, radians.y);
    SetCurveConstant(m_Modules->initial.startRotation, radians.z);
}

void ParticleSystem::SetStartLifetime(float seconds)
{
    SetCurveConstant(m_Modules->initial.startLifetime, seconds);
    m_State->proceduralInvalidated = 1;
}

void ParticleSystem::SetGravityModifier(float modifier)
{
    SetCurveConstant(m_Modules->initial.gravityModifier, modifier);
    m_State->proceduralInvalidated = 1;
}

void ParticleSystem::SetMaxParticles(int32_t count)
{
    m_Modules->initial.maxNumParticles = std::max(count, 0);
}

int32_t ParticleSystem::GetTriggerParticleCount(int32_t type) const
{
    const dynamic_array<int32_t>* list = ParticleUpdateLocal::CallbackTriggerList(*m_Modules, *m_Particles, type);
    return list != nullptr ? int32_t(list->size()) : 0;
}

int32_t ParticleSystem::GetTriggerParticles(int32_t type, ParticleSystemParticle* out, int32_t capacity)
{
    if (ParticleUpdateLocal::CallbackTriggerList(*m_Modules, *m_Particles, type) == nullptr)
        return 0;
    return CopyTriggerParticles(m_Particles->triggerLists, type, *m_Particles, out, capacity);
}

void ParticleSystem::SetTriggerParticles(int32_t type, const ParticleSystemParticle* records, int32_t offset, int32_t count)
{
    if (type < 0 || type > 3)
        return;
    ParticleArrays& particles = *m_Particles;
    particles.EnsureAxisOfRotation();
    particles.SetEmitAccumulatorCount(2);
    // Written through their trigger list, the particles keep what the last test found.
    const uint8_t emitBits = particles.hasEmitBits;
    const uint8_t triggerBits = particles.hasTriggerBits;
    particles.hasEmitBits = 0;
    particles.hasTriggerBits = 0;
    const dynamic_array<int32_t>& list = particles.triggerLists[type];
    for (int32_t k = 0; k < count; ++k)
    {
        const int64_t i = int64_t(offset) + k;
        if (i < 0 || i >= int64_t(list.size()))
        {
            LogMessage("Assigning trigger particles to the wrong event type!", 0, "", __LINE__, 1, GetInstanceID());
            break;
        }
        const int32_t particle = list[size_t(i)];
        if (particle >= 0 && size_t(particle) < particles.GetParticleCount())
            particles.SetFromParticleRecords(records + k, 1, size_t(particle));
    }
    particles.hasEmitBits = emitBits;
    particles.hasTriggerBits = triggerBits;
}

void ParticleSystem::GetTextureSheetTiles(int32_t& x, int32_t& y) const
{
    const UVModule& uv = m_Modules->uv;
    x = uv.GetEnabled() ? uv.tilesX : 1;
    y = uv.GetEnabled() ? uv.tilesY : 1;
}
