// The native side of the calls that hand particle events and single particles to
// scripts: ParticleSystemExtensionsImpl (collision events and trigger particles),
// ParticleCollisionEvent's collider lookup and ParticleSystem/Particle's current size
// and colour. The extension calls wait, because the update job fills what they read.
#include "Modules/particles/generated/ParticleBindingSupport.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/ParticleEvents.h"
#include "Modules/particles/ParticleSystem.h"
#include "Runtime/Mono/ManagedListView.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/PPtr.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

using namespace particle_binding;

namespace
{
namespace ParticleExtensionCalls
{
// Shared entry step of the extension calls. The receiver check comes first, since a missing system
// leaves nothing to wait for; the reference goes back only after the wait, so callers can read
// event and trigger storage straight away.
ParticleSystem& Synced(ManagedObjectPtr self)
{
    ParticleSystem& system = SystemOrThrow(self);
    system.SyncJobs(true);
    return system;
}

// Bytes of one event as scripts see it: everything in the native record before colliderID. The
// native record is therefore larger than the script one, and the two arrays have different
// strides.
constexpr size_t kCollisionEventSize = 40;
static_assert(offsetof(CollisionEventRecord, colliderID) == kCollisionEventSize, "scripts see a record without its receiving collider");

// Counts the stored events of all colliders together, so for a single GameObject it is an upper
// bound. The caller must have synchronised the system.
int32_t StoredCollisionEventCount(const ParticleSystem& system)
{
    return int32_t(system.GetParticleArrays().collisionEvents.size());
}

int32_t GetSafeCollisionEventSize(ManagedObjectPtr self)
{
    return StoredCollisionEventCount(Synced(self));
}

// Turns a managed GameObject into its native object. A null reference and a wrapper without a
// native object end in the same exception, so the dereference below is reached only with a real
// object.
GameObject& GameObjectOrThrow(ManagedObjectPtr gameObject)
{
    GameObject* native = gameObject != nullptr ? static_cast<GameObject*>(scripting::GetWrapperNativePointer(gameObject)) : nullptr;
    if (native == nullptr)
        scripting::RaiseNullReferenceExceptionForObject(gameObject);
    return *native;
}

// The events of the GameObject's first collider into capacity 40-byte script records.
int32_t CopyCollisionEvents(const ParticleSystem& system, const GameObject& gameObject, ManagedArrayPtr array, int32_t capacity)
{
    const dynamic_array<CollisionEventRecord>& events = system.GetParticleArrays().collisionEvents;
    // The request is cut to what is stored: with room for 8 and 5 events stored, capacity becomes
    // 5. An empty store, a zero-length array and a null array all return 0 before any element
    // address is taken.
    capacity = std::min(capacity, int32_t(events.size()));
    if (capacity <= 0 || array == nullptr)
        return 0;
    // The lookup writes whole native records, which would not fit the 40-byte script elements, so
    // they land in a temporary buffer first. It can stay uninitialized because only the first
    // copied entries are read.
    dynamic_array<CollisionEventRecord> found(kMemTempAlloc);
    found.resize_uninitialized(size_t(capacity));
    const int32_t copied = GetCollisionEventsForCollider(events, gameObject.GetInstanceID(), found.data(), capacity);
    // Source and destination advance by different strides: event 2 is read from found[2] but
    // written at byte 80 of the script array. The trailing colliderID is left behind.
    auto* out = static_cast<uint8_t*>(scripting::GetArrayElementAddress(array, 0, kCollisionEventSize));
    for (int32_t i = 0; i < copied; ++i)
        memcpy(out + size_t(i) * kCollisionEventSize, &found[size_t(i)], kCollisionEventSize);
    return copied;
}

// Sizes the list for every stored event, then fills it from the front with those of one
// GameObject. With 10 events stored and 3 matching, the list is sized for 10 and the call returns
// 3, so the return value tells how many entries were written.
int32_t GetCollisionEvents(ManagedObjectPtr self, ManagedObjectPtr gameObject, ManagedObjectPtr events)
{
    ParticleSystem& system = Synced(self);
    if (events == nullptr)
        scripting::RaiseNullReferenceException("collisionEvents is null");
    // Read once after the wait and used both as list size and as copy limit, so the copy cannot
    // run past the list.
    const int32_t count = StoredCollisionEventCount(system);
    // The list takes its new size before the GameObject is looked at.
    FillManagedList(events, GetParticleScriptingClasses().particleCollisionEvent, kCollisionEventSize, count, [](ManagedArrayPtr, int32_t) {});
    const GameObject& owner = GameObjectOrThrow(gameObject);
    return CopyCollisionEvents(system, owner, ManagedListView(events).Items(), count);
}

// The array form leaves the script's array at its own length, which becomes the copy limit. A null
// array counts as length 0 and yields 0 instead of an exception, but a missing GameObject still
// raises.
int32_t GetCollisionEventsDeprecated(ManagedObjectPtr self, ManagedObjectPtr gameObject, ManagedArrayPtr events)
{
    ParticleSystem& system = Synced(self);
    const GameObject& owner = GameObjectOrThrow(gameObject);
    return CopyCollisionEvents(system, owner, events, events != nullptr ? scripting::GetArrayLength(events) : 0);
}

int32_t GetSafeTriggerParticlesSize(ManagedObjectPtr self, int32_t type)
{
    return Synced(self).GetTriggerParticleCount(type);
}

// Gives the list room for the particles stored under the given trigger type, then lets the system
// write directly into the list's backing array. No temporary buffer is needed, as script and
// native particles share one layout.
int32_t GetTriggerParticles(ManagedObjectPtr self, int32_t type, ManagedObjectPtr particles)
{
    ParticleSystem& system = Synced(self);
    if (particles == nullptr)
        scripting::RaiseNullReferenceException("particles is null");
    const int32_t count = system.GetTriggerParticleCount(type);
    FillManagedList(particles, GetParticleScriptingClasses().particle, sizeof(ParticleSystemParticle), count, [](ManagedArrayPtr, int32_t) {});
    // With nothing to copy, the call ends before asking for the address of element 0, which an
    // empty array does not have.
    if (count == 0)
        return 0;
    // The view is made after the list has its new size, so the address belongs to the array that
    // now backs it.
    auto* records = static_cast<ParticleSystemParticle*>(
        scripting::GetArrayElementAddress(ManagedListView(particles).Items(), 0, sizeof(ParticleSystemParticle)));
    return system.GetTriggerParticles(type, records, count);
}

void SetTriggerParticles(ManagedObjectPtr self, int32_t type, ManagedObjectPtr particles, int32_t offset, int32_t count)
{
    ParticleSystem& system = Synced(self);
    if (particles == nullptr)
        scripting::RaiseNullReferenceException("particles is null");
    const ManagedListView view(particles);
    // The list's size caps the count from the script: a list of 4 with count 10 writes 4. A zero
    // or negative count writes nothing. The records are read from the list's start; offset is
    // handed on to the system and does not shift that reading.
    const int32_t written = std::min(view.Size(), count);
    if (written <= 0 || view.Items() == nullptr)
        return;
    const auto* records = static_cast<const ParticleSystemParticle*>(scripting::GetArrayElementAddress(view.Items(), 0, sizeof(ParticleSystemParticle)));
    system.SetTriggerParticles(type, records, offset, written);
}

// The method name forms both the script-side name and the function pointer, so renaming one of
// these functions also changes the name it is registered under.
#define QUARN_EXTENSION(Method) {"QuarnEngine.ParticleSystemExtensionsImpl::" #Method, Fn(Method)}

const CallEntry kExtensionCalls[] = {
    QUARN_EXTENSION(GetSafeCollisionEventSize),
    QUARN_EXTENSION(GetCollisionEventsDeprecated),
    QUARN_EXTENSION(GetSafeTriggerParticlesSize),
    QUARN_EXTENSION(GetCollisionEvents),
    QUARN_EXTENSION(GetTriggerParticles),
    QUARN_EXTENSION(SetTriggerParticles),
};
static_assert(sizeof(kExtensionCalls) / sizeof(kExtensionCalls[0]) == 6, "the extension class has 6 calls");
} // namespace ParticleExtensionCalls

namespace ParticleCalls
{
// Sums the particle's own and animated velocity per axis, so the by-speed modules see the full
// motion: 3 and 1 on x give 4.
Vector3f VelocityOf(const ParticleSystemParticle& particle)
{
    return Vector3f(particle.velocity[0] + particle.animatedVelocity[0], particle.velocity[1] + particle.animatedVelocity[1],
        particle.velocity[2] + particle.animatedVelocity[2]);
}

// The record's start size through the size-over-lifetime and size-by-speed modules.
Vector3f CurrentSize(const ParticleSystem& system, const ParticleSystemParticle& particle, bool threeAxes)
{
    Vector3f size(particle.startSize[0], particle.startSize[1], particle.startSize[2]);
    const ParticleSystemModules& modules = system.GetModules();
    // Both modules rewrite size in place, so the order matters: the by-speed module starts from
    // the result of the lifetime one. With both disabled, the start size comes back unchanged.
    if (modules.size.GetEnabled())
        modules.size.EvaluateParticleSize(particle.remainingLifetime, particle.startLifetime, particle.randomSeed, threeAxes, size);
    if (modules.sizeBySpeed.GetEnabled())
        modules.sizeBySpeed.EvaluateParticleSize(VelocityOf(particle), particle.randomSeed, threeAxes, size);
    return size;
}

// The three calls read the record given, the module settings and a flag of the
// storage: they wait for nothing.
float GetCurrentSize(ManagedObjectPtr self, const ParticleSystemParticle* particle)
{
    // Evaluated with threeAxes off, so only x is taken as the single size.
    return CurrentSize(SystemOrThrow(self), *particle, false).x;
}

void INTERNAL_CALL_GetCurrentSize3D(ManagedObjectPtr self, const ParticleSystemParticle* particle, Vector3f* size)
{
    const ParticleSystem& system = SystemOrThrow(self);
    *size = CurrentSize(system, *particle, true);
    // Without per-axis sizes in the storage, x stands for all three axes: a computed (2, 1, 1) is
    // returned as (2, 2, 2).
    if (!system.GetParticleArrays().has3DSize)
        size->y = size->z = size->x;
}

void INTERNAL_CALL_GetCurrentColor(ManagedObjectPtr self, const ParticleSystemParticle* particle, ColorRGBA32* color)
{
    const ParticleSystem& system = SystemOrThrow(self);
    const ParticleSystemModules& modules = system.GetModules();
    ColorRGBA32 value(particle->color[0], particle->color[1], particle->color[2], particle->color[3]);
    // Each enabled module takes the colour so far and returns the next one, so colour by speed is
    // applied on top of colour over lifetime. With both off, the record's own colour is returned.
    if (modules.color.GetEnabled())
        value = modules.color.EvaluateParticleColor(particle->remainingLifetime, particle->startLifetime, particle->randomSeed, value);
    if (modules.colorBySpeed.GetEnabled())
        value = modules.colorBySpeed.EvaluateParticleColor(VelocityOf(*particle), particle->randomSeed, value);
    *color = value;
}

#define QUARN_PARTICLE(Method) {"QuarnEngine.ParticleSystem/Particle::" #Method, Fn(Method)}

const CallEntry kParticleCalls[] = {
    QUARN_PARTICLE(GetCurrentSize),
    QUARN_PARTICLE(INTERNAL_CALL_GetCurrentSize3D),
    QUARN_PARTICLE(INTERNAL_CALL_GetCurrentColor),
};
} // namespace ParticleCalls

namespace ParticleCollisionEventCalls
{
// The collider component of a recorded event, loaded on a miss; null for 0.
ManagedObjectPtr InstanceIDToColliderComponent(int32_t instanceID)
{
    // Id 0 skips the lookup. An id that no longer resolves to an object also gives null, so
    // scripts must expect null even for a recorded event.
    Object* object = instanceID != 0 ? PPtr<Object>(instanceID).Get() : nullptr;
    return object != nullptr ? scripting::GetManagedWrapper(object) : nullptr;
}

const CallEntry kCollisionEventCalls[] = {
    {"QuarnEngine.ParticleCollisionEvent::InstanceIDToColliderComponent", Fn(InstanceIDToColliderComponent)},
};
} // namespace ParticleCollisionEventCalls
} // namespace

void particle_binding::RegisterParticleEventCalls()
{
    RegisterTable(ParticleCalls::kParticleCalls);
    RegisterTable(ParticleCollisionEventCalls::kCollisionEventCalls);
    RegisterTable(ParticleExtensionCalls::kExtensionCalls);
}
