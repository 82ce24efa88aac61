#pragma once

#include "Modules/particles/MinMaxGradient.h"
#include "Modules/particles/modules/ParticleSystemModule.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Vector2.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/serialization/core/SerializeTraits.h"
#include "Runtime/utilities/dynamic_array.h"

#include <cstdint>

struct ParticleArrays;

// Colour by speed: the colour scheme of the colour-over-lifetime module at each
// particle's speed mapped through range (x to 0, y to 1), applied after it.
class ColorBySpeedModule : public ParticleSystemModule
{
public:
    static constexpr int kPropertyCount = 11;

    explicit ColorBySpeedModule(MemoryLabel label = kMemParticles);

    // Disabled, range (0, 1), a white gradient.
    void Reset();
    // Both range components not below 0.
    void Clamp();
    // The speed fraction of a velocity: clamp01(|v| x scale + offset).
    float SpeedFraction(const Vector3f& velocity) const;

    void ApplyToColors(const ParticleArrays& particles, ColorRGBA32* colors) const;
    // velocity is the record's velocity plus its animated velocity.
    ColorRGBA32 EvaluateParticleColor(const Vector3f& velocity, uint32_t randomSeed, ColorRGBA32 color) const;

    static const char* GetAnimatedPropertyName(int index);
    static void RegisterAnimatedProperties(dynamic_array<ParticleModuleProperty>& out);
    float GetAnimatedProperty(int index) const;
    void SetAnimatedProperty(int index, float value);

    MinMaxGradient gradient;
    Vector2f range;

    static const char* GetTypeString() { return "ColorBySpeedModule"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferEnabled(transfer);
        transfer.Transfer(gradient, "gradient");
        RangeTransfer stored { range };
        transfer.Transfer(stored, "range", 0x200000);
        Clamp();
    }

private:
    // "range" as its two floats. Type-tree reading takes "x" and "y" only when stored as
    // floats: a component of another type keeps the value already there, like a missing
    // one, instead of being converted.
    struct RangeTransfer
    {
        Vector2f& value;

        static const char* GetTypeString() { return Vector2f::GetTypeString(); }
        template<typename TransferFunction>
        void Transfer(TransferFunction& transfer)
        {
            if constexpr (TransferFunction::IsSafeReading())
            {
                ReadStoredFloat(transfer, value.x, "x");
                ReadStoredFloat(transfer, value.y, "y");
            }
            else
                value.Transfer(transfer);
        }
        template<typename TransferFunction>
        static void ReadStoredFloat(TransferFunction& transfer, float& component, const char* name)
        {
            const int result = transfer.BeginTransfer(name, SerializeTraits<float>::GetTypeString(), nullptr, false);
            if (result == TransferFunction::kNotFound)
                return;
            if (result > 0)
                transfer.TransferBasicData(component);
            transfer.EndTransfer();
        }
    };
};
