#pragma once

#include "Runtime/math/Color.h"
#include "Runtime/math/Vector3.h"
#include "Runtime/math/Vector4.h"

// Low-frequency lighting as spherical harmonics in a pre-convolved, pre-scaled form:
// a directional light is added with the cosine-lobe convolution and the basis
// normalisation folded in, so evaluation is a plain polynomial in the direction.
// Plain values, safe on any thread.

// The convolution constant of each of the nine coefficients.
extern const float SHConvolutionConstants[9];

class SphericalHarmonicsL1;

// Nine coefficients per channel, red, then green, then blue. Within a channel: 0
// constant, 1 y, 2 z, 3 x, 4 xy, 5 yz, 6 3z^2 - 1, 7 xz, 8 x^2 - y^2.
class SphericalHarmonicsL2
{
public:
    static constexpr int kCoefficients = 9;

    void SetZero();
    SphericalHarmonicsL2& operator+=(const SphericalHarmonicsL2& other);
    void AddWeighted(const SphericalHarmonicsL2& other, float weight);
    // Adds r, g, b to the constant coefficient of each channel, unscaled.
    void AddAmbientLight(const ColorRGBA& color);
    // Light arriving along direction (not normalised here); r, g and b are used.
    void AddDirectionalLight(const Vector3f& direction, const ColorRGBA& color);
    void AddWeightedL1(const SphericalHarmonicsL1& source, float weight);

    // The nine coefficients of channel 0 (red), 1 (green) or 2 (blue).
    float* GetChannel(int channel) { return m_Coefficients + channel * kCoefficients; }
    const float* GetChannel(int channel) const { return m_Coefficients + channel * kCoefficients; }
    float& operator[](int index) { return m_Coefficients[index]; }
    float operator[](int index) const { return m_Coefficients[index]; }

    // SHAr, SHAg, SHAb, SHBr, SHBg, SHBb, SHC: the shader constant form.
    void GetShaderConstants(Vector4f out[7]) const;
    // One colour (alpha 1) per direction; directions are not normalised.
    void Evaluate(const Vector3f* directions, int count, ColorRGBA* results) const;

private:
    float m_Coefficients[27];
};

// Four coefficients per channel: constant, x, y, z.
class SphericalHarmonicsL1
{
public:
    void SetZero();
    void AddWeighted(const SphericalHarmonicsL1& other, float weight);
    // Takes coefficients 0, 3, 1, 2 of each channel unchanged.
    void FromL2(const SphericalHarmonicsL2& source);
    // The linear band doubled into coefficients 3, 1, 2; the quadratic band zero.
    void ToL2(SphericalHarmonicsL2& out) const;

    float& operator[](int index) { return m_Coefficients[index]; }
    float operator[](int index) const { return m_Coefficients[index]; }

private:
    float m_Coefficients[12];
};
