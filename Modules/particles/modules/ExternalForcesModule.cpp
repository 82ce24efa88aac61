/*
 * Turns the scene's wind zones into velocity changes on particles. CollectWindZones copies the
 * zones into a plain array with the pulse already worked out for one moment, UpdateParticles
 * applies that array to a range of particles, and ReleaseWindZones frees it under the label it was
 * allocated with. The particle step reads its zones from the array alone and scales them by the
 * module's multiplier. It does not test the enabled flag, so that decision lies with the caller.
 */
#include "Modules/particles/modules/ExternalForcesModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Runtime/math/Matrix4x4.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/memory/Allocation.h"
#include "Runtime/objects/ModuleInterfaces.h"
#include "Runtime/objects/WindModuleInterface.h"
#include "Runtime/services/TimeManager.h"
#include "Runtime/utilities/CRC32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// The order is the property index that GetAnimatedProperty and SetAnimatedProperty test for.
const char* const kPropertyNames[ExternalForcesModule::kPropertyCount] = {
    "ExternalForcesModule.enabled",
    "ExternalForcesModule.multiplier",
};

// Whether a sphere reaches a box: the squared distance from the centre to the box
// below the squared radius (a radius of 0 never does).
bool SphereReachesBox(const Vector3f& centre, float radius, const Vector3f& boxCentre, const Vector3f& halfExtent)
{
    float squared = 0.0f;
    for (int c = 0; c < 3; ++c)
    {
        // An axis on which the centre lies within the box adds nothing. With a centre 5 away on x,
        // a half extent of 3 and a radius of 2, outside is 2 and 4 < 4 fails, so merely touching
        // does not count.
        const float outside = std::max(0.0f, std::fabs(centre[c] - boxCentre[c]) - halfExtent[c]);
        squared += outside * outside;
    }
    return squared < radius * radius;
}
} // namespace

float PulsedWindStrength(float windMain, float pulseMagnitude, float pulseFrequency, float time)
{
    // The three cosines sum to at most 3, so the factor 0.333 keeps the swing within about
    // pulseMagnitude of windMain. At time 0 all are 1: main 2 and magnitude 0.5 give 2 * (1 +
    // 0.4995) = 2.999.
    const float phase = 3.1415927f * time * pulseFrequency;
    return windMain * (1.0f + pulseMagnitude * 0.333f * (std::cos(phase) + std::cos(0.375f * phase) + std::cos(0.05f * phase)));
}

ExternalForcesModule::ExternalForcesModule()
    : ParticleSystemModule(false)
    , multiplier(1.0f)
{
}

void ExternalForcesModule::Reset()
{
    SetEnabled(false);
    multiplier = 1.0f;
}

void ExternalForcesModule::CollectWindZones(WindZoneSnapshot*& zones, int32_t& count, float& time)
{
    // Set before any early return, so the caller can pass the pair to ReleaseWindZones whatever
    // happens. An array still held in zones is overwritten, not freed.
    zones = nullptr;
    count = 0;
    TimeManager* timeManager = GetTimeManagerPtr();
    time = timeManager != nullptr ? float(timeManager->GetTimeSinceLevelLoad()) : 0.0f;
    const WindModuleInterface* wind = GetWindModule();
    const size_t zoneCount = wind != nullptr ? wind->GetWindZoneCount() : 0;
    if (zoneCount == 0)
        return;
    dynamic_array<WindZoneDescription> descriptions(zoneCount, kMemTempAlloc);
    // The number actually written, not the number asked for, sizes the snapshots and bounds the
    // loop.
    const size_t written = wind->GetWindZones(descriptions.data(), zoneCount);
    if (written == 0)
        return;
    zones = static_cast<WindZoneSnapshot*>(MallocWithLabel(sizeof(WindZoneSnapshot) * written, 16, kMemTempJobAlloc, 0, __FILE__, __LINE__));
    if (zones == nullptr)
        return;
    for (size_t i = 0; i < written; ++i)
    {
        const WindZoneDescription& zone = descriptions[i];
        WindZoneSnapshot& snapshot = zones[i];
        const Vector3f position = zone.localToWorld.GetPosition();
        const Vector3f direction = zone.localToWorld.GetAxisZ();
        for (int c = 0; c < 3; ++c)
        {
            snapshot.position[c] = position[c];
            snapshot.direction[c] = direction[c];
        }
        snapshot.mode = zone.mode;
        snapshot.radius = zone.radius;
        // Evaluated once here, so every particle range that uses the array sees the same strength.
        snapshot.strength = PulsedWindStrength(zone.windMain, zone.pulseMagnitude, zone.pulseFrequency, time);
    }
    count = int32_t(written);
}

void ExternalForcesModule::ReleaseWindZones(WindZoneSnapshot*& zones, int32_t& count)
{
    if (zones != nullptr)
        FreeWithLabel(zones, kMemTempJobAlloc);
    // Clearing the pair makes a second release do nothing.
    zones = nullptr;
    count = 0;
}

void ExternalForcesModule::UpdateParticles(ParticleArrays& particles, size_t first, size_t end, const WindZoneSnapshot* zones, int32_t count,
    const Matrix4x4f& worldToSimulation, const Vector3f& boundsMin, const Vector3f& boundsMax, float dt, const float* steps) const
{
    // An end past the live particles is cut back, and a range that is then empty returns before
    // any zone is read.
    end = std::min(end, particles.GetParticleCount());
    if (zones == nullptr || first >= end)
        return;
    const Vector3f boxCentre = (boundsMin + boundsMax) * 0.5f;
    const Vector3f halfExtent = (boundsMax - boundsMin) * 0.5f;
    for (int32_t z = 0; z < count; ++z)
    {
        const WindZoneSnapshot& zone = zones[z];
        const Vector3f centre = worldToSimulation.MultiplyPoint3(Vector3f(zone.position[0], zone.position[1], zone.position[2]));
        const Vector3f direction = worldToSimulation.MultiplyVector3(Vector3f(zone.direction[0], zone.direction[1], zone.direction[2]));
        // A negative multiplier reverses the wind: spherical zones then push outwards.
        const float force = zone.strength * multiplier;
        if (zone.mode == 1)
        {
            // One test against the system's bounds spares the particle loop for zones out of
            // reach. A radius of 0 fails it too, which keeps the division by zone.radius below
            // from dividing by zero.
            if (!SphereReachesBox(centre, zone.radius, boxCentre, halfExtent))
                continue;
            // Pulls towards the centre, fading to nothing at the radius.
            for (size_t p = first; p < end; ++p)
            {
                const Vector3f towards = centre - Vector3f(particles.position[0][p], particles.position[1][p], particles.position[2][p]);
                const float squared = SqrMagnitude(towards);
                // A particle at the centre has no direction to be pulled in and would divide by
                // zero. Written as a negation, the test also skips NaN positions.
                if (!(squared > 1e-30f))
                    continue;
                const float distance = std::sqrt(squared);
                const float reach = std::min(1.0f, std::max(0.0f, distance / zone.radius));
                // The fade is quadratic: with radius 10, a particle at distance 5 has reach 0.5
                // and takes 0.75 of the force, and one at 10 or beyond takes none. steps is
                // indexed from first, not from particle 0.
                const float amount = force * (steps != nullptr ? steps[p - first] : dt) * (1.0f - reach * reach);
                for (int c = 0; c < 3; ++c)
                    particles.velocity[c][p] += amount * towards[c] / distance;
            }
        }
        else if (zone.mode == 0)
        {
            // A directional zone has no position or radius to test, so it acts on the whole range.
            // Modes other than 0 and 1 change nothing.
            for (size_t p = first; p < end; ++p)
            {
                const float amount = force * (steps != nullptr ? steps[p - first] : dt);
                for (int c = 0; c < 3; ++c)
                    particles.velocity[c][p] += direction[c] * amount;
            }
        }
    }
}

const char* ExternalForcesModule::GetAnimatedPropertyName(int index)
{
    return index >= 0 && index < kPropertyCount ? kPropertyNames[index] : nullptr;
}

void ExternalForcesModule::RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out)
{
    for (int i = 0; i < kPropertyCount; ++i)
        out.push_back(ParticleModuleProperty { CRC32End(CRC32Update(CRC32Begin(), kPropertyNames[i], std::strlen(kPropertyNames[i]))), i, i == 0 });
}

float ExternalForcesModule::GetAnimatedProperty(int index) const
{
    if (index == 0)
        return GetEnabled() ? 1.0f : 0.0f;
    return index == 1 ? multiplier : 0.0f;
}

void ExternalForcesModule::SetAnimatedProperty(int index, float value)
{
    // An animated float becomes a flag: anything beyond 0.001 on either side of zero enables, so
    // 0.5 and -1 are on and 0.001 itself is off.
    if (index == 0)
        SetEnabled(value > 0.001f || value < -0.001f);
    else if (index == 1)
        multiplier = value;
}
