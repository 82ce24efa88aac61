#pragma once

// What the particle module's binding files share: the script-side records of curve
// and colour values, the receiver checks of object and module calls, the conversions
// between script values and the native ones, the managed classes the calls make
// arrays of, and the tables each binding file registers. Raising never returns. Main
// thread only.

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/MinMaxGradient.h"
#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingAPI.h"
#include "Runtime/math/Color.h"

#include <cstdint>

class ParticleSystem;

namespace particle_binding
{
using binding::ManagedBool;

// A curve value as scripts hold it; passed by reference.
struct ScriptMinMaxCurve
{
    int32_t mode;
    float curveScale;
    ManagedObjectPtr minCurve;
    ManagedObjectPtr maxCurve;
    float minConstant;
    float maxConstant;
};
static_assert(sizeof(ScriptMinMaxCurve) == 32, "the script-side curve value is 32 bytes");

// A colour value as scripts hold it; passed by reference.
struct ScriptMinMaxGradient
{
    int32_t mode;
    int32_t padding;
    ManagedObjectPtr minGradient;
    ManagedObjectPtr maxGradient;
    ColorRGBA minColor;
    ColorRGBA maxColor;
};
static_assert(sizeof(ScriptMinMaxGradient) == 56, "the script-side colour value is 56 bytes");

// The message of a module value that reaches no live system.
inline constexpr const char kModuleWithoutSystem[] = "Do not create your own module instances, get them from a ParticleSystem instance";

// The system of a managed ParticleSystem reference: null for null or a destroyed one.
ParticleSystem* SystemOrNull(ManagedObjectPtr system);
// An object call's receiver: NullReferenceException with an empty message when missing.
ParticleSystem& SystemOrThrow(ManagedObjectPtr system);
// A module setter's (or structure getter's) system: the module exception when missing.
ParticleSystem& ModuleSystemOrThrow(ManagedObjectPtr system);
// ModuleSystemOrThrow, then the system's jobs (and the renderer's) waited for.
ParticleSystem& SyncedModuleSystem(ManagedObjectPtr system);

void MinMaxCurveFromScripting(const ScriptMinMaxCurve& value, MinMaxCurve& curve);
void MinMaxCurveToScripting(ScriptMinMaxCurve& value, const MinMaxCurve& curve);
void MinMaxGradientFromScripting(const ScriptMinMaxGradient& value, MinMaxGradient& gradient);
void MinMaxGradientToScripting(ScriptMinMaxGradient& value, const MinMaxGradient& gradient);

// A curve property's limits after a write: scalar clamped, the optimized form rebuilt,
// then minScalar clamped without another rebuild. The system is synchronised again
// first (a write may have started nothing, but the rule is kept as callers expect).
void RevalidateCurve(ParticleSystem& system, MinMaxCurve& curve, float low, float high);

// The managed classes the particle calls make arrays and lists of, looked up in the
// module's assembly; rebuilt after each domain reload, freed before each unload.
struct ParticleScriptingClasses
{
    ManagedClassPtr particleCollisionEvent = nullptr;
    ManagedClassPtr particle = nullptr;
    ManagedClassPtr particleSystemVertexStream = nullptr;

    // The domain callbacks: a new record with the classes looked up again after a
    // domain load, the record freed before an unload.
    static void Load();
    static void Unload();
};
const ParticleScriptingClasses& GetParticleScriptingClasses();

// The tables each binding file registers.
using CallEntry = binding::InternalCallEntry;
using binding::Fn;
using binding::RegisterTable;

// The tables of the binding files, in registration order.
void RegisterModuleCalls();
void RegisterParticleSystemClassCalls();
void RegisterParticleEventCalls();
void RegisterParticleRendererCalls();
} // namespace particle_binding

// Every script call of the particle module, in table order (the module's binding
// registration runs it once).
void RegisterParticleSystemBindings();
