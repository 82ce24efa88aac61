#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/memory/MemoryLabel.h"

#include <cstdint>

enum MinMaxGradientMode : uint16_t
{
    kMinMaxGradientColor = 0,
    kMinMaxGradientSingleGradient = 1,
    kMinMaxGradientTwoColors = 2,
    kMinMaxGradientTwoGradients = 3,
    kMinMaxGradientRandomColor = 4,
};

// The colour value of the particle settings that choose a colour: a colour, a
// gradient over normalised time, a random blend of two colours or of two gradients,
// or a gradient sampled at a random time. Gradients are allocated with the value's
// label when a mode needs them and kept until destruction. Owned by its component,
// no lock (written while loading or by the main thread after the system's jobs are
// synchronised; jobs read it).
class MinMaxGradient
{
public:
    // Mode Color, both colours opaque white, no gradients.
    explicit MinMaxGradient(MemoryLabel label = kMemParticles);
    MinMaxGradient(const MinMaxGradient& other);
    MinMaxGradient& operator=(const MinMaxGradient& other);
    ~MinMaxGradient();

    // Both colours white, every existing gradient back to the default, then the
    // gradients the mode needs are allocated.
    void SetMode(uint16_t mode);
    // Only the mode and the gradients it needs; colours and gradients are kept.
    void PrepareForMode(uint16_t mode);
    // Modes 1 and 4 convert maxGradient into out[0]; mode 3 also minGradient into
    // out[1]; other modes write nothing.
    void InitializeOptimized(OptimizedGradient out[2]) const;
    // Four particles' colours as bytes, each with its own time and random value
    // (defined with the four-wide colour evaluators).
    void Evaluate4(ColorRGBA32 out[4], const float t[4], const float r[4]) const;

    uint16_t GetMode() const { return m_MinMaxState; }
    const ColorRGBA& GetMinColor() const { return m_MinColor; }
    const ColorRGBA& GetMaxColor() const { return m_MaxColor; }
    void SetMinColor(const ColorRGBA& color) { m_MinColor = color; }
    void SetMaxColor(const ColorRGBA& color) { m_MaxColor = color; }
    // Null until a mode needs the gradient.
    Gradient* GetMinGradient() const { return m_MinGradient; }
    Gradient* GetMaxGradient() const { return m_MaxGradient; }
    MemoryLabel GetLabel() const { return m_Label; }

    static const char* GetTypeString() { return "MinMaxGradient"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    bool UsesMaxGradient() const
    {
        return m_MinMaxState == kMinMaxGradientSingleGradient || m_MinMaxState == kMinMaxGradientTwoGradients
            || m_MinMaxState == kMinMaxGradientRandomColor;
    }
    bool UsesMinGradient() const { return m_MinMaxState == kMinMaxGradientTwoGradients; }
    void AllocateForMode();
    Gradient* AllocateGradient() const;
    void FreeGradient(Gradient*& gradient);
    template<typename TransferFunction>
    void TransferColor(TransferFunction& transfer, ColorRGBA& color, const char* name);
    template<typename TransferFunction>
    void TransferGradient(TransferFunction& transfer, Gradient*& gradient, bool used, const char* name);

    MemoryLabel m_Label;
    Gradient* m_MinGradient;
    Gradient* m_MaxGradient;
    ColorRGBA m_MinColor;
    ColorRGBA m_MaxColor;
    uint16_t m_MinMaxState;
};

// The colour at normalised time t with the per-particle random r in [0, 1).
ColorRGBA EvaluateMinMaxGradient(const MinMaxGradient& value, float t, float r);

template<typename TransferFunction>
void MinMaxGradient::TransferColor(TransferFunction& transfer, ColorRGBA& color, const char* name)
{
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            // Version 1 packed each colour into one "rgba" word of bytes, r, g, b, a in
            // stored order in files of either byte order.
            ColorRGBA32 packed(255, 255, 255, 255);
            ColorRGBA32::TransferSafeRead(packed, name, transfer);
            if (transfer.DidReadLastField())
                color = packed.ToColorRGBA();
            return;
        }
    }
    transfer.Transfer(color, name);
}

template<typename TransferFunction>
void MinMaxGradient::TransferGradient(TransferFunction& transfer, Gradient*& gradient, bool used, const char* name)
{
    if (used)
    {
        if (gradient == nullptr)
            gradient = AllocateGradient();
        transfer.Transfer(*gradient, name);
        return;
    }
    Gradient temporary;
    transfer.Transfer(temporary, name);
}

template<typename TransferFunction>
void MinMaxGradient::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(m_MinMaxState, "minMaxState");
    transfer.Align();
    TransferColor(transfer, m_MinColor, "minColor");
    TransferColor(transfer, m_MaxColor, "maxColor");
    TransferGradient(transfer, m_MaxGradient, UsesMaxGradient(), "maxGradient");
    TransferGradient(transfer, m_MinGradient, UsesMinGradient(), "minGradient");
}
