#include "Modules/particles/modules/CustomDataModule.h"

#include "Modules/particles/ParticleArrays.h"
#include "Modules/particles/modules/InitialModule.h"

namespace
{
// The random offsets: each component of each stream, and each stream's colour, draws
// its own value from the particle's seed.
constexpr uint32_t kComponentRandom = 1940387771u;
constexpr uint32_t kColorRandom = 1940387770u;
} // namespace

CustomDataModule::CustomDataModule(MemoryLabel label)
    : ParticleSystemModule(false)
    , mode { kModeDisabled, kModeDisabled }
    , vectorComponentCount { 4, 4 }
    , vector { MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label), MinMaxCurve(label),
        MinMaxCurve(label), MinMaxCurve(label) }
    , color { MinMaxGradient(label), MinMaxGradient(label) }
{
    Reset();
}

void CustomDataModule::Reset()
{
    SetEnabled(false);
    for (int stream = 0; stream < kStreamCount; ++stream)
    {
        mode[stream] = kModeDisabled;
        vectorComponentCount[stream] = 4;
        color[stream].SetMode(kMinMaxGradientColor);
        for (int component = 0; component < kComponentCount; ++component)
            vector[stream * kComponentCount + component].Reset(kMinMaxCurveConstant, 0.0f);
    }
}

void CustomDataModule::UpdateParticles(ParticleArrays& particles, size_t first, size_t end) const
{
    const size_t count = particles.GetParticleCount();
    end = std::min(end, count);
    const float* age = particles.agePercent.data();
    const uint32_t* seed = particles.randomSeed.data();
    for (int stream = 0; stream < kStreamCount; ++stream)
    {
        if (!(stream == 0 ? particles.hasCustomData1 : particles.hasCustomData2))
            continue;
        ParticleArrays::FloatStream* out = stream == 0 ? particles.customData1 : particles.customData2;
        if (mode[stream] == kModeVector)
        {
            const int components = std::clamp(vectorComponentCount[stream], 1, kComponentCount);
            for (int c = 0; c < components; ++c)
            {
                const MinMaxCurve& curve = vector[stream * kComponentCount + c];
                const uint32_t offset = kComponentRandom + uint32_t(4 * stream + c);
                float* values = out[c].data();
                for (size_t i = first; i < end; ++i)
                    values[i] = EvaluateMinMaxCurve(curve, age[i] * 0.01f, ParticleRandomFromSeed(seed[i], offset));
            }
        }
        else if (mode[stream] == kModeColor)
        {
            const MinMaxGradient& value = color[stream];
            const uint32_t offset = kColorRandom - uint32_t(stream);
            for (size_t i = 0; i < count; ++i)
            {
                const ColorRGBA c = EvaluateMinMaxGradient(value, age[i] * 0.01f, ParticleRandomFromSeed(seed[i], offset));
                out[0][i] = c.r;
                out[1][i] = c.g;
                out[2][i] = c.b;
                out[3][i] = c.a;
            }
        }
    }
}
