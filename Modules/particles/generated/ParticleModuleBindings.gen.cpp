// The native side of the module values of QuarnEngine.ParticleSystem: the main module
// (the component's settings and start values), emission (rates and bursts), shape,
// collision, trigger and sub-emitters. Getters read
// without waiting (0, false or 0.0 for a module value without a system); setters wait
// for the system's jobs, keep each value within its limits and take the system off its
// closed-form path.
#include "Modules/particles/generated/ParticleBindingSupport.h"

#include "Modules/particles/ParticleSystem.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/ParticleSystemSettings.h"
#include "Runtime/cameras/Light.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/objects/PPtr.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/sprites/Sprite.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace particle_binding;

namespace
{
constexpr float kUnlimited = std::numeric_limits<float>::infinity();

void InvalidateProcedural(ParticleSystem& system)
{
    system.GetState().proceduralInvalidated = 1;
}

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
    MinMaxCurve& (*curve)(ParticleSystem&);
    float low;
    float high;
};

void GetCurve(ManagedObjectPtr self, ScriptMinMaxCurve* value, const CurveProperty& property)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    MinMaxCurveToScripting(*value, property.curve(system));
}

void SetCurve(ManagedObjectPtr self, const ScriptMinMaxCurve* value, const CurveProperty& property)
{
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
    curve.SetScalar(multiplier);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    RevalidateCurve(system, curve, property.low, property.high);
    InvalidateProcedural(system);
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
QUARN_PARTICLE_VALUE(ManagedBool, Enabled, InitialOf(system).GetEnabled(), InitialOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_VALUE(float, Duration, system.GetSettings().lengthInSec, system.SetDuration(value))
QUARN_PARTICLE_VALUE(ManagedBool, Loop, system.GetSettings().looping, system.GetSettings().looping = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, Prewarm, system.GetSettings().prewarm, system.GetSettings().prewarm = value != 0 ? 1 : 0)

void SetStartDelay(ManagedObjectPtr self, const ScriptMinMaxCurve* value)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    MinMaxCurveFromScripting(*value, system.GetSettings().startDelay);
    // The start delay is validated by the settings' own rule: neither constant below 0.
    system.GetSettings().ClampStartDelay();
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
    delay.SetScalar(value);
    delay.SetOptimized(delay.RebuildOptimizedCurves());
    system.GetSettings().ClampStartDelay();
    InvalidateProcedural(system);
}
float GetStartDelayMultiplier(ManagedObjectPtr self)
{
    ParticleSystem* system = SystemOrNull(self);
    return system != nullptr ? system->GetSettings().startDelay.GetScalar() : 0.0f;
}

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
    MinMaxGradientFromScripting(*value, InitialOf(system).startColor);
    InvalidateProcedural(system);
}
void GetStartColor(ManagedObjectPtr self, ScriptMinMaxGradient* value)
{
    MinMaxGradientToScripting(*value, InitialOf(ModuleSystemOrThrow(self)).startColor);
}

QUARN_PARTICLE_CURVE(GravityModifier, InitialOf(system).gravityModifier, -100000.0f, 100000.0f)
QUARN_PARTICLE_VALUE(int32_t, SimulationSpace, system.GetSettings().moveWithTransform, system.SetSimulationSpace(value))

void SetCustomSimulationSpace(ManagedObjectPtr self, ManagedObjectPtr transform)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    const bool live = transform != nullptr && scripting::GetWrapperNativePointer(transform) != nullptr;
    system.GetSettings().moveWithCustomTransform.instanceID = live ? scripting::GetInstanceIDOfManagedObject(transform) : 0;
    InvalidateProcedural(system);
}
ManagedObjectPtr GetCustomSimulationSpace(ManagedObjectPtr self)
{
    ParticleSystem* system = SystemOrNull(self);
    const int32_t id = system != nullptr ? system->GetSettings().moveWithCustomTransform.instanceID : 0;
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
static_assert(sizeof(kMainModuleCalls) / sizeof(kMainModuleCalls[0]) == 74, "the main module has 74 calls");
} // namespace MainModuleCalls

namespace EmissionModuleCalls
{
QUARN_PARTICLE_VALUE(ManagedBool, Enabled, EmissionOf(system).GetEnabled(), EmissionOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_CURVE(RateOverTime, EmissionOf(system).GetRateOverTime(), 0.0f, kUnlimited)
QUARN_PARTICLE_CURVE(RateOverDistance, EmissionOf(system).GetRateOverDistance(), 0.0f, kUnlimited)
QUARN_PARTICLE_VALUE(int32_t, BurstCount, EmissionOf(system).GetBurstCount(), EmissionOf(system).SetBurstCount(value))

// A burst as scripts hold it; passed by reference.
struct ScriptBurst
{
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
    ParticleSystem* system = SystemOrNull(self);
    if (system == nullptr)
        return;
    system->SyncJobs(true);
    if (index < 0 || index >= EmissionModule::kMaxBursts)
        return;
    ParticleSystemEmissionBurst& entry = EmissionOf(*system).GetBurst(index);
    entry.time = std::max(burst->time, 0.0f);
    const int64_t cycles = int64_t(burst->cycleCount) + 1;
    entry.cycleCount = cycles < 0 ? 0 : int32_t(std::min<int64_t>(cycles, std::numeric_limits<int32_t>::max()));
    entry.repeatInterval = std::max(burst->repeatInterval, 0.0001f);
    MinMaxCurve& count = entry.countCurve;
    MinMaxCurveFromScripting(burst->count, count);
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
    std::memset(static_cast<void*>(burst), 0, sizeof(ScriptBurst));
    ParticleSystem* system = SystemOrNull(self);
    if (system == nullptr)
        return;
    const EmissionModule& emission = EmissionOf(*system);
    if (emission.GetBurstCount() <= 0)
        return;
    const ParticleSystemEmissionBurst& entry = emission.GetBurst(std::clamp(index, 0, emission.GetBurstCount() - 1));
    burst->time = entry.time;
    MinMaxCurveToScripting(burst->count, entry.countCurve);
    burst->cycleCount = int32_t(int64_t(entry.cycleCount) - 1);
    burst->repeatInterval = entry.repeatInterval;
}

#define QUARN_EMISSION(Method) {"QuarnEngine.ParticleSystem/EmissionModule::" #Method, Fn(Method)}
#define QUARN_EMISSION_PAIR(Name) QUARN_EMISSION(Set##Name), QUARN_EMISSION(Get##Name)
#define QUARN_EMISSION_CURVE(Name) QUARN_EMISSION_PAIR(Name), QUARN_EMISSION_PAIR(Name##Multiplier)

const CallEntry kEmissionModuleCalls[] = {
    QUARN_EMISSION_PAIR(Enabled),
    QUARN_EMISSION_CURVE(RateOverTime),
    QUARN_EMISSION_CURVE(RateOverDistance),
    QUARN_EMISSION_PAIR(BurstCount),
    QUARN_EMISSION(INTERNAL_CALL_SetBurst),
    QUARN_EMISSION(INTERNAL_CALL_GetBurst),
};
static_assert(sizeof(kEmissionModuleCalls) / sizeof(kEmissionModuleCalls[0]) == 14, "the emission module has 14 calls");
} // namespace EmissionModuleCalls

// A vector field: the getter reads (0, 0, 0) without a system, the setter stores the
// three floats and keeps each within the limits.
#define QUARN_PARTICLE_VECTOR(Name, Field, Low, High)                                      \
    void INTERNAL_CALL_Set##Name(ManagedObjectPtr self, const Vector3f* value)             \
    {                                                                                      \
        ParticleSystem& system = SyncedModuleSystem(self);                                 \
        Vector3f& field = Field;                                                           \
        field = Vector3f(std::clamp(value->x, Low, High), std::clamp(value->y, Low, High), \
            std::clamp(value->z, Low, High));                                              \
        InvalidateProcedural(system);                                                      \
    }                                                                                      \
    void INTERNAL_CALL_Get##Name(ManagedObjectPtr self, Vector3f* value)                   \
    {                                                                                      \
        ParticleSystem* found = SystemOrNull(self);                                        \
        if (found == nullptr)                                                              \
        {                                                                                  \
            *value = Vector3f(0.0f, 0.0f, 0.0f);                                           \
            return;                                                                        \
        }                                                                                  \
        ParticleSystem& system = *found;                                                   \
        *value = Field;                                                                    \
    }

int32_t InstanceIDArgument(ManagedObjectPtr argument)
{
    return argument != nullptr && scripting::GetWrapperNativePointer(argument) != nullptr ? scripting::GetInstanceIDOfManagedObject(argument) : 0;
}

template<class T>
ManagedObjectPtr WrapInstanceID(int32_t instanceID)
{
    T* object = instanceID != 0 ? PPtr<T>(instanceID).Get() : nullptr;
    return object != nullptr ? scripting::GetManagedWrapper(object) : nullptr;
}

namespace ShapeModuleCalls
{
ShapeModule& ShapeOf(ParticleSystem& system)
{
    return system.GetModules().shape;
}

QUARN_PARTICLE_VALUE(ManagedBool, Enabled, ShapeOf(system).GetEnabled(), ShapeOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_VALUE(int32_t, ShapeType, ShapeOf(system).type, ShapeOf(system).type = std::clamp(value, 0, 17))
QUARN_PARTICLE_VALUE(float, RandomDirectionAmount, ShapeOf(system).randomDirectionAmount,
    ShapeOf(system).randomDirectionAmount = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_VALUE(float, SphericalDirectionAmount, ShapeOf(system).sphericalDirectionAmount,
    ShapeOf(system).sphericalDirectionAmount = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_VALUE(float, RandomPositionAmount, ShapeOf(system).randomPositionAmount,
    ShapeOf(system).randomPositionAmount = std::max(value, 0.0f))
QUARN_PARTICLE_VALUE(ManagedBool, AlignToDirection, ShapeOf(system).alignToDirection, ShapeOf(system).alignToDirection = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(float, Radius, ShapeOf(system).radius.value, ShapeOf(system).radius.value = std::max(value, 0.01f))
QUARN_PARTICLE_VALUE(int32_t, RadiusMode, ShapeOf(system).radius.mode, ShapeOf(system).radius.mode = std::clamp(value, 0, 3))
QUARN_PARTICLE_VALUE(float, RadiusSpread, ShapeOf(system).radius.spread, ShapeOf(system).radius.spread = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_CURVE(RadiusSpeed, ShapeOf(system).radius.speed, -kUnlimited, kUnlimited)
QUARN_PARTICLE_VALUE(float, RadiusThickness, ShapeOf(system).radiusThickness,
    ShapeOf(system).radiusThickness = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_VALUE(float, Angle, ShapeOf(system).angle, ShapeOf(system).angle = std::clamp(value, 0.0f, 90.0f))
QUARN_PARTICLE_VALUE(float, Length, ShapeOf(system).length, ShapeOf(system).length = std::max(value, 0.0f))
QUARN_PARTICLE_VALUE(float, DonutRadius, ShapeOf(system).donutRadius, ShapeOf(system).donutRadius = std::max(value, 0.01f))
QUARN_PARTICLE_VALUE(float, Arc, ShapeOf(system).arc.value, ShapeOf(system).arc.value = std::clamp(value, 0.0f, 360.0f))
QUARN_PARTICLE_VALUE(int32_t, ArcMode, ShapeOf(system).arc.mode, ShapeOf(system).arc.mode = std::clamp(value, 0, 3))
QUARN_PARTICLE_VALUE(float, ArcSpread, ShapeOf(system).arc.spread, ShapeOf(system).arc.spread = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_CURVE(ArcSpeed, ShapeOf(system).arc.speed, -kUnlimited, kUnlimited)
QUARN_PARTICLE_VECTOR(BoxThickness, ShapeOf(system).boxThickness, 0.0f, 1.0f)
QUARN_PARTICLE_VECTOR(Position, ShapeOf(system).m_Position, -kUnlimited, kUnlimited)
QUARN_PARTICLE_VECTOR(Rotation, ShapeOf(system).m_Rotation, -kUnlimited, kUnlimited)
QUARN_PARTICLE_VECTOR(Scale, ShapeOf(system).m_Scale, 0.0f, kUnlimited)
QUARN_PARTICLE_VALUE(int32_t, MeshShapeType, ShapeOf(system).placementMode, ShapeOf(system).placementMode = std::clamp(value, 0, 2))
QUARN_PARTICLE_VALUE(int32_t, MeshMaterialIndex, ShapeOf(system).m_MeshMaterialIndex,
    ShapeOf(system).m_MeshMaterialIndex = std::max(value, 0))
QUARN_PARTICLE_VALUE(ManagedBool, UseMeshMaterialIndex, ShapeOf(system).m_UseMeshMaterialIndex,
    ShapeOf(system).m_UseMeshMaterialIndex = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, UseMeshColors, ShapeOf(system).m_UseMeshColors, ShapeOf(system).m_UseMeshColors = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(float, NormalOffset, ShapeOf(system).m_MeshNormalOffset, ShapeOf(system).m_MeshNormalOffset = value)

// A changed emitter mesh or renderer drops the resolved mesh: it is prepared again.
void StoreMeshReference(ManagedObjectPtr self, ManagedObjectPtr object, int32_t ShapeModule::*field)
{
    ParticleSystem& system = SyncedModuleSystem(self);
    ShapeModule& shape = ShapeOf(system);
    const int32_t id = InstanceIDArgument(object);
    if (shape.*field != id)
        shape.ForgetMesh();
    shape.*field = id;
    InvalidateProcedural(system);
}

template<class T>
ManagedObjectPtr ReadMeshReference(ManagedObjectPtr self, int32_t ShapeModule::*field)
{
    ParticleSystem* system = SystemOrNull(self);
    return system != nullptr ? WrapInstanceID<T>(ShapeOf(*system).*field) : nullptr;
}

void SetMesh(ManagedObjectPtr self, ManagedObjectPtr mesh) { StoreMeshReference(self, mesh, &ShapeModule::m_Mesh); }
ManagedObjectPtr GetMesh(ManagedObjectPtr self) { return ReadMeshReference<Object>(self, &ShapeModule::m_Mesh); }
void SetMeshRenderer(ManagedObjectPtr self, ManagedObjectPtr renderer) { StoreMeshReference(self, renderer, &ShapeModule::m_MeshRenderer); }
ManagedObjectPtr GetMeshRenderer(ManagedObjectPtr self) { return ReadMeshReference<Object>(self, &ShapeModule::m_MeshRenderer); }
void SetSkinnedMeshRenderer(ManagedObjectPtr self, ManagedObjectPtr renderer)
{
    StoreMeshReference(self, renderer, &ShapeModule::m_SkinnedMeshRenderer);
}
ManagedObjectPtr GetSkinnedMeshRenderer(ManagedObjectPtr self) { return ReadMeshReference<Object>(self, &ShapeModule::m_SkinnedMeshRenderer); }

#define QUARN_SHAPE(Method) {"QuarnEngine.ParticleSystem/ShapeModule::" #Method, Fn(Method)}
#define QUARN_SHAPE_PAIR(Name) QUARN_SHAPE(Set##Name), QUARN_SHAPE(Get##Name)
#define QUARN_SHAPE_CURVE(Name) QUARN_SHAPE_PAIR(Name), QUARN_SHAPE_PAIR(Name##Multiplier)
#define QUARN_SHAPE_VECTOR(Name) QUARN_SHAPE(INTERNAL_CALL_Set##Name), QUARN_SHAPE(INTERNAL_CALL_Get##Name)

const CallEntry kShapeModuleCalls[] = {
    QUARN_SHAPE_PAIR(Enabled),
    QUARN_SHAPE_PAIR(ShapeType),
    QUARN_SHAPE_PAIR(RandomDirectionAmount),
    QUARN_SHAPE_PAIR(SphericalDirectionAmount),
    QUARN_SHAPE_PAIR(RandomPositionAmount),
    QUARN_SHAPE_PAIR(AlignToDirection),
    QUARN_SHAPE_PAIR(Radius),
    QUARN_SHAPE_PAIR(RadiusMode),
    QUARN_SHAPE_PAIR(RadiusSpread),
    QUARN_SHAPE_CURVE(RadiusSpeed),
    QUARN_SHAPE_PAIR(RadiusThickness),
    QUARN_SHAPE_PAIR(Angle),
    QUARN_SHAPE_PAIR(Length),
    QUARN_SHAPE_PAIR(DonutRadius),
    QUARN_SHAPE_PAIR(Arc),
    QUARN_SHAPE_PAIR(ArcMode),
    QUARN_SHAPE_PAIR(ArcSpread),
    QUARN_SHAPE_CURVE(ArcSpeed),
    QUARN_SHAPE_VECTOR(BoxThickness),
    QUARN_SHAPE_VECTOR(Position),
    QUARN_SHAPE_VECTOR(Rotation),
    QUARN_SHAPE_VECTOR(Scale),
    QUARN_SHAPE_PAIR(MeshShapeType),
    QUARN_SHAPE_PAIR(MeshMaterialIndex),
    QUARN_SHAPE_PAIR(UseMeshMaterialIndex),
    QUARN_SHAPE_PAIR(UseMeshColors),
    QUARN_SHAPE_PAIR(NormalOffset),
    QUARN_SHAPE_PAIR(Mesh),
    QUARN_SHAPE_PAIR(MeshRenderer),
    QUARN_SHAPE_PAIR(SkinnedMeshRenderer),
};
static_assert(sizeof(kShapeModuleCalls) / sizeof(kShapeModuleCalls[0]) == 64, "the shape module has 64 calls");
} // namespace ShapeModuleCalls

// The plane and collider slots: the system must be there (an empty exception), the
// index is kept within the six slots.
int32_t SlotIndex(int32_t index)
{
    return std::clamp(index, 0, 5);
}

namespace CollisionModuleCalls
{
CollisionModule& CollisionOf(ParticleSystem& system)
{
    return system.GetModules().collision;
}

int32_t GetMaxPlaneCount()
{
    return CollisionModule::kMaxPlanes;
}

QUARN_PARTICLE_VALUE(ManagedBool, Enabled, CollisionOf(system).GetEnabled(), CollisionOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_VALUE(int32_t, Type, CollisionOf(system).type, CollisionOf(system).type = std::clamp(value, 0, 1))
QUARN_PARTICLE_VALUE(int32_t, Mode, CollisionOf(system).collisionMode, CollisionOf(system).collisionMode = std::clamp(value, 0, 1))
QUARN_PARTICLE_CURVE(Dampen, CollisionOf(system).m_Dampen, 0.0f, 1.0f)
QUARN_PARTICLE_CURVE(Bounce, CollisionOf(system).m_Bounce, 0.0f, 2.0f)
QUARN_PARTICLE_CURVE(LifetimeLoss, CollisionOf(system).m_EnergyLossOnCollision, 0.0f, 1.0f)
QUARN_PARTICLE_VALUE(float, MinKillSpeed, CollisionOf(system).minKillSpeed, CollisionOf(system).minKillSpeed = std::max(value, 0.0f))
QUARN_PARTICLE_VALUE(float, MaxKillSpeed, CollisionOf(system).maxKillSpeed, CollisionOf(system).maxKillSpeed = std::max(value, 0.0f))
QUARN_PARTICLE_VALUE(int32_t, CollidesWith, CollisionOf(system).collidesWith, CollisionOf(system).collidesWith = uint32_t(value))
QUARN_PARTICLE_VALUE(ManagedBool, EnableDynamicColliders, CollisionOf(system).collidesWithDynamic,
    CollisionOf(system).collidesWithDynamic = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, EnableInteriorCollisions, CollisionOf(system).interiorCollisions,
    CollisionOf(system).interiorCollisions = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(int32_t, MaxCollisionShapes, CollisionOf(system).maxCollisionShapes,
    CollisionOf(system).maxCollisionShapes = std::max(value, 0))
QUARN_PARTICLE_VALUE(int32_t, Quality, CollisionOf(system).quality, CollisionOf(system).quality = std::clamp(value, 0, 2))
QUARN_PARTICLE_VALUE(float, VoxelSize, CollisionOf(system).voxelSize, CollisionOf(system).voxelSize = std::max(value, 0.0001f))
QUARN_PARTICLE_VALUE(float, RadiusScale, CollisionOf(system).radiusScale, CollisionOf(system).radiusScale = std::max(value, 0.0001f))
QUARN_PARTICLE_VALUE(ManagedBool, UsesCollisionMessages, CollisionOf(system).collisionMessages,
    CollisionOf(system).collisionMessages = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(float, ColliderForce, CollisionOf(system).colliderForce, CollisionOf(system).colliderForce = std::max(value, 0.0f))
QUARN_PARTICLE_VALUE(ManagedBool, MultiplyColliderForceByCollisionAngle, CollisionOf(system).multiplyColliderForceByCollisionAngle,
    CollisionOf(system).multiplyColliderForceByCollisionAngle = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, MultiplyColliderForceByParticleSpeed, CollisionOf(system).multiplyColliderForceByParticleSpeed,
    CollisionOf(system).multiplyColliderForceByParticleSpeed = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, MultiplyColliderForceByParticleSize, CollisionOf(system).multiplyColliderForceByParticleSize,
    CollisionOf(system).multiplyColliderForceByParticleSize = value != 0 ? 1 : 0)

void SetPlane(ManagedObjectPtr self, int32_t index, ManagedObjectPtr transform)
{
    ParticleSystem& system = SystemOrThrow(self);
    const int32_t id = InstanceIDArgument(transform);
    system.SyncJobs(true);
    CollisionOf(system).planes[SlotIndex(index)] = id;
    InvalidateProcedural(system);
}
ManagedObjectPtr GetPlane(ManagedObjectPtr self, int32_t index)
{
    return WrapInstanceID<Transform>(CollisionOf(SystemOrThrow(self)).planes[SlotIndex(index)]);
}

#define QUARN_COLLISION(Method) {"QuarnEngine.ParticleSystem/CollisionModule::" #Method, Fn(Method)}
#define QUARN_COLLISION_PAIR(Name) QUARN_COLLISION(Set##Name), QUARN_COLLISION(Get##Name)
#define QUARN_COLLISION_CURVE(Name) QUARN_COLLISION_PAIR(Name), QUARN_COLLISION_PAIR(Name##Multiplier)

const CallEntry kCollisionModuleCalls[] = {
    QUARN_COLLISION(GetMaxPlaneCount),
    QUARN_COLLISION_PAIR(Enabled),
    QUARN_COLLISION_PAIR(Type),
    QUARN_COLLISION_PAIR(Mode),
    QUARN_COLLISION_CURVE(Dampen),
    QUARN_COLLISION_CURVE(Bounce),
    QUARN_COLLISION_CURVE(LifetimeLoss),
    QUARN_COLLISION_PAIR(MinKillSpeed),
    QUARN_COLLISION_PAIR(MaxKillSpeed),
    QUARN_COLLISION_PAIR(CollidesWith),
    QUARN_COLLISION_PAIR(EnableDynamicColliders),
    QUARN_COLLISION_PAIR(EnableInteriorCollisions),
    QUARN_COLLISION_PAIR(MaxCollisionShapes),
    QUARN_COLLISION_PAIR(Quality),
    QUARN_COLLISION_PAIR(VoxelSize),
    QUARN_COLLISION_PAIR(RadiusScale),
    QUARN_COLLISION_PAIR(UsesCollisionMessages),
    QUARN_COLLISION_PAIR(ColliderForce),
    QUARN_COLLISION_PAIR(MultiplyColliderForceByCollisionAngle),
    QUARN_COLLISION_PAIR(MultiplyColliderForceByParticleSpeed),
    QUARN_COLLISION_PAIR(MultiplyColliderForceByParticleSize),
    QUARN_COLLISION_PAIR(Plane),
};
static_assert(sizeof(kCollisionModuleCalls) / sizeof(kCollisionModuleCalls[0]) == 49, "the collision module has 49 calls");
} // namespace CollisionModuleCalls

namespace TriggerModuleCalls
{
TriggerModule& TriggerOf(ParticleSystem& system)
{
    return system.GetModules().trigger;
}

int32_t GetMaxColliderCount()
{
    return TriggerModule::kMaxShapes;
}

QUARN_PARTICLE_VALUE(ManagedBool, Enabled, TriggerOf(system).GetEnabled(), TriggerOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_VALUE(int32_t, Inside, TriggerOf(system).inside, TriggerOf(system).inside = std::clamp(value, 0, 2))
QUARN_PARTICLE_VALUE(int32_t, Outside, TriggerOf(system).outside, TriggerOf(system).outside = std::clamp(value, 0, 2))
QUARN_PARTICLE_VALUE(int32_t, Enter, TriggerOf(system).enter, TriggerOf(system).enter = std::clamp(value, 0, 2))
QUARN_PARTICLE_VALUE(int32_t, Exit, TriggerOf(system).exit, TriggerOf(system).exit = std::clamp(value, 0, 2))
QUARN_PARTICLE_VALUE(float, RadiusScale, TriggerOf(system).radiusScale, TriggerOf(system).radiusScale = std::max(value, 0.0001f))

// The trigger volumes do not change the closed form.
void SetCollider(ManagedObjectPtr self, int32_t index, ManagedObjectPtr component)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    const int32_t id = InstanceIDArgument(component);
    system.SyncJobs(true);
    TriggerOf(system).collisionShapes[SlotIndex(index)] = id;
}
ManagedObjectPtr GetCollider(ManagedObjectPtr self, int32_t index)
{
    return WrapInstanceID<Object>(TriggerOf(SystemOrThrow(self)).collisionShapes[SlotIndex(index)]);
}

#define QUARN_TRIGGER(Method) {"QuarnEngine.ParticleSystem/TriggerModule::" #Method, Fn(Method)}
#define QUARN_TRIGGER_PAIR(Name) QUARN_TRIGGER(Set##Name), QUARN_TRIGGER(Get##Name)

const CallEntry kTriggerModuleCalls[] = {
    QUARN_TRIGGER(GetMaxColliderCount),
    QUARN_TRIGGER_PAIR(Enabled),
    QUARN_TRIGGER_PAIR(Inside),
    QUARN_TRIGGER_PAIR(Outside),
    QUARN_TRIGGER_PAIR(Enter),
    QUARN_TRIGGER_PAIR(Exit),
    QUARN_TRIGGER_PAIR(RadiusScale),
    QUARN_TRIGGER_PAIR(Collider),
};
static_assert(sizeof(kTriggerModuleCalls) / sizeof(kTriggerModuleCalls[0]) == 15, "the trigger module has 15 calls");
} // namespace TriggerModuleCalls

namespace SubEmittersModuleCalls
{
SubModule& SubOf(ParticleSystem& system)
{
    return system.GetModules().sub;
}

QUARN_PARTICLE_VALUE(ManagedBool, Enabled, SubOf(system).GetEnabled(), SubOf(system).SetEnabled(value != 0))

int32_t GetSubEmittersCount(ManagedObjectPtr self)
{
    ParticleSystem* system = SystemOrNull(self);
    return system != nullptr ? SubOf(*system).GetSubEmittersCount() : 0;
}

// The indexed calls refuse an index outside the entries in use before any change.
SubEmitterData& Entry(ParticleSystem& system, int32_t index)
{
    SubModule& sub = SubOf(system);
    const int32_t count = sub.GetSubEmittersCount();
    if (index < 0 || index >= count)
        scripting::RaiseIndexOutOfRangeException("index (%d) is out of bounds (0-%d)", index, count - 1);
    return sub.subEmitters[size_t(index)];
}

void AddSubEmitter(ManagedObjectPtr self, ManagedObjectPtr subEmitter, int32_t type, int32_t properties)
{
    if (subEmitter == nullptr)
        scripting::RaiseNullReferenceException("subEmitter is null");
    ParticleSystem& system = ModuleSystemOrThrow(self);
    system.SyncJobs(true);
    SubOf(system).AddSubEmitter(InstanceIDArgument(subEmitter), type, properties);
    InvalidateProcedural(system);
}

void RemoveSubEmitter(ManagedObjectPtr self, int32_t index)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    Entry(system, index);
    system.SyncJobs(true);
    dynamic_array<SubEmitterData>& list = SubOf(system).subEmitters;
    list.erase(list.begin() + index);
    InvalidateProcedural(system);
}

void SetSubEmitterSystem(ManagedObjectPtr self, int32_t index, ManagedObjectPtr subEmitter)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    SubEmitterData& entry = Entry(system, index);
    system.SyncJobs(true);
    entry.emitter = InstanceIDArgument(subEmitter);
    InvalidateProcedural(system);
}

void SetSubEmitterType(ManagedObjectPtr self, int32_t index, int32_t type)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    SubEmitterData& entry = Entry(system, index);
    system.SyncJobs(true);
    entry.type = type;
    InvalidateProcedural(system);
}

void SetSubEmitterProperties(ManagedObjectPtr self, int32_t index, int32_t properties)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    SubEmitterData& entry = Entry(system, index);
    system.SyncJobs(true);
    entry.properties = properties;
    InvalidateProcedural(system);
}

ManagedObjectPtr GetSubEmitterSystem(ManagedObjectPtr self, int32_t index)
{
    return WrapInstanceID<ParticleSystem>(Entry(SystemOrThrow(self), index).emitter);
}

int32_t GetSubEmitterType(ManagedObjectPtr self, int32_t index)
{
    return Entry(SystemOrThrow(self), index).type;
}

int32_t GetSubEmitterProperties(ManagedObjectPtr self, int32_t index)
{
    return Entry(SystemOrThrow(self), index).properties;
}

// The legacy forms: the index-th entry of one event type.
template<int32_t Event>
void SetTyped(ManagedObjectPtr self, int32_t index, ManagedObjectPtr subEmitter)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    system.SyncJobs(true);
    SubOf(system).SetSubEmitter(Event, index, InstanceIDArgument(subEmitter));
    InvalidateProcedural(system);
}

template<int32_t Event>
ManagedObjectPtr GetTyped(ManagedObjectPtr self, int32_t index)
{
    return WrapInstanceID<ParticleSystem>(SubOf(SystemOrThrow(self)).GetSubEmitter(Event, index));
}

void SetBirth(ManagedObjectPtr self, int32_t index, ManagedObjectPtr subEmitter) { SetTyped<SubModule::kBirth>(self, index, subEmitter); }
void SetCollision(ManagedObjectPtr self, int32_t index, ManagedObjectPtr subEmitter) { SetTyped<SubModule::kCollision>(self, index, subEmitter); }
void SetDeath(ManagedObjectPtr self, int32_t index, ManagedObjectPtr subEmitter) { SetTyped<SubModule::kDeath>(self, index, subEmitter); }
ManagedObjectPtr GetBirth(ManagedObjectPtr self, int32_t index) { return GetTyped<SubModule::kBirth>(self, index); }
ManagedObjectPtr GetCollision(ManagedObjectPtr self, int32_t index) { return GetTyped<SubModule::kCollision>(self, index); }
ManagedObjectPtr GetDeath(ManagedObjectPtr self, int32_t index) { return GetTyped<SubModule::kDeath>(self, index); }

#define QUARN_SUB(Method) {"QuarnEngine.ParticleSystem/SubEmittersModule::" #Method, Fn(Method)}

const CallEntry kSubEmittersModuleCalls[] = {
    QUARN_SUB(SetEnabled),
    QUARN_SUB(GetEnabled),
    QUARN_SUB(GetSubEmittersCount),
    QUARN_SUB(AddSubEmitter),
    QUARN_SUB(RemoveSubEmitter),
    QUARN_SUB(SetSubEmitterSystem),
    QUARN_SUB(SetSubEmitterType),
    QUARN_SUB(SetSubEmitterProperties),
    QUARN_SUB(GetSubEmitterSystem),
    QUARN_SUB(GetSubEmitterType),
    QUARN_SUB(GetSubEmitterProperties),
    QUARN_SUB(SetBirth),
    QUARN_SUB(SetCollision),
    QUARN_SUB(SetDeath),
    QUARN_SUB(GetBirth),
    QUARN_SUB(GetCollision),
    QUARN_SUB(GetDeath),
};
static_assert(sizeof(kSubEmittersModuleCalls) / sizeof(kSubEmittersModuleCalls[0]) == 17, "the sub-emitters module has 17 calls");
} // namespace SubEmittersModuleCalls

// The motion modules: velocity over lifetime, limit velocity over lifetime, inherit
// velocity, force over lifetime and external forces.
namespace MotionModuleCalls
{
#define QUARN_MOTION_FLAG(Name, Module, Field) \
    QUARN_PARTICLE_VALUE(ManagedBool, Name, system.GetModules().Module.Field, system.GetModules().Module.Field = value != 0 ? 1 : 0)
#define QUARN_MOTION_ENABLED(Module) \
    QUARN_PARTICLE_VALUE(ManagedBool, Enabled, system.GetModules().Module.GetEnabled(), system.GetModules().Module.SetEnabled(value != 0))

namespace Velocity
{
QUARN_MOTION_ENABLED(velocity)
QUARN_PARTICLE_CURVE(X, system.GetModules().velocity.x, -kUnlimited, kUnlimited)
QUARN_PARTICLE_CURVE(Y, system.GetModules().velocity.y, -kUnlimited, kUnlimited)
QUARN_PARTICLE_CURVE(Z, system.GetModules().velocity.z, -kUnlimited, kUnlimited)
QUARN_PARTICLE_CURVE(SpeedModifier, system.GetModules().velocity.speedModifier, -kUnlimited, kUnlimited)
QUARN_MOTION_FLAG(WorldSpace, velocity, inWorldSpace)
} // namespace Velocity

namespace Limit
{
QUARN_MOTION_ENABLED(clampVelocity)
QUARN_PARTICLE_CURVE(X, system.GetModules().clampVelocity.x, 0.0f, kUnlimited)
QUARN_PARTICLE_CURVE(Y, system.GetModules().clampVelocity.y, 0.0f, kUnlimited)
QUARN_PARTICLE_CURVE(Z, system.GetModules().clampVelocity.z, 0.0f, kUnlimited)
QUARN_PARTICLE_CURVE(Magnitude, system.GetModules().clampVelocity.magnitude, 0.0f, kUnlimited)
QUARN_PARTICLE_VALUE(float, Dampen, system.GetModules().clampVelocity.dampen,
    system.GetModules().clampVelocity.dampen = std::clamp(value, 0.0f, 1.0f))
QUARN_MOTION_FLAG(SeparateAxes, clampVelocity, separateAxis)
QUARN_MOTION_FLAG(WorldSpace, clampVelocity, inWorldSpace)
QUARN_PARTICLE_CURVE(Drag, system.GetModules().clampVelocity.drag, 0.0f, ClampVelocityModule::kMaxDrag)
QUARN_MOTION_FLAG(MultiplyDragByParticleSize, clampVelocity, multiplyDragByParticleSize)
QUARN_MOTION_FLAG(MultiplyDragByParticleVelocity, clampVelocity, multiplyDragByParticleVelocity)
} // namespace Limit

namespace Inherit
{
QUARN_MOTION_ENABLED(inheritVelocity)
QUARN_PARTICLE_VALUE(int32_t, Mode, system.GetModules().inheritVelocity.m_Mode,
    system.GetModules().inheritVelocity.m_Mode = std::clamp(value, 0, 1))
QUARN_PARTICLE_CURVE(Curve, system.GetModules().inheritVelocity.m_Curve, -100000.0f, 100000.0f)
} // namespace Inherit

namespace Force
{
QUARN_MOTION_ENABLED(force)
QUARN_PARTICLE_CURVE(X, system.GetModules().force.x, -kUnlimited, kUnlimited)
QUARN_PARTICLE_CURVE(Y, system.GetModules().force.y, -kUnlimited, kUnlimited)
QUARN_PARTICLE_CURVE(Z, system.GetModules().force.z, -kUnlimited, kUnlimited)
QUARN_MOTION_FLAG(WorldSpace, force, inWorldSpace)
QUARN_MOTION_FLAG(Randomized, force, randomizePerFrame)
} // namespace Force

namespace External
{
QUARN_MOTION_ENABLED(externalForces)
QUARN_PARTICLE_VALUE(float, Multiplier, system.GetModules().externalForces.multiplier, system.GetModules().externalForces.multiplier = value)
} // namespace External

#define QUARN_MOTION(Class, Space, Method) {"QuarnEngine.ParticleSystem/" Class "::" #Method, Fn(Space::Method)}
#define QUARN_MOTION_PAIR(Class, Space, Name) QUARN_MOTION(Class, Space, Get##Name), QUARN_MOTION(Class, Space, Set##Name)
#define QUARN_MOTION_CURVE(Class, Space, Name) QUARN_MOTION_PAIR(Class, Space, Name), QUARN_MOTION_PAIR(Class, Space, Name##Multiplier)

const CallEntry kMotionModuleCalls[] = {
    QUARN_MOTION_PAIR("VelocityOverLifetimeModule", Velocity, Enabled),
    QUARN_MOTION_CURVE("VelocityOverLifetimeModule", Velocity, X),
    QUARN_MOTION_CURVE("VelocityOverLifetimeModule", Velocity, Y),
    QUARN_MOTION_CURVE("VelocityOverLifetimeModule", Velocity, Z),
    QUARN_MOTION_CURVE("VelocityOverLifetimeModule", Velocity, SpeedModifier),
    QUARN_MOTION_PAIR("VelocityOverLifetimeModule", Velocity, WorldSpace),
    QUARN_MOTION_PAIR("LimitVelocityOverLifetimeModule", Limit, Enabled),
    QUARN_MOTION_CURVE("LimitVelocityOverLifetimeModule", Limit, X),
    QUARN_MOTION_CURVE("LimitVelocityOverLifetimeModule", Limit, Y),
    QUARN_MOTION_CURVE("LimitVelocityOverLifetimeModule", Limit, Z),
    QUARN_MOTION_CURVE("LimitVelocityOverLifetimeModule", Limit, Magnitude),
    QUARN_MOTION_PAIR("LimitVelocityOverLifetimeModule", Limit, Dampen),
    QUARN_MOTION_PAIR("LimitVelocityOverLifetimeModule", Limit, SeparateAxes),
    QUARN_MOTION_PAIR("LimitVelocityOverLifetimeModule", Limit, WorldSpace),
    QUARN_MOTION_CURVE("LimitVelocityOverLifetimeModule", Limit, Drag),
    QUARN_MOTION_PAIR("LimitVelocityOverLifetimeModule", Limit, MultiplyDragByParticleSize),
    QUARN_MOTION_PAIR("LimitVelocityOverLifetimeModule", Limit, MultiplyDragByParticleVelocity),
    QUARN_MOTION_PAIR("InheritVelocityModule", Inherit, Enabled),
    QUARN_MOTION_PAIR("InheritVelocityModule", Inherit, Mode),
    QUARN_MOTION_CURVE("InheritVelocityModule", Inherit, Curve),
    QUARN_MOTION_PAIR("ForceOverLifetimeModule", Force, Enabled),
    QUARN_MOTION_CURVE("ForceOverLifetimeModule", Force, X),
    QUARN_MOTION_CURVE("ForceOverLifetimeModule", Force, Y),
    QUARN_MOTION_CURVE("ForceOverLifetimeModule", Force, Z),
    QUARN_MOTION_PAIR("ForceOverLifetimeModule", Force, WorldSpace),
    QUARN_MOTION_PAIR("ForceOverLifetimeModule", Force, Randomized),
    QUARN_MOTION_PAIR("ExternalForcesModule", External, Enabled),
    QUARN_MOTION_PAIR("ExternalForcesModule", External, Multiplier),
};
static_assert(sizeof(kMotionModuleCalls) / sizeof(kMotionModuleCalls[0]) == 20 + 32 + 8 + 18 + 4, "the five motion modules have 82 calls");
} // namespace MotionModuleCalls

// The look modules: colour over lifetime and by speed, size and rotation over lifetime
// and by speed. No curve of theirs has a range; only the speed ranges are kept not
// negative.
namespace LookModuleCalls
{
#define QUARN_LOOK_GRADIENT(Module)                                                  \
    void SetColor(ManagedObjectPtr self, const ScriptMinMaxGradient* value)          \
    {                                                                                \
        ParticleSystem& system = SyncedModuleSystem(self);                           \
        MinMaxGradientFromScripting(*value, system.GetModules().Module.gradient);    \
        InvalidateProcedural(system);                                                \
    }                                                                                \
    void GetColor(ManagedObjectPtr self, ScriptMinMaxGradient* value)                \
    {                                                                                \
        MinMaxGradientToScripting(*value, ModuleSystemOrThrow(self).GetModules().Module.gradient); \
    }
#define QUARN_LOOK_RANGE(Module)                                                                        \
    void INTERNAL_CALL_SetRange(ManagedObjectPtr self, const Vector2f* value)                          \
    {                                                                                                   \
        ParticleSystem& system = SyncedModuleSystem(self);                                              \
        system.GetModules().Module.range = Vector2f(value->x < 0.0f ? 0.0f : value->x, value->y < 0.0f ? 0.0f : value->y); \
        InvalidateProcedural(system);                                                                   \
    }                                                                                                   \
    void INTERNAL_CALL_GetRange(ManagedObjectPtr self, Vector2f* value)                                \
    {                                                                                                   \
        ParticleSystem* found = SystemOrNull(self);                                                     \
        *value = found != nullptr ? found->GetModules().Module.range : Vector2f(0.0f, 0.0f);           \
    }
#define QUARN_LOOK_THREE_CURVES(Module, XField, YField, ZField)                                \
    QUARN_MOTION_ENABLED(Module)                                                              \
    QUARN_PARTICLE_CURVE(X, system.GetModules().Module.XField, -kUnlimited, kUnlimited)      \
    QUARN_PARTICLE_CURVE(Y, system.GetModules().Module.YField, -kUnlimited, kUnlimited)      \
    QUARN_PARTICLE_CURVE(Z, system.GetModules().Module.ZField, -kUnlimited, kUnlimited)      \
    QUARN_MOTION_FLAG(SeparateAxes, Module, separateAxes)

namespace Color
{
QUARN_MOTION_ENABLED(color)
QUARN_LOOK_GRADIENT(color)
} // namespace Color

namespace ColorBySpeed
{
QUARN_MOTION_ENABLED(colorBySpeed)
QUARN_LOOK_GRADIENT(colorBySpeed)
QUARN_LOOK_RANGE(colorBySpeed)
} // namespace ColorBySpeed

namespace Size
{
QUARN_LOOK_THREE_CURVES(size, curve, y, z)
} // namespace Size

namespace SizeBySpeed
{
QUARN_LOOK_THREE_CURVES(sizeBySpeed, curve, y, z)
QUARN_LOOK_RANGE(sizeBySpeed)
} // namespace SizeBySpeed

namespace Rotation
{
QUARN_LOOK_THREE_CURVES(rotation, x, y, curve)
} // namespace Rotation

namespace RotationBySpeed
{
QUARN_LOOK_THREE_CURVES(rotationBySpeed, x, y, curve)
QUARN_LOOK_RANGE(rotationBySpeed)
} // namespace RotationBySpeed

#define QUARN_LOOK_AXES(Class, Space)                                                                      \
    QUARN_MOTION_PAIR(Class, Space, Enabled), QUARN_MOTION_PAIR(Class, Space, X), QUARN_MOTION_PAIR(Class, Space, Y), \
        QUARN_MOTION_PAIR(Class, Space, Z), QUARN_MOTION_PAIR(Class, Space, XMultiplier), QUARN_MOTION_PAIR(Class, Space, YMultiplier), \
        QUARN_MOTION_PAIR(Class, Space, ZMultiplier), QUARN_MOTION_PAIR(Class, Space, SeparateAxes)
#define QUARN_LOOK_RANGE_CALLS(Class, Space) QUARN_MOTION(Class, Space, INTERNAL_CALL_GetRange), QUARN_MOTION(Class, Space, INTERNAL_CALL_SetRange)

const CallEntry kLookModuleCalls[] = {
    QUARN_MOTION_PAIR("ColorOverLifetimeModule", Color, Enabled),
    QUARN_MOTION_PAIR("ColorOverLifetimeModule", Color, Color),
    QUARN_MOTION_PAIR("ColorBySpeedModule", ColorBySpeed, Enabled),
    QUARN_MOTION_PAIR("ColorBySpeedModule", ColorBySpeed, Color),
    QUARN_LOOK_RANGE_CALLS("ColorBySpeedModule", ColorBySpeed),
    QUARN_LOOK_AXES("SizeOverLifetimeModule", Size),
    QUARN_LOOK_AXES("SizeBySpeedModule", SizeBySpeed),
    QUARN_LOOK_RANGE_CALLS("SizeBySpeedModule", SizeBySpeed),
    QUARN_LOOK_AXES("RotationOverLifetimeModule", Rotation),
    QUARN_LOOK_AXES("RotationBySpeedModule", RotationBySpeed),
    QUARN_LOOK_RANGE_CALLS("RotationBySpeedModule", RotationBySpeed),
};
static_assert(sizeof(kLookModuleCalls) / sizeof(kLookModuleCalls[0]) == 4 + 6 + 16 + 18 + 16 + 18, "the six look modules have 78 calls");
} // namespace LookModuleCalls

// The noise, texture-sheet and custom-data modules.
namespace FieldModuleCalls
{
constexpr float kMaxNoise = 100000.0f;

namespace Noise
{
QUARN_MOTION_ENABLED(noise)
QUARN_MOTION_FLAG(SeparateAxes, noise, separateAxes)
QUARN_PARTICLE_CURVE(StrengthX, system.GetModules().noise.strength, -kMaxNoise, kMaxNoise)
QUARN_PARTICLE_CURVE(StrengthY, system.GetModules().noise.strengthY, -kMaxNoise, kMaxNoise)
QUARN_PARTICLE_CURVE(StrengthZ, system.GetModules().noise.strengthZ, -kMaxNoise, kMaxNoise)
QUARN_PARTICLE_VALUE(float, Frequency, system.GetModules().noise.frequency,
    system.GetModules().noise.frequency = std::clamp(AtLeast(value, 0.0001f), 0.0001f, 100000.0f))
QUARN_MOTION_FLAG(Damping, noise, damping)
QUARN_PARTICLE_VALUE(int32_t, OctaveCount, system.GetModules().noise.octaves, system.GetModules().noise.octaves = std::clamp(value, 1, 4))
QUARN_PARTICLE_VALUE(float, OctaveMultiplier, system.GetModules().noise.octaveMultiplier,
    system.GetModules().noise.octaveMultiplier = std::clamp(AtLeast(value, 0.0f), 0.0f, 1.0f))
QUARN_PARTICLE_VALUE(float, OctaveScale, system.GetModules().noise.octaveScale,
    system.GetModules().noise.octaveScale = std::clamp(AtLeast(value, 1.0f), 1.0f, 4.0f))
QUARN_PARTICLE_VALUE(int32_t, Quality, system.GetModules().noise.quality, system.GetModules().noise.quality = std::clamp(value, 0, 2))
QUARN_PARTICLE_CURVE(ScrollSpeed, system.GetModules().noise.scrollSpeed, -kMaxNoise, kMaxNoise)
QUARN_MOTION_FLAG(RemapEnabled, noise, remapEnabled)
QUARN_PARTICLE_CURVE(RemapX, system.GetModules().noise.remap, -kMaxNoise, kMaxNoise)
QUARN_PARTICLE_CURVE(RemapY, system.GetModules().noise.remapY, -kMaxNoise, kMaxNoise)
QUARN_PARTICLE_CURVE(RemapZ, system.GetModules().noise.remapZ, -kMaxNoise, kMaxNoise)
// A curve without its multiplier calls.
#define QUARN_PARTICLE_CURVE_ONLY(Name, Curve)                                                                                 \
    const CurveProperty k##Name##Property = {[](ParticleSystem& system) -> MinMaxCurve& { return Curve; }, -kUnlimited, kUnlimited}; \
    void Set##Name(ManagedObjectPtr self, const ScriptMinMaxCurve* value) { SetCurve(self, value, k##Name##Property); }         \
    void Get##Name(ManagedObjectPtr self, ScriptMinMaxCurve* value) { GetCurve(self, value, k##Name##Property); }
QUARN_PARTICLE_CURVE_ONLY(PositionAmount, system.GetModules().noise.positionAmount)
QUARN_PARTICLE_CURVE_ONLY(RotationAmount, system.GetModules().noise.rotationAmount)
QUARN_PARTICLE_CURVE_ONLY(SizeAmount, system.GetModules().noise.sizeAmount)
} // namespace Noise

namespace Sheet
{
QUARN_MOTION_ENABLED(uv)
QUARN_PARTICLE_VALUE(int32_t, Mode, system.GetModules().uv.mode, system.GetModules().uv.mode = std::clamp(value, 0, 1))
QUARN_PARTICLE_VALUE(int32_t, NumTilesX, system.GetModules().uv.tilesX, system.GetModules().uv.tilesX = std::max(value, 1))
QUARN_PARTICLE_VALUE(int32_t, NumTilesY, system.GetModules().uv.tilesY, system.GetModules().uv.tilesY = std::max(value, 1))
QUARN_PARTICLE_VALUE(int32_t, AnimationType, system.GetModules().uv.animationType,
    system.GetModules().uv.animationType = std::clamp(value, 0, 1))
QUARN_MOTION_FLAG(UseRandomRow, uv, randomRow)
QUARN_PARTICLE_CURVE(FrameOverTime, system.GetModules().uv.frameOverTime, 0.0f, UVModule::kMaxFrame)
QUARN_PARTICLE_CURVE(StartFrame, system.GetModules().uv.startFrame, 0.0f, UVModule::kMaxFrame)
// The cycles are a float of at least 1: read back truncated, the largest int32 when
// beyond it (an int32 of 2^31 - 1 is stored rounded up to 2^31).
int32_t TruncatedCycles(float cycles)
{
    if (!(cycles == cycles))
        return 0;
    return cycles >= 2147483648.0f ? std::numeric_limits<int32_t>::max() : int32_t(std::max(cycles, -2147483648.0f));
}
QUARN_PARTICLE_VALUE(int32_t, CycleCount, TruncatedCycles(system.GetModules().uv.cycles),
    system.GetModules().uv.cycles = std::max(float(value), 1.0f))
QUARN_PARTICLE_VALUE(int32_t, RowIndex, system.GetModules().uv.rowIndex, system.GetModules().uv.rowIndex = value)
QUARN_PARTICLE_VALUE(int32_t, UVChannelMask, system.GetModules().uv.uvChannelMask, system.GetModules().uv.uvChannelMask = value)
QUARN_PARTICLE_VALUE(float, FlipU, system.GetModules().uv.flipU, system.GetModules().uv.flipU = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_VALUE(float, FlipV, system.GetModules().uv.flipV, system.GetModules().uv.flipV = std::clamp(value, 0.0f, 1.0f))

int32_t GetSpriteCount(ManagedObjectPtr self)
{
    ParticleSystem* system = SystemOrNull(self);
    return system != nullptr ? int32_t(system->GetModules().uv.sprites.size()) : 0;
}

// The sprite list's indexed calls refuse an index outside the list before any change.
ParticleSpriteData& SpriteEntry(ParticleSystem& system, int32_t index)
{
    dynamic_array<ParticleSpriteData>& sprites = system.GetModules().uv.sprites;
    const int32_t count = int32_t(sprites.size());
    if (index < 0 || index >= count)
        scripting::RaiseIndexOutOfRangeException("index (%d) is out of bounds (0-%d)", index, count - 1);
    return sprites[size_t(index)];
}

void AddSprite(ManagedObjectPtr self, ManagedObjectPtr sprite)
{
    if (sprite == nullptr)
        scripting::RaiseNullReferenceException("sprite is null");
    ParticleSystem& system = SystemOrThrow(self);
    const int32_t id = InstanceIDArgument(sprite);
    system.SyncJobs(true);
    system.GetModules().uv.AddSprite(id);
}

void RemoveSprite(ManagedObjectPtr self, int32_t index)
{
    ParticleSystem& system = SystemOrThrow(self);
    SpriteEntry(system, index);
    system.SyncJobs(true);
    dynamic_array<ParticleSpriteData>& sprites = system.GetModules().uv.sprites;
    sprites.erase(sprites.begin() + index);
}

void SetSprite(ManagedObjectPtr self, int32_t index, ManagedObjectPtr sprite)
{
    ParticleSystem& system = SystemOrThrow(self);
    SpriteEntry(system, index);
    const int32_t id = InstanceIDArgument(sprite);
    system.SyncJobs(true);
    SpriteEntry(system, index).sprite = id;
}

ManagedObjectPtr GetSprite(ManagedObjectPtr self, int32_t index)
{
    ParticleSystem& system = SystemOrThrow(self);
    return WrapInstanceID<Sprite>(SpriteEntry(system, index).sprite);
}
} // namespace Sheet

namespace Custom
{
QUARN_MOTION_ENABLED(customData)

// The stream, then the component, then the system: the first that fails raises.
void CheckStream(int32_t stream)
{
    if (uint32_t(stream) >= uint32_t(CustomDataModule::kStreamCount))
        scripting::RaiseIndexOutOfRangeException("stream (%d) is out of bounds (0-%d)", stream, CustomDataModule::kStreamCount - 1);
}

void CheckComponent(int32_t component)
{
    if (uint32_t(component) >= uint32_t(CustomDataModule::kComponentCount))
        scripting::RaiseIndexOutOfRangeException("component (%d) is out of bounds (0-%d)", component, CustomDataModule::kComponentCount - 1);
}

int32_t GetMode(ManagedObjectPtr self, int32_t stream)
{
    CheckStream(stream);
    return SystemOrThrow(self).GetModules().customData.mode[stream];
}

void SetMode(ManagedObjectPtr self, int32_t stream, int32_t mode)
{
    CheckStream(stream);
    ParticleSystem& system = SystemOrThrow(self);
    system.SyncJobs(true);
    system.GetModules().customData.mode[stream] = std::clamp(mode, 0, 2);
}

int32_t GetVectorComponentCount(ManagedObjectPtr self, int32_t stream)
{
    CheckStream(stream);
    return SystemOrThrow(self).GetModules().customData.vectorComponentCount[stream];
}

void SetVectorComponentCount(ManagedObjectPtr self, int32_t stream, int32_t count)
{
    CheckStream(stream);
    ParticleSystem& system = SystemOrThrow(self);
    system.SyncJobs(true);
    system.GetModules().customData.vectorComponentCount[stream] = std::clamp(count, 1, 4);
}

void GetVector(ManagedObjectPtr self, int32_t stream, int32_t component, ScriptMinMaxCurve* value)
{
    CheckStream(stream);
    CheckComponent(component);
    MinMaxCurveToScripting(*value, SystemOrThrow(self).GetModules().customData.vector[stream * CustomDataModule::kComponentCount + component]);
}

void SetVector(ManagedObjectPtr self, int32_t stream, int32_t component, const ScriptMinMaxCurve* value)
{
    CheckStream(stream);
    CheckComponent(component);
    ParticleSystem& system = SystemOrThrow(self);
    system.SyncJobs(true);
    MinMaxCurve& curve = system.GetModules().customData.vector[stream * CustomDataModule::kComponentCount + component];
    MinMaxCurveFromScripting(*value, curve);
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

void GetColor(ManagedObjectPtr self, int32_t stream, ScriptMinMaxGradient* value)
{
    CheckStream(stream);
    MinMaxGradientToScripting(*value, SystemOrThrow(self).GetModules().customData.color[stream]);
}

void SetColor(ManagedObjectPtr self, int32_t stream, const ScriptMinMaxGradient* value)
{
    CheckStream(stream);
    ParticleSystem& system = SystemOrThrow(self);
    system.SyncJobs(true);
    MinMaxGradientFromScripting(*value, system.GetModules().customData.color[stream]);
}
} // namespace Custom

#define QUARN_NOISE_PAIR(Name) QUARN_MOTION_PAIR("NoiseModule", Noise, Name)
#define QUARN_NOISE_CURVE(Name) QUARN_MOTION_CURVE("NoiseModule", Noise, Name)
#define QUARN_SHEET(Method) QUARN_MOTION("TextureSheetAnimationModule", Sheet, Method)
#define QUARN_SHEET_PAIR(Name) QUARN_MOTION_PAIR("TextureSheetAnimationModule", Sheet, Name)
#define QUARN_CUSTOM_PAIR(Name) QUARN_MOTION_PAIR("CustomDataModule", Custom, Name)

const CallEntry kFieldModuleCalls[] = {
    QUARN_NOISE_PAIR(Enabled),
    QUARN_NOISE_PAIR(SeparateAxes),
    QUARN_NOISE_CURVE(StrengthX),
    QUARN_NOISE_CURVE(StrengthY),
    QUARN_NOISE_CURVE(StrengthZ),
    QUARN_NOISE_PAIR(Frequency),
    QUARN_NOISE_PAIR(Damping),
    QUARN_NOISE_PAIR(OctaveCount),
    QUARN_NOISE_PAIR(OctaveMultiplier),
    QUARN_NOISE_PAIR(OctaveScale),
    QUARN_NOISE_PAIR(Quality),
    QUARN_NOISE_CURVE(ScrollSpeed),
    QUARN_NOISE_PAIR(RemapEnabled),
    QUARN_NOISE_CURVE(RemapX),
    QUARN_NOISE_CURVE(RemapY),
    QUARN_NOISE_CURVE(RemapZ),
    QUARN_NOISE_PAIR(PositionAmount),
    QUARN_NOISE_PAIR(RotationAmount),
    QUARN_NOISE_PAIR(SizeAmount),
    QUARN_SHEET_PAIR(Enabled),
    QUARN_SHEET_PAIR(Mode),
    QUARN_SHEET_PAIR(NumTilesX),
    QUARN_SHEET_PAIR(NumTilesY),
    QUARN_SHEET_PAIR(AnimationType),
    QUARN_SHEET_PAIR(UseRandomRow),
    QUARN_MOTION_CURVE("TextureSheetAnimationModule", Sheet, FrameOverTime),
    QUARN_MOTION_CURVE("TextureSheetAnimationModule", Sheet, StartFrame),
    QUARN_SHEET_PAIR(CycleCount),
    QUARN_SHEET_PAIR(RowIndex),
    QUARN_SHEET_PAIR(UVChannelMask),
    QUARN_SHEET_PAIR(FlipU),
    QUARN_SHEET_PAIR(FlipV),
    QUARN_SHEET(GetSpriteCount),
    QUARN_SHEET(AddSprite),
    QUARN_SHEET(RemoveSprite),
    QUARN_SHEET(SetSprite),
    QUARN_SHEET(GetSprite),
    QUARN_CUSTOM_PAIR(Enabled),
    QUARN_CUSTOM_PAIR(Mode),
    QUARN_CUSTOM_PAIR(VectorComponentCount),
    QUARN_CUSTOM_PAIR(Vector),
    QUARN_CUSTOM_PAIR(Color),
};
static_assert(sizeof(kFieldModuleCalls) / sizeof(kFieldModuleCalls[0]) == 52 + 35 + 10, "the noise, texture-sheet and custom-data modules have 97 calls");
} // namespace FieldModuleCalls
// A gradient value: read (the system required) and written after the wait, nothing
// clamped or rebuilt.
#define QUARN_PARTICLE_GRADIENT(Name, Gradient)                                    \
    void Set##Name(ManagedObjectPtr self, const ScriptMinMaxGradient* value)       \
    {                                                                              \
        ParticleSystem& system = SyncedModuleSystem(self);                         \
        MinMaxGradientFromScripting(*value, Gradient);                             \
        InvalidateProcedural(system);                                              \
    }                                                                              \
    void Get##Name(ManagedObjectPtr self, ScriptMinMaxGradient* value)             \
    {                                                                              \
        ParticleSystem& system = ModuleSystemOrThrow(self);                        \
        MinMaxGradientToScripting(*value, Gradient);                               \
    }

namespace TrailModuleCalls
{
TrailModule& TrailOf(ParticleSystem& system)
{
    return system.GetModules().trail;
}

// A change of the mode or the space empties every point history before the next update.
void SetTrailMode(TrailModule& trail, int32_t mode)
{
    mode = std::clamp(mode, 0, 1);
    trail.m_ResetPending |= mode != trail.mode ? 1 : 0;
    trail.mode = mode;
}
void SetTrailWorldSpace(TrailModule& trail, bool worldSpace)
{
    trail.m_ResetPending |= uint8_t(worldSpace ? 1 : 0) != trail.worldSpace ? 1 : 0;
    trail.worldSpace = worldSpace ? 1 : 0;
}

QUARN_PARTICLE_VALUE(ManagedBool, Enabled, TrailOf(system).GetEnabled(), TrailOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_VALUE(int32_t, Mode, TrailOf(system).mode, SetTrailMode(TrailOf(system), value))
QUARN_PARTICLE_VALUE(float, Ratio, TrailOf(system).ratio, TrailOf(system).ratio = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_CURVE(Lifetime, TrailOf(system).lifetime, 0.0f, 1.0f)
QUARN_PARTICLE_VALUE(float, MinVertexDistance, TrailOf(system).minVertexDistance, TrailOf(system).minVertexDistance = value < 0.0f ? 0.0f : value)
QUARN_PARTICLE_VALUE(int32_t, TextureMode, TrailOf(system).textureMode, TrailOf(system).textureMode = std::clamp(value, 0, 3))
QUARN_PARTICLE_VALUE(ManagedBool, WorldSpace, TrailOf(system).worldSpace, SetTrailWorldSpace(TrailOf(system), value != 0))
QUARN_PARTICLE_VALUE(ManagedBool, DieWithParticles, TrailOf(system).dieWithParticles, TrailOf(system).dieWithParticles = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, SizeAffectsWidth, TrailOf(system).sizeAffectsWidth, TrailOf(system).sizeAffectsWidth = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, SizeAffectsLifetime, TrailOf(system).sizeAffectsLifetime, TrailOf(system).sizeAffectsLifetime = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, InheritParticleColor, TrailOf(system).inheritParticleColor,
    TrailOf(system).inheritParticleColor = value != 0 ? 1 : 0)
QUARN_PARTICLE_GRADIENT(ColorOverLifetime, TrailOf(system).colorOverLifetime)
QUARN_PARTICLE_CURVE(WidthOverTrail, TrailOf(system).widthOverTrail, 0.0f, kUnlimited)
QUARN_PARTICLE_GRADIENT(ColorOverTrail, TrailOf(system).colorOverTrail)
QUARN_PARTICLE_VALUE(ManagedBool, GenerateLightingData, TrailOf(system).generateLightingData,
    TrailOf(system).generateLightingData = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(int32_t, RibbonCount, TrailOf(system).ribbonCount, TrailOf(system).ribbonCount = std::max(value, 1))
QUARN_PARTICLE_VALUE(ManagedBool, SplitSubEmitterRibbons, TrailOf(system).splitSubEmitterRibbons,
    TrailOf(system).splitSubEmitterRibbons = value != 0 ? 1 : 0)

#define QUARN_TRAIL(Method) {"QuarnEngine.ParticleSystem/TrailModule::" #Method, Fn(Method)}
#define QUARN_TRAIL_PAIR(Name) QUARN_TRAIL(Set##Name), QUARN_TRAIL(Get##Name)

const CallEntry kTrailModuleCalls[] = {
    QUARN_TRAIL_PAIR(Enabled),
    QUARN_TRAIL_PAIR(Mode),
    QUARN_TRAIL_PAIR(Ratio),
    QUARN_TRAIL_PAIR(Lifetime),
    QUARN_TRAIL_PAIR(LifetimeMultiplier),
    QUARN_TRAIL_PAIR(MinVertexDistance),
    QUARN_TRAIL_PAIR(TextureMode),
    QUARN_TRAIL_PAIR(WorldSpace),
    QUARN_TRAIL_PAIR(DieWithParticles),
    QUARN_TRAIL_PAIR(SizeAffectsWidth),
    QUARN_TRAIL_PAIR(SizeAffectsLifetime),
    QUARN_TRAIL_PAIR(InheritParticleColor),
    QUARN_TRAIL_PAIR(ColorOverLifetime),
    QUARN_TRAIL_PAIR(WidthOverTrail),
    QUARN_TRAIL_PAIR(WidthOverTrailMultiplier),
    QUARN_TRAIL_PAIR(ColorOverTrail),
    QUARN_TRAIL_PAIR(GenerateLightingData),
    QUARN_TRAIL_PAIR(RibbonCount),
    QUARN_TRAIL_PAIR(SplitSubEmitterRibbons),
};
static_assert(sizeof(kTrailModuleCalls) / sizeof(kTrailModuleCalls[0]) == 38, "the trail module has 38 calls");
} // namespace TrailModuleCalls

namespace LightsModuleCalls
{
LightsModule& LightsOf(ParticleSystem& system)
{
    return system.GetModules().lights;
}

QUARN_PARTICLE_VALUE(ManagedBool, Enabled, LightsOf(system).GetEnabled(), LightsOf(system).SetEnabled(value != 0))
QUARN_PARTICLE_VALUE(float, Ratio, LightsOf(system).ratio, LightsOf(system).ratio = std::clamp(value, 0.0f, 1.0f))
QUARN_PARTICLE_VALUE(ManagedBool, UseRandomDistribution, LightsOf(system).randomDistribution,
    LightsOf(system).randomDistribution = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, UseParticleColor, LightsOf(system).useParticleColor, LightsOf(system).useParticleColor = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, SizeAffectsRange, LightsOf(system).sizeAffectsRange, LightsOf(system).sizeAffectsRange = value != 0 ? 1 : 0)
QUARN_PARTICLE_VALUE(ManagedBool, AlphaAffectsIntensity, LightsOf(system).alphaAffectsIntensity,
    LightsOf(system).alphaAffectsIntensity = value != 0 ? 1 : 0)
QUARN_PARTICLE_CURVE(Range, LightsOf(system).rangeCurve, 0.0f, kUnlimited)
QUARN_PARTICLE_CURVE(Intensity, LightsOf(system).intensityCurve, 0.0f, kUnlimited)
QUARN_PARTICLE_VALUE(int32_t, MaxLights, LightsOf(system).maxLights, LightsOf(system).maxLights = std::max(value, 0))

// A module value without a system raises the module exception, as the other setters do.
void SetLightPrefab(ManagedObjectPtr self, ManagedObjectPtr light)
{
    ParticleSystem& system = ModuleSystemOrThrow(self);
    const int32_t id = InstanceIDArgument(light);
    system.SyncJobs(true);
    LightsOf(system).light = id;
    InvalidateProcedural(system);
}
ManagedObjectPtr GetLightPrefab(ManagedObjectPtr self)
{
    ParticleSystem* system = SystemOrNull(self);
    return system != nullptr ? WrapInstanceID<Light>(LightsOf(*system).light) : nullptr;
}

#define QUARN_LIGHTS(Method) {"QuarnEngine.ParticleSystem/LightsModule::" #Method, Fn(Method)}
#define QUARN_LIGHTS_PAIR(Name) QUARN_LIGHTS(Set##Name), QUARN_LIGHTS(Get##Name)

const CallEntry kLightsModuleCalls[] = {
    QUARN_LIGHTS_PAIR(Enabled),
    QUARN_LIGHTS_PAIR(Ratio),
    QUARN_LIGHTS_PAIR(UseRandomDistribution),
    QUARN_LIGHTS_PAIR(LightPrefab),
    QUARN_LIGHTS_PAIR(UseParticleColor),
    QUARN_LIGHTS_PAIR(SizeAffectsRange),
    QUARN_LIGHTS_PAIR(AlphaAffectsIntensity),
    QUARN_LIGHTS_PAIR(Range),
    QUARN_LIGHTS_PAIR(RangeMultiplier),
    QUARN_LIGHTS_PAIR(Intensity),
    QUARN_LIGHTS_PAIR(IntensityMultiplier),
    QUARN_LIGHTS_PAIR(MaxLights),
};
static_assert(sizeof(kLightsModuleCalls) / sizeof(kLightsModuleCalls[0]) == 24, "the lights module has 24 calls");
} // namespace LightsModuleCalls
} // namespace

void particle_binding::RegisterModuleCalls()
{
    RegisterTable(MainModuleCalls::kMainModuleCalls);
    RegisterTable(EmissionModuleCalls::kEmissionModuleCalls);
    RegisterTable(ShapeModuleCalls::kShapeModuleCalls);
    RegisterTable(CollisionModuleCalls::kCollisionModuleCalls);
    RegisterTable(TriggerModuleCalls::kTriggerModuleCalls);
    RegisterTable(SubEmittersModuleCalls::kSubEmittersModuleCalls);
    RegisterTable(TrailModuleCalls::kTrailModuleCalls);
    RegisterTable(LightsModuleCalls::kLightsModuleCalls);
    RegisterTable(MotionModuleCalls::kMotionModuleCalls);
    RegisterTable(LookModuleCalls::kLookModuleCalls);
    RegisterTable(FieldModuleCalls::kFieldModuleCalls);
}
