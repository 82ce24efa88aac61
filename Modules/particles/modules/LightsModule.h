#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Random.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstdint>
#include <limits>

inline constexpr char kParticleLightReferenceTypeString[] = "PPtr<Light>";

class ParticleSystem;
struct ActiveLight;
struct ParticleArrays;
struct SceneCullingParameters;
struct SharedLightData;

// Lights: a share of the particles each carry a copy of a template light, coloured,
// ranged and dimmed by the particle and two curves, at most maxLights per camera.
class LightsModule : public ParticleSystemModule
{
public:
    explicit LightsModule(MemoryLabel label = kMemParticles);

    // Disabled, ratio 0, the four flags set, both curves constant 1, 20 lights, the
    // lights released. The template light is kept.
    void Reset();
    // The ratio within 0..1, the curves' constants and maxLights not below 0.
    void Clamp();
    // Releases the template's data and every light record (the component's main-thread
    // clean-up, and a reset).
    void ReleaseLights();
    // Resolves the template light (main thread, before an update): a counted reference
    // to its data is kept for the update's job, its range for the bounds (1 without a
    // light); another light than before releases every record.
    void RefreshTemplate();
    // Flags (or clears) the light bit of every particle from first to the end: by the
    // random distribution, or every 1 / ratio-th of the count emitted.
    void OnParticlesEmitted(ParticleArrays& particles, size_t first, size_t count);
    // Records that no camera holds any more (count 1) go back to the free list; the
    // template is kept. At the start of Update and when the system stops or clears.
    void RecycleLights();
    // After the system's simulation: one record per flagged particle, placed, aimed,
    // coloured, ranged and dimmed from the particle and the template. Runs in the
    // system's update.
    void Update(const ParticleSystem& system, const ParticleArrays& particles);
    // The records of lightType a camera can use (the first maxLights in list order
    // examined), each with one more reference, appended to out.
    void AddCulledLights(const SceneCullingParameters& parameters, int32_t lightType, dynamic_array<ActiveLight>& out) const;
    const dynamic_array<SharedLightData*>& GetActiveLights() const { return m_ActiveLights; }

    // Animated properties: the names' CRC-32 keys, read and written by index (writes
    // keep each value's range; colours are stored as they come).
    static constexpr int kPropertyCount = 10;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);
    // The random distribution from the system's seed, the even one from 0.
    void InitRandom(uint32_t seed)
    {
        m_Random.InitState(seed);
        m_RatioAccumulator = 0.0f;
    }

    int32_t light;
    float ratio;
    uint8_t randomDistribution;
    uint8_t useParticleColor;
    uint8_t sizeAffectsRange;
    uint8_t alphaAffectsIntensity;
    MinMaxCurve rangeCurve;
    MinMaxCurve intensityCurve;
    int32_t maxLights;

    // Not stored: the generator of the random distribution, the running ratio of the
    // even one and the light whose data the records copy.
    Rand m_Random;
    float m_RatioAccumulator;
    int32_t m_TemplateLightID;
    float m_TemplateRange;
    // The template's data (one reference) and the records handed out, oldest first,
    // and ready for reuse, first in first out (one reference each).
    SharedLightData* m_TemplateLightData = nullptr;
    dynamic_array<SharedLightData*> m_ActiveLights;
    dynamic_array<SharedLightData*> m_FreeLights;

    static const char* GetTypeString() { return "LightsModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(ratio, "ratio");
        TransferModuleReference<kParticleLightReferenceTypeString>(transfer, light, "light");
        // The four flags are stored back to back, with no align after them.
        TransferModuleFlag(transfer, randomDistribution, "randomDistribution");
        TransferModuleFlag(transfer, useParticleColor, "color");
        TransferModuleFlag(transfer, sizeAffectsRange, "range");
        TransferModuleFlag(transfer, alphaAffectsIntensity, "intensity");
        transfer.Transfer(rangeCurve, "rangeCurve");
        transfer.Transfer(intensityCurve, "intensityCurve");
        transfer.Transfer(maxLights, "maxLights");
        Clamp();
    }
};
