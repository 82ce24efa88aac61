/*
 * Tests particles against a short list of colliders and, by the four settings inside, outside,
 * enter and exit, ignores, kills or lists each one for a callback. ResolveColliders turns the
 * stored instance ids into collider components, and TestParticles takes that result through its
 * context. The test packs particles into groups of four, lets the 3D and 2D physics interfaces
 * flag the overlaps, then applies the settings. Enter and exit compare the new answer with a bit
 * per particle kept from the previous test, so those bits may be overwritten only after they have
 * been read.
 */
#include "Modules/particles/modules/TriggerModule.h"

#include "Modules/particles/modules/ModuleCurveProperties.h"
#include "Modules/particles/ParticleArrays.h"
#include "Runtime/services/loop/PhysicsModuleInterfaces.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/SweptSphereBatch4.h"
#include "Runtime/objects/Component.h"
#include "Runtime/objects/GameObject.h"
#include "Runtime/objects/Object.h"
#include "Runtime/objects/TypeRegistry.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>

TriggerModule::TriggerModule()
    : ParticleSystemModule(false)
    , inside(kKill)
    , outside(kIgnore)
    , enter(kIgnore)
    , exit(kIgnore)
    , radiusScale(1.0f)
    , collisionShapes {}
{
}

void TriggerModule::Reset()
{
    SetEnabled(false);
    inside = kKill;
    outside = kIgnore;
    enter = kIgnore;
    exit = kIgnore;
    radiusScale = 1.0f;
    for (int32_t& shape : collisionShapes)
        shape = 0;
}

// Brings each action into 0 to 2, so a stored 7 becomes 2, and keeps the radius scale at or above
// the floor that SetAnimatedProperty also uses.
void TriggerModule::Clamp()
{
    inside = std::clamp(inside, 0, 2);
    outside = std::clamp(outside, 0, 2);
    enter = std::clamp(enter, 0, 2);
    exit = std::clamp(exit, 0, 2);
    radiusScale = AtLeast(radiusScale, 0.0001f);
}

void TriggerModule::ResolveColliders(TriggerColliders& out) const
{
    out = TriggerColliders();
    const TypeRecord* collider3D = FindTypeByName("Collider");
    const TypeRecord* collider2D = FindTypeByName("Collider2D");
    // The types are looked up by name and either may be missing; with just one of them present,
    // only that kind is collected.
    if (collider3D == nullptr && collider2D == nullptr)
        return;
    for (int32_t id : collisionShapes)
    {
        // Only what is loaded: nothing is read from files for a trigger.
        Object* object = id != 0 ? FindInstanceIDInTable(id) : nullptr;
        // An id may name any kind of component, not only a collider: it serves to reach the
        // GameObject, whose components are then searched.
        Component* component = object != nullptr && object->IsDerivedFrom(&Component::s_TypeRecord) ? static_cast<Component*>(object) : nullptr;
        GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
        if (gameObject == nullptr)
            continue;
        // The first collider in component order wins, 3D or 2D, and ends the search. Each id
        // therefore adds at most one entry across both arrays, and an id given twice adds its
        // collider twice.
        for (int32_t c = 0; c < gameObject->GetComponentCount(); ++c)
        {
            Component* candidate = gameObject->GetComponentAtIndex(c);
            if (candidate == nullptr)
                continue;
            if (collider3D != nullptr && candidate->IsDerivedFrom(collider3D))
            {
                out.colliders3D[out.count3D++] = candidate;
                break;
            }
            if (collider2D != nullptr && candidate->IsDerivedFrom(collider2D))
            {
                out.colliders2D[out.count2D++] = candidate;
                break;
            }
        }
    }
}

void TriggerModule::TestParticles(ParticleArrays& particles, size_t first, float dt, const TriggerPassContext& context) const
{
    // A reference to the particles' own four lists, not a copy: 0 inside, 1 outside, 2 enter, 3
    // exit.
    dynamic_array<int32_t>(&lists)[4] = particles.triggerLists;
    lists[0].resize_uninitialized(0);
    lists[1].resize_uninitialized(0);
    const size_t count = particles.GetParticleCount();
    if (first >= count || (inside == kIgnore && outside == kIgnore && enter == kIgnore && exit == kIgnore))
        return;
    // Must come before hasTriggerBits is read on the next line, as this call decides whether the
    // bits are kept.
    particles.SetTriggerStateEnabled(NeedsInsideBits());
    const bool bits = particles.hasTriggerBits != 0;
    // Killing only sets the age to its end value. Nothing is removed here, so the indices in the
    // lists and result words stay valid for the rest of the pass.
    const auto kill = [&](size_t i) { particles.agePercent[i] = 100.0f; };

    const TriggerColliders none;
    const TriggerColliders& colliders = context.colliders != nullptr ? *context.colliders : none;
    // A kind is tested only when it has colliders and its physics interface is present; a null
    // collider set counts as an empty one.
    const bool test3D = colliders.count3D != 0 && context.raycasts != nullptr;
    const bool test2D = colliders.count2D != 0 && context.physics2D != nullptr;
    if (!test3D && !test2D)
    {
        // Nothing to be inside of: whoever was inside has left.
        if (bits)
        {
            // Starts at 0 and not at first, because the fill below clears the bits of every
            // particle and each leaver has to be seen before that.
            for (size_t i = 0; i < count; ++i)
            {
                if (!ParticleArrays::GetBit(particles.triggerBits, i))
                    continue;
                if (exit == kCallback)
                    lists[3].push_back(int32_t(i));
                else if (exit == kKill)
                    kill(i);
            }
            std::fill(particles.triggerBits.begin(), particles.triggerBits.end(), 0u);
        }
        return;
    }

    // Four particles a group: where each was a step ago and is now, and its radius.
    const size_t groupCount = (count - first + 3) / 4;
    dynamic_array<SweptSphereBatch4> groups(groupCount, kMemTempAlloc);
    // Size is a full width, so half of it is the radius: size 2 at scale 1 gives 1.
    const float radiusFactor = 0.5f * radiusScale;
    const ParticleArrays::FloatStream* sizes = particles.hasCurrentSize ? particles.currentSize : particles.startSize;
    for (size_t g = 0; g < groupCount; ++g)
    {
        const size_t leader = first + g * 4;
        for (int c = 0; c < 4; ++c)
        {
            // Unused places in the last group repeat its leader's data, so they never read past
            // the arrays. With first = 0 and count = 5, the second group holds particle 4 and
            // three copies of it, whose index is set to 5, one past the last particle.
            const size_t i = leader + size_t(c) < count ? leader + size_t(c) : leader;
            Vector3f current(particles.position[0][i], particles.position[1][i], particles.position[2][i]);
            const Vector3f velocity(particles.velocity[0][i] + particles.animatedVelocity[0][i], particles.velocity[1][i] + particles.animatedVelocity[1][i],
                particles.velocity[2][i] + particles.animatedVelocity[2][i]);
            // The earlier position isn't stored; it is worked back from the total velocity. This
            // comes before the transform because velocity is in the same space as position.
            Vector3f previous = current - velocity * dt;
            if (context.localToWorld != nullptr)
            {
                previous = context.localToWorld->MultiplyPoint3(previous);
                current = context.localToWorld->MultiplyPoint3(current);
            }
            float size = sizes[0][i];
            // With separate sizes per axis the largest one sets the sphere.
            if (particles.has3DSize)
                size = std::max(size, std::max(sizes[1][i], sizes[2][i]));
            const int32_t index = leader + size_t(c) < count ? int32_t(leader + size_t(c)) : int32_t(count);
            SweptSphereBatch4::SetElement(groups.data(), g * 4 + size_t(c), SweptSphereBatch4::Element{index, previous, current, size * radiusFactor, false});
        }
    }
    if (test3D)
        context.raycasts->TestParticleOverlaps(groups.data(), groupCount, colliders.colliders3D, colliders.count3D);
    if (test2D)
    {
        // Uses the same groups as the 3D test, so a single flag per particle serves both kinds of
        // collider.
        ParticleTrigger2DQuery query { groups.data(), groupCount, colliders.colliders2D, colliders.count2D };
        context.physics2D->TestSegmentsAgainstColliders(query);
    }

    // (index << 1) | inside, one word a particle, in index order.
    dynamic_array<uint32_t> results(count - first, kMemTempAlloc);
    // Particle 5 inside becomes 11, and 11 >> 1 gives 5 back with the low bit as the answer. The
    // shift leaves 31 bits for the index.
    for (size_t i = first; i < count; ++i)
        results[i - first] = (uint32_t(i) << 1) | (groups[(i - first) / 4].flag[(i - first) % 4] != 0 ? 1u : 0u);
    // Without stored bits every particle counts as having been outside.
    const auto wasInside = [&](size_t i) { return bits && ParticleArrays::GetBit(particles.triggerBits, i); };
    // Only fills lists and leaves the bits alone, so wasInside still gives the previous test's
    // answer throughout.
    for (uint32_t word : results)
    {
        const size_t i = word >> 1;
        const bool in = (word & 1u) != 0;
        if (inside == kCallback && in)
            lists[0].push_back(int32_t(i));
        if (outside == kCallback && !in)
            lists[1].push_back(int32_t(i));
        if (enter == kCallback && in && !wasInside(i))
            lists[2].push_back(int32_t(i));
        if (exit == kCallback && !in && wasInside(i))
            lists[3].push_back(int32_t(i));
    }
    for (uint32_t word : results)
    {
        const size_t i = word >> 1;
        const bool in = (word & 1u) != 0;
        // Has to precede SetBit, which replaces the previous answer that wasInside reads.
        if (exit == kKill && !in && wasInside(i))
            kill(i);
        if (bits)
            ParticleArrays::SetBit(particles.triggerBits, i, in);
        // For a kill on enter, being inside is enough; the previous bit isn't consulted. As the
        // lists are already filled, a particle can be both listed for a callback and killed in one
        // pass.
        if ((in && (inside == kKill || enter == kKill)) || (!in && outside == kKill))
            kill(i);
    }
}

namespace
{
// The order matches the indices in the getter and setter below, and the names are what gets
// registered.
const char* const kTriggerPropertyNames[TriggerModule::kPropertyCount] = {
    "TriggerModule.enabled",
    "TriggerModule.radiusScale",
};
} // namespace

const char* TriggerModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kTriggerPropertyNames[index] : nullptr;
}

void TriggerModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    RegisterNamedProperties(kTriggerPropertyNames, kPropertyCount, out);
}

float TriggerModule::GetAnimatedProperty(int index) const
{
    // An index other than 0 or 1 reads as 0, and the setter ignores it.
    return index == 0 ? (GetEnabled() ? 1.0f : 0.0f) : index == 1 ? radiusScale : 0.0f;
}

void TriggerModule::SetAnimatedProperty(int index, float value)
{
    if (index == 0)
        SetEnabled(AnimatedFlag(value));
    else if (index == 1)
        radiusScale = AtLeast(value, 0.0001f);
}
