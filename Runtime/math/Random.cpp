#include "Runtime/math/Random.h"

#include <cmath>
#include <cstring>
#include <ctime>

int32_t Rand::RangedInt(int32_t min, int32_t max)
{
    if (min < max)
        return int32_t(uint32_t(min) + Get() % (uint32_t(max) - uint32_t(min)));
    if (min > max)
        return int32_t(uint32_t(min) - Get() % (uint32_t(min) - uint32_t(max)));
    return min;
}

void Rand4::InitState(uint32_t seed)
{
    for (int k = 0; k < 4; ++k)
    {
        const Rand r(seed + 367u * uint32_t(k));
        uint32_t state[4];
        r.GetState(state);
        m_X[k] = state[0];
        m_Y[k] = state[1];
        m_Z[k] = state[2];
        m_W[k] = state[3];
    }
}

void Rand4::InitFromSeeds(const uint32_t seeds[4])
{
    for (int k = 0; k < 4; ++k)
    {
        m_X[k] = seeds[k];
        m_Y[k] = m_X[k] * 1812433253u + 1u;
        m_Z[k] = m_Y[k] * 1812433253u + 1u;
        m_W[k] = m_Z[k] * 1812433253u + 1u;
    }
}

Rand Rand4::GetGenerator(int k) const
{
    Rand r;
    const uint32_t state[4] = { m_X[k], m_Y[k], m_Z[k], m_W[k] };
    r.SetState(state);
    return r;
}

namespace
{
Rand s_ScriptingRand;

struct SeedScriptingRand
{
    SeedScriptingRand() { s_ScriptingRand.InitState(uint32_t(time(nullptr))); }
} s_SeedScriptingRand;

// The truncating conversion as the processor performs it: values outside the int32
// range and NaN give 0x80000000 (a plain cast would be undefined there).
int32_t TruncateToInt32(float f)
{
    if (f >= -2147483648.0f && f < 2147483648.0f)
        return int32_t(f);
    return INT32_MIN;
}

float Fade(float t)
{
    return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

float NoiseLerp(float t, float a, float b)
{
    return a + t * (b - a);
}

// The gradient of hash h & 15 at (x, y): a = h < 8 ? x : y; b = h < 4 ? y : (h is 12
// or 14 ? x : 0); then a and b negated by bits 0 and 1 of h, and added. The hashes
// of neighbouring cells are as good as random, so the choices are made with bit masks
// from a table rather than branches the processor would mispredict; the bits chosen
// and the sign flips are those of the choices and negations (zeros keep their signs).
struct GradMasks
{
    uint32_t aFromX, bFromX, bFromY, aSign, bSign;
};
constexpr GradMasks MakeGradMasks(int32_t h)
{
    return GradMasks{h < 8 ? ~0u : 0u, h >= 4 && (h == 12 || h == 14) ? ~0u : 0u, h < 4 ? ~0u : 0u, (h & 1) != 0 ? 0x80000000u : 0u,
        (h & 2) != 0 ? 0x80000000u : 0u};
}
constexpr GradMasks kGradMasks[16] = {MakeGradMasks(0), MakeGradMasks(1), MakeGradMasks(2), MakeGradMasks(3), MakeGradMasks(4), MakeGradMasks(5),
    MakeGradMasks(6), MakeGradMasks(7), MakeGradMasks(8), MakeGradMasks(9), MakeGradMasks(10), MakeGradMasks(11), MakeGradMasks(12),
    MakeGradMasks(13), MakeGradMasks(14), MakeGradMasks(15)};

float Grad(int32_t hash, float x, float y)
{
    const GradMasks& masks = kGradMasks[hash & 15];
    uint32_t xBits, yBits;
    memcpy(&xBits, &x, 4);
    memcpy(&yBits, &y, 4);
    const uint32_t aBits = ((xBits & masks.aFromX) | (yBits & ~masks.aFromX)) ^ masks.aSign;
    const uint32_t bBits = ((xBits & masks.bFromX) | (yBits & masks.bFromY)) ^ masks.bSign;
    float a, b;
    memcpy(&a, &aBits, 4);
    memcpy(&b, &bBits, 4);
    return a + b;
}
}

Rand& GetScriptingRand()
{
    return s_ScriptingRand;
}

#define QUARN_PERLIN_PERMUTATION                                                                                          \
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142, 8, 99, 37, 240, 21,  \
    10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35, 11, 32, 57, 177, 33, 88, 237, 149, \
    56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229,     \
    122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, \
    132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226,  \
    250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182, 189, 28, 42, 223,  \
    183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39, 253, 19, 98, 108, \
    110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162,    \
    241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45,   \
    127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180

const int32_t kPerlinPermutation[512] = { QUARN_PERLIN_PERMUTATION, QUARN_PERLIN_PERMUTATION };
#undef QUARN_PERLIN_PERMUTATION

float PerlinNoise(float x, float y)
{
    const int32_t* p = kPerlinPermutation;
    x = std::fabs(x);
    y = std::fabs(y);
    const int32_t ix = TruncateToInt32(x);
    const int32_t iy = TruncateToInt32(y);
    const int32_t X = ix & 255;
    const int32_t Y = iy & 255;
    const float fx = x - float(ix);
    const float fy = y - float(iy);
    const float u = Fade(std::fmin(fx, 1.0f));
    const float v = Fade(std::fmin(fy, 1.0f));
    const int32_t A = p[X] + Y;
    const int32_t B = p[X + 1] + Y;
    return NoiseLerp(v,
        NoiseLerp(u, Grad(p[p[A]], fx, fy), Grad(p[p[B]], fx - 1.0f, fy)),
        NoiseLerp(u, Grad(p[p[A + 1]], fx, fy - 1.0f), Grad(p[p[B + 1]], fx - 1.0f, fy - 1.0f)));
}
