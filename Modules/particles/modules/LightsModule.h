#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Random.h"

#include <algorithm>
#include <cstdint>
#include <limits>

inline constexpr char kParticleLightReferenceTypeString[] = "PPtr<Light>";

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
    // Resolves the template light (main thread, before an update): its id and range
    // are kept for the update's job; without a light the range counts as 1.
    void RefreshTemplate();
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
