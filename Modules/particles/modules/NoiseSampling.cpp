#include "Modules/particles/modules/NoiseSampling.h"

#include "Runtime/math/Random.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace
{
const float kGradients1D[2] = { 1.0f, -1.0f };

struct Gradient2
{
    float x, y;
};
struct Gradient3
{
    float x, y, z;
};

Gradient2 Diagonal(float x, float y)
{
    const float length = std::sqrt(x * x + y * y);
    return Gradient2 { x / length, y / length };
}

const Gradient2 kGradients2D[8] = { { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0f, 1.0f }, { 0.0f, -1.0f }, Diagonal(1.0f, 1.0f), Diagonal(-1.0f, 1.0f),
    Diagonal(1.0f, -1.0f), Diagonal(-1.0f, -1.0f) };

const Gradient3 kGradients3D[16] = { { 1, 1, 0 }, { -1, 1, 0 }, { 1, -1, 0 }, { -1, -1, 0 }, { 1, 0, 1 }, { -1, 0, 1 }, { 1, 0, -1 }, { -1, 0, -1 },
    { 0, 1, 1 }, { 0, -1, 1 }, { 0, 1, -1 }, { 0, -1, -1 }, { 1, 1, 0 }, { -1, 1, 0 }, { 0, -1, 1 }, { 0, -1, -1 } };

float Fade(float t)
{
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

float FadeDerivative(float t)
{
    return 30.0f * t * t * ((t - 2.0f) * t + 1.0f);
}

const int32_t* const P = kPerlinPermutation;

// Derivative of the one-dimensional noise at p along its coordinate.
float Derivative1D(float p)
{
    float t;
    const int32_t lx = NoiseLatticeCell(p, t) & 255;
    const float g0 = kGradients1D[P[lx] & 1];
    const float g1 = kGradients1D[P[lx + 1] & 1];
    return g0 + Fade(t) * (g1 - g0) + FadeDerivative(t) * (g1 * (t - 1.0f) - g0 * t);
}

void Derivatives2D(float px, float py, float& dx, float& dy)
{
    float tx, ty;
    const int32_t lx = NoiseLatticeCell(px, tx) & 255;
    const int32_t ly = NoiseLatticeCell(py, ty) & 255;
    const float sx = Fade(tx), sy = Fade(ty);
    const float wx[2] = { 1.0f - sx, sx };
    const float wy[2] = { 1.0f - sy, sy };
    float gradientX = 0.0f, gradientY = 0.0f, slopeX = 0.0f, slopeY = 0.0f;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
        {
            const Gradient2& g = kGradients2D[P[P[lx + a] + ly + b] & 7];
            const float corner = g.x * (tx - float(a)) + g.y * (ty - float(b));
            gradientX += wx[a] * wy[b] * g.x;
            gradientY += wx[a] * wy[b] * g.y;
            slopeX += (a == 0 ? -1.0f : 1.0f) * wy[b] * corner;
            slopeY += (b == 0 ? -1.0f : 1.0f) * wx[a] * corner;
        }
    dx = gradientX + FadeDerivative(tx) * slopeX;
    dy = gradientY + FadeDerivative(ty) * slopeY;
}

void Derivatives3D(float px, float py, float pz, float& dx, float& dy)
{
    float tx, ty, tz;
    const int32_t lx = NoiseLatticeCell(px, tx) & 255;
    const int32_t ly = NoiseLatticeCell(py, ty) & 255;
    const int32_t lz = NoiseLatticeCell(pz, tz) & 255;
    const float sx = Fade(tx), sy = Fade(ty), sz = Fade(tz);
    const float wx[2] = { 1.0f - sx, sx };
    const float wy[2] = { 1.0f - sy, sy };
    const float wz[2] = { 1.0f - sz, sz };
    float gradientX = 0.0f, gradientY = 0.0f, slopeX = 0.0f, slopeY = 0.0f;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
            {
                const Gradient3& g = kGradients3D[P[P[P[lx + a] + ly + b] + lz + c] & 15];
                const float corner = g.x * (tx - float(a)) + g.y * (ty - float(b)) + g.z * (tz - float(c));
                gradientX += wx[a] * wy[b] * wz[c] * g.x;
                gradientY += wx[a] * wy[b] * wz[c] * g.y;
                slopeX += (a == 0 ? -1.0f : 1.0f) * wy[b] * wz[c] * corner;
                slopeY += (b == 0 ? -1.0f : 1.0f) * wx[a] * wz[c] * corner;
            }
    dx = gradientX + FadeDerivative(tx) * slopeX;
    dy = gradientY + FadeDerivative(ty) * slopeY;
}

void Accumulate(NoiseSampleX4& total, const NoiseSampleX4& sample, const float amplitude[4])
{
    for (int k = 0; k < 4; ++k)
    {
        total.d1[k] += amplitude[k] * sample.d1[k];
        total.d2[k] += amplitude[k] * sample.d2[k];
    }
}

// The octave sum over a kind given as a sampler of one frequency vector.
template<typename Sampler>
NoiseSampleX4 SumOctaves(Sampler sample, const float frequency[4], int32_t octaves, const float scale[4], const float multiplier[4])
{
    NoiseSampleX4 total = sample(frequency);
    float f[4], amplitude[4], sum[4];
    for (int k = 0; k < 4; ++k)
    {
        f[k] = frequency[k];
        amplitude[k] = 1.0f;
        sum[k] = 1.0f;
    }
    for (int32_t octave = 1; octave < octaves; ++octave)
    {
        for (int k = 0; k < 4; ++k)
        {
            amplitude[k] *= multiplier[k];
            f[k] *= scale[k];
            sum[k] += amplitude[k];
        }
        Accumulate(total, sample(f), amplitude);
    }
    for (int k = 0; k < 4; ++k)
    {
        total.d1[k] /= sum[k];
        total.d2[k] /= sum[k];
    }
    return total;
}
} // namespace

int32_t NoiseLatticeCell(float p, float& t)
{
    float cell = std::nearbyint(p);
    if (cell > p)
        cell -= 1.0f;
    t = p - cell;
    if (!(cell == cell))
        return 0;
    if (cell >= 2147483648.0f)
        return INT32_MAX;
    if (cell < -2147483648.0f)
        return INT32_MIN;
    return int32_t(cell);
}

NoiseSampleX4 SampleNoise1DX4(const float x[4], const float frequency[4])
{
    NoiseSampleX4 out;
    for (int k = 0; k < 4; ++k)
    {
        out.d1[k] = 2.0f * frequency[k] * Derivative1D(x[k] * frequency[k]);
        out.d2[k] = 0.0f;
    }
    return out;
}

NoiseSampleX4 SampleNoise2DX4(const float x[4], const float y[4], const float frequency[4])
{
    NoiseSampleX4 out;
    for (int k = 0; k < 4; ++k)
    {
        float dx, dy;
        Derivatives2D(x[k] * frequency[k], y[k] * frequency[k], dx, dy);
        out.d1[k] = 1.4142135f * frequency[k] * dx;
        out.d2[k] = 1.4142135f * frequency[k] * dy;
    }
    return out;
}

NoiseSampleX4 SampleNoise3DX4(const float x[4], const float y[4], const float z[4], const float frequency[4])
{
    NoiseSampleX4 out;
    for (int k = 0; k < 4; ++k)
    {
        float dx, dy;
        Derivatives3D(x[k] * frequency[k], y[k] * frequency[k], z[k] * frequency[k], dx, dy);
        out.d1[k] = frequency[k] * dx;
        out.d2[k] = frequency[k] * dy;
    }
    return out;
}

NoiseSampleX4 SampleNoiseOctaves1DX4(const float x[4], const float frequency[4], int32_t octaves, const float scale[4], const float multiplier[4])
{
    return SumOctaves([x](const float* f) { return SampleNoise1DX4(x, f); }, frequency, octaves, scale, multiplier);
}

NoiseSampleX4 SampleNoiseOctaves2DX4(const float x[4], const float y[4], const float frequency[4], int32_t octaves, const float scale[4],
    const float multiplier[4])
{
    return SumOctaves([x, y](const float* f) { return SampleNoise2DX4(x, y, f); }, frequency, octaves, scale, multiplier);
}

NoiseSampleX4 SampleNoiseOctaves3DX4(const float x[4], const float y[4], const float z[4], const float frequency[4], int32_t octaves, const float scale[4],
    const float multiplier[4])
{
    return SumOctaves([x, y, z](const float* f) { return SampleNoise3DX4(x, y, z, f); }, frequency, octaves, scale, multiplier);
}
