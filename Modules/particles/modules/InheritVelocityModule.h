#pragma once

#include "Modules/particles/MinMaxCurve.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/utilities/dynamic_array.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

struct ParticleArrays;

// Lets particles of a world-space system take on the moving emitter's velocity times
// a multiplier: once at birth (mode 0) or each frame (mode 1). Outside world space the
// emitter velocity counts as zero and the module has no effect. Runs in its system's
// update and emission; setters from outside sync the system's jobs first.
class InheritVelocityModule : public ParticleSystemModule
{
public:
    enum Mode : int32_t
    {
        kModeInitial = 0,
        kModeCurrent = 1,
    };
    static constexpr int kPropertyCount = 3;

    explicit InheritVelocityModule(MemoryLabel label = kMemParticles);

    // Disabled, mode 0, multiplier constant 0.
    void Reset();
    // The stored-value rules: the mode within 0..1, the multiplier's constants within
    // +-100000.
    void Clamp();
    // Whether new particles need their emitter velocity kept (mode 0 with a curve).
    bool NeedsInheritedVelocityStream() const;

    // The birth rule for the new particles first..end: mode 0 with a constant
    // multiplier adds it times the emitter velocity to the velocity; with a curve the
    // emitter velocity is kept in the inherited-velocity streams (made to exist).
    void ApplyAtBirth(ParticleArrays& particles, size_t first, size_t end, const Vector3f& emitterVelocity, bool worldSpace) const;
    // The per-frame step: the animated velocity gains multiplier x the emitter velocity
    // (mode 1) or x the particle's kept birth velocity (mode 0 with a curve).
    void UpdateParticles(ParticleArrays& particles, size_t first, size_t end, const Vector3f& emitterVelocity, bool worldSpace) const;

    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    int32_t m_Mode;
    MinMaxCurve m_Curve;

    static const char* GetTypeString() { return "InheritVelocityModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(m_Mode, "m_Mode");
        m_Mode = std::clamp(m_Mode, 0, 1);
        transfer.Transfer(m_Curve, "m_Curve");
        Clamp();
    }

private:
    float Multiplier(const ParticleArrays& particles, size_t i) const;
};
