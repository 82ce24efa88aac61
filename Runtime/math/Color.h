#pragma once

#include "Runtime/math/MathUtility.h"

#include <cstdint>

// Colours as four floats (linear or gamma values as the caller keeps them; usually
// 0..1 but not limited) and as four bytes. Plain value types, safe on any thread.
struct ColorRGBA
{
    float r, g, b, a;

    static const ColorRGBA white;
    static const ColorRGBA black;

    constexpr ColorRGBA() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr ColorRGBA(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

    void Set(float inR, float inG, float inB, float inA) { r = inR; g = inG; b = inB; a = inA; }
    float& operator[](int index) { return (&r)[index]; }
    const float& operator[](int index) const { return (&r)[index]; }
    float* GetPtr() { return &r; }
    const float* GetPtr() const { return &r; }

    ColorRGBA& operator+=(const ColorRGBA& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
    ColorRGBA& operator*=(float s) { r *= s; g *= s; b *= s; a *= s; return *this; }

    bool operator==(const ColorRGBA& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
    bool operator!=(const ColorRGBA& c) const { return !(*this == c); }

    static const char* GetTypeString() { return "ColorRGBA"; }
    static constexpr size_t kMinimumSerializedSize = 16;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(r, "r");
        transfer.Transfer(g, "g");
        transfer.Transfer(b, "b");
        transfer.Transfer(a, "a");
    }
};

static_assert(sizeof(ColorRGBA) == 16, "ColorRGBA must stay tightly packed");

inline constexpr ColorRGBA ColorRGBA::white(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr ColorRGBA ColorRGBA::black(0.0f, 0.0f, 0.0f, 1.0f);

inline ColorRGBA operator+(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline ColorRGBA operator-(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
inline ColorRGBA operator*(const ColorRGBA& c, float s) { return ColorRGBA(c.r * s, c.g * s, c.b * s, c.a * s); }
inline ColorRGBA operator*(const ColorRGBA& x, const ColorRGBA& y) { return ColorRGBA(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }

// A float in 0..1 (below 0 and NaN give 0, above 1 gives 1) as the byte
// trunc(v * 255 + 0.5).
inline uint8_t UnitFloatToByte(float v)
{
    v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return uint8_t(v * 255.0f + 0.5f);
}

// Bytes r, g, b, a in memory order: as a little-endian 32-bit value r is the lowest
// byte. Stored as one unsigned 32-bit "rgba".
struct ColorRGBA32
{
    uint8_t r, g, b, a;

    constexpr ColorRGBA32() : r(0), g(0), b(0), a(0) {}
    constexpr ColorRGBA32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}
    explicit ColorRGBA32(const ColorRGBA& c) : r(UnitFloatToByte(c.r)), g(UnitFloatToByte(c.g)), b(UnitFloatToByte(c.b)), a(UnitFloatToByte(c.a)) {}

    uint32_t GetUInt32() const { return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24); }
    void SetUInt32(uint32_t rgba) { r = uint8_t(rgba); g = uint8_t(rgba >> 8); b = uint8_t(rgba >> 16); a = uint8_t(rgba >> 24); }
    // Each byte divided by 255.
    ColorRGBA ToColorRGBA() const { return ColorRGBA(float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f); }

    bool operator==(const ColorRGBA32& c) const { return GetUInt32() == c.GetUInt32(); }
    bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }

    static const char* GetTypeString() { return "ColorRGBA"; }
    static constexpr size_t kMinimumSerializedSize = 4;
    template<typename TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        uint32_t rgba = GetUInt32();
        transfer.Transfer(rgba, "rgba");
        SetUInt32(rgba);
    }

    // Reads the named packed colour through a stored type tree: its four bytes, in the
    // order they stand in the file, are r, g, b and a in files of either byte order (the
    // reader swaps the word of a swapped file, so it is swapped back). A colour the data
    // lacks keeps its value.
    template<typename TypeTreeReader>
    static void TransferSafeRead(ColorRGBA32& color, const char* name, TypeTreeReader& transfer)
    {
        const bool swapping = transfer.IsSwappingBytes();
        if (swapping)
            color.SetUInt32(__builtin_bswap32(color.GetUInt32()));
        transfer.Transfer(color, name);
        if (swapping)
            color.SetUInt32(__builtin_bswap32(color.GetUInt32()));
    }
};

static_assert(sizeof(ColorRGBA32) == 4, "ColorRGBA32 must stay four bytes");
