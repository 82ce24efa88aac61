#pragma once

#include <cstdint>

// Gradient noise for the noise module, four sample points at a time: improved Perlin
// noise with the quintic fade in one, two or three dimensions, returning the partial
// derivatives along the first two coordinates (times the frequency, and 2 or the square
// root of 2 in one and two dimensions) instead of the noise value. Pure functions of
// their arguments and constant tables; any thread.
//
// Scaled coordinates beyond the 32-bit integer range take the nearest integer lattice
// cell of that range (NaN the cell at 0), so every input has a defined result.
struct NoiseSampleX4
{
    float d1[4];
    float d2[4];
};

// Coordinates: x[4] (then y[4], z[4]), one element per point.
NoiseSampleX4 SampleNoise1DX4(const float x[4], const float frequency[4]);
NoiseSampleX4 SampleNoise2DX4(const float x[4], const float y[4], const float frequency[4]);
NoiseSampleX4 SampleNoise3DX4(const float x[4], const float y[4], const float z[4], const float frequency[4]);

// The octave sums: octave k at frequency base x scale^k with amplitude multiplier^k,
// the total divided by the sum of the amplitudes. Fewer than 2 octaves: one sample.
NoiseSampleX4 SampleNoiseOctaves1DX4(const float x[4], const float frequency[4], int32_t octaves, const float scale[4], const float multiplier[4]);
NoiseSampleX4 SampleNoiseOctaves2DX4(const float x[4], const float y[4], const float frequency[4], int32_t octaves, const float scale[4],
    const float multiplier[4]);
NoiseSampleX4 SampleNoiseOctaves3DX4(const float x[4], const float y[4], const float z[4], const float frequency[4], int32_t octaves, const float scale[4],
    const float multiplier[4]);

// The lattice cell of a scaled coordinate: floor(p) as a saturated 32-bit integer (NaN
// gives 0) and the position t = p - floor(p) within it.
int32_t NoiseLatticeCell(float p, float& t);
