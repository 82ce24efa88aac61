#pragma once

#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

class Matrix4x4f;
struct ParticleArrays;
struct Vector3f;

// One wind zone as the external forces read it inside the update job: world position,
// the transform's unscaled-by-nothing z axis (its scale pushes harder), the mode
// (0 directional, 1 spherical), the radius and the pulsed strength at the frame's time.
struct WindZoneSnapshot
{
    float position[3];
    float direction[3];
    int32_t mode;
    float radius;
    float strength;
};

// The pulsed strength W (1 + A 0.333 (cos p + cos 0.375p + cos 0.05p)), p = pi T f.
float PulsedWindStrength(float windMain, float pulseMagnitude, float pulseFrequency, float time);

// External forces: the scene's wind zones push the particles, scaled by one
// multiplier (no range).
class ExternalForcesModule : public ParticleSystemModule
{
public:
    ExternalForcesModule();

    // Disabled, multiplier 1.
    void Reset();

    // Main thread, before the update job: one snapshot per active wind zone, in list
    // order, in a TempJobAlloc array the caller frees with ReleaseWindZones (null and 0
    // without zones or without the wind module).
    static void CollectWindZones(WindZoneSnapshot*& zones, int32_t& count, float& time);
    static void ReleaseWindZones(WindZoneSnapshot*& zones, int32_t& count);

    // Accelerates particles first..end by every zone that reaches the system's bounds
    // (boundsMin..boundsMax in the simulation space); worldToSimulation takes the zones
    // into that space. Each particle takes dt, or its own step from steps.
    void UpdateParticles(ParticleArrays& particles, size_t first, size_t end, const WindZoneSnapshot* zones, int32_t count,
        const Matrix4x4f& worldToSimulation, const Vector3f& boundsMin, const Vector3f& boundsMax, float dt, const float* steps) const;

    static constexpr int kPropertyCount = 2;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    float multiplier;

    static const char* GetTypeString() { return "ExternalForcesModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(multiplier, "multiplier");
    }
};
