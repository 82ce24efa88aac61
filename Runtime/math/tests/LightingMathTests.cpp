/*
 * Checks spherical harmonics lighting, the conversion of colour temperature to RGB and the query
 * for the active colour space. The lighting tests start from zeroed coefficients, add light, and
 * compare either the coefficients or the colours evaluated along a shared set of unit directions
 * with closed-form values. The colour space test installs a process-wide query and has to remove
 * it again, or later tests would see its answer.
 */
#include "Runtime/math/ColorSpace.h"
#include "Runtime/math/SphericalHarmonics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// All are unit length, for example 0.48² + 0.6² + 0.64² = 1. The first three come first for a
// reason: against a light along +z they face it, face away and stand at a right angle.
const Vector3f kDirections[] = {
    Vector3f(0, 0, 1), Vector3f(0, 0, -1), Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0.6f, 0.0f, 0.8f), Vector3f(-0.48f, 0.6f, 0.64f),
};

SphericalHarmonicsL2 Zero()
{
    SphericalHarmonicsL2 sh;
    // The light methods add to what is already there, so the coefficients need a known start.
    sh.SetZero();
    return sh;
}
}

TEST(SphericalHarmonics, AmbientLightIsTheSameInEveryDirection)
{
    SphericalHarmonicsL2 sh = Zero();
    // The alpha of 0 in the light does not reach the result, which is evaluated with alpha 1.
    sh.AddAmbientLight(ColorRGBA(0.5f, 0.25f, 1.0f, 0.0f));
    ColorRGBA results[6];
    sh.Evaluate(kDirections, 6, results);
    for (const ColorRGBA& c : results)
        EXPECT_EQ(ColorRGBA(0.5f, 0.25f, 1.0f, 1.0f), c);
}

TEST(SphericalHarmonics, DirectionalLightAddsTheConvolvedLobe)
{
    SphericalHarmonicsL2 sh = Zero();
    sh.AddDirectionalLight(Vector3f(0, 0, 1), ColorRGBA(1, 1, 1, 0.3f));
    for (int k = 0; k < 3; ++k)
    {
        const float* c = sh.GetChannel(k);
        for (int i = 0; i < 9; ++i)
        {
            // These are 4/17, 8/17 and 2.5/17. Coefficients that depend on x or y stay 0 because
            // the light points along z.
            const float expected = i == 0 ? 0.2352941f : i == 2 ? 0.4705882f : i == 6 ? 0.1470588f : 0.0f;
            EXPECT_NEAR(expected, c[i], 1e-6f) << k << " " << i;
        }
    }
    ColorRGBA results[3];
    sh.Evaluate(kDirections, 3, results);
    // With c0 = 4/17, c2 = 8/17 and c6 = 2.5/17, the sum c0 - c6 + c2 z + 3 c6 z² gives 17/17 at z
    // = 1, 1/17 at z = -1 and 1.5/17 at z = 0.
    const float expected[3] = { 1.0f, 0.0588f, 0.0882f };
    for (int n = 0; n < 3; ++n)
    {
        EXPECT_NEAR(expected[n], results[n].r, 1e-4f) << n;
        EXPECT_NEAR(expected[n], results[n].b, 1e-4f) << n;
        EXPECT_EQ(1.0f, results[n].a);
    }
}

TEST(SphericalHarmonics, EvaluationMatchesThePolynomialAndTheShaderConstants)
{
    SphericalHarmonicsL2 sh = Zero();
    for (int i = 0; i < 27; ++i)
        sh[i] = 0.1f * float(i % 9) - 0.05f * float(i / 9) + 0.01f;
    Vector4f constants[7];
    sh.GetShaderConstants(constants);
    // Each channel owns nine consecutive coefficients, so 9 to 17 are the second channel and 18 to
    // 26 the third. The zz term has the form 3z² - 1: its constant part is taken off here, and its
    // factor of 3 goes into the quadratic constants below.
    EXPECT_EQ(Vector4f(sh[3], sh[1], sh[2], sh[0] - sh[6]), constants[0]);
    EXPECT_EQ(Vector4f(sh[13], sh[14], 3.0f * sh[15], sh[16]), constants[4]);
    EXPECT_EQ(Vector4f(sh[8], sh[17], sh[26], 1.0f), constants[6]);
    ColorRGBA results[6];
    sh.Evaluate(kDirections, 6, results);
    for (int n = 0; n < 6; ++n)
    {
        const Vector3f& d = kDirections[n];
        for (int k = 0; k < 3; ++k)
        {
            const float* c = sh.GetChannel(k);
            const float expected = c[0] - c[6] + c[1] * d.y + c[2] * d.z + c[3] * d.x + c[4] * d.x * d.y + c[5] * d.y * d.z
                + 3.0f * c[6] * d.z * d.z + c[7] * d.x * d.z + c[8] * (d.x * d.x - d.y * d.y);
            EXPECT_NEAR(expected, results[n][k], 1e-5f) << n << " " << k;
        }
    }

    SphericalHarmonicsL2 copy = sh;
    // A weight of 0 must leave the coefficients exactly as they were, whatever is being added.
    copy.AddWeighted(Zero(), 0.0f);
    copy.AddWeighted(sh, 0.0f);
    for (int i = 0; i < 27; ++i)
        EXPECT_EQ(sh[i], copy[i]);
}

TEST(SphericalHarmonics, L1RoundTripDoublesTheLinearBand)
{
    SphericalHarmonicsL2 sh = Zero();
    for (int i = 0; i < 27; ++i)
        sh[i] = float(i + 1);
    SphericalHarmonicsL1 l1;
    l1.FromL2(sh);
    EXPECT_EQ(4.0f, l1[1]); // x is coefficient 3
    SphericalHarmonicsL2 back;
    // The target is not cleared first, so the conversion itself has to write the zeros expected in
    // coefficients 4 to 8.
    l1.ToL2(back);
    for (int k = 0; k < 3; ++k)
    {
        const float* a = sh.GetChannel(k);
        const float* b = back.GetChannel(k);
        EXPECT_EQ(a[0], b[0]);
        for (int i = 1; i <= 3; ++i)
            EXPECT_EQ(2.0f * a[i], b[i]);
        for (int i = 4; i < 9; ++i)
            EXPECT_EQ(0.0f, b[i]);
    }
    SphericalHarmonicsL2 sum = Zero();
    // The weight of 0.5 cancels the doubling: coefficient 3 is 4, becomes 8 and is added as 4.
    sum.AddWeightedL1(l1, 0.5f);
    EXPECT_EQ(sh[3], sum[3]);
}

TEST(ColorTemperature, ClampsTheRangeAndSwitchesFormulasAt6570)
{
    struct Case { float kelvin; float r, g, b; float tolerance; };
    // 0 and -50 must match 1000, and 90000 must match 40000, since the input is clamped to that
    // range. 6500 and 6570 lie close to the change of formula, so a jump there would show.
    const Case cases[] = {
        { 1000.0f, 1.0f, 0.0416f, 0.0033f, 5e-4f },
        { 0.0f, 1.0f, 0.0416f, 0.0033f, 5e-4f },
        { -50.0f, 1.0f, 0.0416f, 0.0033f, 5e-4f },
        { 6570.0f, 1.0f, 0.952f, 0.998f, 1e-3f },
        { 6500.0f, 1.0f, 0.943f, 0.983f, 1e-3f },
        { 40000.0f, 0.32911316f, 0.503f, 1.0f, 1e-3f },
        { 90000.0f, 0.32911316f, 0.503f, 1.0f, 1e-3f },
    };
    for (const Case& c : cases)
    {
        const ColorRGBA color = CorrelatedColorTemperatureToRGB(c.kelvin);
        EXPECT_NEAR(c.r, color.r, c.tolerance) << c.kelvin;
        EXPECT_NEAR(c.g, color.g, c.tolerance) << c.kelvin;
        EXPECT_NEAR(c.b, color.b, c.tolerance) << c.kelvin;
        EXPECT_EQ(1.0f, color.a);
    }
    EXPECT_EQ(CorrelatedColorTemperatureToRGB(1000.0f), CorrelatedColorTemperatureToRGB(-1e9f));
    EXPECT_EQ(CorrelatedColorTemperatureToRGB(40000.0f).g, CorrelatedColorTemperatureToRGB(40001.0f).g);
    for (float k = 0.0f; k <= 50000.0f; k += 37.0f)
    {
        const ColorRGBA color = CorrelatedColorTemperatureToRGB(k);
        // Written as two true comparisons so that NaN fails too. ASSERT ends the test at the first
        // bad value instead of reporting each of the many samples.
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(color[i] >= 0.0f && color[i] <= 1.0f) << k << " " << i;
    }
}

TEST(ColorSpace, IsMinusOneUntilTheSettingsPublishIt)
{
    // Expects that no query has been installed earlier in the process.
    EXPECT_EQ(-1, GetActiveColorSpace());
    SetActiveColorSpaceQuery([] { return 1; });
    EXPECT_EQ(1, GetActiveColorSpace());
    // Passing null brings back -1 and keeps the lambda's answer from reaching other tests.
    SetActiveColorSpaceQuery(nullptr);
    EXPECT_EQ(-1, GetActiveColorSpace());
}
