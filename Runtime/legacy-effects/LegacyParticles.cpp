/*
 * Runs the emitter side of the legacy particles: it decides how many particles are born, stores
 * them and drives the frame step of every linked emitter. UpdateLegacyParticleEmitters walks an
 * intrusive list held in a file-level head; for each emitter that may update, UpdateEmitter emits
 * first, then passes the same array and info block to the animator and the collider, and last
 * notifies the renderer. Scripted calls write into that array directly, between frame steps.
 * Random numbers come from static generators shared by all emitters, so the order of the draws
 * affects the results.
 */
#include "Runtime/legacy-effects/LegacyParticles.h"

#include "Runtime/legacy-effects/ParticleAnimator.h"
#include "Runtime/legacy-effects/ParticleRenderer.h"
#include "Runtime/legacy-effects/WorldParticleCollider.h"
#include "Runtime/math/Quaternion.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/serialization/core/PPtrTransfer.h"
#include "Runtime/serialization/core/TypeTreeReadTransfer.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/threads/Log.h"
#include "Runtime/utilities/CallbackRegistry.h"
#include "Runtime/utilities/FormatString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The linked emitters in the order they joined.
struct EmitterListHead
{
    // Both ends are null exactly when the list is empty; Link and Unlink keep them and the count
    // in step.
    ParticleEmitter* first = nullptr;
    ParticleEmitter* last = nullptr;
    size_t count = 0;
};
EmitterListHead s_Emitters;

// Separate streams keep one consumer's draws from shifting the numbers another one gets.
XorShift128 s_EmissionGenerator(5);
XorShift128 s_EllipsoidGenerator(3);
XorShift128 s_AnimatorGenerator(2);
XorShift128 s_MeshEmitterGenerator(4);

// Restarts the emission stream alone. It is a named function because the callback registry needs
// the same pointer to register, find and unregister it.
void ReseedEmissionGenerator()
{
    s_EmissionGenerator.Seed(5);
}

constexpr float kMaxLegacyEnergy = 1e20f;

// An infinite maxEnergy comes out as 1e20, so later sums with the energy stay finite.
float ClampEnergy(float energy)
{
    return std::min(std::max(energy, 0.0f), kMaxLegacyEnergy);
}

// Grows the array by `added` zero-filled particles; beyond the capacity it becomes
// size + max(size, added).
void GrowParticles(LegacyParticleArray& particles, size_t newSize)
{
    // The old size is kept because the zero fill must start there once the array has been resized.
    const size_t size = particles.size();
    // With 100 particles in a full array of 100, asking for 101 reserves 200; with 10, asking for
    // 50 reserves 50. A smaller newSize cannot exceed the capacity, so the unsigned subtraction is
    // not reached with a wrapped value.
    if (newSize > particles.capacity())
        particles.reserve(size + std::max(size, newSize - size));
    particles.resize_uninitialized(newSize);
    if (newSize > size)
        std::memset(static_cast<void*>(particles.data() + size), 0, (newSize - size) * sizeof(LegacyParticle));
}

uint8_t ColorChannelByte(float value)
{
    return LegacyColorChannelByte(value);
}
} // namespace

void ParticleEmitterInfo::ResetBounds()
{
    // Inverted bounds are the neutral start for Extend: the first point replaces both corners,
    // whatever its sign.
    const float inf = std::numeric_limits<float>::infinity();
    boundsMin = Vector3f(inf, inf, inf);
    boundsMax = Vector3f(-inf, -inf, -inf);
}


void ReseedLegacyParticleGenerators()
{
    s_EmissionGenerator.Seed(5);
    s_EllipsoidGenerator.Seed(3);
    s_AnimatorGenerator.Seed(2);
    s_MeshEmitterGenerator.Seed(4);
}

// Returned by reference, so each draw by a caller advances the shared stream.
XorShift128& GetMeshEmitterGenerator()
{
    return s_MeshEmitterGenerator;
}

XorShift128& GetEllipsoidEmitterGenerator()
{
    return s_EllipsoidGenerator;
}

XorShift128& GetParticleAnimatorGenerator()
{
    return s_AnimatorGenerator;
}

TypeRecord ParticleEmitter::s_TypeRecord;

ParticleEmitter::ParticleEmitter(MemoryLabel label, CreationMode mode) : Component(label, mode), m_Particles(kMemParticles) {}

// An emitter leaves the update list before it goes (its deactivation unlinks it); one
// destroyed while linked unlinks itself rather than leave a dangling node.
ParticleEmitter::~ParticleEmitter()
{
    Unlink();
}

// Appends at the tail, which keeps the update order equal to the joining order. The guard makes
// repeated calls harmless to the links and the count.
void ParticleEmitter::Link()
{
    if (m_Linked)
        return;
    m_Previous = s_Emitters.last;
    m_Next = nullptr;
    if (s_Emitters.last != nullptr)
        s_Emitters.last->m_Next = this;
    else
        s_Emitters.first = this;
    s_Emitters.last = this;
    m_Linked = true;
    ++s_Emitters.count;
}

// Each neighbour's pointer, or the list head's where there is no neighbour, is routed around this
// node. Works the same for a first, middle, last or sole emitter.
void ParticleEmitter::Unlink()
{
    if (!m_Linked)
        return;
    (m_Previous != nullptr ? m_Previous->m_Next : s_Emitters.first) = m_Next;
    (m_Next != nullptr ? m_Next->m_Previous : s_Emitters.last) = m_Previous;
    m_Previous = m_Next = nullptr;
    m_Linked = false;
    --s_Emitters.count;
}

size_t GetLegacyParticleEmitterCount()
{
    return s_Emitters.count;
}

// Membership follows the GameObject's active state only. A disabled or non-emitting emitter stays
// linked and keeps its place; the enabled flag is tested each frame by CanUpdate instead.
void ParticleEmitter::SyncUpdateListMembership()
{
    GameObject* gameObject = GetGameObjectPtr();
    const bool active = gameObject != nullptr && gameObject->IsActive();
    if (active)
        Link();
    else
        Unlink();
}

bool ParticleEmitter::CanUpdate()
{
    GameObject* gameObject = GetGameObjectPtr();
    return gameObject != nullptr && gameObject->IsActive() && m_Enabled;
}

// Making both positions equal means the next emission sees no movement, so a jump of the object
// adds no velocity. In local space both are zero.
void ParticleEmitter::ResetEmitterPosition()
{
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    m_EmitterPosition = useWorldSpace && transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    m_PreviousEmitterPosition = m_EmitterPosition;
}

void ParticleEmitter::SetEmit(bool emit)
{
    // Setting the current value again must not re-anchor the position, or a moving emitter would
    // lose the velocity it passes on.
    if (emit == m_Emit)
        return;
    m_Emit = emit;
    SyncUpdateListMembership();
    // The position is not followed while emission is off. Without this, an emitter moved 10 units
    // meanwhile would, at 0.02 s per frame and a scale of 0.05, give its first particles an extra
    // 10 * 50 * 0.05 = 25 units per second.
    if (emit)
        ResetEmitterPosition();
}

void ParticleEmitter::ClearParticles()
{
    m_Particles.resize_uninitialized(0);
    SyncUpdateListMembership();
}

void ParticleEmitter::Awake(int32_t mode)
{
    Component::Awake(mode);
    GameObject* gameObject = GetGameObjectPtr();
    if (gameObject != nullptr && gameObject->IsActive())
        ResetEmitterPosition();
    // A one-shot bursts only into an empty array, so leftovers would hold back its burst.
    if (m_OneShot)
        m_Particles.resize_uninitialized(0);
    SyncUpdateListMembership();
}

void ParticleEmitter::Deactivate(int32_t mode)
{
    Component::Deactivate(mode);
    m_Info.emitted = false;
    Unlink();
}

float ParticleEmitter::FrameDeltaTime()
{
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameClock().m_DeltaTime : 0.0f;
}

// The surplus covers the animator's step, which runs right after emission with the same delta. A
// start energy of 3 at 0.02 s gives an energy of 3.021, so energy may exceed startEnergy at birth.
void ParticleEmitter::InitParticleEnergy(XorShift128& generator, LegacyParticle& particle, float deltaTime) const
{
    particle.startEnergy = ClampEnergy(generator.Range(minEnergy, maxEnergy));
    particle.energy = particle.startEnergy + deltaTime + 0.001f;
}

void ParticleEmitter::UpdateEmitter(float deltaTime)
{
    if (!CanUpdate())
        return;
    // The settings are public and can change at any time, so the shared info is refreshed before
    // anything reads it.
    m_Info.maxSize = maxSize;
    m_Info.maxParticleSize = maxSize;
    m_Info.maxEnergy = ClampEnergy(maxEnergy);
    m_Info.useWorldSpace = useWorldSpace;
    // Stays set after emission is switched off, until Deactivate clears it; the emitting flag
    // below follows the current setting.
    if (m_Emit)
        m_Info.emitted = true;
    m_Info.emitting = m_Emit;
    // CanUpdate has already ruled out a null GameObject.
    GameObject& gameObject = *GetGameObjectPtr();
    ParticleAnimator* animator = gameObject.QueryComponent<ParticleAnimator>();
    // TimedEmit fires a one-shot whenever its array is empty, so one whose particles have all died
    // would burst again. When the animator reports that it will autodestruct, emission is skipped.
    if (m_Emit && !(animator != nullptr && m_OneShot && m_Particles.empty() && animator->WillAutodestruct(m_Info)))
        TimedEmit(deltaTime);
    // Runs after emission so that new particles take part in this frame's step, and even when
    // emission is off, so that the remaining ones go on.
    if (animator != nullptr)
        animator->Update(m_Particles, m_Info, deltaTime);
    if (WorldParticleCollider* collider = gameObject.QueryComponent<WorldParticleCollider>())
        collider->UpdateParticleCollisions(m_Particles, m_Info, deltaTime);
    if (ParticleRenderer* renderer = gameObject.QueryComponent<ParticleRenderer>())
        renderer->BoundsChanged();
}

void ParticleEmitter::TimedEmit(float deltaTime)
{
    // The reserve of the steady state, in single precision: 50 per second for 3 seconds
    // keeps 151.
    const float cap = float(kMaxLegacyParticles);
    // A one-shot rounds to nearest; continuous emission rounds up. For 150 the sum 150.99999994
    // has no single-precision value and becomes 151 before the truncation. At the cap the same
    // effect gives 16251, and EmitParticles applies the hard limit.
    const float target = m_OneShot ? std::trunc(std::min(maxEmission, cap) + 0.5f) : std::trunc(std::min(maxEmission * maxEnergy, cap) + 0.99999994f);
    // The comparison is false for negative targets and for NaN, so neither reaches the conversion
    // to an unsigned size.
    const size_t reserve = target > 0.0f ? size_t(target) : 0;
    if (m_Particles.capacity() < reserve)
        m_Particles.reserve(reserve);
    // Drawn on every call, even when a one-shot has nothing to emit, so the stream advances once
    // per call. The limit also applies to the per-second rate: 100 per second living 0.1 s has a
    // target of 11, hence at most 11 per second.
    const float rate = std::min(s_EmissionGenerator.Range(minEmission, maxEmission), target);
    // Settings that are not numbers or infinite (only from stored data or scripts) emit
    // nothing and carry nothing into the next frame.
    int64_t count = 0;
    if (m_OneShot)
    {
        const float burst = std::trunc(rate + 0.5f);
        // The lower bound of -1 keeps a hugely negative burst within the integer's range; it still
        // emits nothing.
        count = m_Particles.empty() && std::isfinite(burst) ? int64_t(std::max(burst, -1.0f)) : 0;
    }
    else
    {
        // The fraction left over carries to the next frame. At a rate of 10 and 0.25 s, the first
        // frame has 2.5, emits 2 and keeps 0.5; the second has 3.0, emits 3 and keeps 0.
        const float a = rate * deltaTime + m_EmissionAccumulator;
        if (std::isfinite(a))
        {
            count = int64_t(std::trunc(std::max(a, -1e9f)));
            // Taken before the capacity limit below, so particles refused for lack of room are
            // dropped rather than saved up for a later frame.
            m_EmissionAccumulator = a - float(count);
        }
        else
            m_EmissionAccumulator = 0.0f;
    }
    // Timed emission fills the reserved room only and never makes the array reallocate.
    count = std::min<int64_t>(count, int64_t(m_Particles.capacity()) - int64_t(m_Particles.size()));
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    // Done even when nothing is emitted, so that the two positions stay one frame apart and their
    // difference matches deltaTime.
    if (useWorldSpace)
    {
        m_PreviousEmitterPosition = m_EmitterPosition;
        m_EmitterPosition = transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
    }
    else
        m_PreviousEmitterPosition = m_EmitterPosition = Vector3f(0, 0, 0);
    if (count > 0)
        EmitParticles(int32_t(count), deltaTime > 0.00001f ? 1.0f / deltaTime : 1.0f);
}

void ParticleEmitter::EmitParticles(int32_t count, float inverseDeltaTime)
{
    // A negative count (a script's Emit) emits nothing rather than wrap the array.
    if (count <= 0)
        return;
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    // On the very first emission there is no earlier position to compare with, so both start at
    // the current one and no movement is passed on.
    if (m_FirstEmissionPending)
    {
        m_EmitterPosition = useWorldSpace && transform != nullptr ? transform->GetPosition() : Vector3f(0, 0, 0);
        m_PreviousEmitterPosition = m_EmitterPosition;
        m_FirstEmissionPending = false;
    }
    const size_t oldSize = m_Particles.size();
    // With 16240 particles, a request for 50 ends at 16250 and only 10 are added.
    const size_t newSize = std::min<size_t>(oldSize + size_t(count), size_t(kMaxLegacyParticles));
    if (newSize <= oldSize)
        return;
    GrowParticles(m_Particles, newSize);
    Matrix3x3f rotation = Matrix3x3f::identity;
    Vector3f velocity;
    if (useWorldSpace)
    {
        if (transform != nullptr)
        {
            // Read again because a scripted emission can arrive without TimedEmit having updated
            // the position.
            m_EmitterPosition = transform->GetPosition();
            QuaternionToMatrix3x3(transform->GetRotation(), rotation);
        }
        // An emitter that moved 0.1 units in 0.02 s, with a scale of 0.05, adds 0.1 * 50 * 0.05 =
        // 0.25 units per second.
        velocity = rotation.MultiplyVector3(localVelocity) + worldVelocity +
                   (m_EmitterPosition - m_PreviousEmitterPosition) * inverseDeltaTime * emitterVelocityScale;
    }
    else
        velocity = localVelocity + (transform != nullptr ? transform->InverseTransformDirection(worldVelocity) : worldVelocity);
    // The slots from oldSize on are only zero-filled so far; the concrete emitter gives them their
    // values.
    InitNewParticles(m_Particles, velocity, rotation, oldSize);
}

void ParticleEmitter::EmitSingle(const Vector3f& position, const Vector3f& velocity, float size, float energy, const ColorRGBA& color,
    float rotationDegrees, float angularVelocityDegrees)
{
    // A full array drops the particle without a message.
    if (m_Particles.size() >= size_t(kMaxLegacyParticles))
        return;
    GrowParticles(m_Particles, m_Particles.size() + 1);
    LegacyParticle& particle = m_Particles.back();
    particle.position = position;
    particle.velocity = velocity;
    particle.size = size;
    particle.rotation = LegacyDegreesToRadians(rotationDegrees);
    particle.angularVelocity = LegacyDegreesToRadians(angularVelocityDegrees);
    // The caller's energy is stored as given, without the surplus that InitParticleEnergy adds.
    particle.energy = energy;
    particle.startEnergy = energy;
    for (int c = 0; c < 4; ++c)
        particle.color[c] = ColorChannelByte(color[c]);
    m_Info.Extend(position);
    SyncUpdateListMembership();
}

void ParticleEmitter::SetParticles(const LegacyScriptParticle* records, int32_t count)
{
    if (count > kMaxLegacyParticles)
    {
        const EngineString message = FormatString("You are assigning more than %d particles", kMaxLegacyParticles);
        LogMessage(message.c_str(), 0, "", __LINE__, 1, GetInstanceID());
        count = kMaxLegacyParticles;
    }
    // A negative count acts as 0 and leaves the emitter empty.
    count = std::max(count, 0);
    m_Info.ResetBounds();
    // Resized from the current size, so that a larger set grows the capacity as an
    // emission would; every slot used is written below.
    GrowParticles(m_Particles, size_t(count));
    // k is the next slot to keep and never passes i. A record without energy is written but k
    // stays, so the next one overwrites it: energies 1, 0, 2 end up in slots 0 and 1, with k = 2.
    size_t k = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const LegacyScriptParticle& record = records[i];
        LegacyParticle& particle = m_Particles[k];
        particle.position = record.position;
        m_Info.Extend(record.position);
        particle.velocity = record.velocity;
        particle.size = record.size;
        particle.rotation = LegacyDegreesToRadians(record.rotation);
        particle.angularVelocity = LegacyDegreesToRadians(record.angularVelocity);
        particle.energy = record.energy;
        // Raised to the energy where a script passes less, so that startEnergy is never the
        // smaller of the two.
        particle.startEnergy = std::max(record.energy, record.startEnergy);
        for (int c = 0; c < 4; ++c)
            particle.color[c] = ColorChannelByte(record.color[c]);
        if (record.energy > 0.0f)
            ++k;
    }
    m_Particles.resize_uninitialized(k);
}

bool ParticleEmitter::ReadParticles(LegacyScriptParticle* out, int32_t first, int32_t count) const
{
    // Summed in 64 bits, since first + count could overflow 32 bits and slip past the test. On
    // failure nothing is written to out.
    if (first < 0 || count < 0 || int64_t(first) + int64_t(count) > int64_t(m_Particles.size()))
    {
        LogMessage("Reading out of bounds particles", 0, "", __LINE__, 1, GetInstanceID());
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        const LegacyParticle& particle = m_Particles[size_t(first + i)];
        LegacyScriptParticle& record = out[i];
        record.position = particle.position;
        record.velocity = particle.velocity;
        record.size = particle.size;
        record.rotation = LegacyRadiansToDegrees(particle.rotation);
        record.angularVelocity = LegacyRadiansToDegrees(particle.angularVelocity);
        record.energy = particle.energy;
        record.startEnergy = particle.startEnergy;
        // Colours return in steps of 1/255: 0.5 is stored as byte 128 and reads back as about
        // 0.502.
        for (int c = 0; c < 4; ++c)
            record.color[c] = float(particle.color[c]) / 255.0f;
    }
    return true;
}

// Only settings are transferred; the particles, the accumulator and the emitter positions are
// runtime state. The order and the name strings belong to the stored format, so changing them
// affects existing data.
template<class TransferFunction>
void ParticleEmitter::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Enabled, "m_Enabled", 1);
    transfer.Transfer(m_Emit, "m_Emit");
    // The two flags above are single bytes; this pads the stream before the floats.
    transfer.Align();
    transfer.Transfer(minSize, "minSize");
    transfer.Transfer(maxSize, "maxSize");
    transfer.Transfer(minEnergy, "minEnergy");
    transfer.Transfer(maxEnergy, "maxEnergy");
    transfer.Transfer(minEmission, "minEmission");
    transfer.Transfer(maxEmission, "maxEmission");
    transfer.Transfer(worldVelocity, "worldVelocity");
    transfer.Transfer(localVelocity, "localVelocity");
    transfer.Transfer(rndVelocity, "rndVelocity");
    transfer.Transfer(emitterVelocityScale, "emitterVelocityScale");
    transfer.Transfer(tangentVelocity, "tangentVelocity");
    transfer.Transfer(angularVelocity, "angularVelocity");
    transfer.Transfer(rndAngularVelocity, "rndAngularVelocity");
    transfer.Transfer(rndRotation, "rndRotation");
    // The stored name differs from the member's, so renaming the member must leave this string
    // alone.
    transfer.Transfer(useWorldSpace, "Simulate in Worldspace?");
    transfer.Transfer(m_OneShot, "m_OneShot");
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ParticleEmitter)

// The concrete emitters transfer the base first.
QUARN_INSTANTIATE_TRANSFERS(ParticleEmitter);

void UpdateLegacyParticleEmitters()
{
    const TimeManager* time = GetTimeManagerPtr();
    const float deltaTime = time != nullptr ? time->GetFrameClock().m_DeltaTime : 0.0f;
    // Written as a negated comparison so that a NaN delta also stops the update.
    if (!IsWorldPlaying() || !(deltaTime >= 0.0001f))
        return;
    // The successor is read before an emitter updates (its update may unlink it).
    ParticleEmitter* emitter = s_Emitters.first;
    while (emitter != nullptr)
    {
        ParticleEmitter* next = emitter->m_Next;
        // Tested per emitter because linked ones may be disabled.
        if (emitter->CanUpdate())
            emitter->UpdateEmitter(deltaTime);
        emitter = next;
    }
}

void RegisterParticleEmitterType()
{
    // An ID other than -1 means the type is already registered, which makes a second call do
    // nothing.
    if (ParticleEmitter::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ParticleEmitter::s_TypeRecord, &Component::s_TypeRecord, "ParticleEmitter",
        "", ParticleEmitter::kClassID, int32_t(sizeof(ParticleEmitter)), true, false);
    // The check keeps a repeated initialisation from adding the callback twice; cleanup removes it
    // again.
    s_Info.initializeClass = [] {
        CallbackRegistry::EventCallbacks& loaded = GetGlobalCallbacks().sceneLoadIntegrated;
        if (!loaded.IsRegistered(ReseedEmissionGenerator))
            loaded.Register(ReseedEmissionGenerator);
    };
    s_Info.cleanupClass = [] { GetGlobalCallbacks().sceneLoadIntegrated.Unregister(ReseedEmissionGenerator); };
    TypeRegistry::RegisterType(s_Info);
}
