#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"

#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct ColorRGBA;
struct ParticleArrays;
class Texture2D;

// Noise: a scrolling curl-noise field that moves, turns and scales the particles.
class NoiseModule : public ParticleSystemModule
{
public:
    static constexpr float kMaxStrength = 100000.0f;

    explicit NoiseModule(MemoryLabel label = kMemParticles);

    // Every stored field to its default (the remap curves the line from -1 to 1) and
    // the scroll offset to 0.
    void Reset();
    void ResetScrollOffset() { scrollOffset = 0.0f; }

    // The field's push on particles first..end: with advance (the ordinary pass) the
    // scroll offset first moves by the scroll speed at normalizedTime over dt; then jobs
    // of about 500 particles add the field to the animated velocity, turn the particles
    // and fill the noise streams that exist. Each particle takes dt, or its own step
    // from steps. The field's place follows the system's seed alone.
    void UpdateParticles(ParticleArrays& particles, size_t first, size_t end, uint32_t systemSeed, float normalizedTime, bool advance, float dt,
        const float* steps);
    // The size pass's share, after the size and size-by-speed passes: each size axis
    // scaled by max(0, 1 + 0.5 x sizeAmount x the particle's last noise value), from
    // the current sizes when those passes wrote them (sizeWritten), else the start
    // sizes. Nothing while sizeAmount's scalar is 0 or the noise values are not kept.
    void ApplySizeNoise(ParticleArrays& particles, bool sizeWritten, size_t begin, size_t end) const;
    // A grey picture of the field over the texture's data width and height, uploaded
    // and kept readable: one job per 12 rows (the last takes what is left). Bands of a
    // third of the width show the three strengths with separate axes (one band below a
    // width of 3). A quality outside the three kinds logs its error and leaves the
    // picture black.
    void GeneratePreviewTexture(Texture2D& texture) const;
    // The preview's pixels of rows first..end of a width x height picture into out
    // (width entries a row, from row first).
    void PreviewRows(ColorRGBA* out, int32_t first, int32_t end, int32_t width, int32_t height) const;
    // How a run of count particles is split: the job count (one per started 500) and
    // each job's length (the share rounded up to whole groups of four).
    static void SplitIntoJobs(size_t count, size_t& jobs, size_t& chunk);

    static constexpr int kPropertyCount = 25;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);
    // The stored-value rules of every field (see the transfer).
    void Clamp();

    MinMaxCurve strength;
    MinMaxCurve strengthY;
    MinMaxCurve strengthZ;
    float frequency;
    uint8_t separateAxes;
    uint8_t damping;
    int32_t octaves;
    float octaveMultiplier;
    float octaveScale;
    int32_t quality;
    MinMaxCurve scrollSpeed;
    MinMaxCurve remap;
    MinMaxCurve remapY;
    MinMaxCurve remapZ;
    uint8_t remapEnabled;
    MinMaxCurve positionAmount;
    MinMaxCurve rotationAmount;
    MinMaxCurve sizeAmount;
    // Not stored: how far the field has scrolled.
    float scrollOffset;

    static const char* GetTypeString() { return "NoiseModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        TransferModuleCurve(transfer, strength, "strength", -kMaxStrength, kMaxStrength);
        TransferModuleCurve(transfer, strengthY, "strengthY", -kMaxStrength, kMaxStrength);
        TransferModuleCurve(transfer, strengthZ, "strengthZ", -kMaxStrength, kMaxStrength);
        TransferModuleFlag(transfer, separateAxes, "separateAxes");
        transfer.Align();
        transfer.Transfer(frequency, "frequency");
        frequency = std::clamp(AtLeast(frequency, 0.0001f), 0.0001f, 100000.0f);
        TransferModuleFlag(transfer, damping, "damping");
        transfer.Align();
        transfer.Transfer(octaves, "octaves");
        octaves = std::clamp(octaves, 1, 4);
        transfer.Transfer(octaveMultiplier, "octaveMultiplier");
        octaveMultiplier = std::clamp(AtLeast(octaveMultiplier, 0.0f), 0.0f, 1.0f);
        transfer.Transfer(octaveScale, "octaveScale");
        octaveScale = std::clamp(AtLeast(octaveScale, 1.0f), 1.0f, 4.0f);
        transfer.Transfer(quality, "quality");
        quality = std::clamp(quality, 0, 2);
        TransferModuleCurve(transfer, scrollSpeed, "scrollSpeed", -kMaxStrength, kMaxStrength);
        TransferModuleCurve(transfer, remap, "remap", -kMaxStrength, kMaxStrength);
        TransferModuleCurve(transfer, remapY, "remapY", -kMaxStrength, kMaxStrength);
        TransferModuleCurve(transfer, remapZ, "remapZ", -kMaxStrength, kMaxStrength);
        TransferModuleFlag(transfer, remapEnabled, "remapEnabled");
        transfer.Align();
        TransferModuleCurve(transfer, positionAmount, "positionAmount");
        TransferModuleCurve(transfer, rotationAmount, "rotationAmount");
        TransferModuleCurve(transfer, sizeAmount, "sizeAmount");
    }
};
