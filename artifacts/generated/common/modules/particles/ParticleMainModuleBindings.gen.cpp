// The native side of QuarnEngine.ParticleSystem/MainModule and /EmissionModule: the
// component's settings and start values, the emission rates and bursts. Getters read
// without waiting (0, false or 0.0 for a module value without a system); setters wait
// for the system's jobs, keep each value within its limits and take the system off its
// closed-form path.
#include "artifacts/generated/common/modules/particles/ParticleBindingSupport.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace particle_binding;

namespace
{
// Stands for a missing limit: as the upper end it leaves large values alone, and rotations use it
// with both signs.
constexpr float kUnlimited = std::numeric_limits<float>::infinity();

// Each setter ends with this flag once its new value is stored. A setter without it would leave
// the system on a path computed from the old settings.
void InvalidateProcedural(ParticleSystem& system)
{
    system.GetState().proceduralInvalidated = 1;
}

// Returns a reference into the system, so assignments made through it change the module itself.
InitialModule& InitialOf(ParticleSystem& system)
{
    return system.GetModules().initial;
}

EmissionModule& EmissionOf(ParticleSystem& system)
{
    return system.GetModules().emission;
}

// A curve property of a system: where it lives and its limits.
struct CurveProperty
{
    // A plain function pointer, filled from a lambda without captures. The property therefore
    // holds no system and one constant serves every instance.
    MinMaxCurve& (*curve)(ParticleSystem&);
    // The limits are handed to RevalidateCurve after a new value has been stored; reading does not
    // apply them.
    float low;
    float high;
};

void GetCurve(ManagedObjectPtr self, ScriptMinMaxCurve* value, const CurveProperty& property)
{
    // Unlike the multiplier getter there is no fallback value here: the call either yields a
    // system or does not return normally.
    ParticleSystem& system = ModuleSystemOrThrow(self);
    MinMaxCurveToScripting(*value, property.curve(system));
}

void SetCurve(ManagedObjectPtr self, const ScriptMinMaxCurve* value, const CurveProperty& property)
{
    // The wait comes first, because jobs may still be reading the curve that is overwritten below.
    // The limits can only be applied once the script's value has been copied in.
    ParticleSystem& system = SyncedModuleSystem(self);
    MinMaxCurve& curve = property.curve(system);
    MinMaxCurveFromScripting(*value, curve);
    RevalidateCurve(system, curve, property.low, property.high);
    InvalidateProcedural(system);
}

float GetMultiplier(ManagedObjectPtr self, const CurveProperty& property)
{
    ParticleSystem* system = SystemOrNull(self);
    return system != nullptr ? property.curve(*system).GetScalar() : 0.0f;
}

void SetMultiplier(ManagedObjectPtr self, float multiplier, const CurveProperty& property)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    MinMaxCurve& curve = property.curve(system);
    // Only the scalar changes; the rest of the curve stays as it was. The optimized state is
    // rebuilt from the new scalar before the limits are applied. For the start speed, these are
    // -100000 and 100000.
    curve.SetScalar(multiplier);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    RevalidateCurve(system, curve, property.low, property.high);
    InvalidateProcedural(system);
}

// The start delay is validated by the component's own rule: neither constant below 0.
void ClampStartDelay(ParticleSystem& system)
{
    // The two constants are checked one by one, so a range from -5 to 2 becomes 0 to 2 and a range
    // from -5 to -2 becomes 0 to 0.
    MinMaxCurve& delay = system.GetSettings().startDelay;
    if (delay.GetScalar() < 0.0f)
        delay.SetScalar(0.0f);
    if (delay.GetMinScalar() < 0.0f)
        delay.SetMinScalar(0.0f);
    // Rebuilt after both checks, so that the optimized form matches the limited values.
    delay.SetOptimized(delay.RebuildOptimizedCurves());
}

// The four calls of one curve property: value in and out, multiplier in and out.
#define QUARN_PARTICLE_CURVE(Name, Curve, Low, High)                                                                   \
    const CurveProperty k##Name##Property = {[](ParticleSystem& system) -> MinMaxCurve& { return Curve; }, Low, High}; \
    void Set##Name(ManagedObjectPtr self, const ScriptMinMaxCurve* value) { SetCurve(self, value, k##Name##Property); } \
    void Get##Name(ManagedObjectPtr self, ScriptMinMaxCurve* value) { GetCurve(self, value, k##Name##Property); }       \
    void Set##Name##Multiplier(ManagedObjectPtr self, float value) { SetMultiplier(self, value, k##Name##Property); }   \
    float Get##Name##Multiplier(ManagedObjectPtr self) { return GetMultiplier(self, k##Name##Property); }

// A plain value: read with a default for a missing system, written after the wait.
#define QUARN_PARTICLE_VALUE(Type, Name, Read, Write)                   \
    void Set##Name(ManagedObjectPtr self, Type value)                   \
    {                                                                   \
        ParticleSystem& system = SyncedModuleSystem(self);              \
        Write;                                                          \
        InvalidateProcedural(system);                                             \
    }                                                                   \
    Type Get##Name(ManagedObjectPtr self)                               \
    {                                                                   \
        ParticleSystem* found = SystemOrNull(self);                     \
        if (found == nullptr)                                           \
            return Type();                                              \
        ParticleSystem& system = *found;                                \
        return Type(Read);                                              \
    }

namespace MainModuleCalls
{
// Each line defines a setter and a getter. The name system inside the expressions is the local
// variable the macro declares, so they can only be used there. Script booleans are stored as 0 or
// 1 whatever nonzero value comes in. Values with a setter method on the system go through it,
// while the others are written straight to their field.
QUARN_PARTICLE_VALUE(ManagedBool, Enabled, InitialOf(system).GetEnabled(), InitialOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_VALUE(float, Duration, system.GetSettings().lengthInSec, system.SetDuration(value))
QUARN_PARTICLE_VALUE(ManagedBool, Loop, system.GetSettings().looping, system.GetSettings().looping = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, Prewarm, system.GetSettings().prewarm, system.GetSettings().prewarm = value != 0 ? 1 : 0)

void SetStartDelay(ManagedObjectPtr self, const ScriptMinMaxCurve* value)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    MinMaxCurveFromScripting(*value, system.GetSettings().startDelay);
    // The delay uses this rule in place of RevalidateCurve, which is why it has handwritten calls
    // and not the curve macro.
    ClampStartDelay(system);
    InvalidateProcedural(system);
}
void GetStartDelay(ManagedObjectPtr self, ScriptMinMaxCurve* value)
{
    MinMaxCurveToScripting(*value, ModuleSystemOrThrow(self).GetSettings().startDelay);
}
void SetStartDelayMultiplier(ManagedObjectPtr self, float value)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    MinMaxCurve& delay = system.GetSettings().startDelay;
    // A negative multiplier is stored for a moment and then raised: -1.5 ends up as 0.
    // ClampStartDelay rebuilds the curve again after its checks.
    delay.SetScalar(value);
    delay.SetOptimized(delay.RebuildOptimizedCurves());
    ClampStartDelay(system);
    InvalidateProcedural(system);
}
float GetStartDelayMultiplier(ManagedObjectPtr self)
{
    ParticleSystem* system = SystemOrNull(self);
    return system != nullptr ? system->GetSettings().startDelay.GetScalar() : 0.0f;
}

// Each curve line defines a constant, such as kStartLifetimeProperty, and four functions that pass
// it to the shared helpers. The lifetime starts at 0.0001, not 0, so a curve held to its limits
// never gives a particle no lifetime. Two names differ from their fields: StartSizeX uses
// startSize and StartRotationZ uses startRotation, the fields without an axis suffix.
QUARN_PARTICLE_CURVE(StartLifetime, InitialOf(system).startLifetime, 0.0001f, kUnlimited)
QUARN_PARTICLE_CURVE(StartSpeed, InitialOf(system).startSpeed, -100000.0f, 100000.0f)
QUARN_PARTICLE_VALUE(ManagedBool, StartSize3D, InitialOf(system).size3D, InitialOf(system).size3D = value != 0 ? 1 : 0)
QUARN_PARTICLE_CURVE(StartSizeX, InitialOf(system).startSize, 0.0f, 100000.0f)
QUARN_PARTICLE_CURVE(StartSizeY, InitialOf(system).startSizeY, 0.0f, 100000.0f)
QUARN_PARTICLE_CURVE(StartSizeZ, InitialOf(system).startSizeZ, 0.0f, 100000.0f)
QUARN_PARTICLE_VALUE(ManagedBool, StartRotation3D, InitialOf(system).rotation3D, InitialOf(system).rotation3D = value != 0 ? 1 : 0)
QUARN_PARTICLE_CURVE(StartRotationX, InitialOf(system).startRotationX, -kUnlimited, kUnlimited)
QUARN_PARTICLE_CURVE(StartRotationY, InitialOf(system).startRotationY, -kUnlimited, kUnlimited)
QUARN_PARTICLE_CURVE(StartRotationZ, InitialOf(system).startRotation, -kUnlimited, kUnlimited)
QUARN_PARTICLE_VALUE(float, RandomizeRotationDirection, InitialOf(system).randomizeRotationDirection,
    InitialOf(system).randomizeRotationDirection = std::clamp(value, 0.0f, 1.0f))

void SetStartColor(ManagedObjectPtr self, const ScriptMinMaxGradient* value)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    // A gradient has no numeric limits, so it is copied without a validation step.
    MinMaxGradientFromScripting(*value, InitialOf(system).startColor);
    InvalidateProcedural(system);
}
void GetStartColor(ManagedObjectPtr self, ScriptMinMaxGradient* value)
{
    MinMaxGradientToScripting(*value, InitialOf(ModuleSystemOrThrow(self)).startColor);
}

// Gravity may be negative as well as positive. The simulation space is set through the system's
// own method, not written to the field.
QUARN_PARTICLE_CURVE(GravityModifier, InitialOf(system).gravityModifier, -100000.0f, 100000.0f)
QUARN_PARTICLE_VALUE(int32_t, SimulationSpace, system.GetSettings().moveWithTransform, system.SetSimulationSpace(value))

void SetCustomSimulationSpace(ManagedObjectPtr self, ManagedObjectPtr transform)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    // A script object can outlive its native one, so both have to exist. The null test comes first
    // and keeps a null reference from reaching the wrapper lookup.
    const bool live = transform != nullptr && scripting::GetWrapperNativePointer(transform) != nullptr;
    // The system keeps an ID and not a pointer. The value 0 means no custom transform, which is
    // also how a script clears it.
    system.GetSettings().moveWithCustomTransform.instanceID = live ? scripting::GetInstanceIDOfManagedObject(transform) : 0;
    InvalidateProcedural(system);
}
ManagedObjectPtr GetCustomSimulationSpace(ManagedObjectPtr self)
{
    ParticleSystem* system = SystemOrNull(self);
    const int32_t id = system != nullptr ? system->GetSettings().moveWithCustomTransform.instanceID : 0;
    // The ID is resolved on every read. If it no longer leads to a transform, the script gets
    // null, the same as when none was set.
    Transform* transform = id != 0 ? PPtr<Transform>(id).Get() : nullptr;
    return transform != nullptr ? scripting::GetManagedWrapper(transform) : nullptr;
}

QUARN_PARTICLE_VALUE(float, SimulationSpeed, system.GetSettings().simulationSpeed, system.SetSimulationSpeed(value))
QUARN_PARTICLE_VALUE(ManagedBool, UseUnscaledTime, system.GetSettings().useUnscaledTime,
    system.GetSettings().useUnscaledTime = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(int32_t, ScalingMode, system.GetSettings().scalingMode, system.SetScalingMode(value))
QUARN_PARTICLE_VALUE(ManagedBool, PlayOnAwake, system.GetSettings().playOnAwake, system.SetPlayOnAwake(value != 0))
QUARN_PARTICLE_VALUE(int32_t, MaxParticles, InitialOf(system).maxNumParticles, system.SetMaxParticles(value))
QUARN_PARTICLE_VALUE(ManagedBool, UseRigidbodyForVelocity, system.GetSettings().useRigidbodyForVelocity,
    system.GetSettings().useRigidbodyForVelocity = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(int32_t, StopAction, system.GetSettings().stopAction, system.SetStopAction(value))

#define QUARN_MAIN(Method) {"QuarnEngine.ParticleSystem/MainModule::" #Method, Fn(Method)}
#define QUARN_MAIN_PAIR(Name) QUARN_MAIN(Set##Name), QUARN_MAIN(Get##Name)
#define QUARN_MAIN_CURVE(Name) QUARN_MAIN_PAIR(Name), QUARN_MAIN_PAIR(Name##Multiplier)

const CallEntry kMainModuleCalls[] = {
    QUARN_MAIN_PAIR(Enabled),
    QUARN_MAIN_PAIR(Duration),
    QUARN_MAIN_PAIR(Loop),
    QUARN_MAIN_PAIR(Prewarm),
    QUARN_MAIN_CURVE(StartDelay),
    QUARN_MAIN_CURVE(StartLifetime),
    QUARN_MAIN_CURVE(StartSpeed),
    QUARN_MAIN_PAIR(StartSize3D),
    QUARN_MAIN_CURVE(StartSizeX),
    QUARN_MAIN_CURVE(StartSizeY),
    QUARN_MAIN_CURVE(StartSizeZ),
    QUARN_MAIN_PAIR(StartRotation3D),
    QUARN_MAIN_CURVE(StartRotationX),
    QUARN_MAIN_CURVE(StartRotationY),
    QUARN_MAIN_CURVE(StartRotationZ),
    QUARN_MAIN_PAIR(RandomizeRotationDirection),
    QUARN_MAIN_PAIR(StartColor),
    QUARN_MAIN_CURVE(GravityModifier),
    QUARN_MAIN_PAIR(SimulationSpace),
    QUARN_MAIN_PAIR(CustomSimulationSpace),
    QUARN_MAIN_PAIR(SimulationSpeed),
    QUARN_MAIN_PAIR(UseUnscaledTime),
    QUARN_MAIN_PAIR(ScalingMode),
    QUARN_MAIN_PAIR(PlayOnAwake),
    QUARN_MAIN_PAIR(MaxParticles),
    QUARN_MAIN_PAIR(UseRigidbodyForVelocity),
    QUARN_MAIN_PAIR(StopAction),
};
// The 10 curve properties have 4 calls each and the 17 others have 2, so 40 + 34 = 74. A property
// added to the table needs this number raised too.
static_assert(sizeof(kMainModuleCalls) / sizeof(kMainModuleCalls[0]) == 74, "the main module has 74 calls");
} // namespace MainModuleCalls

namespace EmissionModuleCalls
{
// SetEnabled and GetEnabled exist for both modules; the enclosing namespace keeps them apart. The
// rates start at 0 and have no upper limit.
QUARN_PARTICLE_VALUE(ManagedBool, Enabled, EmissionOf(system).GetEnabled(), EmissionOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_CURVE(RateOverTime, EmissionOf(system).GetRateOverTime(), 0.0f, kUnlimited)
QUARN_PARTICLE_CURVE(RateOverDistance, EmissionOf(system).GetRateOverDistance(), 0.0f, kUnlimited)
QUARN_PARTICLE_VALUE(int32_t, BurstCount, EmissionOf(system).GetBurstCount(), EmissionOf(system).SetBurstCount(value))

// A burst as scripts hold it; passed by reference.
struct ScriptBurst
{
    // The layout has to match the script side byte for byte, so the order of the fields must not
    // change. The four plain fields take 16 of the 48 bytes, which leaves 32 for the curve.
    float time;
    int32_t padding;
    ScriptMinMaxCurve count;
    int32_t cycleCount;
    float repeatInterval;
};
static_assert(sizeof(ScriptBurst) == 48, "the script-side burst is 48 bytes");

// An index outside the table of eight changes nothing.
void INTERNAL_CALL_SetBurst(ManagedObjectPtr self, int32_t index, const ScriptBurst* burst)
{
    // A missing system is passed over silently here, while the curve setters have no such branch.
    ParticleSystem* system = SystemOrNull(self);
    if (system == nullptr)
        return;
    // The wait comes before the index check, so a refused index waits for the jobs too.
    system->SyncJobs(true);
    if (index < 0 || index >= EmissionModule::kMaxBursts)
        return;
    // The index may lie beyond the bursts in use. The entry is then written, but the burst count
    // stays as it is; SetBurstCount changes that.
    ParticleSystemEmissionBurst& entry = EmissionOf(*system).GetBurst(index);
    entry.time = std::max(burst->time, 0.0f);
    // The stored count is one higher than the script's: 0 becomes 1, and -5 gives -4, which is
    // stored as 0. The sum is made in 64 bits because 2147483647 + 1 does not fit in 32; it is
    // then capped at 2147483647.
    const int64_t cycles = int64_t(burst->cycleCount) + 1;
    entry.cycleCount = cycles < 0 ? 0 : int32_t(std::min<int64_t>(cycles, std::numeric_limits<int32_t>::max()));
    // The interval is kept above zero, so repeated cycles always have some time between them.
    entry.repeatInterval = std::max(burst->repeatInterval, 0.0001f);
    MinMaxCurve& count = entry.countCurve;
    MinMaxCurveFromScripting(burst->count, count);
    // The count has a lower limit only; a large value is kept.
    if (count.GetScalar() < 0.0f)
        count.SetScalar(0.0f);
    count.SetOptimized(count.RebuildOptimizedCurves());
    if (count.GetMinScalar() < 0.0f)
        count.SetMinScalar(0.0f);
    InvalidateProcedural(*system);
}

// The index is kept within the bursts in use; zeros when there is none.
void INTERNAL_CALL_GetBurst(ManagedObjectPtr self, int32_t index, ScriptBurst* burst)
{
    // Cleared before anything can return, so the script reads zeros and not leftovers. This also
    // sets the padding field, which is not written below.
    std::memset(static_cast<void*>(burst), 0, sizeof(ScriptBurst));
    ParticleSystem* system = SystemOrNull(self);
    if (system == nullptr)
        return;
    const EmissionModule& emission = EmissionOf(*system);
    // Needed for the clamp below: with no bursts its upper end would be -1, under the lower end 0,
    // which std::clamp does not allow.
    if (emission.GetBurstCount() <= 0)
        return;
    // With three bursts in use, index 7 reads the last one, index 2, and index -1 reads the first.
    const ParticleSystemEmissionBurst& entry = emission.GetBurst(std::clamp(index, 0, emission.GetBurstCount() - 1));
    burst->time = entry.time;
    MinMaxCurveToScripting(burst->count, entry.countCurve);
    // Takes back the one added when storing: a stored 1 reads as 0 and a stored 0 as -1. A script
    // that wrote -5 therefore reads back -1.
    burst->cycleCount = int32_t(int64_t(entry.cycleCount) - 1);
    burst->repeatInterval = entry.repeatInterval;
}

// The method name is used twice, as text in the call's full name and as the function itself, so
// renaming a function also changes the name under which it is registered.
#define QUARN_EMISSION(Method) {"QuarnEngine.ParticleSystem/EmissionModule::" #Method, Fn(Method)}
#define QUARN_EMISSION_PAIR(Name) QUARN_EMISSION(Set##Name), QUARN_EMISSION(Get##Name)
// A curve adds the pair ending in Multiplier, which makes four entries from one line.
#define QUARN_EMISSION_CURVE(Name) QUARN_EMISSION_PAIR(Name), QUARN_EMISSION_PAIR(Name##Multiplier)

const CallEntry kEmissionModuleCalls[] = {
    QUARN_EMISSION_PAIR(Enabled),
    QUARN_EMISSION_CURVE(RateOverTime),
    QUARN_EMISSION_CURVE(RateOverDistance),
    QUARN_EMISSION_PAIR(BurstCount),
    QUARN_EMISSION(INTERNAL_CALL_SetBurst),
    QUARN_EMISSION(INTERNAL_CALL_GetBurst),
};
// Two curves with 4 calls each, two plain values with 2 each and the two burst calls: 8 + 4 + 2 =
// 14.
static_assert(sizeof(kEmissionModuleCalls) / sizeof(kEmissionModuleCalls[0]) == 14, "the emission module has 14 calls");
} // namespace EmissionModuleCalls
} // namespace

// Both tables sit in the unnamed namespace, so other source files can reach them only through this
// function. Their entries may share method names because the class is part of each registered
// name.
void particle_binding::RegisterMainAndEmissionModuleCalls()
{
    RegisterTable(MainModuleCalls::kMainModuleCalls);
    RegisterTable(EmissionModuleCalls::kEmissionModuleCalls);
}
