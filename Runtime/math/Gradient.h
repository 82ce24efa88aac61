#pragma once

#include "Runtime/math/Color.h"

#include <cstdint>

// A colour key or an alpha key as callers (and scripts) exchange them; time in 0..1.
struct GradientColorKey
{
    ColorRGBA color;
    float time;
};

struct GradientAlphaKey
{
    float alpha;
    float time;
};

// Sixteen samples of a gradient that per-particle code interpolates: sample colours,
// their times, and in entry k (k >= 1) 1 / (time[k] - time[k - 1]).
struct OptimizedGradient
{
    ColorRGBA32 colors[16];
    float times[16];
    float inverseDeltas[16];
    int32_t count;
};

// Colour over a 0..1 time axis: up to eight colour keys and eight alpha keys sharing
// one array of colours (r, g, b of key i are colour key i, a is alpha key i), with
// their own 16-bit times (t stored as trunc(t * 65535 + 0.5)) and counts. Mode 0
// blends between keys, any other mode steps (a key's value holds up to and including
// its time). A plain value: evaluation only reads it, so any number of threads may
// evaluate one gradient that nobody writes.
class Gradient
{
public:
    static constexpr int kMaxKeys = 8;
    enum Mode : int32_t { kModeBlend = 0, kModeFixed = 1 };

    // Opaque white at times 0 and 1 in both key sets, blending.
    Gradient();

    // At most eight keys are taken; times are clamped to 0..1 and the keys sorted by
    // time (equal times keep their order). Fewer than two keys leave two keys of key
    // 0's value at 0 and 1; no keys keep the current key 0.
    void SetColorKeys(const GradientColorKey* keys, uint32_t count);
    void SetAlphaKeys(const GradientAlphaKey* keys, uint32_t count);
    void SetKeys(const GradientColorKey* colorKeys, uint32_t colorCount, const GradientAlphaKey* alphaKeys, uint32_t alphaCount);

    void SwapColorKeys(int i, int j);
    void SwapAlphaKeys(int i, int j);
    // Key 0 becomes c and both counts 1.
    void SetConstantColor(const ColorRGBA& c);
    void EnsureTwoColorKeys();
    void EnsureTwoAlphaKeys();

    ColorRGBA Evaluate(float t) const;
    void InitializeOptimized(OptimizedGradient& out) const;

    ColorRGBA& GetKey(int i) { return m_Keys[i]; }
    const ColorRGBA& GetKey(int i) const { return m_Keys[i]; }
    uint16_t GetColorTime(int i) const { return m_ColorTimes[i]; }
    uint16_t GetAlphaTime(int i) const { return m_AlphaTimes[i]; }
    void SetColorTime(int i, uint16_t time) { m_ColorTimes[i] = time; }
    void SetAlphaTime(int i, uint16_t time) { m_AlphaTimes[i] = time; }
    int GetColorKeyCount() const { return m_NumColorKeys; }
    int GetAlphaKeyCount() const { return m_NumAlphaKeys; }
    // Counts above eight are cut to eight.
    void SetColorKeyCount(int count) { m_NumColorKeys = uint8_t(count < kMaxKeys ? (count < 0 ? 0 : count) : kMaxKeys); }
    void SetAlphaKeyCount(int count) { m_NumAlphaKeys = uint8_t(count < kMaxKeys ? (count < 0 ? 0 : count) : kMaxKeys); }
    int32_t GetMode() const { return m_Mode; }
    void SetMode(int32_t mode) { m_Mode = mode; }

    static const char* GetTypeString() { return "Gradient"; }
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    ColorRGBA m_Keys[kMaxKeys];
    uint16_t m_ColorTimes[kMaxKeys];
    uint16_t m_AlphaTimes[kMaxKeys];
    uint8_t m_NumColorKeys;
    uint8_t m_NumAlphaKeys;
    int32_t m_Mode;
};

// Version 2 stores "key0".."key7" as float colours; version 1 stored each as one
// "rgba" word of bytes, read as byte / 255. Every field is a hidden one (meta flag 1),
// the keys also math nodes (0x200000), and the record ends aligned to 4 bytes: 166
// bytes of fields and 2 of padding, so that whatever follows a gradient starts aligned.
template<typename TransferFunction>
void Gradient::Transfer(TransferFunction& transfer)
{
    static const char* const kKeyNames[kMaxKeys] = { "key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7" };
    static const char* const kColorTimeNames[kMaxKeys] = { "ctime0", "ctime1", "ctime2", "ctime3", "ctime4", "ctime5", "ctime6", "ctime7" };
    static const char* const kAlphaTimeNames[kMaxKeys] = { "atime0", "atime1", "atime2", "atime3", "atime4", "atime5", "atime6", "atime7" };
    constexpr uint32_t kFieldFlags = 0x1u;
    constexpr uint32_t kKeyFlags = kFieldFlags | 0x200000u;

    transfer.SetVersion(2);
    bool bytesKeys = false;
    if constexpr (TransferFunction::IsSafeReading())
        bytesKeys = transfer.IsVersionAtMost(1);
    for (int i = 0; i < kMaxKeys; ++i)
    {
        if constexpr (TransferFunction::IsSafeReading())
        {
            if (bytesKeys)
            {
                // The bytes of a packed key are r, g, b, a in stored order in files
                // of either byte order.
                ColorRGBA32 stored(m_Keys[i]);
                ColorRGBA32::TransferSafeRead(stored, kKeyNames[i], transfer);
                if (transfer.DidReadLastField())
                    m_Keys[i] = stored.ToColorRGBA();
                continue;
            }
        }
        transfer.Transfer(m_Keys[i], kKeyNames[i], kKeyFlags);
    }
    for (int i = 0; i < kMaxKeys; ++i)
        transfer.Transfer(m_ColorTimes[i], kColorTimeNames[i], kFieldFlags);
    for (int i = 0; i < kMaxKeys; ++i)
        transfer.Transfer(m_AlphaTimes[i], kAlphaTimeNames[i], kFieldFlags);
    transfer.Transfer(m_Mode, "m_Mode", kFieldFlags);
    transfer.Transfer(m_NumColorKeys, "m_NumColorKeys", kFieldFlags);
    transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys", kFieldFlags);
    transfer.Align();
    if constexpr (TransferFunction::IsReading())
    {
        // Evaluation indexes the eight keys by the counts: a larger stored count
        // would read past them. A gradient stored with fewer than two keys of a kind
        // reads back with two.
        SetColorKeyCount(m_NumColorKeys);
        SetAlphaKeyCount(m_NumAlphaKeys);
        EnsureTwoColorKeys();
        EnsureTwoAlphaKeys();
    }
}
