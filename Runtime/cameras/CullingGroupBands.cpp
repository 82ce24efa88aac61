/*
 * Sorts bounding spheres into distance bands by counting, for each sphere, the squared thresholds
 * below its squared distance to a reference point less its squared radius. The four-lane function
 * handles whole groups of four and passes the last zero to three spheres to the one-at-a-time
 * function, so both must keep the same formula and the same strict comparison.
 */
#include "Runtime/cameras/CullingGroup.h"

#include <immintrin.h>

// The spheres are read four at a time and turned from x, y, z, r records into lanes;
// each threshold, stored squared in all four lanes, adds one to the band of every lane
// whose t lies above it.
void CalculateCullingGroupBandsScalar(const float* spheres, size_t count, const Vector3f& reference, const float* thresholds,
    int32_t thresholdCount, uint8_t* states)
{
    for (size_t i = 0; i < count; ++i)
    {
        const float* s = spheres + i * 4;
        const float dx = s[0] - reference.x, dy = s[1] - reference.y, dz = s[2] - reference.z;
        // With thresholds 10 and 20, stored as 100 and 400, a sphere of radius 1 at distance 15
        // gives t = 225 - 1 = 224 and so band 1. A NaN t compares false and gives band 0.
        const float t = dx * dx + dy * dy + dz * dz - s[3] * s[3];
        int32_t band = 0;
        for (int32_t k = 0; k < thresholdCount; ++k)
            band += thresholds[size_t(k) * 4] < t ? 1 : 0;
        states[i] = uint8_t(band);
    }
}

void CalculateCullingGroupBands(const float* spheres, size_t count, const Vector3f& reference, const float* thresholds, int32_t thresholdCount,
    uint8_t* states)
{
    const __m128 px = _mm_set1_ps(reference.x), py = _mm_set1_ps(reference.y), pz = _mm_set1_ps(reference.z);
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128 x = _mm_loadu_ps(spheres + i * 4);
        __m128 y = _mm_loadu_ps(spheres + i * 4 + 4);
        __m128 z = _mm_loadu_ps(spheres + i * 4 + 8);
        __m128 r = _mm_loadu_ps(spheres + i * 4 + 12);
        _MM_TRANSPOSE4_PS(x, y, z, r);
        const __m128 dx = _mm_sub_ps(x, px), dy = _mm_sub_ps(y, py), dz = _mm_sub_ps(z, pz);
        const __m128 t = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz)), _mm_mul_ps(r, r));
        __m128i band = _mm_setzero_si128();
        // A lane whose comparison holds is all ones, which is -1 as an integer, so subtracting the
        // mask adds one to its band.
        for (int32_t k = 0; k < thresholdCount; ++k)
            band = _mm_sub_epi32(band, _mm_castps_si128(_mm_cmplt_ps(_mm_loadu_ps(thresholds + size_t(k) * 4), t)));
        alignas(16) int32_t bands[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(bands), band);
        for (int c = 0; c < 4; ++c)
            states[i + size_t(c)] = uint8_t(bands[c]);
    }
    CalculateCullingGroupBandsScalar(spheres + i * 4, count - i, reference, thresholds, thresholdCount, states + i);
}
