#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"

#include "Runtime/math/Matrix4x4.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// Trails: a point history per chosen particle (mode 0) or ribbons joining the
// particles (mode 1), with widths and colours the renderer reads.
struct ParticleArrays;

class TrailModule : public ParticleSystemModule
{
public:
    enum Mode : int32_t
    {
        kModeParticles = 0,
        kModeRibbon = 1,
    };

    explicit TrailModule(MemoryLabel label = kMemParticles);

    // Every stored field to its default; no history reset pending, the clock at 0.
    void Reset();

    // Once per update of a per-particle trail system, after its steps: clears every ring
    // first when a reset is pending, advances the clock by dt, expires each live
    // particle's points older than its point life, then records its position (through
    // toWorld when given: world-space points of a local system) when the particle is
    // one of the ratio's, alive and farther than minVertexDistance from its newest
    // point; a full ring doubles every ring. Ends by storing the strips' vertex count.
    // Runs in the system's update job; the history must exist.
    void UpdateHistory(ParticleArrays& particles, size_t first, float dt, const Matrix4x4f* toWorld);

    // Animated properties: the names' CRC-32 keys, read and written by index (writes
    // keep each value's range; colours are stored as they come).
    static constexpr int kPropertyCount = 27;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    int32_t mode;
    float ratio;
    MinMaxCurve lifetime;
    float minVertexDistance;
    int32_t textureMode;
    int32_t ribbonCount;
    uint8_t worldSpace;
    uint8_t dieWithParticles;
    uint8_t sizeAffectsWidth;
    uint8_t sizeAffectsLifetime;
    uint8_t inheritParticleColor;
    uint8_t generateLightingData;
    uint8_t splitSubEmitterRibbons;
    MinMaxGradient colorOverLifetime;
    MinMaxCurve widthOverTrail;
    MinMaxGradient colorOverTrail;

    // Not stored: every particle's history is to be cleared before the next update
    // (set when the mode or the space changes), and the seconds of simulation seen.
    uint8_t m_ResetPending;
    float m_TrailClock;

    static const char* GetTypeString() { return "TrailModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        const int32_t oldMode = mode;
        const uint8_t oldWorldSpace = worldSpace;
        TransferEnabled(transfer);
        transfer.Transfer(mode, "mode");
        mode = std::clamp(mode, 0, 1);
        transfer.Transfer(ratio, "ratio");
        ratio = std::clamp(AtLeast(ratio, 0.0f), 0.0f, 1.0f);
        TransferModuleCurve(transfer, lifetime, "lifetime", 0.0f, 1.0f);
        transfer.Transfer(minVertexDistance, "minVertexDistance");
        minVertexDistance = AtLeast(minVertexDistance, 0.0f);
        transfer.Transfer(textureMode, "textureMode");
        textureMode = std::clamp(textureMode, 0, 3);
        transfer.Transfer(ribbonCount, "ribbonCount");
        ribbonCount = std::max(ribbonCount, 1);
        TransferModuleFlag(transfer, worldSpace, "worldSpace");
        TransferModuleFlag(transfer, dieWithParticles, "dieWithParticles");
        TransferModuleFlag(transfer, sizeAffectsWidth, "sizeAffectsWidth");
        TransferModuleFlag(transfer, sizeAffectsLifetime, "sizeAffectsLifetime");
        TransferModuleFlag(transfer, inheritParticleColor, "inheritParticleColor");
        TransferModuleFlag(transfer, generateLightingData, "generateLightingData");
        TransferModuleFlag(transfer, splitSubEmitterRibbons, "splitSubEmitterRibbons");
        transfer.Align();
        transfer.Transfer(colorOverLifetime, "colorOverLifetime");
        TransferModuleCurve(transfer, widthOverTrail, "widthOverTrail", 0.0f, std::numeric_limits<float>::max());
        transfer.Transfer(colorOverTrail, "colorOverTrail");
        if (mode != oldMode || worldSpace != oldWorldSpace)
            m_ResetPending = 1;
    }
};
