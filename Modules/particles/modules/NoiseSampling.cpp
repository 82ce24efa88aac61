/*
 * Computes the slopes of gradient noise, not its values, at four points per call. A coordinate
 * times its frequency is split into a lattice cell and an offset within it; the cell's low byte
 * goes through the permutation table to pick a gradient for each corner, and the faded corner
 * contributions are differentiated by the product rule. The one- and two-dimensional samplers loop
 * over scalar helpers, while the three-dimensional one does the same arithmetic in SSE2. The
 * octave entry points wrap a sampler in a lambda and hand it to one shared summing template.
 * Nothing is kept between calls: the functions read constant tables and write locals and results.
 */
#include "Modules/particles/modules/NoiseSampling.h"

#include "Runtime/math/Random.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

namespace
{
const float kGradients1D[2] = { 1.0f, -1.0f };

struct Gradient2
{
    float x, y;
};

// Brings a diagonal to length 1, so that it weighs the same as the four axis gradients: (1, 1)
// becomes about (0.707, 0.707). The input must not be (0, 0), which would divide by zero.
Gradient2 Diagonal(float x, float y)
{
    const float length = std::sqrt(x * x + y * y);
    return Gradient2 { x / length, y / length };
}

const Gradient2 kGradients2D[8] = { { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0f, 1.0f }, { 0.0f, -1.0f }, Diagonal(1.0f, 1.0f), Diagonal(-1.0f, 1.0f),
    Diagonal(1.0f, -1.0f), Diagonal(-1.0f, -1.0f) };

// The 3D gradients as rows of four (the fourth 0), one aligned load each.
alignas(16) const float kGradientRows3D[16][4] = { { 1, 1, 0, 0 }, { -1, 1, 0, 0 }, { 1, -1, 0, 0 }, { -1, -1, 0, 0 }, { 1, 0, 1, 0 }, { -1, 0, 1, 0 },
    { 1, 0, -1, 0 }, { -1, 0, -1, 0 }, { 0, 1, 1, 0 }, { 0, -1, 1, 0 }, { 0, 1, -1, 0 }, { 0, -1, -1, 0 }, { 1, 1, 0, 0 }, { -1, 1, 0, 0 },
    { 0, -1, 1, 0 }, { 0, -1, -1, 0 } };

// Goes from 0 at t = 0 through 0.5 at t = 0.5 to 1 at t = 1. Its slope is 0 at both ends, so the
// derivatives join without a jump where one cell meets the next.
float Fade(float t)
{
    return t * t * t * (t * (6.0f * t - 15.0f) + 10.0f);
}

// The exact derivative of Fade, so the two must change together. The bracket is (t - 1) squared;
// at t = 0.5 the result is 30 x 0.25 x 0.25 = 1.875.
float FadeDerivative(float t)
{
    return 30.0f * t * t * ((t - 2.0f) * t + 1.0f);
}

// Indexes are masked before a corner's + 1 is added, not after, so lookups reach 256 and beyond:
// the table has to continue past its first 256 entries.
const int32_t* const P = kPerlinPermutation;

// Derivative of the one-dimensional noise at p along its coordinate.
float Derivative1D(float p)
{
    float t;
    // The mask also wraps negative cells: -1 becomes 255. A NaN coordinate gives cell 0, so the
    // lookup stays in range and the NaN travels on through t.
    const int32_t lx = NoiseLatticeCell(p, t) & 255;
    const float g0 = kGradients1D[P[lx] & 1];
    const float g1 = kGradients1D[P[lx + 1] & 1];
    // Differentiates (1 - s) x g0 x t + s x g1 x (t - 1), with s = Fade(t). For g0 = 1, g1 = -1
    // and t = 0.5 both parts are 0: the noise is at its peak there.
    return g0 + Fade(t) * (g1 - g0) + FadeDerivative(t) * (g1 * (t - 1.0f) - g0 * t);
}

// Splits each derivative in two: the corner gradients blended by the weights, and the corner
// values times the change of those weights. The second part gathers in slopeX and slopeY.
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
            // The weights along x are 1 - sx and sx, whose derivatives differ only in sign. Only
            // the sign is applied here; the common factor FadeDerivative(tx) follows once after
            // the loop.
            slopeX += (a == 0 ? -1.0f : 1.0f) * wy[b] * corner;
            slopeY += (b == 0 ? -1.0f : 1.0f) * wx[a] * corner;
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
    // The first octave is sampled unconditionally at amplitude 1, so an octave count below 1 acts
    // as 1.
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
            // Stepped before sampling, as the first octave is already in total. With multiplier
            // 0.5, scale 2 and three octaves, the amplitudes are 1, 0.5 and 0.25 at frequencies f,
            // 2f and 4f, and sum ends at 1.75.
            amplitude[k] *= multiplier[k];
            f[k] *= scale[k];
            sum[k] += amplitude[k];
        }
        Accumulate(total, sample(f), amplitude);
    }
    for (int k = 0; k < 4; ++k)
    {
        // Dividing by the summed amplitudes makes this a weighted mean. With multipliers of 0 or
        // more the sum is at least 1, so the division is sound.
        total.d1[k] /= sum[k];
        total.d2[k] /= sum[k];
    }
    return total;
}
} // namespace

int32_t NoiseLatticeCell(float p, float& t)
{
    // Rounds, then steps down if that went above p, which gives the floor in whichever rounding
    // mode is set: 2.7 goes to 3, then 2, with t = 0.7; -0.3 ends at cell -1, also with t = 0.7.
    float cell = std::nearbyint(p);
    if (cell > p)
        cell -= 1.0f;
    t = p - cell;
    // True only for NaN. This and the two range checks come before the cast because converting a
    // NaN or an out-of-range float to int32_t is undefined; t is already written by then.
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
        // The frequency factor is the chain rule, giving the slope along x rather than along the
        // scaled coordinate. The raw noise peaks at 0.5, which the 2 brings to 1.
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
        // With four diagonal gradients pointing at the cell's centre the raw value there is
        // 0.7071, which this factor brings to 1.
        out.d1[k] = 1.4142135f * frequency[k] * dx;
        out.d2[k] = 1.4142135f * frequency[k] * dy;
    }
    return out;
}

NoiseSampleX4 SampleNoise3DX4(const float x[4], const float y[4], const float z[4], const float frequency[4])
{
    // The four points side by side: every product and sum is the one-point form's, in
    // its order, so each lane's result is bit for bit what that form gives.
    const __m128 f = _mm_loadu_ps(frequency);
    __m128 t[3];
    int32_t cells[3][4];
    {
        const __m128 p[3] = { _mm_mul_ps(_mm_loadu_ps(x), f), _mm_mul_ps(_mm_loadu_ps(y), f), _mm_mul_ps(_mm_loadu_ps(z), f) };
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        for (int axis = 0; axis < 3; ++axis)
        {
            // floor(p): from the truncation below 2^23 (where a float may have a
            // fraction), p itself above it and for integers (keeping -0), NaN kept.
            const __m128i truncated = _mm_cvttps_epi32(p[axis]);
            const __m128 back = _mm_cvtepi32_ps(truncated);
            // Truncation goes towards zero, so it lands above p for negative fractions: -2.3 gives
            // -2, lowered to -3, with t = 0.7.
            const __m128 above = _mm_cmpgt_ps(back, p[axis]);
            const __m128 lowered = _mm_sub_ps(back, _mm_and_ps(above, _mm_set1_ps(1.0f)));
            // Also guards the integer step below. For p under -2^31 the truncation yields -2^31,
            // which compares above p, and taking one off would wrap to the largest integer.
            const __m128 small = _mm_cmplt_ps(_mm_and_ps(p[axis], magnitude), _mm_set1_ps(8388608.0f));
            const __m128 useLowered = _mm_and_ps(small, _mm_cmpneq_ps(lowered, p[axis]));
            const __m128 cell = _mm_or_ps(_mm_and_ps(useLowered, lowered), _mm_andnot_ps(useLowered, p[axis]));
            t[axis] = _mm_sub_ps(p[axis], cell);
            // The saturated integer cell's low byte: the truncation (minus one where it
            // rounded up) below 2^31; its 0x80000000 stands for NaN and below -2^31;
            // 2^31 and above saturate to 0x7FFFFFFF.
            __m128i integer = _mm_add_epi32(truncated, _mm_castps_si128(_mm_and_ps(above, small)));
            const __m128 huge = _mm_cmpge_ps(p[axis], _mm_set1_ps(2147483648.0f));
            // A select by mask. Without it 2^31 and above would keep 0x80000000, whose low byte is
            // 0, where NoiseLatticeCell's saturated value gives 255.
            integer = _mm_or_si128(_mm_andnot_si128(_mm_castps_si128(huge), integer), _mm_and_si128(_mm_castps_si128(huge), _mm_set1_epi32(INT32_MAX)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(cells[axis]), _mm_and_si128(integer, _mm_set1_epi32(255)));
        }
    }
    // The gradient row of each corner and lane, corners in the order a, b, c (c fastest).
    const float* rows[8][4];
    for (int k = 0; k < 4; ++k)
    {
        const int32_t lx = cells[0][k], ly = cells[1][k], lz = cells[2][k];
        // Corners sharing an x or an x and y cell share lookups: 2 + 4 + 8 = 14 per lane instead
        // of 24.
        const int32_t p0 = P[lx], p1 = P[lx + 1];
        const int32_t p00 = P[p0 + ly], p01 = P[p0 + ly + 1], p10 = P[p1 + ly], p11 = P[p1 + ly + 1];
        rows[0][k] = kGradientRows3D[P[p00 + lz] & 15];
        rows[1][k] = kGradientRows3D[P[p00 + lz + 1] & 15];
        rows[2][k] = kGradientRows3D[P[p01 + lz] & 15];
        rows[3][k] = kGradientRows3D[P[p01 + lz + 1] & 15];
        rows[4][k] = kGradientRows3D[P[p10 + lz] & 15];
        rows[5][k] = kGradientRows3D[P[p10 + lz + 1] & 15];
        rows[6][k] = kGradientRows3D[P[p11 + lz] & 15];
        rows[7][k] = kGradientRows3D[P[p11 + lz + 1] & 15];
    }
    const __m128 one = _mm_set1_ps(1.0f);
    // Must keep the operation order of Fade, as fadeDerivative must that of FadeDerivative;
    // regrouping the products could change the last bits.
    const auto fade = [](__m128 v) {
        const __m128 cube = _mm_mul_ps(_mm_mul_ps(v, v), v);
        const __m128 inner = _mm_add_ps(_mm_mul_ps(v, _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(6.0f), v), _mm_set1_ps(15.0f))), _mm_set1_ps(10.0f));
        return _mm_mul_ps(cube, inner);
    };
    const auto fadeDerivative = [one](__m128 v) {
        const __m128 square = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(30.0f), v), v);
        return _mm_mul_ps(square, _mm_add_ps(_mm_mul_ps(_mm_sub_ps(v, _mm_set1_ps(2.0f)), v), one));
    };
    const __m128 tx = t[0], ty = t[1], tz = t[2];
    const __m128 sx = fade(tx), sy = fade(ty), sz = fade(tz);
    const __m128 wx[2] = { _mm_sub_ps(one, sx), sx };
    const __m128 wy[2] = { _mm_sub_ps(one, sy), sy };
    const __m128 wz[2] = { _mm_sub_ps(one, sz), sz };
    const __m128 ux[2] = { tx, _mm_sub_ps(tx, one) };
    const __m128 uy[2] = { ty, _mm_sub_ps(ty, one) };
    const __m128 uz[2] = { tz, _mm_sub_ps(tz, one) };
    __m128 gradientX = _mm_setzero_ps(), gradientY = _mm_setzero_ps(), slopeX = _mm_setzero_ps(), slopeY = _mm_setzero_ps();
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int c = 0; c < 2; ++c)
            {
                // This index has to match the order in which rows was filled, with a as the
                // highest bit: a = 1, b = 0, c = 1 is row 5.
                const float* const* lanes = rows[a * 4 + b * 2 + c];
                __m128 gx = _mm_load_ps(lanes[0]), gy = _mm_load_ps(lanes[1]), gz = _mm_load_ps(lanes[2]), unused = _mm_load_ps(lanes[3]);
                // Turns four gradients, one per lane, into one register per component; the fourth
                // collects the padding zeros.
                _MM_TRANSPOSE4_PS(gx, gy, gz, unused);
                const __m128 corner = _mm_add_ps(_mm_add_ps(_mm_mul_ps(gx, ux[a]), _mm_mul_ps(gy, uy[b])), _mm_mul_ps(gz, uz[c]));
                const __m128 weight = _mm_mul_ps(_mm_mul_ps(wx[a], wy[b]), wz[c]);
                gradientX = _mm_add_ps(gradientX, _mm_mul_ps(weight, gx));
                gradientY = _mm_add_ps(gradientY, _mm_mul_ps(weight, gy));
                const __m128 alongX = _mm_mul_ps(_mm_mul_ps(wy[b], wz[c]), corner);
                const __m128 alongY = _mm_mul_ps(_mm_mul_ps(wx[a], wz[c]), corner);
                slopeX = a == 0 ? _mm_sub_ps(slopeX, alongX) : _mm_add_ps(slopeX, alongX);
                slopeY = b == 0 ? _mm_sub_ps(slopeY, alongY) : _mm_add_ps(slopeY, alongY);
            }
    NoiseSampleX4 out;
    // The same product rule as in Derivatives2D, times the frequency. z shapes the result through
    // the weights and corners, but no slope along it is returned.
    _mm_storeu_ps(out.d1, _mm_mul_ps(f, _mm_add_ps(gradientX, _mm_mul_ps(fadeDerivative(tx), slopeX))));
    _mm_storeu_ps(out.d2, _mm_mul_ps(f, _mm_add_ps(gradientY, _mm_mul_ps(fadeDerivative(ty), slopeY))));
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

// z is multiplied by each octave's own frequency too, so with scale 2 a step in z crosses twice as
// many cells in the second octave as in the first.
NoiseSampleX4 SampleNoiseOctaves3DX4(const float x[4], const float y[4], const float z[4], const float frequency[4], int32_t octaves, const float scale[4],
    const float multiplier[4])
{
    return SumOctaves([x, y, z](const float* f) { return SampleNoise3DX4(x, y, z, f); }, frequency, octaves, scale, multiplier);
}
