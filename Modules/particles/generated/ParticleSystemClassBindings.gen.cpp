// The native side of QuarnEngine.ParticleSystem: playback of a system and its
// hierarchy, the start-value properties, the live particles and their custom data,
// and emission from scripts. Every call but the playback speed's getter and the
// process-wide mesh flag waits for the system's jobs first.
#include "Modules/particles/generated/ParticleBindingSupport.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Modules/particles/renderer/ParticleMeshParticles.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>

using namespace particle_binding;

// Read by the renderer's mesh-particle geometry.
bool MeshNonUniformScaleFixEnabled = false;

namespace
{
namespace ParticleSystemCalls
{
// The row of the core class table that custom-data lists hold.
constexpr int32_t kCoreClassVector4 = 162;

// Resolves the receiver before waiting, so a bad one raises at once. After it returns, the caller
// may read and change the system's settings, state and particles directly.
ParticleSystem& Synced(ManagedObjectPtr self)
{
    ParticleSystem& system = SystemOrThrow(self);
    system.SyncJobs(true);
    return system;
}

// A property: the getter waits like every call of the class.
#define QUARN_PARTICLE_PROPERTY(Type, Name, Read, Write)      \
    void set_##Name(ManagedObjectPtr self, Type value)         \
    {                                                          \
        ParticleSystem& system = Synced(self);                 \
        Write;                                                 \
    }                                                          \
    Type get_##Name(ManagedObjectPtr self)                     \
    {                                                          \
        ParticleSystem& system = Synced(self);                 \
        return Type(Read);                                     \
    }
// The read-only form, for values that scripts may not set.
#define QUARN_PARTICLE_QUERY(Type, Name, Read)                 \
    Type get_##Name(ManagedObjectPtr self)                     \
    {                                                          \
        ParticleSystem& system = Synced(self);                 \
        return Type(Read);                                     \
    }

// The Read and Write expressions are pasted into the macro bodies and rely on the names system and
// value there. Getters of curve-typed settings return the scalar alone: for a delay between the
// constants 2 and 5 the getter gives 5, and for a curve it gives the scale. Setting time stores
// the value with no range check, and loop turns any non-zero value into 1.
QUARN_PARTICLE_PROPERTY(float, startDelay, system.GetSettings().startDelay.GetScalar(), system.SetStartDelay(value))
QUARN_PARTICLE_QUERY(ManagedBool, isPlaying, system.IsPlaying())
QUARN_PARTICLE_QUERY(ManagedBool, isEmitting, system.IsEmitting())
QUARN_PARTICLE_QUERY(ManagedBool, isStopped, system.IsStopped())
QUARN_PARTICLE_QUERY(ManagedBool, isPaused, system.IsPaused())
QUARN_PARTICLE_PROPERTY(ManagedBool, loop, system.GetSettings().looping, system.GetSettings().looping = value != 0 ? 1 : 0)
QUARN_PARTICLE_PROPERTY(ManagedBool, playOnAwake, system.GetSettings().playOnAwake, system.SetPlayOnAwake(value != 0))
QUARN_PARTICLE_PROPERTY(float, time, system.GetState().playbackTime, system.GetState().playbackTime = value)
QUARN_PARTICLE_QUERY(float, duration, system.GetSettings().lengthInSec)

void set_playbackSpeed(ManagedObjectPtr self, float value)
{
    // Changing the speed does wait for the jobs, although reading it back does not.
    Synced(self).SetSimulationSpeed(value);
}
float get_playbackSpeed(ManagedObjectPtr self)
{
    return SystemOrThrow(self).GetSettings().simulationSpeed;
}

// The particle count is exact because the wait has finished the jobs that could change it. As
// above, speed and size read back as the scalar of their curves, whatever their mode.
QUARN_PARTICLE_QUERY(int32_t, particleCount, system.GetParticleCount())
QUARN_PARTICLE_PROPERTY(float, startSpeed, system.GetModules().initial.startSpeed.GetScalar(), system.SetStartSpeed(value))
QUARN_PARTICLE_PROPERTY(float, startSize, system.GetModules().initial.startSize.GetScalar(), system.SetStartSize(value))

void INTERNAL_set_startColor(ManagedObjectPtr self, const ColorRGBA* color)
{
    Synced(self).SetStartColor(*color);
}
// Reports the maximum colour alone. For a start colour between two colours the minimum one is not
// visible through this property.
void INTERNAL_get_startColor(ManagedObjectPtr self, ColorRGBA* color)
{
    *color = Synced(self).GetModules().initial.startColor.GetMaxColor();
}

// Reads the same curve that the 3D rotation below reports as z; x and y are not part of this
// property.
QUARN_PARTICLE_PROPERTY(float, startRotation, system.GetModules().initial.startRotation.GetScalar(), system.SetStartRotation(value))

void INTERNAL_set_startRotation3D(ManagedObjectPtr self, const Vector3f* radians)
{
    // The angles are handed on unchanged, with no conversion between degrees and radians.
    Synced(self).SetStartRotation3D(*radians);
}
void INTERNAL_get_startRotation3D(ManagedObjectPtr self, Vector3f* radians)
{
    // z comes from startRotation, while x and y have curves of their own. The reference is taken
    // after the wait and points into the system, so all three scalars belong to the same state.
    const InitialModule& initial = Synced(self).GetModules().initial;
    *radians = Vector3f(initial.startRotationX.GetScalar(), initial.startRotationY.GetScalar(), initial.startRotation.GetScalar());
}

// Setters that call a method of the system leave any checks to it, while useAutoRandomSeed writes
// the setting directly as 0 or 1. The simulation space is kept in the setting named
// moveWithTransform, so that is the field its getter reads.
QUARN_PARTICLE_PROPERTY(float, startLifetime, system.GetModules().initial.startLifetime.GetScalar(), system.SetStartLifetime(value))
QUARN_PARTICLE_PROPERTY(float, gravityModifier, system.GetModules().initial.gravityModifier.GetScalar(), system.SetGravityModifier(value))
QUARN_PARTICLE_PROPERTY(int32_t, maxParticles, system.GetModules().initial.maxNumParticles, system.SetMaxParticles(value))
QUARN_PARTICLE_PROPERTY(int32_t, simulationSpace, system.GetSettings().moveWithTransform, system.SetSimulationSpace(value))
QUARN_PARTICLE_PROPERTY(int32_t, scalingMode, system.GetSettings().scalingMode, system.SetScalingMode(value))
QUARN_PARTICLE_PROPERTY(uint32_t, randomSeed, system.GetSettings().randomSeed, system.SetRandomSeed(value))
QUARN_PARTICLE_PROPERTY(ManagedBool, useAutoRandomSeed, system.GetSettings().autoRandomSeed,
    system.GetSettings().autoRandomSeed = value != 0 ? 1 : 0)

// The hierarchy operations start from the Transform of the system's GameObject with a
// visited list of their own.
template<class Operation>
auto OnHierarchy(ManagedObjectPtr self, Operation operation)
{
    // Just the system the script called on is waited for here; the operation then works from that
    // system's Transform.
    ParticleSystem& system = Synced(self);
    GameObject* gameObject = system.GetGameObjectPtr();
    // A system without a GameObject gives a null Transform. The operation is still run, so each
    // one tests for null itself and decides what to return.
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    // The list lives for one call in temporary memory and is passed by reference, so the whole
    // walk shares it. The reserve makes room for 32 systems before it has to grow.
    dynamic_array<ParticleSystem*> visited(kMemTempAlloc);
    visited.reserve(32);
    // The return type follows the operation: nothing for Play, Pause, Stop, Clear and Simulate,
    // and a ManagedBool for IsAlive.
    return operation(transform, visited);
}

// Does nothing without a Transform, though a bad receiver still raises. Script booleans arrive as
// numbers, so they are compared with 0 before being passed on; the other hierarchy calls do the
// same.
void Play(ManagedObjectPtr self, ManagedBool withChildren)
{
    OnHierarchy(self, [&](Transform* transform, dynamic_array<ParticleSystem*>& visited) {
        if (transform != nullptr)
            ParticleSystem::PlayHierarchy(*transform, withChildren != 0, visited);
    });
}

void Pause(ManagedObjectPtr self, ManagedBool withChildren)
{
    OnHierarchy(self, [&](Transform* transform, dynamic_array<ParticleSystem*>& visited) {
        if (transform != nullptr)
            ParticleSystem::PauseHierarchy(*transform, withChildren != 0, visited);
    });
}

// stopBehavior is passed on as the script gave it, with no check of its range.
void Stop(ManagedObjectPtr self, ManagedBool withChildren, int32_t stopBehavior)
{
    OnHierarchy(self, [&](Transform* transform, dynamic_array<ParticleSystem*>& visited) {
        if (transform != nullptr)
            ParticleSystem::StopHierarchy(*transform, withChildren != 0, stopBehavior, visited);
    });
}

void Clear(ManagedObjectPtr self, ManagedBool withChildren)
{
    OnHierarchy(self, [&](Transform* transform, dynamic_array<ParticleSystem*>& visited) {
        if (transform != nullptr)
            ParticleSystem::ClearHierarchy(*transform, withChildren != 0, visited);
    });
}

void Simulate(ManagedObjectPtr self, float t, ManagedBool withChildren, ManagedBool restart, ManagedBool fixedTimeStep)
{
    // Two booleans packed into one word: bit 0 is the fixed time step, bit 1 the restart. A
    // restart alone gives 2, both together give 3.
    const uint32_t flags = (fixedTimeStep != 0 ? 1u : 0u) | (restart != 0 ? 2u : 0u);
    OnHierarchy(self, [&](Transform* transform, dynamic_array<ParticleSystem*>& visited) {
        // The native call takes the time after the children switch, the other way round from the
        // script's order.
        if (transform != nullptr)
            ParticleSystem::SimulateHierarchy(*transform, withChildren != 0, t, flags, visited);
    });
}

ManagedBool IsAlive(ManagedObjectPtr self, ManagedBool withChildren)
{
    return OnHierarchy(self, [&](Transform* transform, dynamic_array<ParticleSystem*>& visited) {
        // With no Transform the answer is 0, "not alive", rather than an exception.
        return ManagedBool(transform != nullptr && ParticleSystem::IsAliveHierarchy(*transform, withChildren != 0, visited) ? 1 : 0);
    });
}

// Views a managed array of particles as native records without converting them, so the managed
// struct must have the same size and layout as ParticleSystemParticle. It takes the address of
// element 0, so callers make sure first that the array is not empty.
ParticleSystemParticle* RecordsOf(ManagedArrayPtr array)
{
    return static_cast<ParticleSystemParticle*>(scripting::GetArrayElementAddress(array, 0, sizeof(ParticleSystemParticle)));
}

// Replaces the system's particles with the first size records of the array. A size of 0 passes a
// null pointer and a count of 0.
void SetParticles(ManagedObjectPtr self, ManagedArrayPtr particles, int32_t size)
{
    ParticleSystem& system = Synced(self);
    const int32_t length = scripting::GetArrayLength(particles);
    // A negative or too large size selects the whole array: with 10 elements, -1 and 25 both
    // become 10, while 4 stays 4.
    if (size < 0 || size > length)
        size = length;
    system.SetParticles(size > 0 ? RecordsOf(particles) : nullptr, size_t(size));
}

// Copies at most as many particles as the array can hold and returns the number the system
// reports. A script should use that number, since elements past it are not part of the result.
int32_t GetParticles(ManagedObjectPtr self, ManagedArrayPtr particles)
{
    ParticleSystem& system = Synced(self);
    const int32_t length = scripting::GetArrayLength(particles);
    // An empty array has no first element to take the address of, so it is handled apart. The call
    // is not a pure read even then: the axis-of-rotation data is made to exist and the emit
    // accumulator count is set to 2.
    if (length <= 0)
    {
        system.GetParticleArrays().EnsureAxisOfRotation();
        system.GetParticleArrays().SetEmitAccumulatorCount(2);
        return 0;
    }
    return int32_t(system.GetParticles(RecordsOf(particles), size_t(length)));
}

// The custom-data calls' two refusals, after the wait and before any change.
void CheckCustomDataArguments(ManagedObjectPtr list, int32_t streamIndex)
{
    if (list == nullptr)
        scripting::RaiseNullReferenceException("customData is null");
    // The unsigned cast covers both ends in one test: -1 becomes 4294967295 and is refused just
    // like 2, leaving 0 and 1.
    if (uint32_t(streamIndex) > 1)
        scripting::RaiseIndexOutOfRangeException("streamIndex (%d) is out of range (0-%d)", streamIndex, 1);
}

// Writes one Vector4 per particle into one of the two custom streams, in particle order.
void SetCustomParticleDataInternal(ManagedObjectPtr self, ManagedObjectPtr customData, int32_t streamIndex)
{
    ParticleSystem& system = Synced(self);
    CheckCustomDataArguments(customData, streamIndex);
    const ManagedListView view(customData);
    ParticleArrays& particles = system.GetParticleArrays();
    // The stream is created before the count is looked at, so even an empty list leaves the system
    // with that stream present.
    particles.EnsureCustomData(streamIndex);
    // The shorter side wins: 5 values for 8 particles set the first 5 and leave the other 3 as
    // they are, and 12 values for 8 particles use the first 8.
    const int32_t count = std::min<int32_t>(view.Size(), int32_t(particles.GetParticleCount()));
    if (count <= 0 || view.Items() == nullptr)
        return;
    // 16 bytes is one element of four floats. The count is in particles, not in floats.
    particles.SetCustomData(static_cast<const float*>(scripting::GetArrayElementAddress(view.Items(), 0, 16)), streamIndex, size_t(count));
}

// Makes the list as long as the particle count and returns that count. Unlike the setter it does
// not create a missing stream; the list is then filled with zeros.
int32_t GetCustomParticleDataInternal(ManagedObjectPtr self, ManagedObjectPtr customData, int32_t streamIndex)
{
    ParticleSystem& system = Synced(self);
    CheckCustomDataArguments(customData, streamIndex);
    const ParticleArrays& particles = system.GetParticleArrays();
    const int32_t count = int32_t(particles.GetParticleCount());
    const bool present = streamIndex == 0 ? particles.hasCustomData1 != 0 : particles.hasCustomData2 != 0;
    // The fill just sets the length, as its callback is empty; the contents follow in one block.
    // It runs for a count of 0 too, so that the list does not keep entries from an earlier call.
    FillManagedList(customData, GetCoreScriptingClasses().Class(kCoreClassVector4), 16, count, [](ManagedArrayPtr, int32_t) {});
    if (count > 0)
    {
        // The items are looked up after the fill, through a new view, because the list may hold a
        // different array by then.
        float* values = static_cast<float*>(scripting::GetArrayElementAddress(ManagedListView(customData).Items(), 0, 16));
        if (present)
            particles.GetCustomData(values, streamIndex, size_t(count));
        else
            std::fill(values, values + size_t(count) * 4, 0.0f);
    }
    return count;
}

// The simplest of the three emission calls: just a number of particles, passed on unchecked, with
// everything else left to the system's own settings.
void INTERNAL_CALL_Emit(ManagedObjectPtr self, int32_t count)
{
    Synced(self).EmitCount(count);
}

// Emits from one complete particle record supplied by the script.
void Internal_EmitOld(ManagedObjectPtr self, const ParticleSystemParticle* particle)
{
    Synced(self).EmitParticleRecord(*particle);
}

// Emits count particles with the script's parameter record. The record is passed by reference and
// has to stay valid for the length of the call.
void Internal_Emit(ManagedObjectPtr self, const ParticleSystemEmitParams* params, int32_t count)
{
    Synced(self).EmitWithParams(*params, count);
}

// Has no receiver, so it cannot raise for a missing system, and the switch applies to all systems
// at once.
void EnableMeshNonUniformScaleFix(ManagedBool enabled)
{
    MeshNonUniformScaleFixEnabled = enabled != 0;
}

// As in the renderer's table, the function name becomes the registered name, so the INTERNAL_ and
// Internal_ prefixes are part of what scripts bind to and must stay.
#define QUARN_SYSTEM(Method) {"QuarnEngine.ParticleSystem::" #Method, Fn(Method)}
#define QUARN_SYSTEM_PROPERTY(Name) QUARN_SYSTEM(get_##Name), QUARN_SYSTEM(set_##Name)

const CallEntry kParticleSystemCalls[] = {
    QUARN_SYSTEM_PROPERTY(startDelay),
    QUARN_SYSTEM(get_isPlaying),
    QUARN_SYSTEM(get_isEmitting),
    QUARN_SYSTEM(get_isStopped),
    QUARN_SYSTEM(get_isPaused),
    QUARN_SYSTEM_PROPERTY(loop),
    QUARN_SYSTEM_PROPERTY(playOnAwake),
    QUARN_SYSTEM_PROPERTY(time),
    QUARN_SYSTEM(get_duration),
    QUARN_SYSTEM_PROPERTY(playbackSpeed),
    QUARN_SYSTEM(get_particleCount),
    QUARN_SYSTEM_PROPERTY(startSpeed),
    QUARN_SYSTEM_PROPERTY(startSize),
    QUARN_SYSTEM(INTERNAL_get_startColor),
    QUARN_SYSTEM(INTERNAL_set_startColor),
    QUARN_SYSTEM_PROPERTY(startRotation),
    QUARN_SYSTEM(INTERNAL_get_startRotation3D),
    QUARN_SYSTEM(INTERNAL_set_startRotation3D),
    QUARN_SYSTEM_PROPERTY(startLifetime),
    QUARN_SYSTEM_PROPERTY(gravityModifier),
    QUARN_SYSTEM_PROPERTY(maxParticles),
    QUARN_SYSTEM_PROPERTY(simulationSpace),
    QUARN_SYSTEM_PROPERTY(scalingMode),
    QUARN_SYSTEM_PROPERTY(randomSeed),
    QUARN_SYSTEM_PROPERTY(useAutoRandomSeed),
    QUARN_SYSTEM(Play),
    QUARN_SYSTEM(Pause),
    QUARN_SYSTEM(Stop),
    QUARN_SYSTEM(Clear),
    QUARN_SYSTEM(Simulate),
    QUARN_SYSTEM(IsAlive),
    QUARN_SYSTEM(SetParticles),
    QUARN_SYSTEM(GetParticles),
    QUARN_SYSTEM(SetCustomParticleDataInternal),
    QUARN_SYSTEM(GetCustomParticleDataInternal),
    QUARN_SYSTEM(INTERNAL_CALL_Emit),
    QUARN_SYSTEM(Internal_EmitOld),
    QUARN_SYSTEM(Internal_Emit),
    QUARN_SYSTEM(EnableMeshNonUniformScaleFix),
};
// 15 properties with two rows each and 24 single rows make 54. A function defined above but left
// out of the table would not be registered by it, and this count does not notice that.
static_assert(sizeof(kParticleSystemCalls) / sizeof(kParticleSystemCalls[0]) == 54, "the ParticleSystem class has 54 calls");
} // namespace ParticleSystemCalls
} // namespace

// Called from RegisterParticleSystemBindings; it makes the table above known under the names built
// by QUARN_SYSTEM.
void particle_binding::RegisterParticleSystemClassCalls()
{
    RegisterTable(ParticleSystemCalls::kParticleSystemCalls);
}
