#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/modules/ParticleModuleTransfer.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct ParticleArrays;

// Custom data: fills custom-data streams 0 and 1 over each particle's normalised age,
// with up to four curve components (mode 1) or a colour (mode 2); mode 0 writes
// nothing.
class CustomDataModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 33;
    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    enum Mode : int32_t
    {
        kModeDisabled = 0,
        kModeVector = 1,
        kModeColor = 2,
    };
    static constexpr int kStreamCount = 2;
    static constexpr int kComponentCount = 4;

    explicit CustomDataModule(MemoryLabel label = kMemParticles);

    // Disabled; per stream mode 0, four components of constant 0, a white colour.
    void Reset();
    // Nothing to keep consistent beyond what the transfer keeps.
    void CheckConsistency() {}
    // The step pass: vector streams take their first vectorComponentCount components
    // from their curves at each particle's age over first..end; colour streams take
    // their colour for every live particle. A stream the storage lacks (particles
    // emitted by another system's sub-emitters skip the allocation) is left alone.
    void UpdateParticles(ParticleArrays& particles, size_t first, size_t end) const;

    int32_t mode[kStreamCount];
    int32_t vectorComponentCount[kStreamCount];
    // Stream-major: stream 0's components 0 to 3, then stream 1's.
    MinMaxCurve vector[kStreamCount * kComponentCount];
    MinMaxGradient color[kStreamCount];

    static const char* GetTypeString() { return "CustomDataModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        char name[32];
        for (int stream = 0; stream < kStreamCount; ++stream)
        {
            std::snprintf(name, sizeof(name), "mode%d", stream);
            transfer.Transfer(mode[stream], name);
            mode[stream] = std::clamp(mode[stream], 0, 2);
            std::snprintf(name, sizeof(name), "vectorComponentCount%d", stream);
            transfer.Transfer(vectorComponentCount[stream], name);
            vectorComponentCount[stream] = std::clamp(vectorComponentCount[stream], 1, 4);
            std::snprintf(name, sizeof(name), "color%d", stream);
            transfer.Transfer(color[stream], name);
            for (int component = 0; component < kComponentCount; ++component)
            {
                std::snprintf(name, sizeof(name), "vector%d_%d", stream, component);
                TransferModuleCurve(transfer, vector[stream * kComponentCount + component], name);
            }
        }
    }
};
