/*
 * Runs a particle system component: it owns the state, settings, module and particle blocks,
 * controls playback, computes the bounds and transfers the stored settings. Control goes through
 * the state's playState (0 stopped, 1 playing, 2 paused) and the flags needRestart, stopEmitting
 * and culled, which the playback methods set and the queries read. Play puts the system into the
 * manager's list; Pause and Cull take it out. While supportsProcedural is set and
 * proceduralInvalidated is clear, the bounds come from the settings alone, and TryCull may take
 * the system out of simulation until Uncull catches up. The hierarchy functions carry the same
 * operations over a transform tree.
 */
#include "Modules/particles/ParticleSystem.h"

#include "Modules/particles/ParticleCountEstimate.h"
#include "Modules/particles/renderer/ParticleSystemRenderer.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/memory/StackOrTempArray.h"
#include "Runtime/objects/ComponentAdding.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TransformChangeDispatch.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/JobQueue.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/EngineString.h"

#include <algorithm>
#include <cmath>
#include <new>

TypeRecord ParticleSystem::s_TypeRecord;

namespace
{
constexpr int32_t kErrorLogMode = 1;

// Without a time manager the time is 0, which is also the value ClearParticles gives to cullTime
// and stopTime.
double GetFrameTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetActiveClock().m_Time : 0.0;
}

// Placement new in a labelled block of 16-byte alignment: the object has to go back through
// DestroyWithLabel, not through delete.
template<typename T, typename... Args>
T* CreateWithLabel(MemoryLabel label, Args&&... args)
{
    return new (MallocWithLabel(sizeof(T), 16, label)) T(static_cast<Args&&>(args)...);
}

// The destructor is run by hand before the memory goes back; null is accepted and does nothing.
template<typename T>
void DestroyWithLabel(T* object, MemoryLabel label)
{
    if (object == nullptr)
        return;
    object->~T();
    FreeWithLabel(object, label);
}
} // namespace

ParticleSystemState::ParticleSystemState()
    : localToWorld(Matrix4x4f::identity)
    , emitterRotation(Quaternionf::identity)
    , emitterMatrix(Matrix4x4f::identity)
    , spaceMatrix(Matrix4x4f::identity)
    , worldToLocal(Matrix4x4f::identity)
    , localRotation(Matrix3x3f::identity)
    , previousPosition(0.0f, 0.0f, 0.0f)
    , emitterVelocity(0.0f, 0.0f, 0.0f)
    , shapeScale(1.0f, 1.0f, 1.0f)
    , emitterScale(1.0f, 1.0f, 1.0f)
    , rigidbodyPreviousPosition(0.0f, 0.0f, 0.0f)
    , rigidbodyPosition(0.0f, 0.0f, 0.0f)
    , rigidbodyVelocity(0.0f, 0.0f, 0.0f)
    , boundsMin(0.0f, 0.0f, 0.0f)
    , boundsMax(0.0f, 0.0f, 0.0f)
    , emitReplayList(kMemParticles)
    , pendingQueryBatches(kMemParticles)
{
    // A fixed seed until the first restart in Play seeds the generator from the settings.
    emissionState.m_Random.InitState(0);
}

ParticleSystemModules::ParticleSystemModules(MemoryLabel label)
    : initial(label)
    , shape(label)
    , emission(label)
    , size(label)
    , rotation(label)
    , color(label)
    , uv(label)
    , velocity(label)
    , inheritVelocity(label)
    , force(label)
    , clampVelocity(label)
    , noise(label)
    , sizeBySpeed(label)
    , rotationBySpeed(label)
    , colorBySpeed(label)
    , collision(label)
    , trail(label)
    , sub(label)
    , lights(label)
    , customData(label)
{
}

// A module added to the block needs its line here as well, or ResetWithContext would leave its old
// values in place.
void ParticleSystemModules::ResetAll()
{
    initial.ResetDefaults();
    shape.Reset();
    emission.Reset();
    size.Reset();
    rotation.Reset();
    color.Reset();
    uv.Reset();
    velocity.Reset();
    inheritVelocity.Reset();
    force.Reset();
    externalForces.Reset();
    clampVelocity.Reset();
    noise.Reset();
    sizeBySpeed.Reset();
    rotationBySpeed.Reset();
    colorBySpeed.Reset();
    collision.Reset();
    trigger.Reset();
    sub.Reset();
    lights.Reset();
    trail.Reset();
    customData.Reset();
}

// Frees both blocks together, because the reference count that the destructor tests is the
// particle storage's and stands for the module block too.
void DestroyParticleSystemSharedData(ParticleSystemModules* modules, ParticleArrays* particles, MemoryLabel label)
{
    // Members are destroyed in reverse declaration order by the block's destructor.
    DestroyWithLabel(modules, label);
    DestroyWithLabel(particles, label);
}

// Component ------------------------------------------------------------------------------

ParticleSystem::ParticleSystem(MemoryLabel label, CreationMode mode)
    : Component(label, mode)
{
    // The destructor frees these blocks with GetMemoryLabel(), so they have to be allocated with
    // the component's own label.
    m_State = CreateWithLabel<ParticleSystemState>(label);
    m_Settings = CreateWithLabel<ParticleSystemSettings>(label, label);
    m_Modules = CreateWithLabel<ParticleSystemModules>(label, label);
    m_Particles = CreateWithLabel<ParticleArrays>(label, label);
}

ParticleSystem::~ParticleSystem()
{
    // A system deleted without its main-thread clean-up leaves no entry in the list.
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
    const MemoryLabel label = GetMemoryLabel();
    // State and settings belong to the component alone and go at once; the storage and the modules
    // wait for the last reference.
    DestroyWithLabel(m_State, label);
    m_State = nullptr;
    DestroyWithLabel(m_Settings, label);
    m_Settings = nullptr;
    // The renderer's geometry jobs may still hold the storage and the module block.
    if (m_Particles->RemoveReference())
        DestroyParticleSystemSharedData(m_Modules, m_Particles, label);
    m_Modules = nullptr;
    m_Particles = nullptr;
}

void ParticleSystem::CleanupOnMainThread()
{
    // The update job is waited for before anything is released, since it may still be working on
    // this system's modules and particles.
    if (m_JobPending)
    {
        m_JobPending = 0;
        if (!m_UpdateJob.IsEmpty())
            WaitForJobs(m_UpdateJob);
    }
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
    m_Modules->shape.ReleaseMeshData();
    m_Modules->lights.ReleaseLights();
    Component::CleanupOnMainThread();
}

void ParticleSystem::CheckConsistency()
{
    Component::CheckConsistency();
    // The settings are checked before the modules because the emission check below is given
    // lengthInSec and should see the checked value.
    m_Settings->CheckConsistency();
    m_Modules->shape.CheckConsistency();
    m_Modules->emission.CheckConsistency(m_Settings->lengthInSec);
    m_Modules->uv.CheckConsistency();
    m_Modules->customData.CheckConsistency();
}

void ParticleSystem::ResetWithContext()
{
    Component::ResetWithContext();
    if (GameObject* gameObject = GetGameObjectPtr())
    {
        // The system needs a renderer beside it to be drawn. A failure to add one is only logged,
        // and the reset goes on without it.
        if (gameObject->QueryComponent<ParticleSystemRenderer>() == nullptr)
        {
            EngineString error;
            AddComponent(*gameObject, &ParticleSystemRenderer::s_TypeRecord, nullptr, &error);
            if (!error.empty())
                LogMessage(error.c_str(), 0, "", __LINE__, 0x4);
        }
    }
    m_Settings->Reset();
    // Drawn after the settings' reset so that the reset cannot overwrite the new seed. Without a
    // manager the seed stays as the reset left it.
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        m_Settings->randomSeed = int32_t(manager->NextSeed());
    m_Modules->ResetAll();
}

// Looked up anew on each call and null without a game object or a renderer, so callers have to
// test the result.
ParticleSystemRenderer* ParticleSystem::GetRenderer() const
{
    const GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<ParticleSystemRenderer>() : nullptr;
}

// Queries ---------------------------------------------------------------------------------

bool ParticleSystem::IsCulledSystemAlive(double now) const
{
    // A culled system is not simulated, so its end is worked out from the clock. Without looping
    // it is over once the playback time at the cull plus the time since passes the length plus the
    // start lifetime: with length 5, lifetime 2 and a cull at playback time 3, it counts as alive
    // for 4 more seconds.
    const double elapsed = now - m_State->cullTime;
    const double lifetime = double(m_Modules->initial.startLifetime.GetScalar());
    if (!m_Settings->looping && elapsed + double(m_State->playbackTime) > double(m_Settings->lengthInSec) + lifetime)
        return false;
    // With emission stopped no new particle appears, so one start lifetime after stopTime the
    // system counts as over, looping or not.
    if (m_State->stopEmitting && now - m_State->stopTime > lifetime)
        return false;
    return true;
}

bool ParticleSystem::IsPlaying() const
{
    // Culling leaves playState at 1, so for a culled system the elapsed time has to be asked as
    // well.
    if (m_State->culled && !IsCulledSystemAlive(GetFrameTime()))
        return false;
    return m_State->playState == 1;
}

bool ParticleSystem::IsEmitting() const
{
    if (m_State->stopEmitting)
        return false;
    // The same test for a non-looping system as in IsCulledSystemAlive. The stopTime half is not
    // needed, because a stopped emission has already returned above.
    if (m_State->culled && !m_Settings->looping)
    {
        const double elapsed = GetFrameTime() - m_State->cullTime;
        if (elapsed + double(m_State->playbackTime) > double(m_Settings->lengthInSec) + double(m_Modules->initial.startLifetime.GetScalar()))
            return false;
    }
    return m_State->playState == 1;
}

bool ParticleSystem::IsStopped() const
{
    // A paused system (playState 2) is neither playing nor stopped, unless it is culled and its
    // time has run out, which counts as stopped here.
    if (m_State->culled && !IsCulledSystemAlive(GetFrameTime()))
        return true;
    return m_State->playState == 0;
}

// Playback --------------------------------------------------------------------------------

float ParticleSystem::DrawStartDelay(const ParticleSystemSettings& settings)
{
    // The first float of the generator seeded with the seed.
    const uint32_t x = uint32_t(settings.randomSeed);
    // The multiplication and the addition wrap modulo 2^32 on purpose, which unsigned arithmetic
    // guarantees.
    const uint32_t w = x * 1790253981u + 1900727103u;
    const uint32_t t = x ^ (x << 11);
    // One xorshift step with the shifts 11, 8 and 19. The low 23 bits divided by 2^23 give a value
    // from 0 up to 8388607/8388608, so r never reaches 1, and every such value is exact in a
    // float.
    const float r = float((t ^ (t >> 8) ^ w ^ (w >> 19)) & 0x7FFFFFu) / 8388608.0f;
    const float times[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    const float randoms[4] = { r, r, r, r };
    float out[4];
    // The delay curve is evaluated at time 0 with the same random value in the four lanes, so any
    // lane holds the answer.
    EvaluateMinMaxCurveX4(settings.startDelay, times, randoms, out);
    return out[0];
}

void ParticleSystem::ResetOwnModuleSeeds()
{
    // Every module seeded here starts from the same number, so a fixed randomSeed gives a
    // repeatable start. The emission's own generator is not among them: Play seeds it separately.
    const uint32_t seed = uint32_t(m_Settings->randomSeed);
    ParticleSystemModules& modules = *m_Modules;
    modules.initial.ResetRandomSeed(seed);
    modules.shape.Start(*this, seed);
    modules.collision.SeedRandom(seed);
    modules.lights.InitRandom(seed);
    modules.force.ResetSeed(seed);
    modules.noise.ResetScrollOffset();
}

void ParticleSystem::ResetModuleSeeds()
{
    ResetOwnModuleSeeds();
    // The systems this one emits into start anew with it (one level).
    const dynamic_array<SubEmitterData>& entries = m_Modules->sub.subEmitters;
    // The ids are copied out first, so the second loop does not read this module's array while it
    // runs code of other systems.
    StackOrTempArray<int32_t> emitters(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        emitters[i] = entries[i].emitter;
    for (size_t i = 0; i < entries.size(); ++i)
    {
        Object* object = InstanceIDToObject(emitters[i]);
        // An id that no longer resolves, or resolves to another type, is skipped. Calling the
        // own-module version keeps two systems that name each other from resetting one another
        // without end.
        if (object != nullptr && object->IsDerivedFrom(&ParticleSystem::s_TypeRecord))
            static_cast<ParticleSystem*>(object)->ResetOwnModuleSeeds();
    }
}

// Starts a new cycle or goes on with the present one: needRestart, set by Stop and cleared by
// Pause, decides which. allowPrewarm is false when Simulate calls, because prewarming itself runs
// Simulate with a restart and the two would otherwise call each other without end. An inactive
// game object makes the call do nothing.
void ParticleSystem::Play(bool allowPrewarm)
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    ParticleSystemManager* manager = GetParticleSystemManagerPtr();
    ParticleSystemState& state = *m_State;
    // The cap holds for this reservation only and leaves the setting alone: with maxNumParticles
    // at 100000 the limit passed on is 50000.
    const int32_t limit = std::min(m_Modules->initial.maxNumParticles, 50000);
    m_Particles->ReserveForEstimate(EstimateMaxParticleCount(m_Modules->initial, m_Modules->emission), limit);
    // A system marked as a target is only set playing, marked for restart and listed. The start
    // delay, the prewarm and the bounds below are passed over. One that plays already returns
    // first, so that its seed is not drawn again in the middle of its cycle.
    if (state.isSubEmitterTarget)
    {
        if (state.playState == 1)
            return;
        state.playState = 1;
        state.needRestart = 1;
        // A negative index means the system is not in the manager's list; the test keeps it from
        // being entered twice.
        if (manager != nullptr && m_ManagerIndex < 0)
            manager->Add(*this);
        if (m_Settings->autoRandomSeed && manager != nullptr)
            m_Settings->randomSeed = int32_t(manager->NextSeed());
        return;
    }
    if (state.needRestart)
    {
        // The new seed has to be in place before the emission generator, the module seeds and the
        // start delay below, which all derive from it.
        if (m_Settings->autoRandomSeed && manager != nullptr)
            m_Settings->randomSeed = int32_t(manager->NextSeed());
        state.playState = 1;
        state.playbackTime = 0.0f;
        state.loopCount = 0;
        // Makes the closed form usable again after Transfer has ruled it out for the cycle that
        // was running.
        state.proceduralInvalidated = 0;
        state.uses3DRotation = 0;
        state.uses3DSize = 0;
        // Decided again at each restart, since the modules may have changed since the last one.
        // The bounds, the culling and Simulate rely on the flag until the next restart.
        state.supportsProcedural = SupportsProceduralSimulation() ? 1 : 0;
        state.accumulatedTime = 0.0f;
        state.emissionState.m_ParticleSpacing = 0.0f;
        state.emissionState.m_ToEmitAccumulated = 0.0f;
        state.emissionState.m_Random.InitState(uint32_t(m_Settings->randomSeed));
        ResetModuleSeeds();
        // With prewarm on, the cycle starts as if it had been running: no start delay is
        // drawn, whether this start prewarms or Simulate's restart simulates it itself.
        if (!m_Settings->prewarm)
            state.startDelayRemaining = DrawStartDelay(*m_Settings);
        else if (allowPrewarm)
            PrewarmOnPlay();
    }
    // Set again because a prewarm just above ends in Simulate, which leaves the system paused and
    // out of the manager's list. The end of this method enters it again.
    state.playState = 1;
    state.stopEmitting = 0;
    state.firstUpdatePending = 1;
    RefreshTransform(false);
    SetTransformInterests(true);
    const bool closedForm = state.supportsProcedural && !state.proceduralInvalidated;
    // A closed-form box can be set before the first particle exists, from the settings and the
    // transform refreshed above.
    if (state.needRestart && closedForm)
        UpdateBounds();
    if (state.culled && closedForm)
    {
        // A culled system started again stays culled, with the bounds of its new cycle.
        if (ParticleSystemRenderer* renderer = GetRenderer())
        {
            renderer->BoundsChanged();
            renderer->SetVisibilitySwitch(true);
        }
        Cull();
        return;
    }
    if (manager != nullptr && m_ManagerIndex < 0)
        manager->Add(*this);
}

void ParticleSystem::Pause()
{
    m_State->playState = 2;
    // The next Play then goes on from the current playback time instead of starting a new cycle.
    m_State->needRestart = 0;
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
}

void ParticleSystem::ClearParticles()
{
    m_Particles->Clear();
    if (m_Particles->hasEmitBits)
        std::fill(m_Particles->emitBits.begin(), m_Particles->emitBits.end(), 0u);
    // Records in this list count as content, as Stop's test shows, so they have to go together
    // with the particles.
    m_State->emitReplayList.clear();
    // Uncull compares these two times. A stop time left over from the cleared cycle could make it
    // replay a stop that no longer applies.
    m_State->cullTime = 0.0;
    m_State->stopTime = 0.0;
}

void ParticleSystem::Clear()
{
    ClearParticles();
    // While emission is on, playState is left alone and the system goes on filling again. With
    // emission stopped nothing new can appear, so an emptied system becomes stopped.
    if (m_State->stopEmitting)
    {
        m_State->playState = 0;
        // The lights' clearing (the other of their two release operations): the records go
        // back to the free list for the next play, the template stays; everything is freed
        // when the system is cleaned up.
        m_Modules->lights.RecycleLights();
    }
    UpdateBounds();
}

void ParticleSystem::Stop(int32_t behaviour)
{
    // Behaviour 0 clears at once. Any other value lets the live particles play out with playState
    // unchanged, unless neither particles nor replay records are left. In both cases the next Play
    // starts a new cycle.
    m_State->needRestart = 1;
    m_State->stopEmitting = 1;
    m_State->stopTime = GetFrameTime();
    if (behaviour == 0 || (GetParticleCount() == 0 && m_State->emitReplayList.empty()))
        Clear();
}

void ParticleSystem::Cull()
{
    if (!IsWorldPlaying())
        return;
    // The particles and playState stay as they are: Uncull reads playState to tell whether the
    // system was playing and cullTime to know how much it missed.
    m_State->culled = 1;
    m_State->cullTime = GetFrameTime();
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        manager->Remove(*this);
}

void ParticleSystem::TryCull()
{
    ParticleSystemRenderer* renderer = GetRenderer();
    // Only a system in closed form is taken out, since its course can be worked out later from the
    // time passed. One that depends on each single step would lose what happened while it was
    // hidden.
    if (renderer == nullptr || !renderer->IsInScene() || m_State->culled || !m_State->supportsProcedural || m_State->proceduralInvalidated)
        return;
    Cull();
}

void ParticleSystem::Uncull()
{
    if (!m_State->culled)
        return;
    // Cleared before the rest, because Play would otherwise find the flag set and cull the system
    // again.
    m_State->culled = 0;
    if (m_State->playState != 1 || !IsWorldPlaying())
        return;
    if (!IsCulledSystemAlive(GetFrameTime()))
    {
        StopAndClear();
        return;
    }
    // Catch up on the time spent culled, in fixed steps (within one cycle when looping);
    // an emission stopped meanwhile stops at its own time. A cycle that ends in the
    // catch-up stops the emission for the catch-up only: the system plays on with the
    // emission state it had when it became visible.
    ParticleSystemState& state = *m_State;
    const uint8_t stopEmitting = state.stopEmitting;
    const double stopTime = state.stopTime;
    const double now = GetFrameTime();
    const double elapsed = now - state.cullTime;
    // A looping system repeats itself, so whole cycles are dropped: with length 5, 12 seconds
    // become 2. Without looping, or with length 0, the seconds pass unchanged, which also keeps 0
    // from being the divisor.
    const auto inCycle = [this](double seconds) {
        return float(m_Settings->looping && m_Settings->lengthInSec > 0.0f ? std::fmod(seconds, double(m_Settings->lengthInSec)) : seconds);
    };
    // The emission was stopped while the system was hidden, so the time is split at the stop.
    // Without looping, a cull at 10, a stop at 13 and a return at 20 give 3 seconds with emission
    // and then 7 without.
    if (state.stopTime > state.cullTime)
    {
        state.stopEmitting = 0;
        const float emitting = inCycle(state.stopTime - state.cullTime);
        Simulate(1, emitting);
        state.stopEmitting = 1;
        Simulate(1, inCycle(elapsed - double(emitting)));
    }
    else if (elapsed > 0.0)
    {
        Simulate(1, inCycle(elapsed));
    }
    // Simulate leaves it paused: the visible system plays on from there.
    const uint8_t needRestart = state.needRestart;
    // Play has to resume here: a restart would throw away the particles just simulated. The flag
    // is put back afterwards.
    state.needRestart = 0;
    Play(true);
    state.needRestart = needRestart;
    // Play has cleared stopEmitting and the split above may have set it, so both values from
    // before the catch-up are restored last.
    state.stopEmitting = stopEmitting;
    state.stopTime = stopTime;
}

void ParticleSystem::EnsurePlayingForEmission()
{
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject == nullptr || !gameObject->IsActive())
        return;
    // A system that was not playing is run with its emission stopped: it updates what it holds,
    // adds nothing of its own, and IsEmitting stays false.
    if (m_State->playState != 1)
    {
        m_State->playState = 1;
        m_State->stopEmitting = 1;
        SetTransformInterests(true);
    }
    if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
        if (m_ManagerIndex < 0)
            manager->Add(*this);
}

bool ParticleSystem::SupportsProceduralSimulation() const
{
    // Answers whether a particle's state follows from its age and the settings alone. Each test
    // rules out a dependence on earlier steps, on the emitter's path or on other objects. A module
    // added with such a dependence needs its test here, or culling and the closed-form bounds
    // would be applied to it.
    const ParticleSystemModules& modules = *m_Modules;
    if (m_Settings->moveWithTransform != 0 || m_Settings->stopAction != 0)
        return false;
    // Emission by distance depends on how the emitter moved, which cannot be recovered from the
    // elapsed time.
    if (modules.emission.GetRateOverDistance().GetScalar() != 0.0f)
        return false;
    if (modules.externalForces.GetEnabled() || modules.clampVelocity.GetEnabled() || modules.rotationBySpeed.GetEnabled() ||
        modules.collision.GetEnabled() || modules.trigger.GetEnabled() || modules.sub.GetEnabled() || modules.noise.GetEnabled())
        return false;
    if (modules.trail.GetEnabled() && modules.trail.mode == 0)
        return false;
    // UpdateBounds takes the fall from one gravity modifier and the square of the lifetime, so the
    // modifier has to be constant; an infinite lifetime would give a box without limits.
    if (modules.initial.GetEnabled() &&
        (modules.initial.gravityModifier.GetMode() != kMinMaxCurveConstant || !std::isfinite(modules.initial.startLifetime.GetScalar())))
        return false;
    if (modules.shape.GetEnabled() && (modules.shape.radius.mode != MultiModeParameter::kRandomPick || modules.shape.arc.mode != MultiModeParameter::kRandomPick))
        return false;
    // The mesh shapes have no local box before their sampling data exists: those systems
    // measure. A rotation, velocity or force curve beyond the closed form's segments
    // keeps its system off it.
    if (modules.shape.GetEnabled() &&
        (modules.shape.type == ShapeModule::kMeshAsset || modules.shape.type == ShapeModule::kRendererMesh || modules.shape.type == ShapeModule::kSkinnedRendererMesh))
        return false;
    // The x and y rotation curves turn particles only with separate axes.
    const RotationModule& rotation = modules.rotation;
    if (rotation.GetEnabled() &&
        !(rotation.curve.FitsPolynomialForm() && (!rotation.separateAxes || (rotation.x.FitsPolynomialForm() && rotation.y.FitsPolynomialForm()))))
        return false;
    if (modules.velocity.GetEnabled() && !modules.velocity.FitsPolynomialForm())
        return false;
    // A force drawn anew every frame has no integral over the particle's age.
    if (modules.force.GetEnabled() && (modules.force.randomizePerFrame || !modules.force.FitsPolynomialForm()))
        return false;
    return true;
}

void ParticleSystem::UpdateBounds()
{
    // Works in the simulation's own space, which is the world when moveWithTransform is 1 and the
    // emitter's space otherwise. First comes the extent of the positions, lo to hi, from the
    // settings or from the live particles; then one margin for the particles' size is added on
    // every side. GetWorldBounds brings the result into the world.
    ParticleSystemState& state = *m_State;
    const ParticleArrays& particles = *m_Particles;
    const size_t count = particles.GetParticleCount();
    const bool worldSpace = m_Settings->moveWithTransform == 1;
    const bool closedForm = state.supportsProcedural && !state.proceduralInvalidated;
    if (count == 0 && !closedForm)
    {
        // A tiny cube at the emitter, without margins.
        const Vector3f centre = worldSpace ? state.localToWorld.GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
        const Vector3f half(0.00001f, 0.00001f, 0.00001f);
        state.boundsMin = centre - half;
        state.boundsMax = centre + half;
        return;
    }
    const ParticleSystemRenderer* renderer = GetRenderer();
    const ParticleSystemModules& modules = *m_Modules;
    // Scratch values for curveMax, overwritten by each call. Only the returned maximum is meant to
    // be used.
    float low = 0.0f;
    float high = 0.0f;
    auto curveMax = [&low, &high](const MinMaxCurve& curve) {
        curve.GetValueRange(low, high);
        return high;
    };
    Vector3f lo;
    Vector3f hi;
    if (closedForm)
    {
        // Derived from the settings alone: the straight flights of the slowest and the
        // fastest particle along local z, the shape, then the fall under gravity.
        const float lifetime = curveMax(modules.initial.startLifetime);
        float speedMin = 0.0f;
        float speedMax = 0.0f;
        modules.initial.startSpeed.GetValueRange(speedMin, speedMax);
        // The box starts as a point at the origin, so the place of birth stays inside even when
        // both speeds have the same sign: lifetime 5 with speeds 2 to 3 gives z from 0 to 15, not
        // from 10 to 15.
        MinMaxAABB box(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
        box.Encapsulate(Vector3f(0.0f, 0.0f, lifetime * speedMin));
        box.Encapsulate(Vector3f(0.0f, 0.0f, lifetime * speedMax));
        if (modules.shape.GetEnabled())
        {
            // The shape's bounds are worked out on a copy and merged afterwards, so the
            // straight-flight box is kept whatever the shape makes of it.
            MinMaxAABB shaped = box;
            modules.shape.CalculateBounds(shaped, state.shapeScale, lifetime * speedMin, lifetime * speedMax);
            EncapsulateMinMaxAABB(box, shaped);
        }
        // Free fall over a whole life, half of gravity times the time squared: 9.81 downwards with
        // lifetime 2 and modifier 1 gives 19.62.
        Vector3f fall = modules.initial.GetGravity() * (lifetime * lifetime * 0.5f * modules.initial.gravityModifier.GetScalar());
        // Gravity is a world vector, and a box in the emitter's space needs it turned into that
        // space.
        if (!worldSpace)
            fall = state.worldToLocal.MultiplyVector3(fall);
        // Comparing with 0 moves only the side the fall points to: a fall of (0, -19.62, 0) lowers
        // min.y and leaves the other five sides where they are.
        box.min += Min(fall, Vector3f(0.0f, 0.0f, 0.0f));
        box.max += Max(fall, Vector3f(0.0f, 0.0f, 0.0f));
        // The velocity and force modules carry a particle away over its life: the box
        // takes in itself moved by their displacement range, and keeps itself, since a
        // newborn particle has not moved yet whatever the sign of the range. A range
        // that is not a number (a module value read as NaN) moves no side of the box.
        const auto takeInShifted = [&box](const MinMaxAABB& displacement) {
            EncapsulateMinMaxAABB(box, MinMaxAABB(box.min + displacement.min, box.max + displacement.max));
        };
        if (modules.velocity.GetEnabled())
        {
            MinMaxAABB carried;
            modules.velocity.CalculateProceduralBounds(carried, state.worldToLocal, lifetime);
            takeInShifted(carried);
        }
        if (modules.force.GetEnabled())
        {
            MinMaxAABB pushed;
            modules.force.CalculateBounds(pushed, state.worldToLocal, lifetime);
            takeInShifted(pushed);
        }
        if (renderer != nullptr && renderer->m_RenderMode == kParticleRenderStretch)
        {
            const float sizeMax = curveMax(modules.initial.size3D ? modules.initial.startSizeY : modules.initial.startSize);
            // The stretch is added on every side because the box keeps no direction of flight.
            // Speed 10, velocity scale 0.1, length scale 2 and size 0.5 give 1 + 1 = 2. At a speed
            // of practically 0 the length part is left out.
            const float tail = speedMax > 0.000001f ? speedMax * renderer->m_VelocityScale + std::fabs(renderer->m_LengthScale) * sizeMax
                                                    : speedMax * renderer->m_VelocityScale;
            box.min -= Vector3f(tail, tail, tail);
            box.max += Vector3f(tail, tail, tail);
        }
        lo = box.min;
        hi = box.max;
    }
    else
    {
        // Particle 0 exists here, since an empty system outside the closed form has returned
        // above.
        lo = hi = Vector3f(particles.position[0][0], particles.position[1][0], particles.position[2][0]);
    }
    // One particle at a time up to the count: no filler slot past the last live
    // particle is read, so none is filled with its values first.
    for (size_t i = 0; i < count && !closedForm; ++i)
    {
        const Vector3f p(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
        lo = Min(lo, p);
        hi = Max(hi, p);
    }
    if (!closedForm && renderer != nullptr && renderer->m_RenderMode == kParticleRenderStretch)
    {
        // Stretched billboards reach back along their velocity.
        for (size_t i = 0; i < count; ++i)
        {
            Vector3f v(particles.velocity[0][i], particles.velocity[1][i], particles.velocity[2][i]);
            v += Vector3f(particles.animatedVelocity[0][i], particles.animatedVelocity[1][i], particles.animatedVelocity[2][i]);
            const float squared = Dot(v, v);
            // The exact reciprocal length, not one Newton step on the hardware's
            // estimate: that estimate differs between processor makers, and the box
            // must be the same on every machine.
            const float r = squared > 1e-30f ? 1.0f / std::sqrt(squared) : 0.0f;
            const Vector3f p(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
            // Multiplying by r gives the length part a fixed reach whatever the speed, while the
            // velocity part grows with it. Velocity (0, 0, 4), length scale 2, size 0.5 and
            // velocity scale 0.1 give a factor of 0.25 + 0.1, so the tail lies 1.4 behind the
            // particle.
            const Vector3f tail = p - v * (r * renderer->m_LengthScale * particles.startSize[0][i] + renderer->m_VelocityScale);
            lo = Min(lo, tail);
            hi = Max(hi, tail);
        }
    }
    const TrailModule& trail = modules.trail;
    if (!closedForm && trail.GetEnabled() && trail.mode == TrailModule::kModeParticles && particles.trailHistory.Exists())
    {
        // Each per-particle trail's newest point, recorded in the world for a world-space
        // trail of a system that is not.
        const ParticleTrailHistory& history = particles.trailHistory;
        const bool pointsInWorld = trail.worldSpace && !worldSpace;
        // The history may cover fewer particles than are alive; those beyond it have no trail
        // point to read.
        for (size_t i = 0; i < std::min(count, history.covered); ++i)
        {
            if (history.count[i] == 0)
                continue;
            const ParticleTrailPoint& newest = history.Point(i, history.newest[i]);
            Vector3f p(newest.x, newest.y, newest.z);
            if (pointsInWorld)
                p = state.worldToLocal.MultiplyPoint3(p);
            lo = Min(lo, p);
            hi = Max(hi, p);
        }
    }

    // The size margin: the largest start size (over every axis with per-axis sizes) as a
    // diagonal, times the largest factor of the size modules.
    const bool sizes3D = particles.has3DSize != 0;
    float size = curveMax(modules.initial.startSize);
    if (sizes3D)
        size = std::max(size, std::max(curveMax(modules.initial.startSizeY), curveMax(modules.initial.startSizeZ)));
    // Half the diagonal of a unit square is about 0.707, rounded up here: a start size of 2 gives
    // 1.42 before the modules' factors.
    size *= 0.71f;
    if (modules.size.GetEnabled())
        size *= sizes3D ? std::max(curveMax(modules.size.curve), std::max(curveMax(modules.size.y), curveMax(modules.size.z))) : curveMax(modules.size.curve);
    if (modules.sizeBySpeed.GetEnabled())
        size *= sizes3D ? std::max(curveMax(modules.sizeBySpeed.curve), std::max(curveMax(modules.sizeBySpeed.y), curveMax(modules.sizeBySpeed.z)))
                        : curveMax(modules.sizeBySpeed.curve);
    float margin = std::max(state.maxSizeMargin, size);
    // Held to at least 1 so that a short light range cannot shrink the margin: a template range of
    // 10 with a curve maximum of 0.05 gives 0.5, and 1 is used.
    if (modules.lights.GetEnabled())
        margin *= std::max(modules.lights.m_TemplateRange * curveMax(modules.lights.rangeCurve), 1.0f);
    // An extent of 0 is passed over, since multiplying by it would wipe out the margin altogether.
    if (renderer != nullptr && renderer->m_RenderMode == kParticleRenderMesh && renderer->GetMaxMeshExtent() != 0.0f)
        margin *= renderer->GetMaxMeshExtent();
    // GetWorldBounds returns a world-space box without transforming it, so the emitter's largest
    // scale has to enter the margin here.
    if (worldSpace)
        margin *= std::max(state.emitterScale.x, std::max(state.emitterScale.y, state.emitterScale.z));
    if (renderer != nullptr)
        margin += std::max(std::fabs(renderer->m_Pivot.x), std::max(std::fabs(renderer->m_Pivot.y), std::fabs(renderer->m_Pivot.z)));
    const Vector3f m(margin, margin, margin);
    state.boundsMin = lo - m;
    state.boundsMax = hi + m;
}

AABB ParticleSystem::GetWorldBounds() const
{
    const ParticleSystemState& state = *m_State;
    const bool worldSpace = m_Settings->moveWithTransform == 1;
    // In closed form the box comes from the settings, particles or not: a system culled
    // before its first particle must become visible where its particles will fly.
    // Without either it is the tiny cube UpdateBounds leaves at the emitter, made here
    // as well for a system whose bounds were never computed.
    const Vector3f tiny(0.00001f, 0.00001f, 0.00001f);
    // An AABB is built from its centre and half its size: a minimum of -1 and a maximum of 3 give
    // centre 1 and extent 2.
    const AABB box = GetParticleCount() == 0 && !(state.supportsProcedural && !state.proceduralInvalidated)
        ? AABB(worldSpace ? state.localToWorld.GetPosition() : Vector3f(0.0f, 0.0f, 0.0f), tiny)
        : AABB((state.boundsMin + state.boundsMax) * 0.5f, (state.boundsMax - state.boundsMin) * 0.5f);
    // The drawing matrix rather than the step's localToWorld: the late transform refresh
    // moves it to the pose the particles are drawn at, and culling must follow the draw.
    return worldSpace ? box : TransformAABB(box, state.spaceMatrix);
}

// Simulation ------------------------------------------------------------------------------

void ParticleSystem::PrewarmOnPlay()
{
    // Flags 3 ask for fixed steps and a restart. With time 0 Simulate leads to Prewarm(0), which
    // sets up the stretch of about one lifetime that lies before the cycle's start.
    if (m_Settings->prewarm && m_Settings->looping)
        Simulate(3, 0.0f);
}

// Returns how long after a particle's birth its chain of sub-emitters can still show something: a
// parent life of 2, a target life of 3 and a life of 1 for that target's own target give 6. The
// result is 0 when the sub module is off or no target can be used.
float ParticleSystem::GetSubEmitterChainLifetime(float parentLifetime) const
{
    // A chain that leads back to one of its own systems ends there.
    SubEmitterChainWalk walk(kMemTempAlloc);
    return SubEmitterChainLifetime(parentLifetime, walk);
}

// The pointer is good only until the walk adds its next entry, which may move the array.
ParticleSystem::SubEmitterChainWalk::Entry* ParticleSystem::SubEmitterChainWalk::Find(const ParticleSystem* system)
{
    for (Entry& entry : entries)
        if (entry.system == system)
            return &entry;
    return nullptr;
}

float ParticleSystem::SubEmitterChainLifetime(float parentLifetime, SubEmitterChainWalk& walk) const
{
    if (!m_Modules->sub.GetEnabled())
        return 0.0f;
    const SubEmitterChainWalk::Entry* known = walk.Find(this);
    // Negative infinity stands for a chain without a usable target, and a system still being
    // walked counts as one. It is turned into 0 below and does not reach the caller.
    const float below = known == nullptr ? SubEmitterChainBelow(walk) : known->walking ? -INFINITY : known->below;
    return below == -INFINITY ? 0.0f : std::max(0.0f, parentLifetime + below);
}

float ParticleSystem::SubEmitterChainBelow(SubEmitterChainWalk& walk) const
{
    ++walk.evaluations;
    const size_t self = walk.entries.size();
    // Entered as walking before any target is visited: a chain that leads back here finds the mark
    // and ends, where the recursion would otherwise not stop.
    walk.entries.push_back(SubEmitterChainWalk::Entry {this, true, -INFINITY});
    float longest = -INFINITY;
    for (const SubEmitterData& entry : m_Modules->sub.subEmitters)
    {
        Object* object = InstanceIDToObject(entry.emitter);
        if (object == nullptr || !object->IsDerivedFrom(&ParticleSystem::s_TypeRecord))
            continue;
        const ParticleSystem& target = *static_cast<const ParticleSystem*>(object);
        // A target without sub-emitters ends the chain with its own life.
        float below = 0.0f;
        if (target.m_Modules->sub.GetEnabled())
        {
            const SubEmitterChainWalk::Entry* known = walk.Find(&target);
            // A chain that comes back to one of its own systems (this one included) ends
            // before it.
            if (known != nullptr && known->walking)
                continue;
            below = std::max(0.0f, known != nullptr ? known->below : target.SubEmitterChainBelow(walk));
        }
        float low = 0.0f;
        float high = 0.0f;
        target.m_Modules->initial.startLifetime.GetValueRange(low, high);
        // The longest possible life of the target counts, not the average, because the window has
        // to cover the last particle that can still be seen.
        longest = std::max(longest, high + below);
    }
    // The walk may have grown: the entry is found again by its place.
    walk.entries[self].walking = false;
    // Kept so that a system reached along several paths is worked out once and then looked up.
    walk.entries[self].below = longest;
    return longest;
}

// Sets the system up so that only the last stretch before time t has to be simulated. It places
// playbackTime at the start of that stretch, estimates the emission fraction left over there and
// returns the stretch's length in duration. False means that nothing would be left at t, or that
// the times are too large to step through.
bool ParticleSystem::Prewarm(float t, float& duration)
{
    const ParticleSystemSettings& settings = *m_Settings;
    ParticleSystemState& state = *m_State;
    const TimeManager* time = GetTimeManagerPtr();
    const float fixedStep = time != nullptr && time->GetFixedDeltaTime() > 0.0f ? time->GetFixedDeltaTime() : 0.02f;
    float low = 0.0f;
    float lifetime = 0.0f;
    m_Modules->initial.startLifetime.GetValueRange(low, lifetime);
    const float cycle = settings.lengthInSec;
    if (!settings.looping && t > cycle + lifetime)
        return false;
    float window = lifetime;
    if (m_Modules->sub.GetEnabled())
        window = std::max(lifetime, GetSubEmitterChainLifetime(lifetime));
    // The remainder goes into the stretch so that t - r is a whole number of steps. With t 10.01,
    // step 0.02 and a window of 2, r is 0.01, the start is 8 and the length 2.01.
    const float r = std::fmod(t, fixedStep);
    float start = t - window - r;
    // Without prewarm nothing exists before time 0, so start and length are cut there: t 1 with a
    // window of 3 starts at 0 and lasts 1.
    float length = settings.prewarm ? window + r : std::min(t, window + r);
    if (!settings.prewarm)
        start = std::max(0.0f, start);
    // Gives the duration before the simulation speed is applied: at speed 2 a stretch of 4 takes
    // 2. The floor of 0.001 keeps a speed of 0 from being the divisor.
    duration = length / std::max(0.001f, settings.simulationSpeed);
    float sign = 1.0f;
    float span = start;
    if (start < 0.0f)
    {
        // A start before 0 is moved up by whole cycles, which keeps its place within the cycle:
        // with cycle 5, a start of -7 becomes 3 and the span is 7.
        sign = -1.0f;
        span = -start;
        start += std::ceil(-start / cycle) * cycle;
    }
    state.playbackTime = std::fmod(start, cycle);
    // In a large float a small step is lost: near 1048576 neighbouring values lie 0.125 apart, so
    // adding 0.02 changes nothing. The stepping loop below would then not advance and never end.
    if (start + fixedStep == start || (start + span) + fixedStep == start + span)
    {
        LogMessage("Precision issue while prewarming particle system - 'Duration' or 'Start Lifetime' is likely a too large value.", 0, "",
            __LINE__, kErrorLogMode, GetInstanceID());
        return false;
    }
    // The emission over the skipped stretch, on a state of its own: only the carried
    // fraction is kept.
    ParticleEmissionState emission;
    emission.m_Random.InitState(uint32_t(settings.randomSeed));
    const EmissionModule& module = m_Modules->emission;
    const Vector3f still(0.0f, 0.0f, 0.0f);
    const float end = start + span;
    if (module.GetEnabled() && module.CarryNeedsNoDraws())
    {
        // Only the carried fraction survives and nothing it depends on reads a draw:
        // the same steps without the draws and the bursts.
        module.CarryOverSteps(emission, start, end, fixedStep, cycle);
    }
    else if (module.GetEnabled())
    {
        // The slack of 0.0001 keeps rounding in the repeated additions from causing one step too
        // many at the end.
        for (float current = start; end > current + 0.0001f; current += fixedStep)
        {
            const float t0 = std::fmod(current, cycle);
            const float t1 = std::fmod(current + fixedStep, cycle);
            module.EmitOverDistance(emission, still, t0, t1, fixedStep, cycle);
            uint64_t rateCount = 0;
            module.EmitOverTime(emission, rateCount, t0, t1, cycle);
        }
    }
    const float carried = emission.m_ToEmitAccumulated;
    // A start before 0 takes the complement of the carried fraction: 0.3 carried gives 0.7001
    // there and 0.3001 otherwise.
    state.emissionState.m_ToEmitAccumulated = sign > 0.0f ? carried + 0.0001f : 1.0f - carried + 0.0001f;
    return true;
}

// Bit 0 of the flags asks for fixed steps, bit 1 for a restart; without bit 1 the present state is
// advanced by t. A system that is still alive ends paused and out of the manager's list, so a
// caller who wants it to run on has to call Play, as Uncull does.
void ParticleSystem::Simulate(uint32_t flags, float t)
{
    ParticleSystemState& state = *m_State;
    const uint32_t fixed = flags & 1u;
    bool alive = true;
    if ((flags & 2u) == 0)
    {
        state.playState = 1;
        UpdateNow(fixed, 0, t);
    }
    else
    {
        // The restart is written out as a stop with clearing followed by Play. needRestart has to
        // be set before that call, or Play would resume the old cycle.
        ResetModuleSeeds();
        state.needRestart = 1;
        state.stopEmitting = 1;
        state.stopTime = GetFrameTime();
        ClearParticles();
        if (state.stopEmitting)
        {
            state.playState = 0;
            m_Modules->lights.RecycleLights();
        }
        UpdateBounds();
        Play(false);
        // Read after Play, which has just decided supportsProcedural afresh for the new cycle.
        const uint32_t closedForm = state.supportsProcedural && !state.proceduralInvalidated ? 2u : 0u;
        float duration = 0.0f;
        // A looping system is first brought to time 0 and then advanced by the whole of t in
        // ordinary steps. Without prewarm the first stretch has length 0.
        if (m_Settings->looping && t != 0.0f)
        {
            alive = Prewarm(0.0f, duration);
            if (alive)
            {
                UpdateNow(fixed | closedForm, 0, duration);
                // The closed form's particles stand in the storage: its records are
                // used up and must not keep an emptied system alive.
                state.emitReplayList.clear();
                UpdateNow(fixed, 0, t);
            }
        }
        else
        {
            float remaining = t;
            // The start delay uses up time first: a delay of 2 with t 5 leaves 3 to simulate, and
            // with t 1 it leaves a delay of 1 and nothing to simulate.
            if (state.playbackTime == 0.0f && state.startDelayRemaining > 0.0f)
            {
                const float delay = state.startDelayRemaining;
                state.startDelayRemaining = std::max(0.0f, delay - t);
                remaining = std::max(0.0f, t - delay);
            }
            alive = Prewarm(remaining, duration);
            if (alive)
            {
                UpdateNow(fixed | closedForm, 0, duration);
                state.emitReplayList.clear();
            }
        }
        if (!alive)
            StopAndClear();
    }
    // A system found to be over stays as StopAndClear left it and is not marked as paused.
    if (alive)
    {
        state.playState = 2;
        state.needRestart = 0;
        if (ParticleSystemManager* manager = GetParticleSystemManagerPtr())
            manager->Remove(*this);
    }
    // The simulation may have put particles into the targets, so their boxes are computed again
    // and their renderers told.
    dynamic_array<ParticleSystem*> targets(kMemTempAlloc);
    CollectSubEmitterTargets(targets);
    for (ParticleSystem* target : targets)
    {
        if (target == this)
            continue;
        target->UpdateBounds();
        if (ParticleSystemRenderer* renderer = target->GetRenderer())
            renderer->BoundsChanged();
    }
}

// Hierarchy walks -----------------------------------------------------------------------

void ParticleSystem::CollectSubEmitterTargets(dynamic_array<ParticleSystem*>& out) const
{
    const SubModule& sub = m_Modules->sub;
    if (!sub.GetEnabled())
        return;
    // Duplicates are looked for only among the targets this call appends. What the caller had in
    // the list is not compared, so a shared list can hold a system twice.
    const size_t first = out.size();
    for (const SubEmitterData& entry : sub.subEmitters)
    {
        Object* object = InstanceIDToObject(entry.emitter);
        if (object == nullptr || !object->IsDerivedFrom(&ParticleSystem::s_TypeRecord))
            continue;
        ParticleSystem* target = static_cast<ParticleSystem*>(object);
        const GameObject* gameObject = target->GetGameObjectPtr();
        if (gameObject == nullptr || !gameObject->IsSelfActive())
            continue;
        if (std::find(out.begin() + std::ptrdiff_t(first), out.end(), target) == out.end())
            out.push_back(target);
    }
}

void ParticleSystem::BuildSubEmitterChain(dynamic_array<ParticleSystem*>& chain)
{
    // Reverse post-order of the walk: every system before the systems it emits into,
    // and each only once, after all of its spawners. A target named by two spawners at
    // depths that do not supersede each other is not scheduled twice: two jobs of one
    // system on different fences could run at once on two threads.
    dynamic_array<ParticleSystem*> path(kMemTempAlloc);
    dynamic_array<ParticleSystem*> finished(kMemTempAlloc);
    VisitSubEmitterChain(path, finished);
    // If A emits into B and C, and both emit into D, the walk finishes D, C, B, A and the chain
    // becomes A, B, C, D. The system itself comes first.
    for (size_t i = finished.size(); i-- > 0;)
        chain.push_back(finished[i]);
}

void ParticleSystem::VisitSubEmitterChain(dynamic_array<ParticleSystem*>& path, dynamic_array<ParticleSystem*>& finished)
{
    path.push_back(this);
    dynamic_array<ParticleSystem*> targets(kMemTempAlloc);
    CollectSubEmitterTargets(targets);
    // Visited last to first, so that the reversed order keeps the module's order.
    for (size_t i = targets.size(); i-- > 0;)
    {
        ParticleSystem* target = targets[i];
        // The path holds the systems from the start of the walk down to this one, so a target
        // found on it closes a loop. It is reported and left out, which ends the recursion.
        if (std::find(path.begin(), path.end(), target) != path.end())
        {
            LogMessage("Sub-emitters must be children of the system that spawns them", 0, "", __LINE__, kErrorLogMode, GetInstanceID());
            continue;
        }
        if (std::find(finished.begin(), finished.end(), target) == finished.end())
            target->VisitSubEmitterChain(path, finished);
    }
    // Taken off the path before it counts as finished, so another branch may name this system
    // again without that being taken for a loop.
    path.pop_back();
    finished.push_back(this);
}

namespace
{
bool Visited(const dynamic_array<ParticleSystem*>& visited, const ParticleSystem* system)
{
    return std::find(visited.begin(), visited.end(), system) != visited.end();
}

// The walk's common shape: the targets first (appended to the visited list), then the
// system unless it was met as a target, then the children in order.
template<typename TargetAction, typename SystemAction>
void WalkHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited, const TargetAction& onTarget,
    const SystemAction& onSystem)
{
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr)
    {
        // The visited list is shared by the whole walk. A system further down the tree that an
        // earlier one emits into is found in it, and its action learns through the flag that it
        // has been dealt with as a target.
        const size_t first = visited.size();
        system->CollectSubEmitterTargets(visited);
        for (size_t i = first; i < visited.size(); ++i)
            onTarget(*visited[i]);
        onSystem(*system, Visited(visited, system));
    }
    if (!withChildren)
        return;
    for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
        WalkHierarchy(transform.GetChild(i), true, visited, onTarget, onSystem);
}

void PauseOne(ParticleSystem& system)
{
    system.Pause();
}
} // namespace

void ParticleSystem::PlayHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited)
{
    // Targets are not played. When the walk meets one in the tree, it only gets its transform
    // refreshed and its change interests set.
    WalkHierarchy(transform, withChildren, visited, [](ParticleSystem&) {}, [](ParticleSystem& system, bool wasTarget) {
        if (!wasTarget)
        {
            system.Play(true);
            return;
        }
        system.RefreshTransform(false);
        system.SetTransformInterests(true);
    });
}

void ParticleSystem::PauseHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited)
{
    WalkHierarchy(transform, withChildren, visited, PauseOne, [](ParticleSystem& system, bool wasTarget) {
        if (!wasTarget)
            PauseOne(system);
    });
}

void ParticleSystem::StopHierarchy(Transform& transform, bool withChildren, int32_t behaviour, dynamic_array<ParticleSystem*>& visited)
{
    WalkHierarchy(
        transform, withChildren, visited,
        [behaviour](ParticleSystem& target) {
            // Targets are stopped only when everything is cleared at once. Otherwise they run on,
            // since particles still alive in their spawner may yet emit into them.
            if (behaviour == 0)
                target.Stop(0);
        },
        [behaviour](ParticleSystem& system, bool wasTarget) {
            if (!wasTarget)
                system.Stop(behaviour);
        });
}

void ParticleSystem::ClearHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited)
{
    WalkHierarchy(transform, withChildren, visited, [](ParticleSystem& target) { target.Clear(); }, [](ParticleSystem& system, bool wasTarget) {
        if (!wasTarget)
            system.Clear();
    });
}

void ParticleSystem::SimulateHierarchy(Transform& transform, bool withChildren, float t, uint32_t flags, dynamic_array<ParticleSystem*>& visited)
{
    // On a restart the targets are simulated for time 0, which empties them and leaves them at
    // their start. This has to happen before the spawner runs, or the restart would remove what it
    // has just emitted into them. Without a restart they advance by t like the others.
    WalkHierarchy(
        transform, withChildren, visited,
        [t, flags](ParticleSystem& target) { target.Simulate(flags, (flags & 2u) != 0 ? 0.0f : t); },
        [t, flags](ParticleSystem& system, bool wasTarget) {
            if (!wasTarget)
                system.Simulate(flags, t);
        });
}

bool ParticleSystem::IsAliveHierarchy(Transform& transform, bool withChildren, dynamic_array<ParticleSystem*>& visited)
{
    // Walks the tree itself instead of using WalkHierarchy, so that it can return at the first
    // system found alive.
    GameObject* gameObject = transform.GetGameObjectPtr();
    if (ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr)
    {
        const double now = GetFrameTime();
        const ParticleSystemState& state = *system->m_State;
        const bool windowOver = state.culled && !system->IsCulledSystemAlive(now);
        // Paused systems count as alive, and so does a stopped one that still holds particles. A
        // culled system whose time has run out does not, whatever its state says.
        if (!windowOver && (state.playState != 0 || system->GetParticleCount() != 0))
            return true;
        const size_t first = visited.size();
        // Targets are followed one level down from each system; a target's own targets are looked
        // at only if the target is met in the tree.
        system->CollectSubEmitterTargets(visited);
        for (size_t i = first; i < visited.size(); ++i)
        {
            const ParticleSystem& target = *visited[i];
            if (target.m_State->culled && !target.IsCulledSystemAlive(now))
                continue;
            if (target.m_State->playState != 0 || target.GetParticleCount() != 0)
                return true;
        }
    }
    if (withChildren)
        for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
            if (IsAliveHierarchy(transform.GetChild(i), true, visited))
                return true;
    return false;
}

// Transfers ------------------------------------------------------------------------------

template<class TransferFunction>
void ParticleSystem::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(5);
    // Remembered before the settings are read, so that a change of mode can be noticed below.
    const int32_t scalingMode = m_Settings->scalingMode;
    m_Settings->Transfer(transfer);
    ParticleSystemModules& modules = *m_Modules;
    // In the stored order: the declaration order but for the trail module, stored
    // after the lights.
    transfer.Transfer(modules.initial, "InitialModule");
    transfer.Transfer(modules.shape, "ShapeModule");
    transfer.Transfer(modules.emission, "EmissionModule");
    transfer.Transfer(modules.size, "SizeModule");
    transfer.Transfer(modules.rotation, "RotationModule");
    transfer.Transfer(modules.color, "ColorModule");
    transfer.Transfer(modules.uv, "UVModule");
    transfer.Transfer(modules.velocity, "VelocityModule");
    transfer.Transfer(modules.inheritVelocity, "InheritVelocityModule");
    transfer.Transfer(modules.force, "ForceModule");
    transfer.Transfer(modules.externalForces, "ExternalForcesModule");
    transfer.Transfer(modules.clampVelocity, "ClampVelocityModule");
    transfer.Transfer(modules.noise, "NoiseModule");
    transfer.Transfer(modules.sizeBySpeed, "SizeBySpeedModule");
    transfer.Transfer(modules.rotationBySpeed, "RotationBySpeedModule");
    transfer.Transfer(modules.colorBySpeed, "ColorBySpeedModule");
    transfer.Transfer(modules.collision, "CollisionModule");
    transfer.Transfer(modules.trigger, "TriggerModule");
    transfer.Transfer(modules.sub, "SubModule");
    transfer.Transfer(modules.lights, "LightsModule");
    transfer.Transfer(modules.trail, "TrailModule");
    transfer.Transfer(modules.customData, "CustomDataModule");
    if constexpr (TransferFunction::IsReading())
    {
        m_State->supportsProcedural = SupportsProceduralSimulation() ? 1 : 0;
        // Particles alive at this moment were born under the old settings, so the closed form is
        // ruled out until a restart in Play clears the flag.
        m_State->proceduralInvalidated = 1;
        if (m_Settings->scalingMode != scalingMode)
            m_State->forceTransformRefresh = 1;
    }
    if constexpr (TransferFunction::IsSafeReading())
    {
        // Data of version 1 kept the inherited velocity in the start values.
        if (transfer.IsVersionAtMost(1) && modules.initial.m_LegacyInheritVelocity > 0.0f)
        {
            modules.inheritVelocity.SetEnabled(true);
            modules.inheritVelocity.m_Curve.Reset(kMinMaxCurveConstant, modules.initial.m_LegacyInheritVelocity);
            // The optimised form belongs to the curve's earlier content and is built again after
            // the reset; the flag takes the result of that.
            modules.inheritVelocity.m_Curve.SetOptimized(modules.inheritVelocity.m_Curve.RebuildOptimizedCurves());
        }
    }
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ParticleSystem)

QUARN_INSTANTIATE_TRANSFERS(ParticleSystem);

void RegisterParticleSystemType()
{
    // An id of -1 marks a record not registered yet, so a second call does nothing.
    if (ParticleSystem::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ParticleSystem::s_TypeRecord, &Component::s_TypeRecord, "ParticleSystem", "",
        ParticleSystem::kClassID, int32_t(sizeof(ParticleSystem)), false, true);
    s_Info.module = "ParticleSystem";
    s_Info.factory = ProduceObjectOfClass<ParticleSystem>;
    s_Info.initializeClass = [] { ParticleSystem::InitializeClass(); };
    s_Info.cleanupClass = [] { ParticleSystem::CleanupClass(); };
    TypeRegistry::RegisterType(s_Info);
}
