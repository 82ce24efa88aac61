// The legacy particle components' script calls. Instance calls check their managed
// 'this' first (the null-object exception for a null or unbound component), array
// arguments before that; booleans arrive as bytes, vectors travel by pointer.
#include "Runtime/legacy-effects/LegacyParticleBindings.h"

#include "Runtime/Mono/BindingSupport_local.h"
#include "Runtime/Mono/ScriptingLookup.h"
#include "Runtime/legacy-effects/LegacyParticles.h"
#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"
#include "Runtime/memory/Allocation.h"

#include <algorithm>
#include <new>

namespace
{
using binding::Self;

// The Particle class is looked up in this module, while Color and Rect come from the core module
// below.
constexpr char kParticlesAssembly[] = "QuarnEngine.ParticlesLegacyModule.dll";
constexpr char kCoreAssembly[] = "QuarnEngine.CoreModule.dll";

// The cached managed class, in a cell of its own that lives from one domain load to
// the next unload.
struct ScriptParticleClassCell
{
    // Belongs to the script domain it was looked up in, so it must not outlive that domain's
    // unload.
    ManagedClassPtr particle = nullptr;
};
// Null before the first use and again after each unload; GetScriptParticleClass takes null as the
// sign to load.
ScriptParticleClassCell* s_ParticleClass = nullptr;
// Stays true across domain reloads, unlike the cell pointer, so the callbacks are registered a
// single time.
bool s_DomainCallbacksRegistered = false;

void ReleaseScriptParticleClass()
{
    // Makes a repeated release harmless, and lets LoadScriptParticleClass call this without
    // checking whether a cell exists.
    if (s_ParticleClass == nullptr)
        return;
    // The label has to be the one the cell was allocated with in LoadScriptParticleClass.
    FreeWithLabel(s_ParticleClass, kMemScriptManager);
    s_ParticleClass = nullptr;
}

void LoadScriptParticleClass()
{
    // Runs both on first use and as the domain load callback, so a cell may already exist; freeing
    // it first keeps a second load from leaking it.
    ReleaseScriptParticleClass();
    void* memory = MallocWithLabel(sizeof(ScriptParticleClassCell), 16, kMemScriptManager, 0, __FILE__, __LINE__);
    // Constructed in labelled memory with placement new, so it must go back through FreeWithLabel
    // and not through delete.
    s_ParticleClass = new (memory) ScriptParticleClassCell();
    s_ParticleClass->particle = scripting::FindClass(kParticlesAssembly, "QuarnEngine", "Particle");
}

// The emit-arguments record of Emit3.
struct EmitArguments
{
    // Managed code passes this record by pointer, so the order of the fields is part of the
    // contract. Velocity starts at byte 12, size at 24, energy at 28, color at 32, rotation at 48
    // and angularVelocity at 52.
    Vector3f position;
    Vector3f velocity;
    float size;
    float energy;
    ColorRGBA color;
    float rotation;
    float angularVelocity;
};
// Three floats each for position and velocity, four for the color and four single values make 14,
// or 56 bytes. A changed size stops the build, but two swapped floats would still pass.
static_assert(sizeof(EmitArguments) == 56, "the emit record is 14 floats");

// Returns a reference because Self raises the script exception for a null or unbound object, so
// the calls below use the result without a check of their own.
ParticleEmitter& Emitter(ManagedObjectPtr self)
{
    return Self<ParticleEmitter>(self);
}
ParticleAnimator& Animator(ManagedObjectPtr self)
{
    return Self<ParticleAnimator>(self);
}
ParticleRenderer& ParticleRendererOf(ManagedObjectPtr self)
{
    return Self<ParticleRenderer>(self);
}

// Limits only from below: -2 becomes 0 and 7 stays 7. NaN compares false and is returned as it
// came.
float AtLeastZero(float value)
{
    return value < 0.0f ? 0.0f : value;
}

// Limits from both sides: 1.5 becomes 1 and -0.2 becomes 0.
float Clamp01(float value)
{
    return std::min(std::max(value, 0.0f), 1.0f);
}

bool ParticleEmitter_get_emit(ManagedObjectPtr self) { return Emitter(self).GetEmit(); }
// Any non-zero byte counts as true, so 2 works like 1; the other boolean setters here do the same.
void ParticleEmitter_set_emit(ManagedObjectPtr self, uint8_t value) { Emitter(self).SetEmit(value != 0); }
bool ParticleEmitter_get_enabled(ManagedObjectPtr self) { return Emitter(self).GetEnabled(); }
void ParticleEmitter_set_enabled(ManagedObjectPtr self, uint8_t value) { Emitter(self).SetEnabled(value != 0); }
float ParticleEmitter_get_minSize(ManagedObjectPtr self) { return Emitter(self).minSize; }
// The minimum and maximum setters check their own value against zero and not against each other.
// Setting minSize to 5 while maxSize is 3 leaves both as given, so code reading a range cannot
// assume they are in order.
void ParticleEmitter_set_minSize(ManagedObjectPtr self, float value) { Emitter(self).minSize = AtLeastZero(value); }
float ParticleEmitter_get_maxSize(ManagedObjectPtr self) { return Emitter(self).maxSize; }
void ParticleEmitter_set_maxSize(ManagedObjectPtr self, float value) { Emitter(self).maxSize = AtLeastZero(value); }
float ParticleEmitter_get_minEnergy(ManagedObjectPtr self) { return Emitter(self).minEnergy; }
void ParticleEmitter_set_minEnergy(ManagedObjectPtr self, float value) { Emitter(self).minEnergy = AtLeastZero(value); }
float ParticleEmitter_get_maxEnergy(ManagedObjectPtr self) { return Emitter(self).maxEnergy; }
void ParticleEmitter_set_maxEnergy(ManagedObjectPtr self, float value) { Emitter(self).maxEnergy = AtLeastZero(value); }
float ParticleEmitter_get_minEmission(ManagedObjectPtr self) { return Emitter(self).minEmission; }
void ParticleEmitter_set_minEmission(ManagedObjectPtr self, float value) { Emitter(self).minEmission = AtLeastZero(value); }
float ParticleEmitter_get_maxEmission(ManagedObjectPtr self) { return Emitter(self).maxEmission; }
void ParticleEmitter_set_maxEmission(ManagedObjectPtr self, float value) { Emitter(self).maxEmission = AtLeastZero(value); }
float ParticleEmitter_get_emitterVelocityScale(ManagedObjectPtr self) { return Emitter(self).emitterVelocityScale; }
// Stored without a limit, so a negative scale is kept, unlike the sizes, energies and emission
// rates above.
void ParticleEmitter_set_emitterVelocityScale(ManagedObjectPtr self, float value) { Emitter(self).emitterVelocityScale = value; }
// The vector is written through the caller's pointer, which is not checked and must be valid. When
// self is rejected, the exception comes before the write and the output stays untouched.
void ParticleEmitter_get_worldVelocity(ManagedObjectPtr self, Vector3f* out) { *out = Emitter(self).worldVelocity; }
void ParticleEmitter_set_worldVelocity(ManagedObjectPtr self, const Vector3f* value) { Emitter(self).worldVelocity = *value; }
void ParticleEmitter_get_localVelocity(ManagedObjectPtr self, Vector3f* out) { *out = Emitter(self).localVelocity; }
void ParticleEmitter_set_localVelocity(ManagedObjectPtr self, const Vector3f* value) { Emitter(self).localVelocity = *value; }
void ParticleEmitter_get_rndVelocity(ManagedObjectPtr self, Vector3f* out) { *out = Emitter(self).rndVelocity; }
void ParticleEmitter_set_rndVelocity(ManagedObjectPtr self, const Vector3f* value) { Emitter(self).rndVelocity = *value; }
bool ParticleEmitter_get_useWorldSpace(ManagedObjectPtr self) { return Emitter(self).useWorldSpace; }
void ParticleEmitter_set_useWorldSpace(ManagedObjectPtr self, uint8_t value) { Emitter(self).useWorldSpace = value != 0; }
bool ParticleEmitter_get_rndRotation(ManagedObjectPtr self) { return Emitter(self).rndRotation; }
void ParticleEmitter_set_rndRotation(ManagedObjectPtr self, uint8_t value) { Emitter(self).rndRotation = value != 0; }
float ParticleEmitter_get_angularVelocity(ManagedObjectPtr self) { return Emitter(self).angularVelocity; }
// Keeps its sign, so a negative rate is accepted, while the random part set below is limited to
// zero and above.
void ParticleEmitter_set_angularVelocity(ManagedObjectPtr self, float value) { Emitter(self).angularVelocity = value; }
float ParticleEmitter_get_rndAngularVelocity(ManagedObjectPtr self) { return Emitter(self).rndAngularVelocity; }
void ParticleEmitter_set_rndAngularVelocity(ManagedObjectPtr self, float value) { Emitter(self).rndAngularVelocity = AtLeastZero(value); }
int32_t ParticleEmitter_get_particleCount(ManagedObjectPtr self) { return int32_t(Emitter(self).GetParticles().size()); }

// Gives the script a new array on every call. Changing its elements does not touch the emitter
// until the array is passed to set_particles.
ManagedArrayPtr ParticleEmitter_get_particles(ManagedObjectPtr self)
{
    const ParticleEmitter& emitter = Emitter(self);
    // Read once, so the array length and the number of records written into it agree.
    const int32_t count = int32_t(emitter.GetParticles().size());
    // ReadParticles writes straight into the array's storage, so LegacyScriptParticle must have
    // the size and layout of the managed Particle.
    ManagedArrayPtr array = scripting::CreateArray(GetScriptParticleClass(), sizeof(LegacyScriptParticle), count);
    // An empty array has no element 0 to take the address of, so the copy is skipped and the
    // script gets an array of length 0.
    if (count > 0)
        emitter.ReadParticles(static_cast<LegacyScriptParticle*>(scripting::GetArrayElementAddress(array, 0, sizeof(LegacyScriptParticle))), 0, count);
    return array;
}

// A null array empties the emitter.
void ParticleEmitter_set_particles(ManagedObjectPtr self, ManagedArrayPtr particles)
{
    ParticleEmitter& emitter = Emitter(self);
    // Null needs no exception here, unlike in the colorAnimation and uvTiles setters. For a null
    // or empty array SetParticles receives a null pointer with count 0.
    const int32_t count = scripting::GetArrayLength(particles);
    const LegacyScriptParticle* records =
        count > 0 ? static_cast<const LegacyScriptParticle*>(scripting::GetArrayElementAddress(particles, 0, sizeof(LegacyScriptParticle))) : nullptr;
    emitter.SetParticles(records, count);
}

void ParticleEmitter_ClearParticles(ManagedObjectPtr self) { Emitter(self).ClearParticles(); }

// Script emission starts at the emitter: nothing is spread along its movement since the
// last frame.
void ParticleEmitter_Emit2(ManagedObjectPtr self, int32_t count)
{
    ParticleEmitter& emitter = Emitter(self);
    // Has to come before EmitParticles, since the emission works from the position stored here.
    emitter.ResetEmitterPosition();
    emitter.EmitParticles(count, 0.0f);
}

// Emits one particle from the record alone; the emitter's size, energy and velocity ranges are not
// read here. Only the color is limited at this point, and the other values go to EmitSingle as the
// script gave them.
void ParticleEmitter_Emit3(ManagedObjectPtr self, const EmitArguments* arguments)
{
    ParticleEmitter& emitter = Emitter(self);
    // The record is const and belongs to the caller, so the limited color goes into a local copy.
    // For example (1.5, -0.2, 0.5, 1) is emitted as (1, 0, 0.5, 1).
    ColorRGBA color;
    for (int c = 0; c < 4; ++c)
        color[c] = Clamp01(arguments->color[c]);
    emitter.EmitSingle(arguments->position, arguments->velocity, arguments->size, arguments->energy, color, arguments->rotation,
        arguments->angularVelocity);
}

// The step is handed on as given, with no check for zero or negative time.
void ParticleEmitter_Simulate(ManagedObjectPtr self, float deltaTime) { Emitter(self).UpdateEmitter(deltaTime); }

bool ParticleAnimator_get_doesAnimateColor(ManagedObjectPtr self) { return Animator(self).doesAnimateColor; }
void ParticleAnimator_set_doesAnimateColor(ManagedObjectPtr self, uint8_t value) { Animator(self).doesAnimateColor = value != 0; }

ManagedArrayPtr ParticleAnimator_get_colorAnimation(ManagedObjectPtr self)
{
    const ParticleAnimator& animator = Animator(self);
    // The animation has a fixed five keys, which the setter below also demands, so an array read
    // here can be changed and passed straight back.
    ColorRGBA keys[5];
    animator.GetColorAnimation(keys);
    // Looked up on every call, unlike the Particle class, so no pointer has to be renewed when the
    // domain reloads.
    ManagedArrayPtr array = scripting::CreateArray(scripting::FindClass(kCoreAssembly, "QuarnEngine", "Color"), sizeof(ColorRGBA), 5);
    // Keys are copied as plain records, so ColorRGBA has to match the managed Color: four floats
    // in the same order.
    std::copy(keys, keys + 5, static_cast<ColorRGBA*>(scripting::GetArrayElementAddress(array, 0, sizeof(ColorRGBA))));
    return array;
}

void ParticleAnimator_set_colorAnimation(ManagedObjectPtr self, ManagedArrayPtr colors)
{
    // Comes before the lookup of self, so when both are null the script sees the argument
    // exception.
    scripting::RaiseIfNullArgument(colors);
    ParticleAnimator& animator = Animator(self);
    // SetColorAnimation takes a bare pointer without a count, so this test is what ties the array
    // to five keys. With four, reading the fifth would run past the array's end.
    if (scripting::GetArrayLength(colors) != 5)
        scripting::RaiseQuarnException(" Array needs to contain exactly 5 Colors for colorAnimation.");
    animator.SetColorAnimation(static_cast<const ColorRGBA*>(scripting::GetArrayElementAddress(colors, 0, sizeof(ColorRGBA))));
}

void ParticleAnimator_get_worldRotationAxis(ManagedObjectPtr self, Vector3f* out) { *out = Animator(self).worldRotationAxis; }
// The axis is stored as given and is not normalised here, so its length reaches the animator too.
void ParticleAnimator_set_worldRotationAxis(ManagedObjectPtr self, const Vector3f* value) { Animator(self).worldRotationAxis = *value; }
void ParticleAnimator_get_localRotationAxis(ManagedObjectPtr self, Vector3f* out) { *out = Animator(self).localRotationAxis; }
void ParticleAnimator_set_localRotationAxis(ManagedObjectPtr self, const Vector3f* value) { Animator(self).localRotationAxis = *value; }
void ParticleAnimator_get_rndForce(ManagedObjectPtr self, Vector3f* out) { *out = Animator(self).rndForce; }
void ParticleAnimator_set_rndForce(ManagedObjectPtr self, const Vector3f* value) { Animator(self).rndForce = *value; }
void ParticleAnimator_get_force(ManagedObjectPtr self, Vector3f* out) { *out = Animator(self).force; }
void ParticleAnimator_set_force(ManagedObjectPtr self, const Vector3f* value) { Animator(self).force = *value; }
float ParticleAnimator_get_sizeGrow(ManagedObjectPtr self) { return Animator(self).sizeGrow; }
// No limit applies, so a negative growth value is stored as it is.
void ParticleAnimator_set_sizeGrow(ManagedObjectPtr self, float value) { Animator(self).sizeGrow = value; }
float ParticleAnimator_get_damping(ManagedObjectPtr self) { return Animator(self).GetDamping(); }
// Limited to [0, 1] as the stored value is: below 0 the speeds would turn to NaN.
void ParticleAnimator_set_damping(ManagedObjectPtr self, float value) { Animator(self).SetDamping(value); }
// Like damping, this goes through the animator's accessors, while the vectors and sizeGrow are
// plain fields written directly.
bool ParticleAnimator_get_autodestruct(ManagedObjectPtr self) { return Animator(self).GetAutodestruct(); }
void ParticleAnimator_set_autodestruct(ManagedObjectPtr self, uint8_t value) { Animator(self).SetAutodestruct(value != 0); }

// The mode is kept as given; a renderer whose mode is outside 0 … 5 draws nothing.
int32_t ParticleRenderer_get_particleRenderMode(ManagedObjectPtr self) { return ParticleRendererOf(self).m_StretchParticles; }
// The mode is stored in m_StretchParticles, so a search for the script name alone will not find
// its users. A value of 9 is stored and reads back as 9.
void ParticleRenderer_set_particleRenderMode(ManagedObjectPtr self, int32_t value) { ParticleRendererOf(self).m_StretchParticles = value; }
float ParticleRenderer_get_lengthScale(ManagedObjectPtr self) { return ParticleRendererOf(self).m_LengthScale; }
// This scale and the next three settings are written straight to their fields, with no range check
// at this level.
void ParticleRenderer_set_lengthScale(ManagedObjectPtr self, float value) { ParticleRendererOf(self).m_LengthScale = value; }
float ParticleRenderer_get_velocityScale(ManagedObjectPtr self) { return ParticleRendererOf(self).m_VelocityScale; }
void ParticleRenderer_set_velocityScale(ManagedObjectPtr self, float value) { ParticleRendererOf(self).m_VelocityScale = value; }
float ParticleRenderer_get_cameraVelocityScale(ManagedObjectPtr self) { return ParticleRendererOf(self).m_CameraVelocityScale; }
void ParticleRenderer_set_cameraVelocityScale(ManagedObjectPtr self, float value) { ParticleRendererOf(self).m_CameraVelocityScale = value; }
float ParticleRenderer_get_maxParticleSize(ManagedObjectPtr self) { return ParticleRendererOf(self).m_MaxParticleSize; }
void ParticleRenderer_set_maxParticleSize(ManagedObjectPtr self, float value) { ParticleRendererOf(self).m_MaxParticleSize = value; }
int32_t ParticleRenderer_get_uvAnimationXTile(ManagedObjectPtr self) { return ParticleRendererOf(self).GetUVAnimationXTile(); }
// The tile counts and the cycles go through the renderer's setters and not to fields, so any limit
// on them belongs there; the binding adds none.
void ParticleRenderer_set_uvAnimationXTile(ManagedObjectPtr self, int32_t value) { ParticleRendererOf(self).SetUVAnimationXTile(value); }
int32_t ParticleRenderer_get_uvAnimationYTile(ManagedObjectPtr self) { return ParticleRendererOf(self).GetUVAnimationYTile(); }
void ParticleRenderer_set_uvAnimationYTile(ManagedObjectPtr self, int32_t value) { ParticleRendererOf(self).SetUVAnimationYTile(value); }
float ParticleRenderer_get_uvAnimationCycles(ManagedObjectPtr self) { return ParticleRendererOf(self).GetUVAnimationCycles(); }
void ParticleRenderer_set_uvAnimationCycles(ManagedObjectPtr self, float value) { ParticleRendererOf(self).SetUVAnimationCycles(value); }

// Builds a new array of Rect on each call; an empty frame list gives an array of length 0 and not
// null.
ManagedArrayPtr ParticleRenderer_get_uvTiles(ManagedObjectPtr self)
{
    // A reference to the renderer's own list, not a copy, so it is used within this call and not
    // kept.
    const dynamic_array<LegacyParticleUVFrame>& frames = ParticleRendererOf(self).GetUVFrames();
    const int32_t count = int32_t(frames.size());
    // Frames are copied over as raw records, so LegacyParticleUVFrame must keep the size and field
    // order of the managed Rect.
    ManagedArrayPtr array = scripting::CreateArray(scripting::FindClass(kCoreAssembly, "QuarnEngine", "Rect"), sizeof(LegacyParticleUVFrame), count);
    if (count > 0)
        std::copy(frames.begin(), frames.end(), static_cast<LegacyParticleUVFrame*>(scripting::GetArrayElementAddress(array, 0, sizeof(LegacyParticleUVFrame))));
    return array;
}

void ParticleRenderer_set_uvTiles(ManagedObjectPtr self, ManagedArrayPtr tiles)
{
    // Null raises an exception here, checked before self. To clear the frames a script passes an
    // empty array.
    scripting::RaiseIfNullArgument(tiles);
    ParticleRenderer& renderer = ParticleRendererOf(self);
    const int32_t count = scripting::GetArrayLength(tiles);
    // The element address is taken only when there is an element; an empty array arrives as a null
    // pointer with count 0.
    renderer.SetUVFrames(count > 0 ? static_cast<const LegacyParticleUVFrame*>(scripting::GetArrayElementAddress(tiles, 0, sizeof(LegacyParticleUVFrame))) : nullptr, count);
}

// Joins two string literals, so name must be a literal too: "Emit2" gives
// "QuarnEngine.ParticleEmitter::Emit2".
#define QUARN_EMITTER_CALL(name, function) {"QuarnEngine.ParticleEmitter::" name, binding::Fn(function)}
// Makes two table entries from one word: minSize gives get_minSize and set_minSize, bound to
// functions that must carry exactly those names after the ParticleEmitter_ prefix.
#define QUARN_EMITTER_PROPERTY(name) QUARN_EMITTER_CALL("get_" #name, ParticleEmitter_get_##name), QUARN_EMITTER_CALL("set_" #name, ParticleEmitter_set_##name)
// For values that travel by pointer: only the script-side name gains the INTERNAL_ prefix, and the
// C++ functions keep the plain get and set names.
#define QUARN_EMITTER_VECTOR(name) \
    QUARN_EMITTER_CALL("INTERNAL_get_" #name, ParticleEmitter_get_##name), QUARN_EMITTER_CALL("INTERNAL_set_" #name, ParticleEmitter_set_##name)
#define QUARN_ANIMATOR_CALL(name, function) {"QuarnEngine.ParticleAnimator::" name, binding::Fn(function)}
#define QUARN_ANIMATOR_PROPERTY(name) QUARN_ANIMATOR_CALL("get_" #name, ParticleAnimator_get_##name), QUARN_ANIMATOR_CALL("set_" #name, ParticleAnimator_set_##name)
#define QUARN_ANIMATOR_VECTOR(name) \
    QUARN_ANIMATOR_CALL("INTERNAL_get_" #name, ParticleAnimator_get_##name), QUARN_ANIMATOR_CALL("INTERNAL_set_" #name, ParticleAnimator_set_##name)
// Writes its two entries out in full, as the renderer has no single calls or vectors that would
// share a helper.
#define QUARN_RENDERER_PROPERTY(name)                                                      \
    {"QuarnEngine.ParticleRenderer::get_" #name, binding::Fn(ParticleRenderer_get_##name)}, \
    {                                                                                      \
        "QuarnEngine.ParticleRenderer::set_" #name, binding::Fn(ParticleRenderer_set_##name) \
    }

// Pairs each script name with its function. The names are plain strings, so a misspelt one still
// compiles and simply fails to match the managed declaration. The emitter takes 39 entries, the
// animator 18 and the renderer 18.
const binding::InternalCallEntry kLegacyParticleCalls[] = {
    QUARN_EMITTER_PROPERTY(emit),
    QUARN_EMITTER_PROPERTY(enabled),
    QUARN_EMITTER_PROPERTY(minSize),
    QUARN_EMITTER_PROPERTY(maxSize),
    QUARN_EMITTER_PROPERTY(minEnergy),
    QUARN_EMITTER_PROPERTY(maxEnergy),
    QUARN_EMITTER_PROPERTY(minEmission),
    QUARN_EMITTER_PROPERTY(maxEmission),
    QUARN_EMITTER_PROPERTY(emitterVelocityScale),
    QUARN_EMITTER_VECTOR(worldVelocity),
    QUARN_EMITTER_VECTOR(localVelocity),
    QUARN_EMITTER_VECTOR(rndVelocity),
    QUARN_EMITTER_PROPERTY(useWorldSpace),
    QUARN_EMITTER_PROPERTY(rndRotation),
    QUARN_EMITTER_PROPERTY(angularVelocity),
    QUARN_EMITTER_PROPERTY(rndAngularVelocity),
    QUARN_EMITTER_CALL("get_particleCount", ParticleEmitter_get_particleCount),
    QUARN_EMITTER_PROPERTY(particles),
    QUARN_EMITTER_CALL("INTERNAL_CALL_ClearParticles", ParticleEmitter_ClearParticles),
    QUARN_EMITTER_CALL("Emit2", ParticleEmitter_Emit2),
    QUARN_EMITTER_CALL("Emit3", ParticleEmitter_Emit3),
    QUARN_EMITTER_CALL("Simulate", ParticleEmitter_Simulate),
    QUARN_ANIMATOR_PROPERTY(doesAnimateColor),
    QUARN_ANIMATOR_PROPERTY(colorAnimation),
    QUARN_ANIMATOR_VECTOR(worldRotationAxis),
    QUARN_ANIMATOR_VECTOR(localRotationAxis),
    QUARN_ANIMATOR_VECTOR(rndForce),
    QUARN_ANIMATOR_VECTOR(force),
    QUARN_ANIMATOR_PROPERTY(sizeGrow),
    QUARN_ANIMATOR_PROPERTY(damping),
    QUARN_ANIMATOR_PROPERTY(autodestruct),
    QUARN_RENDERER_PROPERTY(particleRenderMode),
    QUARN_RENDERER_PROPERTY(lengthScale),
    QUARN_RENDERER_PROPERTY(velocityScale),
    QUARN_RENDERER_PROPERTY(cameraVelocityScale),
    QUARN_RENDERER_PROPERTY(maxParticleSize),
    QUARN_RENDERER_PROPERTY(uvAnimationXTile),
    QUARN_RENDERER_PROPERTY(uvAnimationYTile),
    QUARN_RENDERER_PROPERTY(uvAnimationCycles),
    QUARN_RENDERER_PROPERTY(uvTiles),
};
// A property counts as two entries and a single call as one, so adding a property means raising
// this to 77. It catches a dropped line, not a wrong name.
static_assert(sizeof(kLegacyParticleCalls) / sizeof(kLegacyParticleCalls[0]) == 75, "the family has 75 script calls");
} // namespace

// Loads the class on first use. From then on the domain callbacks renew the cell on a load and
// free it on an unload, so callers should ask again and not keep the pointer across a reload.
ManagedClassPtr GetScriptParticleClass()
{
    if (s_ParticleClass == nullptr)
    {
        LoadScriptParticleClass();
        // The cell is null again after an unload, so this branch can be reached more than once;
        // without the flag the callbacks would be registered again each time.
        if (!s_DomainCallbacksRegistered)
        {
            scripting::RegisterDomainCallbacks(LoadScriptParticleClass, ReleaseScriptParticleClass);
            s_DomainCallbacksRegistered = true;
        }
    }
    return s_ParticleClass->particle;
}

// Hands over the whole table at once, so a new script call needs an entry in kLegacyParticleCalls
// and no change here.
void RegisterLegacyParticleInternalCalls()
{
    binding::RegisterTable(kLegacyParticleCalls);
}
