#pragma once

#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Color.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// Colour over lifetime: multiplies the colours the renderer draws (never the stored
// particle colours) by a colour value at each particle's normalised age, or at a
// random value fixed by its seed. Reads only; any thread inside geometry preparation.
class ColorModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 9;

    explicit ColorModule(MemoryLabel label = kMemParticles);

    // Disabled, a white gradient (the colour value's mode 1 with default gradients).
    void Reset();

    // The render pass: colors holds one packed colour per particle slot (whole groups
    // of four); each becomes c x g / 255, rounded to nearest.
    void ApplyToColors(const ParticleArrays& particles, ColorRGBA32* colors) const;
    // The single-particle form (trails, lights, scripts): (c x (g + 1)) >> 8, at the
    // age (start - remaining) / start (0 for a start lifetime of 0).
    ColorRGBA32 EvaluateParticleColor(float remainingLifetime, float startLifetime, uint32_t randomSeed, ColorRGBA32 color) const;

    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxGradient gradient;

    static const char* GetTypeString() { return "ColorModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(gradient, "gradient");
    }
};

// The colour scheme both colour modules share. Each particle is evaluated at its time t
// (its normalised age, or its speed fraction), and each module adds its own random
// offset to the seeds.
// The module colour of four particles by direct evaluation.
void EvaluateColorValueX4(const MinMaxGradient& value, uint32_t randomOffset, const float t[4], const uint32_t seeds[4], ColorRGBA32 out[4]);
// The render pass over count slots (whole groups of four read): merged gradient
// tables for the gradient modes, then c x g / 255 rounded to nearest.
void ApplyColorValue(const MinMaxGradient& value, uint32_t randomOffset, const float* times, const uint32_t* seeds, size_t count, ColorRGBA32* colors);
// The single-particle form: (c x (g + 1)) >> 8.
ColorRGBA32 EvaluateColorValueForParticle(const MinMaxGradient& value, uint32_t randomOffset, float t, uint32_t seed, ColorRGBA32 color);

// The 8-bit blend from x to y by w (0 to 255): x + floor(((y - x) w + 128) / 256).
ColorRGBA32 LerpColorBytes(ColorRGBA32 x, ColorRGBA32 y, int w);
