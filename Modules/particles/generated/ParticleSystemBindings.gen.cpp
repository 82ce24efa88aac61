// The particle module's script calls: the receivers of object and module calls, the
// conversions of curve and colour values between scripts and the native records, the
// cache of the module's managed classes and the registration of every call.
#include "Modules/particles/generated/ParticleBindingSupport.h"

#include "Modules/particles/ParticleSystem.h"
#include "Runtime/Mono/CoreScriptingClasses.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <new>

namespace particle_binding
{
// Gives null for a null reference as well as for a wrapper with no native object. The cast does
// not check the type, so the argument must be the wrapper of a ParticleSystem.
ParticleSystem* SystemOrNull(ManagedObjectPtr system)
{
    return system != nullptr ? static_cast<ParticleSystem*>(scripting::GetWrapperNativePointer(system)) : nullptr;
}

// For calls made on the system itself. The exception is raised for the object passed in, and the
// raise must not return, as the pointer is dereferenced next.
ParticleSystem& SystemOrThrow(ManagedObjectPtr system)
{
    ParticleSystem* native = SystemOrNull(system);
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(system);
    return *native;
}

// For calls made on a module, where the system is the module's owner and not the receiver. The
// lookup is the same as in SystemOrThrow, but the exception carries a fixed message about the
// module.
ParticleSystem& ModuleSystemOrThrow(ManagedObjectPtr system)
{
    ParticleSystem* native = SystemOrNull(system);
    // The message is passed as an argument of "%s", so a percent sign in it would not be taken as
    // a format.
    if (native == nullptr)
        scripting::RaiseNullReferenceException("%s", kModuleWithoutSystem);
    return *native;
}

// For module calls that touch data the jobs also use. The owner is resolved first, so a module
// without a system raises before any waiting.
ParticleSystem& SyncedModuleSystem(ManagedObjectPtr system)
{
    ParticleSystem& native = ModuleSystemOrThrow(system);
    native.SyncJobs(true);
    return native;
}

namespace
{
AnimationCurve* CurveOf(ManagedObjectPtr curve)
{
    return curve != nullptr ? static_cast<AnimationCurve*>(scripting::GetWrapperNativePointer(curve)) : nullptr;
}

Gradient* GradientOf(ManagedObjectPtr gradient)
{
    return gradient != nullptr ? static_cast<Gradient*>(scripting::GetWrapperNativePointer(gradient)) : nullptr;
}

// The script's curve, or one key of value 1 at time 0 when it has none.
void CopyCurveOrUnit(ManagedObjectPtr managed, AnimationCurve& target)
{
    if (const AnimationCurve* source = CurveOf(managed))
    {
        // Assigned by value: the module keeps a curve of its own and does not refer to the
        // script's object.
        target = *source;
        return;
    }
    // The single key is passed as the range from &key to &key + 1. Whatever keys the target had
    // are replaced, and the cache is invalidated last so that no evaluation made from the old keys
    // is used again.
    const AnimationCurve::Keyframe key(0.0f, 1.0f);
    target.Assign(&key, &key + 1);
    target.RemoveInvalidKeys();
    target.InvalidateCache();
}

// The rows of the core class table that the conversions make objects of.
constexpr int32_t kCoreClassAnimationCurve = 2;
constexpr int32_t kCoreClassGradient = 73;

// A new managed AnimationCurve or Gradient owning a native copy; its finaliser frees
// the copy. Null when the core assembly has no such class.
template<class T>
ManagedObjectPtr NewManaged(int32_t coreClassRow, const T& value)
{
    ManagedClassPtr klass = GetCoreScriptingClasses().Class(coreClassRow);
    if (klass == nullptr)
        return nullptr;
    ManagedObjectPtr managed = scripting::CreateObject(klass);
    // The native copy is allocated after the managed object exists, so a failed creation leaves no
    // copy without an owner.
    if (managed != nullptr)
        scripting::SetWrapperNativePointer(managed, new T(value));
    return managed;
}
} // namespace

// Stores the mode first, then just the values that mode uses; the rest of the curve keeps its
// earlier contents. In the constant modes the scalar is the value itself, in the curve modes it is
// the curve's scale. Mode TwoConstants with 2 and 5 gives a min scalar of 2 and a scalar of 5.
void MinMaxCurveFromScripting(const ScriptMinMaxCurve& value, MinMaxCurve& curve)
{
    curve.SetMode(uint16_t(value.mode));
    switch (value.mode)
    {
    case kMinMaxCurveConstant:
        curve.SetScalar(value.maxConstant);
        break;
    case kMinMaxCurveCurve:
        curve.SetScalar(value.curveScale);
        CopyCurveOrUnit(value.maxCurve, curve.EditMaxCurve());
        break;
    case kMinMaxCurveTwoCurves:
        curve.SetScalar(value.curveScale);
        // Each side falls back on its own: a script that gives a maximum curve but no minimum one
        // gets the unit key for the minimum.
        CopyCurveOrUnit(value.maxCurve, curve.EditMaxCurve());
        CopyCurveOrUnit(value.minCurve, curve.EditMinCurve());
        break;
    case kMinMaxCurveTwoConstants:
        curve.SetMinScalar(value.minConstant);
        curve.SetScalar(value.maxConstant);
        break;
    // An unknown mode changes no value, though the mode itself has been stored above and the
    // rebuild below still runs.
    default: break;
    }
    // Must come after the scalars and curves are in place, because the optimized form is built
    // from them. The result of the rebuild is kept as the curve's optimized flag.
    curve.SetOptimized(curve.RebuildOptimizedCurves());
}

// Fills just the fields that belong to the curve's mode, so the caller should pass a record whose
// other fields already hold sensible values. Curves come back as new managed objects at each call:
// a script that edits one must set the whole value again for the system to see it.
void MinMaxCurveToScripting(ScriptMinMaxCurve& value, const MinMaxCurve& curve)
{
    value.mode = curve.GetMode();
    switch (curve.GetMode())
    {
    case kMinMaxCurveConstant:
        value.minConstant = 0.0f;
        value.maxConstant = curve.GetScalar();
        break;
    case kMinMaxCurveTwoConstants:
        value.minConstant = curve.GetMinScalar();
        value.maxConstant = curve.GetScalar();
        break;
    case kMinMaxCurveTwoCurves:
        if (const MinMaxCurveStorage* storage = curve.GetMinCurveStorage())
            value.minCurve = NewManaged(kCoreClassAnimationCurve, storage->curve);
        // Two curves need everything one curve needs plus the minimum, so the minimum is written
        // first and the shared part follows. Without stored curve data the managed field is left
        // untouched.
        [[fallthrough]];
    case kMinMaxCurveCurve:
        value.curveScale = curve.GetScalar();
        if (const MinMaxCurveStorage* storage = curve.GetMaxCurveStorage())
            value.maxCurve = NewManaged(kCoreClassAnimationCurve, storage->curve);
        break;
    default: break;
    }
}

// The gradient is prepared for the mode before any value is written, as the targets fetched below
// are tested for null and may be absent. A script value without a gradient resets its target to a
// default Gradient instead of keeping the old one.
void MinMaxGradientFromScripting(const ScriptMinMaxGradient& value, MinMaxGradient& gradient)
{
    gradient.PrepareForMode(uint16_t(value.mode));
    const auto copy = [](ManagedObjectPtr managed, Gradient* target) {
        if (target == nullptr)
            return;
        const Gradient* source = GradientOf(managed);
        *target = source != nullptr ? *source : Gradient();
    };
    switch (value.mode)
    {
    case kMinMaxGradientColor: gradient.SetMaxColor(value.maxColor); break;
    case kMinMaxGradientTwoColors:
        gradient.SetMinColor(value.minColor);
        gradient.SetMaxColor(value.maxColor);
        break;
    // Both modes use the maximum gradient alone and differ just in the stored mode.
    case kMinMaxGradientSingleGradient:
    case kMinMaxGradientRandomColor: copy(value.maxGradient, gradient.GetMaxGradient()); break;
    case kMinMaxGradientTwoGradients:
        copy(value.minGradient, gradient.GetMinGradient());
        copy(value.maxGradient, gradient.GetMaxGradient());
        break;
    default: break;
    }
}

// The counterpart of MinMaxGradientFromScripting, with the same rules as for curves: fields
// outside the mode stay as they were, and each gradient returned is a new managed object.
void MinMaxGradientToScripting(ScriptMinMaxGradient& value, const MinMaxGradient& gradient)
{
    value.mode = gradient.GetMode();
    switch (gradient.GetMode())
    {
    case kMinMaxGradientColor: value.maxColor = gradient.GetMaxColor(); break;
    case kMinMaxGradientTwoColors:
        value.minColor = gradient.GetMinColor();
        value.maxColor = gradient.GetMaxColor();
        break;
    case kMinMaxGradientSingleGradient:
    case kMinMaxGradientRandomColor:
        if (const Gradient* source = gradient.GetMaxGradient())
            value.maxGradient = NewManaged(kCoreClassGradient, *source);
        break;
    case kMinMaxGradientTwoGradients:
        if (const Gradient* source = gradient.GetMinGradient())
            value.minGradient = NewManaged(kCoreClassGradient, *source);
        if (const Gradient* source = gradient.GetMaxGradient())
            value.maxGradient = NewManaged(kCoreClassGradient, *source);
        break;
    default: break;
    }
}

// Brings both scalars of a curve back into low to high, after waiting for the jobs since the curve
// is changed in place. With limits 0 and 1, a scalar of 1.5 becomes 1 and a min scalar of -2
// becomes 0. low must not exceed high, as std::clamp requires. The optimized curves are rebuilt
// after the scalar has been limited.
void RevalidateCurve(ParticleSystem& system, MinMaxCurve& curve, float low, float high)
{
    system.SyncJobs(true);
    curve.SetScalar(std::clamp(curve.GetScalar(), low, high));
    curve.SetOptimized(curve.RebuildOptimizedCurves());
    curve.SetMinScalar(std::clamp(curve.GetMinScalar(), low, high));
}

namespace
{
// Null until the first Load and again after Unload. These two functions own the object.
ParticleScriptingClasses* s_Classes = nullptr;
}

void ParticleScriptingClasses::Load()
{
    // Makes a repeated Load replace the old cache instead of leaking it.
    Unload();
    s_Classes = new (MallocWithLabel(sizeof(ParticleScriptingClasses), alignof(ParticleScriptingClasses), kMemScriptManager, 0, __FILE__, __LINE__))
        ParticleScriptingClasses;
    constexpr const char* kAssembly = "QuarnEngine.ParticleSystemModule.dll";
    s_Classes->particleCollisionEvent = scripting::FindClass(kAssembly, "QuarnEngine", "ParticleCollisionEvent");
    // The slash names a class nested in another: Particle inside ParticleSystem.
    s_Classes->particle = scripting::FindClass(kAssembly, "QuarnEngine", "ParticleSystem/Particle");
    s_Classes->particleSystemVertexStream = scripting::FindClass(kAssembly, "QuarnEngine", "ParticleSystemVertexStream");
}

void ParticleScriptingClasses::Unload()
{
    if (s_Classes == nullptr)
        return;
    // The object was built by placement new in labelled memory, so it is destroyed by hand and
    // freed under the same label. Clearing the pointer lets the next GetParticleScriptingClasses
    // load again.
    s_Classes->~ParticleScriptingClasses();
    FreeWithLabel(s_Classes, kMemScriptManager);
    s_Classes = nullptr;
}

// Loads the cache on first use and again whenever an unload has emptied it. The returned reference
// ends with the next Load or Unload, so callers should fetch it anew rather than keep it across a
// domain change.
const ParticleScriptingClasses& GetParticleScriptingClasses()
{
    static bool s_CallbacksRegistered = false;
    // The callbacks are registered once per process, while the cache itself may come and go many
    // times.
    if (!s_CallbacksRegistered)
    {
        s_CallbacksRegistered = true;
        scripting::RegisterDomainCallbacks(ParticleScriptingClasses::Load, ParticleScriptingClasses::Unload);
    }
    if (s_Classes == nullptr)
        ParticleScriptingClasses::Load();
    return *s_Classes;
}
} // namespace particle_binding

// The entry point outside the namespace: it runs the register functions for the module, system,
// event and renderer calls in turn.
void RegisterParticleSystemBindings()
{
    particle_binding::RegisterModuleCalls();
    particle_binding::RegisterParticleSystemClassCalls();
    particle_binding::RegisterParticleEventCalls();
    particle_binding::RegisterParticleRendererCalls();
}
