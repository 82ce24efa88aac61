/*
 * Ages and moves an emitter's particles by one time step: it removes the expired ones, blends
 * colour over five keys, applies damping, forces and spin, and rebuilds the bounds in the
 * ParticleEmitterInfo it is given. With no particles left it may destroy the GameObject instead,
 * depending on the three states of m_Autodestruct. Colours are held as packed words with red in
 * the lowest byte, a layout that the accessors, the blending and the stored form share.
 */
#include "Runtime/legacy-effects/ParticleAnimator.h"

#include "Runtime/objects/DestroyObjectDelayed.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/SerializeObjectImpl.h"
#include "Runtime/objects/Transform.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/CallbackRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
uint32_t PackColor(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // White with alpha 10 packs to 0x0AFFFFFF.
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// A stored key: one packed "rgba" word in a "ColorRGBA" of version 2.
struct AnimatorColorField
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    [[maybe_unused]] static constexpr size_t kMinimumSerializedSize = 4;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rgba, "rgba", 1);
    }
    uint32_t rgba = 0;
};

void ReseedAnimatorGenerator()
{
    GetParticleAnimatorGenerator().Seed(2);
}

// Each channel of a moved towards b by t / 256.
uint32_t BlendColor(uint32_t a, uint32_t b, uint32_t t)
{
    // Handles two channels per word, using the empty byte above each as room for the product. The
    // upper pair is shifted down before multiplying, so its result lands back in place without a
    // final shift. A channel going from 0 to 200 with t = 128 gives 100. As t ends at 255, the
    // target is not quite reached: 0 to 255 stops at 254.
    const uint32_t low = ((a & 0x00ff00ffu) + ((((b & 0x00ff00ffu) - (a & 0x00ff00ffu)) * t) >> 8)) & 0x00ff00ffu;
    const uint32_t high = ((a & 0xff00ff00u) + ((((b >> 8) & 0x00ff00ffu) - ((a >> 8) & 0x00ff00ffu)) * t)) & 0xff00ff00u;
    return low | high;
}
} // namespace

TypeRecord ParticleAnimator::s_TypeRecord;

ParticleAnimator::ParticleAnimator(MemoryLabel label, CreationMode mode) : Component(label, mode)
{
    const uint8_t alphas[5] = {10, 180, 255, 180, 10};
    for (int i = 0; i < 5; ++i)
        colorAnimation[i] = PackColor(255, 255, 255, alphas[i]);
}

ParticleAnimator::~ParticleAnimator() = default;

void ParticleAnimator::SetDamping(float value)
{
    // Stored as given, above 1 too (the particles then speed up); a negative factor's
    // fractional power is NaN and would turn every speed NaN, so it is taken as 0.
    damping = std::max(value, 0.0f);
}

void ParticleAnimator::GetColorAnimation(ColorRGBA out[5]) const
{
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 4; ++c)
            out[i][c] = float((colorAnimation[i] >> (8 * c)) & 0xFFu) / 255.0f;
}

void ParticleAnimator::SetColorAnimation(const ColorRGBA in[5])
{
    for (int i = 0; i < 5; ++i)
    {
        uint32_t packed = 0;
        for (int c = 0; c < 4; ++c)
            packed |= uint32_t(LegacyColorChannelByte(in[i][c])) << (8 * c);
        colorAnimation[i] = packed;
    }
}

bool ParticleAnimator::WillAutodestruct(const ParticleEmitterInfo& info) const
{
    // State 0 is off. In state 1 an empty array counts only once the emitter has emitted and
    // stopped; in state 2, set after live particles were seen, being empty is enough. Nothing is
    // destroyed unless the world is playing.
    return m_Autodestruct != 0 && IsWorldPlaying() && (m_Autodestruct == 2 || (info.emitted && !info.emitting));
}

void ParticleAnimator::Update(LegacyParticleArray& particles, ParticleEmitterInfo& info, float dt)
{
    if (particles.empty())
    {
        if (WillAutodestruct(info))
            if (GameObject* gameObject = GetGameObjectPtr())
                DestroyObjectDelayed(gameObject, -100.0f);
        return;
    }
    // Comes before the stopSimulation test, so live particles are noted even while the simulation
    // is halted.
    if (m_Autodestruct == 1)
        m_Autodestruct = 2;
    if (stopSimulation)
        return;
    // Reached only when particles will be moved, so a halted simulation keeps its previous bounds.
    info.ResetBounds();

    Vector3f spin;
    GameObject* gameObject = GetGameObjectPtr();
    const Transform* transform = gameObject != nullptr ? gameObject->GetTransformPtr() : nullptr;
    // Both axes are brought into the space the particles live in: the local one is turned to world
    // space, or the world one to local space.
    if (info.useWorldSpace)
        spin = (worldRotationAxis + (transform != nullptr ? transform->TransformDirection(localRotationAxis) : localRotationAxis)) * dt;
    else
        spin = ((transform != nullptr ? transform->InverseTransformDirection(worldRotationAxis) : worldRotationAxis) + localRotationAxis) * dt;
    // Raising to the power dt makes damping and growth independent of the frame rate. With damping
    // 0.5, two steps of 0.5 multiply by about 0.707 twice, the same as one step of 1.
    const float d = std::pow(damping, dt);
    const float g = std::pow(1.0f + sizeGrow, dt);
    const Vector3f f = force * dt;
    const Vector3f r = rndForce * dt;
    // Keys from death to birth: the ramp runs from key 0 at birth to key 4 at death.
    const uint32_t keys[5] = {colorAnimation[4], colorAnimation[3], colorAnimation[2], colorAnimation[1], colorAnimation[0]};
    XorShift128& random = GetParticleAnimatorGenerator();
    size_t count = particles.size();
    for (size_t i = 0; i < count;)
    {
        LegacyParticle& p = particles[i];
        p.energy -= dt;
        if (p.energy <= 0.0f)
        {
            // The last particle fills the gap, so removal is cheap but order is lost. i stays put
            // because the moved particle has not been updated yet.
            p = particles[count - 1];
            particles.pop_back();
            --count;
            continue;
        }
        if (doesAnimateColor)
        {
            // A negative start energy (only from script-set particles) takes key 0's end.
            float x = std::min(p.energy * 4.0f / p.startEnergy, 3.99999f);
            // Written as a negated test so that NaN is caught too, before the conversion to an
            // integer.
            if (!(x >= 0.0f))
                x = 0.0f;
            // The cap just below 4 keeps j + 1 within the five keys. With energy 1.25 of 2, x is
            // 2.5, so j = 2 and t = 128: halfway between colorAnimation[2] and colorAnimation[1].
            const int j = int(x);
            const uint32_t t = uint32_t((x - float(j)) * 255.0f + 0.5f);
            uint32_t packed;
            std::memcpy(&packed, p.color, 4);
            packed = BlendColor(keys[j], keys[j + 1], t);
            std::memcpy(p.color, &packed, 4);
        }
        // Three draws per surviving particle, in z, y, x order, even when rndForce is zero, so
        // that setting does not shift the sequence.
        const float uz = random.NextFloat();
        const float uy = random.NextFloat();
        const float ux = random.NextFloat();
        Vector3f v;
        v.z = p.velocity.z * d + f.z + r.z * (1.0f - 2.0f * uz);
        v.y = p.velocity.y * d + f.y + r.y * (1.0f - 2.0f * uy);
        v.x = p.velocity.x * d + f.x + r.x * (1.0f - 2.0f * ux);
        // Spin acts on the already damped and forced velocity, and the position step below uses
        // the result.
        v = v + Cross(spin, v);
        p.velocity = v;
        p.position += v * dt;
        p.size *= g;
        p.rotation += p.angularVelocity * dt;
        info.Extend(p.position);
        ++i;
    }
    // Largest size a particle can grow to: the biggest start size over the longest life. Size 2,
    // growth 0.5 and energy 2 give 2 * 1.5 * 1.5 = 4.5. Shrinking particles are largest at birth.
    info.maxParticleSize = sizeGrow >= 0.0f ? info.maxSize * std::pow(1.0f + sizeGrow, info.maxEnergy) : info.maxSize;
}

template<class TransferFunction>
void ParticleAnimator::Transfer(TransferFunction& transfer)
{
    Component::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Transfer(doesAnimateColor, "Does Animate Color?");
    transfer.Align();
    static const char* const kKeyNames[5] = {"colorAnimation[0]", "colorAnimation[1]", "colorAnimation[2]", "colorAnimation[3]", "colorAnimation[4]"};
    for (int i = 0; i < 5; ++i)
    {
        AnimatorColorField key;
        key.rgba = colorAnimation[i];
        transfer.Transfer(key, kKeyNames[i]);
        colorAnimation[i] = key.rgba;
    }
    transfer.Transfer(worldRotationAxis, "worldRotationAxis");
    transfer.Transfer(localRotationAxis, "localRotationAxis");
    transfer.Transfer(sizeGrow, "sizeGrow");
    transfer.Transfer(rndForce, "rndForce");
    transfer.Transfer(force, "force");
    transfer.Transfer(damping, "damping");
    transfer.Transfer(stopSimulation, "stopSimulation", 1);
    bool autodestruct = m_Autodestruct != 0;
    transfer.Transfer(autodestruct, "autodestruct");
    // Only on or off is stored. Reading "on" keeps a state already at 2 instead of starting over
    // at 1.
    if constexpr (TransferFunction::IsReading())
        m_Autodestruct = !autodestruct ? 0 : (m_Autodestruct == 0 ? 1 : m_Autodestruct);
    // Runs when writing as well as reading, so a damping of 1.5 accepted by SetDamping becomes 1
    // after any transfer.
    damping = std::min(std::max(damping, 0.0f), 1.0f);
}

QUARN_IMPLEMENT_OBJECT_SERIALIZE(ParticleAnimator)

void RegisterParticleAnimatorType()
{
    if (ParticleAnimator::s_TypeRecord.persistentTypeID != -1)
        return;
    static TypeRegistrationInfo s_Info = MakeTypeRegistrationInfo(&ParticleAnimator::s_TypeRecord, &Component::s_TypeRecord, "ParticleAnimator",
        "", ParticleAnimator::kClassID, int32_t(sizeof(ParticleAnimator)), false, false);
    s_Info.factory = ProduceObjectOfClass<ParticleAnimator>;
    s_Info.initializeClass = [] {
        CallbackRegistry::EventCallbacks& loaded = GetGlobalCallbacks().sceneLoadIntegrated;
        // Keeps a repeated class initialisation from adding the reseed again; cleanupClass removes
        // it.
        if (!loaded.IsRegistered(ReseedAnimatorGenerator))
            loaded.Register(ReseedAnimatorGenerator);
    };
    s_Info.cleanupClass = [] { GetGlobalCallbacks().sceneLoadIntegrated.Unregister(ReseedAnimatorGenerator); };
    TypeRegistry::RegisterType(s_Info);
}
