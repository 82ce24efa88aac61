/*
 * Accumulates lights into polynomial coefficients per colour channel and evaluates them by
 * direction. AddDirectionalLight folds the constant factors in as a light is added, so
 * GetShaderConstants only regroups terms, and Evaluate works from that regrouped form. Neither
 * class clears itself on construction, so SetZero or a full conversion has to come before anything
 * that adds.
 */
#include "Runtime/math/SphericalHarmonics.h"

const float SHConvolutionConstants[9] = {
    0.28209478f, -0.32573497f, 0.32573497f, -0.32573497f, 0.2731371f, -0.2731371f, 0.07884789f, -0.2731371f, 0.13656855f,
};

namespace
{
const float kNormalisation[9] = {
    0.2820948f, 0.48860252f, 0.48860252f, 0.48860252f, 1.0925485f, 1.0925485f, 0.9461747f, 1.0925485f, 0.54627424f,
};

// ((a.x b.x + a.y b.y) + a.z b.z) + a.w b.w
float Dot4(const Vector4f& a, float x, float y, float z, float w)
{
    return a.x * x + a.y * y + a.z * z + a.w * w;
}
}

void SphericalHarmonicsL2::SetZero()
{
    for (float& c : m_Coefficients)
        c = 0.0f;
}

SphericalHarmonicsL2& SphericalHarmonicsL2::operator+=(const SphericalHarmonicsL2& other)
{
    for (int i = 0; i < 27; ++i)
        m_Coefficients[i] += other.m_Coefficients[i];
    return *this;
}

void SphericalHarmonicsL2::AddWeighted(const SphericalHarmonicsL2& other, float weight)
{
    for (int i = 0; i < 27; ++i)
        m_Coefficients[i] += other.m_Coefficients[i] * weight;
}

void SphericalHarmonicsL2::AddAmbientLight(const ColorRGBA& color)
{
    // These are the channels' constant terms, which no direction scales: an ambient red of 0.2
    // raises red by 0.2 everywhere.
    m_Coefficients[0] += color.r;
    m_Coefficients[9] += color.g;
    m_Coefficients[18] += color.b;
}

void SphericalHarmonicsL2::AddDirectionalLight(const Vector3f& d, const ColorRGBA& color)
{
    // The minus signs cancel those in SHConvolutionConstants, leaving +x, +y, +z, +yz and +xz
    // terms; change signs in both tables or neither.
    const float basis[9] = {
        1.0f, -d.y, d.z, -d.x, d.x * d.y, -d.y * d.z, d.z * d.z - 0.33333334f, -d.x * d.z, d.x * d.x - d.y * d.y,
    };
    const float channels[3] = { color.r, color.g, color.b };
    for (int k = 0; k < 3; ++k)
    {
        // With this factor a white light along +z evaluates to about 1 at +z: 0.2353 constant +
        // 0.4706 linear + 2 * 0.1471 from coefficient 6.
        const float intensity = 2.956793f * channels[k];
        float* c = GetChannel(k);
        for (int i = 0; i < 9; ++i)
            c[i] += ((basis[i] * kNormalisation[i]) * SHConvolutionConstants[i]) * intensity;
    }
}

void SphericalHarmonicsL2::AddWeightedL1(const SphericalHarmonicsL1& source, float weight)
{
    SphericalHarmonicsL2 converted;
    source.ToL2(converted);
    AddWeighted(converted, weight);
}

void SphericalHarmonicsL2::GetShaderConstants(Vector4f out[7]) const
{
    for (int k = 0; k < 3; ++k)
    {
        const float* c = GetChannel(k);
        // Coefficient 6 weights 3z^2 - 1: the -1 is folded into the constant here, the 3 into the
        // z^2 slot below.
        out[k] = Vector4f(c[3], c[1], c[2], c[0] - c[6]);
        out[3 + k] = Vector4f(c[4], c[5], 3.0f * c[6], c[7]);
    }
    out[6] = Vector4f(GetChannel(0)[8], GetChannel(1)[8], GetChannel(2)[8], 1.0f);
}

void SphericalHarmonicsL2::Evaluate(const Vector3f* directions, int count, ColorRGBA* results) const
{
    Vector4f constants[7];
    GetShaderConstants(constants);
    for (int n = 0; n < count; ++n)
    {
        const Vector3f& d = directions[n];
        const float xy = d.x * d.y, yz = d.y * d.z, zz = d.z * d.z, zx = d.z * d.x;
        const float quadratic = d.x * d.x - d.y * d.y;
        float channel[3];
        // A direction of length 2 doubles the linear terms and quadruples the quadratic ones.
        // Nothing clamps, so a channel can come out negative.
        for (int k = 0; k < 3; ++k)
            channel[k] = Dot4(constants[k], d.x, d.y, d.z, 1.0f) + Dot4(constants[3 + k], xy, yz, zz, zx) + constants[6][k] * quadratic;
        results[n] = ColorRGBA(channel[0], channel[1], channel[2], 1.0f);
    }
}

void SphericalHarmonicsL1::SetZero()
{
    for (float& c : m_Coefficients)
        c = 0.0f;
}

void SphericalHarmonicsL1::AddWeighted(const SphericalHarmonicsL1& other, float weight)
{
    for (int i = 0; i < 12; ++i)
        m_Coefficients[i] += other.m_Coefficients[i] * weight;
}

// Not the inverse of ToL2: a linear 0.5 taken from here returns as 1.0, and the quadratic band is
// lost.
void SphericalHarmonicsL1::FromL2(const SphericalHarmonicsL2& source)
{
    for (int k = 0; k < 3; ++k)
    {
        const float* c = source.GetChannel(k);
        m_Coefficients[4 * k + 0] = c[0];
        m_Coefficients[4 * k + 1] = c[3];
        m_Coefficients[4 * k + 2] = c[1];
        m_Coefficients[4 * k + 3] = c[2];
    }
}

void SphericalHarmonicsL1::ToL2(SphericalHarmonicsL2& out) const
{
    // Only coefficients 0 to 3 are assigned below; the rest rely on this clear.
    out.SetZero();
    for (int k = 0; k < 3; ++k)
    {
        float* c = out.GetChannel(k);
        c[0] = m_Coefficients[4 * k + 0];
        c[1] = 2.0f * m_Coefficients[4 * k + 2];
        c[2] = 2.0f * m_Coefficients[4 * k + 3];
        c[3] = 2.0f * m_Coefficients[4 * k + 1];
    }
}
