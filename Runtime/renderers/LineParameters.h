#pragma once

#include "Runtime/math/AnimationCurve.h"
#include "Runtime/math/Color.h"
#include "Runtime/math/Gradient.h"
#include "Runtime/memory/MemoryLabel.h"
#include "Runtime/renderers/SharedStripRecord.h"

#include <cstdint>

// The drawing settings that line and trail renderers share: a width (multiplier times
// a curve over the normalised length), a colour gradient over the length, extra
// vertices for rounded joins and caps, the facing mode, the texture-coordinate mode and
// whether vertices carry a normal and tangent. Strip geometry jobs read the record
// while the main thread goes on, so it is counted and copy-on-write (SharedStripRecord):
// the renderer holds one reference, every job in flight one more, and a writer first
// calls MakeUnique.
struct LineParameters : SharedStripRecord<LineParameters>
{
    enum Alignment : int32_t { kAlignmentView = 0, kAlignmentTransformZ = 1 };
    enum TextureMode : int32_t { kTextureStretch = 0, kTextureTile = 1, kTextureDistributePerSegment = 2, kTextureRepeatPerSegment = 3 };
    // What the consistency check clamps corner and cap counts to.
    static constexpr int32_t kMaxRoundVertices = 90;

    float widthMultiplier = 1.0f;
    AnimationCurve widthCurve;
    Gradient colorGradient;
    int32_t numCornerVertices = 0;
    int32_t numCapVertices = 0;
    int32_t alignment = kAlignmentView;
    int32_t textureMode = kTextureStretch;
    uint8_t generateLightingData = 0;

    // Create gives a record with the defaults (one width key (0, 1), white opaque
    // gradient) and one reference.

    // The values a renderer's Reset gives: multiplier 1, width key (0, 1), white opaque
    // keys, zero counts and modes. Wrap modes, rotation order and gradient mode stay.
    void ResetToDefaults();
    // Corner and cap counts into 0..90, the multiplier at least 0 (not-a-number to 0).
    void CheckConsistency();

    // Counts as the strip builder reads them: negative as 0, above 90 as 90 (scripts
    // store any value unclamped).
    int32_t GetBuildCornerVertices() const;
    int32_t GetBuildCapVertices() const;

    static const char* GetTypeString() { return "LineParameters"; }
    // Version 2. Reading version 1 converts its start and end widths into a multiplier
    // and two width keys and its packed start and end colours into two gradient keys.
    // Every read ends with at least two keys of each kind in the gradient.
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    friend struct SharedStripRecord<LineParameters>;
    explicit LineParameters(MemoryLabel label);
    LineParameters(const LineParameters& other);
    void ConvertVersion1(float startWidth, float endWidth, const ColorRGBA32& startColor, const ColorRGBA32& endColor);
};

template<typename TransferFunction>
void LineParameters::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    transfer.Transfer(widthMultiplier, "widthMultiplier");
    transfer.Transfer(widthCurve, "widthCurve");
    transfer.Transfer(colorGradient, "colorGradient");
    transfer.Transfer(numCornerVertices, "numCornerVertices");
    transfer.Transfer(numCapVertices, "numCapVertices");
    transfer.Transfer(alignment, "alignment");
    transfer.Transfer(textureMode, "textureMode");
    bool lighting = generateLightingData != 0;
    transfer.Transfer(lighting, "generateLightingData");
    generateLightingData = lighting ? 1 : 0;
    transfer.Align();
    if constexpr (TransferFunction::IsSafeReading())
    {
        if (transfer.IsVersionAtMost(1))
        {
            float startWidth = 1.0f;
            float endWidth = 1.0f;
            ColorRGBA32 startColor(255, 255, 255, 255);
            ColorRGBA32 endColor(255, 255, 255, 255);
            transfer.Transfer(startWidth, "startWidth");
            transfer.Transfer(endWidth, "endWidth");
            // Packed colours: their bytes are r, g, b, a in stored order in files of
            // either byte order.
            ColorRGBA32::TransferSafeRead(startColor, "m_StartColor", transfer);
            ColorRGBA32::TransferSafeRead(endColor, "m_EndColor", transfer);
            ConvertVersion1(startWidth, endWidth, startColor, endColor);
        }
    }
}

// The start and end widths and colours that scripts see, shared by lines and trails.
// Widths: the first and last width keys times the multiplier (0 without keys); setting
// stores width / multiplier into the first key (added at time 0 when there is none) or
// the last one (added at time 1 while there are fewer than two). Colours: the first
// colour and alpha keys, and the gradient at 1, quantised to 8 bits; setting writes the
// quantised colour into the first keys, or the last keys (a gradient with fewer than two
// keys of a kind first gets a second one at 65535). The caller makes the record unique.
float GetLineStartWidth(const LineParameters& params);
float GetLineEndWidth(const LineParameters& params);
void SetLineStartWidth(LineParameters& params, float width);
void SetLineEndWidth(LineParameters& params, float width);
ColorRGBA GetLineStartColor(const LineParameters& params);
ColorRGBA GetLineEndColor(const LineParameters& params);
void SetLineStartColor(LineParameters& params, const ColorRGBA& color);
void SetLineEndColor(LineParameters& params, const ColorRGBA& color);

